#!/usr/bin/env bash
# Installs what is missing, builds zunTga and its command-line host, and runs `zuntga demo`:
# a test chart written in every form the module writes, read back and checked, with a table
# of sizes and speeds. The files land in build/demo/ (or in the directory given).
#
#   scripts/demo.sh [DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=${1:-$root/build/demo}
dir="${ZUNTGA_BUILD_ROOT:-$root/build}/demo-build"

bash scripts/deps.sh build-essential cmake ninja-build pkg-config \
  libspng-dev libcli11-dev nlohmann-json3-dev
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_TESTS=OFF >/dev/null
cmake --build "$dir" --target zuntga -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
exec "$dir/bin/zuntga" demo "$out"
