#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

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

} // namespace

QVariant _QRV_Framework_ReadGUIPList(const QString& path, QStringList* filesRead) {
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
    const auto platform = dictionary.constFind(QRV_Format(QRV_Framework_GUI_PlatformKeyFormat, key));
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
