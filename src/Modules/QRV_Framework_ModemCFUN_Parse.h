// Reading a modem's functionality level ("+CFUN"), apart from talking to it: a plain function of the one
// information line that "AT+CFUN?" answers with, and the levels the modules publish. No I/O, no storage.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

// "+CFUN: <level>[,...]": the raw level. Of a number of several digits the last digit is taken: modems
// report single digits, and this is how the level has always been read.
std::optional<int> QRV_Framework_ParseCFUN(const QByteArray& line);

// "QRV CFUN": the level as the modules publish it.
enum class QRV_Framework_CFUNLevel {
    Unknown = 0,
    Off = 1,
    On = 2,
    Flight = 3,
};

// Raw 1 is on, 0 off, 4 and 5 (the vendors' flight modes) flight; anything else unknown.
QRV_Framework_CFUNLevel QRV_Framework_CFUNLevelFromRaw(int raw);
