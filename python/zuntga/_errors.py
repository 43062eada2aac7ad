"""The exceptions and warnings of zuntga: one class per exit status of the zuntga tool."""


class Error(Exception):
    """What every failure of zuntga raises: a message as the zuntga tool gives it.

    ``status`` is the exit status the tool ends with for the same failure.
    """

    status = 1


class ModuleError(Error):
    """The zunTga module cannot be found or loaded (the tool's exit status 1)."""

    status = 1


class InputError(Error, ValueError):
    """An input that is missing, unreadable, not a TGA file the module reads, truncated, or
    larger than the memory limit (the tool's exit status 2).

    It is also a ValueError, as a bad argument value is in Python.
    """

    status = 2


class OutputError(Error, OSError):
    """An output that could not be written (the tool's exit status 3); nothing is left of it."""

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


def from_error(kind: str, code: str, message: str, path: str, errno: int, status: int) -> Error:
    """The exception of a failure of the native part: its class by the failure's kind, with its
    ``code`` (``"truncated"``, ``"not-found"`` ...), the file it concerns (``path``, or None)
    and the system's error number (``errno``, 0 where the system gave none)."""
    error = _CLASS_OF_KIND.get(kind, Error)(message)
    error.code = code
    error.path = path or None
    error.system_errno = errno
    error.status = status
    return error


# Shown, raised and pickled as the package's own names (zuntga.InputError).
for _class in (Error, ModuleError, InputError, OutputError, UsageError, ZuntgaWarning):
    _class.__module__ = "zuntga"
del _class
