#!/usr/bin/python3
"""Pillow as a benchmark peer, timed in its own process on the benchmark's files.

Usage: pillow_peer.py MANIFEST OUTDIR MIN_SECONDS MIN_REPS MAX_REPS

Each manifest line is one case:
  read NAME FILE.tga
  write NAME RAWFILE MODE WIDTH HEIGHT RLE [PALETTEFILE]
(MODE is a Pillow mode: L, P, RGB or RGBA; RAWFILE holds the pixels in that mode,
top row first; PALETTEFILE 768 bytes red, green, blue.)

Prints one line per case, "NAME SECONDS MODE" for the median run, or "NAME fail REASON".
What Pillow decoded is left in OUTDIR/NAME.pil, what it encoded in OUTDIR/NAME.pil.tga,
so that the benchmark can check it.
"""
import gc
import io
import os
import sys
import statistics
import time

from PIL import Image


def median_of(fn, min_seconds, min_reps, max_reps):
    times = []
    spent = 0.0
    gc.disable()
    try:
        while len(times) < min_reps or (spent < min_seconds and len(times) < max_reps):
            t0 = time.perf_counter()
            fn()
            dt = time.perf_counter() - t0
            spent += dt
            times.append(dt)
    finally:
        gc.enable()
    return statistics.median(times)


def run_read(name, path, outdir, timing):
    with open(path, "rb") as f:
        data = f.read()

    def decode():
        im = Image.open(io.BytesIO(data))
        im.load()
        return im

    im = decode()  # fails here when Pillow cannot read the form
    with open(os.path.join(outdir, name + ".pil"), "wb") as f:
        f.write(im.tobytes())
    seconds = median_of(decode, *timing)
    return "%s %.9f %s %d %d" % (name, seconds, im.mode, im.size[0], im.size[1])


def run_write(name, raw, mode, width, height, rle, palette, outdir, timing):
    with open(raw, "rb") as f:
        pixels = f.read()
    im = Image.frombytes(mode, (width, height), pixels)
    if palette:
        with open(palette, "rb") as f:
            im.putpalette(f.read())
    options = {"compression": "tga_rle"} if rle else {}

    def encode():
        out = io.BytesIO()
        im.save(out, "TGA", **options)
        return out

    encoded = encode()
    with open(os.path.join(outdir, name + ".pil.tga"), "wb") as f:
        f.write(encoded.getvalue())
    seconds = median_of(encode, *timing)
    return "%s %.9f %s %d %d" % (name, seconds, mode, width, height)


def main():
    manifest, outdir = sys.argv[1], sys.argv[2]
    timing = (float(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    with open(manifest) as f:
        lines = [line.split() for line in f if line.strip()]
    for words in lines:
        name = words[1]
        try:
            if words[0] == "read":
                line = run_read(name, words[2], outdir, timing)
            else:
                palette = words[7] if len(words) > 7 else None
                line = run_write(name, words[2], words[3], int(words[4]), int(words[5]),
                                 words[6] == "1", palette, outdir, timing)
        except Exception as e:  # a form Pillow cannot handle is a result, not an error
            line = "%s fail %s" % (name, str(e).replace("\n", " ")[:80] or type(e).__name__)
        print(line, flush=True)


if __name__ == "__main__":
    main()
