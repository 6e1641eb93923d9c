// Text from servers and tables that is UTF-8 or, failing that, Windows-1251 (the Cyrillic code page
// older servers answer in). Qt 6.4 has no such codec of its own, so the 128 upper code points are
// mapped here.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The bytes as Windows-1251; a null QString when they hold 0x98, the one byte the code page leaves
// undefined.
QString QRV_Framework_DecodeWindows1251(const QByteArray& bytes);

// The bytes as UTF-8 when they are valid UTF-8, else as Windows-1251; a null QString when neither fits.
// A UTF-8 text is never read as Windows-1251.
QString QRV_Framework_DecodeUTF8OrWindows1251(const QByteArray& bytes);
