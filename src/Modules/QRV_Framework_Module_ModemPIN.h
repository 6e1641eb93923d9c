// The PIN state of an AT modem: reading what the modem says about its SIM ("QRV CPIN": 0 unknown, 1 no
// SIM, 2 ready, 3 SIM PIN needed, 4 SIM PUK needed) and the PIN and PUK retry counters, and publishing
// them in the modem node; the PIN thread that hands the user's PIN or PUK to the modem. The functions work
// on the calling thread's current modem (QRV_Framework_SetModem) unless a node is given. This file
// sequences the queries and publishes; the replies are read by QRV_Framework_ModemPIN_Parse.h and the keys
// are named in QRV_Framework_SIM_Keys.h.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Thread_Device_AT.h"

#include <QtCore/QVariantMap>

// The PIN thread of an AT modem: queries the PIN state whenever "Initialized" of its modem is told, and
// executes "Set PIN" {"PIN"} and "Set PUK" {"PUK", "PIN"} (each answered with the AT command's reply
// record, or nil when the PIN or PUK was refused before sending). It stands in the node as "QRV PIN Thread"
// while it runs.
class QRV_Framework_Module_ModemPIN : public QRV_Framework_Thread_Device_AT {
public:
    explicit QRV_Framework_Module_ModemPIN(DeviceRecordRef record);

    void QRV_Framework_Thread_PrepareRun() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Adds the class to the class registry (its class-table set-up enters the AT modems' table).
    static void RegisterClass();

private:
    QVariant SetPIN(const QVariantMap& command);
    QVariant SetPUK(const QVariantMap& command);
};

// Hand a PIN, or a PUK with the new PIN, to the modem's "QRV PIN Thread": "Set PIN" without waiting,
// "Set PUK" waiting until it has been handled. Nothing without such a thread.
void QRV_Framework_Modem_SendPIN(const QRV_Framework_StorageRef& modem, const QString& pin);
void QRV_Framework_Modem_SendPUK(const QRV_Framework_StorageRef& modem, const QString& puk,
                                 const QString& pin);
// The same without waiting: the main thread's PUK window hands the PUK over and learns the outcome from
// "QRV CPIN", so a modem that is slow to answer never stops the program's windows.
void QRV_Framework_Modem_SendPUKWithoutWaiting(const QRV_Framework_StorageRef& modem, const QString& puk,
                                               const QString& pin);

// Count one submission of a PIN or a PUK ("QRV PIN Count Tries", "QRV PUK Count Tries"), the base of
// the fake counters of modems that report none.
void QRV_Framework_CPIN_IncreaseFakePINCount(const QRV_Framework_StorageRef& modem);
void QRV_Framework_CPIN_IncreaseFakePUKCount(const QRV_Framework_StorageRef& modem);

// Reads the PIN state and the counters and publishes them: the counters first, then "QRV CPIN" (concurrent
// queries of one modem compare and publish one after the other; no storage lock is held while the modem
// is asked). Nothing without a current modem; a modem that is not "Initialized" loses its "QRV CPIN". With
// clear, a "READY" answer clears the system's own try counters. A "ready" that stays ready is not written
// again; before "ready" is first published the modem is set to the GSM character set.
void QRV_Framework_Modem_QueryCPIN(bool clear);

// The chain of queries behind it: the status (0 to 4) with the counters published on the way.
int QRV_Framework_Modem_GetCPINStatus(bool clear);

// A `PINCount` record {"Used", "Max", "Fake"} for the remaining attempts; raises the node's largest
// maximum seen ("QRV Max PIN count" or "QRV Max PUK count") when this one is larger, else takes it.
// A negative count (which a modem could report) is taken as 0.
QVariantMap QRV_Framework_Modem_MakePINCount(const QRV_Framework_StorageRef& modem, int remaining,
                                             int defaultMax, bool fake, bool pin);
