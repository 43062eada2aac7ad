#!/usr/bin/env bash
# Configures, builds with warnings as errors and runs the whole suite: once in a
# normal build, once with the plain reference loops under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

bash scripts/deps.sh build-essential cmake ninja-build pkg-config binutils \
  googletest libgtest-dev libbenchmark-dev libpng-dev

run_leg() {
  local name=$1; shift
  local dir="${ZUNTGA_BUILD_ROOT:-$root/build}/$name"
  echo "==== $name" >&2
  cmake -S "$root" -B "$dir" -G Ninja -DZUNTGA_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

run_leg release -DCMAKE_BUILD_TYPE=RelWithDebInfo
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_leg sanitize -DCMAKE_BUILD_TYPE=Debug -DZUNTGA_SANITIZE=address,undefined -DZUNTGA_FORCE_PLAIN=ON

echo "all tests passed" >&2
