// How single values are written into and read from storage XML files: strings, numbers and dates as
// attributes or a "STRING" child, every other property list as an XML property list in a
// "PROPERTY-LIST" child.
#pragma once

#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>

inline const QString _QRV_Framework_Storage_Node_Name = QStringLiteral("NODE");
inline const QString _QRV_Framework_Storage_Element_Name = QStringLiteral("ELEMENT");
inline const QString _QRV_Framework_Storage_Name_Name = QStringLiteral("Name");

// Strings of at most this many UTF-16 units without a line feed are written as an attribute.
constexpr qsizetype QRV_Framework_Storage_ShortString = 32;

// How a string is written: as the "String" attribute, as the text or a CDATA section of a "STRING"
// child, or as a property list when neither text form would bring every character back.
enum class _QRV_Framework_Storage_StringForm { Attribute, Text, CDATA, PropertyList };
_QRV_Framework_Storage_StringForm _QRV_Framework_Storage_FormOfString(const QString& string);
// The "Number" attribute's text of a number (booleans are 1 and 0).
QString _QRV_Framework_Storage_NumberText(const QVariant& value);

// Adds the value's form to the element and answers it: a string, a number or a date. Null for any
// other kind (those go through the property-list codec).
QRV_Framework_XML_ElementRef _QRV_Framework_Storage_CreateXML(const QVariant& value,
                                                              const QRV_Framework_XML_ElementRef& element);

// The value of the element's form, or absent: the string ("String" attribute, else the first text of the
// "STRING" child), the number ("Number", always read as a floating-point number) and the date ("Date").
QVariant _QRV_Framework_Storage_DecodeXML_String(const QRV_Framework_XML_ElementRef& element);
QVariant _QRV_Framework_Storage_DecodeXML_Number(const QRV_Framework_XML_ElementRef& element);
QVariant _QRV_Framework_Storage_DecodeXML_Date(const QRV_Framework_XML_ElementRef& element);

// A new "PROPERTY-LIST" element holding the value as an XML property list in a CDATA section; null when
// the value is no property list.
QRV_Framework_XML_ElementRef _QRV_Framework_PList_CreateXML(const QVariant& value);
// The value as a property list is written: a list of texts (which storage keeps for sets of texts) as
// the array it is; anything else as it is.
QVariant _QRV_Framework_PList_SavedForm(const QVariant& value);
// That section's text (carriage returns as "&#13;"), or a null QString when the value is no property
// list.
QString _QRV_Framework_PList_CreateText(const QVariant& value);
// The property list of the element's "PROPERTY-LIST" child, or absent (a parse error is logged).
QVariant _QRV_Framework_PList_DecodeXML(const QRV_Framework_XML_ElementRef& element);
// The property list of that child's text, given as its UTF-8 bytes; absent and logged as above.
QVariant _QRV_Framework_PList_DecodeText(const QByteArray& utf8);

// The "DumpTime" form of a date: "yyyy-MM-dd HH:mm:ss +0000" in UTC; and its reading (any offset is
// accepted; an invalid QDateTime for anything else).
QString _QRV_Framework_Storage_DateText(const QDateTime& date);
QDateTime _QRV_Framework_Storage_ParseDate(const QString& text);
