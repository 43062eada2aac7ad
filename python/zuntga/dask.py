"""Batch conversion over a Dask cluster (dask.distributed): the files spread over its workers,
each converted as ``zuntga convert -o DIR`` converts it.

    >>> import zuntga.dask
    >>> records = zuntga.dask.convert(paths, "png")                  # a local cluster for the call
    >>> records = zuntga.dask.convert(paths, "png", client=client)   # an existing cluster
    >>> failed = [r for r in records if r["status"] != 0]

Every path gets one record, in the order of ``paths``: a dict of ``schema``, ``file``,
``output`` (None when it failed: nothing was written for it), ``status`` (0, or the exit status
``zuntga convert`` gives that file's failure) and ``warnings``, and ``error`` when it failed. A
failed file fails its own record only.

The caller's warning filters for zuntga.ZuntgaWarning reach the workers: a warning the caller
has made an error (``python -W error``, ``warnings.simplefilter("error", ZuntgaWarning)``)
fails that file's record before its output is put in place, so that an existing output stays
as it was. The records' warnings are not raised again on the client.

The outputs are planned on the client before any is written, as the tool plans them: each input
becomes ``out_dir/STEM.TO``; an input that already has the type ``to`` names is refused
(status 2); of two inputs with one output the first is converted and the other refused (status
1); an output that would land on an input of the call is refused (status 3). Paths are read by
the workers as the client spells them: a cluster of several machines needs a shared file system
with the same paths everywhere.

Each worker loads zunTga.fll itself, from $ZUNTGA_PLUGIN or beside the package (``plugin=``
names it for every worker instead).
"""

import contextlib
import errno
import json
import logging
import math
import os
import sys
import threading
import warnings as _warnings

__all__ = ["convert"]

TYPES = ("png", "pam", "ppm", "pgm", "pnm", "tga")

# Batches of small files: a task costs the scheduler and the client about 2 ms, several times
# what a small file takes to convert (bench/dask_overhead.py; docs/python.md). A batch is closed at
# this many bytes of input, or
# of files, whichever comes first; it is never larger than a share that leaves each worker
# thread several tasks, so that the work still evens out.
BATCH_BYTES = 4 << 20
BATCH_FILES = 64
TASKS_PER_THREAD = 4


def convert(paths, out_dir, to="png", client=None, *, depth=24, rle=False, partial=False, module_values=False,
            no_clobber=False, sync=False, max_memory=None, batch_size=None, plugin=None, n_workers=None,
            progress=None) -> list:
    """Converts each of ``paths`` into ``out_dir`` (made when missing; None: beside each input)
    on a Dask cluster, one task per file or per small batch of files; returns a record for each
    path, in their order (see the module's help).

    ``to``: png, pam, ppm, pgm, pnm or tga. ``depth`` (16, 24, 32) and ``rle``: of TGA outputs.
    ``partial``: a truncated input's rows, the rest zero, with a warning. ``module_values``: the
    module's own values (as ``zuntga convert --module-values``). ``no_clobber``: an existing
    output is refused. ``sync``: each output, and its folder, on the disk before its record is
    given. ``max_memory``: the most bytes a file may take (default: the tool's).

    ``client``: a distributed.Client or a scheduler's address; None uses the default client
    when there is one, else starts a cluster of ``n_workers`` local worker processes (default:
    one per core, at most one per task) for the call and closes it after.

    ``batch_size``: files per task (default: by the files' sizes and the cluster's threads).
    ``plugin``: the path of zunTga.fll on the workers (default: each worker's own lookup; a
    cluster started here is given the client's). ``progress``: called on the client as
    ``progress(done, total, record)`` for each file's record as it arrives.
    """
    import zuntga
    from . import _errors
    from ._errors import ZuntgaWarning
    _zuntga = zuntga._native()

    if to not in TYPES:
        raise ValueError("to is one of %s, not %r" % (", ".join(TYPES), to))
    depth = zuntga._depth(depth)
    for name, value in (("rle", rle), ("partial", partial), ("module_values", module_values),
                        ("no_clobber", no_clobber), ("sync", sync)):
        zuntga._flag(name, value)
    if batch_size is not None and (not isinstance(batch_size, int) or batch_size < 1):
        raise ValueError("batch_size is a number of files above 0")
    if isinstance(paths, (str, bytes, os.PathLike)):
        raise TypeError("paths is a list of paths, not one path")
    # "-" is a file of that name, as it is to zuntga.read, not standard input.
    paths = [os.path.join(".", p) if p == "-" else p for p in (os.fsdecode(os.fspath(p)) for p in paths)]
    if to != "tga" and (rle or depth != 24):
        _warnings.warn(ZuntgaWarning("%s applies to TGA outputs; to=%r writes none" % ("rle" if rle else "depth", to)),
                       stacklevel=2)
    options = dict(to=to, depth=depth, rle=rle, partial=partial, module_values=module_values,
                   no_clobber=no_clobber, sync=sync, max_memory=zuntga._memory(max_memory))
    filters = _warning_filters(sys._getframe(1).f_globals.get("__name__", ""))
    if out_dir is not None:
        out_dir = os.fsdecode(os.fspath(out_dir))
        if os.path.exists(out_dir) and not os.path.isdir(out_dir):
            raise _errors.from_error("output", "not-a-directory", os.strerror(errno.ENOTDIR), out_dir,
                                     errno.ENOTDIR, 3)
        try:
            os.makedirs(out_dir, exist_ok=True)
        except OSError as e:
            raise _errors.from_error("output", "failed", e.strerror or str(e), e.filename or out_dir, e.errno or 0,
                                     3) from None

    plan = _zuntga.plan_convert(paths, to, out_dir or "")
    records = [None] * len(paths)
    jobs = []  # (index, input, output, bytes)
    for i, planned in enumerate(plan):
        if planned.refusal:
            records[i] = json.loads(planned.refusal)
        elif planned.same_as < 0:
            jobs.append((i, paths[i], planned.output, planned.bytes))
    done = 0
    total = len(jobs)

    def arrived(index, record):
        nonlocal done
        records[index] = record
        done += 1
        if progress is not None:
            progress(done, total, record)

    if jobs:
        if plugin is not None:
            plugin = os.fsdecode(os.fspath(plugin))
        with _client_for(client, n_workers, len(jobs), plugin) as used:
            threads = sum(used.nthreads().values()) or 1
            batches = _batches(jobs, batch_size, threads)
            _run(used, batches, options, plugin, filters, arrived)

    # A path that names an input given before it (spelt otherwise) shares its conversion.
    for i, planned in enumerate(plan):
        if records[i] is None and planned.same_as >= 0:
            record = dict(records[planned.same_as])
            record["file"] = paths[i]
            record["warnings"] = list(record["warnings"]) + [
                "the same input as %s, converted once" % paths[planned.same_as]]
            records[i] = record
    return records


def _batches(jobs, batch_size, threads):
    """The jobs in tasks: ``batch_size`` files each, or cut by bytes and files so that each
    thread still gets several tasks."""
    if batch_size is None:
        most = max(1, min(BATCH_FILES, math.ceil(len(jobs) / (threads * TASKS_PER_THREAD))))
        limit_bytes = BATCH_BYTES
    else:
        most, limit_bytes = batch_size, None
    batches, batch, weight = [], [], 0
    for job in jobs:
        batch.append(job)
        weight += job[3]
        if len(batch) >= most or (limit_bytes is not None and weight >= limit_bytes):
            batches.append(batch)
            batch, weight = [], 0
    if batch:
        batches.append(batch)
    return batches


def _warning_filters(module):
    """The caller's warning filters that may apply to a ZuntgaWarning said of ``module``, as
    (action, message pattern or None) for the workers."""
    from ._errors import ZuntgaWarning
    chosen = []
    for action, message, category, of_module, lineno in _warnings.filters:
        if not issubclass(ZuntgaWarning, category) or lineno:
            continue
        if of_module is not None and not of_module.match(module):
            continue
        chosen.append((action, message))
    return chosen


def _action(filters, message):
    for action, pattern in filters:
        if pattern is None or pattern.match(message):
            return action
    return "default"


def _run(client, batches, options, plugin, filters, arrived):
    from distributed import as_completed
    futures = {}
    for batch in batches:
        work = [(job[1], job[2]) for job in batch]
        # Not pure: the same files converted again are converted again.
        future = client.submit(_convert_files, work, options, plugin, filters, pure=False)
        futures[future] = batch
    # On the loop of this client, which need not be the default one.
    for future, result in as_completed(list(futures), loop=client.loop, with_results=True, raise_errors=False):
        batch = futures.pop(future)
        if future.status == "error":
            # The task itself failed (its worker died, say): each file of it fails.
            error = result[1] if isinstance(result, tuple) and len(result) == 3 else result
            why = "the task converting it failed: %s" % _describe(error)
            for job in batch:
                arrived(job[0], _failed(job[1], job[2], _status("usage"), why))
            continue
        for job, record in zip(batch, result):
            arrived(job[0], record)


def _describe(error):
    text = str(error)
    return "%s: %s" % (type(error).__name__, text) if text else type(error).__name__


@contextlib.contextmanager
def _client_for(client, n_workers, tasks, plugin):
    from distributed import Client, LocalCluster
    if client is not None and not isinstance(client, str):
        yield client
        return
    if isinstance(client, str):
        with Client(client) as connected:
            yield connected
        return
    try:
        from distributed import default_client
        yield default_client()
        return
    except ValueError:  # no client in this process
        pass
    import zuntga
    # The workers load the module the client would load (the environment passes to them).
    env = {"ZUNTGA_PLUGIN": plugin or zuntga.module_path()}
    workers = n_workers or max(1, min(os.cpu_count() or 1, tasks))
    with LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, dashboard_address=":0",
                      silence_logs=logging.ERROR, env=env) as cluster, Client(cluster) as started:
        yield started


def _status(name):
    """The exit status ``name`` ("success", "usage", "bad_input", "output") stands for, from the
    tool's own table."""
    from . import _zuntga
    return _zuntga.EXIT_STATUSES[name]


def _failed(input, output, status, why):
    from . import _zuntga
    # Nothing was written for it: no output is named.
    return {"schema": _zuntga.JSON_SCHEMA, "file": input, "output": None, "status": status, "warnings": [],
            "error": why}


# On the workers.

_modules = {}
_modules_lock = threading.Lock()


def _worker_module(plugin):
    """The worker's module: its own (zuntga's lookup), or the one at ``plugin``, loaded once
    per process and kept beside the worker's own."""
    import zuntga
    if plugin is None:
        return zuntga._module()
    with _modules_lock:
        module = _modules.get(plugin)
        if module is None:
            module = _modules[plugin] = zuntga._open_module(plugin, [plugin])
        return module


def _convert_files(work, options, plugin, filters=()):
    """Converts each (input, output) of ``work``; returns their records. A warning that
    ``filters`` (the caller's) make an error stops its file before the output is put in place."""
    from ._errors import ZuntgaWarning

    def check_for(input):
        def check(told):
            for text, _option in told:
                message = "%s: %s" % (input, text)
                if _action(filters, message) == "error":
                    raise ZuntgaWarning(message)
        return check

    try:
        module = _worker_module(plugin)
    except Exception as e:  # the module cannot be had here: every file fails, as the tool's run would
        return [_failed(input, output, getattr(e, "status", _status("usage")), str(e)) for input, output in work]
    records = []
    for input, output in work:
        try:
            record = json.loads(module.convert(input, output, **options, before_commit=check_for(input)))
        except Exception as e:  # convert puts its failures in the record; anything else fails this file only
            record = _failed(input, output, _status("usage"), _describe(e))
        records.append(record)
    if options["sync"]:
        _sync_folders(records)
    return records


def _sync_folders(records):
    """Flushes each folder that got an output, once, so that the outputs' names are on the disk
    too (the outputs themselves are when convert returns)."""
    if os.name == "nt":  # a folder is not opened for a flush there; its entries are written with it
        return
    folders = {}
    for record in records:
        if record["status"] == _status("success"):
            folders.setdefault(os.path.dirname(os.path.abspath(record["output"])), []).append(record)
    for folder, got in folders.items():
        try:
            fd = os.open(folder, os.O_RDONLY | getattr(os, "O_DIRECTORY", 0))
            try:
                os.fsync(fd)
            finally:
                os.close(fd)
        except OSError as e:
            for record in got:
                record["status"] = _status("output")
                record["error"] = "%s: could not flush the folder: %s" % (folder, e.strerror or e)
