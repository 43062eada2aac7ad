#!/usr/bin/env bash
# Builds bench/stream_calls.cpp with the memory stream (64-bit, and 32-bit where the compiler
# has it) and runs it pinned to one core.
#
#   bench/stream_calls.sh [--core N] [--source DIR]
#
# --source: a folder holding memory_stream.cpp to time in place of the project's (an older
# version, to compare; its header is the one beside it, or the project's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
core=11
source=$root/hostlib/source
while [ $# -gt 0 ]; do
  case $1 in
    --core) core=$2; shift 2 ;;
    --source) source=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d "${TMPDIR:-/tmp}/zuntga-calls.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/zunhost" "$work/hostlib/source"
cp "$root/hostlib/include/zunhost/memory_stream.h" "$work/zunhost/"
[ -f "$source/memory_stream.h" ] && cp "$source/memory_stream.h" "$work/zunhost/"
cp "$source/memory_stream.cpp" "$root/hostlib/source/seek_clamp.h" "$root/hostlib/source/stream_copy.h" "$work/hostlib/source/"
for bits in 64 32; do
  if ${CXX:-c++} -m$bits -O2 -std=c++17 -I"$work" -I"$root/include" "$root/bench/stream_calls.cpp" \
      "$work/hostlib/source/memory_stream.cpp" -o "$work/calls$bits" 2>/dev/null; then
    echo "$bits-bit build:"
    taskset -c "$core" "$work/calls$bits"
  else
    echo "$bits-bit build: no compiler for it"
  fi
done
