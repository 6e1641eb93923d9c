// Data rates as the statistics and the main window show them, in the unit the user chose (preference
// "ZQR DataRate": 0 kbit, 1 kByte, 2 Mbit, 3 MByte), and the session's highest modem speed.
// Main thread only.
#pragma once

#include <QtCore/QString>

// The rate (bytes per second, 0 or more: a negative rate is taken as 0) as a number of three significant
// digits (four from 1000 on) in the chosen unit; kbit and kByte step up to Mbit and MByte when the number
// would reach 1000. With units the unit goes there and the answer is the number alone; without, the
// unit follows the number without a blank ("15.6kbit").
QString SpeedStringFromSize(double rate, QString* units = nullptr);

// A rate as the windows show it, number, unit and "/s" ("15.6 kbit/s"): the one form of every speed text.
// No rate (0, or none yet) reads "0.0" in the unit of 2000 bytes per second ("0.0 kbit/s"), whether the
// speed was measured as 0 or could not be measured yet.
QString SpeedText(double rate);

// The session's highest modem speed in bytes per second (0 at start); a negative value is stored as 0.
double GetModemConnectionMaxSpeed();
void SetModemConnectionMaxSpeed(double speed);
