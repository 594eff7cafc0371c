#!/usr/bin/env python3
"""Draws the control's 16 x 16 toolbox bitmap (4 bits per pixel) as a BMP.

Run once when the picture changes: python3 make_bitmap.py NuboControl.bmp
"""
import struct
import sys

# The 16 colours of the standard VGA palette, as B, G, R, 0.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
    (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
    (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]

# A padlock: '.' background (silver), '#' dark grey, 'o' blue body, '*' keyhole (white).
PICTURE = [
    "................",
    ".....######.....",
    "....##....##....",
    "...##......##...",
    "...#........#...",
    "...#........#...",
    "..############..",
    "..#oooooooooo#..",
    "..#oooo**oooo#..",
    "..#oooo**oooo#..",
    "..#ooooo*oooo#..",
    "..#ooooo*oooo#..",
    "..#oooooooooo#..",
    "..#oooooooooo#..",
    "..############..",
    "................",
]
INDEX = {".": 7, "#": 8, "o": 12, "*": 15}


def main(path):
    rows = []
    for line in reversed(PICTURE):  # bottom-up rows
        line = line[:16].ljust(16, ".")
        nibbles = [INDEX[c] for c in line]
        rows.append(bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, 16, 2)))
    pixels = b"".join(rows)  # 8 bytes a row: already a multiple of 4
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    info = struct.pack("<IiiHHIIiiII", 40, 16, 16, 1, 4, 0, len(pixels), 2835, 2835, 16, 0)
    offset = 14 + len(info) + len(palette)
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(header + info + palette + pixels)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "NuboControl.bmp")
