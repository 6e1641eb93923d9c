/*
 * Decodes an answer and parses it inside an added root element, because XML allows only one
 * top-level element and no bare text beside it.
 */
#include "HTTP/QRV_Framework_ParseUQEXML.h"

#include "Core/QRV_Framework_Log.h"
#include "Text/QRV_Framework_Windows1251.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

QRV_Framework_XML_ElementRef QRV_Framework_ParseUQEXML(const QByteArray& data) {
    const QString text = QRV_Framework_DecodeUTF8OrWindows1251(data);
    QRV_Log(QRV_Log_Trace, "%@", text);
    if (text.isNull()) return nullptr;
    return QRV_Framework_XML_Document_LoadFromString(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><UQE>") + text + QStringLiteral("</UQE>"));
}
