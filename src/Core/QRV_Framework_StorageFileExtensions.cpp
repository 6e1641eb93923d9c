/*
 * Turns single values into the XML forms of a storage file and back. A string takes the first form
 * that fits it (short attribute, plain text, CDATA section, XML property list), while numbers and
 * dates become attributes. The storage writer answers null for other kinds, and a caller can then
 * turn to the property-list functions. Each decoder answers an invalid QVariant when its own form
 * is absent, so a reader can try them in turn. No function here keeps state between calls.
 */
#include "Core/QRV_Framework_StorageFileExtensions.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QLocale>
#include <QtCore/QStringDecoder>

#include <cmath>

namespace QRV_Framework_StorageFileExtensions_Detail {

// TinyXML reads a text with its blanks condensed: leading and trailing spaces go and runs become one
// space. Only spaces are at risk; other blanks are written as character references and survive.
bool textBlanksSurvive(const QString& s) {
    // "a b" survives, while " a", "a " and "a  b" do not; an empty string passes both tests.
    if (s.startsWith(QLatin1Char(' ')) || s.endsWith(QLatin1Char(' '))) return false;
    return !s.contains(QLatin1String("  "));
}

// A CDATA section keeps every blank, but it cannot hold its own end marker, and a file's carriage
// returns become line feeds when it is read.
bool fitsCDATA(const QString& s) {
    return !s.contains(QLatin1String("]]>")) && !s.contains(QLatin1Char('\r')) && !s.contains(QChar(0));
}

} // namespace QRV_Framework_StorageFileExtensions_Detail

using namespace QRV_Framework_StorageFileExtensions_Detail;

// Makes the same tests in the same order as _QRV_Framework_Storage_CreateXML, so a change to one
// needs the same change in the other. "a\nb" is short, yet its line feed sends it to Text; 40
// characters with a double space inside go to CDATA, and to PropertyList if they also hold "]]>".
_QRV_Framework_Storage_StringForm _QRV_Framework_Storage_FormOfString(const QString& s) {
    if (s.size() <= QRV_Framework_Storage_ShortString && !s.contains(QLatin1Char('\n')))
        return _QRV_Framework_Storage_StringForm::Attribute;
    if (textBlanksSurvive(s)) return _QRV_Framework_Storage_StringForm::Text;
    // Neither a plain text nor a CDATA section would bring this one back unchanged; an XML property
    // list holds any text.
    return fitsCDATA(s) ? _QRV_Framework_Storage_StringForm::CDATA
                        : _QRV_Framework_Storage_StringForm::PropertyList;
}

QString _QRV_Framework_Storage_NumberText(const QVariant& value) {
    // The stored type picks the conversion, so that no value passes through a type that cannot
    // hold it.
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // Whole values of this size fit a qint64 exactly and go out as plain digits: 2500000.0
        // gives "2500000". The finite test comes first because converting an infinity or NaN to an
        // integer is undefined. The rest get the shortest text that reads back as the same double,
        // such as "0.1".
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
        return QString::number(d, 'g', QLocale::FloatingPointShortest);
    }
    // Unsigned types have their own branch: through toLongLong, 18446744073709551615 could not be
    // represented.
    case QMetaType::ULongLong:
    case QMetaType::ULong:
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
        return QString::number(value.toULongLong());
    default:
        return QString::number(value.toLongLong());
    }
}

namespace QRV_Framework_StorageFileExtensions_Detail {

// Null when there is no such child; callers also test the text they get, so a child without one
// counts as absent.
QRV_Framework_XML_TextRef stringChildText(const QRV_Framework_XML_ElementRef& element, const QString& name) {
    const auto child = element->QRV_Framework_XML_Element_GetChild(name);
    return child ? child->QRV_Framework_XML_Element_FirstText() : nullptr;
}

} // namespace QRV_Framework_StorageFileExtensions_Detail

// The move to UTC has to come first, as the suffix is a fixed text: 12:30:00 at two hours ahead of
// UTC becomes "10:30:00 +0000". Fractions of a second are dropped.
QString _QRV_Framework_Storage_DateText(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}

// Works by fixed positions once outer blanks are trimmed: date at 0 to 9, time at 11 to 18, sign
// at 20, offset hours at 21 and minutes at 23. The length test comes first and keeps every later
// index within the text.
QDateTime _QRV_Framework_Storage_ParseDate(const QString& text) {
    const QString t = text.trimmed();
    // "yyyy-MM-dd HH:mm:ss ±hhmm"
    if (t.size() != 25 || t[19] != QLatin1Char(' ') ||
        (t[20] != QLatin1Char('+') && t[20] != QLatin1Char('-')))
        return QDateTime();
    // The clock reading is taken as UTC and moved by the offset: no local time zone takes part.
    const QDate day = QDate::fromString(t.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(t.mid(11, 8), QStringLiteral("HH:mm:ss"));
    const QDateTime clock(day, time, Qt::UTC);
    bool okHours = false, okMinutes = false;
    const int hours = t.mid(21, 2).toInt(&okHours);
    const int minutes = t.mid(23, 2).toInt(&okMinutes);
    if (t[10] != QLatin1Char(' ') || !clock.isValid() || !okHours || !okMinutes || hours > 23 || minutes > 59)
        return QDateTime();
    // The offset tells how far the clock is ahead of UTC, so it is subtracted: "12:00:00 +0130"
    // gives 5400 seconds and ends as 10:30:00 UTC.
    const int offset = (t[20] == QLatin1Char('-') ? -1 : 1) * (hours * 3600 + minutes * 60);
    return clock.addSecs(-offset);
}

// Changes the given element in place and answers that same element. On null the element is
// untouched, so the caller can still add another form to it.
QRV_Framework_XML_ElementRef _QRV_Framework_Storage_CreateXML(const QVariant& value,
                                                              const QRV_Framework_XML_ElementRef& element) {
    QRV_Assert(element);
    if (QRV::isString(value)) {
        const QString s = value.toString();
        if (s.size() <= QRV_Framework_Storage_ShortString && !s.contains(QLatin1Char('\n'))) {
            element->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("String"), s);
            return element;
        }
        if (!textBlanksSurvive(s) && !fitsCDATA(s)) {
            // Neither a plain text nor a CDATA section would bring this one back unchanged; an XML
            // property list holds any text.
            const auto plist = _QRV_Framework_PList_CreateXML(value);
            // If no list can be made, control goes on to the "STRING" form below.
            if (plist) {
                element->QRV_Framework_XML_Element_AddChild(plist);
                return element;
            }
        }
        // The second argument asks for a CDATA section, which is needed only where spaces are at
        // risk.
        auto text = std::make_shared<QRV_Framework_XML_Text>(s, !textBlanksSurvive(s));
        auto child = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("STRING"));
        child->QRV_Framework_XML_Element_AddChild(text);
        element->QRV_Framework_XML_Element_AddChild(child);
        return element;
    }
    if (QRV::isNumber(value)) {
        element->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Number"),
                                                        _QRV_Framework_Storage_NumberText(value));
        return element;
    }
    if (QRV::isDate(value)) {
        element->QRV_Framework_XML_Element_AddAttribute(QStringLiteral("Date"),
                                                        _QRV_Framework_Storage_DateText(value.toDateTime()));
        return element;
    }
    return nullptr;
}

// The test is for null, not for empty: an attribute value that is empty but not null is answered
// as the empty string.
QVariant _QRV_Framework_Storage_DecodeXML_String(const QRV_Framework_XML_ElementRef& element) {
    const QString attribute = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("String"));
    if (!attribute.isNull()) return attribute;
    if (const auto text = stringChildText(element, QStringLiteral("STRING")))
        return text->QRV_Framework_XML_Text_Text();
    return QVariant();
}

QVariant _QRV_Framework_Storage_DecodeXML_Number(const QRV_Framework_XML_ElementRef& element) {
    const QString attribute = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Number"));
    if (attribute.isNull()) return QVariant();
    bool ok = false;
    // The C locale expects a point as decimal sign, as _QRV_Framework_Storage_NumberText writes
    // it, whatever the user's locale is.
    const double value = QLocale::c().toDouble(attribute.trimmed(), &ok);
    return ok ? QVariant(value) : QVariant();
}

QVariant _QRV_Framework_Storage_DecodeXML_Date(const QRV_Framework_XML_ElementRef& element) {
    const QString attribute = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Date"));
    if (attribute.isNull()) return QVariant();
    const QDateTime date = _QRV_Framework_Storage_ParseDate(attribute);
    return date.isValid() ? QVariant(date) : QVariant();
}

// Only the outermost value is converted; a QStringList inside a map or list stays as it is.
QVariant _QRV_Framework_PList_SavedForm(const QVariant& value) {
    if (value.metaType().id() == QMetaType::QStringList) return QVariant(value.toList());
    return value;
}

// Carriage returns are replaced last, in the finished XML. Put into the value beforehand, the
// reference's ampersand would itself be escaped and come back as plain characters.
QString _QRV_Framework_PList_CreateText(const QVariant& original) {
    const QVariant value = _QRV_Framework_PList_SavedForm(original);
    if (!QRV::isPropertyList(value)) return QString();
    bool ok = false;
    const QByteArray data = QRV_PropertyList::toData(value, QRV_PropertyList::Format::XML, &ok);
    if (!ok) return QString();
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    // The decoder call only prepares the work; the conversion to QString runs it, so hasError
    // means something only after this line.
    QString text = utf8(data);
    if (utf8.hasError()) {
        QRV_Log(QRV_Log_Error, "Unable to create string from property list data?");
        QRV_AssertObject(false, value);
    }
    // The property list's own carriage returns (inside strings) would come back as line feeds once the
    // file is read; as character references they survive.
    text.replace(QLatin1Char('\r'), QLatin1String("&#13;"));
    return text;
}

// The CDATA section keeps the list's own tags as character data, so the storage file's parser does
// not take them for elements.
QRV_Framework_XML_ElementRef _QRV_Framework_PList_CreateXML(const QVariant& value) {
    const QString text = _QRV_Framework_PList_CreateText(value);
    if (text.isNull()) return nullptr;
    auto element = std::make_shared<QRV_Framework_XML_Element>(QStringLiteral("PROPERTY-LIST"));
    element->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Text>(text, true));
    return element;
}

// A missing child is no error and logs nothing, which lets a reader try this form first on any
// element.
QVariant _QRV_Framework_PList_DecodeXML(const QRV_Framework_XML_ElementRef& element) {
    const auto text = stringChildText(element, QStringLiteral("PROPERTY-LIST"));
    if (!text) return QVariant();
    return _QRV_Framework_PList_DecodeText(text->QRV_Framework_XML_Text_Text().toUtf8());
}

QVariant _QRV_Framework_PList_DecodeText(const QByteArray& utf8) {
    QString error;
    const QVariant value = QRV_PropertyList::fromData(utf8, &error);
    // The parser may leave its error text empty, hence the general message.
    if (!value.isValid())
        QRV_Log(QRV_Log_Error, "%@", error.isEmpty() ? QStringLiteral("Unreadable property list") : error);
    return value;
}
