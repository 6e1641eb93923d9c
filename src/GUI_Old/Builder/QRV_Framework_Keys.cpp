/*
 * Turns key texts into a character and a modifier mask, puts them on buttons and actions as Qt
 * shortcuts, and compares key events with them. Interpretation comes first. The pair is then kept
 * in two dynamic properties of the object, and the Qt shortcut is rebuilt from those properties
 * whenever either changes, so the properties are the record and the QKeySequence follows from it.
 * Event matching translates a Qt event into the same character and mask form instead of going
 * through QKeySequence. The last two functions handle the underscore that marks a shortcut letter
 * in a label.
 */
#include "GUI_Old/Builder/QRV_Framework_Keys.h"

#include <QtCore/QHash>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtGui/QKeyEvent>
#include <QtGui/QTextCharFormat>
#include <QtWidgets/QAbstractButton>

#include <array>

namespace {

// The word as written in a key text, without the blank or "-" that must follow it, and the mask
// bit it adds.
struct Modifier {
    QLatin1StringView word;
    quint32 mask;
};

// Tried in this order; "control" before "ctrl" so that neither shadows the other.
constexpr std::array<Modifier, 5> Modifiers = {{
    {QLatin1StringView("shift"), QRV_ShiftKeyMask},
    {QLatin1StringView("control"), QRV_ControlKeyMask},
    {QLatin1StringView("ctrl"), QRV_ControlKeyMask},
    {QLatin1StringView("command"), QRV_CommandKeyMask},
    {QLatin1StringView("alt"), QRV_AlternateKeyMask},
}};

// Key names to their one-character text (built once; the static's initialisation is thread-safe).
const QHash<QString, QChar>& translations() {
    static const QHash<QString, QChar> table = [] {
        QHash<QString, QChar> t;
        // The function keys are consecutive characters, so the number is an offset: "F5" gives
        // 0xF704 + 5 - 1 = 0xF708.
        for (int n = 1; n <= 12; ++n)
            t.insert(QStringLiteral("F%1").arg(n), QChar(char16_t(QRV_F1FunctionKey + n - 1)));
        t.insert(QStringLiteral("Up"), QChar(char16_t(QRV_UpArrowFunctionKey)));
        t.insert(QStringLiteral("Down"), QChar(char16_t(QRV_DownArrowFunctionKey)));
        t.insert(QStringLiteral("Left"), QChar(char16_t(QRV_LeftArrowFunctionKey)));
        t.insert(QStringLiteral("Right"), QChar(char16_t(QRV_RightArrowFunctionKey)));
        t.insert(QStringLiteral("Delete"), QChar(char16_t(QRV_DeleteFunctionKey)));
        t.insert(QStringLiteral("tab"), QChar(u'\t'));
        t.insert(QStringLiteral("Esc"), QChar(u'\x1b'));
        return t;
    }();
    return table;
}

// Dynamic property names under which an object carries its key equivalent. Setting and reading
// must use the same two names, and the key is held as a string of one character.
const char* const KeyProperty = "QRV Key Equivalent";
const char* const ModifierProperty = "QRV Key Modifier Mask";

bool takesKeyEquivalent(const QObject* object) {
    return qobject_cast<const QAbstractButton*>(object) || qobject_cast<const QAction*>(object);
}

// Reads the pair back from the properties, so they must be set before this is called. Without a
// valid key the sequence is empty, which clears the shortcut the object had.
void applyShortcut(QObject* object) {
    const auto key = QRV_Framework_Keys_KeyEquivalent(object);
    const QKeySequence sequence = key ? QRV_Framework_Keys_Sequence(*key) : QKeySequence();
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        button->setShortcut(sequence);
    else if (auto* action = qobject_cast<QAction*>(object))
        action->setShortcut(sequence);
}

// Inverse of systemModifiers for the four modifiers both know. Command and Qt's ControlModifier
// belong together, as do control and MetaModifier, so the two functions must be changed as a pair.
// The caps lock bit has no Qt modifier and is dropped.
Qt::KeyboardModifiers qtModifiers(quint32 mask) {
    Qt::KeyboardModifiers modifiers;
    if (mask & QRV_ShiftKeyMask) modifiers |= Qt::ShiftModifier;
    if (mask & QRV_ControlKeyMask) modifiers |= Qt::MetaModifier;
    if (mask & QRV_AlternateKeyMask) modifiers |= Qt::AltModifier;
    if (mask & QRV_CommandKeyMask) modifiers |= Qt::ControlModifier;
    return modifiers;
}

// Qt modifiers without a counterpart, such as the keypad one, are left out, so they cannot spoil
// the exact comparison in QRV_Framework_Keys_CheckKeyEvent.
quint32 systemModifiers(Qt::KeyboardModifiers modifiers) {
    quint32 mask = 0;
    if (modifiers & Qt::ShiftModifier) mask |= QRV_ShiftKeyMask;
    if (modifiers & Qt::MetaModifier) mask |= QRV_ControlKeyMask;
    if (modifiers & Qt::AltModifier) mask |= QRV_AlternateKeyMask;
    if (modifiers & Qt::ControlModifier) mask |= QRV_CommandKeyMask;
    return mask;
}

// The character of a key as the system reports it without modifiers (Shift still counts).
QChar eventCharacter(const QKeyEvent* event) {
    const int key = event->key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return QChar(char16_t(QRV_F1FunctionKey + (key - Qt::Key_F1)));
    switch (key) {
    case Qt::Key_Up:
        return QChar(char16_t(QRV_UpArrowFunctionKey));
    case Qt::Key_Down:
        return QChar(char16_t(QRV_DownArrowFunctionKey));
    case Qt::Key_Left:
        return QChar(char16_t(QRV_LeftArrowFunctionKey));
    case Qt::Key_Right:
        return QChar(char16_t(QRV_RightArrowFunctionKey));
    case Qt::Key_Delete:
        return QChar(char16_t(QRV_DeleteFunctionKey));
    // Qt reports Shift+Tab as Backtab. Both give the tab character, and the Shift is left to the
    // modifier mask.
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return QChar(u'\t');
    case Qt::Key_Escape:
        return QChar(u'\x1b');
    case Qt::Key_Return:
        return QChar(u'\r');
    case Qt::Key_Enter:
        return QChar(u'\x03');
    case Qt::Key_Backspace:
        return QChar(u'\x7f');
    default:
        break;
    }
    // Qt gives the same key code for "a" and "A", so the case has to come from the Shift modifier.
    if (key >= Qt::Key_A && key <= Qt::Key_Z) {
        const QChar letter(char16_t(u'a' + (key - Qt::Key_A)));
        return (event->modifiers() & Qt::ShiftModifier) ? letter.toUpper() : letter;
    }
    // Qt's codes for ordinary printable keys are their Unicode values, while its special keys lie
    // above 0xFFFF and fall through to the event's text.
    if (key > 0 && key < 0xFFFF && QChar(char16_t(key)).isPrint()) return QChar(char16_t(key));
    const QString text = event->text();
    return text.isEmpty() ? QChar() : text[0];
}

} // namespace

std::optional<QRV_KeyEquivalent> QRV_Framework_Keys_Interpret(const QString& text) {
    // Null means no key text at all. An empty text passes here but is refused below, since it is
    // not one character long.
    if (text.isNull()) return std::nullopt;
    QString rest = text;
    if (rest == QLatin1String("Help"))
        rest = QStringLiteral("command ?");
    else if (rest == QLatin1String("Window Close"))
        rest = QStringLiteral("Esc");

    quint32 mask = 0;
    // Each round strips one modifier word and starts the table again, so the words may come in any
    // order. "ctrl-shift-a" becomes "shift-a", then "a", with the mask 0x40000 | 0x20000 =
    // 0x60000.
    for (bool matched = true; matched;) {
        matched = false;
        for (const Modifier& modifier : Modifiers) {
            const qsizetype length = modifier.word.size();
            // At least one character must remain after the separator. "alt--" therefore gives the
            // key "-" with alt, while "shift-" is not stripped and is refused as too long.
            if (rest.size() > length + 1 && rest.startsWith(modifier.word) &&
                (rest[length] == u' ' || rest[length] == u'-')) {
                mask |= modifier.mask;
                rest = rest.mid(length + 1);
                matched = true;
                break;
            }
        }
    }
    const auto it = translations().constFind(rest);
    if (it != translations().constEnd()) return QRV_KeyEquivalent{*it, mask};
    if (rest.size() != 1) return std::nullopt;
    return QRV_KeyEquivalent{rest[0], mask};
}

// YES tells that the text is a valid key text, even when the object is null or of a kind that
// takes no key. The text's mask replaces an earlier one, so a separate mask must be set after the
// key.
bool QRV_Framework_Keys_SetKeyEquivalent(QObject* object, const QString& text) {
    const auto key = QRV_Framework_Keys_Interpret(text);
    if (!key) return false;
    if (object && takesKeyEquivalent(object)) {
        object->setProperty(KeyProperty, QString(key->key));
        object->setProperty(ModifierProperty, key->modifiers);
        applyShortcut(object);
    }
    return true;
}

void QRV_Framework_Keys_SetModifierMask(QObject* object, quint32 mask) {
    if (!object || !takesKeyEquivalent(object)) return;
    object->setProperty(ModifierProperty, mask);
    applyShortcut(object);
}

// A property that was never set reads as an empty string, which fails the length test; this is how
// an object without a key is told apart.
std::optional<QRV_KeyEquivalent> QRV_Framework_Keys_KeyEquivalent(const QObject* object) {
    if (!object) return std::nullopt;
    const QString key = object->property(KeyProperty).toString();
    if (key.size() != 1) return std::nullopt;
    return QRV_KeyEquivalent{key[0], object->property(ModifierProperty).toUInt()};
}

// The inverse of the key names: 0xF708 is 4 past F1 and gives Qt::Key_F5. Lower-case letters are
// mapped without Shift, and other printable characters use their upper-case Unicode value, which
// is how Qt numbers those keys.
QKeySequence QRV_Framework_Keys_Sequence(const QRV_KeyEquivalent& key) {
    const char16_t c = key.key.unicode();
    Qt::KeyboardModifiers modifiers = qtModifiers(key.modifiers);
    int qtKey = 0;
    if (c >= QRV_F1FunctionKey && c <= QRV_F12FunctionKey)
        qtKey = Qt::Key_F1 + (c - QRV_F1FunctionKey);
    else if (c == QRV_UpArrowFunctionKey)
        qtKey = Qt::Key_Up;
    else if (c == QRV_DownArrowFunctionKey)
        qtKey = Qt::Key_Down;
    else if (c == QRV_LeftArrowFunctionKey)
        qtKey = Qt::Key_Left;
    else if (c == QRV_RightArrowFunctionKey)
        qtKey = Qt::Key_Right;
    else if (c == QRV_DeleteFunctionKey)
        qtKey = Qt::Key_Delete;
    else if (c == u'\t')
        qtKey = Qt::Key_Tab;
    else if (c == u'\x1b')
        qtKey = Qt::Key_Escape;
    else if (c == u'\r' || c == u'\n')
        qtKey = Qt::Key_Return;
    else if (c == u'\x03')
        qtKey = Qt::Key_Enter;
    else if (c == u'\x7f' || c == u'\b')
        qtKey = Qt::Key_Backspace;
    else if (c >= u'a' && c <= u'z')
        qtKey = Qt::Key_A + (c - u'a');
    else if (c >= u'A' && c <= u'Z') {
        // An upper-case key equivalent is typed with Shift.
        qtKey = Qt::Key_A + (c - u'A');
        modifiers |= Qt::ShiftModifier;
    } else if (key.key.isPrint())
        qtKey = key.key.toUpper().unicode();
    if (!qtKey) return QKeySequence();
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(qtKey)));
}

// Both the character and the mask must agree. Shift with the A key arrives as "A" with the shift
// bit, so "shift A" matches it. With shift ignored the same event becomes "a" with an empty mask
// and matches "a".
bool QRV_Framework_Keys_CheckKeyEvent(const QKeyEvent* event, const QString& keyText, quint32 ignoredMask) {
    if (!event || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)) return false;
    QChar character = eventCharacter(event);
    if (ignoredMask & (QRV_ShiftKeyMask | QRV_AlphaShiftKeyMask)) character = character.toLower();
    if (character.isNull()) return false;
    const auto key = QRV_Framework_Keys_Interpret(keyText);
    if (!key) return false;
    if ((systemModifiers(event->modifiers()) & ~ignoredMask) != key->modifiers) return false;
    return character == key->key;
}

// Only the first "_" is a mark. "_Connect" gives the label "Connect" and the key "command c";
// "a_b_c" gives "ab_c" with the "b" underlined.
std::optional<QRV_ShortcutLabel> QRV_Framework_GUI_ParseLabelForShortcut(const QString& text) {
    const qsizetype mark = text.indexOf(u'_');
    if (mark < 0 || mark == text.size() - 1) return std::nullopt;
    QRV_ShortcutLabel result;
    result.key = QStringLiteral("command ") + text[mark + 1].toLower();
    QString label = text;
    label.remove(mark, 1);
    result.label = QRV_AttributedString(label);
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    // With the mark gone, the letter after it has moved to the mark's own position.
    result.label.addAttributes(underline, mark, 1);
    return result;
}

// Finds the mark as QRV_Framework_GUI_ParseLabelForShortcut does, but hands out the letter in the
// case it was written. The colour is applied only when there is a mark, so callers must colour an
// unmarked text themselves.
QRV_AttributedString QRV_Framework_ProcessUnderscore(const QString& text, QChar* shortcut,
                                                     const std::optional<QColor>& color) {
    const qsizetype mark = text.indexOf(u'_');
    if (mark < 0 || mark == text.size() - 1) return QRV_AttributedString(text);
    QString plain = text;
    plain.remove(mark, 1);
    QRV_AttributedString result(plain);
    if (color) {
        QTextCharFormat colored;
        colored.setForeground(*color);
        result.addAttributes(colored, 0, result.length());
    }
    // Qt's text formats know one weight of underline, so the thick underline is an ordinary one.
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    result.addAttributes(underline, mark, 1);
    if (shortcut) *shortcut = plain[mark];
    return result;
}
