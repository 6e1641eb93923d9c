// A text of an XML element. CDATA only decides how the text is printed: a parsed CDATA section becomes
// a plain text.
#pragma once

#include "TinyXML/QRV_Framework_XML_Node.h"

class TiXmlText;
class QRV_Framework_XML_Text;
using QRV_Framework_XML_TextRef = std::shared_ptr<QRV_Framework_XML_Text>;

class QRV_Framework_XML_Text : public QRV_Framework_XML_Node {
public:
    QRV_Framework_XML_Text() = default;
    explicit QRV_Framework_XML_Text(QString string, bool cdata = false) : String(std::move(string)), CDATA(cdata) {}

    static QRV_Framework_XML_TextRef QRV_Framework_XML_Text_Init();
    // From a parsed text; nullptr when it is not valid UTF-8.
    static QRV_Framework_XML_TextRef QRV_Framework_XML_Text_Init(const TiXmlText& tiny);

    const QString& QRV_Framework_XML_Text_Text() const { return String; }
    bool QRV_Framework_XML_Text_IsCDATA() const { return CDATA; }
    // Sets the string as a plain text (printed with entity encoding).
    void QRV_Framework_XML_Text_SetText(const QString& string);
    // Sets the string as a CDATA section.
    void QRV_Framework_XML_Text_SetCDATA(const QString& string);

    TiXmlNode* _QRV_Framework_XML_CreateTiny() const override;

protected:
    const char* className() const override { return "QRV_Framework_XML_Text"; }

private:
    QString String;
    bool CDATA = false;
};
