// The value texts of GUI plists, read as the builder reads them: sizes, locations with their per-kind
// variants, colours, font sizes, alignments, key texts and shortcut marks. One table per form.
#include "GUI_Old/Builder/QRV_Framework_GUI_Values.h"
#include "GUI_Old/Builder/QRV_Framework_Keys.h"
#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestLogCapture.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace gui_value_forms_test {

// Passes literal texts to the value parsers and compares what comes back with a table. An empty
// optional means that the text was refused, and font sizes use 0 for the same purpose. Later tests
// apply key texts to a real button and to key events, where the parsed key and modifier mask must
// agree with Qt's own. A widget application is needed for the palette and the button.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// Names the failing row in a message. A null value and an empty text both print as nothing.
std::string show(const QVariant& value) {
    return value.toString().toStdString();
}

TEST(GUIValueForms, SizeTexts) {
    struct Case {
        QVariant text;
        std::optional<QSizeF> size;
    };
    // An x, a comma or a space may separate the two numbers, with spaces around them. Both must be
    // present, so a plain 200 is refused as text and as a number alike. Negative sizes are passed
    // through.
    const Case cases[] = {
        {"200x100", QSizeF(200, 100)},
        {"200,100", QSizeF(200, 100)},
        {"200 100", QSizeF(200, 100)},
        {" 200 x 100 ", QSizeF(200, 100)},
        {"12.5x7.25", QSizeF(12.5, 7.25)},
        {"-10x20", QSizeF(-10, 20)},
        {"200", std::nullopt},
        {"200x", std::nullopt},
        {"x100", std::nullopt},
        {"wide x tall", std::nullopt},
        {"", std::nullopt},
        {QVariant(qint64(200)), std::nullopt},
        {QVariant(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_GetSize(c.text), c.size) << show(c.text);
}

TEST(GUIValueForms, LocationTextsWithAndWithoutVariants) {
    struct Case {
        QString text;
        int kind;
        std::optional<QPointF> point;
    };
    // Variants are separated by semicolons, each with its kind before a colon, and a text without
    // kinds counts as kind 0. For kind 1, the text 0:10,20;1:30,40 gives 30,40. A kind that is
    // absent has no fallback to another, while an unreadable variant is skipped and the search
    // goes on.
    const Case cases[] = {
        {"10,20", 0, QPointF(10, 20)},
        {"10 20", 0, QPointF(10, 20)},
        {"-5.5, 3", 0, QPointF(-5.5, 3)},
        {"0:10,20;1:30,40", 0, QPointF(10, 20)},
        {"0:10,20;1:30,40", 1, QPointF(30, 40)},
        {"1:30,40", 0, std::nullopt},
        {"junk;0:7,8", 0, QPointF(7, 8)},
        {"x:1,2", 0, QPointF(1, 2)}, // a kind that is no number counts as 0
        {"10", 0, std::nullopt},
        {"", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseLocation(c.text, c.kind), c.point) << c.text.toStdString() << " kind " << c.kind;
    // The builder's own kind is 0.
    EXPECT_EQ(ParseLocation(QStringLiteral("0:1,2;1:3,4")), QPointF(1, 2));
}

TEST(GUIValueForms, ColourTexts) {
    // Read from the palette at run time, because the value depends on the style in use.
    const QColor control = QGuiApplication::palette().color(QPalette::Active, QPalette::Button);
    struct Case {
        QString text;
        std::optional<QColor> color;
    };
    // Three parts are required and a fourth is the alpha, which is 255 when left out. Parts are
    // clamped to 0 to 255, so 300:-4:0 becomes 255, 0, 0. The prefixes are case-sensitive, and a
    // system name may follow with or without a space.
    const Case cases[] = {
        {"RGBA:0:0:255", QColor(0, 0, 255, 255)},
        {"RGBA 0:0:255", QColor(0, 0, 255, 255)},
        {"RGBA:10:20:30:0", QColor(10, 20, 30, 0)},
        {"RGBA:10:20:30:128", QColor(10, 20, 30, 128)},
        {"RGBA 1 2 3", QColor(1, 2, 3)},
        {"RGBA:300:-4:0", QColor(255, 0, 0)},
        {"RGBA:255:0", std::nullopt},
        {"SystemcontrolColor", control},
        {"System clearColor", QColor(0, 0, 0, 0)},
        {"SystemnoSuchColor", std::nullopt},
        {"System", std::nullopt},
        {"rgba:0:0:255", std::nullopt},
        {"Blue-ish", std::nullopt},
    };
    for (const Case& c : cases) {
        const auto color = QRV_Framework_GUI_ParseColor(c.text, QRV_Framework_GUI_SystemColor);
        // Must stop the test on a mismatch, since the comparison below reads the expected colour
        // without checking that there is one.
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text.toStdString();
        if (color) {
            // Comparing rgba() looks at the 8-bit channels only and not at how each QColor stores
            // them.
            EXPECT_EQ(color->rgba(), c.color->rgba()) << c.text.toStdString();
        }
    }
}

TEST(GUIValueForms, AnInvalidColourIsLoggedAndANullOneIsNot) {
    TestLogCapture log;
    EXPECT_FALSE(QRV_Framework_GetColorFromString(QStringLiteral("Blue-ish")));
    EXPECT_EQ(log.count(QStringLiteral("Invalid color spec Blue-ish")), 1);
    // Emptied so that the second count cannot include the first message.
    log.clear();
    EXPECT_FALSE(QRV_Framework_GetColorFromString(QVariant()));
    EXPECT_EQ(log.count(QStringLiteral("Invalid color spec")), 0);
}

TEST(GUIValueForms, FontSizes) {
    struct Case {
        QVariant value;
        int size;
    };
    // Only px sizes are scaled by the base of 13, so 16px gives 13 while 14 and 14pt stay 14.
    // Fractions are cut off and not rounded: both 9.75 and 14.7 lose theirs.
    const Case cases[] = {
        {"12px", 9}, // 13 / 16 x 12 = 9.75
        {" 16 px", 13},
        {"14", 14},
        {QVariant(qint64(14)), 14},
        {QVariant(14.7), 14},
        {"14pt", 14},
        {"large", 0},
        {"", 0},
        {QVariant(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_GUI_FontSize(c.value, 13), c.size) << show(c.value);
}

TEST(GUIValueForms, Alignments) {
    struct Case {
        QString text;
        std::optional<QRV_TextAlignment> alignment;
    };
    // Letter case is ignored, but the spelling is not: Centre is refused.
    const Case cases[] = {
        {"Left", QRV_TextAlignment::Left},
        {"lEfT", QRV_TextAlignment::Left},
        {"RIGHT", QRV_TextAlignment::Right},
        {"center", QRV_TextAlignment::Center},
        {"Centre", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_GUI_ParseAlignment(c.text), c.alignment) << c.text.toStdString();
}

TEST(GUIValueForms, KeyTexts) {
    struct Case {
        QString text;
        std::optional<QRV_KeyEquivalent> key;
    };
    // Function keys have consecutive codes: F1 is 0xF704, so F5 is 0xF704 + 4 = 0xF708 and F12 is
    // 0xF704 + 11 = 0xF70F.
    const QChar f5(char16_t(0xF708));
    // Modifiers come first, divided by spaces or hyphens, and exactly one key must remain. In
    // "command -" the hyphen is that key, whereas "command-" has none left. Names are
    // case-sensitive, so tab is known and Tab is not. Help and Window Close stand for whole keys
    // and not for typed ones.
    const Case cases[] = {
        {"command ?", QRV_KeyEquivalent{u'?', QRV_CommandKeyMask}},
        {"Help", QRV_KeyEquivalent{u'?', QRV_CommandKeyMask}},
        {"command-shift-s", QRV_KeyEquivalent{u's', QRV_CommandKeyMask | QRV_ShiftKeyMask}},
        {"ctrl F5", QRV_KeyEquivalent{f5, QRV_ControlKeyMask}},
        {"control-alt x", QRV_KeyEquivalent{u'x', QRV_ControlKeyMask | QRV_AlternateKeyMask}},
        {"F1", QRV_KeyEquivalent{QChar(char16_t(0xF704)), 0}},
        {"F12", QRV_KeyEquivalent{QChar(char16_t(0xF70F)), 0}},
        {"Up", QRV_KeyEquivalent{QChar(char16_t(0xF700)), 0}},
        {"Delete", QRV_KeyEquivalent{QChar(char16_t(0xF728)), 0}},
        {"tab", QRV_KeyEquivalent{u'\t', 0}},
        {"Esc", QRV_KeyEquivalent{u'\x1b', 0}},
        {"Window Close", QRV_KeyEquivalent{u'\x1b', 0}},
        {"q", QRV_KeyEquivalent{u'q', 0}},
        {"\r", QRV_KeyEquivalent{u'\r', 0}},
        {"command -", QRV_KeyEquivalent{u'-', QRV_CommandKeyMask}},
        {"shift", std::nullopt},
        {"command ", std::nullopt},
        {"command-", std::nullopt},
        {"Command ?", std::nullopt},
        {"Ctrl F5", std::nullopt},
        {"Tab", std::nullopt},
        {"F13", std::nullopt},
        {"", std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_Keys_Interpret(c.text), c.key) << c.text.toStdString();
}

TEST(GUIValueForms, KeyEquivalentsBecomeQtShortcutsAndAnInvalidTextChangesNothing) {
    QPushButton button;
    ASSERT_TRUE(QRV_Framework_Keys_SetKeyEquivalent(&button, QStringLiteral("command-shift-s")));
    // The command modifier becomes Qt::CTRL and ctrl becomes Qt::META, following Qt's naming on
    // macOS.
    EXPECT_EQ(button.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    EXPECT_FALSE(QRV_Framework_Keys_SetKeyEquivalent(&button, QStringLiteral("Command ?")));
    // A refused text returns false and leaves the earlier shortcut in place.
    EXPECT_EQ(button.shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // The new mask replaces the old one, so command and shift are gone, while the key s is kept.
    QRV_Framework_Keys_SetModifierMask(&button, QRV_AlternateKeyMask);
    EXPECT_EQ(QRV_Framework_Keys_KeyEquivalent(&button), (QRV_KeyEquivalent{u's', QRV_AlternateKeyMask}));
    EXPECT_EQ(button.shortcut(), QKeySequence(Qt::ALT | Qt::Key_S));
    ASSERT_TRUE(QRV_Framework_Keys_SetKeyEquivalent(&button, QStringLiteral("ctrl F5")));
    EXPECT_EQ(button.shortcut(), QKeySequence(Qt::META | Qt::Key_F5));
}

TEST(GUIValueForms, KeyEventsMatchTheirKeyTextExactly) {
    struct Case {
        QEvent::Type type;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString keyText;
        // Modifiers left out of the comparison, given as a mask.
        quint32 ignored;
        bool matches;
    };
    // Presses and releases can match, but a ShortcutOverride does not. F5 matches although its
    // event carries no text. A capital S typed with Shift does not match command-shift-s, yet it
    // matches command s when Shift is ignored. A key text that cannot be parsed matches nothing.
    const Case cases[] = {
        {QEvent::KeyPress, Qt::Key_Question, Qt::ControlModifier, "?", "command ?", 0, true},
        {QEvent::KeyRelease, Qt::Key_Question, Qt::ControlModifier, "?", "Help", 0, true},
        {QEvent::KeyPress, Qt::Key_Question, Qt::ControlModifier | Qt::AltModifier, "?", "command ?", 0,
         false},
        {QEvent::KeyPress, Qt::Key_Question, Qt::ControlModifier | Qt::AltModifier, "?", "command ?",
         QRV_AlternateKeyMask, true},
        {QEvent::KeyPress, Qt::Key_F5, Qt::MetaModifier, "", "ctrl F5", 0, true},
        {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, "\x1b", "Esc", 0, true},
        {QEvent::KeyPress, Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier, "S", "command-shift-s", 0,
         false},
        {QEvent::KeyPress, Qt::Key_S, Qt::ShiftModifier | Qt::ControlModifier, "S", "command s",
         QRV_ShiftKeyMask, true},
        {QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s", "command-shift-s", 0, false},
        {QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier, "s", "Command s", 0, false},
        {QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier, "s", "command s", 0, false},
    };
    for (const Case& c : cases) {
        const QKeyEvent event(c.type, c.key, c.modifiers, c.text);
        EXPECT_EQ(QRV_Framework_Keys_CheckKeyEvent(&event, c.keyText, c.ignored), c.matches)
            << c.keyText.toStdString() << " key " << c.key << " modifiers " << int(c.modifiers);
    }
}

TEST(GUIValueForms, ShortcutMarks) {
    const auto marked = QRV_Framework_GUI_ParseLabelForShortcut(QStringLiteral("_Connect now"));
    ASSERT_TRUE(marked);
    // The letter after the mark is turned to lower case for the key, while the label keeps its
    // capital.
    EXPECT_EQ(marked->key, QStringLiteral("command c"));
    EXPECT_EQ(marked->label.string(), QStringLiteral("Connect now"));
    EXPECT_TRUE(marked->label.attributesAt(0).fontUnderline());
    EXPECT_FALSE(marked->label.attributesAt(1).fontUnderline());

    const auto middle = QRV_Framework_GUI_ParseLabelForShortcut(QStringLiteral("Dis_Connect"));
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->label.string(), QStringLiteral("DisConnect"));
    // Positions count without the mark, so the C of Dis_Connect is at 3.
    EXPECT_TRUE(middle->label.attributesAt(3).fontUnderline());

    // A mark at the end has no letter to underline, so it counts as no mark.
    EXPECT_FALSE(QRV_Framework_GUI_ParseLabelForShortcut(QStringLiteral("Trailing_")));
    EXPECT_FALSE(QRV_Framework_GUI_ParseLabelForShortcut(QStringLiteral("No mark")));

    // Starts with a character that no parse here produces, which shows whether the call wrote to
    // it.
    QChar shortcut(u'-');
    const QRV_AttributedString underscored =
        QRV_Framework_ProcessUnderscore(QStringLiteral("Re_Try"), &shortcut, QColor(Qt::red));
    EXPECT_EQ(underscored.string(), QStringLiteral("ReTry"));
    // Here the letter keeps its case, unlike in the key text above.
    EXPECT_EQ(shortcut, QChar(u'T'));
    EXPECT_EQ(underscored.attributesAt(0).foreground().color(), QColor(Qt::red));
    EXPECT_TRUE(underscored.attributesAt(2).fontUnderline());
    shortcut = QChar(u'-');
    // Without a usable mark the text comes back whole, underscore included, and the caller's
    // shortcut is left alone.
    EXPECT_EQ(QRV_Framework_ProcessUnderscore(QStringLiteral("Plain_"), &shortcut).string(),
              QStringLiteral("Plain_"));
    EXPECT_EQ(shortcut, QChar(u'-'));
}

} // namespace gui_value_forms_test
