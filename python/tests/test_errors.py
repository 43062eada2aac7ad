"""What zuntga raises, as Python code catches it: the OSError classes of the file system with
errno and filename, bad data as InputError, arguments checked as Python checks them, and
messages that name the package's arguments, never the tool's flags."""

import errno
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap

import numpy
import pytest

import zuntga
from conftest import sample_image, tga_bytes

RGB = sample_image()


def _setup(tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "file").write_bytes(b"x")
    (tmp_path / "there.tga").write_bytes(b"old")
    return tmp_path


# (what is done, the path it concerns, the class, errno, the error's output side)
FILE_SYSTEM = [
    ("read", "missing.tga", FileNotFoundError, errno.ENOENT),
    ("read", "folder", IsADirectoryError, errno.EISDIR),
    ("read", "file/x.tga", NotADirectoryError, errno.ENOTDIR),
    ("info", "missing.tga", FileNotFoundError, errno.ENOENT),
    ("write", "none/x.tga", FileNotFoundError, errno.ENOENT),
    ("write", "folder", IsADirectoryError, errno.EISDIR),
    ("write", "file/x.tga", NotADirectoryError, errno.ENOTDIR),
    ("write-no-clobber", "there.tga", FileExistsError, errno.EEXIST),
    ("write", "/dev/full", OSError, errno.ENOSPC),
]


@pytest.mark.parametrize("action, name, cls, number", FILE_SYSTEM,
                         ids=["%s-%s" % (c[0], errno.errorcode[c[3]]) for c in FILE_SYSTEM])
def test_file_system_failures_are_the_oserror_of_their_errno(tmp_path, action, name, cls, number):
    path = os.path.join(_setup(tmp_path), name)
    with pytest.raises(cls) as raised:
        if action == "read":
            zuntga.read(path)
        elif action == "info":
            zuntga.info(path)
        else:
            zuntga.write(path, RGB, no_clobber=action == "write-no-clobber")
    e = raised.value
    assert isinstance(e, zuntga.Error) and isinstance(e, OSError) and not isinstance(e, ValueError)
    assert isinstance(e, zuntga.OutputError) == action.startswith("write")
    assert (e.errno, e.filename) == (number, path) and e.strerror
    assert "--" not in str(e)
    if cls is FileExistsError:
        assert "no_clobber=True" in str(e)
        assert (tmp_path / "there.tga").read_bytes() == b"old"


PERMISSION = textwrap.dedent("""
    import os, sys, numpy, zuntga
    folder = sys.argv[1]
    for action, path in (("read", os.path.join(folder, "secret.tga")), ("write", os.path.join(folder, "x.tga"))):
        try:
            zuntga.read(path) if action == "read" else zuntga.write(path, numpy.zeros((2, 2), numpy.uint8))
        except PermissionError as e:
            assert isinstance(e, zuntga.Error) and e.filename == path, e
            print(action, e.errno)
""")


def test_permission_is_refused_as_permissionerror():
    # In a folder of its own under the system's temporary folder, which every user may pass
    # through (pytest's own is its user's only).
    root = tempfile.mkdtemp()
    try:
        os.chmod(root, 0o755)
        folder = os.path.join(root, "locked")
        os.mkdir(folder)
        with open(os.path.join(folder, "secret.tga"), "wb") as f:
            f.write(tga_bytes(1, 1, b"\0\0\0"))
        os.chmod(os.path.join(folder, "secret.tga"), 0o000)
        os.chmod(folder, 0o555)
        command = [sys.executable, "-c", PERMISSION, folder]
        if os.geteuid() == 0:  # as root, as CI runs: the same as a user with no rights here
            command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        done = subprocess.run(command, capture_output=True, text=True, env=dict(os.environ))
    finally:
        os.chmod(os.path.join(root, "locked"), 0o755)
        shutil.rmtree(root)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split("\n")[:2] == ["read %d" % errno.EACCES, "write %d" % errno.EACCES]


@pytest.mark.parametrize("source, message", [
    (b"GIF89a" + bytes(40), "<bytes>: a GIF file, not TGA"),
    (bytearray(b"abc"), "<buffer>: not a TGA file"),
    (tga_bytes(4, 4, bytes(10)), "partial=True"),
    (tga_bytes(2, 1, bytes([142, 255, 10, 20]), image_type=3, depth=16, descriptor=8), "module_values=True"),
    (tga_bytes(1000, 1000, bytes(3000000)), "max_memory="),
], ids=["other-format", "short-buffer", "truncated", "misread", "memory"])
def test_bad_data_stays_inputerror_and_names_the_arguments(source, message):
    with pytest.raises(zuntga.InputError) as raised:
        zuntga.read(source, max_memory=1 << 20)
    e = raised.value
    assert isinstance(e, ValueError) and not isinstance(e, OSError)
    assert message in str(e) and "--" not in str(e)


def test_bad_data_in_a_file_names_it(tmp_path):
    path = tmp_path / "bad.tga"
    path.write_bytes(b"GIF89a" + bytes(40))
    with pytest.raises(zuntga.InputError, match="^%s: a GIF file" % path):
        zuntga.read(path)
    # Bytes are data, never a path: the message says how to make a path of them.
    with pytest.raises(zuntga.InputError, match=r"os\.fsdecode"):
        zuntga.read(os.fsencode(str(path)))


@pytest.mark.parametrize("call, error, message", [
    (lambda p: zuntga.write(p, RGB, rle="no"), TypeError, "rle is True or False"),
    (lambda p: zuntga.write(p, RGB, rle=1), TypeError, "rle"),
    (lambda p: zuntga.write(p, RGB, no_clobber="yes"), TypeError, "no_clobber"),
    (lambda p: zuntga.write(p, RGB, depth="24"), TypeError, "depth is an int"),
    (lambda p: zuntga.write(p, RGB, depth=True), TypeError, "depth"),
    (lambda p: zuntga.write(p, RGB, depth=8), ValueError, "16, 24 or 32"),
    (lambda p: zuntga.write(p, RGB, max_memory="1G"), TypeError, "max_memory"),
    (lambda p: zuntga.write("", RGB), ValueError, "empty path"),
    (lambda p: zuntga.read(p, partial="no"), TypeError, "partial"),
    (lambda p: zuntga.read(p, palette=1), TypeError, "palette"),
    (lambda p: zuntga.read(p, module_values="x"), TypeError, "module_values"),
], ids=["rle-str", "rle-int", "no_clobber", "depth-str", "depth-bool", "depth-8", "max_memory", "empty-dest",
        "partial", "palette", "module_values"])
def test_arguments_are_checked_as_python_checks_them(tmp_path, call, error, message):
    path = tmp_path / "kept.tga"
    zuntga.write(path, RGB)
    kept = path.read_bytes()
    with pytest.raises(error, match=message):
        call(str(path))
    assert path.read_bytes() == kept and os.listdir(tmp_path) == ["kept.tga"]


def test_paths_of_every_spelling(tmp_path):
    for dest in (str(tmp_path / "a.tga"), os.fsencode(str(tmp_path / "b.tga")), tmp_path / "c.tga"):
        zuntga.write(dest, RGB)
        numpy.testing.assert_array_equal(zuntga.read(os.fsdecode(dest) if isinstance(dest, bytes) else dest), RGB)


def test_a_wrong_zuntga_plugin_says_it_is_set(tmp_path):
    for named, why in ((tmp_path / "nowhere.fll", "not there"), (tmp_path, "a directory")):
        done = subprocess.run([sys.executable, "-c", "import zuntga; zuntga.read('x.tga')"], capture_output=True,
                              text=True, env=dict(os.environ, ZUNTGA_PLUGIN=str(named)))
        assert "zuntga.ModuleError: ZUNTGA_PLUGIN is set to %s, which is %s" % (named, why) in done.stderr
    (tmp_path / "junk.fll").write_bytes(b"not a library")
    done = subprocess.run([sys.executable, "-c", "import zuntga; zuntga.read('x.tga')"], capture_output=True,
                          text=True, env=dict(os.environ, ZUNTGA_PLUGIN=str(tmp_path / "junk.fll")))
    assert "ZUNTGA_PLUGIN is set to %s, which cannot be loaded" % (tmp_path / "junk.fll") in done.stderr


def test_errors_pickle_as_they_were():
    import pickle
    with pytest.raises(FileNotFoundError) as raised:
        zuntga.read("/no/such/file.tga")
    again = pickle.loads(pickle.dumps(raised.value))
    assert type(again) is type(raised.value) and str(again) == str(raised.value) and again.code == "not-found"
