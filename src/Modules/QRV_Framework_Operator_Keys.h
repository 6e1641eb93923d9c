// The operator-area keys: the fields of an operator record beyond those of "QRV COPS" itself
// (QRV_Framework_Network_Keys.h), the network scan, the SIM's operator names, the operator selection and
// the SIM record reply. Each key is spelled here once; the modules and tests use the names.
#pragma once

#include "Modules/QRV_Framework_Network_Keys.h"

#include <QtCore/QString>

// Operator record fields (with "Name", "Short Name", "IMSI" and "Protocol").
inline const QString QRV_Framework_Operator_SIMName_Key = QStringLiteral("SIM Operator Name");
inline const QString QRV_Framework_Operator_UQEName_Key = QStringLiteral("UQE Name");
inline const QString QRV_Framework_Operator_DisplayName_Key = QStringLiteral("Display Name");
// Integer: 1 automatic, 2 manual, 3 manual with automatic fallback.
inline const QString QRV_Framework_Operator_Mode_Key = QStringLiteral("Mode");

// The scan record {"Status" (1 scanning, 3 done), "Networks", "Last Checked"}; each network entry is an
// operator record with "Status" (0 unknown, 1 available, 2 current, 3 forbidden) and "RAT" (2, 3, 4).
inline const QString QRV_Framework_Network_COPSNetworks_Key = QStringLiteral("QRV COPS Networks");
inline const QString QRV_Framework_NetworkScan_Status_Key = QStringLiteral("Status");
inline const QString QRV_Framework_NetworkScan_Networks_Key = QStringLiteral("Networks");
inline const QString QRV_Framework_NetworkScan_LastChecked_Key = QStringLiteral("Last Checked");
inline const QString QRV_Framework_Operator_Status_Key = QStringLiteral("Status");
inline const QString QRV_Framework_Operator_RAT_Key = QStringLiteral("RAT");

// The operator module of the modem, while it exists.
inline const QString QRV_Framework_Network_COPSModule_Key = QStringLiteral("QRV COPS Module");
// Dictionary: five-digit network code (BCD wildcards kept as "D") to the SIM's name for it.
inline const QString QRV_Framework_Network_PNNOPL_Key = QStringLiteral("QRV PNN/OPL");

// Operator selection: the thread that runs it and the published verdict (0 to 4).
inline const QString QRV_Framework_Network_SetOperatorThread_Key = QStringLiteral("Set Operator Thread");
inline const QString QRV_Framework_Network_GuessedOperatorChange_Key =
    QStringLiteral("Guessed operator change status");
// The "SetOperator" command's arguments.
inline const QString QRV_Framework_SetOperator_Operator_Key = QStringLiteral("Operator");
inline const QString QRV_Framework_SetOperator_Generation_Key = QStringLiteral("Generation");
inline const QString QRV_Framework_SetOperator_PerformGuessing_Key = QStringLiteral("Perform Guessing");

// The SIM record reply {"sw1", "sw2", "response"}.
inline const QString QRV_Framework_CRSM_SW1_Key = QStringLiteral("sw1");
inline const QString QRV_Framework_CRSM_SW2_Key = QStringLiteral("sw2");
inline const QString QRV_Framework_CRSM_Response_Key = QStringLiteral("response");
