"""The settings panel's images: its group menu's item backgrounds and the radio buttons."""
from image_kit import ACCENT, ACCENT_LIGHT, WHITE, Canvas, circle, cover, rounded_box

MENU_WIDTH, MENU_HEIGHT = 92, 26


def menu_item(name, fill, alpha):
    c = Canvas(MENU_WIDTH, MENU_HEIGHT)
    shape = rounded_box(MENU_WIDTH / 2, MENU_HEIGHT / 2, MENU_WIDTH / 2 - 0.5, MENU_HEIGHT / 2 - 0.5, 8)
    c.paint(lambda x, y: cover(shape(x, y)), fill, alpha)
    c.save(name)


def radio(name, checked, size=16):
    c = Canvas(size, size)
    m = size / 2
    if checked:
        c.paint(lambda x, y: cover(circle(m, m, m - 1)(x, y)), ACCENT)
        c.paint(lambda x, y: cover(circle(m, m, 3)(x, y)), WHITE)
    else:
        c.paint(lambda x, y: cover(circle(m, m, m - 1)(x, y)), (148, 163, 184))
        c.paint(lambda x, y: cover(circle(m, m, m - 2.2)(x, y)), WHITE)
    c.save(name)


def settings_images():
    # The menu's items: barely there at rest (a click target must have pixels), tinted when chosen.
    menu_item("settings-menu.png", WHITE, 0.02)
    menu_item("settings-menu-on.png", ACCENT_LIGHT, 1.0)
    radio("radio-off.png", False)
    radio("radio-on.png", True)
