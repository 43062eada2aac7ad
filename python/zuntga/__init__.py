"""TGA (Targa) files read and written through the zunTga module, as the zuntga tool does.

    >>> import zuntga
    >>> pixels = zuntga.read("texture.tga")           # numpy.ndarray, (height, width, 3 or 4)
    >>> zuntga.info("texture.tga")["width"]
    >>> zuntga.write("copy.tga", pixels, rle=True)

Arrays are uint8, the top row first, channels red, green, blue (and alpha); grey images are
(height, width). Images are shown as other readers show them: rows a file stores right to left
are mirrored and 5-bit channels (15- and 16-bit files) scaled to the full 8-bit range.

Failures raise zuntga.Error: InputError (a ValueError) for a bad, truncated or refused input,
OutputError for an output that cannot be written, ModuleError when zunTga.fll cannot be
loaded. A failure of the file system is also the OSError class of its error number
(FileNotFoundError, PermissionError, IsADirectoryError, FileExistsError for no_clobber=True,
OSError with errno ENOSPC ...) with errno, strerror and filename set. What the tool prints as
a warning is a zuntga.ZuntgaWarning (the warnings module), given before anything is written:
a warning made an error (python -W error) leaves an existing file as it was.

The module's work runs without the GIL, so threads read and write files side by side.
Further: zuntga.pillow (TGA in Pillow through the module), zuntga.dask (batch conversion
on a Dask cluster).
"""

import os
import threading
import warnings as _warnings

from ._errors import Error, InputError, ModuleError, OutputError, UsageError, ZuntgaWarning
from . import _locate

__all__ = ["read", "info", "write", "load_module", "module_path", "Error", "InputError", "OutputError",
           "ModuleError", "UsageError", "ZuntgaWarning"]
__version__ = "1.0.0"

# Reentrant: the first call of _module() loads the module under it through load_module().
_lock = threading.RLock()
_loaded = None


def _native():
    """The native part, or ModuleError when it cannot be imported."""
    try:
        from . import _zuntga
    except ImportError as e:  # missing, or built for another Python
        raise ModuleError("the native part of zuntga cannot be loaded: %s" % e) from None
    return _zuntga


def _open_module(where, looked):
    """The module at ``where`` loaded (not made the one in use); ModuleError naming the places
    ``looked`` at when it is not there."""
    native = _native()
    if not os.path.exists(where):
        raise ModuleError("cannot find the zunTga module (looked at %s; set ZUNTGA_PLUGIN)" % ", ".join(looked))
    return native.load(where)


def _open_named(named):
    """The module $ZUNTGA_PLUGIN names; ModuleError saying that it is set, and wrong."""
    if not os.path.isfile(named):
        raise ModuleError("ZUNTGA_PLUGIN is set to %s, which is %s (unset it to use the package's own module)"
                          % (named, "a directory" if os.path.isdir(named) else "not there"))
    try:
        return _open_module(named, [named])
    except ModuleError as e:
        raise ModuleError("ZUNTGA_PLUGIN is set to %s, which cannot be loaded: %s" % (named, e)) from None


def load_module(path=None):
    """Loads zunTga.fll from ``path``, or from where zuntga looks for it when ``path`` is None
    ($ZUNTGA_PLUGIN, beside the package, the install and build trees). Every later call uses
    it. Raises ModuleError when it cannot be loaded."""
    global _loaded
    named = os.environ.get("ZUNTGA_PLUGIN")
    if path is not None:
        where = os.fspath(path)
        loaded = _open_module(where, [where])
    elif named:
        loaded = _open_named(named)
    else:
        loaded = _open_module(_locate.module_path(), _locate.candidates())
    with _lock:
        _loaded = loaded
    return loaded


def _module():
    loaded = _loaded
    if loaded is None:
        with _lock:
            loaded = _loaded if _loaded is not None else load_module()
    return loaded


def module_path() -> str:
    """The path of the zunTga module in use (loading it if it is not yet)."""
    return _module().path


def _memory(max_memory):
    if max_memory is None:
        return _native().DEFAULT_MAX_MEMORY
    if isinstance(max_memory, bool) or not isinstance(max_memory, int):
        raise TypeError("max_memory is a number of bytes (an int) or None, not %s" % type(max_memory).__name__)
    if max_memory <= 0:
        raise ValueError("max_memory is a number of bytes above 0")
    return max_memory


def _flag(name, value):
    """``value`` of the argument ``name``, which takes True or False only (as Python's own
    flags do: "no" is no False)."""
    if not isinstance(value, bool):
        raise TypeError("%s is True or False, not %r" % (name, value))
    return value


DEPTHS = (16, 24, 32)


def _depth(depth):
    if isinstance(depth, bool) or not isinstance(depth, int):
        raise TypeError("depth is an int, one of %s, not %r" % (", ".join(map(str, DEPTHS)), depth))
    if depth not in DEPTHS:
        raise ValueError("depth is 16, 24 or 32 (bits per pixel of an RGB file), not %r" % (depth,))
    return depth


def _name_of(stream, default="<file>"):
    """How a file object is named in messages: its name when it has one as text."""
    name = getattr(stream, "name", None)
    return name if isinstance(name, str) else default


def _source(source):
    """(what the native part reads, its name in messages): a path as text, or a buffer."""
    if isinstance(source, (str, os.PathLike)):
        path = os.fsdecode(os.fspath(source))
        # "-" is a file of that name here, not standard input as it is to the tool.
        return (os.path.join(".", path) if path == "-" else path), path
    if isinstance(source, bytes):
        return source, "<bytes>"
    if hasattr(source, "read"):
        data = source.read()
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("a file object for zuntga must be opened in binary mode")
        return bytes(data), _name_of(source)
    try:
        view = memoryview(source)
    except TypeError:
        raise TypeError("a source is a path, bytes, a buffer or a binary file object, not %s"
                        % type(source).__name__) from None
    # A strided view (every second byte, say) is read as the bytes it shows, copied in order.
    return (source if view.c_contiguous else view.tobytes()), "<buffer>"


def _warn(name, told, stacklevel=3, names=None):
    """Each warning of ``told`` ((text, option) pairs) as a ZuntgaWarning about ``name``; an
    option a text starts with spelt as ``names`` has it (the Pillow plug-in's ``bits``)."""
    for text, option in told:
        if names and option in names and text.startswith(option):
            text = names[option] + text[len(option):]
        _warnings.warn(ZuntgaWarning("%s: %s" % (name, text)), stacklevel=stacklevel)


def _threads(threads):
    """The module instances a read may use: ``threads``, or the cores this process may run on."""
    if threads is None:
        try:
            return len(os.sched_getaffinity(0))
        except AttributeError:  # no affinity masks here (Windows, macOS)
            return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, int):
        raise TypeError("threads must be an int, not %s" % type(threads).__name__)
    if threads < 1:
        raise ValueError("threads must be at least 1, not %d" % threads)
    return threads


def _looks_like_path(data):
    """Whether ``data`` (bytes read as a file's content) may have been meant as a path."""
    return 0 < len(data) <= 4096 and b"\0" not in data and not data.startswith(b"\0")


def read(source, *, palette=False, partial=False, module_values=False, max_memory=None, threads=None):
    """Reads a TGA file into a numpy.ndarray of uint8.

    ``source`` is a path, bytes, a buffer (bytearray, memoryview, a NumPy array of bytes, a
    mapped file) or a binary file object (read to its end). The array is (height, width) for
    grey and (height, width, 3 or 4) for colour, channels red, green, blue(, alpha), the top
    row first, as the zuntga tool writes it.

    ``palette=True``: a colour-mapped file gives ``(indices, palette)``, indices (height, width)
    and the palette an (entries, 3) array of red, green, blue; any other file gives
    ``(pixels, None)``. ``partial=True``: a truncated file gives the rows it holds, the rest
    zero, with a warning (else InputError). ``module_values=True``: the module's own values (5-bit
    channels times 8) and its reading of files it reads as something else (else refused).
    ``max_memory``: the most bytes the file may take (default: the tool's). ``threads``: how many
    threads may decode one large file side by side, each a band of its rows on a module instance
    of its own (default: the cores this process may use, ``len(os.sched_getaffinity(0))``; a file
    below 1 MB, or 8 MB uncompressed, is read on one; the result is the same for every count).

    Bytes are the file's content, never a path (``os.fsdecode`` makes a path of them); ``"-"``
    is a file of that name, not standard input.
    """
    partial = _flag("partial", partial)
    palette = _flag("palette", palette)
    module_values = _flag("module_values", module_values)
    limit = _memory(max_memory)
    count = _threads(threads)
    what, name = _source(source)
    try:
        pixels, colours, told, _truncated = _module().read(what, name, partial, palette, module_values, limit,
                                                           count)
    except InputError as e:
        if isinstance(source, bytes) and _looks_like_path(source):
            e.args = ("%s (bytes are read as a file's content; os.fsdecode(%r) gives a path)"
                      % (e.args[0], source[:60]),)
        raise
    _warn(name, told)
    return (pixels, colours) if palette else pixels


def info(source, *, max_memory=None) -> dict:
    """What the module and the file's header say of a TGA file, without its pixels: the fields
    of ``zuntga info --json`` under the same names (docs/json.md). ``file`` is the path, or None
    for bytes, buffers and file objects.

    ``bitsPerPixel`` is what the module delivers (8 for grey and palette indices, 24 or 32 for
    colour) and ``storedBitsPerPixel`` the file's own pixel depth: a 15- or 16-bit file is
    stored at 15 or 16 and delivered at 24, a colour-mapped one stores indices of 8 bits and
    delivers them as such."""
    import json
    limit = _memory(max_memory)
    what, name = _source(source)
    record = json.loads(_module().info(what, name, limit))
    if not isinstance(what, str):
        record["file"] = None
    return record


def write(dest, array, depth=24, rle=False, kind=None, *, palette=None, no_clobber=False, max_memory=None):
    """Writes ``array`` as a TGA file through the module.

    ``dest`` is a path (str, bytes or os.PathLike; written to a temporary file that is renamed
    into place: an existing file is replaced whole or not at all) or a binary file object.
    ``array`` is uint8 (or uint16, reduced to 8 bits with a warning): (height, width) grey,
    (height, width, 3) RGB, (height, width, 4) RGBA (alpha dropped, with a warning, as the tool
    does: the module writes no alpha), or (height, width) indices with ``palette`` an
    (entries, 3 or 4) uint8 array. Any layout (Fortran order, views, broadcasts) is read where
    it lies: the module is given its rows a band at a time, so that nothing is copied whole
    unless ``kind`` asks for another kind.

    ``depth`` is 16, 24 or 32 bits per pixel for RGB images (grey and palette files are 8-bit);
    ``rle`` run-length encodes; ``kind`` ('rgb', 'grey' or 'palette') converts first, as
    ``zuntga encode --type`` does. ``no_clobber`` refuses to replace an existing file
    (FileExistsError). ``max_memory``: the most bytes the write may take (default: the tool's).

    Every warning is given before the file is put in place (or a file object written to): a
    warning made an error leaves an existing file as it was.
    """
    import numpy
    depth_given = depth != 24
    depth = _depth(depth)
    rle = _flag("rle", rle)
    no_clobber = _flag("no_clobber", no_clobber)
    limit = _memory(max_memory)
    if not isinstance(array, numpy.ndarray):
        array = numpy.asarray(array)
    if array.dtype.kind == "u" and not array.dtype.isnative:
        array = array.astype(array.dtype.newbyteorder("="))
    if kind == "gray":
        kind = "grey"
    if kind is not None and not isinstance(kind, str):
        raise TypeError("kind is 'rgb', 'grey' or 'palette'")
    path = ""
    if isinstance(dest, (str, bytes, os.PathLike)):
        path = os.fsdecode(os.fspath(dest))
        if not path:
            raise ValueError("dest is an empty path")
        name = path
        if path == "-":
            path = os.path.join(".", path)
    elif hasattr(dest, "write"):
        name = _name_of(dest)
    else:
        raise TypeError("dest is a path or a binary file object, not %s" % type(dest).__name__)
    return _write(path, name, dest, array, depth, depth_given, rle, kind, palette, no_clobber, limit)


def _write(path, name, dest, array, depth, depth_given, rle, kind, palette, no_clobber, limit, names=None,
           caller=2):
    """zuntga.write past its checks: to ``path`` when it is not empty, else to the file object
    ``dest``; warnings about ``name``, options spelt as ``names`` has them, said of the frame
    ``caller`` frames above this one."""
    import numpy
    if palette is not None and not isinstance(palette, numpy.ndarray):
        palette = numpy.asarray(palette, dtype=numpy.uint8)

    def before_commit(told):
        _warn(name, told, stacklevel=3 + caller, names=names)

    data = _module().write(path, array, palette, depth, depth_given, rle, kind or "", no_clobber, limit,
                           before_commit)
    if data is not None:
        dest.write(data)
