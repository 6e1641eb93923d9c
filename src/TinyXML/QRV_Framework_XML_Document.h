// Loading XML documents into the node tree and printing a tree back to bytes. TinyXML parses and prints;
// the tree is what the rest of the system works on.
#pragma once

#include "TinyXML/QRV_Framework_XML_Comment.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>
#include <string>
#include <vector>

// The root element of the file, or nullptr. A missing file answers nullptr without a log line; a read or
// parse error is logged. TinyXML detects the file's encoding.
QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromFile(const QString& path);
// Parses the string's UTF-8 form as UTF-8.
QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromString(const QString& string);
// Parses the bytes (up to the first NUL) with TinyXML's encoding detection.
QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromCString(const char* string);
QRV_Framework_XML_ElementRef QRV_Framework_XML_Document_LoadFromCString(const QByteArray& bytes);

// Every top-level element of an XML fragment in UTF-8 (an answer of several elements without a root), in
// order; empty for a fragment of blanks only; absent when it does not parse.
std::optional<std::vector<QRV_Framework_XML_ElementRef>>
QRV_Framework_XML_Document_LoadFragment(const QByteArray& utf8);

// The document's bytes exactly as TinyXML's printer writes them: the declaration (version "1.0",
// encoding "UTF-8"), with a comment node the two standard comments and that one, then the root. Absent
// when a name or text cannot be converted or printing fails.
std::optional<QByteArray> QRV_Framework_XML_Serialize(const QRV_Framework_XML_ElementRef& root,
                                                      const QRV_Framework_XML_CommentRef& comment = nullptr);

// A string from UTF-8 bytes; a null QString for a null pointer or bytes that are not valid UTF-8.
QString QRV_Framework_XML_TextToString(const char* text);
// The UTF-8 form of a string for TinyXML; false when the string cannot be encoded (a lone surrogate).
bool QRV_Framework_XML_StringToText(const QString& string, std::string* utf8);

// Documents nested deeper than this are refused before TinyXML sees them: its parser recurses once per
// level, and a hostile answer must not exhaust the stack.
constexpr int QRV_Framework_XML_MaximumDepth = 256;
