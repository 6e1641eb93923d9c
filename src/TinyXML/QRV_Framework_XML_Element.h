// An XML element: a name, an ordered attribute list and ordered children (elements, texts, comments).
// A tree is built and changed by one thread at a time; nothing here locks.
#pragma once

#include "TinyXML/QRV_Framework_XML_Attribute.h"
#include "TinyXML/QRV_Framework_XML_Node.h"
#include "TinyXML/QRV_Framework_XML_Text.h"

#include <vector>

class TiXmlElement;
class QRV_Framework_XML_Element;
using QRV_Framework_XML_ElementRef = std::shared_ptr<QRV_Framework_XML_Element>;

class QRV_Framework_XML_Element : public QRV_Framework_XML_Node {
public:
    QRV_Framework_XML_Element() = default;
    explicit QRV_Framework_XML_Element(const QString& name) { QRV_Framework_XML_Element_SetName(name); }

    static QRV_Framework_XML_ElementRef QRV_Framework_XML_Element_Init();
    // From a parsed element, taking only its name; nullptr when the name is not valid UTF-8.
    static QRV_Framework_XML_ElementRef QRV_Framework_XML_Element_Init(const TiXmlElement& tiny);

    // Also makes the logged description name the element.
    void QRV_Framework_XML_Element_SetName(const QString& name);
    const QString& QRV_Framework_XML_Element_Name() const { return Name; }
    const std::vector<QRV_Framework_XML_NodeRef>& QRV_Framework_XML_Element_Children() const { return Children; }
    const std::vector<QRV_Framework_XML_AttributeRef>& QRV_Framework_XML_Element_Attributes() const {
        return Attributes;
    }

    void QRV_Framework_XML_Element_AddChild(QRV_Framework_XML_NodeRef child);
    // Puts the node in place of the child at the index (an index outside the children is a programming
    // error).
    void QRV_Framework_XML_Element_ReplaceChild(std::size_t index, QRV_Framework_XML_NodeRef child);
    void QRV_Framework_XML_Element_AddAttribute(QRV_Framework_XML_AttributeRef attribute);
    // Appends a new attribute and answers it. Two attributes of one name may exist; printing keeps the
    // later value.
    QRV_Framework_XML_AttributeRef QRV_Framework_XML_Element_AddAttribute(const QString& name, const QString& value);

    // The child elements (never texts or comments) in document order: all of them, or those whose name
    // equals the given one exactly.
    std::vector<QRV_Framework_XML_ElementRef> QRV_Framework_XML_Element_GetChildren() const;
    std::vector<QRV_Framework_XML_ElementRef> QRV_Framework_XML_Element_GetChildren(const QString& name) const;
    // The first child element of that name (a file that repeats it is taken at its first), or nullptr.
    QRV_Framework_XML_ElementRef QRV_Framework_XML_Element_GetChild(const QString& name) const;

    // The first attribute of exactly that name, or nullptr; its value, or a null QString.
    QRV_Framework_XML_AttributeRef QRV_Framework_XML_Element_GetAttribute(const QString& name) const;
    QString QRV_Framework_XML_Element_GetAttributeValue(const QString& name) const;

    // The first text child wherever it stands among the children, or nullptr.
    QRV_Framework_XML_TextRef QRV_Framework_XML_Element_FirstText() const;
    // The first text of the child element of that name; a null QString when the child or text is missing.
    QString QRV_Framework_XML_Element_GetStringChild(const QString& name) const;

    TiXmlNode* _QRV_Framework_XML_CreateTiny() const override;

protected:
    const char* className() const override { return "QRV_Framework_XML_Element"; }

private:
    QString Name;
    std::vector<QRV_Framework_XML_NodeRef> Children;
    std::vector<QRV_Framework_XML_AttributeRef> Attributes;
};
