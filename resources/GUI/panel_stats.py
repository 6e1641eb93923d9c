"""The statistics, self-care and help panels of the main window's lower area.

make_gui.py places them through lower_panels(); coordinates are the GUI files' own (origin bottom-left).
Texts given as numbers are "STRING:n" of the Strings table.
"""
from gui_kit import (ACCENT, CARD, SECONDARY, TEXT, box, button, obj, switch, text, view)

HEIGHT = 180
PAGE = 132
TAB_W, TAB_H = 94, 26  # the size of tab.png (../Images/images_stats.py)


def tabs(buttons):
    """Segment buttons in the card's title row, right-aligned: (button name, label name, label text)."""
    items = []
    x = CARD - 20 - len(buttons) * (TAB_W + 4) + 4
    for name, label, contents in buttons:
        items.append(button(name, (x, 140), "tab.png", "tab-on.png", SubType="Toggle", ToolTip=f"STRING:{contents}"))
        items.append(text(label, (x, 145), (TAB_W, 16), contents, font=11, align="Center"))
        x += TAB_W + 4
    return items


def card(name, title, title_text, contents):
    return view(name, None, (CARD, HEIGHT), [
        box(f"{name} Card", (0, 0), (CARD, HEIGHT), contents=[
            text(title, (20, 142), (96, 24), title_text, font=16),
            *contents,
        ]),
    ])


def row(name, at, contents, label_width=84, value_width=86, **keys):
    """A label and its value on one line."""
    x, y = at
    return [
        text(f"{name} Label", (x, y), (label_width, 18), contents, font=12, color=SECONDARY, **keys),
        text(name, (x + label_width, y), (value_width, 18), "", font=13, align="Right", **keys),
    ]


def push(name, at, title, width=96, height=28, **keys):
    return button(name, at, None, SubType="Push", Text=f"STRING:{title}", size=(width, height), **keys)


# --- Statistics ------------------------------------------------------------------------------------------------

LEFT, RIGHT = (20, 214)


def totals(prefix):
    return [
        *row(f"Statistics/{prefix}/Upload", (LEFT, 100), 4001),
        *row(f"Statistics/{prefix}/Download", (LEFT, 74), 4002),
        *row(f"Statistics/{prefix}/Total", (LEFT, 48), 4003),
    ]


def session_view():
    return view("Statistics Panel:Active Session View", None, (CARD, PAGE), [
        *totals("Active"),
        text("Statistics Speed Label", (RIGHT, 100), (100, 18), 1031, font=12, color=SECONDARY),
        text("Statistics/Active/Speed", (RIGHT + 100, 100), (94, 18), 201, font=13, align="Right"),
        text("Statistics Max Speed Label", (RIGHT, 74), (100, 18), 1032, font=12, color=SECONDARY),
        text("Statistics/Active/MaxSpeed", (RIGHT + 100, 74), (94, 18), 201, font=13, align="Right"),
        *row("Statistics/Active/Duration", (RIGHT, 48), 4004, label_width=100, value_width=94),
        text("Statistics Panel:Date Text", (LEFT, 14), (200, 18), "", font=11, color=SECONDARY),
        text("Statistics/DurationMain", (RIGHT, 10), (194, 24), "", font=18, color=ACCENT, align="Right"),
        push("Statistics/Active/Reset Button", (RIGHT, 8), 4010, Hidden=1),
    ])


def period_view(prefix, name):
    return view(f"Statistics Panel:{name} View", None, (CARD, PAGE), [
        *totals(prefix),
        *row(f"Statistics/{prefix}/Duration", (RIGHT, 100), 4004, label_width=100, value_width=94),
        text(f"Statistics/{prefix}/Period Label", (RIGHT, 74), (194, 18), 4005, font=12, color=SECONDARY),
        text(f"Statistics/{prefix}/Period Text", (RIGHT, 52), (194, 18), "", font=13, align="Right"),
        text(f"Statistics/{prefix}/Auto Reset Label", (LEFT, 14), (120, 18), 4006, font=12, color=SECONDARY),
        obj("Dropdown", f"Statistics/{prefix}/Auto Reset Dropdown", (LEFT + 122, 8), (64, 28), Font_Size="13",
            ToolTip="STRING:4007"),
        push(f"Statistics/{prefix}/Reset Button", (CARD - 20 - 150, 8), 4008, width=150, ToolTip="STRING:4009"),
    ])


def statistics_panel():
    return card("Statistics Panel", "Statistics Panel Title", 1021, [
        *tabs([
            ("Statistics Panel:Current Session Button", "Statistics Panel:Current Session Label", 4011),
            ("Statistics Panel:Monthly Statistics Button", "Statistics Panel:Monthy Statistics Label", 4012),
            ("Statistics Panel:Roaming Statistics Button", "Statistics Panel:Roaming Statistics Label", 4013),
        ]),
        switch("Statistics Panel Switch", (0, 0), [
            session_view(),
            period_view("Monthly", "Monthly Statistics"),
            period_view("Roaming", "Roaming Statistics"),
        ]),
    ])


# --- Self-care portal ---------------------------------------------------------------------------------------

def portal_row(y, link, link_button, hint, label):
    return [
        text(f"{link} Hint", (LEFT, y + 4), (200, 18), hint, font=12, color=SECONDARY),
        text(link, (CARD - 20 - 190, y), (190, 24), "", font=13),
        push(link_button, (CARD - 20 - 190, y - 2), label, width=190, Hidden=1),
    ]


def portal_panel():
    return card("MyW9 Panel", "MyW9 Panel Title", 1024, [
        text("MyW9 Panel Hint", (LEFT, 112), (CARD - 40, 18), 4020, font=12, color=SECONDARY),
        *portal_row(74, "Free Link", "FreeLinkButton", 4021, 289),
        *portal_row(44, "Packet Link", "PacketLinkButton", 4022, 290),
        *portal_row(14, "Roaming Link", "RoamingLinkButton", 4023, 291),
    ])


# --- Help -------------------------------------------------------------------------------------------------------

def detailed_help():
    return view("Helphelp Panel", None, (CARD, PAGE), [
        text("Help: Intro Text", (LEFT, 62), (CARD - 40, 58), 4030, font=13, color=TEXT),
        push("Help: Open help Button", (LEFT, 16), 4031, width=190, height=30),
    ])


def diagnostics():
    return view("Help Diagnostic Panel", None, (CARD, PAGE), [
        obj("TextEntry", "Help: Diagnotic Target URL", (LEFT, 98), (214, 28), Font_Size="13",
            Placeholder="STRING:4040"),
        push("Ping Button", (LEFT + 220, 97), 4041, width=70, height=30),
        push("Traceroute Button", (LEFT + 294, 97), 4042, width=94, height=30),
        obj("TextEdit", "Help: Diagnotic Response Entry", (LEFT, 6), (CARD - 40, 84), Editable=0, Font_Size="11",
            Font_Name="DejaVu Sans Mono"),
    ])


def status_report():
    inner = (CARD - 32, 88)
    return view("Help StatusReport Panel", None, (CARD, PAGE), [
        obj("WebView", "Help:Status Report View", (16, 42), inner),
        obj("WebView", "Help:Status Report View With Header", (16, 42), inner, Hidden=1),
        push("Help/StatusReport: Print Button", (CARD - 20 - 250, 6), 4050, width=100, height=30),
        push("Help/StatusReport: Save Button", (CARD - 20 - 140, 6), 4051, width=140, height=30),
    ])


def help_panel():
    return card("Help Panel", "Help Panel Title", 1026, [
        *tabs([
            ("Help Menu: Help Button", "Help Menu: Help Label", 4032),
            ("Help Menu: Diagnostics Button", "Help Menu: Diagnostics Label", 4043),
            ("Help Menu: Status Report Button", "Help Menu: Status Report Label", 4052),
        ]),
        switch("Help Panel Switch", (0, 0), [detailed_help(), diagnostics(), status_report()]),
    ])
