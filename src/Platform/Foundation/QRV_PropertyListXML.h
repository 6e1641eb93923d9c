// The XML form of the property lists that storage files embed by the ten thousand (records, arrays of
// texts, octets), written and read without building a libplist tree for each. Both directions answer
// "not handled" for anything outside the forms they know, and the caller then takes QRV_PropertyList,
// whose results these match byte for byte (writing) and value for value (reading).
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QVariant>

#include <optional>

namespace QRV_PropertyListXML {

// Appends the whole XML document of the value (prolog to "</plist>\n") exactly as
// QRV_PropertyList::toData(value, Format::XML) makes it. Answers false, with out unchanged, for a value
// it does not handle: reals, dates before 2001 or after the year 9999, integers above 2^63, texts with a
// NUL or a lone surrogate, kinds that are no property list. Dates are whole seconds in UTC, as libplist
// prints them.
bool appendDocument(QByteArray& out, const QVariant& value);

// The value of an XML property-list document that QRV_PropertyList::fromData would read to the same
// value; absent when the bytes use anything else (comments, CDATA, reals, dates in another form than
// libplist prints, other entities) or are no well-formed XML (a control character other than tab, line
// feed and carriage return, bytes that are no UTF-8 of a character XML allows), in which case the caller
// parses them with QRV_PropertyList.
std::optional<QVariant> readDocument(const char* data, qsizetype size);

} // namespace QRV_PropertyListXML
