// The common base of the XML tree's elements, texts and comments. Every XML reader of the system works
// on this tree; TinyXML only parses and prints.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>

#include <memory>

class TiXmlNode;

class QRV_Framework_XML_Node : public QRV_Object {
public:
    QRV_Framework_XML_Node() = default;
    QRV_Framework_XML_Node(const QRV_Framework_XML_Node&) = delete;
    QRV_Framework_XML_Node& operator=(const QRV_Framework_XML_Node&) = delete;

    // The text shown when the node is logged: Description when set, else the generic description.
    QString description() const override;
    QString genericDescription() const;

    // Builds the equivalent TinyXML node (owned by the caller), or nullptr when a name or text cannot be
    // converted. A bare node has nothing to build: calling it is a programming error.
    virtual TiXmlNode* _QRV_Framework_XML_CreateTiny() const;

protected:
    virtual const char* className() const { return "QRV_Framework_XML_Node"; }

    QString Description;
};

using QRV_Framework_XML_NodeRef = std::shared_ptr<QRV_Framework_XML_Node>;
