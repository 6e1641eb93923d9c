/*
 * Builds attributes, either empty or from a TinyXML attribute whose texts are converted to
 * QString, and offers a debug description and a name test.
 */
#include "TinyXML/QRV_Framework_XML_Attribute.h"

#include "Core/QRV_Framework_Assert.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <tinyxml.h>

QRV_Framework_XML_AttributeRef QRV_Framework_XML_Attribute::QRV_Framework_XML_Attribute_Init() {
    return std::make_shared<QRV_Framework_XML_Attribute>();
}

QRV_Framework_XML_AttributeRef QRV_Framework_XML_Attribute::QRV_Framework_XML_Attribute_Init(
    const TiXmlAttribute& tiny) {
    QString name = QRV_Framework_XML_TextToString(tiny.Name());
    QString value = QRV_Framework_XML_TextToString(tiny.Value());
    // One text that comes back null voids the whole attribute, so callers have to expect a null
    // pointer.
    if (name.isNull() || value.isNull()) return nullptr;
    return std::make_shared<QRV_Framework_XML_Attribute>(std::move(name), std::move(value));
}

QString QRV_Framework_XML_Attribute::description() const {
    // Only the address goes through the format string; a percent sign in the name or value is
    // appended untouched.
    return QString::asprintf("<QRV_Framework_XML_Attribute: %p> ", static_cast<const void*>(this)) + Name +
           QStringLiteral("=\"") + Value + QLatin1Char('"');
}

bool QRV_Framework_XML_Attribute_Filter_Name(const QRV_Framework_XML_AttributeRef& attribute, const QString& name) {
    QRV_Assert(!name.isNull());
    // A null attribute matches no name, and "ID" matches "id".
    return attribute && attribute->QRV_Framework_XML_Attribute_Name().compare(name, Qt::CaseInsensitive) == 0;
}
