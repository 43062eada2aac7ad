#!/usr/bin/env bash
# Whole-process speed of `zuntga decode` and `zuntga encode` against ImageMagick (`convert`)
# and Pillow (open, load, save), on a 4096 x 4096 photograph-like image (smooth gradients
# plus noise) and a flat one (a few colours in large areas), in every form the tool writes.
#
#   bench/tool_speed.sh [--tool PATH] [--cores LIST] [--runs N] [--out DIR] [--size N]
#                       [--only REGEX] [--peers] [--json FILE]
#
# --cores: the cores the processes are pinned to (taskset -c; default 9-11);
# --out: where the decoded and encoded files are written (default /dev/shm, tmpfs; give a
#   folder on a disk to count the file system's writes);
# --only: the cases whose name matches (e.g. 'decode photo rle'); --peers: time the peers too.
# Prints the median of N runs (hyperfine) per case, in milliseconds.
#
# Needs hyperfine, python3 with Pillow (Debian's python3-pil, run as /usr/bin/python3) and,
# for the peers, ImageMagick (Debian's imagemagick).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
tool=""
cores=9-11
runs=10
out=/dev/shm
size=4096
only=""
peers=0
json=""
while [ $# -gt 0 ]; do
  case $1 in
    --tool) tool=$2; shift 2 ;;
    --cores) cores=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --size) size=$2; shift 2 ;;
    --only) only=$2; shift 2 ;;
    --peers) peers=1; shift ;;
    --json) json=$2; shift 2 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
if [ -z "$tool" ]; then
  for candidate in "${ZUNTGA_BUILD_ROOT:-$root/build}/release/bin/zuntga" "$root/build/dev/bin/zuntga"; do
    if [ -x "$candidate" ]; then tool=$candidate; break; fi
  done
fi
[ -n "$tool" ] || { echo "tool_speed: no zuntga built (give --tool PATH)" >&2; exit 1; }
py=/usr/bin/python3
magick=$(command -v magick || command -v convert || true)

work=$(mktemp -d /dev/shm/zuntga-speed.XXXXXX)
dest=$(mktemp -d "$out/zuntga-speed-out.XXXXXX")
trap 'rm -rf "$work" "$dest"' EXIT

# The test images, as PNG (with alpha), PPM and PGM.
"$py" - "$work" "$size" <<'PY'
import sys
from PIL import Image, ImageChops, ImageDraw
work, n = sys.argv[1], int(sys.argv[2])
def grad(kind, angle):
    g = Image.linear_gradient("L") if kind == "linear" else Image.radial_gradient("L")
    return g.rotate(angle).resize((n, n), Image.BILINEAR)
noise = [Image.effect_noise((n, n), s) for s in (10, 12, 14, 8)]
planes = [ImageChops.add(grad(k, a), z, 1.0, -128) for (k, a), z in
          zip((("linear", 0), ("radial", 0), ("linear", 60), ("linear", 135)), noise)]
Image.merge("RGBA", planes).save(f"{work}/photo.png", compress_level=1)
flat = Image.new("RGBA", (n, n), (40, 90, 160, 255))
d = ImageDraw.Draw(flat)
colours = [(230, 230, 220, 255), (200, 40, 40, 255), (30, 140, 60, 128), (250, 200, 20, 255), (0, 0, 0, 0)]
for i in range(24):
    x, y = (i * 709) % n, (i * 1291) % n
    d.rectangle([x, y, x + n // 5, y + n // 7], fill=colours[i % len(colours)])
    d.ellipse([y, x, y + n // 6, x + n // 6], fill=colours[(i + 2) % len(colours)])
flat.save(f"{work}/flat.png", compress_level=1)
PY

# Every form: grey 8-bit, RGB 16, 24 and 32-bit, each uncompressed and run-length encoded.
forms="grey8 rgb16 rgb24 rgb32"
for img in photo flat; do
  for form in $forms; do
    case $form in
      grey8) args="--type grey" ;;
      rgb16) args="--depth 16" ;;
      rgb24) args="--depth 24" ;;
      rgb32) args="--depth 32" ;;
    esac
    # shellcheck disable=SC2086
    "$tool" -q encode $args "$work/$img.png" "$work/$img-$form-raw.tga"
    # shellcheck disable=SC2086
    "$tool" -q encode $args --rle "$work/$img.png" "$work/$img-$form-rle.tga"
  done
  # The encodes' inputs: what the tool decodes (PGM, PPM, and PAM with alpha).
  "$tool" -q decode "$work/$img-grey8-raw.tga" "$work/$img-grey8.pgm"
  "$tool" -q decode "$work/$img-rgb24-raw.tga" "$work/$img-rgb24.ppm"
  "$tool" -q decode "$work/$img-rgb32-raw.tga" "$work/$img-rgb32.pam"
done

# Pillow: open, load, save as PPM/PGM (RGBA, which it does not write as netpbm: as PAM, its
# bytes written after a header). For encodes, RGBA comes from the PAM's bytes.
cat >"$work/pillow.py" <<'PY'
import sys
from PIL import Image
what, src, dst = sys.argv[1], sys.argv[2], sys.argv[3]
def write_pam(im, path):
    with open(path, "wb") as f:
        f.write(b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % im.size)
        f.write(im.tobytes())
def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(l.split(b" ", 1) for l in data[:end].split(b"\n")[1:-2])
    return Image.frombuffer("RGBA", (int(fields[b"WIDTH"]), int(fields[b"HEIGHT"])), data[end:], "raw", "RGBA", 0, 1)
if what == "decode":
    im = Image.open(src)
    im.load()
    if im.mode == "RGBA":
        write_pam(im, dst)
    else:
        im.save(dst, format="PPM")
else:
    im = read_pam(src) if src.endswith(".pam") else Image.open(src)
    im.load()
    im.save(dst, format="TGA", rle=(what == "encode-rle"))
PY

results="$work/results.txt"
: >"$results"
median() {  # NAME COMMAND...: the median of $runs runs, in ms, appended to $results
  local name=$1; shift
  if [ -n "$only" ] && ! [[ $name =~ $only ]]; then return; fi
  hyperfine -N --style none --warmup 1 --runs "$runs" --export-json "$work/h.json" -- "$(printf '%q ' "$@")" >/dev/null
  local ms
  ms=$("$py" -c 'import json,sys; print("%.1f" % (1000 * json.load(open(sys.argv[1]))["results"][0]["median"]))' "$work/h.json")
  printf '%s\t%s\n' "$name" "$ms" | tee -a "$results"
}
pin="taskset -c $cores"
for img in photo flat; do
  for form in $forms; do
    for c in raw rle; do
      in="$work/$img-$form-$c.tga"
      ext=pam
      [ "$form" = grey8 ] && ext=pgm
      [ "$form" = rgb16 ] || [ "$form" = rgb24 ] && ext=ppm
      median "decode $img $c $form zuntga" $pin "$tool" decode "$in" "$dest/out.$ext"
      if [ "$peers" = 1 ]; then
        [ -n "$magick" ] && median "decode $img $c $form imagemagick" $pin "$magick" "$in" "$dest/out-im.$ext"
        median "decode $img $c $form pillow" $pin "$py" "$work/pillow.py" decode "$in" "$dest/out-pil.$ext"
      fi
    done
  done
  for form in grey8 rgb24 rgb32; do
    case $form in grey8) src="$work/$img-grey8.pgm"; args="--type grey" ;; rgb24) src="$work/$img-rgb24.ppm"; args="" ;; rgb32) src="$work/$img-rgb32.pam"; args="--depth 32" ;; esac
    for c in raw rle; do
      rle=""; imrle=""
      [ $c = rle ] && rle="--rle" && imrle="-compress RLE"
      # shellcheck disable=SC2086
      median "encode $img $c $form zuntga" $pin "$tool" encode $args $rle "$src" "$dest/out.tga"
      if [ "$peers" = 1 ]; then
        # shellcheck disable=SC2086
        [ -n "$magick" ] && median "encode $img $c $form imagemagick" $pin "$magick" "$src" $imrle "$dest/out-im.tga"
        median "encode $img $c $form pillow" $pin "$py" "$work/pillow.py" "encode-$c" "$src" "$dest/out-pil.tga"
      fi
    done
  done
done
[ -z "$json" ] || cp "$results" "$json"
