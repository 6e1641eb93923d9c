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
CARD_BORDER = (226, 232, 240)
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


def bubble(name, width, height):
    """The face of the notice popups: a white card with a thin accent edge and a header band."""
    c = Canvas(width, height)
    shape = rounded_box(width / 2, height / 2, width / 2 - 1, height / 2 - 1, 12)
    c.paint(lambda x, y: cover(shape(x, y)), WHITE)
    band = lambda x, y: max(shape(x, y), y - 30)
    c.paint(lambda x, y: cover(band(x, y)), ACCENT_LIGHT)
    edge = lambda x, y: abs(shape(x, y) + 0.5) - 0.5
    c.paint(lambda x, y: cover(edge(x, y)), ACCENT)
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


def help_button(name, size=24, colour=SLATE):
    c = Canvas(size, size)
    shape = icon_shape("help", size / 2, size / 2, 0.95)
    c.paint(lambda x, y: cover(shape(x, y)), colour)
    c.save(name)


def mini_help_button(name, size=22, opacity=0.85):
    c = Canvas(size, size)
    shape = icon_shape("help", size / 2, size / 2, 0.85)
    c.paint(lambda x, y: cover(shape(x, y)), WHITE, opacity)
    c.save(name)


def logo(name, size=28):
    c = Canvas(size, size)
    m = size / 2
    c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 8)(x, y)), WHITE, 0.95)
    shape = icon_shape("connection", m, m - 2.5, 0.78)
    c.paint(lambda x, y: cover(shape(x, y)), HEADER_BOTTOM)
    c.save(name)


def app_icon(name, size=64):
    """The windows' icon: the connection sign in white on the header's blue, a rounded square."""
    c = Canvas(size, size)
    m = size / 2
    square = rounded_box(m, m, m - 1, m - 1, size * 0.22)
    c.paint(lambda x, y: cover(square(x, y)), vertical(HEADER_TOP, HEADER_BOTTOM, size))
    s = size / 28
    shape = icon_shape("connection", m, m - 2.5 * s, s)
    c.paint(lambda x, y: cover(shape(x, y)), WHITE)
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


def wifi_signal(name, level, width=24, height=18):
    """The Wi-Fi fan: a dot and three arcs; level 0 to 4 of them lit from the dot outwards."""
    c = Canvas(width, height)
    cx, cy = width / 2, height - 3
    parts = [circle(cx, cy, 2.2)] + [arc(cx, cy, r, 2.2, 45, 135) for r in (6, 10, 14)]
    for index, shape in enumerate(parts):
        c.paint(lambda x, y, shape=shape: cover(shape(x, y)), ACCENT if index < level else MUTED)
    c.save(name)


def write_gif(name, canvas, background=WHITE, threshold=0.25):
    """A GIF with one transparent colour: pixels that are mostly transparent stay clear, the others are
    laid over the background (rows are white); without a background they keep their own colour, so the
    picture has no light fringe on a coloured (selected) row. Codes are written as 9-bit literals with a
    clear code before the table would grow, so no compressor is needed."""
    colours, indices = [], []
    lookup = {}
    for r, g, b, a in canvas.pixels:
        if a < threshold:
            indices.append(0)
            continue
        if background is None:
            a = 1.0
        rgb = tuple(clamp8(v * a + (background or WHITE)[i] * (1 - a)) for i, v in enumerate((r, g, b)))
        rgb = tuple(v & 0xF8 for v in rgb)
        if rgb not in lookup:
            lookup[rgb] = len(colours) + 1
            colours.append(rgb)
        indices.append(lookup[rgb])
    assert len(colours) < 256
    palette = [(255, 255, 255)] + colours
    palette += [(0, 0, 0)] * (256 - len(palette))
    clear, end = 256, 257
    codes = []
    for i, index in enumerate(indices):
        if i % 250 == 0:
            codes.append(clear)
        codes.append(index)
    codes.append(end)
    bits, nbits, data = 0, 0, bytearray()
    for code in codes:
        bits |= code << nbits
        nbits += 9
        while nbits >= 8:
            data.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        data.append(bits & 0xFF)
    blocks = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        blocks += bytes([len(part)]) + part
    w, h = canvas.width, canvas.height
    out = bytearray(b"GIF89a") + struct.pack("<HHBBB", w, h, 0xF7, 0, 0)
    for rgb in palette:
        out += bytes(rgb)
    out += b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # transparent colour 0
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0) + bytes([8]) + blocks + b"\x00\x3B"
    with open(name, "wb") as f:
        f.write(out)


def wifi_lock(name):
    """The padlock of a protected network in the Wi-Fi list: one colour on a clear background, the keyhole
    cut out, so it reads the same on a white, an alternate or a selected row."""
    c = Canvas(14, 16)
    shape = subtract(union(rounded_box(7, 11, 5.5, 4.2, 1.2), arc(7, 6.5, 3.4, 1.7, 0, 180),
                           segment(3.6, 6.5, 3.6, 8, 1.7), segment(10.4, 6.5, 10.4, 8, 1.7)),
                     circle(7, 11, 1.3))
    c.paint(lambda x, y: cover(shape(x, y)), SLATE)
    write_gif(name, c, background=None, threshold=0.5)


def mode_button(name, kind, pressed, size=30):
    """The picture that switches to the other interface: its icon on a light rounded square."""
    c = Canvas(size, size)
    m = size / 2
    c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 8)(x, y)), ACCENT if pressed else ACCENT_LIGHT)
    colour = WHITE if pressed else ACCENT
    if kind == "wlan":
        parts = [circle(m, m + 6, 1.8)] + [arc(m, m + 6, r, 2, 45, 135) for r in (5.5, 9.5)]
        shape = union(*parts)
    else:
        shape = union(*[rounded_box(m - 6 + 4 * i, m + 5 - 2.5 * (i + 1), 1.3, 2.5 * (i + 1), 0.6)
                        for i in range(4)])
    c.paint(lambda x, y: cover(shape(x, y)), colour)
    c.save(name)


def popup_parts():
    w, h = 320, 150
    c = Canvas(w, h)
    c.paint(lambda x, y: cover(rounded_box(w / 2, h / 2, w / 2 - 0.5, h / 2 - 0.5, 14)(x, y)), CARD_BORDER)
    c.paint(lambda x, y: cover(rounded_box(w / 2, h / 2, w / 2 - 1.5, h / 2 - 1.5, 13)(x, y)), WHITE)
    c.paint(lambda x, y: cover(rounded_box(w / 2, 2.5, w / 2 - 14, 1.5, 1.5)(x, y)), ACCENT)
    c.save("popup-background.png")
    i = Canvas(24, 24)
    i.paint(lambda x, y: cover(circle(12, 12, 11.5)(x, y)), ACCENT_LIGHT)
    shape = union(circle(12, 16, 1.6), arc(12, 16, 5, 1.8, 45, 135), arc(12, 16, 8.5, 1.8, 45, 135))
    i.paint(lambda x, y: cover(shape(x, y)), ACCENT)
    i.save("popup-icon.png")


def checkbox(name, checked, size=16):
    c = Canvas(size, size)
    m = size / 2
    if checked:
        c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 3.5)(x, y)), ACCENT)
        tick = union(segment(4.2, 8.4, 6.8, 11, 1.8), segment(6.8, 11, 11.8, 5.2, 1.8))
        c.paint(lambda x, y: cover(tick(x, y)), WHITE)
    else:
        c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 3.5)(x, y)), (148, 163, 184))
        c.paint(lambda x, y: cover(rounded_box(m, m, m - 2.2, m - 2.2, 2.4)(x, y)), WHITE)
    c.save(name)


# --- The sliding advertisement panel ------------------------------------------------------------------------

ADV_WIDTH = 320
ADV_MINI_WIDTH = 250
MAIN_HEIGHT = 52 + 196 + 68 + 236
MINI_HEIGHT = 92


def right_rounded(width, height, r):
    """A rectangle filling the image whose right corners are rounded (its left edge joins the window)."""
    rounded = rounded_box(width / 2, height / 2, width / 2, height / 2, r)
    square = lambda x, y: max(-x, x - width / 2, -y, y - height)
    return union(rounded, square)


def advertisement_panels():
    w, h = ADV_WIDTH, MAIN_HEIGHT
    c = Canvas(w, h)
    shape = right_rounded(w, h, 12)
    c.paint(lambda x, y: cover(shape(x, y)), BACKGROUND)
    header = lambda x, y: max(shape(x, y), y - 52)
    c.paint(lambda x, y: cover(header(x, y)), vertical(HEADER_TOP, HEADER_BOTTOM, 52))
    c.paint(lambda x, y: cover(header(x, y)) * (1.0 if y < 1.5 else 0.0), WHITE, 0.12)
    # A hairline where the panel meets the window, below the header.
    c.paint(lambda x, y: 1.0 if x < 1 and 52 <= y < h else 0.0, CARD_BORDER)
    c.save("adv-panel.png")

    w, h = ADV_MINI_WIDTH, MINI_HEIGHT
    m = Canvas(w, h)
    shape = right_rounded(w, h, 12)
    m.paint(lambda x, y: cover(shape(x, y)), vertical(HEADER_TOP, HEADER_BOTTOM, h))
    m.paint(lambda x, y: cover(shape(x, y)) * (1.0 if y < 1.5 else 0.0), WHITE, 0.12)
    m.paint(lambda x, y: 0.18 if x < 1 else 0.0, WHITE)
    m.save("adv-mini-panel.png")


def slide_tab(name, direction, fill, arrow, fill_alpha=1.0, width=14, height=64):
    """A tab at the right edge of a view: rounded on its left side, flush with the edge on its right; the
    chevron points the way the panel moves."""
    c = Canvas(width, height)
    body = union(rounded_box(7, height / 2, 7, height / 2, 7), lambda x, y: max(7 - x, x - width, -y, y - height))
    c.paint(lambda x, y: cover(body(x, y)), fill, fill_alpha)
    cx, cy, dx = 7.5, height / 2, 2.6 * direction
    chevron_shape = union(segment(cx - dx, cy - 5, cx + dx, cy, 2.0), segment(cx + dx, cy, cx - dx, cy + 5, 2.0))
    c.paint(lambda x, y: cover(chevron_shape(x, y)), arrow)
    c.save(name)


def slide_tabs():
    slide_tab("slide-right.png", 1, ACCENT, WHITE)
    slide_tab("slide-right-down.png", 1, shade(ACCENT, 0.8), WHITE)
    slide_tab("slide-left.png", -1, ACCENT, WHITE)
    slide_tab("slide-left-down.png", -1, shade(ACCENT, 0.8), WHITE)
    slide_tab("mini-slide-right.png", 1, WHITE, WHITE, 0.22)
    slide_tab("mini-slide-right-down.png", 1, WHITE, WHITE, 0.4)
    slide_tab("mini-slide-left.png", -1, WHITE, WHITE, 0.22)
    slide_tab("mini-slide-left-down.png", -1, WHITE, WHITE, 0.4)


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
    help_button("help-small-disabled.png", colour=MUTED)
    mini_help_button("mini-help.png")
    mini_help_button("mini-help-disabled.png", opacity=0.3)
    logo("logo.png")
    app_icon("app-icon.png")
    slider()
    lock("wlan-secure.png")
    for level in range(5):
        wifi_signal(f"WiFiSignal{level}.png", level)
    wifi_lock("WiFiLock.gif")
    for kind in ("wlan", "mobile"):
        mode_button(f"mode-{kind}.png", kind, False)
        mode_button(f"mode-{kind}-down.png", kind, True)
    popup_parts()
    checkbox("checkbox-off.png", False)
    checkbox("checkbox-on.png", True)
    bubble("popup-bubble.png", 320, 120)
    advertisement_panels()
    slide_tabs()
    __import__("images_sms").main()
    __import__("images_contacts").contacts_images()
    __import__("images_conversations").main()
    __import__("images_stats").draw()
    __import__("images_settings").settings_images()


if __name__ == "__main__":
    main()
