#!/usr/bin/env bash
# Files per second for many small files: zuntga convert (one thread and every core, with and
# without --sync) against ImageMagick's mogrify, TGA to PNG, each output written to disk.
#
#   scripts/bench_batch.sh [--files N] [--size S] [--cores N] [--tool PATH]
#
# --cores caps "every core" (on a shared machine).
#
# Needs python3 (to make the files) and, for the comparison, ImageMagick (Debian's imagemagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
files=5000
size=64
cores=$(nproc)
tool=""
while [ $# -gt 0 ]; do
  case $1 in
    --files) files=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --tool) tool=$2; shift 2 ;;
    -h|--help) sed -n '2,9p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  for candidate in "${ZUNTGA_BUILD_ROOT:-$root/build}/release/bin/zuntga" "$root/build/dev/bin/zuntga" "$root/build/demo-build/bin/zuntga"; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
[ -n "$tool" ] || { echo "bench_batch: no zuntga built (give --tool PATH)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/zuntga-batch.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/in"
python3 - "$work/in" "$files" "$size" <<'PY'
import os, struct, sys
out, n, s = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(n):
    header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, s, s, 24, 0)
    pixels = bytes(((x * 7 + y * 13 + i) & 255) for y in range(s) for x in range(s * 3))
    with open(os.path.join(out, 'f%05d.tga' % i), 'wb') as f:
        f.write(header + pixels)
PY

best() {  # best of 3 wall-clock seconds of a shell command, a fresh output folder each time
  local best_time=""
  for _ in 1 2 3; do
    rm -rf "$work/out"; mkdir -p "$work/out"; sync
    local start end t
    start=$(date +%s.%N)
    bash -c "$1" > /dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
    if [ -z "$best_time" ] || awk -v t="$t" -v b="$best_time" 'BEGIN { exit !(t < b) }'; then best_time=$t; fi
  done
  echo "$best_time"
}

echo
echo "Many small files: $files TGA files of $size x $size (24-bit) to PNG, best of 3, outputs on $(df -P "$work" | awk 'NR==2 {print $1}'):"
echo
echo "| program | seconds | files per second |"
echo "|---|---:|---:|"
row() { awk -v name="$1" -v t="$2" -v n="$files" 'BEGIN { printf "| %s | %.2f | %.0f |\n", name, t, n / t }'; }
cd "$work/in"
t=$(best "ls | '$tool' convert -j 1 --files-from - -o '$work/out'"); row "zuntga convert, 1 thread" "$t"
t=$(best "ls | '$tool' convert -j $cores --files-from - -o '$work/out'"); row "zuntga convert, $cores threads" "$t"
t=$(best "ls | '$tool' --sync convert -j 1 --files-from - -o '$work/out'"); row "zuntga --sync convert, 1 thread" "$t"
t=$(best "ls | '$tool' --sync convert -j $cores --files-from - -o '$work/out'"); row "zuntga --sync convert, $cores threads" "$t"
if command -v mogrify > /dev/null; then
  t=$(best "mogrify -limit thread 1 -path '$work/out' -format png '*.tga'"); row "ImageMagick mogrify, 1 thread" "$t"
  t=$(best "mogrify -limit thread $cores -path '$work/out' -format png '*.tga'"); row "ImageMagick mogrify, $cores threads" "$t"
else
  echo "| ImageMagick mogrify | not installed | |"
fi
