#!/usr/bin/env bash
# Measures the module against the TGA codecs people use. Not part of the test run.
#
#   scripts/bench.sh [--arch native|i386] [--size N] [--cpus LIST] [--no-process]
#                    [other tga_bench options, e.g. --huge-pages]
#
# 1. Builds the module optimised twice, with its fast row loops and with the plain
#    reference loops only (ZUNTGA_FORCE_PLAIN), and the benchmark tga_bench beside each.
#    --arch i386 builds both with the linux-i386 toolchain (-m32: the module, the
#    benchmark, the host library, and stb compiled from Debian's headers for the
#    target) and runs them directly; the default is the machine's native build.
# 2. Runs kernel_bench: each row conversion kernel of every set the CPU runs, in cache,
#    against a load-and-store-only loop over the same bytes.
# 3. Runs tga_bench: the module (both builds) through its exports and slots, each case
#    against its floor (the least data movement the interface forces, timed in the
#    same rounds), stb_image / stb_image_write and the module into pre-faulted and into
#    fresh memory, Pillow in its own process (native build only), and memcpy, on the
#    same generated images (4096 x 4096 unless --size says otherwise); medians of
#    interleaved rounds. Above the table: the CPU, the C library's copy routine (what
#    memcpy resolved to in the benchmark's process, named by gdb from the library's
#    debug symbols, or described from its code where the library has none), the
#    buffers' pages, and the row kernel variant each slot took. One table.
# 4. Native build only: times the zuntga tool as a whole process, decoding a TGA to PAM
#    and encoding it back, against ImageMagick's convert and netpbm's tgatoppm /
#    pamtotga, on the photo-like and the flat image, with peak memory (--no-process
#    leaves this out).
#
# --cpus LIST runs the benchmarks under taskset -c LIST (the builds are not pinned).
# ZUNTGA_BUILD_ROOT=/some/dir builds in /some/dir/bench{,-plain}[-i386] instead of build/;
# ZUNTGA_BENCH_JOBS=N builds with N jobs (default: every core).
# tga_bench's own options (--filter TEXT, --min-seconds S, ...) are passed on; --help
# prints this and them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${ZUNTGA_BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}

usage() { sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; }
pin=()
size=4096
process=1
arch=native
help=0
args=()
while [ $# -gt 0 ]; do
  case $1 in
    --arch) [ $# -ge 2 ] || { usage >&2; exit 2; }; arch=$2; shift 2 ;;
    --arch=*) arch=${1#--arch=}; shift ;;
    --size) size=$2; args+=(--size "$2"); shift 2 ;;
    --no-process) process=0; shift ;;
    --cpus) [ $# -ge 2 ] || { usage >&2; exit 2; }; pin=(taskset -c "$2"); shift 2 ;;
    -h|--help) help=1; shift ;;
    *) args+=("$1"); shift ;;
  esac
done
case $arch in
  native|i386) ;;
  *) echo "bench.sh: --arch takes native or i386, not $arch" >&2; exit 2 ;;
esac

broot=${ZUNTGA_BUILD_ROOT:-$root/build}
config=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DZUNTGA_BUILD_TESTS=OFF -DZUNTGA_BUILD_BENCH=ON)
suffix=""
if [ "$arch" = i386 ]; then
  config+=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/linux-i386.cmake")
  suffix=-i386
  args+=(--no-pillow)  # Pillow is the machine's own Python: timed on the native build only
  process=0
fi
fast=$broot/bench$suffix
plain=$broot/bench-plain$suffix

if [ "$help" -eq 1 ]; then
  usage
  if [ -x "$fast/bench/tga_bench" ]; then
    echo
    "$fast/bench/tga_bench" --help 2>&1 || true
  fi
  exit 0
fi

bash scripts/deps.sh build-essential cmake ninja-build libstb-dev python3-pil imagemagick netpbm time gdb
[ "$arch" = native ] || bash scripts/deps.sh g++-multilib

echo "==== building $arch ($fast, $plain)" >&2
# The tool is timed when it builds (native build only); the table does not need it.
if [ "$arch" = native ] && cmake -S "$root" -B "$fast" "${config[@]}" -DZUNTGA_BUILD_TOOLS=ON >/dev/null; then
  :
else
  [ "$arch" = i386 ] || echo "bench.sh: configuring with the zuntga tool failed; going on without it" >&2
  cmake -S "$root" -B "$fast" "${config[@]}" -DZUNTGA_BUILD_TOOLS=OFF >/dev/null
fi
cmake -S "$root" -B "$plain" "${config[@]}" -DZUNTGA_FORCE_PLAIN=ON -DZUNTGA_BUILD_TOOLS=OFF >/dev/null
cmake --build "$fast" -j "$jobs" --target tga_bench kernel_bench zunTga >/dev/null
cmake --build "$plain" -j "$jobs" --target tga_bench zunTga >/dev/null
tool=""
if [ "$process" -eq 1 ] && cmake --build "$fast" -j "$jobs" --target zuntga >/dev/null 2>&1; then
  tool=$(find "$fast" -name zuntga -type f -perm -u+x | head -n 1)
fi

# The C library's copy: where memcpy went in the benchmark's own process (the dynamic
# linker picks one of several at load time), named by gdb from the library's symbols
# (Debian's libc6-dbg has them for amd64); without them, what its code uses. The
# thresholds at which it changes method are the dynamic linker's own (--list-tunables).
copy_routine() {
  local where lib offset name code loader tunables
  where=$("${pin[@]}" "$1" --copy-address) || { echo "not found"; return; }
  lib=${where% *}
  offset=${where#* }
  name=$(gdb -batch -ex "info symbol $offset" "$lib" 2>/dev/null | sed -n 's/^\([A-Za-z0-9_.]*\) in section .*/\1/p' | head -n 1)
  if [ -n "$name" ]; then
    name="$name ($lib + $offset, named by gdb from the library's debug symbols)"
  else
    code=$(gdb -batch -ex "x/600i $offset" "$lib" 2>/dev/null | awk '
      /ymm/ { avx = 1 } /xmm/ { sse = 1 } /palignr/ { ssse3 = 1 } /rep movs/ { rep = 1 } /movnt/ { nt = 1 }
      END { s = ""; if (avx) s = s " 32-byte AVX moves,"; if (ssse3) s = s " SSSE3 palignr,";
            if (sse) s = s " 16-byte SSE moves,"; if (rep) s = s " rep movs,"; if (nt) s = s " non-temporal stores,";
            sub(/,$/, "", s); print s }')
    name="unnamed, no debug symbols for $lib; its first 600 instructions at $offset use:${code:- nothing recognised}"
  fi
  loader=$(ldd "$1" 2>/dev/null | awk '/ld-linux/ { print ($3 != "" && $3 !~ /^\(/) ? $3 : $1 }' | head -n 1)
  tunables=$("$loader" --list-tunables 2>/dev/null | awk -F'[: ]+' '/x86_rep_movsb_threshold|x86_non_temporal_threshold/ { printf "%s%s %s", sep, $1, $2; sep = ", " }')
  echo "$name${tunables:+; $tunables}"
}

echo "==== kernel_bench ($arch)" >&2
"${pin[@]}" "$fast/bench/kernel_bench"
echo

echo "==== tga_bench ($arch)" >&2
# The plain build's benchmark names its kernels: the plain loops column is checked to be plain.
plain_kernels=$("$plain/bench/tga_bench" --kernels)
case $plain_kernels in
  *"set plain:"*) ;;
  *) echo "bench.sh: the plain build did not take the plain loops: $plain_kernels" >&2; exit 1 ;;
esac
"${pin[@]}" "$fast/bench/tga_bench" --plain-plugin "$plain/lib/zunTga.fll" --plain-kernels "$plain_kernels" \
  --copy-routine "$(copy_routine "$fast/bench/tga_bench")" "${args[@]}"

# Whole processes: the zuntga tool against ImageMagick and netpbm (native build only).
time_processes() {
  echo "==== whole processes" >&2
  work=$(mktemp -d /tmp/zuntga-process-XXXXXX)
  trap 'rm -rf "$work"' EXIT
  "$fast/bench/tga_bench" --emit "$work" --size "$size"
  mb=$(awk -v n="$size" 'BEGIN { printf "%.1f", n * n * 3 / 1e6 }')

  # The median of three runs of a command line, after one untimed run: prints "seconds
  # peak-kilobytes" (the largest peak of the three). The untimed run makes the outputs,
  # so that every timed run replaces them (the first write of a new 50 MB file took 2 to
  # 4 times as long here), and each run starts with every earlier output on the disk
  # (sync, not timed): a run that writes while hundreds of MB of the programs before it
  # are still being written back waits for them (on ext4 most at the rename over its
  # output). Without both, whichever image came later, or first wrote a file, looked
  # slower: the flat image's uncompressed encode by 1.8 to 2.7 times.
  median3() {
    local times="" peak=""
    sync
    "${pin[@]}" bash -c "$1" >/dev/null 2>&1 || true
    for _ in 1 2 3; do
      local t0 t1 s k
      sync
      t0=$(date +%s%N)
      "${pin[@]}" /usr/bin/time -f "%M" -o "$work/time" bash -c "$1" >/dev/null 2>"$work/err" || {
        echo "failed"; sed 's/^/    /' "$work/err" >&2; return 0; }
      t1=$(date +%s%N)
      s=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", (b - a) / 1e9 }')
      read -r k <"$work/time"
      times="$times $s"
      if [ -z "$peak" ] || [ "$k" -gt "$peak" ]; then peak=$k; fi
    done
    echo "$(printf '%s\n' $times | sort -g | sed -n 2p) $peak"
  }

  row() {  # name, decode command, encode command, RLE encode command
    local d e r
    d=$(median3 "$2"); e=$(median3 "$3"); r=$(median3 "$4")
    awk -v name="$1" -v d="$d" -v e="$e" -v r="$r" -v mb="$mb" 'BEGIN {
      n = split(d, D, " "); split(e, E, " "); split(r, R, " ")
      printf "| %s | %s | %s | %s |\n", name, cell(D), cell(E), cell(R) }
      function cell(a) { if (a[1] == "failed" || a[1] == "") return "failed";
        return sprintf("%.3f s, %.0f MB/s, %.0f MB peak", a[1], (a[1] > 0 ? mb / a[1] : 0), a[2] / 1024) }'
  }

  echo
  echo "Whole processes on ${size} x ${size} 24-bit TGA images ($mb MB of pixels), a photo-like one and a flat one"
  echo "(the benchmark's images), median of 3, peak resident memory; each program's encodes start from the PAM"
  echo "or PPM its own decode wrote:"
  echo
  echo "| program | image | decode TGA to PAM | encode PAM to TGA | encode PAM to RLE TGA |"
  echo "|---|---|---|---|---|"
  local img in
  for img in photo flat; do
    in=$work/$img.tga
    if [ -n "$tool" ]; then
      plug="ZUNTGA_PLUGIN='$fast/lib/zunTga.fll'"
      row "zuntga | $img" "$plug '$tool' decode '$in' '$work/z-$img.pam'" \
        "$plug '$tool' encode '$work/z-$img.pam' '$work/z.tga'" \
        "$plug '$tool' encode '$work/z-$img.pam' '$work/zr.tga' --rle"
    else
      echo "| zuntga | $img | not built | not built | not built |"
    fi
    row "ImageMagick convert | $img" "convert '$in' '$work/m-$img.pam'" "convert '$work/m-$img.pam' '$work/m.tga'" \
      "convert '$work/m-$img.pam' -compress RLE '$work/mr.tga'"
    row "netpbm tgatoppm / pamtotga | $img" "tgatoppm '$in' > '$work/n-$img.ppm'" \
      "pamtotga -rgb -norle '$work/n-$img.ppm' > '$work/n.tga'" "pamtotga -rgb '$work/n-$img.ppm' > '$work/nr.tga'"
  done
}

if [ "$process" -eq 1 ]; then
  time_processes
  # Many small files through the tool against ImageMagick's mogrify.
  bash scripts/bench_batch.sh ${tool:+--tool "$tool"} ${ZUNTGA_BENCH_BATCH_ARGS:-} || echo "scripts/bench_batch.sh failed" >&2
fi
