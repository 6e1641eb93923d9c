// The SMS receive thread of an AT modem: once the SIM is ready it switches the modem to phase 2+ message
// service, asks to be told of new messages and status reports (the "+CNMI" status-report mode 2, else 1,
// else none), reads the stores "ME", "SM" and "SR" completely and asks the delete thread to clean the
// modem up. Afterwards each "+CMTI:"/"+CDSI:" makes it read the one location named; a "+CDS:" status
// report is handed to the assembler through the modem node ("QRV SMS CDS"). A message the modem hands
// over without storing it ("+CMT:", class 0 for one) is put into "Raw Messages" as a stored one is (from
// the SIM's source, without a location) and, where the modem took phase 2+ ("AT+CSMS=1"), acknowledged
// with "AT+CNMA": unacknowledged, the modem would stop handing over messages at all.
//
// A modem that got no acknowledgement in time switches message routing off by itself (27.005: "+CNMI"
// mode 0) and says so only by refusing the late "AT+CNMA". So the routing the set-up chose is asked for
// again after an acknowledgement answered with an error, and after any command the modem held past its
// time-out (a message may have come, unacknowledged, meanwhile).
//
// Reading a store holds the modem lock for slices of about a second, so the other threads of the modem
// get it in between; each slice selects PDU mode and the store again. Cell broadcasts are not routed to
// the program (nobody here would read them).
#pragma once

#include "AT/QRV_Framework_Modem_UnsolicitedHandler.h"
#include "Devices/QRV_Framework_Thread_Device_AT.h"

#include <QtCore/QList>

#include <optional>
#include <vector>

inline constexpr quint32 QRV_Framework_SMS_AllLocations = 0xFFFFFFFFu;
inline const QString QRV_Framework_SMS_CDS_Message_Key = QStringLiteral("QRV SMS CDS");
// Dictionary in the modem node, written by the set-up: the "AT+CNMI" command the modem took ("Command",
// data; absent when it took none) and whether what it hands over is acknowledged ("Acknowledge", YES in
// phase 2+).
inline const QString QRV_Framework_SMS_Routing_Key = QStringLiteral("QRV SMS Routing");

class QRV_Framework_Module_SMS_Receive : public QRV_Framework_Thread_Device_AT {
public:
    using QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Device_AT;

    static void RegisterClass();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    void HandleSIM();
    // Reads one location, or every location (QRV_Framework_SMS_AllLocations), of the store.
    void Download(const QString& store, quint32 index);
    void UnsolicitedMessage(const QByteArray& line, const QRV_Framework_Modem_UnsolicitedHandlerRef& handler,
                            const QList<QByteArray>* more);

private:
    // Absent until the set-up on SIM ready has run.
    std::optional<std::vector<QRV_Framework_Modem_UnsolicitedHandlerRef>> UnsolicitedHandlers;
    // Whether the SIM store has been read in full (it waits for the IMSI that names it).
    bool SIMStoreRead = false;
    // Whether the modem took phase 2+ ("AT+CSMS=1"), where each message it hands over must be
    // acknowledged.
    bool AcknowledgeMessages = false;

    // The number of AT time-outs of the modem ("QRV AT Timeouts") the routing was last set after.
    qint64 RoutingTimeouts = 0;

    void ReceiveDirectMessage(const QList<QByteArray>* more);
    qint64 ModemTimeouts() const;
};

// Acknowledges a message or status report the modem handed over ("AT+CNMA", on the calling thread's
// modem) where the modem takes acknowledgements; when it refuses it, asks for the message routing again
// and answers YES.
bool QRV_Framework_SMS_AcknowledgeDelivery(const QRV_Framework_StorageRef& modem);
// Sends the message routing the set-up chose again (on the calling thread's modem), if it chose one.
void QRV_Framework_SMS_RestoreRouting(const QRV_Framework_StorageRef& modem);

// Asks the modem's message-store counts to be read again (the CPMS module, when the program has it).
void QRV_Framework_SMS_UpdateStoreCounts(const QRV_Framework_StorageRef& modem);
