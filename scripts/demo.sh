#!/usr/bin/env bash
# Installs what is missing, builds zunTga and its command-line host, and runs `zuntga demo`:
# a test chart written in every form the module writes, read back and checked, with a table
# of sizes and speeds. The files land in build/demo/ (or in the directory given).
#
#   scripts/demo.sh [-j N] [DIR]
#
# -j N (or ZUNTGA_JOBS=N) builds with N jobs instead of one per core.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/jobs.sh
take_jobs_option "$@"
set -- "${rest[@]+"${rest[@]}"}"
out=${1:-$root/build/demo}
dir="${ZUNTGA_BUILD_ROOT:-$root/build}/demo-build"

bash scripts/deps.sh build-essential cmake ninja-build pkg-config \
  libspng-dev libcli11-dev nlohmann-json3-dev
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target zuntga -j "$jobs" >/dev/null
exec "$dir/bin/zuntga" demo "$out"
