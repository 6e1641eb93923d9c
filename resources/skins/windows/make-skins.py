#!/usr/bin/env python3
"""Draws the window skins of this folder (the project's own): rounded faces with transparent corners
and a notch, so that a frameless window's shape follows the image's alpha. Run it here to redraw them."""
import struct
import zlib


def png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        f.write(chunk(b"IEND", b""))


def inside_rounded(x, y, width, height, radius):
    cx = min(max(x, radius), width - 1 - radius)
    cy = min(max(y, radius), height - 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def face(width, height, radius, top, bottom, notch):
    """A rounded face, a vertical gradient from top to bottom colour, a lighter title strip, a one-pixel
    rim, and a transparent notch (x0, x1, depth) cut into the bottom edge."""
    def pixel(x, y):
        if not inside_rounded(x, y, width, height, radius):
            return (0, 0, 0, 0)
        if notch and notch[0] <= x < notch[1] and y >= height - notch[2]:
            return (0, 0, 0, 0)
        if x in (0, width - 1) or y in (0, height - 1):
            return (20, 30, 40, 255)
        t = y / (height - 1)
        colour = [round(a + (b - a) * t) for a, b in zip(top, bottom)]
        if y < 22:
            colour = [min(255, c + 40) for c in colour]
        if not inside_rounded(x, y, width, height, radius - 1):
            colour = [20, 30, 40]
        return (*colour, 255)
    return pixel


png("extended.png", 240, 140, face(240, 140, 16, (40, 90, 150), (20, 45, 80), (100, 140, 12)))
png("extended-tall.png", 240, 180, face(240, 180, 16, (40, 90, 150), (20, 45, 80), (100, 140, 12)))
png("mini.png", 160, 60, face(160, 60, 12, (150, 80, 40), (80, 40, 20), None))
