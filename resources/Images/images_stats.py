"""The segment buttons of the statistics and help panels (the project's own art)."""
from image_kit import ACCENT, ACCENT_LIGHT, CARD_BORDER, WHITE, pill


def draw():
    pill("tab.png", 94, 26, WHITE, border=CARD_BORDER)
    pill("tab-on.png", 94, 26, ACCENT_LIGHT, border=ACCENT)
