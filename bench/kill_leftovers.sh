#!/usr/bin/env bash
# Counts the temporary files a SIGKILL leaves behind while a batch replaces existing outputs:
# `zuntga convert` over a folder of inputs whose outputs already exist, killed at a random
# moment of its run, KILLS times; after each kill the output folder is searched for hidden
# ".NAME.XXXXXX" files (which are removed before the next round).
#
#   bench/kill_leftovers.sh [--tool PATH] [--kills N] [--files N] [--side PIXELS] [--to TYPE] [--dir DIR]
#
# --dir: where the outputs are written (default: a folder under $TMPDIR, or /tmp); give one
# on another file system to measure there (tmpfs, ext4 ...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=$root/build/release/bin/zuntga
kills=1000
files=8
side=700
to=png
base=${TMPDIR:-/tmp}
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --kills) kills=$2; shift 2 ;;
    --files) files=$2; shift 2 ;;
    --side) side=$2; shift 2 ;;
    --to) to=$2; shift 2 ;;
    --dir) base=$2; shift 2 ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -x "$tool" ] || { echo "no tool at $tool (--tool PATH)" >&2; exit 2; }
work=$(mktemp -d "$base/zuntga-kills.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/in" "$work/out"
# Uncompressed 24-bit inputs of side x side pixels, each a little different.
for i in $(seq 1 "$files"); do
  python3 - "$work/in/pic$i.tga" "$side" "$i" <<'PY'
import struct, sys
path, side, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
header = struct.pack('<BBBHHBHHHHBB', 0, 0, 2, 0, 0, 0, 0, 0, side, side, 24, 0)
row = bytes((x * 7 + seed * 13) & 255 for x in range(side * 3))
with open(path, 'wb') as f:
    f.write(header)
    for y in range(side):
        f.write(row[y % 97:] + row[:y % 97])
PY
done
run() { "$tool" -q convert -j 2 --to "$to" -o "$work/out" "$work"/in/*.tga >/dev/null; }
run
# The length of one run, in milliseconds, for the random moments.
start=$(date +%s%N)
run
span=$(( ($(date +%s%N) - start) / 1000000 ))
[ "$span" -gt 0 ] || span=1
left=0
rounds_with=0
killed=0
for k in $(seq 1 "$kills"); do
  "$tool" -q convert -j 2 --to "$to" -o "$work/out" "$work"/in/*.tga >/dev/null &
  pid=$!
  sleep "$(awk -v s="$span" -v r="$RANDOM$RANDOM" 'BEGIN { srand(r); printf "%.4f", rand() * s / 1000 }')"
  kill -KILL "$pid" 2>/dev/null || true
  status=0
  wait "$pid" 2>/dev/null || status=$?
  [ "$status" -ne 137 ] || killed=$((killed + 1))
  n=$(find "$work/out" -maxdepth 1 -name '.*' -type f | wc -l)
  if [ "$n" -gt 0 ]; then
    left=$((left + n))
    rounds_with=$((rounds_with + 1))
    find "$work/out" -maxdepth 1 -name '.*' -type f -delete
  fi
done
fs=$(stat -f -c %T "$work/out")
echo "tool: $tool"
echo "outputs on: $fs ($base); $files files of ${side}x$side pixels to $to, one run $span ms"
echo "kills: $kills ($killed of them while the batch ran); leftover temporary files: $left (in $rounds_with rounds)"
