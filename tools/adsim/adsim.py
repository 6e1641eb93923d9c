#!/usr/bin/env python3
"""A simulated advertisement server for scripts/run: serves, on 127.0.0.1 only, the reply document the
advertisement loader reads (one item naming an image and the link it opens), an offer card drawn here (no
outside image: the shapes come from the project's own image drawing, the text is rasterised from the
DejaVu Sans outlines of the system's fonts) and the small page the card's link opens.

Usage: adsim.py --address-file FILE
The server binds a free port on 127.0.0.1, writes the reply's address to FILE and serves until it is
stopped (SIGTERM or SIGINT).
"""
import argparse
import http.server
import os
import signal
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "Images"))
from make_images import (ACCENT, ACCENT_LIGHT, GREEN, HEADER_BOTTOM, HEADER_TOP, WHITE, Canvas, circle,  # noqa: E402
                         cover, rounded_box, segment, union, vertical)

FONT_FOLDER = "/usr/share/fonts/truetype/dejavu"
# The image view of the extended view's panel: the card is drawn at its size, so that it shows unscaled.
CARD_WIDTH, CARD_HEIGHT = 278, 464


# --- Text -------------------------------------------------------------------------------------------------

class Font:
    """The outlines and advances of a TrueType font (quadratic outlines in "glyf"; "cmap" format 4)."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = data = f.read()
        count = struct.unpack_from(">H", data, 4)[0]
        self.tables = {}
        for i in range(count):
            tag, _, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
            self.tables[tag.decode("latin-1")] = (offset, length)
        head = self.tables["head"][0]
        self.units = struct.unpack_from(">H", data, head + 18)[0]
        self.long_offsets = struct.unpack_from(">h", data, head + 50)[0] == 1
        self.metrics = struct.unpack_from(">H", data, self.tables["hhea"][0] + 34)[0]
        self.glyphs = struct.unpack_from(">H", data, self.tables["maxp"][0] + 4)[0]
        self.cmap = self._read_cmap()

    def _read_cmap(self):
        data, base = self.data, self.tables["cmap"][0]
        for i in range(struct.unpack_from(">H", data, base + 2)[0]):
            platform, encoding, offset = struct.unpack_from(">HHI", data, base + 4 + 8 * i)
            table = base + offset
            if (platform, encoding) in ((3, 1), (0, 3)) and struct.unpack_from(">H", data, table)[0] == 4:
                break
        else:
            raise ValueError("no Unicode character map of format 4")
        segments = struct.unpack_from(">H", data, table + 6)[0] // 2
        ends = table + 14
        starts = ends + 2 * segments + 2
        deltas = starts + 2 * segments
        ranges = deltas + 2 * segments
        mapping = {}
        for s in range(segments):
            end, start = struct.unpack_from(">H", data, ends + 2 * s)[0], struct.unpack_from(">H", data, starts + 2 * s)[0]
            delta = struct.unpack_from(">h", data, deltas + 2 * s)[0]
            range_offset = struct.unpack_from(">H", data, ranges + 2 * s)[0]
            for code in range(start, min(end, 0xFFFE) + 1):
                if range_offset:
                    at = ranges + 2 * s + range_offset + 2 * (code - start)
                    glyph = struct.unpack_from(">H", data, at)[0]
                    glyph = (glyph + delta) & 0xFFFF if glyph else 0
                else:
                    glyph = (code + delta) & 0xFFFF
                if glyph:
                    mapping[code] = glyph
        return mapping

    def glyph(self, char):
        return self.cmap.get(ord(char), 0)

    def advance(self, glyph):
        index = min(glyph, self.metrics - 1)
        return struct.unpack_from(">H", self.data, self.tables["hmtx"][0] + 4 * index)[0]

    def _glyph_range(self, glyph):
        loca = self.tables["loca"][0]
        if self.long_offsets:
            start, end = struct.unpack_from(">II", self.data, loca + 4 * glyph)
        else:
            start, end = (2 * v for v in struct.unpack_from(">HH", self.data, loca + 2 * glyph))
        return self.tables["glyf"][0] + start, end - start

    def contours(self, glyph, dx=0, dy=0):
        """The glyph's closed contours as lists of (x, y, on_curve) in font units."""
        at, length = self._glyph_range(glyph)
        if length == 0:
            return []
        data = self.data
        count = struct.unpack_from(">h", data, at)[0]
        if count < 0:
            # A composite: its parts placed at their offsets (the fonts used here need no part scaled).
            result, p = [], at + 10
            while True:
                flags, part = struct.unpack_from(">HH", data, p)
                p += 4
                if flags & 0x1:
                    ox, oy = struct.unpack_from(">hh", data, p)
                    p += 4
                else:
                    ox, oy = struct.unpack_from(">bb", data, p)
                    p += 2
                p += 2 if flags & 0x8 else 4 if flags & 0x40 else 8 if flags & 0x80 else 0
                result += self.contours(part, dx + ox, dy + oy)
                if not flags & 0x20:
                    return result
        ends = struct.unpack_from(">%dH" % count, data, at + 10)
        points = ends[-1] + 1
        p = at + 10 + 2 * count
        p += 2 + struct.unpack_from(">H", data, p)[0]
        flags = []
        while len(flags) < points:
            flag = data[p]
            p += 1
            repeat = 0
            if flag & 0x8:
                repeat = data[p]
                p += 1
            flags += [flag] * (repeat + 1)
        coordinates = []
        for short, same in ((0x2, 0x10), (0x4, 0x20)):
            value, values = 0, []
            for flag in flags:
                if flag & short:
                    step = data[p]
                    p += 1
                    value += step if flag & same else -step
                elif not flag & same:
                    value += struct.unpack_from(">h", data, p)[0]
                    p += 2
                values.append(value)
            coordinates.append(values)
        xs, ys = coordinates
        result, first = [], 0
        for end in ends:
            result.append([(xs[i] + dx, ys[i] + dy, bool(flags[i] & 0x1)) for i in range(first, end + 1)])
            first = end + 1
        return result


def outline_edges(points, steps=6):
    """The line segments of a closed quadratic contour (off-curve points between two off-curve points
    imply the on-curve point midway)."""
    n = len(points)
    start = next((i for i in range(n) if points[i][2]), None)
    if start is None:
        a, b = points[0], points[1]
        points = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2, True)] + points[1:] + points[:1]
        n, start = len(points), 0
    ordered = points[start:] + points[:start] + [points[start]]
    edges, current, control = [], ordered[0][:2], None
    for x, y, on in ordered[1:]:
        if on:
            if control is None:
                edges.append((current, (x, y)))
            else:
                edges += quadratic(current, control, (x, y), steps)
            current, control = (x, y), None
        elif control is None:
            control = (x, y)
        else:
            middle = ((control[0] + x) / 2, (control[1] + y) / 2)
            edges += quadratic(current, control, middle, steps)
            current, control = middle, (x, y)
    if control is not None:
        edges += quadratic(current, control, ordered[0][:2], steps)
    return edges


def quadratic(a, c, b, steps):
    previous, edges = a, []
    for i in range(1, steps + 1):
        t = i / steps
        u = 1 - t
        point = (u * u * a[0] + 2 * u * t * c[0] + t * t * b[0], u * u * a[1] + 2 * u * t * c[1] + t * t * b[1])
        edges.append((previous, point))
        previous = point
    return edges


def text_width(font, text, size):
    return sum(font.advance(font.glyph(ch)) for ch in text) * size / font.units


def text_mask(font, text, x, baseline, size, samples=5):
    """The coverage (0..1) of the text's pixels, keyed by (column, row): non-zero winding, sampled on
    `samples` lines per pixel row with exact coverage along each line."""
    scale = size / font.units
    edges, pen = [], x
    for ch in text:
        glyph = font.glyph(ch)
        for contour in font.contours(glyph):
            for (x0, y0), (x1, y1) in outline_edges(contour):
                edges.append((pen + x0 * scale, baseline - y0 * scale, pen + x1 * scale, baseline - y1 * scale))
        pen += font.advance(glyph) * scale
    if not edges:
        return {}
    top = int(min(min(e[1], e[3]) for e in edges))
    bottom = int(max(max(e[1], e[3]) for e in edges)) + 1
    mask = {}
    for row in range(top, bottom + 1):
        for s in range(samples):
            y = row + (s + 0.5) / samples
            crossings = []
            for x0, y0, x1, y1 in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    crossings.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0), 1 if y1 > y0 else -1))
            crossings.sort()
            winding = 0
            for i, (cx, direction) in enumerate(crossings[:-1]):
                winding += direction
                if winding:
                    add_span(mask, row, cx, crossings[i + 1][0], 1 / samples)
    return mask


def add_span(mask, row, left, right, weight):
    column = int(left)
    while column < right:
        covered = min(right, column + 1) - max(left, column)
        if covered > 0:
            mask[(column, row)] = mask.get((column, row), 0.0) + covered * weight
        column += 1


def paint_text(canvas, font, text, x, baseline, size, colour, alpha=1.0, centre=False):
    if centre:
        x -= text_width(font, text, size) / 2
    mask = text_mask(font, text, x, baseline, size)
    canvas.paint(lambda px, py: min(1.0, mask.get((int(px), int(py)), 0.0)), colour, alpha)


# --- The offer card ---------------------------------------------------------------------------------------

def offer_card(path):
    regular = Font(os.path.join(FONT_FOLDER, "DejaVuSans.ttf"))
    bold = Font(os.path.join(FONT_FOLDER, "DejaVuSans-Bold.ttf"))
    w, h = CARD_WIDTH, CARD_HEIGHT
    c = Canvas(w, h)
    # The card stands inside the panel card's rounded border: its corners follow that border's.
    shape = rounded_box(w / 2, h / 2, w / 2, h / 2, 7)
    c.paint(lambda x, y: cover(shape(x, y)), vertical(HEADER_TOP, HEADER_BOTTOM, h))
    # Soft light circles behind the emblem.
    c.paint(lambda x, y: cover(max(shape(x, y), circle(w - 30, 40, 110)(x, y))), WHITE, 0.05)
    c.paint(lambda x, y: cover(max(shape(x, y), circle(30, 150, 70)(x, y))), WHITE, 0.04)

    # The emblem: a globe with a signal over it.
    cx, cy, r = w / 2, 88, 38
    c.paint(lambda x, y: cover(circle(cx, cy, r)(x, y)), WHITE, 0.14)
    globe = union(
        lambda x, y: abs(((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - 24) - 1.4,
        lambda x, y: abs((((x - cx) / 0.45) ** 2 + (y - cy) ** 2) ** 0.5 - 24) * 0.45 - 1.4,
        lambda x, y: max(abs(x - cx) - 1.4, abs(y - cy) - 24),
        lambda x, y: max(abs(y - cy) - 1.4, abs(x - cx) - 24),
        lambda x, y: max(abs(y - cy + 12) - 1.2, ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - 24),
        lambda x, y: max(abs(y - cy - 12) - 1.2, ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5 - 24),
    )
    c.paint(lambda x, y: cover(globe(x, y)), WHITE)

    paint_text(c, bold, "TRAVEL DATA PASS", w / 2, 160, 12, ACCENT_LIGHT, centre=True)
    paint_text(c, bold, "10 GB", w / 2, 210, 44, WHITE, centre=True)
    paint_text(c, regular, "for 30 days in 40 countries", w / 2, 236, 13.5, WHITE, 0.9, centre=True)

    # What the pass brings, each with a tick.
    c.paint(lambda x, y: cover(max(abs(y - 262) - 0.5, abs(x - w / 2) - (w / 2 - 28))), WHITE, 0.2)
    for i, line in enumerate(("No roaming charges", "Starts when you connect", "Ends by itself")):
        y0 = 292 + 28 * i
        badge = circle(34, y0 - 5, 8.5)
        c.paint(lambda x, y, b=badge: cover(b(x, y)), GREEN)
        tick = union(segment(30, y0 - 5, 33, y0 - 2, 2), segment(33, y0 - 2, 38.5, y0 - 8.5, 2))
        c.paint(lambda x, y, t=tick: cover(t(x, y)), WHITE)
        paint_text(c, regular, line, 52, y0, 13, WHITE)

    # The button and the price.
    button = rounded_box(w / 2, 396, w / 2 - 28, 20, 20)
    c.paint(lambda x, y: cover(button(x, y)), WHITE)
    paint_text(c, bold, "Get the pass", w / 2, 401, 14, ACCENT, centre=True)
    paint_text(c, regular, "\u20ac9.99 once \u00b7 no contract", w / 2, 442, 11.5, ACCENT_LIGHT, 0.85, centre=True)
    c.save(path)


# --- The server -------------------------------------------------------------------------------------------

def reply(base):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<ADS>\n <ITEM>\n'
            f'  <IMGLINK>{base}/offer</IMGLINK>\n'
            f'  <IMGURL>{base}/offer.png</IMGURL>\n'
            '  <TITLE>Travel data pass</TITLE>\n'
            '  <IMGTEXT>10 GB for 30 days in 40 countries</IMGTEXT>\n'
            ' </ITEM>\n</ADS>\n').encode()


PAGE = b"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Travel data pass</title></head>
<body style="font-family: sans-serif; margin: 3em">
<h1>Travel data pass</h1>
<p>10 GB for 30 days in 40 countries. This offer comes from the simulated advertisement server of
scripts/run: there is nothing to buy.</p>
</body></html>
"""


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "adsim"
    documents = {}

    def do_GET(self):
        document = self.documents.get(self.path.split("?", 1)[0])
        if document is None:
            self.send_error(404)
            return
        kind, body = document
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    parser = argparse.ArgumentParser(description="Serves a simulated advertisement on 127.0.0.1.")
    parser.add_argument("--address-file", required=True, help="where the reply's address is written")
    arguments = parser.parse_args()
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    base = "http://127.0.0.1:%d" % server.server_address[1]
    # The address is given out as soon as the port is bound: requests wait in the listen queue while the
    # card is drawn (a few seconds, well before a connection is up).
    partial = arguments.address_file + ".new"
    with open(partial, "w") as f:
        f.write(base + "/advertisement.xml\n")
    os.replace(partial, arguments.address_file)
    image = arguments.address_file + ".png"
    offer_card(image)
    with open(image, "rb") as f:
        Handler.documents = {
            "/advertisement.xml": ("text/xml; charset=utf-8", reply(base)),
            "/offer.png": ("image/png", f.read()),
            "/offer": ("text/html; charset=utf-8", PAGE),
        }
    os.remove(image)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
