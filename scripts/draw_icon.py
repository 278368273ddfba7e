#!/usr/bin/env python3
"""Draws the program's icon, resources/Resources/Mardotel.ico.

A blue rounded tile with a white path through five nodes (the work handed from
stage to stage) and an amber node where the path turns. Drawn with the standard
library only: each size is rendered from the same shapes with 4 x 4 samples a
pixel, and stored in the icon file as a 32-bit image with its mask, the form
every reader of icon files (the Qt host's among them) takes.

    python3 scripts/draw_icon.py [output]
"""
import struct
import sys

SIZES = (16, 24, 32, 48, 64, 128)
SAMPLES = 4

BORDER = (0x1F, 0x4E, 0x79)
TILE = (0x2E, 0x75, 0xB6)
WHITE = (0xFF, 0xFF, 0xFF)
AMBER = (0xF4, 0xB1, 0x83)

# The shapes on a 256 x 256 canvas, painted in order.
PATH = [(60, 192), (60, 70), (128, 150), (196, 70), (196, 192)]


def in_round_rect(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def near_segment(x, y, a, b, half):
    (ax, ay), (bx, by) = a, b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= half * half


def colour_at(x, y):
    """The colour at canvas point x, y, or None outside the tile."""
    if not in_round_rect(x, y, 8, 8, 248, 248, 44):
        return None
    colour = BORDER
    if in_round_rect(x, y, 20, 20, 236, 236, 34):
        colour = TILE
    if any(near_segment(x, y, PATH[i], PATH[i + 1], 11) for i in range(len(PATH) - 1)):
        colour = WHITE
    for index, (nx, ny) in enumerate(PATH):
        radius = 22 if index == 2 else 16
        if (x - nx) ** 2 + (y - ny) ** 2 <= radius * radius:
            colour = AMBER if index == 2 else WHITE
    return colour


def render(size):
    """Rows top to bottom of (r, g, b, a) pixels."""
    scale = 256.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
                    if c is not None:
                        r, g, b, a = r + c[0], g + c[1], b + c[2], a + 1
            n = SAMPLES * SAMPLES
            row.append((r // a, g // a, b // a, a * 255 // n) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def dib(size, rows):
    """A 32-bit image with its AND mask, bottom row first, as icon files hold it."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for row in reversed(rows):
        for r, g, b, a in row:
            pixels += bytes((b, g, r, a))
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def main():
    output = sys.argv[1] if len(sys.argv) > 1 else "resources/Resources/Mardotel.ico"
    images = [dib(size, render(size)) for size in SIZES]
    data = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        data += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    for image in images:
        data += image
    with open(output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
