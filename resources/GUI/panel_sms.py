"""The SMS panel of the main window: the conversations page and the compose page in one switch view, the
delete box, and the draft prompt's own window set "LowerPanel/SMS/SaveDraftMessage.plist".

sms_panel() answers the panel's view for lower_panels() of make_gui.py and writes the draft prompt's file
beside Main.plist. The conversation list and view come from panel_conversations.py when it is there.
"""
import os

from gui_kit import ACCENT, ATTRIBUTES, CARD, SECONDARY, WHITE, box, button, obj, text, view, switch, write

PAGE = (CARD, 132)
ROW = 30


def push(name, at, title, width, **keys):
    return button(name, at, None, SubType="Push", Text=f"STRING:{title}", size=(width, ROW), **keys)


def conversations_page():
    """Page 0: the conversation list on the left, the conversation and its send row on the right."""
    list_width = 150
    right = 12 + list_width + 10
    width = CARD - right - 12
    try:
        from panel_conversations import mailboxes_list, thread_scrollview
        conversations = [mailboxes_list((12, 6), (list_width, PAGE[1] - 8)),
                         thread_scrollview((right, 54), (width, PAGE[1] - 56))]
    except ImportError:
        conversations = []
    return view("SMS Conversations View", None, PAGE, [
        *conversations,
        # The send row under the conversation: the counter above the field's right end.
        text("SMS Main: NewSMS Text Counter", (right, 36), (width - 78, 16), "", font=11, color=SECONDARY,
             align="Right"),
        obj("TextEntry", "SMS Main: NewSMS Text Entry", (right, 8), (width - 78, 26), Font_Size="13",
            Placeholder="STRING:4509"),
        push("SMS: Main NewSMS Send Button", (right + width - 70, 6), 4507, 70),
        # Stands in the send row's place while the current modem cannot send (it has a web interface).
        text("SMS: Modem Notice", (right, 4), (width, 48), 4560, font=11, color=SECONDARY, Hidden=1),
    ])


def compose_page():
    """Page 1: the recipients, the text, the counter and Send."""
    field_x = 56
    return view("NewSMS View", None, PAGE, [
        text("SMS: NewSMS To Label", (16, 100), (38, 20), 4506, font=13, color=SECONDARY),
        obj("TextEntry", "SMS: NewSMS Number Entry", (field_x, 100), (CARD - field_x - 56, 26), Font_Size="14",
            Placeholder="STRING:4508"),
        button("SMS: Open SelectContacts", (CARD - 46, 99), "sms-contacts.png", "sms-contacts-down.png",
               "sms-contacts-disabled.png"),
        obj("TextEdit", "SMS: NewSMS Text Entry", (16, 42), (CARD - 32, 52), Editable=1, Font_Size="13"),
        text("SMS: NewSMS Status Display", (16, 12), (CARD - 150, 18), "", font=12, color=SECONDARY),
        push("SMS: NewSMS Send Button", (CARD - 112, 6), 4507, 96),
        # Stands in the place of the counter and Send while the current modem cannot send.
        text("SMS: NewSMS Modem Notice", (16, 4), (CARD - 32, 34), 4560, font=11, color=SECONDARY, Hidden=1),
        suggestions((field_x, 0), (CARD - field_x - 56, 98)),
    ])


def suggestions(at, size):
    """The inline contact picker's pop-over below the recipients field, from panel_contacts.py when it is
    there; else an empty one."""
    try:
        from panel_contacts import suggestions_view
        return suggestions_view(at, size)
    except ImportError:
        return view("New SMS:Contacts Selection View", at, size, Hidden=1, BackgroundColor=WHITE)


def delete_box():
    """The confirmation box that opens below the control that asked for a deletion."""
    w, h = 250, 84
    return box("SMS Delete Confirm Box", (CARD - w - 16, 8), (w, h), contents=[
        text("SMS Delete Confirm Message", (12, 44), (w - 24, 34), "", font=12),
        push("SMS: Delete Confirm Cancel Button", (w - 186, 8), 4515, 84),
        push("SMS: Delete Confirm Ok Button", (w - 96, 8), 4514, 84),
    ]) | {"Hidden": 1}


def save_draft_plist():
    return [ATTRIBUTES, obj("Window", "Save Draft Message Window", None, (380, 150), Title="STRING:4510",
                            Closeable=0, Attributes={"Window Background": WHITE}, Contents=[
                                text("SaveDraftMessage: Title", (20, 108), (340, 24), 4510, font=16),
                                text("SaveDraftMessage: Text", (20, 58), (340, 44), 4511, font=13),
                                push("SaveDraftMessage: Cancel Button", (150, 14), 4513, 100),
                                push("SaveDraftMessage: OK Button", (260, 14), 4512, 100),
                            ])]


def sms_panel():
    os.makedirs("LowerPanel/SMS", exist_ok=True)
    write("LowerPanel/SMS/SaveDraftMessage.plist", save_draft_plist(), "The SMS panel's draft prompt.")
    return view("SMS Panel", None, (CARD, 180), [
        box("SMS Panel Card", (0, 0), (CARD, 180), contents=[
            text("SMS Panel Title", (20, 142), (120, 24), 1022, font=16),
            push("SMS: Send Again Button", (CARD - 262, 138), 4501, 120, Hidden=1),
            push("SMS: New SMS", (CARD - 136, 138), 4505, 120),
            switch("SMS Panel SwitchView", (0, 0), [conversations_page(), compose_page()]),
            delete_box(),
        ]),
    ])
