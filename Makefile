# SPDX-License-Identifier: Apache-2.0
# The two jobs of the README, and the ones around them. Each installs what it needs first.
export CMAKE_BUILD_PARALLEL_LEVEL ?= $(shell nproc)
export CTEST_PARALLEL_LEVEL ?= $(shell nproc)

.PHONY: all deps run test test-host test-armhf test-armv7-device test-asan test-memcheck test-fuzz \
	android-check lint fuzz clean bench package

all: run

deps:
	@scripts/install-deps.sh all

# The emulated camera stack runs the plug-in on the bundled default OTP image. Only what it
# needs is installed and built: the plug-in, its stand-ins, otptool and the sample images; a
# first configuration leaves the tests out, and make test adds them to the same build.
run:
	@scripts/install-deps.sh run
	@[ -f build/host/CMakeCache.txt ] || cmake --preset host -DOTP_BUILD_TESTS=OFF >/dev/null
	@cmake --build --preset host --target otptool otp_samples >/dev/null
	@build/host/tools/otptool/otptool run

test: test-host test-armhf test-armv7-device test-asan test-memcheck android-check lint

test-host:
	@scripts/install-deps.sh host
	cmake --workflow --preset host

test-armhf:
	@scripts/install-deps.sh armhf
	cmake --workflow --preset armhf

# 32-bit ARM as a device builds it (clang, Thumb-2, softfp, hardening flags, lld), under qemu-arm.
test-armv7-device:
	@scripts/install-deps.sh armel
	@scripts/armel-packages.sh build/armel-packages
	cmake --workflow --preset armv7-device

# The whole host suite again, built with AddressSanitizer and UndefinedBehaviorSanitizer by
# clang, with the fuzzer's replays in the same build: its seeds, the kept corpus and every saved
# crash input, once each.
test-asan:
	@scripts/install-deps.sh host
	cmake --workflow --preset host-asan

# The plain host build's tests, each under valgrind memcheck: any error reported fails.
test-memcheck: test-host
	ctest -V -S cmake/memcheck.cmake -DBUILD_DIR=build/host
	@echo "memcheck: no error reported"

# The fuzzer's replays alone, from the sanitizer build.
test-fuzz:
	@scripts/install-deps.sh host
	cmake --preset host-asan
	cmake --build --preset host-asan
	ctest --preset host-asan -L fuzz

# The plug-in built as a device tree builds it, against each platform tree of
# ANDROID_PLATFORM_TREES (build/android/out/api<N>), and the vendor SELinux policy compiled into
# each tree's, and an Android 11 vendor image's policy with each newer platform (the OTA that
# keeps the vendor image); Android.bp evaluated by Soong in a stand-in device tree
# (build/android), and the rules it writes checked; then broken copies of Android.bp and of the policy, each of which must
# fail the check. The device's shipping API level, which the vendor property namespace rule of
# Android 12 on depends on, is PRODUCT_SHIPPING_API_LEVEL (default 30: upgraded from Android 11).
export PRODUCT_SHIPPING_API_LEVEL ?= 30
android-check:
	@scripts/install-deps.sh android
	@scripts/android-platform.sh
	@scripts/android-ota.sh
	@scripts/android-check.sh
	@tests/android/broken_bp_test.sh
	@tests/android/broken_sepolicy_test.sh

# The Debian package of otptool for a factory line's PC: build/package/otptool_<version>_<arch>.deb.
package:
	@scripts/install-deps.sh host
	@cmake --preset host >/dev/null
	@cmake --build --preset host --target otptool otp_samples >/dev/null
	@scripts/package.sh build/host build/package

# clang-format, clang-tidy, cppcheck, bpfmt, the SPDX line of every source, build and policy file.
lint:
	@scripts/install-deps.sh host
	@scripts/lint.sh

# Fuzzes the calibration pass for FUZZ_SECONDS with FUZZ_WORKERS processes, then reports
# executions, coverage and findings (crash inputs in build/host-asan/fuzz/crashes).
FUZZ_SECONDS ?= 600
FUZZ_WORKERS ?= 1
fuzz:
	@scripts/install-deps.sh host
	@cmake --preset host-asan >/dev/null
	@cmake --build --preset host-asan --target all otp_pass_coverage >/dev/null
	@scripts/fuzz.sh build/host-asan $(FUZZ_SECONDS) $(FUZZ_WORKERS)

# The pass against its lower bounds, its instruction counts with the ARM profile by function, and
# the plug-in's footprint (Release builds in $(BENCH_DIR): host, armhf, armv7-device); the figures
# against their targets then go into the README's Performance section.
BENCH_DIR ?= build/bench
bench:
	@scripts/install-deps.sh all
	@scripts/bench.sh $(BENCH_DIR)
	@scripts/readme-performance.sh $(BENCH_DIR)/performance.md

clean:
	rm -rf build
