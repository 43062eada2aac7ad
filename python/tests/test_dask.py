"""zuntga.dask.convert on a real cluster: a scheduler and four worker processes over TCP on
this machine, converting files made by zuntga.write."""

import logging
import os
import shutil
import subprocess

import numpy as np
import pytest

distributed = pytest.importorskip("distributed")
Image = pytest.importorskip("PIL.Image")

import zuntga  # noqa: E402
import zuntga.dask  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=":0",
                                  silence_logs=logging.ERROR) as cluster:
        # Not the default client: the tests of client=None choose one themselves.
        with distributed.Client(cluster, set_as_default=False) as connected:
            yield connected


@pytest.fixture
def tool():
    path = os.environ.get("ZUNTGA_TOOL")
    if not path or not os.path.exists(path):
        pytest.skip("ZUNTGA_TOOL does not name the built zuntga (CTest sets it)")
    return path


def _forms(rng, h, w):
    """The forms zuntga.write makes, as keyword arguments: noise in runs of 1 to 4 pixels, so
    that run-length encoded rows hold both kinds of packet."""
    def noise(top, *channels):
        cells = rng.integers(0, top, (h, w) + channels)
        return np.repeat(cells, rng.integers(1, 5, w), axis=1)[:, :w].astype(np.uint8)

    rgb, grey = noise(256, 3), noise(256)
    palette = rng.integers(0, 256, (rng.integers(2, 257), 3), dtype=np.uint8)
    indices = noise(len(palette))
    return [dict(array=rgb, depth=16), dict(array=rgb), dict(array=rgb, depth=32), dict(array=rgb, rle=True),
            dict(array=rgb, depth=16, rle=True), dict(array=rgb, depth=32, rle=True), dict(array=grey),
            dict(array=grey, rle=True), dict(array=indices, palette=palette),
            dict(array=indices, palette=palette, rle=True)]


def _make(folder, count, seed=1):
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    paths = []
    for i in range(count):
        h, w = (int(n) for n in rng.integers(16, 65, 2))
        forms = _forms(rng, h, w)
        path = os.path.join(folder, "f%03d.tga" % i)
        zuntga.write(path, **forms[i % len(forms)])
        paths.append(path)
    return paths


def _failing_paths(stderr):
    """The inputs `zuntga convert` names in its errors ("zuntga: NAME: why")."""
    return {line.split(": ")[1] for line in stderr.splitlines() if line.startswith("zuntga: ")
            and ": warning: " not in line}


@pytest.fixture(scope="module")
def batch(tmp_path_factory, client):
    """300 good files of every form, and among them the inputs that fail: bad ones, which fail
    on the workers, and those the plan refuses. Converted once for the tests that look at it."""
    root = str(tmp_path_factory.mktemp("batch"))
    good = _make(os.path.join(root, "in"), 300)
    out = os.path.join(root, "out")
    os.makedirs(out)
    os.makedirs(os.path.join(root, "other"))

    def named(path, data):
        with open(path, "wb") as f:
            f.write(data)
        return path

    whole = open(good[1], "rb").read()
    truncated = named(os.path.join(root, "in", "cut.tga"), whole[:len(whole) // 2])
    not_tga = named(os.path.join(root, "in", "text.tga"), b"this is not an image, only words\n" * 4)
    missing = os.path.join(root, "in", "missing.tga")
    # Two inputs with one output, out/twin.png: the first is converted, the second refused.
    twin_a = named(os.path.join(root, "in", "twin.tga"), whole)
    twin_b = named(os.path.join(root, "other", "twin.tga"), whole)
    # A TGA named out/self.png: its output is itself.
    onto_itself = named(os.path.join(out, "self.png"), whole)
    # A PNG: already of the type written.
    png = os.path.join(root, "in", "already.png")
    Image.fromarray(zuntga.read(good[1])).save(png)
    again = os.path.join(root, "in", ".", os.path.basename(good[7]))  # good[7] spelt otherwise
    folder = os.path.join(root, "other")

    failing = {truncated: (2, "file ends early"), not_tga: (2, "not a TGA file"),
               missing: (2, "No such file or directory"),
               twin_b: (1, "its output %s is also the output of %s" % (os.path.join(out, "twin.png"), twin_a)),
               onto_itself: (3, "is this input itself"), png: (2, "already a PNG file"),
               folder: (2, "is a directory")}
    paths = list(good)
    for n, odd in enumerate([truncated, twin_a, not_tga, twin_b, missing, onto_itself, png, again, folder]):
        paths.insert(37 * n + 5, odd)  # amid the good ones, in the same batches
    seen = []
    records = zuntga.dask.convert(paths, out, client=client, progress=lambda done, total, r: seen.append(done))
    return dict(root=root, out=out, paths=paths, records=records, failing=failing, again=again, first=good[7],
                onto_itself=onto_itself, whole=whole, seen=seen)


def test_batch_fails_only_the_bad_files(batch):
    paths, records, failing, out = batch["paths"], batch["records"], batch["failing"], batch["out"]
    assert [r["file"] for r in records] == paths
    # Every file sent to a worker: not the four refused before, nor the path named twice.
    assert batch["seen"] == list(range(1, len(paths) - 5 + 1))
    for path, record in zip(paths, records):
        if path in failing:
            status, why = failing[path]
            assert record["status"] == status and why in record["error"], record
            assert record["output"] is None, record  # nothing was written for it
        else:
            assert record["status"] == 0 and "error" not in record, record
            assert record["output"] == os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".png")
    shared = records[paths.index(batch["again"])]
    assert "the same input as " + batch["first"] in shared["warnings"][-1]

    # Each output holds its input's pixels.
    for path, record in zip(paths, records):
        if record["status"] == 0:
            expected = zuntga.read(path)
            with Image.open(record["output"]) as im:
                got = np.asarray(im.convert("RGB") if im.mode == "P" else im)
            assert got.shape == expected.shape and np.array_equal(got, expected), path
    # Nothing else is there: no temporary files, nothing of the failed inputs.
    made = {os.path.basename(r["output"]) for r in records if r["status"] == 0}
    assert set(os.listdir(out)) == made | {"self.png"}
    assert open(batch["onto_itself"], "rb").read() == batch["whole"]


def test_tool_makes_the_same_files(batch, tool):
    """`zuntga convert` of the same names writes the same files, byte for byte, and fails the
    same inputs."""
    paths, records, out = batch["paths"], batch["records"], batch["out"]
    tool_out = os.path.join(batch["root"], "tool_out")
    os.makedirs(tool_out)
    # The input that is its own output, in the tool's output folder instead.
    own = os.path.join(tool_out, "self.png")
    with open(own, "wb") as f:
        f.write(batch["whole"])
    names = [own if p == batch["onto_itself"] else p for p in paths]
    run = subprocess.run([tool, "convert", "-j", "4", "-o", tool_out] + names, capture_output=True, text=True)
    assert run.returncode == 3, run.stderr
    assert _failing_paths(run.stderr) == {own if p == batch["onto_itself"] else p for p in batch["failing"]}
    made = {os.path.basename(r["output"]) for r in records if r["status"] == 0}
    assert set(os.listdir(tool_out)) == made | {"self.png"}
    for name in made:
        with open(os.path.join(out, name), "rb") as a, open(os.path.join(tool_out, name), "rb") as b:
            assert a.read() == b.read(), name


def test_options_reach_the_workers(tmp_path, client, tool):
    """TGA outputs of PNG inputs, 16-bit and run-length encoded, byte for byte as the tool's;
    no_clobber then refuses each existing output."""
    rng = np.random.default_rng(2)
    os.makedirs(tmp_path / "in")
    paths = []
    for i in range(12):
        path = str(tmp_path / "in" / ("p%02d.png" % i))
        Image.fromarray(rng.integers(0, 4, (24, 40, 3), dtype=np.uint8) * 60).save(path)
        paths.append(path)
    out = str(tmp_path / "out")
    records = zuntga.dask.convert(paths, out, to="tga", client=client, depth=16, rle=True, batch_size=5)
    assert [r["status"] for r in records] == [0] * len(paths), records
    assert all(zuntga.info(r["output"])["rle"] for r in records)
    subprocess.run([tool, "convert", "--to", "tga", "--depth", "16", "--rle", "-o", str(tmp_path / "tool")] + paths,
                   check=True, capture_output=True)
    for r in records:
        with open(r["output"], "rb") as a, open(str(tmp_path / "tool" / os.path.basename(r["output"])), "rb") as b:
            assert a.read() == b.read()

    before = {name: os.path.getmtime(os.path.join(out, name)) for name in os.listdir(out)}
    again = zuntga.dask.convert(paths, out, to="tga", client=client, no_clobber=True, sync=True)
    named = [os.path.join(out, os.path.basename(p)[:-len(".png")] + ".tga") + ": exists" for p in paths]
    assert all(r["status"] == 3 and r["output"] is None and n in r["error"] for r, n in zip(again, named)), again
    assert {name: os.path.getmtime(os.path.join(out, name)) for name in os.listdir(out)} == before


def test_workers_without_the_module_fail_each_record(tmp_path, client):
    paths = _make(str(tmp_path / "in"), 6)
    records = zuntga.dask.convert(paths, str(tmp_path / "out"), client=client,
                                  plugin=str(tmp_path / "nowhere" / "zunTga.fll"))
    assert [(r["file"], r["status"]) for r in records] == [(p, 1) for p in paths]
    assert all("cannot find the zunTga module" in r["error"] for r in records)
    # A copy of the module named for the workers is loaded by each of them.
    copy = str(tmp_path / "zunTga.fll")
    shutil.copy(zuntga.module_path(), copy)
    records = zuntga.dask.convert(paths, str(tmp_path / "out"), client=client, plugin=copy)
    assert [r["status"] for r in records] == [0] * len(paths)


def test_without_a_client(tmp_path, client, monkeypatch):
    paths = _make(str(tmp_path / "in"), 8)
    # The default client is used when there is one: no cluster of its own.
    with monkeypatch.context() as patched:
        patched.setattr(distributed, "LocalCluster", None)
        with client.as_current():
            records = zuntga.dask.convert(paths, str(tmp_path / "a"))
    assert [r["status"] for r in records] == [0] * len(paths)
    # Else a cluster of its own for the call, closed after it.
    psutil = pytest.importorskip("psutil")
    children = {p.pid for p in psutil.Process().children(recursive=True)}
    records = zuntga.dask.convert(paths, str(tmp_path / "b"), n_workers=2)
    assert [r["status"] for r in records] == [0] * len(paths)
    left = {p.pid for p in psutil.Process().children(recursive=True) if p.is_running()} - children
    assert not left
    with pytest.raises(ValueError):
        distributed.default_client()


def test_a_failed_task_fails_only_its_files(tmp_path, monkeypatch):
    """A task that raises (as when its worker dies) fails the records of its files, not the
    call. The workers are threads of this process here, so that they run the patched task."""
    paths = _make(str(tmp_path / "in"), 9)
    real = zuntga.dask._convert_files

    def task(work, options, plugin, filters):
        if any(input == paths[4] for input, _ in work):
            raise RuntimeError("lost")
        return real(work, options, plugin, filters)

    monkeypatch.setattr(zuntga.dask, "_convert_files", task)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=2, processes=False, dashboard_address=":0",
                                  silence_logs=logging.ERROR) as cluster:
        with distributed.Client(cluster, set_as_default=False) as threads:
            records = zuntga.dask.convert(paths, str(tmp_path / "out"), client=threads, batch_size=3)
    assert [r["status"] for r in records] == [0, 0, 0, 1, 1, 1, 0, 0, 0]
    assert records[4]["error"] == "the task converting it failed: RuntimeError: lost"


@pytest.mark.parametrize("arguments, error", [
    (dict(to="jpg"), ValueError), (dict(depth=8), ValueError), (dict(batch_size=0), ValueError),
    (dict(paths="one.tga"), TypeError), (dict(depth="24"), TypeError), (dict(rle="no"), TypeError),
    (dict(no_clobber=1), TypeError)])
def test_arguments_refused_before_any_work(tmp_path, arguments, error):
    arguments = dict(dict(paths=["a.tga"], out_dir=str(tmp_path / "out")), **arguments)
    with pytest.raises(error):
        zuntga.dask.convert(**arguments)
    assert not os.path.exists(tmp_path / "out")


def test_a_warning_the_caller_made_an_error_stops_the_output_on_the_worker(tmp_path, client):
    rng = np.random.default_rng(3)
    os.makedirs(tmp_path / "in")
    rgba, rgb = str(tmp_path / "in" / "rgba.png"), str(tmp_path / "in" / "rgb.png")
    Image.fromarray(rng.integers(0, 256, (8, 8, 4), dtype=np.uint8)).save(rgba)
    Image.fromarray(rng.integers(0, 256, (8, 8, 3), dtype=np.uint8)).save(rgb)
    out = tmp_path / "out"
    out.mkdir()
    (out / "rgba.tga").write_bytes(b"the old content")
    import warnings
    with warnings.catch_warnings():
        warnings.simplefilter("error", zuntga.ZuntgaWarning)
        records = zuntga.dask.convert([rgba, rgb], str(out), to="tga", client=client)
    stopped, converted = records
    assert stopped["status"] == 1 and stopped["output"] is None, stopped
    assert "stopped before the output was put in place: ZuntgaWarning: %s: alpha channel dropped" % rgba \
        in stopped["error"]
    assert (out / "rgba.tga").read_bytes() == b"the old content"
    assert converted["status"] == 0 and sorted(os.listdir(out)) == ["rgb.tga", "rgba.tga"]
    # Filters that do not make it an error leave the conversion as it was.
    with warnings.catch_warnings():
        warnings.filterwarnings("error", message="nothing like it", category=zuntga.ZuntgaWarning)
        records = zuntga.dask.convert([rgba], str(out), to="tga", client=client)
    assert records[0]["status"] == 0 and "alpha channel dropped" in records[0]["warnings"][0]


def test_an_out_dir_that_is_a_file(tmp_path):
    (tmp_path / "file").write_bytes(b"x")
    with pytest.raises(NotADirectoryError, match="Not a directory") as raised:
        zuntga.dask.convert(["a.tga"], str(tmp_path / "file"))
    assert raised.value.filename == str(tmp_path / "file") and isinstance(raised.value, zuntga.OutputError)
