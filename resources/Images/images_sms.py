"""The SMS panel's pictures: the contact-picker button of the compose page (a person with a plus)."""
from image_kit import ACCENT, ACCENT_LIGHT, MUTED, SLATE, Canvas, circle, cover, rounded_box, segment, \
    subtract, union


def contact_picker_button(name, colour, pressed=False, size=28):
    c = Canvas(size, size)
    if pressed:
        c.paint(lambda x, y: cover(rounded_box(size / 2, size / 2, size / 2 - 1, size / 2 - 1, 7)(x, y)),
                ACCENT_LIGHT)
    head = circle(11, 10, 4.2)
    body = subtract(circle(11, 25, 8.5), lambda x, y: 23.5 - y)
    person = union(head, body)
    plus = union(segment(21, 7, 21, 15, 2.2), segment(17, 11, 25, 11, 2.2))
    c.paint(lambda x, y: cover(person(x, y)), colour)
    c.paint(lambda x, y: cover(plus(x, y)), colour)
    c.save(name)


def main():
    contact_picker_button("sms-contacts.png", SLATE)
    contact_picker_button("sms-contacts-down.png", ACCENT, pressed=True)
    contact_picker_button("sms-contacts-disabled.png", MUTED)
