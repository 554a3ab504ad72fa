#!/bin/bash
# Regenerates the committed pictures in res/ from the SVGs beside this script.
# Run by hand after changing any SVG; the build only uses the outputs.
# Python writes every output file itself so that the headers are exactly what
# the program loads, and so that no tool can slip a timestamp into the bytes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
res=$(dirname "$here")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Order is the image index the program uses in the identity bar.
strip=(user-domain user-local computer server info floppy shortcut)

png() { # svg size
    rsvg-convert -w "$2" -h "$2" -o "$tmp/$1-$2.png" "$here/$1.svg"
}

for size in 16 20 24 32; do
    for name in "${strip[@]}" check; do
        png "$name" "$size"
    done
done
# The detailed icon turns to mush below 32 px, so each smaller size has a drawing on its own grid.
png brimstad-16 16
png brimstad-20 20
png brimstad-24 24
for size in 32 40 48 64 96 128 256; do
    png brimstad "$size"
done

python3 - "$tmp" "$res" "${strip[@]}" <<'PY'
import struct, sys, zlib

tmp, res, names = sys.argv[1], sys.argv[2], sys.argv[3:]

def read_png(path):
    """Return (w, h, rows of RGBA bytes) for the 8-bit RGBA PNGs rsvg-convert writes."""
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n', path
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype, _, _, interlace = struct.unpack('>IIBBBBB', body)
            assert (depth, ctype, interlace) == (8, 6, 0), (path, depth, ctype, interlace)
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    raw = zlib.decompress(idat)
    stride, rows, prev = w * 4, [], bytearray(w * 4)
    for y in range(h):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pr = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pr) & 255
        rows.append(bytes(line))
        prev = line
    return w, h, rows

def clean(rows):
    # A pixel nobody can see carries no colour, so masks and blends stay exact.
    out = []
    for r in rows:
        r = bytearray(r)
        for i in range(0, len(r), 4):
            if r[i + 3] == 0:
                r[i:i + 4] = b'\0\0\0\0'
        out.append(bytes(r))
    return out

def bgra_bottom_up(rows):
    out = bytearray()
    for r in reversed(rows):
        for i in range(0, len(r), 4):
            out += bytes((r[i + 2], r[i + 1], r[i], r[i + 3]))
    return bytes(out)

def write_png(w, h, rows):
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\0' + r for r in rows)
    return (b'\x89PNG\r\n\x1a\n'
            + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0))
            + chunk(b'IDAT', zlib.compress(raw, 9))
            + chunk(b'IEND', b''))

def write_bmp(path, w, h, rows):
    pixels = bgra_bottom_up(rows)
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 32, 0, len(pixels), 2835, 2835, 0, 0)
    head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(pixels), 0, 0, 14 + len(info))
    open(path, 'wb').write(head + info + pixels)

def icon_dib(w, h, rows):
    pixels = bgra_bottom_up(rows)
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        line = bytearray(mask_stride)
        for x in range(w):
            if r[x * 4 + 3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += line
    info = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return info + pixels + bytes(mask)

def write_ico(path, images):
    """images: list of (size, payload), each a DIB or a PNG (see ico_image)."""
    entries, blobs, offset = b'', b'', 6 + 16 * len(images)
    for size, blob in images:
        dim = 0 if size >= 256 else size
        entries += struct.pack('<BBBBHHII', dim, dim, 0, 0, 1, 32, len(blob), offset)
        blobs += blob
        offset += len(blob)
    open(path, 'wb').write(struct.pack('<HHH', 0, 1, len(images)) + entries + blobs)

def load(name, size):
    w, h, rows = read_png(f'{tmp}/{name}-{size}.png')
    assert (w, h) == (size, size), (name, size, w, h)
    return clean(rows)

for size in (16, 20, 24, 32):
    parts = [load(n, size) for n in names]
    rows = [b''.join(p[y] for p in parts) for y in range(size)]
    write_bmp(f'{res}/status{size}.bmp', size * len(names), size, rows)
    # The button's glyph: a bitmap like the bar's, which an image list takes far faster than
    # an icon.
    write_bmp(f'{res}/check{size}.bmp', size, size, load('check', size))

def ico_image(name, size):
    """From 32 px up as PNG, which Vista and later read, at a fraction of the DIB's bytes;
    smaller as DIB, which every loader reads and where PNG saves little."""
    rows = load(name, size)
    if size >= 32:
        return size, write_png(size, size, rows)
    return size, icon_dib(size, size, rows)

write_ico(f'{res}/Brimstad.ico',
          [ico_image('brimstad-16', 16), ico_image('brimstad-20', 20), ico_image('brimstad-24', 24)]
          + [ico_image('brimstad', s) for s in (32, 40, 48, 64, 96, 128, 256)])
PY
