// The operator and phone tables ship as XML files in UTF-8 or, from older tools, in Windows-1251. Both
// readers open, decode and parse them the same way.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>

// The root element of the table file when it is named rootName; nullptr when the file is missing (quietly),
// unreadable or undecodable (logged), does not parse or has another root.
QRV_Framework_XML_ElementRef QRV_Framework_LoadTableFile(const QString& path, const QString& rootName);
