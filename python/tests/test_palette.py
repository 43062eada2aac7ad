"""Colour-mapped files read as RGB."""
import warnings

import numpy
import pytest

import zuntga


def palette_file(path, indices, colours):
    """An uncompressed colour-mapped TGA, top row first, with a 24-bit map of `colours` (RGB)."""
    height, width = indices.shape
    header = bytes([0, 1, 1, 0, 0, len(colours), 0, 24, 0, 0, 0, 0, width, 0, height, 0, 8, 0x20])
    path.write_bytes(header + colours[:, ::-1].tobytes() + indices.tobytes())


# Sizes around the expansion's last pixel (stored apart from the others); indices past the
# colour map are black, with a warning.
@pytest.mark.parametrize("height, width", [(1, 1), (1, 2), (3, 5), (7, 64)])
def test_indices_become_their_colours(tmp_path, height, width):
    colours = numpy.array([[200, 10, 20], [1, 2, 3], [255, 255, 254], [9, 128, 77]], dtype=numpy.uint8)
    indices = (numpy.arange(height * width, dtype=numpy.uint8) % 7).reshape(height, width)[:, ::-1].copy()
    palette_file(tmp_path / "p.tga", indices, colours)
    with warnings.catch_warnings(record=True) as told:
        warnings.simplefilter("always")
        got = zuntga.read(tmp_path / "p.tga")
    black = numpy.zeros((7 - len(colours), 3), dtype=numpy.uint8)
    assert numpy.array_equal(got, numpy.concatenate([colours, black])[indices])
    beyond = any("beyond the colour map" in str(w.message) for w in told)
    assert beyond == bool((indices >= len(colours)).any())
