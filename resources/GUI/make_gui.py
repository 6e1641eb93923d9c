#!/usr/bin/env python3
"""Writes the main window set "Main.plist" and its colour list "Colors.plist".

Run from this folder: python3 make_gui.py. Coordinates are the GUI files' own: origin bottom-left, y up,
each object placed in its parent. Texts given as numbers are "STRING:n" of the Strings table.
"""
from gui_kit import (WIDTH, CARD, TEXT, SECONDARY, ACCENT, ACCENT_LIGHT, BACKGROUND, WHITE, ROAMING,
                     MINI_SECONDARY, ERROR_RED, ATTRIBUTES, COLORS, obj, view, text, image, button, switch,
                     image_switch, box, write)


# --- The status of one interface (the mobile and the WLAN page share the layout) ----------------------------

def status_page(page, prefix, names):
    """names: the objects of this interface's page by role."""
    w, h = CARD, 172
    contents = [
        text(names["name"], (20, 120), (236, 34), "", font=24),
        text(names["long name"], (20, 124), (236, 28), "", font=17, Hidden=1),
        box(f"{prefix} Technology Badge", (268, 127), (84, 24), fill=ACCENT_LIGHT, border=ACCENT_LIGHT, radius=12,
            contents=[text(names["technology"], (0, 3), (84, 18), "", font=12, color=ACCENT, align="Center")]),
        image_switch(names["signal"], (370, 127), [f"signal-{n}.png" for n in range(6)]),
        image_switch(names["state image"], (20, 89), ["state-idle.png", "state-busy.png", "state-connected.png"]),
        text(names["info"], (40, 84), (370, 22), "", font=14, color=TEXT),
        switch(names["button view"], (20, 16), [
            button(names["connect"], None, "connect.png", "connect-down.png", "connect-disabled.png",
                   ToolTip="STRING:1012"),
            button(names["disconnect"], None, "disconnect.png", "disconnect-down.png", ToolTip="STRING:1013"),
        ]),
        text(names["button text"], (20, 27), (176, 20), 64, font=15, color=WHITE, align="Center"),
        text(f"{prefix} Download Label", (224, 36), (90, 18), 1010, font=12, color=SECONDARY),
        text(names["down"], (300, 36), (108, 18), 201, font=12, color=TEXT, align="Right"),
        text(f"{prefix} Upload Label", (224, 16), (90, 18), 1011, font=12, color=SECONDARY),
        text(names["up"], (300, 16), (108, 18), 201, font=12, color=TEXT, align="Right"),
    ]
    contents += names.get("extra", [])
    return view(page, None, (w, h), contents)


MOBILE = {
    "name": "Network Name", "long name": "Long Network Name", "technology": "Network Protocol Text",
    "signal": "Mobile Signal Strength Image", "state image": "Mobile Connected Image",
    "info": "Connected Info Text", "button view": "Connect/Disconnect Mobile Buton View",
    "connect": "Connect Mobile Button", "disconnect": "Disconnect Mobile Button",
    "button text": "Mobile Connection Button Text", "down": "Connection Mobile MBits Text",
    "up": "Connection Mobile KBits Text",
    "extra": [
        text("Roaming Info Text", (20, 106), (120, 16), 1014, font=12, color=ROAMING, Hidden=1),
        text("Mobile Info Other Connections Text", (150, 106), (258, 16), "", font=11, color=SECONDARY,
             align="Right"),
    ],
}
WLAN = {
    "name": "Wlan Network Name", "long name": "Long Wlan Network Name", "technology": "Wlan Protocol Text",
    "signal": "Wlan Signal Strength Image", "state image": "Wlan Connected Image",
    "info": "Wlan Connected Info Text", "button view": "Connect/Disconnect Wlan Buton View",
    "connect": "Connect Wlan Button", "disconnect": "Disconnect Wlan Button",
    "button text": "Wlan Connection Button Text", "down": "Connection Wlan MBits Text",
    "up": "Connection Wlan KBits Text",
    "extra": [image("Wlan Info Image", (20, 106), "wlan-secure.png", Hidden=1)],
}


def main_header():
    return view("Main Header View", None, None, Background_Image="main-header.png", Contents=[
        image("Main Logo", (16, 12), "logo.png"),
        text("Main Title Text", (54, 15), (200, 22), -100, font=17, color=WHITE),
        button("SwitchToMiniVersion", (WIDTH - 96, 15), "window-mini.png", ToolTip="STRING:1015"),
        button("Main Minimize Button", (WIDTH - 66, 15), "window-minimize.png", Function="minimize",
               ToolTip="STRING:1016"),
        button("Main Close Button", (WIDTH - 36, 15), "window-close.png", Function="close",
               ToolTip="STRING:1017"),
    ])


def main_status():
    return view("Main Status View", None, (WIDTH, 196), BackgroundColor=BACKGROUND, Contents=[
        button("add slide right", (WIDTH - 14, SLIDE_TAB_Y - 304), "slide-right.png", "slide-right-down.png",
               ToolTip="STRING:1241", Hidden=1),
        box("Main Status Card", (16, 8), (CARD, 180), contents=[
            view("No Interface View", (0, 0), (CARD, 172), [
                text("No Interface Title", (0, 96), (CARD, 30), 1018, font=20, align="Center"),
                text("No Interface Hint", (0, 68), (CARD, 22), 1019, font=13, color=SECONDARY, align="Center"),
            ]),
            switch("Mobile Switch View", (0, 0), [
                status_page("Mobile Status Page", "Mobile", MOBILE),
                view("Mobile Inactive Page", None, (CARD, 172)),
            ]),
            switch("Wlan Switch View", (0, 0), [
                status_page("Wlan Status Page", "Wlan", WLAN),
                view("Wlan Inactive Page", None, (CARD, 172)),
            ]),
        ]),
    ])


PANELS = [
    # view, button, icon, label text
    ("Connection Panel", "Main Connection Button", "connection", 1020),
    ("Statistics Panel", "Main Statistics Button", "statistics", 1021),
    ("SMS Panel", "Main SMS Button", "sms", 1022),
    ("Contacts Panel", "Main Contacts Button", "contacts", 1023),
    ("MyW9 Panel", "Main ZezeV9 Button", "portal", 1024),
    ("Settings Panel", "Main Settings Button", "settings", 1025),
    ("Help Panel", "Main Help Button", "help", 1026),
]


def panel_strip():
    buttons = []
    for index, (_, name, icon, label) in enumerate(PANELS):
        x = index * 57
        buttons.append(button(name, (x, 0), f"panel-{icon}.png", f"panel-{icon}-on.png", f"panel-{icon}-disabled.png",
                              SubType="Toggle",
                              ToolTip=f"STRING:{label}"))
        buttons.append(text(f"{name} Text", (x - 2, 5), (61, 15), label, font=10, color=SECONDARY, align="Center"))
    strip_width = 57 * len(PANELS)
    return view("Main Panel Buttons View", None, (WIDTH, 68), BackgroundColor=BACKGROUND, Contents=[
        button("Main Button Scroller: Left", (4, 6), "scroll-left.png"),
        obj("ScrollviewPlain", "Main Button Scrollview", (30, 6), (strip_width, 60),
            Contents=view("Panel Buttons View", None, (strip_width, 58), buttons)),
        button("Main Button Scroller: Right", (WIDTH - 26, 6), "scroll-right.png"),
    ])


def panel_page(name, title, contents=()):
    return view(name, None, (CARD, 180), [
        box(f"{name} Card", (0, 0), (CARD, 180), contents=[
            text(f"{name} Title", (20, 138), (300, 24), title, font=16),
            *contents,
        ]),
    ])


def connection_panel():
    """The connection panel: the switch between mobile and Wi-Fi on top, the active interface's page below
    (the mobile hints, or the Wi-Fi list with its status line)."""
    inner = CARD - 32
    mobile = view("Mobile Connection View", None, (CARD, 126), [
        text("Connection Panel Hint", (20, 92), (CARD - 40, 20), 1027, font=12, color=SECONDARY),
        text("Connection Panel Device Hint", (20, 70), (CARD - 40, 20), 1030, font=12, color=SECONDARY),
        button("WlanInactiveImage", (20, 18), "mode-wlan.png", "mode-wlan-down.png", ToolTip="STRING:1201"),
        text("Wlan Inactive Label", (58, 26), (CARD - 80, 18), 1201, font=13, color=ACCENT),
    ])
    wifi = view("Wifi Connection View", None, (CARD, 126), [
        obj("Listview", "WLAN Networks List", (16, 34), (inner, 90), Font_Size="13", Columns=[
            {"Name": "SSID", "Width": inner - 70},
            {"Name": "Protected", "Images": ["WiFiLock.gif"], "Width": 22},
            {"Name": "RSSI %", "Images": ["WiFiSignal4.png"], "Width": 30},
        ], Attributes={"Listview Background": WHITE}),
        text("Wlan Status Hint", (20, 8), (CARD - 230, 18), 233, font=12, color=SECONDARY),
        button("MobileInactiveImage", (CARD - 46, 2), "mode-mobile.png", "mode-mobile-down.png",
               ToolTip="STRING:1202"),
        text("Mobile Inactive Label", (CARD - 206, 8), (154, 18), 1202, font=12, color=ACCENT, align="Right"),
    ])
    return view("Connection Panel", None, (CARD, 180), [
        box("Connection Panel Card", (0, 0), (CARD, 180), contents=[
            text("Connection Panel Title", (20, 142), (170, 24), 1020, font=16),
            view("Switch Button View", (CARD - 240, 136), (220, 34), [
                image("SliderSwitch Background View", (0, 0), "slider-background.png"),
                image("SliderSwitch", (3, 3), "slider-knob.png"),
                text("Slider Mobile Label", (3, 9), (108, 16), 1028, font=12, align="Center"),
                text("Slider Wlan Label", (111, 9), (106, 16), 1029, font=12, align="Center"),
            ]),
            view("SliderSwitchMobile", (CARD - 215, 131), (58, 3), BackgroundColor=ACCENT, Hidden=1),
            view("SliderSwitchWLAN", (CARD - 106, 131), (58, 3), BackgroundColor=ACCENT, Hidden=1),
            switch("Connection Panel Switch", (0, 2), [mobile, wifi]),
        ]),
    ])


def lower_panels():
    connection = connection_panel()
    from panel_stats import help_panel, portal_panel, statistics_panel
    settings = __import__("panel_settings").settings_panel()
    pages = [connection, statistics_panel(), __import__("panel_sms").sms_panel(),
             __import__("panel_contacts").contacts_panel(), portal_panel(), settings, help_panel()]
    # Hidden at start: their contents are built when the panel is first opened or needed.
    for page in pages[1:]:
        page["Deferred"] = 1
    return view("Main Lower View", None, None, Background_Image="main-lower.png", Contents=[
        switch("Lower Panel Switch View", (16, 44), pages),
        # One line high at the window's bottom edge; a longer text grows it upwards over the panel's margin.
        text("Lower Panel Status Info", (20, 14), (WIDTH - 80, 18), "", font=12, color=SECONDARY,
             Grows_Upwards=1),
        button("Lower Panel Help Button", (WIDTH - 40, 11), "help-small.png", disabled="help-small-disabled.png",
               Help="ZQRConnectionManager",
               ToolTip="STRING:1026"),
    ])


def mini_view():
    return view("Mini Main View Part", None, None, Background_Image="mini-background.png", Contents=[
        switch("Mini Mobile Switch View", (16, 52), [image("Mini Mobile Icon", None, "logo.png"),
                                                     view("Mini Mobile Inactive Page", None, (28, 28))]),
        switch("Mini Wlan Switch View", (16, 52), [view("Mini Wlan Icon", None, (28, 28)),
                                                   view("Mini Wlan Inactive Page", None, (28, 28))]),
        text("Mini Network Name", (54, 52), (170, 28), "", font=19, color=WHITE),
        text("Long Mini Network Name", (54, 55), (170, 24), "", font=15, color=WHITE, Hidden=1),
        text("Mini Network Protocol Text", (226, 58), (70, 18), "", font=12, color=MINI_SECONDARY,
             align="Center"),
        image_switch("Main Mini Signal Strength Image", (300, 56), [f"mini-signal-{n}.png" for n in range(6)]),
        text("Mini Roaming Info Text", (226, 40), (70, 14), 1014, font=10, color="RGBA:253:186:116", align="Center",
             Hidden=1),
        image_switch("Mini Connection Status Image", (16, 17), ["state-idle.png", "state-busy.png",
                                                                "state-connected.png"]),
        text("Mini Connection Status Text", (36, 14), (180, 20), "", font=13, color=WHITE),
        switch("Mini Connect/Disconnect Buton View", (226, 10), [
            button("Mini Connect Button", None, "mini-connect.png", "mini-connect-down.png",
                   "mini-connect-disabled.png", ToolTip="STRING:1012"),
            button("Mini Disconnect Button", None, "mini-disconnect.png", "mini-disconnect-down.png",
                   ToolTip="STRING:1013"),
        ]),
        text("Mini Connection Button Text", (226, 17), (108, 18), 64, font=13, color=WHITE, align="Center"),
        text("Mini MBits Text", (340, 28), (104, 14), 201, font=10, color=MINI_SECONDARY, align="Right"),
        text("Mini KBits Text", (340, 12), (104, 14), 201, font=10, color=MINI_SECONDARY, align="Right"),
        button("MiniInfoImage", (WIDTH - 96, 58), "mini-help.png", disabled="mini-help-disabled.png",
               Help="ZQRConnectionManager",
               ToolTip="STRING:1026"),
        button("SwitchToMainVersion", (WIDTH - 66, 58), "window-main.png", ToolTip="STRING:1034"),
        button("Mini Close Button", (WIDTH - 36, 58), "window-close.png", Function="close",
               ToolTip="STRING:1017"),
        button("Mini Mein W9", (WIDTH - 96, 58), "mini-help.png", Hidden=1),
        button("mini:add slide right", (WIDTH - 14, 14), "mini-slide-right.png", "mini-slide-right-down.png",
               ToolTip="STRING:1241", Hidden=1),
        view("Mini Switch Button View", (0, 0), (1, 1), Hidden=1, Contents=[
            view("Mini SliderSwitch Background View", (0, 0), (1, 1)),
            view("Mini SliderSwitch", (0, 0), (1, 1)),
        ]),
        # The small window keeps one bar: its switch and the inactive interface's pictures wait hidden.
        button("MiniMobileInactiveImage", (0, 0), "mode-mobile.png", Hidden=1),
        button("MiniWlanInactiveImage", (0, 0), "mode-wlan.png", Hidden=1),
        view("Mini SliderSwitchMobile", (0, 0), (1, 1), Hidden=1),
        view("Mini SliderSwitchWLAN", (0, 0), (1, 1), Hidden=1),
    ])


# --- The sliding advertisement panel ----------------------------------------------------------------------------

ADV_WIDTH = 320
ADV_MINI_WIDTH = 250
MAIN_HEIGHT = 52 + 196 + 68 + 236
MINI_HEIGHT = 92
# The height of the slide tabs in the extended view, measured from the window's bottom edge: the middle of
# the status view, so that the tab moves straight out with the panel.
SLIDE_TAB_Y = 236 + 68 + (196 - 64) // 2


def advertisement_panels():
    """The panel that slides out at the window's right edge: a header like the window's, the advertisement
    image or the page on a card, and the tab that slides it back in; the mini view's strip likewise."""
    body = MAIN_HEIGHT - 52
    card = (ADV_WIDTH - 30, body - 24)
    # The image or page stands inside the card's rounded border.
    inner = (card[0] - 12, card[1] - 12)
    main = view("Main Advertisement panel", None, (ADV_WIDTH, MAIN_HEIGHT), Background_Image="adv-panel.png",
                Contents=[
                    text("Main Advertisement Panel: Title", (16, MAIN_HEIGHT - 38), (ADV_WIDTH - 32, 24), 1240,
                         font=17, color=WHITE),
                    box("Main Advertisement Panel: Card", (0, 12), card, radius=12, contents=[
                        image("Main Advertisement Panel: Image", (6, 6), None, size=inner),
                        obj("WebView", "Web Browser View", (6, 6), inner, Hidden=1),
                    ]),
                    button("add slide left", (ADV_WIDTH - 14, SLIDE_TAB_Y), "slide-left.png",
                           "slide-left-down.png", ToolTip="STRING:1242"),
                ])
    mini_inner = (ADV_MINI_WIDTH - 30, MINI_HEIGHT - 16)
    mini = view("Mini Advertisement panel", None, (ADV_MINI_WIDTH, MINI_HEIGHT),
                Background_Image="adv-mini-panel.png", Contents=[
                    image("Mini Advertisement Panel: Image", (0, 8), None, size=mini_inner),
                    obj("WebView", "Mini Web Browser View", (0, 8), mini_inner, Hidden=1),
                    button("mini:add slide left", (ADV_MINI_WIDTH - 14, 14), "mini-slide-left.png",
                           "mini-slide-left-down.png", ToolTip="STRING:1242"),
                ])
    return [main, mini]


def confirmation_sheet():
    return obj("Window", "Conformation Entry: Sheet", None, (380, 150), Title="STRING:-100", Closeable=0,
               Attributes={"Window Background": WHITE}, Contents=[
                   text("InfoRoamingTitle", (20, 108), (300, 24), -100, font=16),
                   text("Information Alert Text", (20, 58), (340, 44), 563, font=13, color=TEXT),
                   button("Information Alert: No Button", (170, 14), None, SubType="Push", Text="STRING:1036",
                          size=(90, 30)),
                   button("Information Alert: Yes Button", (270, 14), None, SubType="Push", Text="STRING:1035",
                          size=(90, 30), Default=1),
                   button("Information Alert: OK Button", (270, 14), None, SubType="Push", Text="STRING:1037",
                          size=(90, 30), Hidden=1, Default=1),
                   button("closebuttonConformationSheet", (346, 116), None, Text="\u00d7", size=(24, 24),
                          ToolTip="STRING:1017"),
               ])


def entry(name, at, width=200, **keys):
    return obj("TextEntry", name, at, (width, 26), Secure=1, Font_Size="14", **keys)


def push(name, at, title, width=96, default=False, **keys):
    """A text button; the window's main answer (default) is drawn in the accent colour."""
    if default:
        keys["Default"] = 1
    return button(name, at, None, SubType="Push", Text=f"STRING:{title}", size=(width, 30), **keys)


def close_box(name, at):
    return button(name, at, None, Text="\u00d7", size=(24, 24), ToolTip="STRING:1017")


def pin_entry_plist():
    """The PIN window and the PUK window: the remaining attempts, the entries and the two buttons."""
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    pin = obj("Window", "PIN Entry: Window", None, (400, 236), Title="STRING:1040", Closeable=1,
              Attributes={"Window Background": WHITE}, Contents=[
                  image("PIN Entry: Logo", (20, 176), "logo.png", size=(40, 40)),
                  text("PIN Entry: Title", (72, 190), (300, 24), 1040, font=17),
                  text("PIN State", (20, 124), (360, 44), 55, font=13, color=SECONDARY),
                  text("PIN Entry: Label", (20, 90), (110, 26), 1041, font=13, Center_Vertically=1),
                  entry("PIN Entry: Entry", (136, 90), 160, Placeholder="STRING:1042"),
                  text("PIN Error", (136, 68), (244, 18), 47, font=12, color="RGBA:204:0:0"),
                  obj("Checkbox", "PIN Entry: Save PIN Checkbox", (136, 46), None,
                      Unchecked_Image="checkbox-off.png", Checked_Image="checkbox-on.png",
                      Label={"Contents": "STRING:1043", "Position": "Right"}),
                  push("PIN Entry: Cancel Button", (180, 10), 1044),
                  push("PIN Entry: OK Button", (288, 10), 1037, default=True),
                  # The window's own close box cancels; a second one inside it is not drawn.
                  dict(close_box("closebuttonPINSheet", (370, 206)), Hidden=1),
              ])
    puk = obj("Window", "PUK Entry: Window", None, (400, 300), Title="STRING:1045", Closeable=1,
              Attributes={"Window Background": WHITE}, Contents=[
                  image("PUK Entry: Logo", (20, 240), "logo.png", size=(40, 40)),
                  text("PUK Entry: Title", (72, 254), (300, 24), 1045, font=17),
                  text("PUK State", (20, 188), (360, 44), 57, font=13, color=SECONDARY),
                  text("PUK Entry: PUK Label", (20, 154), (130, 26), 1046, font=13, Center_Vertically=1),
                  entry("PUK Entry: PUK Entry", (156, 154), 180),
                  text("PUK Entry: PIN Label", (20, 120), (130, 26), 1047, font=13, Center_Vertically=1),
                  entry("PUK Entry: PIN Entry", (156, 120), 180),
                  text("PUK Entry: Verify Label", (20, 86), (130, 26), 1048, font=13, Center_Vertically=1),
                  entry("PUK Entry: Verify PIN Entry", (156, 86), 180),
                  text("PUK Entry: Mismatch Message", (20, 60), (360, 20), 1049, font=12, color="RGBA:204:0:0",
                       Hidden=1),
                  text("PUK Error", (20, 42), (360, 20), 47, font=12, color="RGBA:204:0:0"),
                  push("PUK Entry: Cancel Button", (180, 10), 1044),
                  push("PUK Entry: OK Button", (288, 10), 1037, default=True),
                  dict(close_box("closebuttonPUKSheet", (370, 270)), Hidden=1),
              ])
    return [attributes, pin, puk]


def query_credentials_plist():
    """The user name and password a connection profile asks for at connect time."""
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    window = obj("Window", "Query Credentials Window", None, (400, 232), Title="STRING:1052", Closeable=0,
                 Attributes={"Window Background": WHITE}, Contents=[
                     text("Query Credentials: Title", (20, 190), (360, 24), 1052, font=17),
                     text("Query Credentials: User Label", (20, 140), (120, 26), 1053, font=13,
                          Center_Vertically=1),
                     obj("TextEntry", "Query Credentials: User Entry", (146, 140), (234, 26), Font_Size="14"),
                     text("Query Credentials: Password Label", (20, 102), (120, 26), 1054, font=13,
                          Center_Vertically=1),
                     entry("Query Credentials: Password Entry", (146, 102), 234),
                     text("Query Credentials: Status", (20, 58), (360, 36), "", font=12),
                     push("Query Credentials: Cancel Button", (180, 12), 1044),
                     push("Query Credentials: Ok Button", (288, 12), 1037, default=True),
                 ])
    return [attributes, window]


def roaming_plist():
    """The question before a connection abroad, and the note that an operator change ended abroad."""
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    window = obj("Window", "Roaming Alert Window", None, (440, 236), Title="STRING:1014", Closeable=0,
                 Attributes={"Window Background": WHITE}, Contents=[
                     text("InfoRoamingHeader", (20, 192), (370, 26), 9, font=17),
                     close_box("closebuttonRoaming", (406, 200)),
                     text("Roaming Alert Text", (20, 106), (400, 80), 11, font=13, color=SECONDARY),
                     obj("Checkbox", "Roaming Checkbox Redisplay", (20, 62), None, Unchecked_Image="checkbox-off.png",
                         Checked_Image="checkbox-on.png"),
                     text("Roaming Checkbox Redisplay Text", (44, 58), (300, 26), 1055, font=12,
                          Center_Vertically=1),
                     push("Roaming Alert: Network Button", (20, 12), 1056, width=120),
                     push("Roaming Alert: Select Button", (20, 12), 1057, width=120, Hidden=1),
                     push("Roaming Alert: Cancel Button", (222, 12), 1044),
                     push("Roaming Alert: Ok Button", (328, 12), 1037, default=True),
                 ])
    return [attributes, window]


def query_xol_profile_plist():
    """Sends a partner network's SIM once to the profile settings."""
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    sheet = obj("Window", "XOL Profile Selection:Sheet", None, (400, 170), Title="STRING:-100", Closeable=0,
                Attributes={"Window Background": WHITE}, Contents=[
                    text("XOL Alert: Title", (20, 128), (360, 24), 1058, font=16),
                    text("XOL Alert: Text", (20, 56), (360, 64), 1059, font=13, color=SECONDARY),
                    push("XOL Alert: Cancel Button", (180, 12), 1060),
                    push("XOL Alert: Ok Button", (288, 12), 1057, default=True),
                ])
    return [attributes, sheet]
# --- Popups and the Wi-Fi password sheet ---------------------------------------------------------------------

POPUP = (320, 150)


def popup(file_name, window, popup_id, title, message, cancel, ok, extra=()):
    """A popup card near the screen's right edge: a title, a message and two buttons."""
    w, h = POPUP
    contents = [
        image(f"{window}: Icon", (18, h - 40), "popup-icon.png"),
        text(f"{window}: Title", (52, h - 38), (w - 70, 22), title, font=15),
        text(f"{window}: Message", (18, 50), (w - 36, 56), message, font=12, color=SECONDARY),
        *extra,
        button(cancel[0], (w - 206, 14), None, SubType="Push", Text=f"STRING:{cancel[1]}", size=(92, 28)),
        button(ok[0], (w - 106, 14), None, SubType="Push", Text=f"STRING:{ok[1]}", size=(92, 28), Default=1),
    ]
    return [ATTRIBUTES, obj("PopupWindow", window, None, POPUP, PopupID=popup_id, SkinImage="popup-background.png",
                PositionOnScreen="right", FadeInDuration=1, FadeOutDuration=1, Contents=contents)]


def requesters():
    change = popup("ConnectionChange.plist", "Connection Change Window", "OnConnectionChange", 1203, 1204,
                   ("Connection Change: Do not change Button", 1205), ("Connection Change: Do change Button", 1206),
                   extra=[
                       text("Connection Change: From Label", (18, 72), (74, 18), 1207, font=12, color=SECONDARY),
                       text("Connection Change: From Text", (96, 72), (POPUP[0] - 114, 18), "", font=12),
                       text("Connection Change: To Label", (18, 52), (74, 18), 1208, font=12, color=SECONDARY),
                       text("Connection Change: To Text", (96, 52), (POPUP[0] - 114, 18), "", font=12,
                            color=ACCENT),
                   ])
    # The question's message gives way to the two lines that name the interfaces.
    change[1]["Contents"] = [c for c in change[1]["Contents"] if c.get("Name") != "Connection Change Window: Message"]
    return {
        "ConnectionChange.plist": change,
        "ConnectionChangeWLANMobile.plist": popup(
            "ConnectionChangeWLANMobile.plist", "Connection Change WLAN Mobile", "OnWLANMobileConnectionChange",
            1209, 1210, ("WLANMobile: Cancel Button", 1212), ("WLANMobile: Ok Button", 1213)),
        "ConnectionChangeLANWLAN.plist": popup(
            "ConnectionChangeLANWLAN.plist", "Connection Change LAN Window", "OnLANConnectionChangeWLAN", 1214, 1215,
            ("LAN: Cancel Button", 1212), ("LAN: Ok Button", 1216)),
        "ConnectionChangeLANModem.plist": popup(
            "ConnectionChangeLANModem.plist", "Connection Change LAN Window", "OnLANConnectionChangeModem", 1214,
            1211, ("LAN: Cancel Button", 1212), ("LAN: Ok Button", 1213)),
    }


def entry_switch(name, placeholder):
    """A password's two fields on one place: page 0 shows the characters, page 1 hides them."""
    return switch(name, None, [
        obj("TextEntry", f"{name}: Open", None, (260, 26), Placeholder=placeholder, Font_Size="13"),
        obj("TextEntry", f"{name}: Secure", None, (260, 26), Placeholder=placeholder, Secure=1, Font_Size="13"),
    ])


def wlan_keys():
    """The password of a network that exists is typed once (the confirmation pair stays, hidden, for the
    code that knows it); a message line says what the network answered."""
    w, h = 380, 210
    entry = entry_switch("WLAN Keys Entry: Password Entry Switch", "")
    entry["Location"] = "100,104"
    confirm = entry_switch("WLAN Keys Entry: Confirm Password Entry Switch", "")
    confirm["Location"] = "100,104"
    confirm["Hidden"] = 1
    return [ATTRIBUTES, obj("Window", "WLAN Keys: Sheet", None, (w, h), Title="STRING:1220", Closeable=0,
                Attributes={"Window Background": WHITE}, Contents=[
                    image("WLAN Keys: Icon", (20, h - 48), "popup-icon.png"),
                    text("WLAN Keys: Title", (56, h - 46), (w - 76, 24), 1220, font=16),
                    text("WLAN Keys: Network Text", (56, h - 70), (w - 76, 20), "", font=12, color=SECONDARY),
                    text("WLAN Keys: Password Label", (20, 108), (76, 18), 1221, font=12, color=SECONDARY),
                    entry,
                    text("WLAN Keys: Confirm Label", (20, 108), (76, 18), 1222, font=12, color=SECONDARY,
                         Hidden=1),
                    confirm,
                    obj("Checkbox", "WLAN Keys Entry: Hide Characters Checkbox", (100, 78), None,
                        Unchecked_Image="checkbox-off.png", Checked_Image="checkbox-on.png",
                        Label={"Contents": "STRING:1223", "Position": "Right"}),
                    # Two lines: a refusal and what to do next.
                    text("WLAN Keys: Message Text", (20, 42), (w - 40, 36), "", font=12, color=SECONDARY),
                    button("WLAN Keys Entry: Cancel Button", (w - 204, 14), None, SubType="Push",
                           Text="STRING:1224", size=(88, 28)),
                    button("WLAN Keys Entry: OK Button", (w - 108, 14), None, SubType="Push", Text="STRING:1225",
                           size=(88, 28), Default=1),
                ])]


def main_plist():
    window = obj("MultipartWindow", "Main Window", Content_Stacks={
        "Extended Main View": ["Main Header View", "Main Status View", "Main Panel Buttons View",
                               "Main Lower View"],
        "Mini Main View": ["Mini Main View Part"],
    })
    objects = [ATTRIBUTES, main_header(), main_status(), panel_strip(), lower_panels(), mini_view(),
               *advertisement_panels(), confirmation_sheet(), window]
    return objects


def uninstaller_plist():
    """The uninstaller's window: how much to remove, then OK (asks for an administrator) or Cancel."""
    window = obj("Window", "Uninstall Window", None, (440, 190), Title="Uninstall", Closeable=1,
                 Attributes={"Window Background": WHITE}, Contents=[
                     text("Uninstall Title Text", (20, 146), (400, 26), "Remove this program from the computer",
                          font=16),
                     text("Uninstall Info Text", (20, 100), (400, 40),
                          "Choose what to remove. An administrator's password is needed.", font=13,
                          color=SECONDARY),
                     obj("Dropdown", "Uninstall user data dropdown", (20, 62), (400, 28), Contents=[
                         "The program only (keep all user data)",
                         "The program and my data",
                         "The program and the data of all users",
                     ]),
                     button("Uninstall Cancel Button", (230, 14), None, SubType="Push", Text="Cancel",
                            size=(90, 30)),
                     button("Uninstall Ok Button", (330, 14), None, SubType="Push", Text="Uninstall",
                            size=(90, 30), Default=1),
                 ])
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    return [attributes, window]


def updater_plist():
    """The update window with its list, its buttons and sheets, and the silent updater's restart warning."""
    columns = [
        {"Name": "Description", "Label": "Update"},
        {"Name": "Title", "Label": "Version", "Width": 110},
        {"Name": "Status", "Label": "Status", "Width": 130},
        {"Name": "Size", "Label": "Size", "Width": 80, "Alignment": "Right"},
    ]
    window = obj("Window", "Updater Window", None, (620, 340), Title="Software Update", Closeable=1,
                 Attributes={"Window Background": WHITE}, Contents=[
                     # The heading follows the list: the program's texts replace this one at each refresh.
                     text("Updates Title Text", (20, 298), (580, 24), "Software updates", font=16),
                     text("Update message", (20, 272), (360, 20),
                          "Select the updates to install. Ignored updates are not offered again.", font=13,
                          color=SECONDARY),
                     text("Last Checked", (390, 272), (210, 20), "", font=12, color=SECONDARY, align="Right"),
                     text("Update Check Failure", (20, 232), (580, 34), "", font=12, color=ERROR_RED),
                     obj("Listview", "Update List", (20, 60), (580, 168), Columns=columns, Font_Size="13"),
                     button("Updates Check Now Button", (20, 16), None, SubType="Push", Text="Check Now",
                            size=(110, 30)),
                     button("Updates Unignore Button", (140, 16), None, SubType="Push", Text="Show Ignored",
                            size=(120, 30)),
                     button("Updates Ignore Button", (380, 16), None, SubType="Push", Text="Ignore",
                            size=(100, 30)),
                     button("Updates Install Button", (490, 16), None, SubType="Push", Text="Install",
                            size=(110, 30), Default=1),
                 ])
    progress = obj("Window", "Update Progress Sheet", None, (420, 130), Title="Software Update", Closeable=0,
                   Attributes={"Window Background": WHITE}, Contents=[
                       text("Update progress text", (20, 92), (380, 22), "Downloading and installing updates",
                            font=14),
                       obj("ProgressIndicator", "Update progress", (20, 62), (380, 16)),
                       button("Update Cancel Button", (310, 14), None, SubType="Push", Text="Cancel",
                              size=(90, 30)),
                   ])
    failed = obj("Window", "Update Failed Sheet", None, (420, 130), Title="Software Update", Closeable=0,
                 Attributes={"Window Background": WHITE}, Contents=[
                     text("Update Failed Title Text", (20, 92), (380, 22), "The update could not be completed",
                          font=14),
                     text("Update Failed Info", (20, 52), (380, 36),
                          "Nothing was changed by the failed step. You can try again later.", font=13,
                          color=SECONDARY),
                     button("Update Failed Button", (310, 14), None, SubType="Push", Text="OK", size=(90, 30), Default=1),
                 ])
    restart = obj("Window", "Restart Warning Window", None, (420, 140), Title="Software Update", Closeable=0,
                  Attributes={"Window Background": WHITE}, Contents=[
                      text("Restart Warning Title Text", (20, 100), (380, 22), "An update has been installed",
                           font=14),
                      text("Restart Warning Info Text", (20, 58), (380, 38),
                           "The program must restart to use it. Restart now or at the next start.", font=13,
                           color=SECONDARY),
                      button("Restart Warning Later Button", (200, 14), None, SubType="Push", Text="Later",
                             size=(90, 30)),
                      button("Restart Warning DoIt Button", (300, 14), None, SubType="Push", Text="Restart",
                             size=(100, 30), Default=1),
                  ])
    attributes = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}
    return [attributes, window, progress, failed, restart]


def profile_editor_plist():
    """The framework's profile editor: the profile list, the selected profile's fields and the commands."""
    p = "QRV Profile Editor: "
    red = "RGBA:204:0:0"

    def label(name, at, contents, width=110):
        return text(p + name, at, (width, 26), contents, font=13, color=SECONDARY, Center_Vertically=1)

    def field(name, at, width=340, **keys):
        return obj("TextEntry", p + name, at, (width, 26), Font_Size="13", **keys)

    def check(name, at, contents):
        return obj("Checkbox", p + name, at, None, Unchecked_Image="checkbox-off.png",
                   Checked_Image="checkbox-on.png", Label={"Contents": contents, "Position": "Right"})

    def command(name, at, title, width=86):
        return button(p + name, at, None, SubType="Push", Text=title, size=(width, 30))

    window = obj("Window", p + "Window", None, (500, 460), Title="Connection Profiles", Closeable=1,
                 Attributes={"Window Background": WHITE}, Contents=[
                     text(p + "Title Text", (20, 420), (460, 24), "Connection profiles", font=16),
                     label("Active Profile Label", (20, 388), "In use:"),
                     text(p + "Active Profile Text", (140, 388), (340, 26), "", font=13, Center_Vertically=1),
                     view(p + "Profiles View", (20, 346), (460, 32), [
                         obj("Dropdown", p + "Profiles Dropdown", (0, 2), (300, 28), Font_Size="13"),
                         command("Use Profile Button", (310, 1), "Use This Profile", width=150),
                     ]),
                     view(p + "Display Name View", (20, 346), (460, 32), [
                         text(p + "Display Name Label", (0, 3), (110, 26), "Name", font=13, color=SECONDARY,
                              Center_Vertically=1),
                         obj("TextEntry", p + "Display Name Entry", (120, 3), (340, 26), Font_Size="13"),
                     ]),
                     box(p + "Fields Box", (20, 64), (460, 272), radius=10, contents=[
                         label("APN Label", (12, 232), "APN", width=100),
                         field("APN Entry", (120, 232), 328, Placeholder="internet"),
                         label("User Label", (12, 198), "User name", width=100),
                         field("User Entry", (120, 198), 328),
                         label("Password Label", (12, 164), "Password", width=100),
                         field("Password Entry", (120, 164), 328, Secure=1),
                         check("Ask Credentials Checkbox", (120, 136), "Ask for them when connecting"),
                         label("DNS Label", (12, 104), "DNS servers", width=100),
                         check("Manual DNS Checkbox", (120, 108), "Use these servers"),
                         view(p + "DNS Entry View", (120, 74), (328, 26), [
                             obj("TextEntry", p + "DNS1 Entry", (0, 0), (159, 26), Font_Size="13",
                                 Placeholder="Primary"),
                             obj("TextEntry", p + "DNS2 Entry", (169, 0), (159, 26), Font_Size="13",
                                 Placeholder="Secondary"),
                         ]),
                         obj("Dropdown", p + "Proxy Mode Dropdown", (12, 30), (100, 28), Font_Size="13",
                             Contents=["HTTP proxy", "PAC file"]),
                         field("Proxy Entry", (120, 31), 238, Placeholder="No proxy"),
                         field("Proxy Port Entry", (368, 31), 80, Placeholder="Port"),
                     ]),
                     text(p + "Status Text", (20, 42), (460, 18), "", font=12, color=red),
                     command("New Profile Button", (20, 8), "New"),
                     command("Edit Profile Button", (112, 8), "Edit"),
                     command("Delete Profile Button", (204, 8), "Delete"),
                     command("Discard Profile Changes Button", (302, 8), "Discard", width=84),
                     command("Save Profile Changes Button", (394, 8), "Save"),
                 ])
    return [ATTRIBUTES, window]


if __name__ == "__main__":
    write("Main.plist", main_plist(), "The main window set: the extended and the mini view, the panels and the "
          "confirmation sheet.")
    write("Colors.plist", [COLORS], "The colours of the main window set by name.")
    write("PINEntry.plist", pin_entry_plist(), "The PIN and PUK windows.")
    write("Uninstaller.plist", uninstaller_plist(), "The uninstaller's window.")
    write("Updater.plist", updater_plist(), "The update window, its sheets and the restart warning.")
    write("ProfileEditor.plist", profile_editor_plist(), "The framework's connection profile editor.")
    import os
    os.makedirs("Requesters", exist_ok=True)
    write("Requesters/QueryCredentials.plist", query_credentials_plist(), "The connection's user name and "
          "password.")
    write("Requesters/Roaming.plist", roaming_plist(), "The roaming alert.")
    write("Requesters/QueryXOLProfile.plist", query_xol_profile_plist(), "The partner network's profile note.")
    for name, top in requesters().items():
        write(f"Requesters/{name}", top, "A popup that offers to change or end a connection.")
    write("WlanKeys.plist", wlan_keys(), "The sheet that asks for a Wi-Fi network's password.")
    __import__("panel_contacts").write_files()
    __import__("panel_conversations").write_files()
    __import__("panel_settings").write_files()
    write("ProfileKeys.plist", __import__("panel_profiles").profile_keys_plist(),
          "The sheet that asks for a connection profile's credentials.")
