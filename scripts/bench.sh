#!/usr/bin/env bash
# Measures the module against the TGA codecs people use. Not part of the test run.
#
#   scripts/bench.sh [--size N] [--no-process] [other tga_bench options]
#
# 1. Builds the module optimised twice, with its fast row loops and with the plain
#    reference loops only (ZUNTGA_FORCE_PLAIN), and the benchmark tga_bench.
# 2. Runs tga_bench: the module (both builds) through its exports and slots on a memory
#    stream, stb_image / stb_image_write, Pillow in its own process, and memcpy, on the
#    same generated images (4096 x 4096 unless --size says otherwise). One table.
# 3. Times the zuntga tool as a whole process, decoding a TGA to PAM and encoding it back,
#    against ImageMagick's convert and netpbm's tgatoppm / pamtotga, with peak memory.
#
# ZUNTGA_BUILD_ROOT=/some/dir builds there instead of build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

size=4096
process=1
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --size) size=$2; args+=(--size "$2"); shift 2 ;;
    --no-process) process=0; shift ;;
    *) args+=("$1"); shift ;;
  esac
done

bash scripts/deps.sh build-essential cmake ninja-build libstb-dev python3-pil imagemagick netpbm time

broot=${ZUNTGA_BUILD_ROOT:-$root/build}
fast=$broot/bench
plain=$broot/bench-plain
echo "==== building ($fast, $plain)" >&2
# The tool is timed when it builds; the table does not need it.
if ! cmake -S "$root" -B "$fast" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_BENCH=ON \
    -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_TOOLS=ON >/dev/null; then
  echo "bench.sh: configuring with the zuntga tool failed; going on without it" >&2
  cmake -S "$root" -B "$fast" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_BENCH=ON \
    -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_TOOLS=OFF >/dev/null
fi
cmake -S "$root" -B "$plain" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_FORCE_PLAIN=ON \
  -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_TOOLS=OFF -DZUNTGA_BUILD_BENCH=OFF >/dev/null
cmake --build "$fast" -j "$jobs" --target tga_bench zunTga >/dev/null
cmake --build "$plain" -j "$jobs" --target zunTga >/dev/null
tool=""
if cmake --build "$fast" -j "$jobs" --target zuntga >/dev/null 2>&1; then
  tool=$(find "$fast" -name zuntga -type f -perm -u+x | head -n 1)
fi

echo "==== tga_bench" >&2
"$fast/bench/tga_bench" --plain-plugin "$plain/lib/zunTga.fll" "${args[@]}"

[ "$process" -eq 1 ] || exit 0

echo "==== whole processes" >&2
work=$(mktemp -d /tmp/zuntga-process-XXXXXX)
trap 'rm -rf "$work"' EXIT
"$fast/bench/tga_bench" --emit "$work" --size "$size"
in=$work/photo.tga
mb=$(awk -v n="$size" 'BEGIN { printf "%.1f", n * n * 3 / 1e6 }')

# Best of three runs of a command line: prints "seconds peak-kilobytes".
best() {
  local best_s="" best_k=""
  for _ in 1 2 3; do
    local t0 t1 s k
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time" bash -c "$1" >/dev/null 2>"$work/err" || {
      echo "failed"; sed 's/^/    /' "$work/err" >&2; return 0; }
    t1=$(date +%s%N)
    s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
    read -r k <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
    if [ -z "$best_k" ] || [ "$k" -gt "$best_k" ]; then best_k=$k; fi
  done
  echo "$best_s $best_k"
}

row() {  # name, decode command, encode command, RLE encode command
  local d e r
  d=$(best "$2"); e=$(best "$3"); r=$(best "$4")
  awk -v name="$1" -v d="$d" -v e="$e" -v r="$r" -v mb="$mb" 'BEGIN {
    n = split(d, D, " "); split(e, E, " "); split(r, R, " ")
    printf "| %s | %s | %s | %s |\n", name, cell(D), cell(E), cell(R) }
    function cell(a) { if (a[1] == "failed" || a[1] == "") return "failed";
      return sprintf("%.3f s, %.0f MB/s, %.0f MB peak", a[1], (a[1] > 0 ? mb / a[1] : 0), a[2] / 1024) }'
}

echo
echo "Whole processes on a ${size} x ${size} photo-like 24-bit TGA ($mb MB of pixels), best of 3, peak resident memory:"
echo
echo "| program | decode TGA to PAM | encode PAM to TGA | encode PAM to RLE TGA |"
echo "|---|---|---|---|"
if [ -n "$tool" ]; then
  plug="ZUNTGA_PLUGIN='$fast/lib/zunTga.fll'"
  row "zuntga" "$plug '$tool' decode '$in' '$work/z.pam'" \
    "$plug '$tool' encode '$work/z.pam' '$work/z.tga'" \
    "$plug '$tool' encode '$work/z.pam' '$work/zr.tga' --rle"
else
  echo "| zuntga | not built | not built | not built |"
fi
row "ImageMagick convert" "convert '$in' '$work/m.pam'" "convert '$work/m.pam' '$work/m.tga'" \
  "convert '$work/m.pam' -compress RLE '$work/mr.tga'"
row "netpbm tgatoppm / pamtotga" "tgatoppm '$in' > '$work/n.ppm'" "pamtotga -rgb -norle '$work/n.ppm' > '$work/n.tga'" \
  "pamtotga -rgb '$work/n.ppm' > '$work/nr.tga'"
bash "$(dirname "$0")/bench_batch.sh" ${tool:+--tool "$tool"} ${ZUNTGA_BENCH_BATCH_ARGS:-} || echo "scripts/bench_batch.sh failed" >&2
