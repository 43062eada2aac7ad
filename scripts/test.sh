#!/usr/bin/env bash
# Configures, builds with warnings as errors and runs the whole suite in each leg, in
# this order:
#   release       the tree's formatting checked (scripts/format.sh --check), then the machine's
#                 native build, with the Python package and its tests (pytest)
#   sanitize      every kernel variant under AddressSanitizer and UndefinedBehaviorSanitizer,
#                 the Python package's tests too
#   linux-i386    32-bit x86 Linux (-m32 with Debian's g++-multilib and its i386 libraries), run directly:
#                 the module, the suite, and zuntga with its end-to-end tests
#   windows-i686  32-bit Windows (Debian's mingw-w64 for i686): PE32 DLLs and zuntga.exe, run under
#                 Wine; the tool's end-to-end tests drive zuntga.exe and compare it with the Linux tool
#   package       the release packages (scripts/package.sh --check): the .deb installed and used,
#                 the Windows zip unpacked and its zuntga.exe run under Wine
#   tsan          the many-threads stress test under ThreadSanitizer, in a build of the
#                 plain loops only (ZUNTGA_FORCE_PLAIN), with the check of its tables
#   fuzz          each fuzz target for ZUNTGA_FUZZ_SECONDS (default 15) seconds (scripts/fuzz.sh),
#                 64-bit and then 32-bit (--i386)
#   web           the WebAssembly build and its page (web/, Debian's emscripten), tested in Debian's
#                 chromium through puppeteer-core (npm ci of web/package-lock.json) against a native zuntga
# Each leg installs the Debian packages it needs (as root; otherwise it prints the
# apt-get line and stops).
#
#   scripts/test.sh                          every leg
#   scripts/test.sh --only windows-i686      one leg; repeat --only or give a comma list for more
#   scripts/test.sh -j 6 ...                 at most 6 jobs for builds and tests (or ZUNTGA_JOBS=6;
#                                            default: every core)
#
# ZUNTGA_BUILD_ROOT=/some/dir builds in /some/dir/<leg> instead of build/<leg>. The
# time of every leg and package install is printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ZUNTGA_JOBS:-$(nproc 2>/dev/null || echo 2)}

all_legs=(release sanitize linux-i386 windows-i686 package tsan fuzz web)
legs=()
usage() { sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; }
while [ $# -gt 0 ]; do
  case $1 in
    --only)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      IFS=, read -r -a more <<<"$2"; legs+=("${more[@]}"); shift 2 ;;
    --only=*) IFS=, read -r -a more <<<"${1#--only=}"; legs+=("${more[@]}"); shift ;;
    -j|--jobs)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --jobs=*) jobs=${1#--jobs=}; shift ;;
    -h|--help) usage; exit 0 ;;
    *) echo "unknown argument: $1" >&2; usage >&2; exit 2 ;;
  esac
done
case $jobs in
  ''|*[!0-9]*|0) echo "-j takes a number of jobs, not '$jobs'" >&2; exit 2 ;;
esac
export ZUNTGA_JOBS=$jobs  # for scripts/fuzz.sh
[ ${#legs[@]} -gt 0 ] || legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
  case " ${all_legs[*]} " in
    *" $leg "*) ;;
    *) echo "unknown leg: $leg (legs: ${all_legs[*]})" >&2; exit 2 ;;
  esac
done
wanted() { case " ${legs[*]} " in *" $1 "*) return 0 ;; esac; return 1; }

timings=()
took() { timings+=("$(printf '%-26s %5ds' "$1" $((SECONDS - $2)))"); }

started=$SECONDS
bash scripts/deps.sh build-essential cmake ninja-build pkg-config binutils \
  googletest libgtest-dev libbenchmark-dev libpng-dev \
  libspng-dev libcli11-dev nlohmann-json3-dev parallel strace
took "packages (common)" "$started"
started=$SECONDS
# The other TGA codecs the interoperability test compares with (tests/interop).
bash scripts/deps.sh python3-pil netpbm imagemagick libstb-dev
took "packages (interop)" "$started"
started=$SECONDS
# The Python package and its tests (python/): built for Debian's own interpreter, whose
# NumPy, Pillow and Dask these packages are.
bash scripts/deps.sh python3-dev pybind11-dev python3-numpy python3-pytest python3-distributed python3-venv
took "packages (python)" "$started"
python_options=(-DZUNTGA_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3)

run_leg() {
  local name=$1; shift
  local dir="${ZUNTGA_BUILD_ROOT:-$root/build}/$name"
  local start=$SECONDS
  echo "==== $name" >&2
  cmake -S "$root" -B "$dir" -G Ninja -DZUNTGA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
  took "leg $name" "$start"
}

# The cross legs build the module, the stand-in platform library, the host library and
# the suite, with GoogleTest compiled from its sources for the target, and the tool: zuntga
# with Debian's i386 libraries, whose end-to-end tests run natively on a 32-bit size_t;
# zuntga.exe for Windows.
cross_options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNTGA_GTEST_SOURCE_DIR=/usr/src/googletest)

add_i386_architecture() {
  if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    echo "adding the i386 architecture" >&2
    dpkg --add-architecture i386
    apt-get update -qq >/dev/null
  fi
}

leg_linux_i386() {
  local start=$SECONDS
  add_i386_architecture
  bash scripts/deps.sh g++-multilib googletest libspng-dev:i386 libpng-dev:i386 zlib1g-dev:i386
  took "packages (linux-i386)" "$start"
  run_leg linux-i386 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake" "${cross_options[@]}" \
    -DZUNTGA_BUILD_TOOLS=ON -DZUNTGA_BUILD_BENCH=OFF -DZUNTGA_BUILD_PYTHON=OFF
}

leg_windows_i686() {
  local start=$SECONDS
  # wine32 is an i386 package: the architecture has to be known to apt first.
  add_i386_architecture
  bash scripts/deps.sh g++-mingw-w64-i686-posix binutils-mingw-w64-i686 googletest wine wine32:i386
  took "packages (windows-i686)" "$start"

  # A Wine prefix of the leg's own, made once before the build runs the suite for
  # test discovery; no window system, no downloads of optional Wine components.
  local dir="${ZUNTGA_BUILD_ROOT:-$root/build}/windows-i686"
  export WINEPREFIX="$dir/wine" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  start=$SECONDS
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$dir"
    wineboot --init >/dev/null 2>&1
    wineserver -w
  fi
  took "wine prefix" "$start"
  run_leg windows-i686 -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/windows-i686.cmake" "${cross_options[@]}" \
    -DZUNTGA_BUILD_TOOLS=ON -DZUNTGA_BUILD_PYTHON=OFF

  # The tool's end-to-end tests, a native program, drive zuntga.exe through Wine against the
  # Windows zunTga.fll, and compare its outputs with this build's own Linux zuntga.
  start=$SECONDS
  local cli="${ZUNTGA_BUILD_ROOT:-$root/build}/windows-i686-cli"
  echo "==== windows-i686 (zuntga.exe end to end)" >&2
  cmake -S "$root" -B "$cli" -G Ninja -DZUNTGA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUNTGA_BUILD_BENCH=OFF -DZUNTGA_BUILD_PYTHON=OFF \
    -DZUNTGA_CLI_TOOL="$dir/lib/zuntga.exe" -DZUNTGA_CLI_MODULE="$dir/lib/zunTga.fll" -DZUNTGA_CLI_EMULATOR=wine >/dev/null
  cmake --build "$cli" -j "$jobs" --target zuntga_cli_tests zuntga
  ctest --test-dir "$cli" --output-on-failure -j "$jobs" -R '^(Cli|SameAsLinux)'
  took "leg windows-i686 (tool)" "$start"
  wineserver -w
  unset WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES
}

# The release packages, made and tried as a user would (in the Wine prefix of the
# windows-i686 leg when it has one).
leg_package() {
  local start=$SECONDS
  local prefix="${ZUNTGA_BUILD_ROOT:-$root/build}/windows-i686/wine"
  if [ -f "$prefix/system.reg" ]; then
    WINEPREFIX="$prefix" bash scripts/package.sh --check
  else
    bash scripts/package.sh --check
  fi
  took "leg package" "$start"
}

# The suite under ThreadSanitizer, running the test that drives many instances from 16
# threads at once (every other test is single-threaded and runs in the legs above).
# It builds the plain loops only, so that build stays compiled and run: its instances
# must get the plain table, the only one it carries.
leg_tsan() {
  local dir="${ZUNTGA_BUILD_ROOT:-$root/build}/tsan"
  local start=$SECONDS
  echo "==== tsan" >&2
  cmake -S "$root" -B "$dir" -G Ninja -DZUNTGA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZUNTGA_SANITIZE=thread -DZUNTGA_BUILD_TOOLS=OFF -DZUNTGA_FORCE_PLAIN=ON >/dev/null
  cmake --build "$dir" -j "$jobs" --target zuntga_tests
  TSAN_OPTIONS=halt_on_error=1 "$dir/tests/zuntga_tests" --gtest_filter='ThreadStress.*:KernelTables.*:Instance.*'
  took "leg tsan" "$start"
}

# A short bounded fuzzing run of every target, so that each run of the suite fuzzes a little.
leg_fuzz() {
  local start=$SECONDS
  bash scripts/fuzz.sh "${ZUNTGA_FUZZ_SECONDS:-15}"
  bash scripts/fuzz.sh --i386 "${ZUNTGA_FUZZ_SECONDS:-15}"
  took "leg fuzz" "$start"
}

# The page: the wasm build of web/ and a native zuntga of its own (the tests compare the two),
# then the browser tests. The browser is Debian's chromium; npm ci installs puppeteer-core
# alone, which downloads no browser.
leg_web() {
  local start=$SECONDS
  bash scripts/deps.sh emscripten chromium
  # node and npm: the machine's (Debian's packages where it has none).
  command -v node >/dev/null || bash scripts/deps.sh nodejs
  command -v npm >/dev/null || bash scripts/deps.sh npm
  took "packages (web)" "$start"
  start=$SECONDS
  echo "==== web" >&2
  local dir="${ZUNTGA_BUILD_ROOT:-$root/build}/web"
  local tool="${ZUNTGA_BUILD_ROOT:-$root/build}/web-tool"
  cmake -S "$root/web" -B "$dir" -G Ninja -DZUNTGA_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/wasm32-emscripten.cmake" >/dev/null
  cmake --build "$dir" -j "$jobs"
  cmake -S "$root" -B "$tool" -G Ninja -DZUNTGA_WERROR=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_BENCH=OFF -DZUNTGA_BUILD_PYTHON=OFF >/dev/null
  cmake --build "$tool" -j "$jobs" --target zuntga zunTga
  (cd "$root/web" && npm ci --no-audit --no-fund --loglevel=error)
  (cd "$root/web" && ZUNTGA_WEB_SITE="$dir/site" ZUNTGA_TOOL="$tool/bin/zuntga" node --test test/)
  took "leg web" "$start"
}

if wanted release; then
  # The tree as scripts/format.sh leaves it (clang-format from Debian's package).
  bash scripts/deps.sh clang-format
  bash scripts/format.sh --check
  run_leg release -DCMAKE_BUILD_TYPE=RelWithDebInfo "${python_options[@]}"
fi
if wanted sanitize; then
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_leg sanitize -DCMAKE_BUILD_TYPE=Debug -DZUNTGA_SANITIZE=address,undefined "${python_options[@]}"
fi
if wanted linux-i386; then
  leg_linux_i386
fi
if wanted windows-i686; then
  leg_windows_i686
fi
if wanted package; then
  leg_package
fi
if wanted tsan; then
  leg_tsan
fi
if wanted fuzz; then
  leg_fuzz
fi
if wanted web; then
  leg_web
fi

took "total" 0
printf '%s\n' "${timings[@]}" >&2
echo "all tests passed (${legs[*]})" >&2
