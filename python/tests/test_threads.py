"""zuntga on several threads at once."""
import os
import subprocess
import sys
import textwrap
import time

import numpy
import pytest

import zuntga

# A fresh interpreter whose first zuntga calls are made by eight threads together, before
# anything has imported NumPy: the first array the native part makes imports it, and that
# import must not hold up the threads that wait for it (it once hung them all).
FIRST_CALLS_ON_THREADS = textwrap.dedent("""
    import sys, threading
    import zuntga
    assert "numpy" not in sys.modules
    start = threading.Barrier(8)
    shapes = []

    def read():
        start.wait()
        shapes.append(zuntga.read(sys.argv[1]).shape)

    threads = [threading.Thread(target=read) for _ in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print(sorted(set(shapes)))
""")


def test_first_calls_from_many_threads_at_once(tmp_path):
    # 64 x 64 grey, uncompressed, top row first: written by hand so that this process, too,
    # needs no NumPy for it.
    path = tmp_path / "grey.tga"
    path.write_bytes(bytes([0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 64, 0, 8, 0x20]) + bytes(range(64)) * 64)
    for _ in range(5):  # a race: a fresh process each time
        done = subprocess.run([sys.executable, "-c", FIRST_CALLS_ON_THREADS, str(path)], capture_output=True,
                              text=True, timeout=30, env=dict(os.environ))
        assert done.returncode == 0, done.stderr
        assert done.stdout.strip() == "[(64, 64)]"


def _runs(rng, shape):
    """Pixels with runs of every length, so that RLE gives repeat and raw packets of all sizes."""
    values = rng.integers(0, 256, (shape[0] * shape[1] // 8,) + shape[2:], dtype=numpy.uint8)
    return numpy.resize(numpy.repeat(values, rng.integers(1, 4, len(values)), axis=0), shape)


def test_a_large_file_reads_the_same_on_every_thread_count(tmp_path):
    rng = numpy.random.default_rng(27)
    cases = {
        "rgb-rle": (_runs(rng, (1100, 1000, 3)), dict(rle=True)),
        "grey-rle": (_runs(rng, (1500, 1000)), dict(rle=True)),
        "rgb16-rle": (_runs(rng, (1500, 1000, 3)), dict(rle=True, depth=16)),
        "rgb": (rng.integers(0, 256, (1700, 1700, 3), dtype=numpy.uint8), {}),  # over 8 MB
    }
    for name, (array, options) in cases.items():
        path = tmp_path / (name + ".tga")
        zuntga.write(str(path), array, **options)
        assert path.stat().st_size > (8 << 20 if not options else 1 << 20), "large enough for bands"
        one = zuntga.read(str(path), threads=1)
        for threads in (2, 3, 8, None):
            assert numpy.array_equal(zuntga.read(str(path), threads=threads), one), (name, threads)
        assert numpy.array_equal(zuntga.read(path.read_bytes(), threads=5), one), name
        # Cut short: read by one instance, with the rows it holds.
        cut = path.read_bytes()[:path.stat().st_size * 2 // 3]
        with pytest.warns(zuntga.ZuntgaWarning):
            first = zuntga.read(cut, partial=True, threads=1)
        with pytest.warns(zuntga.ZuntgaWarning):
            assert numpy.array_equal(zuntga.read(cut, partial=True, threads=4), first), name


def test_threads_default_to_the_cores_the_process_may_use():
    assert zuntga._threads(None) == len(os.sched_getaffinity(0))
    assert zuntga._threads(3) == 3
    with pytest.raises(ValueError):
        zuntga.read(b"", threads=0)
    with pytest.raises(TypeError):
        zuntga.read(b"", threads="2")


def test_another_thread_runs_while_a_large_file_is_read(tmp_path):
    """The GIL is given up while the module reads: a second thread, counting, goes on counting
    through the read. The interpreter is kept from switching threads on its own (a switch
    interval far longer than the test), so that the counter runs during a read only if the
    read lets it. On a busy machine the counter's thread may not be scheduled within one read:
    the file is read again until it has been, which it never is while the GIL is held."""
    import threading

    import numpy

    import zuntga
    path = tmp_path / "large.tga"
    zuntga.write(path, numpy.full((2048, 2048, 3), 9, numpy.uint8), rle=True)
    count = 0
    started, done = threading.Event(), threading.Event()

    def counter():
        nonlocal count
        started.set()
        while not done.is_set():
            count += 1
            time.sleep(0)  # gives the GIL back at once, for the reader to have it again

    interval = sys.getswitchinterval()
    thread = threading.Thread(target=counter)
    try:
        sys.setswitchinterval(1000.0)
        thread.start()
        started.wait()
        before = count
        for _ in range(200):
            pixels = zuntga.read(path)
            if count > before:
                break
        during = count - before
    finally:
        done.set()
        thread.join()
        sys.setswitchinterval(interval)
    assert pixels.shape == (2048, 2048, 3)
    assert during > 0
