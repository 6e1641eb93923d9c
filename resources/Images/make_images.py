#!/usr/bin/env python3
"""Draws the main window's skin images (the project's own, no outside image).

Run from this folder: python3 make_images.py. Every shape is drawn from its signed distance, so edges
are smooth; PNG files are written with plain zlib, no imaging library.
"""
import math
import struct
import zlib

# The palette of the main window (also in ../GUI/Colors.plist and ../GUI/make_gui.py).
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
# The width of the main window (../GUI/make_gui.py).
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


# --- Window parts ------------------------------------------------------------------------------------------

def window_part(name, width, height, top, bottom, fill):
    c = Canvas(width, height)
    shape = box_corners(width, height, 12, top, bottom)
    c.paint(lambda x, y: cover(shape(x, y)), fill)
    c.save(name)


def gradient_part(name, width, height, top, bottom):
    c = Canvas(width, height)
    shape = box_corners(width, height, 12, top, bottom)
    c.paint(lambda x, y: cover(shape(x, y)), vertical(HEADER_TOP, HEADER_BOTTOM, height))
    # A faint light line under the top edge gives the bar some depth.
    c.paint(lambda x, y: cover(shape(x, y)) * (1.0 if y < 1.5 else 0.0), WHITE, 0.12)
    c.save(name)


# --- Status pictures ------------------------------------------------------------------------------------

def bars(name, count, on, off, off_alpha=1.0, width=34, height=24):
    c = Canvas(width, height)
    for i in range(5):
        h = 6 + i * 4.5
        x0 = 2 + i * 6.4
        shape = rounded_box(x0 + 2.2, height - 2 - h / 2, 2.2, h / 2, 1.2)
        c.paint(lambda x, y, s=shape: cover(s(x, y)), on if i < count else off, 1.0 if i < count else off_alpha)
    c.save(name)


def dot(name, colour, size=14):
    c = Canvas(size, size)
    c.paint(lambda x, y: cover(circle(size / 2, size / 2, size / 2 - 3.5)(x, y)), colour)
    c.paint(lambda x, y: cover(ring(size / 2, size / 2, size / 2 - 1.5, 2)(x, y)), colour, 0.25)
    c.save(name)


def pill(name, width, height, colour, border=None):
    c = Canvas(width, height)
    shape = rounded_box(width / 2, height / 2, width / 2 - 1, height / 2 - 1, height / 2 - 1)
    top = tuple(min(255, v * 1.08) for v in colour)
    c.paint(lambda x, y: cover(shape(x, y)), vertical(top, colour, height))
    if border:
        edge = lambda x, y: abs(shape(x, y) + 0.5) - 0.5
        c.paint(lambda x, y: cover(edge(x, y)), border)
    c.save(name)


# --- Icons ----------------------------------------------------------------------------------------------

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


def panel_button(kind):
    width, height = 57, 58
    for name, selected, colour in ((f"panel-{kind}.png", False, SLATE), (f"panel-{kind}-on.png", True, ACCENT),
                                   (f"panel-{kind}-disabled.png", False, MUTED)):
        c = Canvas(width, height)
        if selected:
            c.paint(lambda x, y: cover(rounded_box(width / 2, height / 2, width / 2 - 3, height / 2 - 2, 10)(x, y)),
                    ACCENT_LIGHT)
        shape = icon_shape(kind, width / 2, 21, 0.92)
        c.paint(lambda x, y: cover(shape(x, y)), colour)
        c.save(name)


def chevron(name, direction, width=22, height=58):
    c = Canvas(width, height)
    cx, cy = width / 2, 21
    dx = 3.5 * direction
    shape = union(segment(cx - dx, cy - 6, cx + dx, cy, 2.4), segment(cx + dx, cy, cx - dx, cy + 6, 2.4))
    c.paint(lambda x, y: cover(shape(x, y)), SLATE)
    c.save(name)


def window_button(name, kind, size=22):
    c = Canvas(size, size)
    m = size / 2
    c.paint(lambda x, y: cover(circle(m, m, m - 1)(x, y)), WHITE, 0.16)
    if kind == "close":
        shape = union(segment(m - 4, m - 4, m + 4, m + 4, 1.8), segment(m - 4, m + 4, m + 4, m - 4, 1.8))
    elif kind == "minimize":
        shape = segment(m - 4.5, m + 0.5, m + 4.5, m + 0.5, 1.8)
    elif kind == "mini":
        shape = lambda x, y: abs(rounded_box(m, m + 2.5, 5, 2.5, 1)(x, y)) - 0.8
    else:  # "main": the full window
        shape = lambda x, y: abs(rounded_box(m, m, 5, 5, 1.2)(x, y)) - 0.8
    c.paint(lambda x, y: cover(shape(x, y)), WHITE)
    c.save(name)


def help_button(name, size=24):
    c = Canvas(size, size)
    shape = icon_shape("help", size / 2, size / 2, 0.95)
    c.paint(lambda x, y: cover(shape(x, y)), SLATE)
    c.save(name)


def mini_help_button(name, size=22):
    c = Canvas(size, size)
    shape = icon_shape("help", size / 2, size / 2, 0.85)
    c.paint(lambda x, y: cover(shape(x, y)), WHITE, 0.85)
    c.save(name)


def logo(name, size=28):
    c = Canvas(size, size)
    m = size / 2
    c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 8)(x, y)), WHITE, 0.95)
    shape = icon_shape("connection", m, m - 2.5, 0.78)
    c.paint(lambda x, y: cover(shape(x, y)), HEADER_BOTTOM)
    c.save(name)


def slider(width=220, height=34):
    c = Canvas(width, height)
    c.paint(lambda x, y: cover(rounded_box(width / 2, height / 2, width / 2 - 1, height / 2 - 1, height / 2 - 1)(x, y)),
            (226, 232, 240))
    c.save("slider-background.png")
    k = Canvas(108, 28)
    k.paint(lambda x, y: cover(rounded_box(54, 15, 52, 12.5, 12.5)(x, y)), (15, 23, 42), 0.10)
    k.paint(lambda x, y: cover(rounded_box(54, 14, 52, 12, 12)(x, y)), WHITE)
    k.save("slider-knob.png")


def lock(name):
    c = Canvas(12, 14)
    shape = union(rounded_box(6, 9.5, 5, 4, 1.2), arc(6, 5.5, 3.2, 1.6, 0, 180),
                  segment(2.8, 5.5, 2.8, 7, 1.6), segment(9.2, 5.5, 9.2, 7, 1.6))
    c.paint(lambda x, y: cover(shape(x, y)), SLATE)
    c.save(name)


def main():
    gradient_part("main-header.png", WIDTH, 52, True, False)
    window_part("main-lower.png", WIDTH, 236, False, True, BACKGROUND)
    gradient_part("mini-background.png", WIDTH, 92, True, True)
    for count in range(6):
        bars(f"signal-{count}.png", count, ACCENT, MUTED)
        bars(f"mini-signal-{count}.png", count, WHITE, WHITE, 0.3)
    dot("state-idle.png", (148, 163, 184))
    dot("state-busy.png", AMBER)
    dot("state-connected.png", GREEN)
    pill("connect.png", 176, 42, GREEN)
    pill("connect-down.png", 176, 42, GREEN_DARK)
    pill("connect-disabled.png", 176, 42, MUTED)
    pill("disconnect.png", 176, 42, RED)
    pill("disconnect-down.png", 176, 42, RED_DARK)
    pill("mini-connect.png", 108, 32, GREEN)
    pill("mini-connect-down.png", 108, 32, GREEN_DARK)
    pill("mini-connect-disabled.png", 108, 32, (71, 98, 150))
    pill("mini-disconnect.png", 108, 32, RED)
    pill("mini-disconnect-down.png", 108, 32, RED_DARK)
    for kind in ("connection", "statistics", "portal", "sms", "contacts", "settings", "help"):
        panel_button(kind)
    chevron("scroll-left.png", -1)
    chevron("scroll-right.png", 1)
    for kind in ("close", "minimize", "mini", "main"):
        window_button(f"window-{kind}.png", kind)
    help_button("help-small.png")
    mini_help_button("mini-help.png")
    logo("logo.png")
    slider()
    lock("wlan-secure.png")


if __name__ == "__main__":
    main()
