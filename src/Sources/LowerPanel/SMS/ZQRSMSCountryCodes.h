// Phone numbers reduced to the national number: without the international prefix ("00" or "+"), the
// country code and the trunk zero. The reduced display form of a message address is the key of an SMS
// conversation, so that +49..., 0049... and 0... of one correspondent land in one thread; the contact
// picker compares numbers with it too.
//
// The comparisons are exact: callers pass display forms (a contact's name passes unchanged, a compactly
// formatted number keeps its characters), so nothing but the prefixes is removed.
#pragma once

#include <QtCore/QString>

// The calling codes searched when a number carries one, longest first (so 1268 wins over 1). 374 stands
// twice in the table as it has always been shipped; the second entry changes nothing.
extern const char* const ccstr4[4];
extern const char* const ccstr3[102];
extern const char* const ccstr2[44];
extern const char* const ccstr1[3];

// YES when the number begins with "00" or "+".
bool IsNumberHavingCountryCode(const QString& number);
// The number without its international prefix: "00" or else "+" removed; any other number unchanged.
QString GetNumberWithCountryCode(const QString& number);
// The thread key: numbers shorter than 3 characters unchanged; a number with an international prefix
// loses the prefix and the first listed country code (an unlisted code stays); a national number loses
// one leading "0".
QString GetNumberWithoutCountryCode(const QString& number);
