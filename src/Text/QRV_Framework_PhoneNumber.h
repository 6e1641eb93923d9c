// Comparing and cleaning phone numbers for the phonebook.
#pragma once

#include <QtCore/QString>

// YES when the two texts denote the same number: equal texts, or texts of at least 6 characters that
// end alike and differ only in a head that is empty or "0" on one side and a country prefix ("+" and 1
// to 5 digits) on the other ("+491701234567" and "01701234567").
bool QRV_Framework_SamePhoneNumber(const QString& a, const QString& b);

// The typed number reduced to an optional leading "+" and its digits ("(030) 123-45/67" gives
// "0301234567"); the scan stops at the first character that does not fit the usual ways of writing a
// number. A null string when no digit was collected.
QString QRV_Framework_PhoneNumber_Clean(const QString& typed);
