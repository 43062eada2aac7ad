"""What a file costs when zuntga.dask.convert spreads a batch over a cluster, against
`zuntga convert -j N` on the same files: the wall time of each per file, the median of a few
runs, with one task per file and with the default batches.

    PYTHONPATH=build/rel/python /usr/bin/python3 bench/dask_overhead.py --tool build/rel/bin/zuntga
        [--files 2000] [--size 16-64] [--workers 4] [--runs 3] [--dir /dev/shm/zuntga-dask-bench]

The inputs are made with zuntga.write (noise in runs, every fourth one run-length encoded),
SIZE x SIZE pixels or a random size in a range A-B; the cluster is a LocalCluster of WORKERS
processes of one thread each, started once (its start is timed on its own).
"""

import argparse
import os
import shutil
import statistics
import subprocess
import time

import numpy as np


def make(folder, count, low, high):
    import zuntga
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(1)
    paths = []
    for i in range(count):
        h, w = (int(n) for n in rng.integers(low, high + 1, 2))
        cells = rng.integers(0, 256, (h, w, 3))
        pixels = np.repeat(cells, rng.integers(1, 5, w), axis=1)[:, :w].astype(np.uint8)
        path = os.path.join(folder, "f%06d.tga" % i)
        zuntga.write(path, pixels, rle=i % 4 == 0)
        paths.append(path)
    return paths


def timed(runs, work, folder):
    times = []
    for _ in range(runs):
        shutil.rmtree(folder, ignore_errors=True)
        start = time.perf_counter()
        work(folder)
        times.append(time.perf_counter() - start)
    shutil.rmtree(folder, ignore_errors=True)
    return statistics.median(times)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--size", default="16-64")
    parser.add_argument("--workers", type=int, default=4)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--dir", default="/dev/shm/zuntga-dask-bench")
    args = parser.parse_args()
    low, _, high = args.size.partition("-")
    low, high = int(low), int(high or low)

    import distributed
    import zuntga.dask

    shutil.rmtree(args.dir, ignore_errors=True)
    paths = make(os.path.join(args.dir, "in"), args.files, low, high)
    out = os.path.join(args.dir, "out")
    n = len(paths)
    rows = []

    def tool(folder):
        subprocess.run([args.tool, "-q", "convert", "-j", str(args.workers), "-o", folder] + paths, check=True,
                       stdout=subprocess.DEVNULL)

    rows.append(("zuntga convert -j %d" % args.workers, timed(args.runs, tool, out)))
    start = time.perf_counter()
    with distributed.LocalCluster(n_workers=args.workers, threads_per_worker=1, processes=True,
                                  dashboard_address=":0") as cluster, distributed.Client(cluster) as client:
        started = time.perf_counter() - start
        client.run(lambda: bool(__import__("zuntga").module_path()))  # each worker's module loaded
        for label, batch_size in (("dask, a task per file", 1), ("dask, default batches", None)):
            def work(folder, batch_size=batch_size):
                records = zuntga.dask.convert(paths, folder, client=client, batch_size=batch_size)
                assert all(r["status"] == 0 for r in records)
            rows.append((label, timed(args.runs, work, out)))
    shutil.rmtree(args.dir, ignore_errors=True)

    print("%d files of %s pixels a side, %d workers; the cluster started in %.2f s" % (n, args.size, args.workers,
                                                                                     started))
    base = rows[0][1]
    for label, seconds in rows:
        print("%-26s %8.3f s %8.3f ms/file %+8.3f ms/file" % (label, seconds, seconds * 1e3 / n,
                                                              (seconds - base) * 1e3 / n))


if __name__ == "__main__":
    main()
