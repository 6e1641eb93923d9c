// Reading XML that devices answer with broken markup: an unclosed root, a mismatched end tag, a Latin-1
// byte in a document that claims UTF-8. libxml2 in recover mode reads on past such faults and keeps what
// it could make sense of; network access, external DTDs and entity expansion stay off, so an answer can
// neither reach out nor blow up. The result is the same node tree TinyXML's loader builds (whitespace
// condensed, blank texts dropped), so readers cannot tell the two apart.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QByteArray>

// The root element the parser could recover from the bytes, or nullptr when there is none. A fault in
// the markup is logged once at the error level with its line, also when a tree was recovered.
QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadRecovering(const QByteArray& bytes);
