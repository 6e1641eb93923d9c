#!/usr/bin/env python3
"""Draws the main window's skin images (the project's own, no outside image).

Run from this folder: python3 make_images.py. Every shape is drawn from its signed distance, so edges
are smooth; PNG files are written with plain zlib, no imaging library.
"""
import struct

from image_kit import (HEADER_TOP, HEADER_BOTTOM, BACKGROUND, ACCENT, ACCENT_LIGHT, SLATE, MUTED, GREEN,
                       GREEN_DARK, RED, RED_DARK, AMBER, WHITE, CARD_BORDER, WIDTH, clamp8, Canvas, cover,
                       rounded_box, box_corners, circle, ring, segment, union, subtract, arc, vertical, shade,
                       pill, icon_shape)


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
