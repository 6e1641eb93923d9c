// Numeric attributes of description files written as C integer literals ("12", "0x12d1", "010").
#pragma once

#include <QtCore/QVariant>

// A value that is not text is answered unchanged. Text is read as a C integer literal (decimal, "0x" and
// hexadecimal digits, or octal after a leading 0; leading white space and a sign allowed) and answered as
// a number truncated to 32 bits; empty text gives 0. Text that is no such literal (characters after the
// number) is logged and answers an absent value: description files can arrive with an update, so a bad
// attribute must not end the program.
QVariant QRV_Framework_StringToNumber(const QVariant& object);
