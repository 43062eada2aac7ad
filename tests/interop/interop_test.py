#!/usr/bin/env python3
"""Interoperability of the module with other TGA codecs: Pillow, stb_image, ImageMagick
and netpbm.

1. Every form the module writes (palette, grey, RGB at 16, 24 and 32 bits, RLE on and
   off) is read by each of the other codecs, which must see the pixels written; 16-bit
   channels within the widening rule (a 5-bit channel c read as any value whose top
   five bits are c).
2. Files that Pillow, ImageMagick and netpbm write, in every form they write, are read
   by the module, which must see the pixels that the writing codec itself reads back
   from the same file, except where the module differs by design (EXPECTED_DIFFERENCES).
3. Hand-made files that show those differences are read by every codec, to keep the
   README's table honest.

Usage: interop_test.py --host interop_host [--stb stb_read] --work DIR [--table]
Exits 77 (skipped) when a codec is missing, 1 when a comparison fails.
"""
import argparse
import os
import random
import shutil
import struct
import subprocess
import sys

try:
    from PIL import Image
except ImportError:  # pragma: no cover - reported as a skip
    Image = None

CONVERT = '/usr/bin/convert'
TGATOPPM = shutil.which('tgatoppm')
PAMTOTGA = shutil.which('pamtotga')

# (writer, form) -> why the module's reading differs from the writer's own reading.
EXPECTED_DIFFERENCES = {
    ('Pillow', 'LA'): '16-bit grey with alpha: the module reads every 16-bit file as 5-5-5 colour',
    ('netpbm', 'grey -cmap'): 'colour map of 8-bit entries: the module converts only 15/16/24/32-bit entries',
    ('Pillow', '1'): '1-bit pixels: the module reads depths 8, 15, 16, 24 and 32 only',
}


class Pic:
    """Rows top first as RGBA tuples."""

    def __init__(self, width, height, pixels, native):
        self.width, self.height, self.pixels, self.native = width, height, pixels, native


def run(args, **kw):
    return subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def rgba_from(data, channels):
    if channels == 1:
        return [(v, v, v, 255) for v in data]
    if channels == 2:
        return [(data[i], data[i], data[i], data[i + 1]) for i in range(0, len(data), 2)]
    if channels == 3:
        return [(data[i], data[i + 1], data[i + 2], 255) for i in range(0, len(data), 3)]
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


# ---- readers ---------------------------------------------------------------------

def read_module(host, path, work):
    out = os.path.join(work, 'module.raw')
    r = run([host, 'read', path, out])
    if r.returncode != 0:
        return None
    with open(out, 'rb') as f:
        blob = f.read()
    line, rest = blob.split(b'\n', 1)
    width, height, kind, entries = line.decode().split()
    width, height, entries = int(width), int(height), int(entries)
    if kind == 'P':
        palette = [tuple(rest[3 * i:3 * i + 3]) + (255,) for i in range(entries)]
        indices = rest[3 * entries:]
        pixels = [palette[i] if i < entries else (0, 0, 0, 255) for i in indices]
    else:
        pixels = rgba_from(rest, {'L': 1, 'RGB': 3, 'RGBA': 4}[kind])
    return Pic(width, height, pixels, kind)


def read_pillow(path, work):
    try:
        im = Image.open(path)
        im.load()
    except Exception:
        return None
    native = im.mode
    return Pic(im.width, im.height, list(im.convert('RGBA').getdata()), native)


def read_stb(stb, path, work):
    if not stb:
        return None
    out = os.path.join(work, 'stb.raw')
    if run([stb, path, out]).returncode != 0:
        return None
    with open(out, 'rb') as f:
        blob = f.read()
    line, rest = blob.split(b'\n', 1)
    width, height, channels = (int(v) for v in line.decode().split())
    return Pic(width, height, rgba_from(rest, channels), '%d channels' % channels)


def parse_pam(blob):
    fields = {}
    pos = 0
    if not blob.startswith(b'P7\n'):
        return None
    pos = 3
    while True:
        end = blob.index(b'\n', pos)
        line = blob[pos:end].decode()
        pos = end + 1
        if line == 'ENDHDR':
            break
        if line and not line.startswith('#'):
            key, _, value = line.partition(' ')
            fields[key] = value
    return int(fields['WIDTH']), int(fields['HEIGHT']), int(fields['DEPTH']), fields.get('TUPLTYPE', ''), blob[pos:]


def read_magick(path, work):
    # ImageMagick keeps the rows in file order and records the origin; -auto-orient gives
    # the picture as it is meant to be seen.
    r = run([CONVERT, path, '-auto-orient', '-depth', '8', 'pam:-'])
    if r.returncode != 0:
        return None
    parsed = parse_pam(r.stdout)
    if parsed is None:
        return None
    width, height, depth, tupltype, data = parsed
    return Pic(width, height, rgba_from(data, depth), tupltype)


def parse_pnm(blob):
    """P5 or P6 with a maxval below 256: width, height, channels, samples scaled to 0-255."""
    tokens = []
    pos = 2
    while len(tokens) < 3:
        while blob[pos:pos + 1].isspace():
            pos += 1
        if blob[pos:pos + 1] == b'#':
            pos = blob.index(b'\n', pos) + 1
            continue
        start = pos
        while not blob[pos:pos + 1].isspace():
            pos += 1
        tokens.append(int(blob[start:pos]))
    pos += 1
    data = blob[pos:]
    if tokens[2] != 255:
        data = bytes(v * 255 // tokens[2] for v in data)
    return tokens[0], tokens[1], 3 if blob[:2] == b'P6' else 1, data


def read_netpbm(path, work):
    alpha = os.path.join(work, 'alpha.pgm')
    if os.path.exists(alpha):
        os.remove(alpha)
    r = run([TGATOPPM, '--alphaout=' + alpha, path])
    if r.returncode != 0:
        return None
    width, height, channels, data = parse_pnm(r.stdout)
    pixels = rgba_from(data, channels)
    native = 'PPM'
    # tgatoppm writes an alpha file for every image; only a 32-bit file has alpha to give.
    with open(path, 'rb') as f:
        depth = f.read(18)[16:17]
    if os.path.exists(alpha) and depth == b'\x20':
        aw, ah, _, adata = parse_pnm(open(alpha, 'rb').read())
        if (aw, ah) == (width, height):
            pixels = [p[:3] + (a,) for p, a in zip(pixels, adata)]
            native = 'PPM+alpha'
    return Pic(width, height, pixels, native)


# ---- images -------------------------------------------------------------------------

def make_rgb(width, height, seed, colours=None):
    rnd = random.Random(seed)
    palette = [(rnd.randrange(256), rnd.randrange(256), rnd.randrange(256)) for _ in range(colours or 0)]
    out = []
    value = (0, 0, 0)
    for i in range(width * height):
        if i % 9 < 5:  # runs and noise, so that RLE has both packet kinds
            value = palette[rnd.randrange(len(palette))] if palette else (
                rnd.randrange(256), rnd.randrange(256), rnd.randrange(256))
        out.append(value)
    return out


def stores_five_bit_channels(path):
    """True for 15/16-bit pixels or a colour map of 15/16-bit entries."""
    with open(path, 'rb') as f:
        h = f.read(18)
    return len(h) == 18 and (h[16] in (15, 16) or (h[16] == 8 and h[7] in (15, 16)))


def compare(got, want, width, height, widened=False, alpha=True):
    """None when equal, else a short description of the first difference."""
    if got is None:
        return 'refused the file'
    if (got.width, got.height) != (width, height):
        return 'size %dx%d, want %dx%d' % (got.width, got.height, width, height)
    bad = 0
    first = None
    for i, (g, w) in enumerate(zip(got.pixels, want)):
        if widened:
            same = all((g[c] & 0xF8) == (w[c] & 0xF8) for c in range(3))
        else:
            same = g[:3] == w[:3]
        if alpha:
            same = same and g[3] == w[3]
        if not same:
            bad += 1
            if first is None:
                first = 'pixel (%d, %d) %s, want %s' % (i % width, i // width, g, w)
    return None if bad == 0 else '%d pixels differ; first %s' % (bad, first)


# ---- the three parts ---------------------------------------------------------------------

def module_writes(args, work, results):
    width, height = 37, 19
    readers = [('Pillow', lambda p: read_pillow(p, work)), ('stb_image', lambda p: read_stb(args.stb, p, work)),
               ('ImageMagick', lambda p: read_magick(p, work)), ('netpbm', lambda p: read_netpbm(p, work))]
    failures = 0
    for form in ('palette', 'grey', 'rgb16', 'rgb24', 'rgb32'):
        for rle in (0, 1):
            name = '%s%s' % (form, ' RLE' if rle else '')
            raw = os.path.join(work, 'in.raw')
            pal = os.path.join(work, 'pal.raw')
            extra = []
            if form == 'palette':
                colours = make_rgb(200, 1, 11)
                rnd = random.Random(5)
                indices = []
                for i in range(width * height):
                    if i % 9 < 5:
                        v = rnd.randrange(200)
                    indices.append(v)
                data = bytes(indices)
                want = [colours[i] + (255,) for i in indices]
                with open(pal, 'wb') as f:
                    f.write(bytes(c for rgb in colours for c in rgb))
                extra = [pal]
            elif form == 'grey':
                rnd = random.Random(6)
                levels = []
                for i in range(width * height):
                    if i % 9 < 5:
                        v = rnd.randrange(256)
                    levels.append(v)
                data = bytes(levels)
                want = [(v, v, v, 255) for v in levels]
            else:
                pixels = make_rgb(width, height, 7)
                data = bytes(c for p in pixels for c in p)
                want = [p + (255,) for p in pixels]
            with open(raw, 'wb') as f:
                f.write(data)
            tga = os.path.join(work, 'module_%s_%d.tga' % (form, rle))
            r = run([args.host, 'write', form, str(rle), str(width), str(height), raw, tga] + extra)
            if r.returncode != 0:
                results.append(('module', name, 'module', 'FAIL: the module refused to write'))
                failures += 1
                continue
            for reader, read in readers:
                got = read(tga)
                # A reader that keeps no alpha reports 255; the module stores 255 in every 32-bit pixel.
                diff = compare(got, want, width, height, widened=form == 'rgb16')
                verdict = 'match' if diff is None else 'FAIL: ' + diff
                if diff is not None:
                    failures += 1
                results.append(('module', name, reader, verdict + ('' if got is None else ' (%s)' % got.native)))
    return failures


def source_images(work):
    """An RGB image, its RGBA form and a grey form, as PNM/PAM files and Pillow images."""
    width, height = 29, 13
    rgb = make_rgb(width, height, 21, colours=40)  # at most 40 colours: every palette form takes it
    rnd = random.Random(22)
    alpha = []
    for i in range(width * height):
        if i % 9 < 5:
            a = rnd.choice((0, 64, 128, 255))
        alpha.append(a)
    rgba = [p + (a,) for p, a in zip(rgb, alpha)]
    grey = [(p[0] * 3 + p[1] * 5 + p[2] * 2) // 10 for p in rgb]
    ppm = os.path.join(work, 'src.ppm')
    pgm = os.path.join(work, 'src.pgm')
    pam = os.path.join(work, 'src.pam')
    with open(ppm, 'wb') as f:
        f.write(b'P6\n%d %d\n255\n' % (width, height) + bytes(c for p in rgb for c in p))
    with open(pgm, 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (width, height) + bytes(grey))
    with open(pam, 'wb') as f:
        f.write(b'P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' % (width, height) +
                bytes(c for p in rgba for c in p))
    images = {
        'RGB': Image.frombytes('RGB', (width, height), bytes(c for p in rgb for c in p)),
        'RGBA': Image.frombytes('RGBA', (width, height), bytes(c for p in rgba for c in p)),
        'L': Image.frombytes('L', (width, height), bytes(grey)),
    }
    images['LA'] = Image.merge('LA', (images['L'], images['RGBA'].getchannel('A')))
    images['P'] = images['RGB'].quantize(colors=40)
    images['1'] = images['L'].point(lambda v: 255 if v > 127 else 0).convert('1')
    return {'ppm': ppm, 'pgm': pgm, 'pam': pam}, images


def others_write(args, work, results):
    files, images = source_images(work)
    cases = []  # (writer, form, path, reader of the writer)
    for mode in ('1', 'L', 'LA', 'P', 'RGB', 'RGBA'):
        for rle in (False, True):
            for orientation in (-1, 1):
                path = os.path.join(work, 'pillow_%s_%d_%d.tga' % (mode, rle, orientation))
                opts = {'orientation': orientation}
                if rle:
                    opts['compression'] = 'tga_rle'
                images[mode].save(path, format='TGA', **opts)
                form = '%s%s%s' % (mode, ' RLE' if rle else '', ' top-down' if orientation == 1 else '')
                cases.append(('Pillow', form, path, lambda p: read_pillow(p, work)))
    for kind, source in (('Grayscale', 'pgm'), ('Palette', 'ppm'), ('TrueColor', 'ppm'), ('TrueColorAlpha', 'pam')):
        for compress in ('None', 'RLE'):
            for orient in ('BottomLeft', 'TopLeft'):
                path = os.path.join(work, 'magick_%s_%s_%s.tga' % (kind, compress, orient))
                r = run([CONVERT, files[source], '-type', kind, '-compress', compress, '-orient', orient, path])
                if r.returncode != 0:
                    results.append(('ImageMagick', kind, 'module', 'FAIL: convert could not write it'))
                    continue
                form = '%s%s%s' % (kind, ' RLE' if compress == 'RLE' else '', ' top-down' if orient == 'TopLeft' else '')
                cases.append(('ImageMagick', form, path, lambda p: read_magick(p, work)))
    for option, source, label in (('-mono', 'pgm', 'grey'), ('-cmap', 'pgm', 'grey -cmap'), ('-cmap', 'ppm', 'palette'),
                                  ('-cmap16', 'ppm', 'palette 16-bit map'), ('-rgb', 'ppm', 'RGB'),
                                  ('-rgb', 'pam', 'RGBA')):
        for rle in (False, True):
            path = os.path.join(work, 'netpbm_%s_%s_%d.tga' % (option.strip('-'), source, rle))
            cmd = [PAMTOTGA, option] + ([] if rle else ['-norle']) + [files[source]]
            r = run(cmd)
            if r.returncode != 0:
                results.append(('netpbm', label, 'module', 'not written: ' + r.stderr.decode().strip()[:60]))
                continue
            with open(path, 'wb') as f:
                f.write(r.stdout)
            cases.append(('netpbm', label + (' RLE' if rle else ''), path, lambda p: read_netpbm(p, work)))

    failures = 0
    for writer, form, path, read_own in cases:
        own = read_own(path)
        if own is None:
            results.append((writer, form, 'module', 'not compared: %s cannot read its own file' % writer))
            continue
        got = read_module(args.host, path, work)
        alpha = got is not None and got.native == 'RGBA'
        diff = compare(got, own.pixels, own.width, own.height, widened=stores_five_bit_channels(path), alpha=alpha)
        base = form.replace(' RLE', '').replace(' top-down', '')
        expected = EXPECTED_DIFFERENCES.get((writer, base))
        if diff is None and expected is None:
            verdict = 'match'
            if not alpha and any(p[3] != 255 for p in own.pixels):
                verdict += ' in colour; the module reads no alpha, as the descriptor declares none'
        elif diff is not None and expected is not None:
            verdict = 'differs by design: ' + expected
        elif diff is None:
            verdict = 'FAIL: matches, but the table says it differs (%s)' % expected
            failures += 1
        else:
            verdict = 'FAIL: ' + diff
            failures += 1
        results.append((writer, form, 'module', verdict + ('' if got is None else ' (module: %s, %s: %s)' % (
            got.native, writer, own.native))))
    return failures


def crafted(args, work, results):
    """Files that show where the module reads differently by design; the module's reading is
    checked, the others' is recorded."""
    def tga(image_type, depth, width, height, descriptor, pixels):
        return struct.pack('<BBBHHBHHHHBB', 0, 0, image_type, 0, 0, 0, 0, 0, width, height, depth,
                           descriptor) + pixels

    failures = 0
    cases = [
        ('right-to-left rows (descriptor bit 4)', tga(2, 24, 2, 1, 0x10, bytes([1, 2, 3, 4, 5, 6])),
         [(3, 2, 1, 255), (6, 5, 4, 255)]),
        ('16-bit pixels with bit 15 set (one attribute bit)', tga(2, 16, 2, 1, 0x01, struct.pack('<HH', 0xFC00, 0x801F)),
         [(248, 0, 0, 255), (0, 0, 248, 255)]),
        ('32-bit pixels, descriptor without alpha bits', tga(2, 32, 2, 1, 0x00, bytes([1, 2, 3, 0, 4, 5, 6, 0])),
         [(3, 2, 1, 255), (6, 5, 4, 255)]),
        ('16-bit grey (type 3, depth 16)', tga(3, 16, 2, 1, 0x00, struct.pack('<HH', 0x0421, 0x7FFF)),
         [(8, 8, 8, 255), (248, 248, 248, 255)]),
    ]
    for name, blob, module_want in cases:
        path = os.path.join(work, 'crafted.tga')
        with open(path, 'wb') as f:
            f.write(blob)
        got = read_module(args.host, path, work)
        diff = compare(got, module_want, 2, 1, alpha=False)
        results.append(('hand-made', name, 'module', 'as designed' if diff is None else 'FAIL: ' + diff))
        failures += diff is not None
        for reader, read in (('Pillow', lambda p: read_pillow(p, work)), ('stb_image', lambda p: read_stb(args.stb, p, work)),
                             ('ImageMagick', lambda p: read_magick(p, work)), ('netpbm', lambda p: read_netpbm(p, work))):
            other = read(path)
            if other is None:
                seen = 'refuses the file'
            else:
                seen = ', '.join(str(p) for p in other.pixels[:2])
            results.append(('hand-made', name, reader, 'reads ' + seen))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--host', required=True)
    parser.add_argument('--stb')
    parser.add_argument('--work', required=True)
    parser.add_argument('--table', action='store_true', help='print the results as a Markdown table')
    args = parser.parse_args()
    missing = [name for name, ok in (('python3-pil', Image is not None), ('imagemagick', os.path.exists(CONVERT)),
                                     ('netpbm', TGATOPPM and PAMTOTGA), ('libstb-dev', args.stb)) if not ok]
    if missing:
        print('skipped: missing ' + ', '.join(missing), file=sys.stderr)
        return 77
    os.makedirs(args.work, exist_ok=True)
    results = []
    failures = module_writes(args, args.work, results) + others_write(args, args.work, results) + crafted(
        args, args.work, results)
    if args.table:
        print('| Written by | Form | Read by | Result |')
        print('|---|---|---|---|')
        for row in results:
            print('| %s |' % ' | '.join(row))
    else:
        for row in results:
            print('%-12s %-40s %-12s %s' % row)
    print('%d comparisons, %d failed' % (len(results), failures), file=sys.stderr)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
