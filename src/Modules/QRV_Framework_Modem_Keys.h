// The keys of a modem node that belong to the modem as a whole (its start and initialisation). Each key
// is spelled here once; the modules and tests use the names.
#pragma once

#include <QtCore/QString>

// Boolean: modem initialisation has finished; the SIM-area modules start on it.
inline const QString QRV_Framework_Modem_Initialized_Key = QStringLiteral("Initialized");
