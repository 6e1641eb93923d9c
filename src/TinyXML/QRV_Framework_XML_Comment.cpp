/*
 * Creates comment nodes and builds the TinyXML comment for printing, answering nullptr when the
 * text has no UTF-8 form.
 */
#include "TinyXML/QRV_Framework_XML_Comment.h"

#include "TinyXML/QRV_Framework_XML_Document.h"

#include <tinyxml.h>

QRV_Framework_XML_CommentRef QRV_Framework_XML_Comment::QRV_Framework_XML_Comment_Init() {
    return std::make_shared<QRV_Framework_XML_Comment>();
}

TiXmlNode* QRV_Framework_XML_Comment::_QRV_Framework_XML_CreateTiny() const {
    std::string utf8;
    if (!QRV_Framework_XML_StringToText(String, &utf8)) return nullptr;
    return new TiXmlComment(utf8.c_str());
}
