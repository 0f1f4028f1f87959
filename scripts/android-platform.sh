#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the plug-in as a device tree does, once per Android platform tree named in
# $ANDROID_PLATFORM_TREES (colon-separated roots laid out as $ANDROID_BUILD_TOP: a checkout or the
# parts of one that a vendor library builds against), and checks each library as bionic's loader
# sees it. For a tree of API level N (as the release says it, scripts/android-release.sh), with
# what its release does differently read from tests/android/releases:
#   1. the tree's own Soong evaluates the project's Android.bp files for a product of that level
#      (scripts/android-check.sh); where this machine's Go is older than the release's Soong needs,
#      steps 1 to 3 are skipped, with a line saying so;
#   2. ninja runs Soong's own compile and link statements of the plug-in's module, with clang-14
#      and lld in place of the tree's prebuilt clang, against the tree's bionic headers and the
#      vendor headers of liblog and libcutils;
#   3. the libraries it links are stubs: libc, libm, libdl (NDK stubs) and liblog (LLNDK) made by
#      the tree's own generator from its symbol maps, libcutils and the utility library from
#      their headers; the CRT objects are built from the tree's sources.
#   4. the device's SELinux policy with the project's vendor policy (scripts/android-sepolicy.sh).
# The library, stripped by Soong's own strip statement (which keeps a mini debug info section), is
# build/android/out/api<N>/$plugin.so.
set -eu
cd "$(dirname "$0")/.."
plugin=libmmcamera_vorna_s5k2l9_kelmor_eeprom
work=${ANDROID_CHECK_DIR:-build/android}
mkdir -p "$work"
work=$(realpath "$work")

if [ -z "${ANDROID_PLATFORM_TREES:-}" ]; then
    echo "android-platform: no platform tree given, no device build made (set" \
        "ANDROID_PLATFORM_TREES=TREE[:TREE...], each an Android source tree's root)"
    exit 0
fi

# A folder of headers as a checkout has it: a symlink that was checked out as a file holding its
# target (as the stand-in trees keep them) becomes a symlink again.
vendor_headers() { # FROM TO
    rm -rf "$2"
    (cd "$1" && find . ! -type d) | while read -r entry; do
        source=$1/$entry
        mkdir -p "$(dirname "$2/$entry")"
        target=$(cat "$source" 2>/dev/null || true)
        if [ -f "$source" ] && [ ! -L "$source" ] && [ "$(wc -l <"$source")" -eq 0 ] &&
            [ -e "$(dirname "$source")/$target" ]; then
            source=$(dirname "$source")/$target
        fi
        ln -s "$(realpath "$source")" "$2/$entry"
    done
}

# The stages of one tree's build, in order; each reads its release's values from the table
# (tests/android/releases) and what the stages before it set.

release_of() { # PLATFORM_ROOT: the tree's level, as the release says it, and its release's values
    platform=$(realpath "$1")
    level=$(scripts/android-release.sh level "$platform")
    # The table must know the release before anything is built against it.
    release policy_version >/dev/null
    api_header=$platform/bionic/libc/include/android/api-level.h
    [ -f "$api_header" ] || { echo "android-platform: $1: no $api_header" >&2; exit 1; }
    out=$work/out/api$level
    tree=$work/api$level/tree
    echo "android-platform: $1: API level $level"
}

release() { # KEY: the tree's release's value
    scripts/android-release.sh get "$level" "$1"
}

soong_go_ok() { # whether this machine's Go builds the release's Soong; if not, says so
    why=$(scripts/android-release.sh soong-go "$platform") && return 0
    echo "android-platform: $platform: Soong, the plug-in's build and its ELF check skipped: $why"
    return 1
}

soong_rules() { # the tree's own Soong evaluates the project's Android.bp files
    ANDROID_CHECK_SOONG=$platform ANDROID_CHECK_API_LEVEL=$level ANDROID_CHECK_TREE=$tree \
        scripts/android-check.sh
}

module_statements() { # Soong's statements for the module's vendor variant: compiles, link, strip
    variant=$(grep -A1 -x "# Module:  $plugin" "$tree/out/soong/build.ninja" |
        sed -n 's/^# Variant: //p')
    module_out=out/soong/.intermediates/vendor/vorna/s5k2l9_kelmor_eeprom/$plugin/$variant
    linked=$module_out/unstripped/$plugin.so
    stripped=$module_out/$plugin.so
    platform_ninja=out/soong/platform.ninja
    awk -v module="$module_out/" '
        /^rule / { keep = $2 == "g.cc.cc" || $2 == "g.cc.ld" || $2 == "g.cc.strip" }
        /^build / { keep = index($2, module) == 1 &&
                ($4 == "g.cc.cc" || $4 == "g.cc.ld" || $4 == "g.cc.strip")
            # The outputs of other modules are made below, outside ninja.
            if (keep) sub(/ \|.*/, "") }
        /^[^ ]+ = / { print; next }
        /^(rule|build) / { if (keep) print; next }
        /^ / { if (keep) print; next }
        { keep = 0 }' "$tree/out/soong/build.joined.ninja" >"$tree/$platform_ninja"
    commands=$(cd "$tree" && ninja -f "$platform_ninja" -t commands "$linked")
}

toolchain() { # clang-14, lld and LLVM 14's tools where Soong's statements name the tree's
    # The compiler Soong names, stood in for by clang-14 with what the platform's libraries
    # export to a vendor module: bionic's system headers, liblog's and libcutils' vendor headers.
    compiler=$(echo "$commands" | head -n 1 | tr ' ' '\n' | grep -m 1 '/clang++$')
    headers=$work/api$level/include
    vendor_headers "$platform/$(release liblog)/include_vndk" "$headers/liblog"
    vendor_headers "$platform/$(release cutils_headers)" "$headers/libcutils"
    libc=$platform/bionic/libc
    system_headers=$(echo "-isystem $libc/include -isystem $libc/kernel/uapi
        -isystem $libc/kernel/uapi/asm-arm -isystem $libc/kernel/android/scsi
        -isystem $libc/kernel/android/uapi" | xargs)
    mkdir -p "$tree/$(dirname "$compiler")"
    cat >"$tree/$compiler" <<EOF
#!/bin/sh
# clang-14 in place of the tree's clang. Soong's stand-in toolchain libraries have no file: a link
# names their folder (".", or from Android 13 on prebuilts/required), which is left out.
# A warning option of the tree's older clang that clang-14 no longer has (Android 10's Soong passes
# -Wno-return-std-move-in-c++11) is not an error.
case " \$* " in
    *" -c "*) exec clang++-14 "\$@" -Wno-unknown-warning-option -I$headers/liblog \
        -I$headers/libcutils $system_headers ;;
esac
for argument; do
    shift
    [ -d "\$argument" ] || set -- "\$@" "\$argument"
done
exec clang++-14 "\$@"
EOF
    chmod +x "$tree/$compiler"
    # Soong's strip script (the tree's own), with LLVM 14's tools for the tree's and xz for its
    # prebuilt one: the cross prefix's binutils objcopy and nm do nothing here that LLVM's cannot.
    strip_command=$(cd "$tree" && ninja -f "$platform_ninja" -t commands "$stripped" | tail -n 1)
    cross=$(echo "$strip_command" | sed -n 's/.*CROSS_COMPILE=\([^ ]*\).*/\1/p')
    xz=$(echo "$strip_command" | sed -n 's/.* XZ=\([^ ]*\).*/\1/p')
    mkdir -p "$tree/$(dirname "$cross")" "$tree/$(dirname "$xz")" "$tree/build"
    ln -sfn "$platform/build/soong" "$tree/build/soong"
    ln -sf "$(command -v xz)" "$tree/$xz"
    for tool in nm objcopy; do
        ln -sf "$(command -v "llvm-$tool-14")" "$tree/$cross$tool"
    done
    for tool in nm objcopy readelf; do
        ln -sf "$(command -v "llvm-$tool-14")" "$tree/$(dirname "$compiler")/llvm-$tool"
    done
    # From Android 12 on the script runs the prebuilt create_minidebuginfo, stood in for.
    minidebuginfo=$(echo "$strip_command" | sed -n 's/.*CREATE_MINIDEBUGINFO=\([^ ]*\).*/\1/p')
    if [ -n "$minidebuginfo" ]; then
        mkdir -p "$tree/$(dirname "$minidebuginfo")"
        ln -sf "$(pwd)/tests/android/platform/create_minidebuginfo" "$tree/$minidebuginfo"
    fi
    # Android 10's script spells two long options with one dash (-keep-section=), which the older
    # llvm-strip took and LLVM 14's refuses; the script would then ship the unstripped file.
    cat >"$tree/$(dirname "$compiler")/llvm-strip" <<'EOF'
#!/bin/sh
for argument; do
    shift
    case "$argument" in -keep-section=* | -remove-section=*) argument=-$argument ;; esac
    set -- "$@" "$argument"
done
exec llvm-strip-14 "$@"
EOF
    chmod +x "$tree/$(dirname "$compiler")/llvm-strip"
}

platform_libraries() { # the stubs and CRT objects, where Soong's link statement takes them from
    target="-target armv7a-linux-androideabi$level"
    stubs=$out/stubs
    rm -rf "$out"
    mkdir -p "$stubs"
    # The generator's code names of levels: bionic's, and those the release's maps spell otherwise.
    {
        sed -n 's/^#define __ANDROID_API_\([A-Z_0-9]*\)__ \([0-9]*\)$/"\1": \2/p' "$api_header" |
            grep -v FUTURE | tr _ -
        for name in $(release api_map_names); do echo "\"${name%=*}\": ${name#*=}"; done
    } | paste -s -d, | sed 's/.*/{&}/' >"$out/api-map.json"
    generator=$platform/$(release stub_generator)
    stub_flags="$target -fPIC -shared -nostdlib -fuse-ld=lld -Wl,--fatal-warnings -Wall -Werror
        -Wno-incompatible-library-redeclaration -Wno-incomplete-setjmp-declaration
        -Wno-builtin-requires-header -Wno-invalid-noreturn -fno-builtin"
    for entry in libc:bionic/libc/libc.map.txt: libm:bionic/libm/libm.map.txt: \
        libdl:bionic/libdl/libdl.map.txt: \
        liblog:$(release liblog)/liblog.map.txt:$(release liblog_stub); do
        library=${entry%%:*} rest=${entry#*:}
        map=${rest%%:*} flags=${rest#*:}
        # Its outputs: the stubs' source, their version script and (from Android 12 on) the list of
        # their symbols. A generator that is a package (its main()) runs beside the packages it imports.
        set -- "$platform/$map" "$stubs/$library.c" "$stubs/$library.map.txt"
        [ -z "$(release stub_symbol_list)" ] || set -- "$@" "$stubs/$library.symbols.txt"
        # shellcheck disable=SC2086
        set -- --arch arm --api "$level" --api-map "$out/api-map.json" $flags "$@"
        case "$generator" in
            *.py) python3 "$generator" "$@" ;;
            *) PYTHONPATH=${generator%/*} python3 -c "import sys, ${generator##*/} as generator
sys.exit(generator.main())" "$@" ;;
        esac
        # shellcheck disable=SC2086
        clang-14 $stub_flags -Wl,--version-script,"$stubs/$library.map.txt" \
            -Wl,-soname,"$library.so" -o "$stubs/$library.so" "$stubs/$library.c"
    done
    # shellcheck disable=SC2086
    for entry in libcutils:tests/android/platform/cutils_stub.cpp \
        libmmcamera_eeprom_util:tests/android/platform/eeprom_util_stub.cpp; do
        library=${entry%%:*}
        clang++-14 $stub_flags -std=c++17 -Iinclude -I"$headers/libcutils" $system_headers \
            -Wl,-soname,"$library.so" -o "$stubs/$library.so" "${entry#*:}"
    done
    # crtbrand.S includes bionic's private headers from Android 12 on.
    crt_flags="$target -mthumb -march=armv7-a -mfloat-abi=softfp -fPIC -Wall -Werror
        -Wno-gcc-compat -DPLATFORM_SDK_VERSION=$level $system_headers -I$libc"
    crt=$libc/arch-common/bionic
    # shellcheck disable=SC2086
    {
        clang-14 $crt_flags -c -o "$stubs/crtbegin_so.c.o" "$crt/crtbegin_so.c"
        clang-14 $crt_flags -c -o "$stubs/crtbrand.o" "$crt/crtbrand.S"
        ld.lld-14 -r -o "$stubs/crtbegin_so.o" "$stubs/crtbegin_so.c.o" "$stubs/crtbrand.o"
        clang-14 $crt_flags -c -o "$stubs/crtend_so.o" "$crt/crtend_so.S"
    }
    for file in $(echo "$commands" | tail -n 1); do
        case "$file" in
            out/soong/.intermediates/*/crtbegin_so.o | out/soong/.intermediates/*/crtend_so.o | \
                out/soong/.intermediates/*.so)
                case "$file" in "$module_out"/*) continue ;; esac
                mkdir -p "$tree/$(dirname "$file")"
                cp "$stubs/${file##*/}" "$tree/$file" ;;
        esac
    done
}

link() { # ninja runs Soong's statements: the plug-in compiled, linked and stripped
    # The link's response file is kept for the link without Android's relocation tags below.
    if ! output=$(cd "$tree" && ninja -f "$platform_ninja" -d keeprsp \
        -j "${ANDROID_PLATFORM_JOBS:-6}" "$stripped" 2>&1); then
        printf '%s\n' "$output" | grep -v '^\[[0-9]*/[0-9]*\] ' >&2
        echo "android-platform: $platform: the plug-in does not build" >&2
        exit 1
    fi
    mkdir -p "$out/unstripped"
    cp "$tree/$linked" "$out/unstripped/$plugin.so"
    cp "$tree/$stripped" "$out/$plugin.so"
    find "$tree/$module_out/obj" -name '*.o' | sort >"$out/objects.txt"
}

elf_check() { # the library as bionic's loader of that level sees it
    tests/elf/check_plugin_elf.sh "$out/$plugin.so" bionic "$out/objects.txt" "$stubs" "$level"
    # The same link without --use-android-relr-tags must be refused where the loader ignores the
    # standard tags.
    [ "$level" -le 29 ] || return 0
    standard=$out/standard-relr/$plugin.so
    mkdir -p "${standard%/*}"
    link=$(echo "$commands" | tail -n 1 | sed -e 's/-Wl,--use-android-relr-tags//' \
        -e "s| -o $linked | -o $standard |")
    (cd "$tree" && sh -c "$link")
    if tests/elf/check_plugin_elf.sh "$standard" bionic "$out/objects.txt" "$stubs" "$level" \
        >"$standard.log"; then
        echo "android-platform: $platform: a link with standard DT_RELR tags passes the ELF" \
            "check" >&2
        exit 1
    fi
    grep -q 'standard DT_RELR tags' "$standard.log" || { cat "$standard.log" >&2; exit 1; }
}

build_tree() { # PLATFORM_ROOT
    release_of "$1"
    if soong_go_ok; then
        soong_rules
        module_statements
        toolchain
        platform_libraries
        link
        elf_check
    fi
    scripts/android-sepolicy.sh "$platform"
}

case $ANDROID_PLATFORM_TREES in
    *:*) # One process per tree, side by side (a policy compile takes one core): each stops at
        # its first error and the others are still built; each tree's output is printed whole.
        logs=$(mktemp -d "$work/logs.XXXXXX")
        pids=""
        count=0
        IFS=:
        for root in $ANDROID_PLATFORM_TREES; do
            count=$((count + 1))
            ANDROID_PLATFORM_TREES=$root "$0" >"$logs/$count" 2>&1 &
            pids="$pids $!"
        done
        unset IFS
        failed=0
        count=0
        for pid in $pids; do
            count=$((count + 1))
            wait "$pid" || failed=1
            cat "$logs/$count"
        done
        rm -rf "$logs"
        exit "$failed" ;;
esac
trap '[ $? -eq 0 ] || echo "android-platform: $ANDROID_PLATFORM_TREES: failed" >&2' EXIT
build_tree "$ANDROID_PLATFORM_TREES"
