/*
 * Turns a table file into its XML root by opening, decoding and parsing it in turn, giving up with
 * nullptr at the first step that fails.
 */
#include "Core/QRV_Framework_TableFile.h"

#include "Core/QRV_Framework_Log.h"
#include "Text/QRV_Framework_Windows1251.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QFile>

QRV_Framework_XML_ElementRef QRV_Framework_LoadTableFile(const QString& path, const QString& rootName) {
    QFile file(path);
    if (!file.exists()) return nullptr;
    if (!file.open(QIODevice::ReadOnly)) {
        QRV_Log(QRV_Log_Error, "Unable to read \"%@\": %@", path, file.errorString());
        return nullptr;
    }
    const QString text = QRV_Framework_DecodeUTF8OrWindows1251(file.readAll());
    if (text.isNull()) {
        QRV_Log(QRV_Log_Error, "Unable to decode \"%@\"", path);
        return nullptr;
    }
    auto root = QRV_Framework_XML_Document_LoadFromString(text);
    // The null test must come first, as the name is read through root; neither case is logged
    // here.
    if (!root || root->QRV_Framework_XML_Element_Name() != rootName) return nullptr;
    return root;
}
