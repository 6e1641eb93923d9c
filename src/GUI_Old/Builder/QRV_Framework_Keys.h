// Key texts of GUI plists ("command ?", "ctrl F5", "Esc", "Help") and the underscore that marks a
// shortcut letter in a button or label text ("_Connect").
//
// A key text is zero or more modifier words ("shift", "control", "ctrl", "command", "alt", each followed
// by a blank or "-") and then a key name ("F1".."F12", "Up", "Down", "Left", "Right", "Delete", "tab",
// "Esc") or a single character; "Help" stands for "command ?" and "Window Close" for "Esc". Everything is
// case-sensitive. Keys are held in the system's form, one character (function keys as the private-use
// characters U+F700 and up) and a modifier mask; on this desktop command is Ctrl, control is Meta
// (the Super key), alt is Alt.
#pragma once

#include "Widgets/QRV_AttributedString.h"

#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>

#include <optional>

class QKeyEvent;
class QObject;

enum QRV_KeyModifierMask : quint32 {
    QRV_AlphaShiftKeyMask = 0x10000,
    QRV_ShiftKeyMask = 0x20000,
    QRV_ControlKeyMask = 0x40000,
    QRV_AlternateKeyMask = 0x80000,
    QRV_CommandKeyMask = 0x100000,
};

// Private-use characters of keys that have no character of their own.
enum QRV_FunctionKey : char16_t {
    QRV_UpArrowFunctionKey = 0xF700,
    QRV_DownArrowFunctionKey = 0xF701,
    QRV_LeftArrowFunctionKey = 0xF702,
    QRV_RightArrowFunctionKey = 0xF703,
    QRV_F1FunctionKey = 0xF704,
    QRV_F12FunctionKey = 0xF70F,
    QRV_DeleteFunctionKey = 0xF728,
};

struct QRV_KeyEquivalent {
    QChar key;
    quint32 modifiers = 0;
    bool operator==(const QRV_KeyEquivalent&) const = default;
};

// The key and mask of a key text; absent for a null text or one whose rest is not one character.
std::optional<QRV_KeyEquivalent> QRV_Framework_Keys_Interpret(const QString& text);

// Gives the object the key equivalent of the text where it takes one (buttons and menu items); answers
// NO and changes nothing when the text does not interpret.
bool QRV_Framework_Keys_SetKeyEquivalent(QObject* object, const QString& text);
// Replaces the modifier mask of the object's key equivalent (the "KeyModifier" key of descriptions).
void QRV_Framework_Keys_SetModifierMask(QObject* object, quint32 mask);
// What the object holds, absent when it has no key equivalent.
std::optional<QRV_KeyEquivalent> QRV_Framework_Keys_KeyEquivalent(const QObject* object);
// The Qt shortcut of a key equivalent (an empty sequence for a character Qt has no key for).
QKeySequence QRV_Framework_Keys_Sequence(const QRV_KeyEquivalent& key);

// YES when the event is a key press or release of the key text, its modifiers other than the ignored
// ones equal to the text's exactly. With shift or caps lock ignored, letters compare in lower case.
bool QRV_Framework_Keys_CheckKeyEvent(const QKeyEvent* event, const QString& keyText, quint32 ignoredMask);

// A text with a shortcut mark (a "_" that is not the last character): the text without the mark, its
// letter underlined, and the key text "command <letter>" with the letter in lower case.
struct QRV_ShortcutLabel {
    QRV_AttributedString label;
    QString key;
};
std::optional<QRV_ShortcutLabel> QRV_Framework_GUI_ParseLabelForShortcut(const QString& text);

// For callers that draw the text themselves: with a marked letter the mark is removed, the whole text
// takes the colour (when given), the letter is underlined and handed out in *shortcut; without one, a
// plain copy of the text, and *shortcut is left as it was.
QRV_AttributedString QRV_Framework_ProcessUnderscore(const QString& text, QChar* shortcut,
                                                     const std::optional<QColor>& color = std::nullopt);
