// Reading a modem's functionality level ("+CFUN"), apart from talking to it: a plain function of the one
// information line that "AT+CFUN?" answers with. No I/O, no storage.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

// "+CFUN: <level>[,...]": the raw level. Of a number of several digits the last digit is taken: modems
// report single digits, and this is how the level has always been read.
std::optional<int> QRV_Framework_ParseCFUN(const QByteArray& line);
