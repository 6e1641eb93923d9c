// Reading a modem's functionality level ("+CFUN"), apart from talking to it: a plain function of the one
// information line that "AT+CFUN?" answers with, and the levels the modules publish. No I/O, no storage.
#pragma once

#include <QtCore/QByteArray>

#include <optional>

// "+CFUN: <level>[,...]": the raw level, a number of one or more digits (0-255; the vendors' own levels
// lie above 4); nothing for anything else.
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
