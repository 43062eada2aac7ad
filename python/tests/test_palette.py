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


@pytest.mark.parametrize("entries", [1, 2, 255, 256])
def test_an_index_equal_to_the_palettes_length_is_refused_one_below_is_taken(tmp_path, entries):
    colours = numpy.stack([numpy.arange(entries, dtype=numpy.uint8)] * 3, axis=1)
    below = numpy.array([[0, entries - 1]], numpy.uint8)
    zuntga.write(tmp_path / "ok.tga", below, palette=colours)
    indices, read_colours = zuntga.read(tmp_path / "ok.tga", palette=True)
    numpy.testing.assert_array_equal(read_colours[indices], colours[below])
    if entries < 256:  # 256 entries leave no uint8 index past them
        with pytest.raises(ValueError, match="palette index %d is past the palette's %d colours" % (entries, entries)):
            zuntga.write(tmp_path / "past.tga", numpy.array([[0, entries]], numpy.uint8), palette=colours)
        assert not (tmp_path / "past.tga").exists()
