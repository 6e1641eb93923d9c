"""The palette, the object helpers and the writer that make_gui.py and the panel_*.py window sets share.

Coordinates are the GUI files' own: origin bottom-left, y up, each object placed in its parent. Texts given
as numbers are "STRING:n" of the Strings table.
"""
from xml.sax.saxutils import escape

WIDTH = 460
CARD = WIDTH - 32

# The palette (the images of ../Images/image_kit.py share it).
TEXT = "RGBA:15:23:42"
SECONDARY = "RGBA:100:116:139"
ACCENT = "RGBA:37:99:235"
ACCENT_LIGHT = "RGBA:219:234:254"
BACKGROUND = "RGBA:243:245:249"
CARD_BORDER = "RGBA:226:232:240"
WHITE = "RGBA:255:255:255"
ROAMING = "RGBA:234:88:12"
MINI_SECONDARY = "RGBA:191:219:254"
ERROR_RED = "RGBA:185:28:28"

# The text colour and font of every window set.
ATTRIBUTES = {"Linux: Attributes": {"Text Color": TEXT, "Font Name": "DejaVu Sans"}}

COLORS = {
    "Main Panel Buttons Text Active": ACCENT,
    "Main Panel Buttons Text Inactive": SECONDARY,
    "Main Panel Buttons Text Disabled": "RGBA:148:163:184",
    "Selected Color": ACCENT_LIGHT,
    "Unselected Color": WHITE,
    "Contacts Panel Selected Color": ACCENT_LIGHT,
}


def value(v):
    if isinstance(v, bool):
        return "<true/>" if v else "<false/>"
    if isinstance(v, int):
        return f"<integer>{v}</integer>"
    if isinstance(v, str):
        return f"<string>{escape(v)}</string>"
    if isinstance(v, list):
        return "<array>" + "".join(value(e) for e in v) + "</array>"
    if isinstance(v, dict):
        return "<dict>" + "".join(f"<key>{escape(k)}</key>{value(x)}" for k, x in v.items()) + "</dict>"
    raise TypeError(v)


def obj(kind, name=None, at=None, size=None, **keys):
    d = {"Type": kind}
    if name:
        d["Name"] = name
    if at:
        d["Location"] = f"{at[0]},{at[1]}"
    if size:
        d["Size"] = f"{size[0]}x{size[1]}"
    for k, v in keys.items():
        d[k.replace("_", " ")] = v
    return d


def view(name, at, size, contents=(), **keys):
    keys.setdefault("Contents", list(contents))
    return obj("View", name, at, size, **keys)


def text(name, at, size, contents, font=13, color=TEXT, align="Left", **keys):
    if isinstance(contents, int):
        contents = f"STRING:{contents}"
    return obj("Text", name, at, size, Contents=contents, Font_Size=str(font), Color=color, Alignment=align,
               **keys)


def image(name, at, picture, size=None, **keys):
    return obj("Image", name, at, size, Image=picture, **keys)


def button(name, at, up, down=None, disabled=None, size=None, **keys):
    d = obj("Button", name, at, size, UpImage=up, **keys)
    if down:
        d["DownImage"] = down
    if disabled:
        d["DisabledImage"] = disabled
    return d


def switch(name, at, pages, **keys):
    return obj("SwitchView", name, at, None, Contents=list(pages), **keys)


def image_switch(name, at, pictures, **keys):
    return obj("ImageSwitchView", name, at, None, Contents=list(pictures), **keys)


def box(name, at, size, contents=(), fill=WHITE, border=CARD_BORDER, radius=14):
    return obj("Box", name, at, size, Kind="Custom", Fill_Color=fill, Border_Color=border, Border_Width=1,
               Corner_Radius=radius, Contents=list(contents))


def clean(entries):
    """Drops keys whose value is None (an image button without images is a push button)."""
    if isinstance(entries, list):
        return [clean(e) for e in entries]
    if isinstance(entries, dict):
        return {k: clean(v) for k, v in entries.items() if v is not None}
    return entries


def write(name, top, comment):
    with open(name, "w", encoding="utf-8") as out:
        out.write('<?xml version="1.0" encoding="UTF-8"?>\n')
        out.write(f"<!-- {comment} Written by make_gui.py. -->\n")
        out.write('<plist version="1.0">\n')
        out.write(pretty(value(clean(top))))
        out.write("</plist>\n")


def pretty(xml):
    """One element per line, indented with tabs (keys and their values on one line)."""
    import re
    tokens = re.findall(r"</[^>]+>|<[^>]+/>|<[^/>][^>]*>[^<]*(?:</[^>]+>)?", xml)
    lines, depth = [], 0
    pending_key = None
    for token in tokens:
        if token.startswith("</"):
            depth -= 1
            lines.append("\t" * depth + token)
        elif token in ("<array>", "<dict>"):
            lines.append("\t" * depth + (pending_key or "") + token)
            pending_key = None
            depth += 1
        elif token.startswith("<key>"):
            pending_key = token
        else:
            lines.append("\t" * depth + (pending_key or "") + token)
            pending_key = None
    return "\n".join(lines) + "\n"
