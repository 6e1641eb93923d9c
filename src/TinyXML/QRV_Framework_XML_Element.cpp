/*
 * Keeps an element's children and attributes in insertion order, answers lookups by scanning those
 * lists, and rebuilds the whole subtree as TinyXML nodes for printing. Parsing creates an element
 * from its name alone and then fills it through the add methods. Nodes are held by shared
 * pointers, so what a lookup returns is the tree's own object and a change to it shows in the
 * tree. No entry may be null, since lookups and printing dereference entries unchecked.
 */
#include "TinyXML/QRV_Framework_XML_Element.h"

#include "Core/QRV_Framework_Assert.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <tinyxml.h>

QRV_Framework_XML_ElementRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_Init() {
    return std::make_shared<QRV_Framework_XML_Element>();
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_Init(const TiXmlElement& tiny) {
    const QString name = QRV_Framework_XML_TextToString(tiny.Value());
    if (name.isNull()) return nullptr;
    return std::make_shared<QRV_Framework_XML_Element>(name);
}

void QRV_Framework_XML_Element::QRV_Framework_XML_Element_SetName(const QString& name) {
    Name = name;
    // A snapshot of the name, so a rename has to come through here. During construction
    // className() resolves to this class's version; for "item" the result is the class name and
    // address in angle brackets, then " (item)".
    Description = genericDescription() + QStringLiteral(" (") + name + QLatin1Char(')');
}

void QRV_Framework_XML_Element::QRV_Framework_XML_Element_AddChild(QRV_Framework_XML_NodeRef child) {
    // The child must not be this element or one of its ancestors: the shared pointers would form a
    // cycle and printing would recurse without end.
    QRV_Assert(child);
    Children.push_back(std::move(child));
}

void QRV_Framework_XML_Element::QRV_Framework_XML_Element_ReplaceChild(std::size_t index,
                                                                       QRV_Framework_XML_NodeRef child) {
    QRV_Assert(child && index < Children.size());
    Children[index] = std::move(child);
}

void QRV_Framework_XML_Element::QRV_Framework_XML_Element_AddAttribute(QRV_Framework_XML_AttributeRef attribute) {
    QRV_Assert(attribute);
    Attributes.push_back(std::move(attribute));
}

QRV_Framework_XML_AttributeRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_AddAttribute(
    const QString& name, const QString& value) {
    auto attribute = std::make_shared<QRV_Framework_XML_Attribute>(name, value);
    Attributes.push_back(attribute);
    return attribute;
}

std::vector<QRV_Framework_XML_ElementRef> QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetChildren() const {
    std::vector<QRV_Framework_XML_ElementRef> result;
    for (const auto& child : Children)
        if (auto element = std::dynamic_pointer_cast<QRV_Framework_XML_Element>(child)) result.push_back(element);
    return result;
}

std::vector<QRV_Framework_XML_ElementRef> QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetChildren(
    const QString& name) const {
    std::vector<QRV_Framework_XML_ElementRef> result;
    for (const auto& child : Children) {
        auto element = std::dynamic_pointer_cast<QRV_Framework_XML_Element>(child);
        if (element && element->Name == name) result.push_back(element);
    }
    return result;
}

QRV_Framework_XML_ElementRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetChild(const QString& name) const {
    for (const auto& child : Children) {
        auto element = std::dynamic_pointer_cast<QRV_Framework_XML_Element>(child);
        if (element && element->Name == name) return element;
    }
    return nullptr;
}

QRV_Framework_XML_AttributeRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetAttribute(
    const QString& name) const {
    // The first match wins, unlike in printing: with x="1" added before x="2", this answers "1"
    // while the printed element carries "2".
    for (const auto& attribute : Attributes)
        if (attribute->QRV_Framework_XML_Attribute_Name() == name) return attribute;
    return nullptr;
}

QString QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetAttributeValue(const QString& name) const {
    const auto attribute = QRV_Framework_XML_Element_GetAttribute(name);
    // A null string means the attribute is absent; a parsed empty value is empty but not null, so
    // isNull() tells them apart.
    return attribute ? attribute->QRV_Framework_XML_Attribute_Value() : QString();
}

QRV_Framework_XML_TextRef QRV_Framework_XML_Element::QRV_Framework_XML_Element_FirstText() const {
    for (const auto& child : Children)
        if (auto text = std::dynamic_pointer_cast<QRV_Framework_XML_Text>(child)) return text;
    return nullptr;
}

QString QRV_Framework_XML_Element::QRV_Framework_XML_Element_GetStringChild(const QString& name) const {
    const auto child = QRV_Framework_XML_Element_GetChild(name);
    // Text after the first text node is not joined on: for a child holding "one", an element and
    // "two", the answer is "one".
    const auto text = child ? child->QRV_Framework_XML_Element_FirstText() : nullptr;
    return text ? text->QRV_Framework_XML_Text_Text() : QString();
}

TiXmlNode* QRV_Framework_XML_Element::_QRV_Framework_XML_CreateTiny() const {
    std::string utf8;
    if (!QRV_Framework_XML_StringToText(Name, &utf8)) return nullptr;
    // Owned here until the end, so an early return also frees the children already linked.
    auto element = std::make_unique<TiXmlElement>(utf8);
    for (const auto& attribute : Attributes) {
        std::string name, value;
        if (!QRV_Framework_XML_StringToText(attribute->QRV_Framework_XML_Attribute_Name(), &name) ||
            !QRV_Framework_XML_StringToText(attribute->QRV_Framework_XML_Attribute_Value(), &value))
            return nullptr;
        // TinyXML replaces the value of an attribute set twice, so the later one wins.
        element->SetAttribute(name, value);
    }
    // Recurses once per nesting level; one descendant that cannot be converted makes the whole
    // subtree fail instead of being left out.
    for (const auto& child : Children) {
        TiXmlNode* tiny = child->_QRV_Framework_XML_CreateTiny();
        if (!tiny) return nullptr;
        // The link passes ownership of the child to the TinyXML element.
        element->LinkEndChild(tiny);
    }
    return element.release();
}
