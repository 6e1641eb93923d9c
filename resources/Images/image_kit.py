"""The palette and drawing helpers that make_images.py and the images_*.py drawings share.

Every shape is a signed distance function of (x, y); cover() turns one into pixel coverage and a Canvas
composites coverage in a colour. PNG files are written with plain zlib, no imaging library.
"""
import math
import struct
import zlib

# The palette of the main window (also in ../GUI/Colors.plist and ../GUI/gui_kit.py).
HEADER_TOP = (22, 48, 104)
HEADER_BOTTOM = (33, 86, 178)
BACKGROUND = (243, 245, 249)
ACCENT = (37, 99, 235)
ACCENT_LIGHT = (219, 234, 254)
SLATE = (100, 116, 139)
MUTED = (203, 213, 225)
GREEN = (22, 163, 74)
GREEN_DARK = (21, 128, 61)
RED = (220, 38, 38)
RED_DARK = (185, 28, 28)
AMBER = (245, 158, 11)
WHITE = (255, 255, 255)
CARD_BORDER = (226, 232, 240)
# The width of the main window (../GUI/gui_kit.py).
WIDTH = 460


def write_png(name, width, height, pixels):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            r, g, b, a = pixels[y * width + x]
            rows.extend((clamp8(r), clamp8(g), clamp8(b), clamp8(a * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(name, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
                  + chunk(b"IEND", b""))


def clamp8(v):
    return max(0, min(255, int(round(v))))


class Canvas:
    """Straight-alpha RGBA pixels (colour 0..255, alpha 0..1) with 'over' compositing."""

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.pixels = [(0.0, 0.0, 0.0, 0.0)] * (width * height)

    def paint(self, coverage, colour, alpha=1.0):
        """coverage(x, y) -> 0..1 at the pixel centre; colour is a tuple or a function of (x, y)."""
        for y in range(self.height):
            for x in range(self.width):
                c = coverage(x + 0.5, y + 0.5) * alpha
                if c <= 0:
                    continue
                src = colour(x + 0.5, y + 0.5) if callable(colour) else colour
                r, g, b, a = self.pixels[y * self.width + x]
                out_a = c + a * (1 - c)
                mix = [(src[i] * c + (r, g, b)[i] * a * (1 - c)) / out_a for i in range(3)]
                self.pixels[y * self.width + x] = (mix[0], mix[1], mix[2], out_a)

    def save(self, name):
        write_png(name, self.width, self.height, self.pixels)


def cover(distance):
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_box(cx, cy, hw, hh, r):
    def d(x, y):
        qx, qy = abs(x - cx) - hw + r, abs(y - cy) - hh + r
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def box_corners(width, height, r, top=True, bottom=True):
    """A rectangle filling the image whose top and/or bottom corners are rounded."""
    def d(x, y):
        rr = r if (y < height / 2 and top) or (y >= height / 2 and bottom) else 0
        return rounded_box(width / 2, height / 2, width / 2, height / 2, rr)(x, y) if rr else \
            max(-x, x - width, -y, y - height)
    return d


def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ring(cx, cy, r, w):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - w / 2


def segment(ax, ay, bx, by, w):
    def d(x, y):
        px, py, vx, vy = x - ax, y - ay, bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return math.hypot(px - vx * t, py - vy * t) - w / 2
    return d


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def subtract(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def arc(cx, cy, r, w, start, end):
    """A ring from angle start to end (degrees, 0 to the right, counter-clockwise, y up) with round caps."""
    a0, a1 = math.radians(start), math.radians(end)
    p0 = (cx + r * math.cos(a0), cy - r * math.sin(a0))
    p1 = (cx + r * math.cos(a1), cy - r * math.sin(a1))

    def d(x, y):
        angle = math.atan2(-(y - cy), x - cx)
        a = (angle - a0) % (2 * math.pi)
        if a <= (a1 - a0) % (2 * math.pi):
            return abs(math.hypot(x - cx, y - cy) - r) - w / 2
        return min(math.hypot(x - p0[0], y - p0[1]), math.hypot(x - p1[0], y - p1[1])) - w / 2
    return d


def vertical(top, bottom, height):
    return lambda x, y: tuple(top[i] + (bottom[i] - top[i]) * y / height for i in range(3))


def shade(colour, factor):
    return tuple(c * factor for c in colour)


def pill(name, width, height, colour, border=None):
    c = Canvas(width, height)
    shape = rounded_box(width / 2, height / 2, width / 2 - 1, height / 2 - 1, height / 2 - 1)
    top = tuple(min(255, v * 1.08) for v in colour)
    c.paint(lambda x, y: cover(shape(x, y)), vertical(top, colour, height))
    if border:
        edge = lambda x, y: abs(shape(x, y) + 0.5) - 0.5
        c.paint(lambda x, y: cover(edge(x, y)), border)
    c.save(name)


def icon_shape(kind, cx, cy, s):
    """The icon's shape, s the scale (1.0 draws it 24 points tall)."""
    if kind == "connection":
        return union(circle(cx, cy + 5 * s, 2.6 * s), segment(cx, cy + 5 * s, cx, cy + 11 * s, 2.4 * s),
                     arc(cx, cy + 5 * s, 6.5 * s, 2.2 * s, 30, 150), arc(cx, cy + 5 * s, 11 * s, 2.2 * s, 35, 145))
    if kind == "statistics":
        return union(rounded_box(cx - 7 * s, cy + 5 * s, 2.4 * s, 5 * s, 1 * s),
                     rounded_box(cx, cy + 1 * s, 2.4 * s, 9 * s, 1 * s),
                     rounded_box(cx + 7 * s, cy + 3 * s, 2.4 * s, 7 * s, 1 * s),
                     segment(cx - 11 * s, cy + 11.5 * s, cx + 11 * s, cy + 11.5 * s, 1.6 * s))
    if kind == "portal":
        return union(ring(cx, cy, 10 * s, 2 * s), segment(cx - 10 * s, cy, cx + 10 * s, cy, 1.8 * s),
                     lambda x, y: abs(math.hypot((x - cx) / 0.45, y - cy) - 10 * s) * 0.45 - 0.9 * s)
    if kind == "sms":
        body = rounded_box(cx, cy - 1.5 * s, 11 * s, 8 * s, 4 * s)
        tail = segment(cx - 5 * s, cy + 5 * s, cx - 7 * s, cy + 10.5 * s, 3 * s)
        outline = lambda x, y: abs(body(x, y) + 1 * s) - 1 * s
        lines = union(segment(cx - 6 * s, cy - 3.5 * s, cx + 6 * s, cy - 3.5 * s, 1.8 * s),
                      segment(cx - 6 * s, cy + 0.5 * s, cx + 2 * s, cy + 0.5 * s, 1.8 * s))
        return union(outline, tail, lines)
    if kind == "contacts":
        head = circle(cx, cy - 4.5 * s, 4.6 * s)
        body = subtract(circle(cx, cy + 12 * s, 9.5 * s), lambda x, y: (cy + 11 * s) - y)
        return union(head, body)
    if kind == "settings":
        def gear(x, y):
            r = math.hypot(x - cx, y - cy)
            a = math.atan2(y - cy, x - cx)
            tooth = 2.6 * s if math.cos(8 * a) > 0.2 else 0.0
            return max(r - (8 * s + tooth), 3.6 * s - r)
        return gear
    if kind == "help":
        return union(ring(cx, cy, 10.5 * s, 2 * s), arc(cx, cy - 3 * s, 3.8 * s, 2.4 * s, -70, 180),
                     segment(cx + 1.3 * s, cy + 0.6 * s, cx, cy + 2.5 * s, 2.4 * s), circle(cx, cy + 6.5 * s, 1.5 * s))
    raise ValueError(kind)
