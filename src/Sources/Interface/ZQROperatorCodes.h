// The operator's network codes (MCC and MNC, five digits) that the application's SIM rules compare with
// a SIM's IMSI or a registered network's code through CompareIMSI: the sub-brand's SIMs, the operator's
// own network, and the group member whose SIMs are sent once to the profile settings.
#pragma once

#include <QtCore/QString>

inline const QString ZQRWuGSIM = QStringLiteral("26277");
inline const QString ZQR_W9_IMSI = QStringLiteral("26201");
inline const QString ZQR_XOL_SIM = QStringLiteral("26209");
