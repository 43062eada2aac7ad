#!/usr/bin/env bash
# The installed tree as an integrator meets it: `cmake --install` of this build into
# a fresh prefix, the files a host needs in their places, then the example host
# (examples/host_example) configured and built as its own project against the prefix
# with find_package(zunTga), exactly as docs/host-guide.md says, and run: natively,
# or through the emulator (Wine) for a Windows build.
#
#   example_host_test.sh BUILD_DIR SOURCE_DIR GENERATOR C_COMPILER TOOLCHAIN_FILE EMULATOR SANITIZE_FLAGS
# (TOOLCHAIN_FILE, EMULATOR and SANITIZE_FLAGS may be empty.)
set -euo pipefail
build=$1 source=$2 generator=$3 compiler=$4 toolchain=$5 emulator=$6 sanitize=$7

work=$(mktemp -d "${TMPDIR:-/tmp}/zuntga-example-host.XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAILED: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

# What a host takes from the tree.
for file in lib/zunTga/zunTga.fll include/zunTga.h lib/cmake/zunTga/zunTgaConfig.cmake \
            lib/cmake/zunTga/zunTgaConfigVersion.cmake lib/pkgconfig/zunTga.pc \
            share/doc/zunTga/docs/host-guide.md share/doc/zunTga/README.md; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
# An ordinary tree and nothing else: no file in the prefix itself (the Windows zip's
# folder layout is the packager's, never the install's), and the module and platform
# library only in lib/zunTga. The paths the package and pkg-config give are clean.
stray=$(cd "$prefix" && find . -mindepth 1 -maxdepth 1 ! -name bin ! -name include ! -name lib ! -name share)
[ -z "$stray" ] || fail "cmake --install put these into the prefix itself: $stray"
for name in zunTga.fll zunPltfm.dll libzunPltfm.so; do
  found=$(cd "$prefix" && find . -name "$name" ! -path "./lib/zunTga/$name")
  [ -z "$found" ] || fail "$name installed outside lib/zunTga: $found"
done
if command -v pkg-config >/dev/null; then
  module=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --variable=module zunTga)
  case $module in *//*) fail "pkg-config gives the module as $module" ;; esac
  [ -f "$module" ] || fail "pkg-config gives the module as $module, which is not there"
fi

# The platform library the package names is the one installed beside the module
# (zunPltfm.dll on Windows, libzunPltfm.so elsewhere).
platform=$(sed -n 's|^set(zunTga_PLATFORM_LIBRARY "${zunTga_MODULE_DIR}/\([^"]*\)")$|\1|p' \
  "$prefix/lib/cmake/zunTga/zunTgaConfig.cmake")
[ -n "$platform" ] || fail "the package names no platform library"
[ -f "$prefix/lib/zunTga/$platform" ] || fail "the package names $platform, which is not in lib/zunTga"
case $toolchain in
  *windows*) [ "$platform" = zunPltfm.dll ] || fail "a Windows package names $platform, not zunPltfm.dll" ;;
esac

# The example host, configured as the guide says: CMAKE_PREFIX_PATH names the prefix,
# with the toolchain file for a cross build.
configure=(-S "$source/examples/host_example" -B "$work/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix")
if [ -n "$toolchain" ]; then
  configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
else
  configure+=(-DCMAKE_C_COMPILER="$compiler")
fi
# The example is code to copy: it builds without a warning. A module built with
# sanitizers loads only into a host built with them. Both go in through CFLAGS and
# LDFLAGS, which add to a toolchain's own flags (-m32) where CMAKE_C_FLAGS would
# replace them.
export CFLAGS="-Werror${sanitize:+ $sanitize}" LDFLAGS="$sanitize"
cmake "${configure[@]}" >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "configure"; }
cmake --build "$work/build" >"$work/build.log" 2>&1 || { cat "$work/build.log" >&2; fail "build"; }

program=$work/build/host_example
[ -f "$program.exe" ] && program=$program.exe
mkdir -p "$work/run"
cd "$work/run"
status=0
if [ -n "$emulator" ]; then
  out=$("$emulator" "$program" 2>&1) || status=$?
else
  out=$("$program" 2>&1) || status=$?
fi
printf '%s\n' "$out"
[ "$status" -eq 0 ] || fail "host_example exited with $status"
for line in "module $prefix/lib/zunTga/zunTga.fll: format 7" \
            "read back 4 x 3, colour type 16: same pixels" \
            "RGB at 16 bits: file rows of 4 bytes, host rows of 6 bytes: top five bits of each channel kept" \
            "truncated file (2 bytes cut): reported by the stream's short-read flag" \
            "file cut inside its image ID: refused by GetPlugStruct" \
            "write to a full store: reported by the stream's write-failure flag" \
            "the file's own; reading from a pipe refused by GetPlugStruct"; do
  case $out in
    *"$line"*) ;;
    *) fail "no line '$line'" ;;
  esac
done
[ ! -e "$work/run/host_example.tga" ] || fail "host_example left its work file behind"
echo "example host built against $prefix and run: every step as described"
