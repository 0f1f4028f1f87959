# SPDX-License-Identifier: Apache-2.0
# 32-bit ARM as an Android device builds its vendor code: clang, armv7-a in Thumb-2, NEON, the
# soft-float calling convention of armeabi-v7a (softfp), Soong's hardening flags and an lld link.
# The C library and libstdc++ for the tests come from Debian's armel cross toolchain (also
# soft-float calling), liblog and GoogleTest from armel packages unpacked by
# scripts/armel-packages.sh; executables run under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET arm-linux-gnueabi)
set(CMAKE_CXX_COMPILER_TARGET arm-linux-gnueabi)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabi)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)

cmake_path(SET OTP_PACKAGE_ROOT_DEFAULT NORMALIZE ${CMAKE_CURRENT_LIST_DIR}/../build/armel-packages)
set(OTP_PACKAGE_ROOT ${OTP_PACKAGE_ROOT_DEFAULT} CACHE PATH
    "Folder the armel liblog and GoogleTest packages are unpacked into")
set(CMAKE_FIND_ROOT_PATH ${OTP_PACKAGE_ROOT}/usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

# Soong's flags for vendor code where they change the code or the ELF, but -fno-exceptions, which
# the plug-in adds itself (the tests use exceptions): the product's CPU variant, armv7-a-neon
# (tests/android/soong.variables), unwind tables for the device's backtraces, the vendor macros,
# address-significance tables for --icf=safe. clang 14 still asks for its long acknowledgement of
# auto-var-init=zero.
set(OTP_DEVICE_FLAGS "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=neon \
-ftrivial-auto-var-init=zero -enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang \
-D_FORTIFY_SOURCE=2 -fstack-protector-strong -ffunction-sections -fdata-sections -funwind-tables \
-fno-strict-aliasing -faddrsig -DANDROID -D__ANDROID_VNDK__")
set(CMAKE_C_FLAGS_INIT "${OTP_DEVICE_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${OTP_DEVICE_FLAGS}")
# Soong's link: every library named is needed (no --as-needed), a warning or an unknown version
# node fails it.
set(OTP_DEVICE_LINK_FLAGS "-fuse-ld=lld -Wl,-z,now -Wl,-z,relro -Wl,-z,noexecstack -Wl,-z,text \
-Wl,--gc-sections -Wl,--icf=safe -Wl,--build-id=md5 -Wl,--hash-style=gnu -Wl,--fatal-warnings \
-Wl,--no-undefined-version")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${OTP_DEVICE_LINK_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${OTP_DEVICE_LINK_FLAGS}")
