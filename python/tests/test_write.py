"""zuntga.write: every form the module writes, as `zuntga encode` writes it, and nothing half-written."""

import io
import os
import warnings

import numpy
import pytest
from PIL import Image

import zuntga
from conftest import run_tool, sample_image


def _palette_image():
    colours = numpy.array([[0, 0, 0], [255, 0, 0], [0, 128, 255], [9, 9, 9]], numpy.uint8)
    indices = (sample_image(channels=1) % 4).astype(numpy.uint8)
    return indices, colours


# (name, array, write() options, `zuntga encode` options of the same image as a PNG)
CASES = [
    ("grey", sample_image(channels=1), {}, []),
    ("grey-rle", sample_image(channels=1), {"rle": True}, ["--rle"]),
    ("rgb16", sample_image(), {"depth": 16}, ["--depth", "16"]),
    ("rgb24-rle", sample_image(), {"rle": True}, ["--rle"]),
    ("rgb32", sample_image(), {"depth": 32}, ["--depth", "32"]),
    ("rgb32-rle", sample_image(), {"depth": 32, "rle": True}, ["--depth", "32", "--rle"]),
    ("rgb-as-grey", sample_image(), {"kind": "grey"}, ["--type", "grey"]),
    ("grey-as-rgb", sample_image(channels=1), {"kind": "rgb"}, ["--type", "rgb"]),
    ("palette", _palette_image(), {}, []),
    ("palette-rle", _palette_image(), {"rle": True}, ["--rle"]),
    ("rgb-as-palette", (sample_image() // 128) * 128, {"kind": "palette"}, ["--type", "palette"]),
]


@pytest.mark.filterwarnings("ignore::zuntga.ZuntgaWarning")
@pytest.mark.parametrize("name, array, options, tool_options", CASES, ids=[c[0] for c in CASES])
def test_writes_what_the_tool_encodes_and_reads_back(tool, tmp_path, name, array, options, tool_options):
    png = tmp_path / "in.png"
    if isinstance(array, tuple):
        indices, colours = array
        image = Image.fromarray(indices, "P")
        image.putpalette(colours.tobytes())
        image.save(png)
        zuntga.write(tmp_path / "out.tga", indices, palette=colours, **options)
        expected = colours[indices]
    else:
        Image.fromarray(array).save(png)
        zuntga.write(tmp_path / "out.tga", array, **options)
        expected = array
    run_tool(tool, "--quiet", "encode", *tool_options, str(png), str(tmp_path / "tool.tga"))
    assert (tmp_path / "out.tga").read_bytes() == (tmp_path / "tool.tga").read_bytes()
    back = zuntga.read(tmp_path / "out.tga")
    if options.get("kind") == "grey":
        expected = numpy.round(expected @ numpy.array([0.299, 0.587, 0.114])).astype(numpy.uint8)
    elif options.get("kind") == "rgb":
        expected = numpy.repeat(expected[:, :, None], 3, axis=2)
    if options.get("depth") == 16:
        # Five bits a channel, shown at full range.
        expected = (expected >> 3 << 3) | (expected >> 3 >> 2)
    if options.get("depth") == 32:
        # The module's 32-bit files hold alpha 255 throughout.
        expected = numpy.dstack([expected, numpy.full(expected.shape[:2], 255, numpy.uint8)])
    if options.get("kind") == "grey":
        assert numpy.abs(back.astype(int) - expected).max() <= 1
    else:
        numpy.testing.assert_array_equal(back, expected)


def test_alpha_and_sixteen_bit_samples_are_dropped_and_reduced_with_warnings(tmp_path):
    rgba = sample_image(channels=4)
    with pytest.warns(zuntga.ZuntgaWarning, match="alpha channel dropped"):
        zuntga.write(tmp_path / "a.tga", rgba)
    numpy.testing.assert_array_equal(zuntga.read(tmp_path / "a.tga"), rgba[:, :, :3])
    wide = sample_image().astype(numpy.uint16) * 257
    with pytest.warns(zuntga.ZuntgaWarning, match="16-bit channels reduced"):
        zuntga.write(tmp_path / "w.tga", wide)
    numpy.testing.assert_array_equal(zuntga.read(tmp_path / "w.tga"), sample_image())
    with pytest.warns(zuntga.ZuntgaWarning, match="depth applies to RGB"):
        zuntga.write(tmp_path / "g.tga", sample_image(channels=1), depth=16)


def test_file_objects_get_the_same_bytes(tmp_path):
    zuntga.write(tmp_path / "f.tga", sample_image(), rle=True)
    buffer = io.BytesIO()
    zuntga.write(buffer, sample_image(), rle=True)
    assert buffer.getvalue() == (tmp_path / "f.tga").read_bytes()


@pytest.mark.parametrize("array, options, error", [
    (numpy.zeros((4, 4), numpy.float32), {}, TypeError),
    (numpy.zeros((4, 4, 5), numpy.uint8), {}, ValueError),
    (numpy.zeros((0, 4, 3), numpy.uint8), {}, ValueError),
    (numpy.zeros((4,), numpy.uint8), {}, ValueError),
    (numpy.zeros((4, 4, 3), numpy.uint8), {"depth": 8}, ValueError),
    (numpy.zeros((4, 4, 3), numpy.uint8), {"kind": "cmyk"}, ValueError),
    (numpy.full((4, 4), 7, numpy.uint8), {"palette": numpy.zeros((4, 3), numpy.uint8)}, ValueError),
    (sample_image(), {"kind": "grey", "max_memory": 1024}, zuntga.InputError),
    (sample_image(), {"max_memory": 1.5e9}, TypeError),
    (numpy.zeros((60001, 1), numpy.uint8), {}, zuntga.InputError),
    (sample_image(), {"kind": "palette"}, zuntga.InputError),  # more than 256 colours
])
def test_bad_arrays_are_refused_and_nothing_is_written(tmp_path, array, options, error):
    target = tmp_path / "kept.tga"
    target.write_bytes(b"the old content")
    with pytest.raises(error):
        zuntga.write(target, array, **options)
    assert target.read_bytes() == b"the old content"
    assert os.listdir(tmp_path) == ["kept.tga"]


def test_outputs_that_cannot_be_written(tmp_path):
    with pytest.raises(zuntga.OutputError, match="is a directory"):
        zuntga.write(tmp_path, sample_image())
    with pytest.raises(zuntga.OutputError):
        zuntga.write(tmp_path / "no" / "such" / "folder.tga", sample_image())
    (tmp_path / "there.tga").write_bytes(b"x")
    with pytest.raises(zuntga.OutputError) as raised:
        zuntga.write(tmp_path / "there.tga", sample_image(), no_clobber=True)
    assert raised.value.status == 3 and isinstance(raised.value, OSError)
    assert (tmp_path / "there.tga").read_bytes() == b"x"
    assert sorted(os.listdir(tmp_path)) == ["there.tga"]


def test_threads_read_and_write_side_by_side(tmp_path):
    from concurrent.futures import ThreadPoolExecutor

    images = [sample_image(height=64 + i, width=48, seed=i) for i in range(32)]

    def round_trip(i):
        path = tmp_path / ("%d.tga" % i)
        zuntga.write(path, images[i], rle=i % 2 == 0)
        return zuntga.read(path)

    with ThreadPoolExecutor(8) as pool:
        for image, back in zip(images, pool.map(round_trip, range(len(images)))):
            numpy.testing.assert_array_equal(back, image)


# Each warning a write gives, made an error: the old file stays, a file object gets nothing.
WARNED = [
    ("alpha", sample_image(channels=4), {}),
    ("uint16", sample_image().astype(numpy.uint16) * 257, {}),
    ("depth", sample_image(channels=1), {"depth": 16}),
    ("palette-alpha", (sample_image(channels=1) % 2, numpy.array([[0, 0, 0, 0], [9, 9, 9, 255]], numpy.uint8)), {}),
]


@pytest.mark.parametrize("name, array, options", WARNED, ids=[c[0] for c in WARNED])
def test_a_warning_made_an_error_leaves_the_old_file(tmp_path, name, array, options):
    if isinstance(array, tuple):
        array, options = array[0], dict(options, palette=array[1])
    target = tmp_path / "kept.tga"
    target.write_bytes(b"the old content")
    buffer = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("error", zuntga.ZuntgaWarning)
        with pytest.raises(zuntga.ZuntgaWarning, match="^%s: " % target):
            zuntga.write(target, array, **options)
        with pytest.raises(zuntga.ZuntgaWarning):
            zuntga.write(buffer, array, **options)
    assert target.read_bytes() == b"the old content" and os.listdir(tmp_path) == ["kept.tga"]
    assert buffer.getvalue() == b""
    # Not made an error, the same write warns and puts the file in place.
    with pytest.warns(zuntga.ZuntgaWarning):
        zuntga.write(target, array, **options)
    assert zuntga.info(target)["width"] == array.shape[1]


def _layouts():
    rgb, rgba = sample_image(), sample_image(channels=4)
    wide = sample_image().astype(numpy.uint16) * 257
    return [
        ("fortran", numpy.asfortranarray(rgb)),
        ("reversed", rgb[::-1, ::-1]),
        ("every-second-column", sample_image(width=46)[:, ::2]),
        ("channels-of-rgba", rgba[:, :, :3]),
        ("bgr-reversed-channels", rgb[:, :, ::-1]),
        ("broadcast", numpy.broadcast_to(numpy.array([1, 2, 3], numpy.uint8), (37, 23, 3))),
        ("grey-transposed", sample_image(height=23, width=37, channels=1).T),
        ("uint16-big-endian", wide.astype(">u2")),
        ("uint16-fortran", numpy.asfortranarray(wide)),
    ]


@pytest.mark.filterwarnings("ignore::zuntga.ZuntgaWarning")
@pytest.mark.parametrize("name, array", _layouts(), ids=[c[0] for c in _layouts()])
@pytest.mark.parametrize("rle", [False, True], ids=["raw", "rle"])
def test_every_layout_writes_what_its_contiguous_copy_writes(tmp_path, name, array, rle):
    # Read where it lies, row by row from the array's own strides.
    zuntga.write(tmp_path / "view.tga", array, rle=rle)
    zuntga.write(tmp_path / "copy.tga", numpy.ascontiguousarray(array, dtype=array.dtype.newbyteorder("=")),
                 rle=rle)
    assert (tmp_path / "view.tga").read_bytes() == (tmp_path / "copy.tga").read_bytes()


def test_an_image_past_the_modules_size_limit_is_refused_before_any_copy(tmp_path):
    # 60000 x 23861 at 24 bits is past row bytes x height <= 0xFFFF0000: refused before the 4 GB
    # a copy would take (max_memory would refuse that copy; it is not reached).
    huge = numpy.broadcast_to(numpy.uint8(7), (23861, 60000, 3))
    with pytest.raises(zuntga.InputError, match=r"row bytes x height.*60000 x 23861 image at 24 bits"):
        zuntga.write(tmp_path / "huge.tga", huge, max_memory=1 << 20)
    # One row fewer is written (as a file object would be, it is not tried here: 4 GB).
    with pytest.raises(zuntga.InputError, match="max_memory="):
        zuntga.write(io.BytesIO(), huge[:23860], max_memory=1 << 20)
    assert os.listdir(tmp_path) == []
