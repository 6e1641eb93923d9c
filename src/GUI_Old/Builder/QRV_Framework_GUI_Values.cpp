/*
 * Turns the texts and numbers of window descriptions into sizes, points, colors, font sizes and
 * alignments. Most of the parsers put a Scanner over the text and take values off its front, one
 * step after another; what follows the last value needed is ignored. Input that cannot be read
 * gives an empty optional, or 0 for a font size, so callers can keep their default. Color names
 * are resolved through a lookup passed to the color parser, which keeps the parser independent of
 * the application's palette.
 */
#include "GUI_Old/Builder/QRV_Framework_GUI_Values.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QHash>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>

#include <climits>
#include <cmath>

const int QRV_Framework_GUI_Kind = 0;

namespace {

// Reads numbers and words off a text the way the value forms are written: white space (line ends
// included) before each step is skipped.
class Scanner {
public:
    // Holds its own copy of the text and a position in it. A scan that fails moves the position
    // past blanks at most, so another form can be tried at the same place.
    explicit Scanner(QString text) : m_text(std::move(text)) {}

    bool atEnd() {
        skipBlanks();
        return m_pos >= m_text.size();
    }

    // Matches case-sensitively and does not ask for a word end, so a number or name may follow
    // directly.
    bool scanString(QLatin1StringView word) {
        skipBlanks();
        if (!QStringView(m_text).mid(m_pos).startsWith(word)) return false;
        m_pos += word.size();
        return true;
    }

    bool scanCharacter(QChar c) {
        skipBlanks();
        if (m_pos >= m_text.size() || m_text[m_pos] != c) return false;
        ++m_pos;
        return true;
    }

    // An optional sign and decimal digits; values beyond the range of int are held at its limits.
    std::optional<int> scanInt() {
        skipBlanks();
        qsizetype p = m_pos;
        bool negative = false;
        // The sign is consumed through p only; m_pos moves once a digit has been found, so a lone
        // "-" fails and is left in place.
        if (p < m_text.size() && (m_text[p] == u'+' || m_text[p] == u'-')) negative = m_text[p++] == u'-';
        const qsizetype digits = p;
        long long value = 0;
        while (p < m_text.size() && m_text[p].isDigit() && m_text[p].unicode() < 128) {
            // The cap keeps the multiplication from overflowing however many digits follow, while
            // the loop still consumes them all. It lies well above the range of int, so the clamp
            // at the end gives the right limit: "99999999999" becomes 2147483647.
            value = std::min<long long>(value * 10 + (m_text[p].unicode() - u'0'), 1LL << 40);
            ++p;
        }
        if (p == digits) return std::nullopt;
        m_pos = p;
        if (negative) value = -value;
        return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
    }

    // An optional sign, digits with an optional fraction (at least one digit), an optional exponent.
    std::optional<double> scanDouble() {
        skipBlanks();
        qsizetype p = m_pos;
        if (p < m_text.size() && (m_text[p] == u'+' || m_text[p] == u'-')) ++p;
        qsizetype digits = 0;
        while (p < m_text.size() && isAsciiDigit(m_text[p]))
            ++p, ++digits;
        if (p < m_text.size() && m_text[p] == u'.') {
            ++p;
            while (p < m_text.size() && isAsciiDigit(m_text[p]))
                ++p, ++digits;
        }
        // Digits on either side of the point are enough, so "5." and ".5" are numbers and "." is
        // not.
        if (digits == 0) return std::nullopt;
        if (p < m_text.size() && (m_text[p] == u'e' || m_text[p] == u'E')) {
            qsizetype e = p + 1;
            if (e < m_text.size() && (m_text[e] == u'+' || m_text[e] == u'-')) ++e;
            // The exponent is taken only when a digit follows it. From "2em" the value is 2 and
            // "em" stays for the next scan; without this check the conversion below would be given
            // "2e" and fail.
            if (e < m_text.size() && isAsciiDigit(m_text[e])) {
                while (e < m_text.size() && isAsciiDigit(m_text[e]))
                    ++e;
                p = e;
            }
        }
        bool ok = false;
        const double value = QStringView(m_text).mid(m_pos, p - m_pos).toDouble(&ok);
        // A number too large for a double, such as "1e999", counts as unreadable and does not
        // become infinity.
        if (!ok || !std::isfinite(value)) return std::nullopt;
        m_pos = p;
        return value;
    }

    // A run of the letters A-Z and a-z.
    QString scanLetters() {
        // Gives an empty string when no letter is found; callers have to check for that.
        skipBlanks();
        const qsizetype start = m_pos;
        while (m_pos < m_text.size() && m_text[m_pos].unicode() < 128 && m_text[m_pos].isLetter())
            ++m_pos;
        return m_text.mid(start, m_pos - start);
    }

private:
    static bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }
    void skipBlanks() {
        while (m_pos < m_text.size() && m_text[m_pos].isSpace())
            ++m_pos;
    }

    const QString m_text;
    qsizetype m_pos = 0;
};

// Two reals separated as in a location text ("," optional).
std::optional<QPointF> scanPoint(Scanner& scanner) {
    const auto x = scanner.scanDouble();
    if (!x) return std::nullopt;
    // The result is ignored because the comma may be missing: "10,20", "10 20" and "10-20" are all
    // accepted, the last one as (10, -20).
    scanner.scanCharacter(u',');
    const auto y = scanner.scanDouble();
    if (!y) return std::nullopt;
    return QPointF(float(*x), float(*y));
}

// Holds a color component in the range QColor accepts: 300 becomes 255 and -5 becomes 0.
int component(int value) {
    return std::clamp(value, 0, 255);
}

} // namespace

std::optional<QSizeF> QRV_Framework_GetSize(const QVariant& text) {
    if (!QRV::isString(text)) return std::nullopt;
    const QString string = text.toString();
    Scanner scanner(string);
    const auto width = scanner.scanDouble();
    if (!width) return std::nullopt;
    // One separator at most is taken, and it may be missing: "300x200", "300,200" and "300 200"
    // give the same size. In "300x,200" the comma remains, the height cannot be read and there is
    // no size. The "x" must be lower case.
    if (!scanner.scanCharacter(u'x')) scanner.scanCharacter(u',');
    const auto height = scanner.scanDouble();
    if (!height) return std::nullopt;
    // Sizes are held as single-precision floats, as the descriptions' designs are.
    return QSizeF(float(*width), float(*height));
}

std::optional<QPointF> QRV_Framework_GUI_ParseLocation(const QString& text) {
    Scanner scanner(text);
    return scanPoint(scanner);
}

// Reads a location that may differ by kind. A text without a colon holds for every kind; otherwise
// it is a list of "kind:x,y" parts separated by semicolons. From "0:10,20;1:30,40", kind 1 gets
// (30, 40) and kind 2 gets nothing.
std::optional<QPointF> ParseLocation(const QVariant& text, int kind) {
    if (!QRV::isString(text)) return std::nullopt;
    const QString string = text.toString();
    if (!string.contains(u':')) return QRV_Framework_GUI_ParseLocation(string);
    for (const QString& variant : string.split(u';')) {
        const qsizetype colon = variant.indexOf(u':');
        if (colon < 0) continue;
        Scanner kindScanner(variant.left(colon));
        // A part whose kind cannot be read counts as kind 0, so ":5,6" matches kind 0.
        if (kindScanner.scanInt().value_or(0) != kind) continue;
        // The first part of the right kind decides: when its numbers cannot be read the result is
        // empty, and later parts are not tried.
        return QRV_Framework_GUI_ParseLocation(variant.mid(colon + 1));
    }
    return std::nullopt;
}

// Knows two forms: "RGBA" with three or four numbers, and "System" followed by a color name.
// "RGBA:300:128:0" gives (255, 128, 0) and is opaque, and "System controlColor" asks the lookup
// for "controlColor".
std::optional<QColor> QRV_Framework_GUI_ParseColor(const QString& text,
                                                   const QRV_SystemColorLookup& systemColor) {
    Scanner scanner(text);
    if (scanner.scanString(QLatin1StringView("RGBA"))) {
        scanner.scanCharacter(u':');
        int rgb[3];
        for (int& value : rgb) {
            const auto scanned = scanner.scanInt();
            if (!scanned) return std::nullopt;
            value = component(*scanned);
            // Also skips the colon after the third number, so that the alpha can be read next; the
            // colons are optional, and blanks separate the numbers as well.
            scanner.scanCharacter(u':');
        }
        // A missing or unreadable alpha means opaque, whereas a missing red, green or blue makes
        // the whole color invalid.
        const int alpha = component(scanner.scanInt().value_or(255));
        return QColor(rgb[0], rgb[1], rgb[2], alpha);
    }
    if (scanner.scanString(QLatin1StringView("System"))) {
        const QString name = scanner.scanLetters();
        // An empty lookup function must not be called, as std::function would throw; it makes
        // every system color unknown.
        if (name.isEmpty() || !systemColor) return std::nullopt;
        return systemColor(name);
    }
    return std::nullopt;
}

std::optional<QColor> QRV_Framework_GUI_SystemColor(const QString& name) {
    struct Role {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
    };
    // Palette places for the names that follow the current look. Several names share a place, and
    // the group matters too: disabledControlTextColor is read from the disabled colors and
    // secondarySelectedControlColor from the inactive ones.
    static const QHash<QString, Role> roles = {
        {QStringLiteral("controlColor"), {QPalette::Active, QPalette::Button}},
        {QStringLiteral("controlBackgroundColor"), {QPalette::Active, QPalette::Base}},
        {QStringLiteral("controlTextColor"), {QPalette::Active, QPalette::ButtonText}},
        {QStringLiteral("controlHighlightColor"), {QPalette::Active, QPalette::Light}},
        {QStringLiteral("controlLightHighlightColor"), {QPalette::Active, QPalette::Midlight}},
        {QStringLiteral("controlShadowColor"), {QPalette::Active, QPalette::Dark}},
        {QStringLiteral("controlDarkShadowColor"), {QPalette::Active, QPalette::Shadow}},
        {QStringLiteral("disabledControlTextColor"), {QPalette::Disabled, QPalette::ButtonText}},
        {QStringLiteral("selectedControlColor"), {QPalette::Active, QPalette::Highlight}},
        {QStringLiteral("selectedControlTextColor"), {QPalette::Active, QPalette::HighlightedText}},
        {QStringLiteral("alternateSelectedControlColor"), {QPalette::Active, QPalette::Highlight}},
        {QStringLiteral("alternateSelectedControlTextColor"), {QPalette::Active, QPalette::HighlightedText}},
        {QStringLiteral("secondarySelectedControlColor"), {QPalette::Inactive, QPalette::Highlight}},
        {QStringLiteral("selectedMenuItemColor"), {QPalette::Active, QPalette::Highlight}},
        {QStringLiteral("selectedMenuItemTextColor"), {QPalette::Active, QPalette::HighlightedText}},
        {QStringLiteral("selectedTextBackgroundColor"), {QPalette::Active, QPalette::Highlight}},
        {QStringLiteral("selectedTextColor"), {QPalette::Active, QPalette::HighlightedText}},
        {QStringLiteral("textBackgroundColor"), {QPalette::Active, QPalette::Base}},
        {QStringLiteral("textColor"), {QPalette::Active, QPalette::Text}},
        {QStringLiteral("windowBackgroundColor"), {QPalette::Active, QPalette::Window}},
        {QStringLiteral("windowFrameColor"), {QPalette::Active, QPalette::Dark}},
        {QStringLiteral("windowFrameTextColor"), {QPalette::Active, QPalette::WindowText}},
        {QStringLiteral("headerColor"), {QPalette::Active, QPalette::Button}},
        {QStringLiteral("headerTextColor"), {QPalette::Active, QPalette::ButtonText}},
        {QStringLiteral("gridColor"), {QPalette::Active, QPalette::Mid}},
        {QStringLiteral("highlightColor"), {QPalette::Active, QPalette::Light}},
        {QStringLiteral("shadowColor"), {QPalette::Active, QPalette::Shadow}},
        {QStringLiteral("knobColor"), {QPalette::Active, QPalette::Button}},
        {QStringLiteral("scrollBarColor"), {QPalette::Active, QPalette::Mid}},
        {QStringLiteral("keyboardFocusIndicatorColor"), {QPalette::Active, QPalette::Highlight}},
    };
    // Names whose color does not depend on the palette. They are looked up first, so a name
    // entered in both tables would get its fixed color. Both tables match the exact spelling,
    // including case.
    static const QHash<QString, QColor> fixed = {
        {QStringLiteral("blackColor"), QColor(0, 0, 0)},
        {QStringLiteral("darkGrayColor"), QColor(85, 85, 85)},
        {QStringLiteral("grayColor"), QColor(128, 128, 128)},
        {QStringLiteral("lightGrayColor"), QColor(170, 170, 170)},
        {QStringLiteral("whiteColor"), QColor(255, 255, 255)},
        {QStringLiteral("redColor"), QColor(255, 0, 0)},
        {QStringLiteral("greenColor"), QColor(0, 255, 0)},
        {QStringLiteral("blueColor"), QColor(0, 0, 255)},
        {QStringLiteral("cyanColor"), QColor(0, 255, 255)},
        {QStringLiteral("yellowColor"), QColor(255, 255, 0)},
        {QStringLiteral("magentaColor"), QColor(255, 0, 255)},
        {QStringLiteral("orangeColor"), QColor(255, 128, 0)},
        {QStringLiteral("purpleColor"), QColor(128, 0, 128)},
        {QStringLiteral("brownColor"), QColor(153, 102, 51)},
        {QStringLiteral("clearColor"), QColor(0, 0, 0, 0)},
    };
    if (const auto it = fixed.constFind(name); it != fixed.constEnd()) return *it;
    const auto it = roles.constFind(name);
    if (it == roles.constEnd()) return std::nullopt;
    // The tables are built once, but the palette is fetched at each call, so a changed palette
    // shows in the next lookup. Colors already handed out do not change.
    const QPalette palette = QGuiApplication::palette();
    return palette.color(it->group, it->role);
}

std::optional<QColor> QRV_Framework_GetColorFromString(const QVariant& text) {
    // A value that is missing or not a string is left without a log line; only a string that names
    // no color is logged.
    if (!QRV::isString(text)) return std::nullopt;
    const auto color = QRV_Framework_GUI_ParseColor(text.toString(), QRV_Framework_GUI_SystemColor);
    if (!color) QRV_Log(QRV_Log_Trace, "Invalid color spec %@", text);
    return color;
}

// Gives whole sizes, cutting off fractions: the number 12.7 becomes 12. A plain text number is
// taken as it is, and one with "px" is scaled by the system font size. 0 stands for no usable
// size.
int QRV_Framework_GUI_FontSize(const QVariant& value, double systemFontSize) {
    if (QRV::isNumber(value)) return int(QRV::toDouble(value));
    if (!QRV::isString(value)) return 0;
    const QString text = value.toString();
    Scanner scanner(text);
    const auto size = scanner.scanInt();
    if (!size) return 0;
    if (!scanner.scanString(QLatin1StringView("px"))) return *size;
    // 16px corresponds to the system font size. With a system size of 13, "16px" gives 13 and
    // "24px" gives 19, cut from 19.5.
    return int(systemFontSize / 16.0 * *size);
}

// Compares the whole text without regard to case. Surrounding blanks are not removed, so " Left"
// gives nothing.
std::optional<QRV_TextAlignment> QRV_Framework_GUI_ParseAlignment(const QString& text) {
    if (text.compare(QLatin1String("Left"), Qt::CaseInsensitive) == 0) return QRV_TextAlignment::Left;
    if (text.compare(QLatin1String("Right"), Qt::CaseInsensitive) == 0) return QRV_TextAlignment::Right;
    if (text.compare(QLatin1String("Center"), Qt::CaseInsensitive) == 0) return QRV_TextAlignment::Center;
    return std::nullopt;
}

// Sets the horizontal part only; a caller that needs a vertical alignment has to add it.
Qt::Alignment QRV_Framework_GUI_QtAlignment(QRV_TextAlignment alignment) {
    switch (alignment) {
    case QRV_TextAlignment::Left:
        return Qt::AlignLeft;
    case QRV_TextAlignment::Right:
        return Qt::AlignRight;
    case QRV_TextAlignment::Center:
        // Center leaves the switch for the return below, which also serves a value outside the
        // enumeration. Without a default label, compilers can warn when a new alignment is not
        // handled here.
        break;
    }
    return Qt::AlignHCenter;
}
