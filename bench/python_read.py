#!/usr/bin/python3
"""zuntga.read against Pillow and imageio on every form the module reads, and zuntga.read on threads.

Usage (from the source tree, after the build):
  PYTHONPATH=build/rel/python taskset -c 6-14 /usr/bin/python3 bench/python_read.py [--size 4096] [--rounds 9]

Each case is one file read whole from a path (the file in the page cache after its first read):
  zuntga   zuntga.read(path, threads=1)         (palette files also with palette=True: indices),
           and with threads=--band-threads: the file in bands, each on its own module instance
  Pillow   numpy.asarray(PIL.Image.open(path))  (palette files: indices; for RGB, .convert("RGB"))
  imageio  imageio's v2 imread(path, format="TGA-PIL"), through Pillow (palette files come as
           RGBA; the format is named because imageio 2.4 finds none for a .tga file by itself)
Each reader runs in a process of its own (started fresh, see Workers), told by this one what to
read. Every round runs each contestant once, in turn (the order rotated from round to round),
after one untimed run each, and every figure is the median of its rounds. Before timing, each
contestant's array is checked against what zuntga read (red, green, blue, top row first).

The threads case reads --files files of --threads-size pixels square on one worker of a
concurrent.futures.ThreadPoolExecutor and on --threads workers, alternately, every array kept
until the last file is read (as a program that collects them does); Pillow the same way.

The files are written by zuntga.write into a temporary folder (--dir) and removed afterwards
(--keep keeps them). Forms zuntga does not write are made from its files: 15-bit files are its
16-bit files with the pixel depth byte 15 (both hold 5-5-5 pixels with bit 15 clear), palette files
with a 32-bit colour map have an alpha byte of 255 after each entry, and 32-bit files without
alpha bits are its 32-bit files with descriptor 0. zuntga writes no alpha: its 32-bit files
hold 255 in every alpha byte.
"""
import argparse
import concurrent.futures
import functools
import gc
import multiprocessing
import os
import shutil
import statistics
import sys
import tempfile
import time

import numpy
from PIL import Image

import zuntga

try:  # the v2 API: imageio.v2 from imageio 2.16 on, the package itself before
    import imageio
    imageio = getattr(imageio, "v2", imageio)
except ImportError:  # imageio is optional
    imageio = None


# --- content --------------------------------------------------------------------------------

def photo(size, seed=1):
    """Smooth gradients, waves and soft blobs with Gaussian grain whose strength varies over the
    picture (sigma 0.3 in smooth skies to 3 in texture), and a blown-out highlight: RGB uint8."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:size, 0:size].astype(numpy.float32) / numpy.float32(size)
    grain = 0.3 + 2.7 * (0.5 + 0.5 * numpy.sin(2 * numpy.pi * (0.8 * x - 0.5 * y + rng.random())))
    highlight = 400 * numpy.exp(-((x - 0.7) ** 2 + (y - 0.25) ** 2) / 0.01)
    channels = []
    for c in range(3):
        v = 60 + 120 * (0.6 * x + 0.4 * y) if c == 0 else 40 + 150 * (1 - y) if c == 1 else 90 + 90 * x * y
        v = v + 30 * numpy.sin(2 * numpy.pi * (1.3 + 0.4 * c) * x + 3 * y) * numpy.cos(2 * numpy.pi * 0.7 * y)
        for _ in range(6):  # soft blobs
            cx, cy, r, a = rng.random(), rng.random(), 0.05 + 0.2 * rng.random(), rng.uniform(-50, 50)
            v = v + a * numpy.exp(-((x - cx) ** 2 + (y - cy) ** 2) / (r * r))
        v = v + highlight + grain * rng.standard_normal((size, size), dtype=numpy.float32)
        channels.append(numpy.clip(numpy.rint(v), 0, 255).astype(numpy.uint8))
    return numpy.stack(channels, axis=2)


def flat(size, seed=2):
    """A desktop: overlapping windows of flat colour with title bars and lines of text strokes."""
    rng = numpy.random.default_rng(seed)
    colours = numpy.array([[0x20, 0x30, 0x50], [0xF0, 0xF0, 0xF0], [0xFF, 0xFF, 0xFF], [0x30, 0x80, 0xD0],
                           [0x20, 0x20, 0x20], [0xC0, 0xC0, 0xC0], [0x40, 0xA0, 0x40], [0xD0, 0x30, 0x30],
                           [0xD8, 0xE0, 0xE8], [0x20, 0x60, 0x90]], dtype=numpy.uint8)
    index = numpy.zeros((size, size), dtype=numpy.uint8)
    for _ in range(6 + size // 256):
        w, h = rng.integers(size // 8, size // 2, 2)
        x0, y0 = rng.integers(0, size - w), rng.integers(0, size - h)
        index[y0:y0 + h, x0:x0 + w] = rng.choice([1, 8])
        title = min(24, h // 4)
        index[y0:y0 + title, x0:x0 + w] = rng.integers(3, 8)
        if rng.random() < 0.35:
            continue
        ink = rng.choice([4, 9])
        for top in range(y0 + title + 8, y0 + h - 12, 18):  # text lines of 11 rows
            strokes = rng.random((11, w - 16)) < 0.45
            gaps = numpy.repeat(rng.random((w - 16) // 24 + 1) < 0.25, 24)[:w - 16]  # spaces between words
            region = index[top:top + 11, x0 + 8:x0 + w - 8]
            region[strokes & ~gaps] = ink
    return colours[index], index, colours


def grey_of(rgb):
    return ((rgb[..., 0].astype(numpy.uint32) * 77 + rgb[..., 1].astype(numpy.uint32) * 150 +
             rgb[..., 2].astype(numpy.uint32) * 29) >> 8).astype(numpy.uint8)


def cube_palette():
    """6 x 7 x 6 levels of red, green, blue: 252 entries."""
    r, g, b = numpy.meshgrid(numpy.linspace(0, 255, 6), numpy.linspace(0, 255, 7), numpy.linspace(0, 255, 6),
                             indexing="ij")
    return numpy.rint(numpy.stack([r.ravel(), g.ravel(), b.ravel()], axis=1)).astype(numpy.uint8)


def cube_indices(rgb):
    r = numpy.rint(rgb[..., 0] / 51.0).astype(numpy.uint16)
    g = numpy.rint(rgb[..., 1] / 42.5).astype(numpy.uint16)
    b = numpy.rint(rgb[..., 2] / 51.0).astype(numpy.uint16)
    return (r * 42 + g * 6 + b).astype(numpy.uint8)


# --- files ----------------------------------------------------------------------------------

def patch(path, out, depth=None, descriptor=None):
    data = bytearray(open(path, "rb").read())
    if depth is not None:
        data[16] = depth
    if descriptor is not None:
        data[17] = descriptor
    open(out, "wb").write(data)


def with_32bit_map(path, out):
    """The palette file at `path` with its 24-bit colour map widened to 32 bits (alpha 255)."""
    data = open(path, "rb").read()
    id_len, length, bits = data[0], data[5] | data[6] << 8, data[7]
    assert data[1] == 1 and bits == 24, "a palette file with a 24-bit map"
    start = 18 + id_len
    entries = numpy.frombuffer(data, numpy.uint8, 3 * length, start).reshape(length, 3)
    wide = numpy.concatenate([entries, numpy.full((length, 1), 255, numpy.uint8)], axis=1)
    header = bytearray(data[:start])
    header[7] = 32
    open(out, "wb").write(bytes(header) + wide.tobytes() + data[start + 3 * length:])


def make_files(folder, size):
    """[(form, path, content, kind)]: kind 'palette' for colour-mapped files."""
    picture = photo(size)
    desktop, desktop_index, desktop_colours = flat(size)
    palette = cube_palette()
    sources = {
        "photo": {"grey": grey_of(picture), "index": cube_indices(picture), "rgb": picture},
        "flat": {"grey": grey_of(desktop), "index": desktop_index, "rgb": desktop},
    }
    palettes = {"photo": palette, "flat": desktop_colours}
    forms = []
    for content in ("photo", "flat"):
        src = sources[content]
        for rle in (False, True):
            if content == "flat" and not rle:
                continue
            tag = " RLE" if rle else ""

            def name(form):
                return "%s%s, %s" % (form, tag, content)

            def place(stem):
                return os.path.join(folder, "%s-%s%s.tga" % (content, stem, "-rle" if rle else ""))

            zuntga.write(place("grey8"), src["grey"], rle=rle)
            forms.append((name("grey 8"), place("grey8"), content, "grey"))
            zuntga.write(place("pal24"), src["index"], rle=rle, palette=palettes[content])
            forms.append((name("palette 8, 24-bit map"), place("pal24"), content, "palette"))
            with_32bit_map(place("pal24"), place("pal32"))
            forms.append((name("palette 8, 32-bit map"), place("pal32"), content, "palette"))
            zuntga.write(place("rgb16"), src["rgb"], depth=16, rle=rle)
            patch(place("rgb16"), place("rgb15"), depth=15)
            forms.append((name("RGB 15"), place("rgb15"), content, "rgb"))
            forms.append((name("RGB 16"), place("rgb16"), content, "rgb"))
            zuntga.write(place("rgb24"), src["rgb"], depth=24, rle=rle)
            forms.append((name("RGB 24"), place("rgb24"), content, "rgb"))
            zuntga.write(place("rgb32"), src["rgb"], depth=32, rle=rle)
            forms.append((name("RGB 32"), place("rgb32"), content, "rgb"))
            patch(place("rgb32"), place("rgb32x"), descriptor=0)
            forms.append((name("RGB 32, no alpha bits"), place("rgb32x"), content, "rgb"))
    return forms


def mean_run(a):
    """Mean length of runs of equal pixels along the rows."""
    flat_rows = a.reshape(a.shape[0], a.shape[1], -1)
    same = numpy.all(flat_rows[:, 1:] == flat_rows[:, :-1], axis=2)
    return a.shape[0] * a.shape[1] / (a.shape[0] * a.shape[1] - same.sum())


# --- readers --------------------------------------------------------------------------------

def pillow_read(path):
    with Image.open(path) as im:
        return numpy.asarray(im)


def pillow_read_rgb(path):
    with Image.open(path) as im:
        return numpy.asarray(im.convert("RGB"))


def imageio_read(path):
    return imageio.imread(path, format="TGA-PIL")


def zuntga_indices(path, threads=None):
    return zuntga.read(path, palette=True, threads=threads)


READERS = {"zuntga": zuntga.read, "zuntga indices": zuntga_indices, "Pillow": pillow_read,
           "Pillow RGB": pillow_read_rgb, "imageio": imageio_read}


def reader_of(name):
    """READERS[name]; "zuntga@4" is zuntga.read(path, threads=4) (one file in bands on 4 threads)."""
    if "@" in name:
        base, threads = name.split("@")
        return functools.partial(READERS[base], threads=int(threads))
    return READERS[name]


def check(name, who, got, want, tolerance=0):
    """Raises when `got` is not the picture `want` (zuntga's reading)."""
    if isinstance(got, tuple):
        got = got[0]
    got = numpy.asarray(got)
    if got.ndim == 3 and want.ndim == 3 and got.shape[2] == 4 and want.shape[2] == 3:
        got = got[..., :3]  # Pillow and imageio give RGBA for 32-bit files without alpha bits
    if got.shape != want.shape:
        raise AssertionError("%s, %s: shape %s, zuntga %s" % (name, who, got.shape, want.shape))
    diff = numpy.abs(got.astype(numpy.int16) - want.astype(numpy.int16)).max()
    if diff > tolerance:
        raise AssertionError("%s, %s: differs from zuntga by up to %d" % (name, who, diff))


def cannot(fn, path):
    """The reason `fn` cannot read `path`, or None."""
    try:
        fn(path)
        return None
    except Exception as e:  # what the peer says of a form it refuses
        return "%s: %s" % (type(e).__name__, str(e).splitlines()[0] if str(e) else "")


# --- timing ---------------------------------------------------------------------------------

def serve(conn):
    """A worker process: times what it is sent, one job a message: (reader, paths, workers),
    workers 0 for one read of paths[0], else a pool of that many threads over all of them."""
    gc.disable()
    while True:
        job = conn.recv()
        if job is None:
            return
        reader, paths, workers = reader_of(job[0]), job[1], job[2]
        if workers == 0:
            t0 = time.perf_counter()
            result = reader(paths[0])
        else:
            t0 = time.perf_counter()
            with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
                result = list(pool.map(reader, paths))
        seconds = time.perf_counter() - t0
        del result
        gc.collect()
        conn.send(seconds)


class Workers:
    """One process per reader, started fresh (not forked from this one), so that each library's
    allocations meet only its own earlier ones: glibc's malloc raises its mmap threshold when a
    large block is freed, which let Pillow's 16 MB buffers come from the heap, already faulted in,
    after a zuntga read had freed one (an uncompressed 4096 x 4096 palette file: 26 ms alone,
    12 ms between zuntga reads)."""

    def __init__(self):
        self.context = multiprocessing.get_context("spawn")
        self.running = {}

    def time(self, reader, paths, workers=0):
        if reader not in self.running:
            ours, theirs = self.context.Pipe()
            process = self.context.Process(target=serve, args=(theirs,), daemon=True)
            process.start()
            self.running[reader] = (process, ours)
        conn = self.running[reader][1]
        conn.send((reader, paths, workers))
        return conn.recv()

    def close(self):
        for process, conn in self.running.values():
            conn.send(None)
            process.join()
        self.running = {}


def median_ms(workers, jobs, rounds):
    """{name: median ms} over `rounds` rounds, each running every job once, the order rotated
    from round to round; each job runs once untimed first. `jobs`: [(name, reader, paths, threads)]."""
    times = {job[0]: [] for job in jobs}
    for _, reader, paths, threads in jobs:
        workers.time(reader, paths, threads)
    for r in range(rounds):
        for name, reader, paths, threads in jobs[r % len(jobs):] + jobs[:r % len(jobs)]:
            times[name].append(workers.time(reader, paths, threads))
    return {name: 1000 * statistics.median(t) for name, t in times.items()}


# --- machine --------------------------------------------------------------------------------

def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    usable = sorted(os.sched_getaffinity(0))
    return model, os.cpu_count(), usable


def cpu_list(cpus):
    out, i = [], 0
    while i < len(cpus):
        j = i
        while j + 1 < len(cpus) and cpus[j + 1] == cpus[j] + 1:
            j += 1
        out.append(str(cpus[i]) if i == j else "%d-%d" % (cpus[i], cpus[j]))
        i = j + 1
    return ",".join(out)


# --- main -----------------------------------------------------------------------------------

def single_files(args, folder, workers):
    forms = make_files(folder, args.size)
    rows, facts, misses = [], [], []
    for name, path, content, kind in forms:
        if args.filter and args.filter not in name:
            continue
        want = zuntga.read(path)
        depth = open(path, "rb").read(17)[16]
        uncompressed = 18 + want.shape[0] * want.shape[1] * (1 if kind != "rgb" else (depth + 1) // 8)
        facts.append("%s: %d bytes (%.0f %% of the uncompressed file), runs of %.2f pixels"
                     % (name, os.path.getsize(path), 100.0 * os.path.getsize(path) / uncompressed, mean_run(want)))
        cases = []
        if kind == "palette":
            # Indices (and the palette) on both sides, then the picture in RGB on all three.
            cases.append((name + " -> indices", "zuntga indices", "Pillow", None, zuntga_indices(path)[0]))
            cases.append((name + " -> RGB", "zuntga", "Pillow RGB", "imageio", want))
        else:
            cases.append((name, "zuntga", "Pillow", "imageio", want))
        # Pillow widens 5-bit channels as c * 255 // 31, zuntga as (c << 3) | (c >> 2): 1 apart at most.
        five_bit = 1 if kind == "rgb" and depth in (15, 16) else 0
        for case, ours, pillow, peer, expect in cases:
            jobs = [("zuntga", ours + "@1", [path], 0), ("zuntga N", "%s@%d" % (ours, args.band_threads), [path], 0)]
            pillow_says = cannot(READERS[pillow], path)
            if pillow_says is None:
                check(case, "Pillow", READERS[pillow](path), expect, five_bit)
                jobs.append(("Pillow", pillow, [path], 0))
            peer_says = cannot(READERS[peer], path) if peer and imageio else "not run"
            if peer_says is None:
                check(case, "imageio", READERS[peer](path), expect, five_bit)
                jobs.append(("imageio", peer, [path], 0))
            ms = median_ms(workers, jobs, args.rounds)
            z, zn = ms["zuntga"], ms["zuntga N"]
            pil = "%.1f" % ms["Pillow"] if "Pillow" in ms else "cannot read"
            ratio = "%.1f x" % (ms["Pillow"] / z) if "Pillow" in ms else "-"
            ratio_n = "%.1f x" % (ms["Pillow"] / zn) if "Pillow" in ms else "-"
            io = "%.1f" % ms["imageio"] if "imageio" in ms else ("-" if peer is None else "cannot read")
            rows.append((case, "%.1f" % z, "%.1f" % zn, pil, ratio, ratio_n, io))
            if "Pillow" in ms:
                goal = 5.0 if " RLE" not in case else (1.0 if kind != "rgb" and content == "photo" else 1.5)
                if ms["Pillow"] / z < goal:
                    misses.append("%s: %.2f x Pillow, goal %.1f x" % (case, ms["Pillow"] / z, goal))
            elif pillow_says and not facts[-1].startswith(name + ", Pillow"):
                facts.append("%s, Pillow: %s" % (name, pillow_says.replace(folder + os.sep, "")))
            print("  %-48s zuntga %8.1f ms (%d threads %8.1f)  Pillow %12s  imageio %12s"
                  % (case, z, args.band_threads, zn, pil, io), file=sys.stderr)
    return rows, facts, misses


def threads_case(args, folder, workers):
    size, count = args.threads_size, args.files
    results = []
    for form, depth, rle in (("RGB 24", 24, False), ("RGB 24 RLE", 24, True), ("grey 8 RLE", 8, True)):
        paths = []
        for i in range(count):
            picture = photo(size, seed=100 + i)
            path = os.path.join(folder, "threads-%d-%d-%d.tga" % (depth, rle, i))
            zuntga.write(path, picture if depth == 24 else grey_of(picture), rle=rle)
            paths.append(path)
        jobs = [("zuntga 1", "zuntga@1", paths, 1), ("zuntga N", "zuntga@1", paths, args.threads),
                ("Pillow 1", "Pillow", paths, 1), ("Pillow N", "Pillow", paths, args.threads)]
        results.append((form, median_ms(workers, jobs, args.rounds)))
        for p in paths:
            os.remove(p)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--size", type=int, default=4096, help="width and height of the single files")
    parser.add_argument("--rounds", type=int, default=9, help="rounds per case (the median is shown)")
    parser.add_argument("--threads", type=int, default=8, help="workers of the threads case")
    parser.add_argument("--band-threads", type=int, default=4,
                        help="threads= of zuntga's second column in the single-file cases")
    parser.add_argument("--threads-size", type=int, default=1024, help="width and height of its files")
    parser.add_argument("--files", type=int, default=64, help="files of the threads case")
    parser.add_argument("--filter", default="", help="only the single-file forms whose name holds this text")
    parser.add_argument("--no-threads", action="store_true", help="skip the threads case")
    parser.add_argument("--no-single", action="store_true", help="skip the single-file cases")
    parser.add_argument("--dir", default=None, help="where the files are written (default: a temporary folder)")
    parser.add_argument("--keep", action="store_true", help="keep the files")
    args = parser.parse_args()

    model, cpus, usable = machine()
    print("CPU: %s; %d CPUs online, this process may run on %d (%s)" % (model, cpus, len(usable), cpu_list(usable)))
    print("Python %s, NumPy %s, Pillow %s, imageio %s; zuntga %s (%s)" % (
        sys.version.split()[0], numpy.__version__, Image.__version__,
        getattr(sys.modules.get("imageio"), "__version__", "not installed"), zuntga.__version__, zuntga.module_path()))
    print()
    folder = tempfile.mkdtemp(prefix="zuntga-bench-", dir=args.dir)
    workers = Workers()
    try:
        if not args.no_single:
            rows, facts, misses = single_files(args, folder, workers)
            print("%d x %d, median of %d rounds (ratio: Pillow's time / zuntga's); zuntga on one module instance"
                  " (threads=1) and on %d (threads=%d: the file in bands side by side)"
                  % (args.size, args.size, args.rounds, args.band_threads, args.band_threads))
            print()
            print("| form | zuntga ms | zuntga %d threads ms | Pillow ms | ratio | ratio, %d threads | imageio ms |"
                  % (args.band_threads, args.band_threads))
            print("|---|---:|---:|---:|---:|---:|---:|")
            for row in rows:
                print("| %s |" % " | ".join(row))
            print()
            for fact in facts:
                print("- " + fact)
            print()
            print("Goals (uncompressed 5 x Pillow, RLE 1.5 x, 8-bit RLE photographs 1 x): " +
                  ("all met" if not misses else "missed by " + "; ".join(misses)))
            print()
        if not args.no_threads:
            if len(usable) < args.threads:
                print("note: only %d CPUs usable for %d threads" % (len(usable), args.threads))
            print("Threads: %d files of %d x %d, 1 worker against %d, median of %d rounds" % (
                args.files, args.threads_size, args.threads_size, args.threads, args.rounds))
            print()
            print("| form | zuntga 1 ms | zuntga %d ms | speed-up | Pillow 1 ms | Pillow %d ms | speed-up |"
                  % (args.threads, args.threads))
            print("|---|---:|---:|---:|---:|---:|---:|")
            # Fresh processes: what the single files left in the allocators would change how
            # many of these reads fault their arrays in.
            workers.close()
            workers = Workers()
            for form, ms in threads_case(args, folder, workers):
                print("| %s | %.1f | %.1f | %.1f x | %.1f | %.1f | %.1f x |" % (
                    form, ms["zuntga 1"], ms["zuntga N"], ms["zuntga 1"] / ms["zuntga N"], ms["Pillow 1"],
                    ms["Pillow N"], ms["Pillow 1"] / ms["Pillow N"]))
    finally:
        workers.close()
        if args.keep:
            print("files kept in " + folder)
        else:
            shutil.rmtree(folder)


if __name__ == "__main__":
    main()
