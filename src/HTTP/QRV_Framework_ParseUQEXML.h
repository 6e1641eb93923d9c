// Answers of the operator's management server: XML fragments (several top-level elements or bare
// text), UTF-8 or Windows-1251.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QByteArray>

// The answer wrapped in one root element "UQE", or nullptr when it decodes under neither character set
// or does not parse.
QRV_Framework_XML_ElementRef QRV_Framework_ParseUQEXML(const QByteArray& data);
