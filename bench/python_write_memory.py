#!/usr/bin/python3
"""The peak memory of zuntga.write beside the caller's array, for each layout of an image.

Usage (from the source tree, after the build):
  PYTHONPATH=build/rel/python /usr/bin/python3 bench/python_write_memory.py [--size 8000] [--dir DIR]

Each case runs in a process of its own: it makes the array (every page of it touched), notes the
process's peak resident memory, writes the array to a TGA file in --dir (default: a temporary
folder, removed afterwards) and reports how far the peak rose above the one before the write:
what the write cost beside the array. The file's own pages are the system's file cache, not the
process's. Cases: RGB (C order), RGBA, grey, RGB in Fortran order, and RGB with kind="grey" (a
conversion of the whole image, the one case that copies it whole).
"""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile

CASES = {
    "rgb": "numpy.empty((n, n, 3), numpy.uint8)",
    "rgba": "numpy.empty((n, n, 4), numpy.uint8)",
    "grey": "numpy.empty((n, n), numpy.uint8)",
    "rgb-fortran": "numpy.empty((n, n, 3), numpy.uint8, order='F')",
    "rgb-as-grey": "numpy.empty((n, n, 3), numpy.uint8)",
}


def one(case, n, path):
    import warnings

    import numpy

    import zuntga
    array = eval(CASES[case], {"numpy": numpy, "n": n})
    array[...] = (numpy.arange(n, dtype=numpy.uint32) % 251).astype(numpy.uint8)[:, None] if array.ndim == 2 else \
        (numpy.arange(n, dtype=numpy.uint32) % 251).astype(numpy.uint8)[:, None, None]
    zuntga.module_path()
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zuntga.ZuntgaWarning)
        zuntga.write(path, array, kind="grey" if case == "rgb-as-grey" else None)
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print("%d %d" % (array.nbytes, (after - before) * 1024))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--size", type=int, default=8000)
    parser.add_argument("--dir")
    parser.add_argument("--one", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.one:
        one(args.one[0], args.size, args.one[1])
        return
    folder = args.dir or tempfile.mkdtemp(prefix="zuntga-write-")
    try:
        print("%-12s %12s %14s" % ("case", "array MiB", "write +MiB"))
        for case in CASES:
            path = os.path.join(folder, case + ".tga")
            out = subprocess.run([sys.executable, __file__, "--size", str(args.size), "--one", case, path],
                                 capture_output=True, text=True, check=True).stdout.split()
            print("%-12s %12.0f %14.1f" % (case, int(out[0]) / 2**20, int(out[1]) / 2**20))
            os.remove(path)
    finally:
        if not args.dir:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
