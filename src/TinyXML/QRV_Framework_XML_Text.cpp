/*
 * Converts between TinyXML texts and shared text nodes; a string that fails conversion in either
 * direction gives nullptr instead of a node.
 */
#include "TinyXML/QRV_Framework_XML_Text.h"

#include "TinyXML/QRV_Framework_XML_Document.h"

#include <tinyxml.h>

QRV_Framework_XML_TextRef QRV_Framework_XML_Text::QRV_Framework_XML_Text_Init() {
    return std::make_shared<QRV_Framework_XML_Text>();
}

QRV_Framework_XML_TextRef QRV_Framework_XML_Text::QRV_Framework_XML_Text_Init(const TiXmlText& tiny) {
    QString string = QRV_Framework_XML_TextToString(tiny.Value());
    // A null string means the conversion failed; an empty string that is not null still makes a
    // node.
    if (string.isNull()) return nullptr;
    return std::make_shared<QRV_Framework_XML_Text>(std::move(string));
}

void QRV_Framework_XML_Text::QRV_Framework_XML_Text_SetText(const QString& string) {
    String = string;
    CDATA = false;
}

void QRV_Framework_XML_Text::QRV_Framework_XML_Text_SetCDATA(const QString& string) {
    String = string;
    CDATA = true;
}

TiXmlNode* QRV_Framework_XML_Text::_QRV_Framework_XML_CreateTiny() const {
    std::string utf8;
    // Converting before the allocation leaves nothing to free on failure. The node keeps no
    // pointer to the result, so the caller must take it over.
    if (!QRV_Framework_XML_StringToText(String, &utf8)) return nullptr;
    auto* text = new TiXmlText(utf8);
    text->SetCDATA(CDATA);
    return text;
}
