#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang's libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each target for SECONDS (default 60).
#
#   scripts/fuzz.sh [--i386] [SECONDS] [TARGET...]     targets: read write tool (default: all built)
#   scripts/fuzz.sh --help
#
# --i386 builds and runs 32-bit x86 targets (clang -m32, its i386 libFuzzer and sanitizer
# runtimes), in <build>/fuzz-i386, so that the size arithmetic runs on a 32-bit size_t.
#
# Each target starts from its seed corpus (fuzz/corpus/<target>, made by
# scripts/make_seeds.py) and its regression files (fuzz/regressions/<target>); what it
# learns is kept in <build>/fuzz/corpus/<target> for the next run. A failing input is
# written to <build>/fuzz/artifacts/<target>/; check it in under fuzz/regressions/<target>/
# once the fault is fixed, and the test suite replays it from then on.
#
# ZUNTGA_BUILD_ROOT=/some/dir builds in /some/dir/fuzz instead of build/fuzz;
# ZUNTGA_FUZZ_JOBS=N runs N fuzzing processes per target (libFuzzer's fork mode);
# ZUNTGA_JOBS=N builds with N jobs (default: every core).
# Every run appends its executions to <build>/fuzz/fuzz-log.txt. Exits 1 when a
# target found a failing input, 2 on bad arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
usage() { sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; }
arch=native
while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --i386) arch=i386; shift ;;
    -*) echo "fuzz.sh: unknown option: $1" >&2; usage >&2; exit 2 ;;
    *) break ;;
  esac
done
seconds=60
if [ $# -gt 0 ]; then
  case $1 in
    ''|*[!0-9]*) echo "fuzz.sh: SECONDS must be a whole number, not '$1'" >&2; usage >&2; exit 2 ;;
  esac
  seconds=$1
  shift
fi
targets=("$@")
jobs=${ZUNTGA_FUZZ_JOBS:-1}
build_jobs=${ZUNTGA_JOBS:-$(nproc 2>/dev/null || echo 2)}
dir="${ZUNTGA_BUILD_ROOT:-$root/build}/fuzz"
arch_flags=()
if [ "$arch" = i386 ]; then
  dir="$dir-i386"
  # The host library links libspng: the i386 one, found by its own pkg-config files.
  arch_flags=(-DCMAKE_C_FLAGS=-m32 -DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32
    -DCMAKE_SHARED_LINKER_FLAGS=-m32 -DCMAKE_MODULE_LINKER_FLAGS=-m32
    -DCMAKE_LIBRARY_ARCHITECTURE=i386-linux-gnu
    "-DCMAKE_IGNORE_PATH=/usr/lib/x86_64-linux-gnu;/lib/x86_64-linux-gnu;/usr/lib/x86_64-linux-gnu/cmake")
  export PKG_CONFIG_LIBDIR=/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig
fi

bash scripts/deps.sh clang-14 libclang-rt-14-dev cmake ninja-build pkg-config libspng-dev nlohmann-json3-dev
if [ "$arch" = i386 ]; then
  if [ "$(id -u)" -eq 0 ] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
    apt-get update -qq >/dev/null
  fi
  bash scripts/deps.sh g++-multilib libspng-dev:i386 zlib1g-dev:i386
fi

mkdir -p "$dir"
# The build's output goes to a log, shown when the build fails.
if ! { cmake -S "$root/fuzz" -B "$dir" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
         "${arch_flags[@]}" &&
       cmake --build "$dir" -j "$build_jobs"; } >"$dir/build.log" 2>&1; then
  echo "fuzz.sh: building the fuzz targets failed:" >&2
  grep -E 'error|FAILED' "$dir/build.log" | head -20 >&2 || tail -20 "$dir/build.log" >&2
  exit 1
fi

if [ ${#targets[@]} -eq 0 ]; then
  for exe in "$dir"/zuntga_fuzz_*; do [ -x "$exe" ] && targets+=("${exe##*/zuntga_fuzz_}"); done
fi

status=0
for target in "${targets[@]}"; do
  exe="$dir/zuntga_fuzz_$target"
  [ -x "$exe" ] || { echo "no fuzz target '$target'" >&2; exit 2; }
  corpus="$dir/corpus/$target"
  artifacts="$dir/artifacts/$target"
  mkdir -p "$corpus" "$artifacts"
  seeds=("$root/fuzz/corpus/$target")
  [ -d "$root/fuzz/regressions/$target" ] && seeds+=("$root/fuzz/regressions/$target")
  log="$dir/$target.log"
  mode=()
  [ "$jobs" -gt 1 ] && mode=(-fork="$jobs" -ignore_crashes=0)
  echo "==== fuzz $target ($arch) for ${seconds}s" >&2
  set +e
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$exe" "${mode[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" "${seeds[@]}" >"$log" 2>&1
  rc=$?
  set -e
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1 || true)
  [ -n "$execs" ] || execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#' || true)
  printf '%s %s %s %ss jobs=%s executions=%s rc=%s\n' "$(date -u +%FT%TZ)" "$target" "$arch" "$seconds" "$jobs" \
    "${execs:-?}" "$rc" >>"$dir/fuzz-log.txt"
  if [ $rc -ne 0 ]; then
    echo "fuzz target $target failed (rc $rc); the failing input is in $artifacts/:" >&2
    grep -E 'target:|ERROR|SUMMARY|Test unit written' "$log" | head -20 >&2 || true
    status=1
  else
    echo "fuzz $target ($arch): ${execs:-?} executions, no failure" >&2
  fi
done
exit $status
