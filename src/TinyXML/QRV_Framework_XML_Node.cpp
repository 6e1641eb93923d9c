/*
 * Supplies the log text of a node, preferring a stored Description over class name and address,
 * and leaves TinyXML conversion to the derived classes.
 */
#include "TinyXML/QRV_Framework_XML_Node.h"

#include "Core/QRV_Framework_Assert.h"

QString QRV_Framework_XML_Node::description() const {
    return Description.isNull() ? genericDescription() : Description;
}

QString QRV_Framework_XML_Node::genericDescription() const {
    return QString::asprintf("<%s: %p>", className(), static_cast<const void*>(this));
}

TiXmlNode* QRV_Framework_XML_Node::_QRV_Framework_XML_CreateTiny() const {
    QRV_MissingImplementation();
}
