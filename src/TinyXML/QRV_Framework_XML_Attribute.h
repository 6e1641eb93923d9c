// One attribute of an XML element: a name and a value (not a node of the tree).
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>

#include <memory>

class TiXmlAttribute;
class QRV_Framework_XML_Attribute;
using QRV_Framework_XML_AttributeRef = std::shared_ptr<QRV_Framework_XML_Attribute>;

class QRV_Framework_XML_Attribute : public QRV_Object {
public:
    QRV_Framework_XML_Attribute() = default;
    QRV_Framework_XML_Attribute(QString name, QString value) : Name(std::move(name)), Value(std::move(value)) {}

    static QRV_Framework_XML_AttributeRef QRV_Framework_XML_Attribute_Init();
    // From a parsed attribute; nullptr when its name or value is not valid UTF-8.
    static QRV_Framework_XML_AttributeRef QRV_Framework_XML_Attribute_Init(const TiXmlAttribute& tiny);

    const QString& QRV_Framework_XML_Attribute_Name() const { return Name; }
    const QString& QRV_Framework_XML_Attribute_Value() const { return Value; }
    void QRV_Framework_XML_Attribute_SetName(const QString& name) { Name = name; }
    void QRV_Framework_XML_Attribute_SetValue(const QString& value) { Value = value; }

    QString description() const override;

private:
    QString Name;
    QString Value;
};

// Whether the attribute's name equals the name ignoring case (the element's own lookup is exact).
bool QRV_Framework_XML_Attribute_Filter_Name(const QRV_Framework_XML_AttributeRef& attribute, const QString& name);
