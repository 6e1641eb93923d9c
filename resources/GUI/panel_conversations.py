"""The conversations of the SMS panel: the conversation list (a collection view with one item per
correspondent) and the conversation view's scroll view, for the SMS page to place, and the message
bubble's own window description "LowerPanel/SMS/MessageDisplay/MessageBubble.plist".

Coordinates are the GUI files' own: origin bottom-left, y up, each object placed in its parent.
"""
import os

from gui_kit import (ACCENT, ACCENT_LIGHT, ATTRIBUTES, BACKGROUND, CARD_BORDER, SECONDARY, TEXT, WHITE, button,
                      image, obj, text, view, write)

SCROLLER = 15
ITEM_HEIGHT = 54
BUBBLE_WIDTH = 228
BUBBLE_BASE_HEIGHT = 46
TIP = 8


def mailbox_item(width):
    """One conversation: the new-message mark and the name, the date, the latest text, Save Contact and
    Delete Thread."""
    inner = width - 4
    return view("SMS Mailboxes Item", None, (width, ITEM_HEIGHT), [
        obj("Box", "SMS Item Mailboxes Box", (2, 2), (inner, ITEM_HEIGHT - 4), Kind="Custom", Fill_Color=WHITE,
            Border_Color=CARD_BORDER, Border_Width=1, Corner_Radius=8, Contents=[
                image("SMS Item Mailboxes New Message Box", (6, 32), "sms-new-mark.png", Hidden=1,
                      ToolTip="STRING:5003"),
                text("Label SMS Mailboxes Number", (18, 27), (inner - 66, 20), "", font=12),
                text("Label SMS Mailboxes Message Date", (inner - 48, 29), (44, 16), "", font=10, color=SECONDARY,
                     align="Right"),
                text("Label SMS Mailboxes Message Text", (18, 6), (inner - 80, 18), "", font=11, color=SECONDARY),
                button("Mailboxes SMS: Save Contact", (inner - 52, 5), "sms-save-contact.png",
                       "sms-save-contact-down.png", ToolTip="STRING:5004"),
                button("Label SMS Mailboxes Delete Thread Button", (inner - 28, 5), "sms-delete.png",
                       "sms-delete-down.png", ToolTip="STRING:5005"),
            ]),
    ])


def mailboxes_list(at, size):
    """The conversation list in a scroll view of that place and size."""
    width = size[0] - SCROLLER
    return obj("Scrollview", "SMS Mailboxes Scrollview", at, size,
               Contents=obj("CollectionView", "SMS: Mailboxes List", None, (width, size[1] - 2),
                            Item=mailbox_item(width)))


def thread_scrollview(at, size):
    """The scroll view of the conversation view (the view sets itself as its document)."""
    return obj("Scrollview", "ZQRSMS ThreadDisplay Scrollview", at, size)


def message_bubble():
    """One message: the status symbol and the date on top, the text, and at the bottom the delivery date or,
    for received messages, Reply, Forward and Delete."""
    inner = BUBBLE_WIDTH - TIP
    return [obj("BubbleBox", "SMS Message Bubble", None, (BUBBLE_WIDTH, BUBBLE_BASE_HEIGHT), Color=ACCENT,
                Background_Color=ACCENT_LIGHT, Corner_Radius=10, Line_Width=1, Tip_Size=f"{TIP}x10", Contents=[
                    view("Background Box", (0, 0), (inner, BUBBLE_BASE_HEIGHT)),
                    view("Lower", (0, 0), (inner, BUBBLE_BASE_HEIGHT), [
                        text("SMS Delivered Date", (10, 6), (inner - 20, 16), "", font=10, color=SECONDARY),
                        view("Received Buttons", (inner - 86, 3), (80, 22), [
                            button("Reply Button", (0, 1), "sms-reply.png", "sms-reply-down.png",
                                   "sms-reply-disabled.png", Function="Reply"),
                            button("Forward Button", (28, 1), "sms-forward.png", "sms-forward-down.png",
                                   ToolTip="STRING:5006"),
                            button("Delete SMS Button", (56, 1), "sms-delete.png", "sms-delete-down.png",
                                   ToolTip="STRING:5007"),
                        ]),
                    ]),
                    view("Upper", (0, BUBBLE_BASE_HEIGHT - 20), (inner, 20), [
                        text("SMS Status", (8, 1), (18, 18), "", font=13, align="Center"),
                        text("SMS Date", (28, 2), (inner - 38, 16), "", font=10, color=SECONDARY, align="Right"),
                    ]),
                    text("SMS Content", (10, 24), (inner - 20, 14), "", font=12, color=TEXT),
                ])]


def test_window():
    """The list and the conversation side by side in a window of their own: the tests' fixture, so that
    they show both as the SMS page places them, whatever page holds them."""
    window = obj("Window", "Conversations Test Window", None, (520, 330), Title="Conversations",
                 Attributes={"Window Background": BACKGROUND}, Contents=[
                     mailboxes_list((8, 8), (220, 314)),
                     thread_scrollview((236, 8), (276, 314)),
                 ])
    return [ATTRIBUTES, window]


def write_files():
    os.makedirs("LowerPanel/SMS/MessageDisplay", exist_ok=True)
    write("LowerPanel/SMS/MessageDisplay/MessageBubble.plist", message_bubble(),
          "One message of the SMS conversation view.")
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../tests/Sources/Conversations")
    if os.path.isdir(fixtures):
        write(os.path.join(fixtures, "Conversations.plist"), test_window(),
              "The conversations' test window (a test fixture).")


if __name__ == "__main__":
    write_files()
