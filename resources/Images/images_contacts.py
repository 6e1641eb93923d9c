"""The contacts panel's small buttons and folder icons, drawn like the other skin images."""
from image_kit import (ACCENT, ACCENT_LIGHT, MUTED, RED, SLATE, WHITE, Canvas, arc, circle, cover, icon_shape,
                         ring, rounded_box, segment, shade, subtract, union)


def glyph(kind, m, s):
    """A 20-point glyph centred at (m, m), s the scale."""
    if kind == "modify":  # a pencil
        return union(segment(m - 5 * s, m + 5 * s, m + 4 * s, m - 4 * s, 3.2 * s),
                     segment(m - 6.5 * s, m + 6.5 * s, m - 5 * s, m + 5 * s, 1.4 * s))
    if kind == "save":  # a tick
        return union(segment(m - 6 * s, m + 0.5 * s, m - 2 * s, m + 4.5 * s, 2.4 * s),
                     segment(m - 2 * s, m + 4.5 * s, m + 6 * s, m - 4.5 * s, 2.4 * s))
    if kind == "delete":  # a bin
        body = lambda x, y: abs(rounded_box(m, m + 2 * s, 4.5 * s, 5 * s, 1.2 * s)(x, y)) - 0.8 * s
        return union(body, segment(m - 6.5 * s, m - 4.5 * s, m + 6.5 * s, m - 4.5 * s, 1.6 * s),
                     segment(m - 2 * s, m - 6.5 * s, m + 2 * s, m - 6.5 * s, 1.6 * s),
                     segment(m - 1.6 * s, m, m - 1.6 * s, m + 4 * s, 1.2 * s),
                     segment(m + 1.6 * s, m, m + 1.6 * s, m + 4 * s, 1.2 * s))
    if kind == "sms":
        return icon_shape("sms", m, m, 0.62 * s)
    if kind == "new":  # a person with a plus
        person = union(circle(m - 2 * s, m - 3 * s, 3.2 * s),
                       subtract(circle(m - 2 * s, m + 8 * s, 6.5 * s), lambda x, y: (m + 7 * s) - y))
        plus = union(segment(m + 6 * s, m - 6 * s, m + 6 * s, m, 1.8 * s),
                     segment(m + 3 * s, m - 3 * s, m + 9 * s, m - 3 * s, 1.8 * s))
        return union(person, plus)
    if kind in ("import", "export"):  # a tray with an arrow into it or out of it
        tray = union(segment(m - 7 * s, m + 2 * s, m - 7 * s, m + 7 * s, 1.8 * s),
                     segment(m - 7 * s, m + 7 * s, m + 7 * s, m + 7 * s, 1.8 * s),
                     segment(m + 7 * s, m + 7 * s, m + 7 * s, m + 2 * s, 1.8 * s))
        tip_y = m + 3 * s if kind == "import" else m - 7.5 * s
        tail_y = m - 7.5 * s if kind == "import" else m + 3 * s
        d = 3.5 * s if kind == "import" else -3.5 * s
        arrow = union(segment(m, tail_y, m, tip_y, 1.8 * s), segment(m - 3.5 * s, tip_y - d, m, tip_y, 1.8 * s),
                      segment(m + 3.5 * s, tip_y - d, m, tip_y, 1.8 * s))
        return union(tray, arrow)
    if kind == "order":  # A over Z with a down arrow
        return union(segment(m - 6 * s, m - 7 * s, m - 6 * s, m + 7 * s, 1.8 * s),
                     segment(m - 9 * s, m + 4 * s, m - 6 * s, m + 7.5 * s, 1.8 * s),
                     segment(m - 3 * s, m + 4 * s, m - 6 * s, m + 7.5 * s, 1.8 * s),
                     segment(m, m - 6 * s, m + 7 * s, m - 6 * s, 1.6 * s),
                     segment(m, m - 1 * s, m + 5 * s, m - 1 * s, 1.6 * s),
                     segment(m, m + 4 * s, m + 3 * s, m + 4 * s, 1.6 * s))
    if kind == "source":  # a small card
        card = lambda x, y: abs(rounded_box(m, m, 6.5 * s, 7.5 * s, 1.6 * s)(x, y)) - 0.8 * s
        return union(card, circle(m, m - 2 * s, 2.2 * s), arc(m, m + 5 * s, 3.4 * s, 1.4 * s, 20, 160))
    raise ValueError(kind)


def small_button(name, kind, colour, background=None, size=24):
    c = Canvas(size, size)
    m = size / 2
    if background:
        c.paint(lambda x, y: cover(rounded_box(m, m, m - 1, m - 1, 6)(x, y)), background)
    shape = glyph(kind, m, size / 20)
    c.paint(lambda x, y: cover(shape(x, y)), colour)
    c.save(name)


def contacts_images():
    for kind in ("modify", "save", "sms", "new", "import", "export", "order"):
        small_button(f"contact-{kind}.png", kind, SLATE)
        small_button(f"contact-{kind}-down.png", kind, ACCENT, ACCENT_LIGHT)
    small_button("contact-delete.png", "delete", SLATE)
    small_button("contact-delete-down.png", "delete", RED, (254, 226, 226))
    small_button("contact-new-disabled.png", "new", MUTED)
    small_button("contact-order-on.png", "order", ACCENT, ACCENT_LIGHT)
    small_button("contact-source.png", "source", ACCENT, size=20)
