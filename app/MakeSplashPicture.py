#!/usr/bin/env python3
"""Draws the splash window's picture, Splash.png (486 x 347), next to this script.

Plain Python, no imaging library: every pixel is computed from a few shapes
(background gradient, film strip, check mark, block letters) and written as
an 8-bit RGB PNG. Run it again after changing the drawing and commit both.
"""

import math
import os
import struct
import zlib

WIDTH, HEIGHT = 486, 347

# 5 x 7 block letters, one string per row, "#" for a lit cell.
GLYPHS = {
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "C": [".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."],
    "D": ["####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "H": ["#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "K": ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}


def lerp(a, b, t):
    return tuple(round(x + (y - x) * t) for x, y in zip(a, b))


def blend(base, colour, alpha):
    return lerp(base, colour, max(0.0, min(1.0, alpha)))


def coverage(distance):
    """Share of a pixel inside a shape whose edge is `distance` pixels away (negative: inside)."""
    return max(0.0, min(1.0, 0.5 - distance))


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def text_cells(text, left, top, cell):
    """The lit cells of `text` as (x0, y0, x1, y1) rectangles."""
    cells = []
    for index, letter in enumerate(text):
        x_origin = left + index * 6 * cell
        for row, pattern in enumerate(GLYPHS[letter]):
            for column, mark in enumerate(pattern):
                if mark == "#":
                    x0 = x_origin + column * cell
                    y0 = top + row * cell
                    cells.append((x0, y0, x0 + cell, y0 + cell))
    return cells


def centred_text(text, top, cell):
    width = (len(text) * 6 - 1) * cell
    return text_cells(text, (WIDTH - width) // 2, top, cell)


TITLE = centred_text("VANTORIX", 40, 7)
SUBTITLE = centred_text("MEDIA CONFORMANCE CHECKER", 106, 2)
LETTER_CELLS = {}
for x0, y0, x1, y1 in TITLE + SUBTITLE:
    for y in range(y0, y1):
        for x in range(x0, x1):
            LETTER_CELLS[(x, y)] = True

STRIP_TOP, STRIP_BOTTOM = 160, 250
RING_X, RING_Y, RING_RADIUS, RING_WIDTH = 392, 205, 52, 7
CHECK = [(366, 206), (386, 226), (420, 184)]


def background(x, y):
    if y >= 292:
        return (8, 14, 28)
    return lerp((10, 22, 46), (16, 70, 92), y / 292)


def film_strip(colour, x, y):
    if not STRIP_TOP <= y < STRIP_BOTTOM:
        return colour
    colour = (22, 24, 30)
    # Sprocket holes along both edges.
    if (y < STRIP_TOP + 16 or y >= STRIP_BOTTOM - 16) and x % 24 in range(6, 18):
        if STRIP_TOP + 5 <= y < STRIP_TOP + 12 or STRIP_BOTTOM - 12 <= y < STRIP_BOTTOM - 5:
            return (150, 160, 170)
    # Frames between the hole rows, with a thin gap between them.
    if STRIP_TOP + 20 <= y < STRIP_BOTTOM - 20 and x % 80 >= 4:
        shade = 0.35 + 0.25 * math.sin((x // 80) * 1.7)
        return lerp((30, 50, 80), (70, 130, 160), shade)
    return colour


def check_mark(colour, x, y):
    px, py = x + 0.5, y + 0.5
    ring = abs(math.hypot(px - RING_X, py - RING_Y) - RING_RADIUS) - RING_WIDTH / 2
    colour = blend(colour, (12, 20, 36), coverage(math.hypot(px - RING_X, py - RING_Y) - RING_RADIUS))
    colour = blend(colour, (90, 210, 130), coverage(ring))
    stroke = min(segment_distance(px, py, *CHECK[0], *CHECK[1]), segment_distance(px, py, *CHECK[1], *CHECK[2]))
    return blend(colour, (120, 235, 150), coverage(stroke - 6))


def letters(colour, x, y):
    return (245, 248, 252) if (x, y) in LETTER_CELLS else colour


def pixel(x, y):
    colour = background(x, y)
    colour = film_strip(colour, x, y)
    colour = check_mark(colour, x, y)
    return letters(colour, x, y)


def png_chunk(kind, data):
    chunk = kind + data
    return struct.pack(">I", len(data)) + chunk + struct.pack(">I", zlib.crc32(chunk) & 0xFFFFFFFF)


def main():
    rows = bytearray()
    for y in range(HEIGHT):
        rows.append(0)  # filter: none
        for x in range(WIDTH):
            rows.extend(pixel(x, y))
    header = struct.pack(">IIBBBBB", WIDTH, HEIGHT, 8, 2, 0, 0, 0)
    png = b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
    png += png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + png_chunk(b"IEND", b"")
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "Splash.png")
    with open(path, "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
