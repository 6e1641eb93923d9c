"""The connection profiles of the settings panel: the table of profiles with the active one marked, the form
that shows and edits one profile, and the credentials sheet "ProfileKeys.plist".

profile_group(width, height) answers the view the settings container places; run this file to write the
sheet (make_gui.py writes the main window set)."""
from gui_kit import ATTRIBUTES, SECONDARY, WHITE, obj, view, text, button, switch, write

P = "ZQR Profile Editor: "

# Texts of the profile editor (the Strings table).
T_IN_USE, T_NAME, T_APN, T_USER, T_PASSWORD, T_SHOW = 3510, 3511, 3512, 3513, 3514, 3515
T_ASK, T_AUTH, T_DNS, T_PROXY, T_NEW, T_COPY, T_EDIT = 3516, 3517, 3518, 3519, 3520, 3521, 3522
T_DELETE, T_SAVE, T_DISCARD, T_COLUMN, T_PAP, T_CHAP, T_AUTO = 3523, 3524, 3525, 3526, 3527, 3528, 3529
T_KEYS_TITLE, T_KEYS_XOL, T_KEYS_USER, T_KEYS_PASSWORD, T_OK, T_CANCEL = 3530, 3531, 3532, 3533, 3534, 3535


def label(name, at, contents, width):
    return text(name, at, (width, 22), contents, font=12, color=SECONDARY, Center_Vertically=1)


def field(name, at, width, **keys):
    return obj("TextEntry", P + name, at, (width, 22), Font_Size="12", **keys)


def check(name, at, contents):
    return obj("Checkbox", P + name, at, None, Unchecked_Image="checkbox-off.png", Checked_Image="checkbox-on.png",
               Label={"Contents": f"STRING:{contents}", "Position": "Right"})


def command(name, at, title, width):
    return button(P + name, at, None, SubType="Push", Text=f"STRING:{title}", size=(width, 26))


def table_page(width, height):
    """The profiles with the active one's radio button, the profile in use above, the commands below."""
    w4 = (width - 3 * 6) // 4
    return view("Connection Profile List Page", None, (width, height), [
        label("Active Profile Label", (0, height - 22), T_IN_USE, 70),
        text(P + "Active Profile Text", (74, height - 22), (width - 74, 22), "", font=12, Center_Vertically=1),
        obj("Listview", "Settings Profiles List", (0, 32), (width, height - 60), Font_Size="12",
            Columns=[{"Name": "Profile Name", "Label": f"STRING:{T_COLUMN}", "Width": width - 68}],
            Attributes={"Listview Background": WHITE}),
        command("New Profile Button", (0, 0), T_NEW, w4),
        command("Copy Profile Button", (w4 + 6, 0), T_COPY, w4),
        command("Edit Profile Button", (2 * (w4 + 6), 0), T_EDIT, w4),
        command("Delete Profile Button", (3 * (w4 + 6), 0), T_DELETE, w4),
    ])


def form_page(width, height):
    """Two columns: the name, APN and credentials on the left; authentication, DNS and proxy on the right;
    Discard and Save at the bottom. The entries name themselves by their placeholders and tool tips, so
    that the form fits the settings group."""
    pitch = max(24, min(30, (height - 30) // 6))
    col = (width - 8) // 2
    right = col + 8
    y = [height - 22 - i * pitch for i in range(6)]

    def entry(name, at, w, hint, **keys):
        return field(name, at, w, Placeholder=f"STRING:{hint}", ToolTip=f"STRING:{hint}", **keys)

    password = switch(P + "Password Entry Switch", (0, y[3]), [
        entry("Password Entry Open", None, col, T_PASSWORD),
        entry("Password Entry Secure", None, col, T_PASSWORD, Secure=1),
    ])
    return view("Connection Profile Editor Page", None, (width, height), [
        entry("Display Name Entry", (0, y[0]), col, T_NAME),
        entry("APN Entry", (0, y[1]), col, T_APN),
        entry("User Entry", (0, y[2]), col, T_USER),
        password,
        check("Show Password", (0, y[4] + 2), T_SHOW),
        check("Ask Credentials Checkbox", (0, y[5] + 2), T_ASK),
        obj("Dropdown", P + "Protocol dropdown", (right, y[0] - 1), (col, 23), Font_Size="12",
            ToolTip=f"STRING:{T_AUTH}",
            Contents=[f"STRING:{T_PAP}", f"STRING:{T_CHAP}", f"STRING:{T_AUTO}"]),
        check("Manual DNS Checkbox", (right, y[1] + 2), T_DNS),
        view(P + "DNS Entry View", (right, y[3]), (col, pitch + 22), [
            field("DNS1 Entry", (0, pitch), col, Placeholder="192.0.2.53", ToolTip=f"STRING:{T_DNS}"),
            field("DNS2 Entry", (0, 0), col, Placeholder="192.0.2.54", ToolTip=f"STRING:{T_DNS}"),
        ]),
        check("Use Proxy Checkbox", (right, y[4] + 2), T_PROXY),
        field("HTTP Proxy Entry", (right, y[5]), col, Placeholder="proxy.example:8080", ToolTip=f"STRING:{T_PROXY}"),
        command("Discard Profile Changes Button", (width - 2 * 90 - 6, 0), T_DISCARD, 90),
        command("Save Profile Changes Button", (width - 90, 0), T_SAVE, 90),
    ])


def profile_group(width, height):
    """The settings container's profile group: the table (page 0) or the form (page 1)."""
    return view("Settings Profile Subpanel", None, (width, height), [
        switch("Connection Profile Switch", (0, 0), [table_page(width, height), form_page(width, height)]),
        # Where the container writes a subpanel's label; the profile group has none, so it stays empty.
        text("Settings Panel Subpanel Header", (0, height - 20), (width, 18), "", font=12),
    ])


def profile_keys_plist():
    """The sheet that asks for a profile's user name and password."""
    w, h = 400, 220
    push = lambda name, at, title: button(name, at, None, SubType="Push", Text=f"STRING:{title}", size=(96, 30))
    return [ATTRIBUTES, obj("Window", "Profile Keys: Sheet", None, (w, h), Title="STRING:-100", Closeable=0,
                             Attributes={"Window Background": WHITE}, Contents=[
        text("Creds Title Entry", (20, h - 64), (w - 40, 44), T_KEYS_TITLE, font=14),
        text("XOL Creds Title Entry", (20, h - 64), (w - 40, 44), T_KEYS_XOL, font=14, Hidden=1),
        text("Profile User Name Label", (20, 112), (110, 26), T_KEYS_USER, font=13, color=SECONDARY,
             Center_Vertically=1),
        obj("TextEntry", "Profile User Name Entry", (136, 112), (w - 156, 26), Font_Size="14"),
        text("Profile Password Label", (20, 74), (110, 26), T_KEYS_PASSWORD, font=13, color=SECONDARY,
             Center_Vertically=1),
        obj("TextEntry", "Profile Password Entry", (136, 74), (w - 156, 26), Secure=1, Font_Size="14"),
        push("Profile: Cancel Button", (w - 212, 14), T_CANCEL),
        push("Profile: OK Button", (w - 108, 14), T_OK),
    ])]


if __name__ == "__main__":
    write("ProfileKeys.plist", profile_keys_plist(), "The sheet that asks for a connection profile's credentials.")
