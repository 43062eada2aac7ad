"""zuntga.pillow: TGA in Pillow through the module, checked against Pillow's own TGA reader."""
import contextlib
import glob
import io
import os
import struct
import subprocess
import sys
import warnings

import numpy
import pytest
from PIL import Image, ImageFile, TgaImagePlugin, UnidentifiedImageError

import zuntga
import zuntga.pillow


def corpus_files():
    root = os.environ.get("ZUNTGA_SHARED_ROOT")
    found = sorted(glob.glob(os.path.join(root, "corpus", "truevision", "*.tga"))) if root else []
    if not found:
        return [pytest.param(None, marks=pytest.mark.skip(reason="no TGA corpus: ZUNTGA_SHARED_ROOT is not set "
                                                                 "or has no corpus/truevision/*.tga"))]
    return [pytest.param(path, id=os.path.basename(path)) for path in found]


def tga(image_type, width, height, depth, pixels, descriptor=0, colour_map=b"", first=0, entry_bits=0,
        image_id=b""):
    """A TGA file: the header, image ID, colour map and ``pixels`` as given."""
    length = len(colour_map) // ((entry_bits + 7) // 8) if colour_map else 0
    return struct.pack("<BBBHHBHHHHBB", len(image_id), 1 if colour_map else 0, image_type, first, length,
                       entry_bits, 0, 0, width, height, depth, descriptor) + image_id + colour_map + pixels


def pillows_own(source):
    """The file as Pillow's own TGA reader reads it."""
    im = TgaImagePlugin.TgaImageFile(io.BytesIO(source) if isinstance(source, bytes) else source)
    im.load()
    return im


def ours(source):
    im = Image.open(io.BytesIO(source) if isinstance(source, bytes) else source)
    assert isinstance(im, zuntga.pillow.ZuntgaTgaImageFile)
    return im


def shown(im):
    """What an image shows, as an array: a "P" image through its palette."""
    return numpy.asarray(im.convert("RGB") if im.mode == "P" else im)


def widened_as_zuntga_does(pillow_values):
    """Pillow widens a 5-bit channel c to floor(c * 255 / 31), zuntga repeats its top bits,
    c << 3 | c >> 2 (one more for some c): Pillow's values turned into zuntga's."""
    table = numpy.arange(256, dtype=numpy.uint8)
    for c in range(32):
        table[c * 255 // 31] = c << 3 | c >> 2
    return table[pillow_values]


@pytest.fixture
def plugin():
    zuntga.pillow.register(save=True)
    yield
    zuntga.pillow.unregister()


def test_register_puts_the_module_first_once_and_unregister_restores_pillow():
    data = tga(3, 2, 1, 8, b"\x01\x02")
    try:
        zuntga.pillow.register()
        zuntga.pillow.register()
        Image.init()
        assert Image.ID[0] == zuntga.pillow.READER_ID and Image.ID.count(zuntga.pillow.READER_ID) == 1
        assert isinstance(Image.open(io.BytesIO(data)), zuntga.pillow.ZuntgaTgaImageFile)
        # Reading only: saving stays Pillow's until asked for, and is given back.
        assert Image.SAVE["TGA"] is TgaImagePlugin._save
        zuntga.pillow.register(save=True)
        assert Image.SAVE["TGA"] is zuntga.pillow._save and Image.registered_extensions()[".tga"] == "TGA"
        zuntga.pillow.register()
        assert Image.SAVE["TGA"] is TgaImagePlugin._save
        zuntga.pillow.register(save=True)
        with pytest.raises(TypeError):
            zuntga.pillow.register(save="yes")
    finally:
        zuntga.pillow.unregister()
    assert zuntga.pillow.READER_ID not in Image.ID and zuntga.pillow.READER_ID not in Image.OPEN
    assert Image.SAVE["TGA"] is TgaImagePlugin._save
    assert type(Image.open(io.BytesIO(data))) is TgaImagePlugin.TgaImageFile


def test_register_before_pillow_loads_its_plugins():
    # A fresh interpreter, where Pillow's TGA plugin is imported only when Pillow first looks past
    # its common formats: it must not take TGA back then.
    script = ("from PIL import Image; import zuntga.pillow; zuntga.pillow.register(save=True); Image.init(); "
              "import PIL.TgaImagePlugin; print(Image.SAVE['TGA'].__module__, Image.ID[0])")
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True).stdout
    assert out.split() == ["zuntga.pillow", zuntga.pillow.READER_ID]


@pytest.mark.parametrize("path", corpus_files())
def test_corpus_reads_as_pillows_own_reader_reads_it(plugin, path):
    im = ours(path)
    assert im.format == "TGA" and im.fp is not None
    expected = pillows_own(path)
    assert (im.mode, im.size, im.info) == (expected.mode, expected.size, expected.info)
    # The corpus's 32-bit files have alpha 0 throughout, which zuntga tells.
    with pytest.warns(zuntga.ZuntgaWarning, match="every alpha value is 0") if im.mode == "RGBA" \
            else contextlib.nullcontext():
        im.load()
    assert im.fp is None  # closed once read, as Pillow does
    want = shown(expected)
    if zuntga.info(path)["storedBitsPerPixel"] == 16 or zuntga.info(path)["colorMap"]["entryBits"] == 16:
        want = widened_as_zuntga_does(want)
    numpy.testing.assert_array_equal(shown(im), want)
    if im.mode == "P":
        numpy.testing.assert_array_equal(numpy.asarray(im), numpy.asarray(expected))


ORIENTED = [pytest.param(descriptor, id="descriptor-0x%02x" % descriptor) for descriptor in (0x00, 0x10, 0x20, 0x30)]


@pytest.mark.parametrize("descriptor", ORIENTED)
@pytest.mark.parametrize("image_type,depth,pixels", [
    (3, 8, bytes(range(1, 7))),
    (2, 24, bytes(range(10, 28))),
    (11, 8, b"\x81\x05\x00\x07\x02\x08\x09\x0a"),                # runs and raw packets, each within a row
    (10, 24, b"\x00\x01\x02\x03\x81\x04\x05\x06\x82\x07\x08\x09"),
], ids=["grey", "rgb", "grey-rle", "rgb-rle"])
def test_layouts_read_as_pillow_reads_them(plugin, image_type, depth, pixels, descriptor):
    data = tga(image_type, 3, 2, depth, pixels, descriptor=descriptor, image_id=b"ID\x00")
    im, expected = ours(data), pillows_own(data)
    assert (im.mode, im.info) == (expected.mode, expected.info)
    numpy.testing.assert_array_equal(shown(im), shown(expected))


def test_colour_map_from_a_later_first_entry_and_no_image_id(plugin):
    data = tga(1, 3, 1, 8, bytes([2, 3, 4]), colour_map=bytes(range(10, 19)), first=2, entry_bits=24)
    im, expected = ours(data), pillows_own(data)
    assert im.mode == "P" and "id_section" not in im.info
    numpy.testing.assert_array_equal(numpy.asarray(im), [[2, 3, 4]])
    assert im.getpalette()[:15] == expected.getpalette()[:15]
    numpy.testing.assert_array_equal(shown(im), shown(expected))


def test_files_pillow_reads_otherwise(plugin):
    """Where this reader and Pillow's own part: each difference shown on a file."""
    levels = numpy.arange(32, dtype="<u2")
    five_bit = (levels | levels << 5 | levels << 10).tobytes()
    # 5-bit channels: Pillow scales and rounds down, the module repeats the top bits.
    im = ours(tga(2, 32, 1, 16, five_bit))
    numpy.testing.assert_array_equal(numpy.asarray(pillows_own(tga(2, 32, 1, 16, five_bit)))[0, :, 0],
                                     levels * 255 // 31)
    numpy.testing.assert_array_equal(numpy.asarray(im)[0, :, 0], levels << 3 | levels >> 2)
    # 15 bits per pixel: Pillow's reader refuses the depth.
    with pytest.raises(SyntaxError, match="not a TGA file"):
        pillows_own(tga(2, 32, 1, 15, five_bit))
    numpy.testing.assert_array_equal(numpy.asarray(ours(tga(2, 32, 1, 15, five_bit))), numpy.asarray(im))
    # 32 bits with no alpha bits declared: Pillow takes the fourth byte as alpha, the module does not.
    rgbx = tga(2, 2, 1, 32, bytes([1, 2, 3, 4, 5, 6, 7, 8]))
    assert pillows_own(rgbx).mode == "RGBA" and ours(rgbx).mode == "RGB"
    numpy.testing.assert_array_equal(numpy.asarray(ours(rgbx)), numpy.asarray(pillows_own(rgbx))[..., :3])
    # A colour map of 32-bit entries: Pillow cannot unpack it; the module gives its colours.
    mapped = tga(1, 2, 1, 8, b"\x00\x01", colour_map=bytes([10, 20, 30, 0, 40, 50, 60, 255]), entry_bits=32)
    with pytest.raises(ValueError, match="unrecognized raw mode"):
        pillows_own(mapped)
    numpy.testing.assert_array_equal(shown(ours(mapped)), [[[30, 20, 10], [60, 50, 40]]])
    # RLE packets that run on from one row into the next: Pillow's decoder stops at the row's end.
    crossing = tga(11, 3, 2, 8, b"\x83\x05\x01\x07\x08", descriptor=0x20)
    with pytest.raises(OSError, match="buffer overrun"):
        pillows_own(crossing)
    numpy.testing.assert_array_equal(numpy.asarray(ours(crossing)), [[5, 5, 5], [5, 7, 8]])


@pytest.mark.parametrize("data,mode", [
    (tga(3, 2, 1, 16, b"\x10\xff\x20\x80"), "LA"),              # grey and alpha, the module's 5-5-5 colour
    (tga(3, 8, 1, 1, b"\x55"), "1"),
    (tga(1, 2, 1, 16, b"\x00\x00\x01\x00", colour_map=bytes(6), entry_bits=24), "P"),   # 16-bit indices
], ids=["grey16", "grey1", "indices16"])
def test_files_the_module_misreads_go_to_pillows_reader(plugin, data, mode):
    im = Image.open(io.BytesIO(data))
    assert type(im) is TgaImagePlugin.TgaImageFile and im.mode == mode
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(data), formats=[zuntga.pillow.READER_ID])


def test_other_formats_and_non_tga_data_pass_to_other_readers(plugin):
    png = io.BytesIO()
    Image.new("RGB", (3, 2), (1, 2, 3)).save(png, format="PNG")
    im = Image.open(io.BytesIO(png.getvalue()))
    assert im.format == "PNG" and im.getpixel((2, 1)) == (1, 2, 3)
    for prefix in (png.getvalue()[:16], b"\xff\xd8\xff\xe0" + bytes(12), b"GIF89a" + bytes(10), b"BM" + bytes(14),
                   tga(3, 8, 1, 1, b"")[:18], tga(4, 1, 1, 8, b"")[:16]):
        assert not zuntga.pillow.accept(prefix)
    # Accepted on its first bytes, refused by the module (an image ID past the end): a SyntaxError for
    # Pillow to go on with, not the module's InputError.
    with pytest.raises(UnidentifiedImageError):
        Image.open(io.BytesIO(b"\xc8" + tga(3, 2, 1, 8, b"\x00\x00")[1:20]), formats=[zuntga.pillow.READER_ID])


def test_truncated_file_opens_and_fails_on_load_unless_pillow_allows_it(plugin, monkeypatch):
    data = tga(3, 2, 3, 8, bytes([1, 2, 3, 4, 5]))
    im = ours(data)  # the header is enough to open it
    with pytest.raises(OSError, match="file ends early") as raised:
        im.load()
    # The hint names Pillow's switch, not zuntga.read's argument.
    assert "ImageFile.LOAD_TRUNCATED_IMAGES" in str(raised.value) and "partial" not in str(raised.value)
    monkeypatch.setattr(ImageFile, "LOAD_TRUNCATED_IMAGES", True)
    im = ours(data)
    with pytest.warns(zuntga.ZuntgaWarning):
        im.load()
    numpy.testing.assert_array_equal(numpy.asarray(im), [[5, 0], [3, 4], [1, 2]])  # bottom-up: the top row cut short


def saved(im, **params):
    out = io.BytesIO()
    im.save(out, format="TGA", **params)
    return out.getvalue()



def sample(mode):
    rng = numpy.random.default_rng(7)
    if mode == "P":
        im = Image.fromarray(rng.integers(0, 5, (3, 4), dtype=numpy.uint8), "P")
        im.putpalette(rng.integers(0, 256, 15, dtype=numpy.uint8).tobytes())
        return im
    shape = (3, 4) if mode == "L" else (3, 4, len(mode))
    pixels = rng.integers(0, 256, shape, dtype=numpy.uint8)
    pixels[1, 1:] = pixels[0, 0] = pixels[2, -1] = pixels[1, 0]  # a run for RLE, which must end with its row
    return Image.fromarray(pixels, mode)


def alpha_images():
    """Images whose alpha the module would drop, with the alpha they hold."""
    rgba = sample("RGBA")
    grey_alpha = Image.merge("LA", [sample("L"), Image.new("L", (4, 3), 9)])
    keyed = sample("P")
    keyed.info["transparency"] = 2
    return [("RGBA", rgba, numpy.asarray(rgba)[..., 3]), ("LA", grey_alpha, numpy.full((3, 4), 9)),
            ("P-transparency", keyed, None)]  # Pillow 9.4's writer drops a palette's transparency too


@pytest.mark.parametrize("name, im, alpha", alpha_images(), ids=[c[0] for c in alpha_images()])
def test_images_with_alpha_go_to_pillows_writer_unless_the_module_is_asked_for(plugin, tmp_path, name, im, alpha):
    # Pillow's writer writes it, byte for byte, and keeps the alpha, as Pillow's reader shows.
    own = io.BytesIO()
    im.encoderinfo = {}
    TgaImagePlugin._save(im, own, "")
    assert saved(im) == own.getvalue()
    if alpha is not None:
        numpy.testing.assert_array_equal(numpy.asarray(pillows_own(own.getvalue()).convert("RGBA"))[..., 3], alpha)
    # Asked for, the module writes it without alpha; its warning, made an error, comes before
    # anything reaches the file object; else it names the file saved.
    untouched = io.BytesIO()
    with warnings.catch_warnings():
        warnings.simplefilter("error", zuntga.ZuntgaWarning)
        with pytest.raises(zuntga.ZuntgaWarning):
            im.save(untouched, format="TGA", zuntga=True)
    assert untouched.getvalue() == b""
    path = tmp_path / "asked.tga"
    with pytest.warns(zuntga.ZuntgaWarning, match="^%s: .*(alpha|transparency)" % str(path)):
        im.save(path, zuntga=True)
    assert pillows_own(str(path)).mode in ("RGB", "L", "P")


@pytest.mark.parametrize("rle", [False, True], ids=["raw", "rle"])
@pytest.mark.parametrize("mode,image_type", [("L", 3), ("RGB", 2), ("RGBA", 2), ("P", 1)])
def test_save_reads_back_in_pillow_and_zuntga(plugin, mode, image_type, rle):
    im = sample(mode)
    params = dict({"compression": "tga_rle"} if rle else {}, zuntga=True)
    if mode == "RGBA":
        with pytest.warns(zuntga.ZuntgaWarning, match="alpha channel dropped"):
            data = saved(im, **params)
        im = im.convert("RGB")
    else:
        data = saved(im, **params)
    assert zuntga.info(data)["imageType"] == image_type + 8 * rle
    back = pillows_own(data)
    assert back.mode == im.mode and back.info.get("compression") == ("tga_rle" if rle else None)
    numpy.testing.assert_array_equal(shown(back), shown(im))
    if mode == "P":
        indices, palette = zuntga.read(data, palette=True)
        numpy.testing.assert_array_equal(indices, numpy.asarray(im))
        numpy.testing.assert_array_equal(palette, numpy.asarray(im.getpalette(), numpy.uint8).reshape(-1, 3))
    else:
        numpy.testing.assert_array_equal(zuntga.read(data), numpy.asarray(im))


def test_save_to_a_tga_name_and_its_compression_settings(plugin, tmp_path):
    path = tmp_path / "out.tga"
    sample("RGB").save(path)
    im = ours(str(path))
    assert "compression" not in im.info
    numpy.testing.assert_array_equal(numpy.asarray(im), numpy.asarray(sample("RGB")))
    rle = Image.open(io.BytesIO(saved(sample("RGB"), rle=True)))
    assert rle.info["compression"] == "tga_rle"
    assert zuntga.info(saved(rle))["rle"]                          # kept from the file, as Pillow does
    assert not zuntga.info(saved(rle, rle=False))["rle"]
    assert not zuntga.info(saved(rle, compression=None))["rle"]


@pytest.mark.parametrize("bits,stored,mode", [(16, 16, "RGB"), (24, 24, "RGB"), (32, 32, "RGBA")])
def test_save_bits_set_the_depth(plugin, bits, stored, mode):
    im = Image.fromarray(numpy.array([[[0, 8, 255], [33, 132, 247]]], numpy.uint8))  # 5-bit levels, widened
    data = saved(im, bits=bits)
    assert zuntga.info(data)["storedBitsPerPixel"] == stored
    back = ours(data)
    assert back.mode == mode
    numpy.testing.assert_array_equal(numpy.asarray(back)[..., :3], numpy.asarray(im))
    if mode == "RGBA":
        assert (numpy.asarray(back)[..., 3] == 255).all()


def test_save_bits_the_module_does_not_take(plugin):
    with pytest.raises(ValueError, match="depth is 16, 24 or 32"):
        saved(sample("RGB"), bits=8)
    # Said of the argument save() takes.
    with pytest.warns(zuntga.ZuntgaWarning, match=": bits applies to RGB images"):
        assert zuntga.info(saved(sample("L"), bits=16))["storedBitsPerPixel"] == 8
    assert zuntga.info(saved(sample("L"), bits=8))["storedBitsPerPixel"] == 8


def test_save_converts_the_modes_it_can_and_refuses_the_rest(plugin):
    bilevel = Image.fromarray(numpy.array([[True, False, True]]))
    numpy.testing.assert_array_equal(zuntga.read(saved(bilevel)), [[255, 0, 255]])
    grey_alpha = Image.merge("LA", [sample("L"), Image.new("L", (4, 3), 9)])
    with pytest.warns(zuntga.ZuntgaWarning, match="alpha channel dropped"):
        numpy.testing.assert_array_equal(zuntga.read(saved(grey_alpha, zuntga=True)), numpy.asarray(sample("L")))
    for mode in ("I;16", "I;16B"):
        deep = Image.new(mode, (2, 1), 0x1234)
        with pytest.warns(zuntga.ZuntgaWarning, match="16-bit channels reduced"):
            numpy.testing.assert_array_equal(zuntga.read(saved(deep)), [[0x12, 0x12]])
    for mode in ("I", "F", "CMYK", "YCbCr", "PA"):
        with pytest.raises(OSError, match="cannot write mode %s as TGA" % mode):
            saved(Image.new(mode, (2, 1)))


def test_save_palette_as_pillow_shows_it(plugin):
    short = Image.fromarray(numpy.array([[0, 1, 7]], numpy.uint8), "P")
    short.putpalette([10, 20, 30, 40, 50, 60])  # index 7 is past the palette: Pillow shows grey 7
    numpy.testing.assert_array_equal(shown(pillows_own(saved(short))), shown(short))
    transparent = sample("P")
    transparent.info["transparency"] = 2
    with pytest.warns(zuntga.ZuntgaWarning, match="palette transparency dropped"):
        numpy.testing.assert_array_equal(shown(pillows_own(saved(transparent, zuntga=True))), shown(sample("P")))


def test_save_warns_of_an_image_id_it_cannot_write(plugin):
    with pytest.warns(zuntga.ZuntgaWarning, match="image ID is not written"):
        data = saved(sample("L"), id_section=b"name")
    assert zuntga.info(data)["imageId"] == ""
