#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <climits>
#include <cmath>

const char* const QRV_Framework_GUI_PlatformKeyFormat = "Linux: %@";

namespace {

constexpr int MaximumIncludeDepth = 32;

// Resolves the includes inside element, whose file is base. chain holds the files the element is inside
// of, so that a file including itself (directly or not) fails instead of recursing without end.
bool resolveIncludes(const QRV_Framework_XML_ElementRef& element, const QString& base, QStringList& chain,
                     QStringList* filesRead) {
    const auto& children = element->QRV_Framework_XML_Element_Children();
    for (std::size_t index = 0; index < children.size(); ++index) {
        auto child = std::dynamic_pointer_cast<QRV_Framework_XML_Element>(children[index]);
        if (!child) continue;
        if (child->QRV_Framework_XML_Element_Name() != QLatin1String("include")) {
            if (!resolveIncludes(child, base, chain, filesRead)) return false;
            continue;
        }
        const auto text = child->QRV_Framework_XML_Element_FirstText();
        if (!text) continue;
        const QString path = QFileInfo(base).path() + u'/' + text->QRV_Framework_XML_Text_Text();
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (chain.size() >= MaximumIncludeDepth || (!canonical.isEmpty() && chain.contains(canonical))) {
            QRV_Log(QRV_Log_Error, "Include of \"%@\" in \"%@\" loops or nests too deep", path, base);
            return false;
        }
        QRV_Framework_XML_ElementRef included = QRV_Framework_XML_Document_LoadFromFile(path);
        if (!included) {
            QRV_Log(QRV_Log_Error, "Unable to include \"%@\" in \"%@\"", path, base);
            return false;
        }
        if (filesRead) filesRead->append(path);
        element->QRV_Framework_XML_Element_ReplaceChild(index, included);
        chain.append(canonical);
        const bool resolved = resolveIncludes(included, path, chain, filesRead);
        chain.removeLast();
        if (!resolved) return false;
    }
    return true;
}

bool isXMLSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Whether the property-list reader alone reads the file as the way through TinyXML does (its tree, the
// includes resolved, written out and read as a property list): no includes, no entities or character
// references, no carriage returns or byte order mark, and every text as TinyXML keeps it: a value's text
// without whitespace at its ends, in runs or other than spaces, never blank; between elements nothing
// but whitespace. A file that is not so takes the way through TinyXML.
bool readsAsItsTinyXMLTree(const QByteArray& xml) {
    if (xml.contains("<include") || xml.contains('&') || xml.contains('\r') || xml.contains('\0') ||
        xml.startsWith("\xEF\xBB\xBF"))
        return false;
    enum class Tag { None, Opening, Other };
    Tag previous = Tag::None;
    bool container = false;
    const qsizetype size = xml.size();
    qsizetype at = 0;
    while (at < size) {
        const qsizetype open = xml.indexOf('<', at);
        const qsizetype end = open < 0 ? size : open;
        const bool closingNext = open >= 0 && open + 1 < size && xml.at(open + 1) == '/';
        bool blank = true;
        for (qsizetype i = at; i < end && blank; ++i)
            blank = isXMLSpace(xml.at(i));
        if (end > at && previous == Tag::Opening && closingNext && !(blank && container)) {
            // A value's text (an empty array's or dictionary's whitespace is none).
            if (blank || isXMLSpace(xml.at(at)) || isXMLSpace(xml.at(end - 1))) return false;
            for (qsizetype i = at; i < end; ++i) {
                const char c = xml.at(i);
                if (isXMLSpace(c) && (c != ' ' || xml.at(i + 1) == ' ')) return false;
            }
        } else if (!blank) {
            return false;
        }
        if (open < 0) break;
        if (xml.mid(open, 4) == "<!--") {
            const qsizetype close = xml.indexOf("-->", open + 4);
            if (close < 0) return false;
            at = close + 3;
            continue;
        }
        const qsizetype close = xml.indexOf('>', open);
        if (close < 0) return false;
        const char second = open + 1 < size ? xml.at(open + 1) : '\0';
        previous = second == '/' || second == '?' || second == '!' || xml.at(close - 1) == '/' ? Tag::Other
                                                                                               : Tag::Opening;
        const QByteArray name = xml.mid(open + 1, close - open - 1).split(' ').first();
        container = name == "array" || name == "dict" || name == "plist";
        at = close + 1;
    }
    return true;
}

} // namespace

QVariant _QRV_Framework_ReadGUIPList(const QString& path, QStringList* filesRead) {
    // The big window files are read at every start: where the property-list reader alone reads them
    // alike, the way through TinyXML (a tree, written out again, read again) is skipped.
    if (QFile file(path); file.open(QIODevice::ReadOnly)) {
        const QByteArray xml = file.readAll();
        if (file.error() == QFileDevice::NoError && readsAsItsTinyXMLTree(xml)) {
            const QVariant result = QRV_PropertyList::fromData(xml, nullptr);
            if (result.isValid()) {
                if (filesRead) filesRead->append(path);
                return result;
            }
        }
    }
    const QRV_Framework_XML_ElementRef root = QRV_Framework_XML_Document_LoadFromFile(path);
    if (!root) return QVariant();
    if (filesRead) filesRead->append(path);
    QStringList chain{QFileInfo(path).canonicalFilePath()};
    if (!resolveIncludes(root, path, chain, filesRead)) return QVariant();

    const std::optional<QByteArray> xml = QRV_Framework_XML_Serialize(root);
    if (!xml) return QVariant();
    QString error;
    const QVariant result = QRV_PropertyList::fromData(*xml, &error);
    if (!result.isValid()) QRV_Log(QRV_Log_Error, "propertyListFromData: %@", error);
    return result;
}

QVariant QRV_Framework_GUI_objectForKey(const QVariantMap& dictionary, const QString& key) {
    // Asked for every key of every object built: the platform's key is the format's prefix and the key,
    // put together in a buffer of the thread's own rather than through the formatter.
    static const QString prefix =
        QString::fromLatin1(QRV_Framework_GUI_PlatformKeyFormat).remove(QStringLiteral("%@"));
    thread_local QString platformKey;
    platformKey.truncate(0);
    platformKey.append(prefix).append(key);
    const auto platform = dictionary.constFind(platformKey);
    if (platform != dictionary.constEnd()) return *platform;
    return dictionary.value(key);
}

bool QRV_Framework_GUI_BoolValue(const QVariant& value) {
    if (QRV::isNumber(value)) return QRV::toDouble(value) != 0;
    if (!QRV::isString(value)) return false;
    const QString text = value.toString().trimmed();
    if (text.isEmpty()) return false;
    const QChar first = text[0];
    if (first == u'Y' || first == u'y' || first == u'T' || first == u't') return true;
    qsizetype p = (first == u'+' || first == u'-') ? 1 : 0;
    while (p < text.size() && text[p] == u'0')
        ++p;
    return p < text.size() && text[p] >= u'1' && text[p] <= u'9';
}

int QRV_Framework_GUI_IntValue(const QVariant& value) {
    if (QRV::isNumber(value)) {
        const double number = QRV::toDouble(value);
        if (!std::isfinite(number)) return 0;
        return int(std::clamp(number, double(INT_MIN), double(INT_MAX)));
    }
    if (!QRV::isString(value)) return 0;
    const QString text = value.toString().trimmed();
    qsizetype end = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    while (end < text.size() && text[end] >= u'0' && text[end] <= u'9')
        ++end;
    bool ok = false;
    const long long number = text.left(std::min<qsizetype>(end, 12)).toLongLong(&ok);
    return ok ? int(std::clamp<long long>(number, INT_MIN, INT_MAX)) : 0;
}
