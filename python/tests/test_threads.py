"""zuntga on several threads at once."""
import os
import subprocess
import sys
import textwrap
import time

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
