#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as a Windows .ico file.

The design: a blue tile with a white monitor whose screen holds an orange "start" triangle, the
remote application coming up. Every size is drawn from the same shapes with 4x4 supersampling,
as 32-bit images with alpha, which every Windows from XP on reads. The output depends on nothing
but this file, so every build embeds the same bytes.

Usage: make_icon.py OUTPUT.ico
"""
import functools
import struct
import sys

# The sizes Windows shows from XP on: small icons, their 150 % form, large icons, tiles. Larger
# views scale the 48 up. Each costs its bytes in the exe: 1,128, 2,440, 4,264 and 9,640 (17 KiB of
# the 20 KiB of resources). Stored as PNG they would take some 2.8 KiB in all, but Windows before
# Vista reads no PNG image in an icon and would show none where it picks that size (XP's tiles
# take the 48), so every size stays a bitmap.
SIZES = (16, 24, 32, 48)
SAMPLES = 4

TILE_TOP, TILE_BOTTOM = (0x2F, 0x7B, 0xD6), (0x17, 0x3F, 0x8F)
WHITE, SCREEN, ORANGE = (0xFF, 0xFF, 0xFF), (0x0F, 0x2A, 0x5E), (0xFF, 0x9A, 0x1F)


def inside_rounded_rect(x, y, left, top, right, bottom, radius):
    if not (left <= x <= right and top <= y <= bottom):
        return False
    if left + radius <= x <= right - radius and top + radius <= y <= bottom - radius:
        return True  # away from the corners
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)


def colour_at(x, y):
    """The colour at a point of the unit square, or None outside the tile."""
    if not inside_rounded_rect(x, y, 0.02, 0.02, 0.98, 0.98, 0.18):
        return None
    # Tested only within its bounding box: most points of the tile lie outside it.
    if 0.42 <= x <= 0.64 and 0.30 <= y <= 0.56 and inside_triangle(x, y, (0.42, 0.30), (0.42, 0.56), (0.64, 0.43)):
        return ORANGE
    if inside_rounded_rect(x, y, 0.24, 0.22, 0.76, 0.64, 0.03):
        return SCREEN
    if inside_rounded_rect(x, y, 0.17, 0.16, 0.83, 0.70, 0.06):
        return WHITE  # the monitor's frame
    if inside_rounded_rect(x, y, 0.45, 0.70, 0.55, 0.78, 0.0):
        return WHITE  # its neck
    if inside_rounded_rect(x, y, 0.32, 0.77, 0.68, 0.83, 0.03):
        return WHITE  # its foot
    return tile_colour(y)


@functools.lru_cache(maxsize=None)
def tile_colour(y):
    """The tile's gradient at the height Y, the same for every point of a row of samples."""
    return tuple(round(TILE_TOP[i] + (TILE_BOTTOM[i] - TILE_TOP[i]) * y) for i in range(3))


def draw(size):
    """Rows of (r, g, b, a), top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    colour = colour_at((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    if colour:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            row.append((r // a, g // a, b // a, a * 255 // SAMPLES ** 2) if a else (0, 0, 0, 0))
        rows.append(row)
    return rows


def icon_image(size):
    """One image of the icon: a BITMAPINFOHEADER, the colours bottom-up as BGRA, the AND mask."""
    rows = draw(size)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b''.join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    images = [icon_image(size) for size in SIZES]
    directory = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        directory += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], 'wb') as out:
        out.write(directory + b''.join(images))


if __name__ == '__main__':
    main()
