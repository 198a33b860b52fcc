#!/usr/bin/env python3
"""Draws the program's icon, ui/quorvane.ico: one 32 x 32 image with the
16-colour standard palette (4 bits per pixel), a catalog page with an arrow
pointing up, over a transparent background.

Run it again after changing the picture: python3 tools/make_icon.py ui/quorvane.ico
"""
import struct
import sys

SIZE = 32

# The 16 colours every display offers, as (red, green, blue).
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, GREEN, NAVY, GRAY, SILVER, LIME, BLUE, WHITE = 0, 2, 4, 8, 7, 10, 12, 15

# One character per pixel, top row first; '.' is transparent.
KEY = {'.': None, 'k': BLACK, 'g': GREEN, 'n': NAVY, 'd': GRAY, 's': SILVER,
       'l': LIME, 'b': BLUE, 'w': WHITE}
PICTURE = [
    "................................",
    "...kkkkkkkkkkkkkkkkkk...........",
    "...kwwwwwwwwwwwwwwwwkk..........",
    "...kwwwwwwwwwwwwwwwwksk.........",
    "...kwnnnnnnnnnnnnwwwkssk........",
    "...kwnbbbbbbbbbbnwwwkkkkk.......",
    "...kwnnnnnnnnnnnnwwwwwwwk.......",
    "...kwwwwwwwwwwwwwwwwwwwwk.......",
    "...kwddddddddddddddddwwwk.......",
    "...kwwwwwwwwwwwwwwwwwwwwk.......",
    "...kwddddddddddddddwwwwwk.......",
    "...kwwwwwwwwwwwwwwwwwwwwk.......",
    "...kwddddddddddddddddwwwk.......",
    "...kwwwwwwwwwwwwwwwwwwwwk.......",
    "...kwdddddddddddwwwwwwwwk.......",
    "...kwwwwwwwwwwwwwwwwwwwwk.......",
    "...kwddddddddddddddddwwwk.......",
    "...kwwwwwwwwwwwwwwwkkkkkkkkk....",
    "...kwdddddddddddwwkgggggggggk...",
    "...kwwwwwwwwwwwwwkgggggllggggk..",
    "...kwddddddddddwwkggggllllgggk..",
    "...kwwwwwwwwwwwwwkgggllllllggk..",
    "...kwdddddddddwwwkggllllllllgk..",
    "...kwwwwwwwwwwwwwkgggggllggggk..",
    "...kwwwwwwwwwwwwwkgggggllggggk..",
    "...kwwwwwwwwwwwwwkgggggllggggk..",
    "...kwwwwwwwwwwwwwkgggggllggggk..",
    "...kkkkkkkkkkkkkkkgggggggggggk..",
    "..................kgggggggggk...",
    "...................kkkkkkkkk....",
    "................................",
    "................................",
]


def build():
    assert len(PICTURE) == SIZE and all(len(row) == SIZE for row in PICTURE)
    xor_rows, and_rows = [], []
    for row in reversed(PICTURE):  # a DIB is stored bottom row first
        pixels = [KEY[c] for c in row]
        xor = bytearray()
        for i in range(0, SIZE, 2):
            hi = pixels[i] or 0
            lo = pixels[i + 1] or 0
            xor.append((hi << 4) | lo)
        mask = 0
        for i, p in enumerate(pixels):
            if p is None:
                mask |= 1 << (SIZE - 1 - i)
        xor_rows.append(bytes(xor))
        and_rows.append(struct.pack('>I', mask))
    xor_bits = b''.join(xor_rows)
    and_bits = b''.join(and_rows)
    # The height counts the colour bits and the mask together.
    header = struct.pack('<IiiHHIIiiII', 40, SIZE, SIZE * 2, 1, 4, 0,
                         len(xor_bits) + len(and_bits), 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    image = header + palette + xor_bits + and_bits
    directory = struct.pack('<HHH', 0, 1, 1)
    entry = struct.pack('<BBBBHHII', SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + entry + image


if __name__ == '__main__':
    out = sys.argv[1] if len(sys.argv) > 1 else 'ui/quorvane.ico'
    with open(out, 'wb') as f:
        f.write(build())
