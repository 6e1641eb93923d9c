"""The contacts panel of the main window: the folder list on the left, the contacts of the chosen folder on
the right with their search field and buttons; and the contact picker sheet of the SMS compose view,
written by this module as "LowerPanel/SMS/ContactsAllSelection.plist"."""
from gui_kit import (ACCENT, ACCENT_LIGHT, CARD, CARD_BORDER, SECONDARY, WHITE, box, button, image, obj, text,
                      view)

LIST_X = 140
LIST_WIDTH = CARD - LIST_X - 12
ITEM_WIDTH = LIST_WIDTH - 16
ITEM_HEIGHT = 36


def small(name, at, picture, tooltip, toggle=False, disabled=None):
    keys = {"ToolTip": f"STRING:{tooltip}"}
    if toggle:
        keys["SubType"] = "Toggle"
    return button(name, at, f"contact-{picture}.png",
                  f"contact-{picture}-on.png" if toggle else f"contact-{picture}-down.png",
                  disabled, size=(24, 24), **keys)


def contact_item():
    """One contact: its folder icon, name and number, and the buttons of the selected contact."""
    w, h = ITEM_WIDTH, ITEM_HEIGHT
    buttons_x = w - 84
    return view(None, None, (w, h), [
        box("Box", (0, 1), (w, h - 2), radius=8, border=CARD_BORDER, contents=[
            image("SourceIcon", (6, 7), "contact-source.png", size=(20, 20)),
            text("Label Contact Name", (30, 16), (buttons_x - 34, 18), "", font=13),
            text("Label Contact Number", (30, 1), (buttons_x - 34, 16), "", font=11, color=SECONDARY),
            small("Modify Contact Button", (buttons_x, 5), "modify", 396),
            small("Save Contact Button", (buttons_x, 5), "save", 397),
            small("SMS Contact Button", (buttons_x + 27, 5), "sms", 399),
            small("Delete Contact Button", (buttons_x + 54, 5), "delete", 398),
        ]),
    ])


def contacts_panel():
    list_height = 122
    return view("Contacts Panel", None, (CARD, 180), [
        box("Contacts Panel Card", (0, 0), (CARD, 180), contents=[
            text("Contacts Panel Title", (14, 150), (120, 22), 1023, font=15),
            obj("Listview", "Contacts Folders List", (8, 10), (124, 136), Font_Size="11",
                Columns=[{"Name": "Name", "Width": 120}],
                Attributes={"Listview Background": WHITE}),
            obj("TextEntry", "Contacts : Search entry", (LIST_X, 146), (LIST_WIDTH - 118, 24), Font_Size="12",
                Placeholder="STRING:5306"),
            small("Contents:Order Button", (CARD - 120, 146), "order", 5307, toggle=True),
            small("Contacts: New Contact", (CARD - 92, 146), "new", 5308, disabled="contact-new-disabled.png"),
            small("Contacts: Import Contacts", (CARD - 64, 146), "import", 5309),
            small("Contacts: Export Contacts", (CARD - 36, 146), "export", 5310),
            obj("Scrollview", "Contacts List Scroll", (LIST_X, 12), (LIST_WIDTH, list_height),
                Contents=obj("CollectionView", "Contacts:Contacts List", None, (ITEM_WIDTH, list_height),
                             Item=contact_item())),
            # Over the empty list of a modem folder while the current modem's phonebooks are not read.
            text("Contacts: Modem Notice", (LIST_X + 16, 56), (LIST_WIDTH - 32, 50), 4561, font=12, color=SECONDARY,
                 align="Center", Hidden=1),
        ]),
    ])


def selection_item():
    w = 226
    return view(None, None, (w, 30), [
        box("SMS:Box", (0, 1), (w, 28), radius=6, border=CARD_BORDER, contents=[
            obj("Checkbox", "SMS:Selected Contact Checkbox", (6, 6), None, Unchecked_Image="checkbox-off.png",
                Checked_Image="checkbox-on.png"),
            text("SMS:Label Contact Name", (28, 12), (w - 34, 15), "", font=12),
            text("SMS:Label Contact Number", (28, 0), (w - 34, 13), "", font=10, color=SECONDARY),
        ]),
    ])


def chosen_item():
    w = 162
    return view(None, None, (w, 30), [
        box("SMS Selected:Box", (0, 1), (w, 28), radius=6, border=CARD_BORDER, contents=[
            text("SMS Selected:SMS Contact Name", (8, 12), (w - 36, 15), "", font=12),
            text("SMS Selected:SMS Number", (8, 0), (w - 36, 13), "", font=10, color=SECONDARY),
            button("SMS Selected:Delete SMS Contact Button", (w - 26, 4), "contact-delete.png",
                   "contact-delete-down.png", size=(20, 20), ToolTip="STRING:398"),
        ]),
    ])


def contacts_all_selection():
    """The picker sheet: source, search, the contacts with check boxes and the chosen ones."""
    width, height = 460, 330
    return [obj("Window", "Contacts All Selection Window", None, (width, height), Title="STRING:5311", Closeable=0,
                Attributes={"Window Background": WHITE}, Contents=[
                    text("Contacts All Title", (16, height - 40), (300, 24), 5311, font=16),
                    button("Contacts All: Close Button", (width - 36, height - 38), None, Text="\u00d7",
                           size=(24, 24), ToolTip="STRING:1017"),
                    obj("Dropdown", "ContactsAll: SourceSelection", (16, height - 76), (120, 26),
                        Contents=["STRING:395", "STRING:390", "STRING:391", "STRING:392"]),
                    obj("TextEntry", "SMS Contacts : Search", (144, height - 75), (116, 24), Font_Size="12",
                        Placeholder="STRING:5306"),
                    obj("Scrollview", "SMS Select Contacts Scroll", (16, 56), (244, 190),
                        Contents=obj("CollectionView", "SMS:Select Contacts", None, (226, 190),
                                     Item=selection_item())),
                    # Over the empty list of a modem source while the current modem's phonebooks are not read.
                    text("ContactsAll: Modem Notice", (32, 120), (212, 64), 4561, font=12, color=SECONDARY,
                         align="Center", Hidden=1),
                    text("SMS Selected Title", (272, height - 70), (172, 18), 5312, font=12, color=SECONDARY),
                    obj("Scrollview", "SMS Selected Contacts Scroll", (272, 56), (180, 190),
                        Contents=obj("CollectionView", "SMS: Selected Contacts List", None, (162, 190),
                                     Item=chosen_item())),
                    button("ContactsAll: Cancel Button", (width - 212, 14), None, SubType="Push",
                           Text="STRING:1044", size=(96, 30)),
                    button("ContactsAll: OK Button", (width - 108, 14), None, SubType="Push", Text="STRING:1037",
                           size=(96, 30)),
                ])]


def suggestion_item(width):
    return view(None, None, (width, 32), [
        box("SMS:Box", (0, 1), (width, 30), radius=6, border=CARD_BORDER, contents=[
            text("New SMS:Label Contact Name", (8, 14), (width - 16, 15), "", font=12),
            text("New SMS:Label Contact Number", (8, 1), (width - 16, 13), "", font=10, color=SECONDARY),
        ]),
    ])


def suggestions_view(at, size):
    """The pop-over of the SMS recipients field, for the compose page to place below its field: the
    contacts that hold the number being typed."""
    w, h = size
    return view("New SMS:Contacts Selection View", at, size, Hidden=1, Contents=[
        box("New SMS:Contacts Selection Box", (0, 0), (w, h), radius=8, border=CARD_BORDER, contents=[
            obj("Scrollview", "New SMS:Select Contacts Scroll", (4, 4), (w - 8, h - 8),
                Contents=obj("CollectionView", "New SMS:Select Contacts", None, (w - 26, h - 8),
                             Item=suggestion_item(w - 26))),
        ]),
    ])


def write_files():
    import os
    from gui_kit import write
    os.makedirs("LowerPanel/SMS", exist_ok=True)
    write("LowerPanel/SMS/ContactsAllSelection.plist", contacts_all_selection(),
          "The sheet that picks the recipients of an SMS from the contacts.")
