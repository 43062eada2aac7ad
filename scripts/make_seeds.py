#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

read:  one small TGA file of each form the reader takes (colour-mapped with every
       entry size, grey, true-colour at 15, 16, 24 and 32 bits with and without
       alpha, each uncompressed and RLE, both row orders), RLE packets that run
       across rows, odd colour maps (past the palette's end, past the 1024-byte
       buffer, entry sizes that are not converted, a map in a true-colour file), an
       image ID; each behind the 4 control bytes of fuzz/read_target.cpp.
write: every writable form, RLE on and off, small sizes and the limits, behind the
       12 control bytes of fuzz/write_target.cpp.
tool:  the read seeds' files behind the control byte of fuzz/tool_decode_target.cpp.

The files are small and deterministic; the script replaces the directories' seed_*
files and leaves everything else in them alone.
"""
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def header(image_type, depth, width, height, descriptor=0, id_length=0, map_type=0, map_first=0, map_length=0,
           map_bits=0):
    return struct.pack('<BBBHHBHHHHBB', id_length, map_type, image_type, map_first, map_length, map_bits, 0, 0,
                       width, height, depth, descriptor)


def tga(image_type, depth, width, height, pixels, descriptor=0, image_id=b'', color_map=b'', map_first=0,
        map_length=0, map_bits=0, map_type=None):
    if map_type is None:
        map_type = 1 if color_map or map_length else 0
    return header(image_type, depth, width, height, descriptor, len(image_id), map_type, map_first, map_length,
                  map_bits) + image_id + color_map + pixels


def pixel_bytes(depth):
    return {8: 1, 15: 2, 16: 2, 24: 3, 32: 4}[depth]


def pattern(count, size, seed=1):
    """count pixels of size bytes, mostly distinct, with a few runs."""
    out = bytearray()
    value = seed
    for i in range(count):
        if i % 7 not in (3, 4):
            value = (value * 73 + 41) & 0xFFFFFFFF
        out += bytes(((value >> (8 * b)) ^ (i * 13 + b)) & 0xFF for b in range(size))
    return bytes(out)


def rle_encode(data, size):
    """Packets over the whole stream, so that they run across rows."""
    out = bytearray()
    pixels = [data[i:i + size] for i in range(0, len(data), size)]
    i = 0
    while i < len(pixels):
        run = 1
        while i + run < len(pixels) and run < 128 and pixels[i + run] == pixels[i]:
            run += 1
        if run >= 2:
            out.append(0x80 | (run - 1))
            out += pixels[i]
            i += run
            continue
        j = i
        while j < len(pixels) and j - i < 128 and (j + 1 >= len(pixels) or pixels[j + 1] != pixels[j]):
            j += 1
        j = max(j, i + 1)
        out.append(j - i - 1)
        for p in pixels[i:j]:
            out += p
        i = j
    return bytes(out)


def color_map(entries, bits):
    return pattern(entries, {15: 2, 16: 2, 24: 3, 32: 4}[bits], seed=entries + bits)


def read_seeds():
    seeds = {}
    w, h = 5, 3
    for depth in (8, 15, 16, 24, 32):
        size = pixel_bytes(depth)
        data = pattern(w * h, size, seed=depth)
        for rle in (False, True):
            body = rle_encode(data, size) if rle else data
            if depth == 8:
                for bits in (15, 16, 24, 32):
                    seeds['cmap%d%s' % (bits, '_rle' if rle else '')] = tga(
                        9 if rle else 1, 8, w, h, body, color_map=color_map(16, bits), map_length=16, map_bits=bits)
                seeds['gray%s' % ('_rle' if rle else '')] = tga(11 if rle else 3, 8, w, h, body)
            else:
                for desc in ((0, 0x20, 0x08, 0x28) if depth == 32 else (0, 0x20)):
                    seeds['rgb%d_d%02x%s' % (depth, desc, '_rle' if rle else '')] = tga(
                        10 if rle else 2, depth, w, h, body, descriptor=desc)
    # RLE packets across rows and across the image's end.
    seeds['rle_repeat_across_rows'] = tga(11, 8, 3, 4, bytes([0x84, 0x41, 0x00, 0x42, 0x85, 0x43, 0x00, 0x44]))
    seeds['rle_raw_across_rows'] = tga(11, 8, 3, 2, bytes([0x04, 1, 2, 3, 4, 5, 0x00, 6]))
    seeds['rle_long_repeat'] = tga(10, 16, 10, 13, bytes([0xFF, 0x1F, 0x00, 0x01, 0xE0, 0x03, 0x00, 0x7C]))
    seeds['rle_past_end'] = tga(10, 24, 2, 2, bytes([0xFF, 1, 2, 3]))
    seeds['rle_ends_in_packet'] = tga(11, 8, 4, 2, bytes([0x81, 0x41]))
    seeds['rle32_alpha_carry'] = tga(10, 32, 2, 2, bytes([0x82, 1, 2, 3, 4, 0x00, 5, 6, 7, 8]), descriptor=8)
    # Odd colour maps.
    seeds['cmap_first16'] = tga(1, 8, 4, 2, pattern(8, 1), color_map=color_map(16, 24), map_first=16, map_length=16,
                                map_bits=24)
    seeds['cmap_past_palette'] = tga(1, 8, 4, 2, pattern(8, 1), color_map=color_map(10, 24), map_first=250,
                                     map_length=10, map_bits=24)
    seeds['cmap_past_buffer'] = tga(9, 8, 4, 2, rle_encode(pattern(8, 1), 1), color_map=color_map(600, 16),
                                    map_length=600, map_bits=16)
    seeds['cmap_bits8'] = tga(1, 8, 4, 2, pattern(8, 1), color_map=bytes(range(10)), map_length=10, map_bits=8)
    seeds['cmap_bits255'] = tga(1, 8, 4, 1, pattern(4, 1), color_map=bytes(32 * 2), map_length=2, map_bits=255)
    seeds['cmap_empty'] = tga(1, 8, 2, 2, pattern(4, 1), map_first=5, map_length=0, map_bits=24, map_type=1)
    seeds['cmap_type2_depth8'] = tga(2, 8, 3, 1, pattern(3, 1), color_map=color_map(4, 32), map_length=4, map_bits=32)
    seeds['truecolor_with_map'] = tga(2, 24, 3, 2, pattern(6, 3), color_map=color_map(4, 24), map_length=4,
                                      map_bits=24)
    seeds['image_id'] = tga(2, 24, 2, 2, pattern(4, 3), image_id=b'seed!')
    seeds['zero_size'] = tga(2, 24, 0, 0, b'')
    seeds['wide_short'] = tga(10, 24, 65535, 1, bytes([0xFF, 1, 2, 3]))
    seeds['header_only'] = header(3, 8, 7, 7)
    seeds['truncated'] = tga(2, 24, 4, 4, pattern(5, 3))

    controls = [bytes([1, 0, 0, 0x79]), bytes([0, 0, 1, 0x79]), bytes([2, 1 | (7 << 2), 2, 0x79]),
                bytes([0x43, 2, 0, 0x79]), bytes([3, 3 | (3 << 2), 3, 0x79]), bytes([0x81, 0, 0, 0x79]),
                bytes([1, 0, 0x04, 10]), bytes([1, 0, 0x08, 0x79]), bytes([1, 0, 0x20, 0x79])]
    out = {}
    for i, (name, body) in enumerate(sorted(seeds.items())):
        out[name] = controls[i % len(controls)] + body
    out['empty'] = b''
    # Rows wide enough for every vector loop, read with kernel sets 1 to 4 (c2 bits 4,
    # 6 and 7) against the module's own choice.
    for choice in range(1, 5):
        c2 = (choice & 1) << 4 | (choice & 6) << 5
        for name, body in (('rgb16', tga(2, 16, 40, 3, pattern(120, 2))),
                           ('rgb32', tga(2, 32, 40, 3, pattern(120, 4))),
                           ('rgb16_rle', tga(10, 16, 40, 3, rle_encode(pattern(120, 2, seed=3), 2))),
                           ('rgb32_rle', tga(10, 32, 40, 3, rle_encode(pattern(120, 4, seed=3), 4)))):
            out['kernels%d_%s' % (choice, name)] = bytes([0, 0, c2, 0x79]) + body
    return out


def write_seeds():
    out = {}

    def control(form, flags, width, height, palette_count=0, band=0, stride=0, color_type=2, odd=0):
        return struct.pack('<BBHHhBBBB', form, flags, width & 0xFFFF, height & 0xFFFF, palette_count, band, stride,
                           color_type, odd & 0xFF)

    names = {0: 'palette', 1: 'gray', 2: 'rgb16', 3: 'rgb24', 4: 'rgb32'}
    for form, name in names.items():
        for rle in (0, 1):
            pixels = pattern(64, 3, seed=form) + bytes([7]) * 40
            out['%s%s' % (name, '_rle' if rle else '')] = control(form, rle, 9, 5, 16 if form == 0 else 0, 2,
                                                                 1 | (4 << 2)) + pixels
    out['palette256_negative'] = control(0, 1, 17, 3, 256, 1, 2) + pattern(300, 1)
    out['palette0'] = control(0, 0, 3, 3, 0) + pattern(9, 1)
    out['palette_too_many'] = control(0, 0, 3, 3, 257) + pattern(9, 1)
    out['palette_negative_count'] = control(0, 0, 3, 3, -1) + pattern(9, 1)
    out['rgb_no_options'] = control(5, 0, 4, 4) + pattern(16, 3)
    out['rgb_asks_15'] = control(6, 1, 4, 4, odd=15) + pattern(16, 3)
    out['rgb_asks_8'] = control(6, 0, 4, 4, odd=8) + pattern(16, 3)
    out['host_bits_4'] = control(7, 0, 4, 4, odd=4) + pattern(16, 1)
    out['width_60000'] = control(3, 1, 0xFFF3, 2) + bytes([9]) * 50
    out['width_60001'] = control(3, 0, 0xFFF4, 2) + pattern(10, 3)
    out['gray_60000_square'] = control(1, 1, 0xFFF3, 0xFFF3) + bytes([1, 1, 2])
    out['rgb32_tall'] = control(4, 1, 1, 0xFFF3) + pattern(40, 3)
    out['zero_width'] = control(3, 0, 0, 4) + pattern(4, 3)
    out['negative_height'] = control(3, 0, 4, 0xFFF1) + pattern(4, 3)
    out['no_begin_write'] = control(3, 2, 4, 4) + pattern(4, 3)
    out['header_twice'] = control(2, 4 | 1, 6, 3) + pattern(18, 3)
    out['begin_twice'] = control(1, 8, 6, 3) + pattern(18, 1)
    out['gray_no_options'] = control(1, 0x10 | 1, 6, 3) + pattern(18, 1)
    out['gray_asks_32'] = control(1, 0x80, 6, 3) + pattern(18, 1)
    out['fail_first_buffer'] = control(3, 0x20 | 1, 6, 3) + pattern(18, 3)
    out['fail_second_buffer'] = control(4, 0x60 | 1, 6, 3) + pattern(18, 3)
    out['runs_of_129'] = control(3, 1, 130, 2, band=0x81) + bytes([1, 2, 3]) * 129 + bytes([4, 5, 6])
    # Rows wide enough for every vector loop, written with kernel sets 1 to 4 (c0 bits
    # 3-5) and read back with the module's own choice.
    for choice in range(1, 5):
        for form, name in ((1, 'gray'), (2, 'rgb16'), (3, 'rgb24'), (4, 'rgb32')):
            for rle in (0, 1):
                pixels = pattern(40, 3, seed=form) + bytes([7]) * 60
                out['kernels%d_%s%s' % (choice, name, '_rle' if rle else '')] = control(
                    form | choice << 3, rle, 40, 3) + pixels
    return out


def tool_seeds():
    """The read seeds' files behind the tool target's control byte (not those that only
    choose the read target's row kernels), a third of them as `check` reads them and a
    seventh with 4 GiB - 1 bytes held already (which a 32-bit build must refuse); and
    files of a few bytes declaring images at and past the 32-bit limits (2^31 and 2^32
    bytes, a size that a 32-bit size_t cuts to a few bytes), read by every mode."""
    out = {}
    files = {name: data for name, data in read_seeds().items() if not name.startswith('kernels')}
    for i, (name, data) in enumerate(sorted(files.items())):
        out[name] = bytes([(i % 4) << 1 | (1 if i % 5 == 0 else 0) | 6 | (8 if i % 3 == 0 else 0) |
                           (16 if i % 7 == 0 else 0)]) + data[4:]
    huge = {
        'grey_65535x65535': (3, 8, 65535, 65535, 0),        # 4294836225 bytes, one row short of 2^32
        'rgba_32768x32768': (2, 32, 32768, 32768, 8),       # exactly 2^32 bytes
        'rgb_65535x21846': (2, 24, 65535, 21846, 0x20),     # 2^32 + 65534 bytes: cut to 65534
        'grey_46341x46341': (3, 8, 46341, 46341, 0x20),     # just past 2^31 bytes
        'rle_rgba_65535x65535': (10, 32, 65535, 65535, 8),  # 2^34 bytes from a few
        'rle_grey_65535x32769': (11, 8, 65535, 32769, 0),   # just past 2^31 bytes
    }
    for name, (image_type, depth, width, height, descriptor) in sorted(huge.items()):
        body = header(image_type, depth, width, height, descriptor) + bytes([0x7F, 1, 2, 3, 4])
        for mode, bits in (('strict', 6), ('partial', 7), ('check', 8 | 6), ('held4g', 16 | 7)):
            out['huge_%s_%s' % (name, mode)] = bytes([bits]) + body
    return out


def write_dir(target, seeds):
    directory = os.path.join(ROOT, 'fuzz', 'corpus', target)
    os.makedirs(directory, exist_ok=True)
    for old in os.listdir(directory):
        if old.startswith('seed_'):
            os.remove(os.path.join(directory, old))
    for name, data in seeds.items():
        with open(os.path.join(directory, 'seed_%s.bin' % name), 'wb') as f:
            f.write(data)
    return len(seeds)


def main():
    counts = {'read': write_dir('read', read_seeds()), 'write': write_dir('write', write_seeds()),
              'tool': write_dir('tool', tool_seeds())}
    for target, count in counts.items():
        print('%s: %d seeds' % (target, count), file=sys.stderr)


if __name__ == '__main__':
    main()
