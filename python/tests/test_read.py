"""zuntga.read and zuntga.info against the tool, on the corpus and on every form the module reads."""

import io
import mmap
import os
import warnings

import numpy
import pytest

import zuntga
from conftest import FORMS, corpus_files, read_pam, run_tool, tga_bytes, tool_pixels


@pytest.mark.parametrize("path", corpus_files(), ids=os.path.basename)
def test_corpus_reads_as_the_tool_decodes(tool, tmp_path, path):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", zuntga.ZuntgaWarning)
        pixels = zuntga.read(path)
    assert pixels.dtype == numpy.uint8 and pixels.flags.c_contiguous
    numpy.testing.assert_array_equal(pixels, tool_pixels(tool, path, tmp_path))


@pytest.mark.parametrize("form", sorted(FORMS))
def test_every_form_reads_as_the_tool_decodes(tool, tmp_path, forms, form):
    pixels = zuntga.read(forms[form])
    expected = tool_pixels(tool, forms[form], tmp_path)
    numpy.testing.assert_array_equal(pixels, expected)
    assert pixels.ndim == (2 if form.startswith("grey") else 3)


def test_module_values_are_the_tools_too(tool, tmp_path, forms):
    # 5-bit channels as the module widens them (c x 8), not at full range.
    pixels = zuntga.read(forms["rgb16"], module_values=True)
    numpy.testing.assert_array_equal(pixels, tool_pixels(tool, forms["rgb16"], tmp_path, "--module-values"))
    assert (pixels % 8 == 0).all() and not (zuntga.read(forms["rgb16"]) % 8 == 0).all()


def test_palette_gives_indices_and_colours(forms):
    indices, colours = zuntga.read(forms["palette8"], palette=True)
    assert indices.shape == (37, 23) and colours.shape[1] == 3
    numpy.testing.assert_array_equal(colours[indices], zuntga.read(forms["palette8"]))
    pixels, none = zuntga.read(forms["rgb24"], palette=True)
    assert none is None and pixels.shape == (37, 23, 3)


def test_rows_stored_right_to_left_and_top_down_are_shown_as_other_readers_show_them():
    # Two rows of three pixels: blue, green, red bytes of (1, 2, 3) ... in file order.
    rows = numpy.arange(18, dtype=numpy.uint8).reshape(2, 3, 3)
    stored = rows[:, :, ::-1].tobytes()  # the file holds blue, green, red
    cases = {0x00: rows[::-1], 0x20: rows, 0x10: rows[::-1, ::-1], 0x30: rows[:, ::-1]}
    for descriptor, expected in cases.items():
        got = zuntga.read(tga_bytes(3, 2, stored, descriptor=descriptor))
        numpy.testing.assert_array_equal(got, expected, err_msg="descriptor %#x" % descriptor)


def test_every_kind_of_source_reads_alike(forms, tmp_path):
    path = forms["rgb24-rle"]
    expected = zuntga.read(path)
    data = open(path, "rb").read()
    with open(path, "rb") as f, mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ) as mapped:
        sources = [path, type(tmp_path)(path), data, bytearray(data), memoryview(data), io.BytesIO(data),
                   numpy.frombuffer(data, numpy.uint8), mapped,
                   memoryview(bytes(b for b in data for _ in (0, 1)))[::2]]  # strided: every second byte
        for source in sources:
            numpy.testing.assert_array_equal(zuntga.read(source), expected, err_msg=type(source).__name__)
        with open(path, "rb") as opened:
            numpy.testing.assert_array_equal(zuntga.read(opened), expected)
    with pytest.raises(TypeError):
        zuntga.read(12)
    with pytest.raises(TypeError):
        zuntga.read(io.StringIO("text"))


def _refused_grey_alpha():
    # Grey with alpha in 16 bits per pixel: the module would read it as 5-5-5 colour.
    return tga_bytes(2, 1, bytes([142, 255, 10, 20]), image_type=3, depth=16, descriptor=8)


@pytest.mark.parametrize("name, source, status, message", [
    ("not TGA", b"\x89PNG\r\n\x1a\n" + bytes(40), 2, "a PNG file, not TGA"),
    ("short", b"abc", 2, "shorter than a TGA header"),
    ("empty", b"", 2, "empty file"),
    ("truncated", None, 2, "file ends early"),
    ("grey with alpha", _refused_grey_alpha(), 2, "grey"),
])
def test_bad_input_raises_the_tools_message(forms, name, source, status, message):
    if source is None:
        source = open(forms["rgb24"], "rb").read()[:-100]
    with pytest.raises(zuntga.InputError) as raised:
        zuntga.read(source)
    assert raised.value.status == status and message in str(raised.value)
    assert isinstance(raised.value, zuntga.Error) and isinstance(raised.value, ValueError)


def test_partial_reads_a_truncated_file_with_a_warning(forms):
    whole = zuntga.read(forms["rgb24"])
    cut = open(forms["rgb24"], "rb").read()[:18 + 23 * 3 * 30]  # the bottom 30 rows of 37
    with pytest.warns(zuntga.ZuntgaWarning, match="file ends early"):
        part = zuntga.read(cut, partial=True)
    numpy.testing.assert_array_equal(part[7:], whole[7:])
    assert not part[:7].any()


def test_refused_forms_read_as_the_module_reads_them_with_a_warning():
    with pytest.warns(zuntga.ZuntgaWarning, match="as the module reads it"):
        pixels = zuntga.read(_refused_grey_alpha(), module_values=True)
    assert pixels.shape == (1, 2, 3)


def test_memory_limit():
    with pytest.raises(zuntga.InputError, match="max_memory="):
        zuntga.read(tga_bytes(1000, 1000, bytes(3000000)), max_memory=1 << 20)


def test_info_is_the_tools_record(tool, forms):
    import json

    for form in ("palette8", "rgb16-rle", "rgb32"):
        record = zuntga.info(forms[form])
        expected = json.loads(run_tool(tool, "info", "--json", forms[form]).stdout)
        assert record == expected
        from_bytes = zuntga.info(open(forms[form], "rb").read())
        assert from_bytes["file"] is None
        assert {k: v for k, v in from_bytes.items() if k != "file"} == \
            {k: v for k, v in expected.items() if k != "file"}
    with pytest.raises(zuntga.InputError):
        zuntga.info(b"GIF89a" + bytes(30))


def test_a_file_named_dash_is_read_never_standard_input(tmp_path, monkeypatch, forms):
    monkeypatch.chdir(tmp_path)
    with open(forms["rgb24"], "rb") as f:
        (tmp_path / "-").write_bytes(f.read())
    numpy.testing.assert_array_equal(zuntga.read("-"), zuntga.read(forms["rgb24"]))
    assert zuntga.info("-")["width"] == 23


def test_the_native_reader_refuses_a_buffer_that_is_not_contiguous(forms):
    # zuntga.read copies such a view in order; the native part, given one, must not read the
    # bytes from its start as if they were contiguous.
    data = open(forms["rgb24"], "rb").read()
    strided = memoryview(bytes(b for b in data for _ in (0, 1)))[::2]
    assert not strided.c_contiguous
    with pytest.raises(ValueError, match="contiguous"):
        zuntga._module().read(strided, "<buffer>", False, False, False, 1 << 30)


def test_arrays_read_are_counted_by_tracemalloc(forms):
    import tracemalloc

    path = forms["rgb24"]
    big = tga_bytes(1024, 512, bytes(range(256)) * (1024 * 512 * 3 // 256))
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        pixels = zuntga.read(big)
        held = tracemalloc.get_traced_memory()[0] - before
        assert held >= pixels.nbytes
        del pixels
        assert tracemalloc.get_traced_memory()[0] - before < 1024 * 512 * 3 // 2
        assert zuntga.read(path).shape == (37, 23, 3)
    finally:
        tracemalloc.stop()


# A pixel cut short by the file's end, and the pixels past it: zero, as the tool writes them.
HONEST_PARTIAL = "the library's --partial decode keeps the bytes of a pixel cut short (zero past the last " \
                 "whole pixel is being built in the 'honest' branch)"


def _cut_mid_pixel():
    # 3 x 1, top row first, 24-bit: the file ends two bytes into its last pixel.
    return tga_bytes(3, 1, bytes([10, 20, 30, 40, 50, 60, 70, 80]), descriptor=0x20)


def _colour_mapped_cut():
    # 4 x 1 indices into a 2-entry map whose entry 0 is not black; the file ends after two.
    colours = bytes([20, 10, 200, 3, 2, 1])  # blue, green, red
    header = bytes([0, 1, 1, 0, 0, 2, 0, 24, 0, 0, 0, 0, 4, 0, 1, 0, 8, 0x20])
    return header + colours + bytes([1, 1])


@pytest.mark.skip(reason=HONEST_PARTIAL)
@pytest.mark.filterwarnings("ignore::zuntga.ZuntgaWarning")
def test_partial_reads_zero_past_the_last_whole_pixel():
    numpy.testing.assert_array_equal(zuntga.read(_cut_mid_pixel(), partial=True),
                                     [[[30, 20, 10], [60, 50, 40], [0, 0, 0]]])


@pytest.mark.skip(reason=HONEST_PARTIAL + "; and black for the colours of unread indices")
@pytest.mark.filterwarnings("ignore::zuntga.ZuntgaWarning")
def test_unread_pixels_of_a_colour_mapped_file_are_black_or_index_zero():
    # As colours: black, not entry 0's colour; as indices: 0.
    numpy.testing.assert_array_equal(zuntga.read(_colour_mapped_cut(), partial=True),
                                     [[[1, 2, 3], [1, 2, 3], [0, 0, 0], [0, 0, 0]]])
    indices, colours = zuntga.read(_colour_mapped_cut(), partial=True, palette=True)
    numpy.testing.assert_array_equal(indices, [[1, 1, 0, 0]])
    numpy.testing.assert_array_equal(colours[0], [200, 10, 20])
