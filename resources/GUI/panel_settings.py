"""The settings panel of the main window: a menu of four groups on the left (options, profiles, connection,
SMS) and the chosen group on the right. The connection and the options group scroll through their
subpanels; the options group's second page is the change-PIN form. The PIN query's entry sheet is a window
set of its own, SettingsPIN.plist.

Used by make_gui.py (lower_panels) and run by it; coordinates as there: origin bottom-left, y up.
"""
from gui_kit import (ACCENT, ATTRIBUTES, CARD, CARD_BORDER, SECONDARY, TEXT, WHITE, box, button, obj, switch,
                      text, view, write)

RED = "RGBA:204:0:0"
MENU_X, MENU_WIDTH = 8, 92
GROUP_X = 112
GROUP_WIDTH, GROUP_HEIGHT = CARD - GROUP_X - 4, 172
# The subpanels' width inside a scrolling group (room for the scroller).
INNER = GROUP_WIDTH - 16

MENU = [
    # button, label
    ("Settings Menu: Options Button", 3000),
    ("Settings Menu: Profile Button", 3001),
    ("Settings Menu: Connection Button", 3002),
    ("Settings Menu: SMS Button", 3003),
]


def heading(name, at, contents, width=INNER):
    return text(name, at, (width, 20), contents, font=14, color=TEXT)


def label(name, at, contents, width=110, **keys):
    return text(name, at, (width, 22), contents, font=12, color=SECONDARY, Center_Vertically=1, **keys)


def checkbox(name, at, contents):
    return obj("Checkbox", name, at, None, Unchecked_Image="checkbox-off.png", Checked_Image="checkbox-on.png",
               Label={"Contents": f"STRING:{contents}", "Position": "Right"}, Font_Size="12")


def radio(name, at, contents=None):
    keys = {"SubType": "Radio", "UpImage": "radio-off.png", "DownImage": "radio-on.png"}
    if contents:
        keys["Label"] = {"Contents": f"STRING:{contents}", "Position": "Right"}
    return obj("Button", name, at, None, **keys)


def push(name, at, title, width=90, height=26, **keys):
    return button(name, at, None, SubType="Push", Text=f"STRING:{title}", size=(width, height), Font_Size="12",
                  **keys)


def dropdown(name, at, width, items=()):
    return obj("Dropdown", name, at, (width, 26), Font_Size="12", Contents=[f"STRING:{n}" for n in items])


def pin_field(name, at, width=120, secure=True, **keys):
    if secure:
        keys["Secure"] = 1
    return obj("TextEntry", name, at, (width, 24), Font_Size="13", **keys)


def stack(name, parts, width=INNER, gap=10):
    """The subpanels one below the other (each a view with a height), the first on top."""
    height = sum(p[1] for p in parts) + gap * (len(parts) - 1)
    y, placed = height, []
    for part, h in parts:
        y -= h
        part["Location"] = f"0,{y}"
        placed.append(part)
        y -= gap
    return view(name, None, (width, height), placed, BackgroundColor=WHITE)


def scrolling(name, document):
    return obj("Scrollview", name, (0, 0), (GROUP_WIDTH, GROUP_HEIGHT), Contents=document)


# --- The connection group ------------------------------------------------------------------------------------

def mobile_network():
    w, h = INNER, 206
    p = "Settings/Connection/"
    return view(p + "Connection Panel", None, (w, h), [
        heading(p + "Mobile Network Heading", (0, h - 20), 3010),
        label(p + "Technology Label", (0, h - 50), 3011, width=90),
        dropdown(p + "Connection Dropdown", (92, h - 52), w - 92, range(3020, 3026)),
        label(p + "Operator Label", (0, h - 80), 3012, width=90),
        radio(p + "Connection/Automatic Button", (92, h - 77)),
        text(p + "Connection/Automatic Text", (112, h - 80), (80, 22), 3013, font=12, Center_Vertically=1),
        radio(p + "Connection/Manual Button", (190, h - 77)),
        text(p + "Text Manual Button", (210, h - 80), (80, 22), 3014, font=12, Center_Vertically=1),
        obj("RadioButtons", p + "Connection Radio", Contents=[p + "Connection/Automatic Button",
                                                             p + "Connection/Manual Button"]),
        obj("Listview", p + "Operator List", (0, 34), (w, h - 122), Font_Size="12", Columns=[
            {"Name": "Name", "Label": "STRING:3026", "Width": w - 46 - 44 - 76 - 4},
            {"Name": "Technology", "Label": "STRING:3027", "Width": 46},
            {"Name": "Active", "Label": "STRING:3028", "Width": 44, "Alignment": "Center"},
            {"Name": "Allowed", "Label": "STRING:3029", "Width": 76},
        ], Attributes={"Listview Background": WHITE}),
        push(p + "Network Apply Button", (w - 90, 2), 3015),
    ]), h


def roaming():
    w, h = INNER, 70
    p = "Settings/Connection/"
    return view(p + "Roaming View", None, (w, h), [
        heading(p + "Roaming Heading", (0, h - 20), 3030),
        checkbox(p + "Allow Roaming Checkbox", (0, 26), 3031),
        checkbox(p + "Roaming Alert Checkbox", (0, 2), 3032),
    ]), h


def wlan():
    w, h = INNER, 70
    p = "Settings/Connection/"
    return view(p + "WLAN Panel", None, (w, h), [
        heading(p + "WLAN Heading", (0, h - 20), 3035),
        radio(p + "WLAN Radio: Manual", (0, 26), 3036),
        radio(p + "WLAN Radio: Automatic", (0, 2), 3037),
        obj("RadioButtons", p + "WLAN Radio", Contents=[p + "WLAN Radio: Manual", p + "WLAN Radio: Automatic"]),
    ]), h


def connection_group():
    document = stack("Settings Connection Document", [mobile_network(), roaming(), wlan()])
    return view("Settings Connection Subpanel", None, (GROUP_WIDTH, GROUP_HEIGHT), [
        scrolling("Settings Connection Scroll", document),
    ])


# --- The options group ---------------------------------------------------------------------------------------

def application():
    w, h = INNER, 70
    p = "Settings: Options: Application: "
    return view("Settings/Options/Application Panel", None, (w, h), [
        heading("Settings/Options/Application Heading", (0, h - 20), 3060),
        checkbox(p + "Autostart Device Checkbox", (0, 26), 3061),
        checkbox(p + "Autostart Login Checkbox", (0, 2), 3062),
    ]), h


def security():
    w, h = INNER, 104
    p = "Settings/Options/Security: "
    # The entry sheet (SettingsPIN.plist) takes the PIN; the switch view's inline pages stay empty. The
    # status text has room for two lines (a result with the attempts left) beside the change button.
    return view("Settings/Connection/Security Panel", None, (w, h), [
        heading("Settings/Options/Security Heading", (0, h - 20), 3040),
        text(p + "Pin Query Text", (0, h - 48), (w - 100, 22), 142, font=12, Center_Vertically=1),
        button(p + "Pin Query Checkbox", (w - 96, h - 50), None, SubType="Push", Text="STRING:3041",
               size=(96, 26), Font_Size="12"),
        switch("Settings/Options/Security PIN enable/disable switch", (0, 0), [
            view("Settings/Options/Security PIN Off Page", None, (1, 1)),
            view("Settings/Options/Security PIN On Page", None, (1, 1)),
        ], Hidden=1),
        text(p + "Status Text", (0, 2), (w - 100, 48), "", font=11, color=SECONDARY, Center_Vertically=1),
        push(p + "Change PIN Button", (w - 96, 24), 3042, width=96),
    ]), h


def display():
    w, h = INNER, 100
    p = "Settings/Options/Display: "
    return view("Settings/Options/Display Panel", None, (w, h), [
        heading("Settings/Options/Display Heading", (0, h - 20), 3065),
        checkbox(p + "AlwaysInFront Checkbox", (0, 56), 3066),
        checkbox(p + "PlaySounds Checkbox", (0, 32), 3067),
        label("Settings/Options/DataRate Label", (0, 2), 3068, width=110),
        dropdown("Settings/Options/DataRate Dropdown", (112, 0), w - 112, range(3069, 3073)),
    ]), h


def update():
    w, h = INNER, 82
    p = "Settings/Options/Update : "
    return view("Settings/Options : Update Panel", None, (w, h), [
        heading("Settings/Options/Update Heading", (0, h - 20), 3075),
        checkbox(p + "AutoUpdate Checkbox", (0, 32), 3076),
        push(p + "Manual Update Button", (0, 2), 3077, width=120),
    ]), h


def change_pin_page():
    w, h = GROUP_WIDTH, GROUP_HEIGHT
    p = "Settings/Options/Security: "
    fields = []
    for row, (role, contents) in enumerate((("current", 3045), ("new", 3046), ("verify", 3047))):
        y = h - 56 - row * 30
        fields += [
            label(f"Settings/Options/Security: PIN {role} label", (0, y), contents, width=130),
            pin_field(f"{p}PIN change {role} field", (134, y), width=GROUP_WIDTH - 140),
            pin_field(f"{p}PIN change {role} field Normal", (134, y), width=GROUP_WIDTH - 140, secure=False,
                      Hidden=1),
        ]
    return view("Settings/Options/Change PIN Page", None, (w, h), [
        heading("Settings/Options/Change PIN Heading", (0, h - 22), 3043, width=w),
        *fields,
        # The mismatch message has the row under the fields to itself; the checkbox sits beside the buttons.
        text(p + "PIN change mismatch", (0, 32), (w, 20), 187, font=11, color=RED, Hidden=1),
        checkbox(p + "Show Pin Query Checkbox", (0, 8), 3048),
        push(p + "PIN change Cancel button", (w - 180, 2), 3049, width=88),
        push(p + "PIN change button", (w - 88, 2), 3044, width=88),
    ])


def options_group():
    overview = stack("Settings Options Document", [application(), security(), display(), update()])
    return view("Settings Options Subpanel", None, (GROUP_WIDTH, GROUP_HEIGHT), [
        switch("Options Panel Switch", (0, 0), [
            view("Settings Options Overview", None, (GROUP_WIDTH, GROUP_HEIGHT), [
                scrolling("Settings Options Scroll", overview),
            ]),
            change_pin_page(),
        ]),
    ])


# --- The profile and the SMS group ---------------------------------------------------------------------------

def profile_group():
    try:
        import panel_profiles
    except ImportError:
        # Until the profile editor brings its own: the header the subpanels' labels go to and the editor's
        # two pages that the panels switch between.
        return view("Settings Profile Subpanel", None, (GROUP_WIDTH, GROUP_HEIGHT), [
            heading("Settings Panel Subpanel Header", (0, GROUP_HEIGHT - 22), "", width=GROUP_WIDTH),
            switch("Connection Profile Switch", (0, 0), [
                view("Connection Profile List Page", None, (GROUP_WIDTH, GROUP_HEIGHT - 28)),
                view("Connection Profile Editor Page", None, (GROUP_WIDTH, GROUP_HEIGHT - 28)),
            ]),
        ])
    return panel_profiles.profile_group(GROUP_WIDTH, GROUP_HEIGHT)


def sms_group():
    w, h = GROUP_WIDTH, GROUP_HEIGHT
    return view("Settings SMS Subpanel", None, (w, h), [
        heading("Settings/SMS/Heading", (0, h - 22), 3080, width=w),
        label("Settings/SMS/Service Centre Label", (0, h - 54), 3081, width=120),
        obj("TextEntry", "ZQR SMS Settings: SCNumber Entry", (124, h - 54), (w - 128, 24), Font_Size="13"),
        # Why the number cannot be typed: it is the SIM's, read from the modem.
        text("ZQR SMS Settings: SCNumber Note", (124, h - 88), (w - 128, 32), "", font=11, color=SECONDARY),
        checkbox("ZQR SMS Settings: Delivery Reports Checkbox", (124, h - 114), 3083),
        label("Settings/SMS/Validity Label", (0, h - 146), 3082, width=120),
        dropdown("Settings/SMS/Validity Dropdown", (124, h - 148), w - 128),
    ])


# --- The panel -----------------------------------------------------------------------------------------------

def settings_panel():
    menu = []
    for index, (name, contents) in enumerate(MENU):
        y = 116 - index * 28
        menu += [
            button(name, (MENU_X, y), "settings-menu.png", "settings-menu-on.png", SubType="Toggle",
                   ToolTip=f"STRING:{contents}"),
            text(f"{name} Text", (MENU_X + 10, y + 4), (MENU_WIDTH - 14, 18), contents, font=12, color=SECONDARY),
        ]
    return view("Settings Panel", None, (CARD, 180), [
        box("Settings Panel Card", (0, 0), (CARD, 180), contents=[
            text("Settings Panel Title", (MENU_X + 8, 148), (MENU_WIDTH, 22), 1025, font=15),
            *menu,
            push("Settings/Profile/ResetToDefaults", (MENU_X, 6), 3004, width=MENU_WIDTH, height=24,
                 ToolTip="STRING:3005"),
            view("Settings Menu Divider", (GROUP_X - 6, 10), (1, 160), BackgroundColor=CARD_BORDER),
            switch("Settings Group Switch", (GROUP_X, 4), [
                options_group(), profile_group(), connection_group(), sms_group(),
            ]),
        ]),
    ])


# --- The PIN query's entry sheet -----------------------------------------------------------------------------

def pin_sheet_plist():
    w, h = 340, 190
    return [ATTRIBUTES, obj("Window", "PIN Xable Entry: Sheet", None, (w, h), Title="STRING:3050", Closeable=1,
                            Attributes={"Window Background": WHITE}, Contents=[
                                text("PIN XableEntry: Title", (20, h - 44), (w - 40, 24), 3050, font=16),
                                text("PIN XableEntry: Text", (20, h - 86), (w - 40, 36), 3051, font=12,
                                     color=SECONDARY),
                                pin_field("PIN XableEntry: Entry", (20, 72), width=w - 40),
                                text("PIN XableState", (20, 46), (w - 40, 20), "", font=12, color=RED),
                                push("PIN XableEntry: Cancel Button", (w - 200, 10), 3049),
                                push("PIN XableEntry: OK Button", (w - 100, 10), 3052, width=80),
                                dict(button("closebuttonPINXableSheet", (w - 30, h - 30), None, Text="\u00d7",
                                            size=(24, 24), ToolTip="STRING:1017"), Hidden=1),
                            ])]


def write_files():
    write("SettingsPIN.plist", pin_sheet_plist(), "The settings' PIN query entry sheet.")
