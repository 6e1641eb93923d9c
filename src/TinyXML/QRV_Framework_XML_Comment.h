// A comment; it exists only when code adds one for printing (parsing drops comments).
#pragma once

#include "TinyXML/QRV_Framework_XML_Node.h"

class QRV_Framework_XML_Comment;
using QRV_Framework_XML_CommentRef = std::shared_ptr<QRV_Framework_XML_Comment>;

// The text is taken as given: a string with a lone surrogate is accepted here and is noticed only
// when the TinyXML node is built, which then yields nullptr and makes the whole serialization come
// back absent.
class QRV_Framework_XML_Comment : public QRV_Framework_XML_Node {
public:
    QRV_Framework_XML_Comment() = default;
    explicit QRV_Framework_XML_Comment(QString string) : String(std::move(string)) {}

    static QRV_Framework_XML_CommentRef QRV_Framework_XML_Comment_Init();

    const QString& QRV_Framework_XML_Comment_Text() const { return String; }
    void QRV_Framework_XML_Comment_SetText(const QString& string) { String = string; }

    TiXmlNode* _QRV_Framework_XML_CreateTiny() const override;

protected:
    const char* className() const override { return "QRV_Framework_XML_Comment"; }

private:
    QString String;
};
