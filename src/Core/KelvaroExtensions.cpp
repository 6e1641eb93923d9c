/*
 * Stores and reads typed values in variant maps and escapes text for URLs and HTML. An invalid
 * variant stands for absence throughout: storing one removes the key, and a missing key reads as
 * one or as the getter's own empty or default answer. The string, number and double getters assert
 * the kind of what they find, while the getter that is given a kind answers absence on a mismatch.
 * The functions share no changing state and work on their arguments alone.
 */
#include "Core/KelvaroExtensions.h"

#include <QtCore/QByteArray>

void QRV_Framework_SetInt(QVariantMap& map, int value, const QString& key) { map.insert(key, QRV::number(value)); }

void QRV_Framework_SetDouble(QVariantMap& map, double value, const QString& key) {
    map.insert(key, QRV::number(value));
}

void QRV_Framework_SetBool(QVariantMap& map, bool value, const QString& key) { map.insert(key, QRV::boolean(value)); }

void QRV_Framework_SetUnsignedLongLong(QVariantMap& map, quint64 value, const QString& key) {
    map.insert(key, QRV::number(value));
}

QString QRV_Framework_SetCString(QVariantMap& map, const char* value, const QString& key) {
    if (!value) {
        map.remove(key);
        return QString();
    }
    const QString text = QString::fromUtf8(value);
    map.insert(key, text);
    return text;
}

void QRV_Framework_SetObject(QVariantMap& map, const QVariant& value, const QString& key) {
    if (value.isValid())
        map.insert(key, value);
    else
        map.remove(key);
}

// The value is taken out before the map changes, so both arguments may be the same map.
QVariant QRV_Framework_Copy(QVariantMap& map, const QString& key, const QVariantMap& other) {
    const QVariant value = other.value(key);
    QRV_Framework_SetObject(map, value, key);
    return value;
}

QString QRV_Framework_StringForKey(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid()) return QString();
    QRV_AssertObject(QRV::isString(value), value);
    return value.toString();
}

QVariant QRV_Framework_NumberForKey(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (!value.isValid()) return QVariant();
    QRV_AssertObject(QRV::isNumber(value), value);
    return value;
}

namespace {

// A string's double value as the system's strings give it: leading white space skipped, then the longest
// decimal number ("-1.5e3"); 0 when there is none. Independent of the C locale.
double leadingDouble(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    qsizetype i = 0;
    const qsizetype n = bytes.size();
    while (i < n && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\n' || bytes[i] == '\r')) ++i;
    const qsizetype start = i;
    if (i < n && (bytes[i] == '+' || bytes[i] == '-')) ++i;
    // Counts the digits on both sides of the point together, so "5." and ".5" are numbers, while
    // "-" and "." have no digit and give 0.
    qsizetype digits = 0;
    while (i < n && bytes[i] >= '0' && bytes[i] <= '9') ++i, ++digits;
    if (i < n && bytes[i] == '.') {
        ++i;
        while (i < n && bytes[i] >= '0' && bytes[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return 0.0;
    // The number ends here unless a complete exponent follows. In "1.5e3x" the exponent has a
    // digit and the result is 1500; in "2e+" it has none, so the end stays behind the 2 and the
    // result is 2.
    qsizetype end = i;
    if (i < n && (bytes[i] == 'e' || bytes[i] == 'E')) {
        qsizetype j = i + 1;
        if (j < n && (bytes[j] == '+' || bytes[j] == '-')) ++j;
        qsizetype expDigits = 0;
        while (j < n && bytes[j] >= '0' && bytes[j] <= '9') ++j, ++expDigits;
        if (expDigits > 0) end = j;
    }
    bool ok = false;
    const double value = bytes.mid(start, end - start).toDouble(&ok);
    return ok ? value : 0.0;
}

} // namespace

// The default stands for a missing key only: a string without a number, such as "abc", gives 0 and
// not the default.
double QRV_Framework_GetDouble(const QVariantMap& map, const QString& key, double defaultValue) {
    const QVariant value = map.value(key);
    if (!value.isValid()) return defaultValue;
    if (QRV::isNumber(value)) return QRV::toDouble(value);
    QRV_AssertObject(QRV::isString(value), value);
    return leadingDouble(value.toString());
}

QVariant QRV_Framework_GetObjectForKey(const QVariantMap& map, const QString& key, QRV::Kind kind) {
    const QVariant value = map.value(key);
    const QRV::Kind actual = QRV::kindOf(value);
    // Works in one direction only: a request for Bool does not accept a plain number.
    if (actual == kind || (kind == QRV::Kind::Number && actual == QRV::Kind::Bool)) return value;
    return QVariant();
}

void AddURLParameter(QString& url, const QString& prefix, const QVariant& value) {
    if (!value.isValid() || QRV::isNull(value)) return;
    const QByteArray utf8 = (QRV::isString(value) ? value.toString() : QRV::description(value)).toUtf8();
    static const char hex[] = "0123456789ABCDEF";
    // An escaped byte takes three characters, so this covers the worst case and the loop need not
    // reallocate.
    url.reserve(url.size() + prefix.size() + utf8.size() * 3);
    // Goes in unescaped, so that it can carry separators and the parameter's name; the caller must
    // pass it in valid URL form.
    url += prefix;
    for (const char c : utf8) {
        // A plain char may be negative for bytes from 0x80 up, and the shift below would then give
        // an index outside the table. As unsigned bytes, "é" (C3 A9) becomes "%C3%A9".
        const uchar b = uchar(c);
        const bool unreserved = (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                                b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            url += QLatin1Char(char(b));
        } else {
            url += QLatin1Char('%');
            url += QLatin1Char(hex[b >> 4]);
            url += QLatin1Char(hex[b & 0x0F]);
        }
    }
}

QString QRV_Framework_EscapeHTML(const QString& text) {
    QString out;
    // Room for a few replacements; the string still grows when there are more.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        // Each character of the input is looked at once and the output never again, so the "&" of
        // an inserted entity is not escaped a second time: "<" becomes "&lt;", not "&amp;lt;".
        // Text that is already escaped does get escaped again.
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("&quot;");
            break;
        case '&':
            out += QLatin1String("&amp;");
            break;
        case '<':
            out += QLatin1String("&lt;");
            break;
        case '>':
            out += QLatin1String("&gt;");
            break;
        default:
            out += c;
        }
    }
    return out;
}
