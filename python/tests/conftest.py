"""What the package's tests share: the corpus, the built tool, and TGA files of every form the
module reads, written by the tool itself."""

import os
import struct
import subprocess

import numpy
import pytest

import zuntga


def corpus_files():
    """The corpus's TGA files as parameters named by their file names; without the corpus (a clone
    without ../shared), one parameter that skips, saying why, so that collection never fails."""
    root = os.environ.get("ZUNTGA_SHARED_ROOT", "")
    folder = os.path.join(root, "corpus", "truevision")
    found = sorted(os.path.join(folder, n) for n in os.listdir(folder) if n.endswith(".tga")) \
        if root and os.path.isdir(folder) else []
    if not found:
        return [pytest.param(None, marks=pytest.mark.skip(reason="no TGA corpus: ZUNTGA_SHARED_ROOT is not set "
                                                                 "or has no corpus/truevision/*.tga"))]
    return [pytest.param(path, id=os.path.basename(path)) for path in found]


@pytest.fixture(scope="session")
def tool():
    path = os.environ.get("ZUNTGA_TOOL")
    if not path or not os.path.isfile(path):
        pytest.skip("ZUNTGA_TOOL does not name the built zuntga tool")
    return path


def run_tool(tool, *args, check=True):
    done = subprocess.run([tool, *args], capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError("zuntga %s: %s" % (" ".join(args), done.stderr))
    return done


def read_pam(path):
    """A PAM file's samples as an array: (height, width) for one channel, else (h, w, depth)."""
    with open(path, "rb") as f:
        data = f.read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = dict(line.split(b" ", 1) for line in data[:end].split(b"\n")[1:-2])
    w, h, depth = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"DEPTH"])
    assert int(fields[b"MAXVAL"]) == 255
    samples = numpy.frombuffer(data, numpy.uint8, w * h * depth, end)
    return samples.reshape((h, w) if depth == 1 else (h, w, depth))


def tool_pixels(tool, path, tmp_path, *extra):
    """The image `zuntga decode` writes of `path`, as an array."""
    out = os.path.join(tmp_path, os.path.basename(path) + ".pam")
    run_tool(tool, "--quiet", "decode", *extra, path, out, "--to", "pam")
    return read_pam(out)


def tga_bytes(width, height, pixel_bytes, image_type=2, depth=24, descriptor=0, image_id=b""):
    """An uncompressed TGA file made here, for the header bits the tool does not write."""
    header = struct.pack("<BBBHHBHHHHBB", len(image_id), 0, image_type, 0, 0, 0, 0, 0, width, height, depth,
                         descriptor)
    return header + image_id + pixel_bytes


def sample_image(height=37, width=23, channels=3, seed=7):
    rng = numpy.random.default_rng(seed)
    shape = (height, width) if channels == 1 else (height, width, channels)
    image = rng.integers(0, 256, shape, dtype=numpy.uint8)
    image[: height // 3] = image[0]  # runs, for the RLE forms
    return image


# Every form the module reads, as `zuntga encode` options of an RGB or grey PNG.
FORMS = {
    "grey8": (1, ["--type", "grey"]),
    "grey8-rle": (1, ["--type", "grey", "--rle"]),
    "palette8": (3, ["--type", "palette"]),
    "palette8-rle": (3, ["--type", "palette", "--rle"]),
    "rgb16": (3, ["--depth", "16"]),
    "rgb16-rle": (3, ["--depth", "16", "--rle"]),
    "rgb24": (3, ["--depth", "24"]),
    "rgb24-rle": (3, ["--depth", "24", "--rle"]),
    "rgb32": (3, ["--depth", "32"]),
    "rgb32-rle": (3, ["--depth", "32", "--rle"]),
}


@pytest.fixture(scope="session")
def forms(tool, tmp_path_factory):
    """{form: path} of TGA files of every form, written by the tool from one test image."""
    from PIL import Image

    folder = tmp_path_factory.mktemp("forms")
    made = {}
    for name, (channels, options) in FORMS.items():
        image = sample_image(channels=channels)
        if name.startswith("palette"):
            image = (image // 64) * 64  # at most 64 colours
        png = folder / (name + ".png")
        Image.fromarray(image).save(png)
        out = folder / (name + ".tga")
        run_tool(tool, "--quiet", "encode", *options, str(png), str(out))
        made[name] = str(out)
    return made
