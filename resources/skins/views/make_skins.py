#!/usr/bin/env python3
"""Draws the skin images of the views' screenshots and tests (the project's own, no outside image).

Run from this folder: python3 make_skins.py. Writes PNG files with plain zlib, no imaging library.
"""
import math
import struct
import zlib


def write_png(name, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                  + chunk(b"IEND", b""))


def rounded_inside(x, y, width, height, radius):
    """Coverage (0..1) of the pixel by a rectangle with rounded corners."""
    cx = min(max(x + 0.5, radius), width - radius)
    cy = min(max(y + 0.5, radius), height - radius)
    distance = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    return max(0.0, min(1.0, radius - distance + 0.5))


def panel(name, width, height, top, bottom, border):
    def pixel(x, y):
        cover = rounded_inside(x, y, width, height, 10)
        inner = rounded_inside(x - 1, y - 1, width - 2, height - 2, 9)
        t = y / (height - 1)
        fill = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
        colour = [fill[i] * inner + border[i] * (1 - inner) for i in range(3)]
        return colour + [255 * cover]
    write_png(name, width, height, pixel)


def dot(name, size, colour):
    def pixel(x, y):
        r = size / 2 - 1
        d = math.hypot(x + 0.5 - size / 2, y + 0.5 - size / 2)
        cover = max(0.0, min(1.0, r - d + 0.5))
        light = max(0.0, 1 - math.hypot(x + 0.5 - size * 0.35, y + 0.5 - size * 0.35) / r)
        return [colour[i] + (255 - colour[i]) * light * 0.6 for i in range(3)] + [255 * cover]
    write_png(name, size, size, pixel)


def bars(name, width, height, colour, count):
    def pixel(x, y):
        bar = x // 6
        inside = x % 6 < 4 and y >= height - (bar + 1) * height // 4
        on = bar < count
        c = colour if on else (190, 196, 204)
        return list(c) + [255 if inside else 0]
    write_png(name, width, height, pixel)


panel("panel.png", 120, 80, (74, 124, 189), (34, 70, 128), (20, 40, 80))
panel("panel-selected.png", 120, 80, (240, 170, 60), (200, 120, 30), (120, 70, 10))
panel("page-a.png", 140, 60, (240, 190, 80), (210, 140, 40), (140, 90, 20))
panel("page-b.png", 140, 60, (120, 200, 140), (60, 150, 90), (30, 90, 50))
dot("online.png", 16, (40, 170, 70))
dot("offline.png", 16, (150, 150, 160))
bars("bars.png", 24, 16, (40, 110, 200), 3)
