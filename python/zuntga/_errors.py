"""The exceptions and warnings of zuntga: one class per exit status of the zuntga tool, and
for failures of the file system the standard library's OSError classes as well."""

import errno as _errno


class Error(Exception):
    """What every failure of zuntga raises: a message as the zuntga tool gives it.

    ``status`` is the exit status the tool ends with for the same failure; ``code`` names the
    case (``"not-found"``, ``"truncated"`` ...), ``path`` the file it concerns (or None).
    """

    status = 1
    code = None
    path = None
    fact = None  # the message without the hints naming arguments

    def __reduce__(self):
        # Pickled by the key of its class: those with the OSError classes are made at import.
        args = self.args
        if isinstance(self, OSError) and self.filename is not None:
            args = (self.errno, self.strerror, self.filename)
        return (_rebuild, (_KEY_OF.get(type(self), type(self)), args, dict(self.__dict__)))


def _rebuild(key, args, state):
    error = (_FILE_SYSTEM[key] if isinstance(key, tuple) else key)(*args)
    error.__dict__.update(state)
    return error


class ModuleError(Error):
    """The zunTga module cannot be found or loaded (the tool's exit status 1)."""

    status = 1


class InputError(Error, ValueError):
    """An input that is not a TGA file the module reads, damaged, truncated, or larger than the
    memory limit (the tool's exit status 2). It is also a ValueError, as a bad argument value is
    in Python. An input the file system fails to give (missing, a directory, not readable) is an
    OSError instead (FileNotFoundError ...), with ``errno`` and ``filename``."""

    status = 2


class OutputError(Error, OSError):
    """An output that could not be written (the tool's exit status 3); nothing is left of it.
    Where the file system refused it, also the OSError class of its ``errno``
    (FileExistsError for ``no_clobber=True``, PermissionError, ...)."""

    status = 3


class UsageError(Error, ValueError):
    """A call that cannot be done as asked: an unknown output type, an output onto its own
    input (the tool's exit status 1). It is also a ValueError."""

    status = 1


class ZuntgaWarning(UserWarning):
    """What the tool would print as a warning: alpha dropped, a truncated file read in part,
    colours that do not fit, and the like."""


def error_class(status: int) -> type:
    """The class raised for the tool's exit status ``status``."""
    return {1: ModuleError, 2: InputError, 3: OutputError}.get(status, Error)


_CLASS_OF_KIND = {"input": InputError, "memory": InputError, "output": OutputError, "module": ModuleError,
                  "usage": UsageError}

# The OSError classes of the standard library by the error numbers it maps them from.
_OS_CLASSES = sorted({type(OSError(number, "")) for number in _errno.errorcode} - {OSError}, key=lambda c: c.__name__)


def _file_system_classes():
    """For inputs and outputs, one class per OSError class: ``zuntga.FileNotFoundError`` is a
    FileNotFoundError and a zuntga.Error (for outputs, a zuntga.OutputError)."""
    made = {}
    for base, status in ((Error, 2), (OutputError, 3)):
        for os_class in [OSError] + _OS_CLASSES:
            if base is OutputError and os_class is OSError:
                made[base, os_class] = OutputError
                continue
            bases = (base,) if os_class is OSError and base is not Error else (base, os_class)
            made[base, os_class] = type(os_class.__name__, bases, {
                "__module__": "zuntga", "status": status,
                "__doc__": "%s of %s, also a zuntga.%s." % (os_class.__name__, "an input" if base is Error
                                                            else "an output", base.__name__)})
    return made


_FILE_SYSTEM = _file_system_classes()
_KEY_OF = {cls: key for key, cls in _FILE_SYSTEM.items() if cls is not OutputError}


def from_error(kind: str, code: str, message: str, path: str, errno: int, status: int, fact: str = None) -> Error:  # noqa: E501
    """The exception of a failure of the native part: its class by the failure's kind, with its
    ``code`` (``"truncated"``, ``"not-found"`` ...), the file it concerns (``path``, or None)
    and the system's error number (``errno``, 0 where the system gave none). A failure of the
    file system (an error number, of an input or an output) is also the OSError class of that
    number, with ``errno``, ``strerror`` (the message) and ``filename`` set."""
    if errno and kind in ("input", "output") and code != "out-of-memory":
        os_class = type(OSError(errno, ""))
        cls = _FILE_SYSTEM[(OutputError if kind == "output" else Error), os_class]
        error = cls(errno, message, path) if path else cls(errno, message)
    else:
        # Said of its file, or of "<bytes>", as the tool says it.
        said = "%s: %s" % (path, message) if path and not message.startswith(path) else message
        error = _CLASS_OF_KIND.get(kind, Error)(said)
    error.code = code
    error.path = path or None
    error.system_errno = errno
    error.status = status
    error.fact = fact or message
    return error


# Shown, raised and pickled as the package's own names (zuntga.InputError).
for _class in (Error, ModuleError, InputError, OutputError, UsageError, ZuntgaWarning):
    _class.__module__ = "zuntga"
del _class
