"""TGA files in Pillow through the zunTga module."""
