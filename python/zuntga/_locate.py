"""Where zunTga.fll is: $ZUNTGA_PLUGIN, else beside the package (a pip install carries it
there), else where CMake put it relative to the package (the install tree, the build tree)."""

import os

try:
    from . import _paths  # written by CMake: MODULE_PATHS, relative to this folder
except ImportError:  # pragma: no cover - a copy of the sources without a build
    _paths = None

_HERE = os.path.dirname(os.path.abspath(__file__))
MODULE_NAME = "zunTga.fll"


def candidates() -> list:
    """Every place looked at, in order."""
    found = []
    named = os.environ.get("ZUNTGA_PLUGIN")
    if named:
        return [named]
    found.append(os.path.join(_HERE, MODULE_NAME))
    for relative in getattr(_paths, "MODULE_PATHS", ()):
        found.append(os.path.normpath(os.path.join(_HERE, relative)))
    return found


def module_path() -> str:
    """The first candidate that exists, or the first of all when none does (its load then
    says what is missing)."""
    places = candidates()
    for place in places:
        if os.path.isfile(place):
            return place
    return places[0]
