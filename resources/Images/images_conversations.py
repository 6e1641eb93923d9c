"""The conversation list's and the message bubbles' small buttons: reply, forward, delete, save contact,
and the new-message mark. Called from make_images.py; the drawing helpers are image_kit.py's."""
from image_kit import (ACCENT, ACCENT_LIGHT, MUTED, RED, SLATE, Canvas, circle, cover, rounded_box, segment,
                         subtract, union)

SIZE = 20


def reply_shape(cx, cy):
    # An arrow to the left whose shaft bends down at its end: back to the sender.
    return union(segment(cx - 6.5, cy - 2, cx - 2.5, cy - 6, 2), segment(cx - 6.5, cy - 2, cx - 2.5, cy + 2, 2),
                 segment(cx - 6.5, cy - 2, cx + 3.5, cy - 2, 2), segment(cx + 3.5, cy - 2, cx + 6.5, cy + 1, 2),
                 segment(cx + 6.5, cy + 1, cx + 6.5, cy + 6.5, 2))


def forward_shape(cx, cy):
    # The same arrow to the right: on to someone else.
    return union(segment(cx + 6.5, cy - 2, cx + 2.5, cy - 6, 2), segment(cx + 6.5, cy - 2, cx + 2.5, cy + 2, 2),
                 segment(cx + 6.5, cy - 2, cx - 3.5, cy - 2, 2), segment(cx - 3.5, cy - 2, cx - 6.5, cy + 1, 2),
                 segment(cx - 6.5, cy + 1, cx - 6.5, cy + 6.5, 2))


def trash_shape(cx, cy):
    lid = segment(cx - 6, cy - 5, cx + 6, cy - 5, 1.8)
    handle = segment(cx - 2, cy - 7, cx + 2, cy - 7, 1.6)
    can = lambda x, y: abs(rounded_box(cx, cy + 2, 4.5, 5.5, 1.2)(x, y) + 0.8) - 0.8
    ribs = union(segment(cx - 1.6, cy - 1, cx - 1.6, cy + 5, 1.2), segment(cx + 1.6, cy - 1, cx + 1.6, cy + 5, 1.2))
    return union(lid, handle, can, ribs)


def contact_add_shape(cx, cy):
    head = circle(cx - 2, cy - 3.5, 3.2)
    body = subtract(circle(cx - 2, cy + 8, 6.5), lambda x, y: (cy + 7.5) - y)
    plus = union(segment(cx + 6, cy - 5, cx + 6, cy + 1, 1.8), segment(cx + 3, cy - 2, cx + 9, cy - 2, 1.8))
    return union(head, body, plus)


def icon(name, shape, colour, pressed=False):
    c = Canvas(SIZE, SIZE)
    if pressed:
        c.paint(lambda x, y: cover(rounded_box(SIZE / 2, SIZE / 2, SIZE / 2 - 0.5, SIZE / 2 - 0.5, 5)(x, y)),
                ACCENT_LIGHT)
    s = shape(SIZE / 2, SIZE / 2)
    c.paint(lambda x, y: cover(s(x, y)), colour)
    c.save(name)


def new_mark(name, size=10):
    c = Canvas(size, size)
    c.paint(lambda x, y: cover(circle(size / 2, size / 2, size / 2 - 1)(x, y)), ACCENT)
    c.save(name)


def main():
    for kind, shape, colour in (("reply", reply_shape, ACCENT), ("forward", forward_shape, ACCENT),
                                ("delete", trash_shape, SLATE), ("save-contact", contact_add_shape, ACCENT)):
        icon(f"sms-{kind}.png", shape, colour)
        icon(f"sms-{kind}-down.png", shape, RED if kind == "delete" else ACCENT, pressed=True)
    icon("sms-reply-disabled.png", reply_shape, MUTED)
    new_mark("sms-new-mark.png")
