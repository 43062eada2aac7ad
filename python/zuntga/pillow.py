"""TGA files in Pillow read and written through the zunTga module.

    >>> import zuntga.pillow
    >>> from PIL import Image
    >>> zuntga.pillow.register()               # once; Image.open now reads TGA through zunTga
    >>> im = Image.open("texture.tga")         # the header only; pixels are read on load()
    >>> im.mode, im.size, im.info["orientation"]
    >>> zuntga.pillow.register(save=True)      # and saving too, where the module loses nothing
    >>> im.save("copy.tga", compression="tga_rle")    # or rle=True; bits=16, 24 or 32 for RGB
    >>> zuntga.pillow.unregister()             # Pillow's own TGA reader and writer again

Opened images keep the modes and ``info`` keys of Pillow's own TGA reader: "L" for grey, "RGB",
"RGBA" when the module delivers alpha, "P" with the file's palette for colour-mapped files;
``info["compression"]`` is "tga_rle" for a run-length encoded file, ``info["orientation"]`` 1
for a file stored top row first and -1 for one stored bottom row first (the image is always
shown top row first), and ``info["id_section"]`` the image ID's bytes when there is one. Pixels
are the ones ``zuntga.read`` gives: rows stored right to left are mirrored, and 5-bit channels c
are widened to c << 3 | c >> 2, where Pillow's reader takes c * 255 // 31 (1 less for some c).

Files the module would misread, or does not read, it declines, and Pillow's own reader, tried
next, gets them: grey images of 16 bits per pixel (Pillow's "LA"), colour-mapped files with 16-bit
indices, and 1-bit files. Elsewhere the two readers part where the module reads more or otherwise:
15-bit files (which Pillow refuses) are read; 32-bit files that declare no alpha bits are "RGB"
(Pillow takes the fourth byte as alpha); colour maps of 32-bit entries give their colours without
alpha (Pillow 9.4 cannot unpack them); RLE packets that run on into the next row are read
(Pillow stops with "buffer overrun"). ``Image.open(..., formats=["ZUNTGA"])`` asks for this
reader alone, ``formats=["TGA"]`` for Pillow's own.

A truncated file opens and fails on load with OSError, as in Pillow; with
``PIL.ImageFile.LOAD_TRUNCATED_IMAGES`` set, the pixels it holds are read, the rest zero. What
the module warns of is a zuntga.ZuntgaWarning; a file the module refuses on load is an OSError.

Saving is Pillow's own until ``register(save=True)``; even then, images the module cannot write
without loss (RGBA, LA, PA, and "P" with transparency: the module writes no alpha) go to Pillow's
own writer, which keeps their alpha, unless save() is given ``zuntga=True``. The module writes L,
RGB and P images as they are; with ``zuntga=True`` RGBA and LA lose their alpha with a warning,
"1" is written as grey and "RGBX" as RGB, and 16-bit grey ("I;16") is reduced to 8 bits with a
warning. Other modes raise OSError, as Pillow's own writer does. The file is written bottom row
first with no image ID (an ``id_section`` given to save() is dropped with a warning). Warnings
are given before anything is written to the file object (a warning made an error leaves it
empty; Pillow itself empties a file it opened by name before the writer is called).
"""

import os
import struct
import warnings

import numpy
from PIL import Image, ImageFile, ImagePalette

import zuntga

__all__ = ["register", "unregister", "ZuntgaTgaImageFile", "accept"]

FORMAT = "TGA"
"""The format name opened images carry and save() takes, as for Pillow's own TGA plugin."""

READER_ID = "ZUNTGA"
"""This reader's name in Pillow's registry (``Image.open(..., formats=[READER_ID])``)."""

_EXTENSIONS = [".tga", ".icb", ".vda", ".vst"]
_COLOUR_MAP_TYPES = (0, 1)
_IMAGE_TYPES = (1, 2, 3, 9, 10, 11)
_PIXEL_DEPTHS = (8, 15, 16, 24, 32)
_HEADER_SIZE = 18

# The writer that was registered for TGA before ours (Pillow's own), put back by unregister().
_previous_save = None


def accept(prefix: bytes) -> bool:
    """Whether ``prefix``, the first bytes of a file, may begin a TGA file the module reads: its
    colour-map type, image type and (when the prefix reaches it) pixel depth. TGA files have no
    signature, so this only keeps other formats from being tried here first."""
    if len(prefix) < 3 or prefix[1] not in _COLOUR_MAP_TYPES or prefix[2] not in _IMAGE_TYPES:
        return False
    # Pillow hands over 16 bytes, one short of the pixel depth; _open looks at it then.
    return len(prefix) <= 16 or prefix[16] in _PIXEL_DEPTHS


def _set_mode(im, mode):
    # Pillow 10.1 made Image.mode a read-only property over _mode.
    if isinstance(getattr(type(im), "mode", None), property):
        im._mode = mode
    else:
        im.mode = mode


class ZuntgaTgaImageFile(ImageFile.ImageFile):
    """A TGA file opened through the zunTga module. Opening reads the header, image ID and
    colour map only; load() has the module decode the pixels."""

    format = FORMAT
    format_description = "Targa (zunTga)"
    _unread = False

    def _open(self):
        self._start = self.fp.tell()
        header = self.fp.read(_HEADER_SIZE)
        if len(header) < _HEADER_SIZE or not accept(header):
            raise SyntaxError("not a TGA file")
        id_section = self.fp.read(header[0])
        map_type, map_length, entry_bits = header[1], struct.unpack_from("<H", header, 5)[0], header[7]
        colour_map = self.fp.read(map_length * ((entry_bits + 7) // 8)) if map_type else b""
        try:
            record = zuntga.info(header + id_section + colour_map)
        except zuntga.InputError as e:
            raise SyntaxError(str(e)) from e
        if record["misread"]:
            # Pillow's own reader, tried next, reads such files as they are meant.
            raise SyntaxError("the module misreads this file: %s" % record["misread"])

        colour_type = record["colorType"]
        if colour_type == "grey":
            mode = "L"
        elif colour_type == "palette":
            mode = "P"
        else:
            mode = "RGBA" if record["alpha"] else "RGB"
        _set_mode(self, mode)
        self._size = (record["width"], record["height"])
        self.info["orientation"] = 1 if record["rowOrder"] == "top-down" else -1
        if record["rle"]:
            self.info["compression"] = "tga_rle"
        if id_section:
            self.info["id_section"] = id_section
        # No tiles for Pillow's decoders: load() below reads the pixels.
        self.tile = []
        self._unread = True

    def _source(self):
        if self.filename and isinstance(self.filename, (str, bytes, os.PathLike)):
            # Given a name, the module opens the file itself, as Pillow maps files by name.
            return os.fsdecode(self.filename)
        self.fp.seek(self._start)
        return self.fp.read()

    def load(self):
        """Reads the pixels (and palette) through the module the first time; returns Pillow's
        pixel access object. Raises OSError when the file is bad or truncated."""
        if self._unread:
            if self.fp is None:  # after close() or verify()
                raise ValueError("Operation on closed image")
            try:
                pixels, colours = zuntga.read(self._source(), palette=True,
                                              partial=bool(ImageFile.LOAD_TRUNCATED_IMAGES))
            except zuntga.InputError as e:
                # The hints of zuntga.read name its arguments; here, Pillow's.
                hint = " (ImageFile.LOAD_TRUNCATED_IMAGES reads what is there)" if e.code == "truncated" else ""
                raise OSError("%s%s" % (e.fact if hint else str(e), hint)) from e
            bands = len(self.getbands())
            expected = (self.size[1], self.size[0]) + ((bands,) if bands > 1 else ())
            if pixels.shape != expected or (colours is None) != (self.mode != "P"):
                raise OSError("the file changed after it was opened (%s pixels%s, not %s)"
                              % (pixels.shape, " and a palette" if colours is not None else "", expected))
            self.im = Image.core.new(self.mode, self.size)
            self.frombytes(pixels)
            if colours is not None:
                self.palette = ImagePalette.raw("RGB", colours.tobytes())
            self._unread = False
            self.readonly = 0
            if self._exclusive_fp and self._close_exclusive_fp_after_loading:
                self.fp.close()
            self.fp = None
        return Image.Image.load(self)


def _palette(im, indices):
    """The palette of a "P" image as an (entries, 3 or 4) array covering every index used, with
    alpha when the image has any (which the module then drops, with a warning)."""
    rgba = im.palette is not None and im.palette.mode == "RGBA"
    columns = 4 if rgba else 3
    colours = numpy.frombuffer(bytes(im.getpalette("RGBA" if rgba else "RGB") or []), numpy.uint8)
    colours = colours.reshape(-1, columns)
    used = int(indices.max()) + 1
    if used > len(colours):
        # Pillow shows the indices past its palette as the grey of the same number.
        ramp = numpy.arange(len(colours), used, dtype=numpy.uint8)
        colours = numpy.concatenate([colours, numpy.stack([ramp] * 3 + [numpy.full_like(ramp, 255)] * (columns - 3),
                                                          axis=1)])
    transparency = im.info.get("transparency")
    if transparency is not None and not rgba:
        alpha = numpy.full((len(colours), 1), 255, numpy.uint8)
        if isinstance(transparency, int):
            if transparency < len(colours):
                alpha[transparency] = 0
        else:
            given = numpy.frombuffer(bytes(transparency), numpy.uint8)[:len(colours)]
            alpha[:len(given), 0] = given
        colours = numpy.concatenate([colours, alpha], axis=1)
    return colours


def _loses_alpha(im):
    """Whether the module, which writes no alpha, would drop some of ``im``'s."""
    if im.mode in ("RGBA", "LA", "PA"):
        return True
    if im.mode == "P":
        return "transparency" in im.info or (im.palette is not None and im.palette.mode == "RGBA")
    return False


def _save(im, fp, filename):
    """Pillow's save handler for TGA: writes ``im`` to ``fp`` through zuntga.write, or hands an
    image with alpha to Pillow's own writer unless save() was given ``zuntga=True``. Takes the
    parameters of Pillow's own TGA writer, ``compression="tga_rle"`` or ``rle``, and ``bits``
    (16, 24 or 32) for the pixel depth of an RGB file."""
    if _loses_alpha(im) and not im.encoderinfo.get("zuntga") and _previous_save is not None:
        return _previous_save(im, fp, filename)
    name = filename if isinstance(filename, str) and filename else zuntga._name_of(fp)
    mode = im.mode
    kind = None
    if mode in ("L", "RGB", "RGBA", "P"):
        source = im
    elif mode == "1":
        source = im.convert("L")
    elif mode == "RGBX":
        source = im.convert("RGB")
    elif mode == "LA":
        # Grey in every colour channel: the module makes it grey again and drops alpha, with its warning.
        source, kind = im.convert("RGBA"), "grey"
    elif mode in ("I;16", "I;16L", "I;16B", "I;16N"):
        source = im
    else:
        raise OSError("cannot write mode %s as TGA" % mode)
    array = numpy.asarray(source)
    if array.dtype.kind == "u" and array.dtype.itemsize == 2:
        array = array.astype(numpy.uint16)  # native byte order; the module reduces it to 8 bits

    info = im.encoderinfo
    if "rle" in info:
        rle = bool(info["rle"])
    else:
        rle = info.get("compression", im.info.get("compression")) == "tga_rle"
    bits = info.get("bits")
    depth = 24
    if bits is not None and not (bits == 8 and (array.ndim == 2 or kind == "grey")):
        depth = int(bits)  # the module warns of a depth it does not apply to grey or palette files
    if info.get("id_section"):
        warnings.warn(zuntga.ZuntgaWarning("%s: the image ID is not written (the module writes none)" % name),
                      stacklevel=3)
    palette = _palette(im, array) if mode == "P" else None
    # Into memory, then to fp once every warning has been given.
    zuntga._write("", name, fp, array, zuntga._depth(depth), depth != 24, rle, kind, palette, False,
                  zuntga._memory(None), names={"depth": "bits"}, caller=3)


def register(save: bool = False) -> None:
    """Makes Pillow read TGA files through the module, ahead of its own reader (which still gets
    the files the module declines). ``save=True`` also has it write them through the module, for
    ``format="TGA"`` and the .tga name, but for images whose alpha the module would drop (see
    the module's help). Calling it again with the same ``save`` changes nothing; ``save=False``
    gives saving back to Pillow. Raises zuntga.ModuleError when the module cannot be loaded."""
    global _previous_save
    zuntga._flag("save", save)
    zuntga.module_path()  # load the module now, so that a missing one shows here
    # Every plugin imported first: Pillow's TGA plugin, imported later, would put its own writer back.
    Image.init()
    Image.register_open(READER_ID, ZuntgaTgaImageFile, accept)
    while READER_ID in Image.ID:  # register_open appends, once per call
        Image.ID.remove(READER_ID)
    Image.ID.insert(0, READER_ID)
    current = Image.SAVE.get(FORMAT)
    if save and current is not _save:
        _previous_save = current
        Image.register_save(FORMAT, _save)
    elif not save and current is _save:
        _restore_save()
    Image.register_extensions(FORMAT, _EXTENSIONS)


def _restore_save():
    global _previous_save
    if Image.SAVE.get(FORMAT) is _save:
        if _previous_save is not None:
            Image.SAVE[FORMAT] = _previous_save
        else:
            del Image.SAVE[FORMAT]
    _previous_save = None


def unregister() -> None:
    """Undoes register(): Pillow's own TGA reader and writer serve TGA files again."""
    while READER_ID in Image.ID:
        Image.ID.remove(READER_ID)
    Image.OPEN.pop(READER_ID, None)
    _restore_save()
