#include "Modules/SMS/QRV_Framework_Module_SMS_Receive.h"

#include "AT/QRV_Framework_Modem.h"
#include "AT/QRV_Framework_Thread_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_LogDescription.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"

#include <chrono>

void QRV_Framework_SMS_UpdateStoreCounts(const QRV_Framework_StorageRef& modem) {
    // Looked up by name: the counts module need not be part of the program.
    const auto cpms = QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_Module_CPMS"));
    if (cpms && cpms->answers(QStringLiteral("UpdateCPMS:")))
        cpms->perform(QStringLiteral("UpdateCPMS:"), {modem ? QRV::wrap(modem) : QVariant()});
}

namespace {
const QString kRoutingCommand = QStringLiteral("Command");
const QString kRoutingAcknowledge = QStringLiteral("Acknowledge");
} // namespace

void QRV_Framework_SMS_RestoreRouting(const QRV_Framework_StorageRef& modem) {
    if (!modem) return;
    const QByteArray command =
        modem->objectForKey(QRV_Framework_SMS_Routing_Key).toMap().value(kRoutingCommand).toByteArray();
    if (command.isEmpty()) return;
    QRV_Log(QRV_Log_Milestone, "Asking the modem again to hand over new messages");
    if (!QRV_Framework_Modem_Send(command).isOK())
        QRV_Log(QRV_Log_Error, "The modem refused to hand over new messages again (%@)",
                QString::fromLatin1(command));
}

bool QRV_Framework_SMS_AcknowledgeDelivery(const QRV_Framework_StorageRef& modem) {
    if (!modem) return false;
    // In phase 2 nothing is acknowledged (the modem would refuse it).
    if (!QRV::toBool(modem->objectForKey(QRV_Framework_SMS_Routing_Key).toMap().value(kRoutingAcknowledge)))
        return false;
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CNMA");
    // No reply at all: the modem has gone.
    if (reply.isOK() || !reply.hasReply()) return false;
    QRV_Log(QRV_Log_Trace, "Acknowledgement refused: %@", QString::fromLatin1(reply.finalLine()));
    QRV_Framework_SMS_RestoreRouting(modem);
    return true;
}

void QRV_Framework_Module_SMS_Receive::RegisterClass() {
    QRV_Framework_ClassRegistry::Register(
        MakeClass<QRV_Framework_Module_SMS_Receive>(QStringLiteral("QRV_Framework_Module_SMS_Receive")));
}

bool QRV_Framework_Module_SMS_Receive::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Setup()) return false;
    if (ModemStorage()) {
        Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
        Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SMS_Modem_IMSI_Key));
        Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_Modem_ATTimeouts_Key));
    }
    return true;
}

void QRV_Framework_Module_SMS_Receive::QRV_Framework_Thread_Cleanup() {
    if (UnsolicitedHandlers) {
        for (auto& handler : *UnsolicitedHandlers)
            QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
        UnsolicitedHandlers.reset();
    }
    QRV_Framework_Thread_Device_AT::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Module_SMS_Receive::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (node != ModemStorage()) return;
    if (element == QRV_Framework_SIM_State_Key) {
        HandleSIM();
    } else if (element == QRV_Framework_SMS_Modem_IMSI_Key && UnsolicitedHandlers && !SIMStoreRead &&
               QRV::isString(value)) {
        // The SIM store is named by the IMSI: read it once the IMSI is known.
        SIMStoreRead = true;
        Download(QRV_Framework_SMS_Store_SM, QRV_Framework_SMS_AllLocations);
        QRV_Framework_SMS_Delete_PerformDelete(ModemStorage());
    } else if (element == QRV_Framework_Modem_ATTimeouts_Key && UnsolicitedHandlers &&
               QRV::toInt64(value) > RoutingTimeouts) {
        QRV_Framework_SMS_RestoreRouting(ModemStorage());
        // Its own time-out, if any, is no reason to send it once more.
        RoutingTimeouts = ModemTimeouts();
    }
}

qint64 QRV_Framework_Module_SMS_Receive::ModemTimeouts() const {
    return QRV::toInt64(ModemStorage()->objectForKey(QRV_Framework_Modem_ATTimeouts_Key));
}

void QRV_Framework_Module_SMS_Receive::HandleSIM() {
    if (!QRV::equal(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key), QRV_Framework_SIM_State_Ready))
        return;
    if (!QRV_Framework_WaitDevice_SMS(true)) return;
    if (UnsolicitedHandlers) return;
    AcknowledgeMessages = QRV_Framework_Modem_Send("AT+CSMS=1").isOK();
    QRV_Framework_Modem_Send("AT+CNMI=?");
    const auto self = std::static_pointer_cast<QRV_Framework_Module_SMS_Receive>(shared_from_this());
    UnsolicitedHandlers.emplace();
    UnsolicitedHandlers->push_back(QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
        "+CMTI:", self, &QRV_Framework_Module_SMS_Receive::UnsolicitedMessage, 0));
    // Class 0 messages, and every message on a modem that does not store them, come as "+CMT:".
    UnsolicitedHandlers->push_back(QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
        "+CMT:", self, &QRV_Framework_Module_SMS_Receive::UnsolicitedMessage, 1));
    // The status reports asked for, if any: stored ("+CDSI:") or handed over with their PDU ("+CDS:").
    const char* reportPrefix = nullptr;
    unsigned reportLines = 0;
    QByteArray routing;
    for (int ds = 2; ds >= 0; --ds) {
        QRV_Framework_Modem_UnsolicitedHandlerRef handler;
        if (ds == 2)
            handler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
                "+CDSI:", self, &QRV_Framework_Module_SMS_Receive::UnsolicitedMessage, 0);
        else if (ds == 1)
            handler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
                "+CDS:", self, &QRV_Framework_Module_SMS_Receive::UnsolicitedMessage, 1);
        // Broadcast messages stay in the modem (bm 0): routed to the terminal they would arrive as lines
        // nobody here reads.
        const QByteArray command = QRV_Format("AT+CNMI=2,1,0,%d", ds).toLatin1();
        if (QRV_Framework_Modem_Send(command).isOK()) {
            routing = command;
            if (handler) {
                UnsolicitedHandlers->push_back(handler);
                reportPrefix = ds == 2 ? "+CDSI:" : "+CDS:";
                reportLines = ds == 2 ? 0 : 1;
            }
            break;
        }
        QRV_Framework_Modem_RemoveUnsolicitedHandler(handler);
    }
    QVariantMap record{{kRoutingAcknowledge, QRV::boolean(AcknowledgeMessages)}};
    if (!routing.isEmpty()) record.insert(kRoutingCommand, routing);
    ModemStorage()->setObject(record, QRV_Framework_SMS_Routing_Key);
    RoutingTimeouts = ModemTimeouts();
    // Many modems hand messages and indications to whichever port is free, the modem port included:
    // they are taken there too, and handled (and acknowledged, on the application port) as above.
    {
        QRV_Framework_Modem_ScopedPort modemPort(2);
        const struct {
            const char* prefix;
            unsigned lines; // the PDU follows a message handed over
        } kinds[] = {{"+CMTI:", 0}, {"+CMT:", 1}, {reportPrefix, reportLines}};
        for (const auto& kind : kinds) {
            if (!kind.prefix) continue;
            if (auto handler = QRV_Framework_Modem_CreateUnsolicitedHandlerEx(
                    kind.prefix, self, &QRV_Framework_Module_SMS_Receive::UnsolicitedMessage, kind.lines))
                UnsolicitedHandlers->push_back(handler);
        }
    }
    for (const QString& store : QRV_Framework_SMS_Store) {
        // Without the IMSI the SIM store has no source yet; it is read when the IMSI arrives.
        if (store == QRV_Framework_SMS_Store_SM) {
            if (ModemStorage()->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key).isNull()) continue;
            SIMStoreRead = true;
        }
        Download(store, QRV_Framework_SMS_AllLocations);
    }
    QRV_Framework_SMS_Delete_PerformDelete(ModemStorage());
}

void QRV_Framework_Module_SMS_Receive::Download(const QString& store, quint32 index) {
    const QString source = QRV_Framework_SMS_Source_ID(ModemStorage(), store);
    if (source.isNull()) {
        QRV_Log(QRV_Log_Error, "No source for store %@", store);
        return;
    }
    const bool all = index == QRV_Framework_SMS_AllLocations;
    // Stores number their locations from 1 (27.005) or from 0: a full read tries 0 up to the store's size.
    quint64 next = all ? 0 : index;
    qint64 read = 0;
    for (;;) {
        qint64 used = 0;
        quint64 end = 0;
        {
            QRV_Framework_Modem_ScopedLock lock;
            QRV_Framework_Modem_Send("AT+CMGF=0");
            const QRV_Framework_ATReply reply =
                QRV_Framework_Modem_Send(QRV_Format("AT+CPMS=\"%@\"", store).toLatin1());
            QList<QRV_Framework_SMS_StoreCounts> counts;
            if (const auto line = reply.singleLine()) counts = QRV_Framework_SMS_ParseCPMSSelection(*line);
            if (!counts.isEmpty()) {
                used = counts.front().used;
                end = quint64(counts.front().total) + 1;
            }
            if (!all) {
                used = 1;
                end = quint64(index) + 1;
            }
            const auto sliceStart = std::chrono::steady_clock::now();
            while (next < end && read < used &&
                   std::chrono::steady_clock::now() - sliceStart < std::chrono::seconds(1)) {
                if (auto raw = QRV_Framework_SMS_Download(source, quint32(next))) {
                    QRV_Framework_SMS_Store_Raw(*raw);
                    ++read;
                }
                ++next;
            }
        }
        if (next >= end || read >= used) break;
        if (QRV_Framework_Thread_IsQuitting()) break;
    }
    // A new message changed the store's counts; a full read changes nothing (the counts are read when the
    // SIM turns ready).
    if (!all) QRV_Framework_SMS_UpdateStoreCounts(ModemStorage());
}

void QRV_Framework_Module_SMS_Receive::UnsolicitedMessage(const QByteArray& line,
                                                          const QRV_Framework_Modem_UnsolicitedHandlerRef&,
                                                          const QList<QByteArray>* more) {
    QRV_Log(QRV_Log_Calls, "%@", QString::fromLatin1(line));
    if (const auto indication = QRV_Framework_SMS_ParseStoreIndication(line)) {
        QRV_Log(QRV_Log_Trace, "New message in store %@, index %@", indication->store,
                qint64(indication->index));
        Download(indication->store, indication->index);
        return;
    }
    if (QRV_Framework_SMS_IsDirectMessage(line)) {
        ReceiveDirectMessage(more);
        return;
    }
    if (QRV_Framework_SMS_IsDirectStatusReport(line)) {
        const QByteArray pdu = more && !more->isEmpty() ? more->front().trimmed() : QByteArray();
        auto raw = QRV_Framework_SMS_CreateRawFromPDU(pdu);
        if (!raw) return;
        if (ModemStorage()->objectForKey(QRV_Framework_SMS_CDS_Message_Key).isValid()) {
            QRV_Log(QRV_Log_Error, "Status report dropped: the previous one is still being handled");
            return;
        }
        ModemStorage()->setObject(*raw, QRV_Framework_SMS_CDS_Message_Key);
    }
}

void QRV_Framework_Module_SMS_Receive::ReceiveDirectMessage(const QList<QByteArray>* more) {
    const QByteArray pdu = more && !more->isEmpty() ? more->front().trimmed() : QByteArray();
    if (auto raw = QRV_Framework_SMS_CreateRawFromPDU(pdu)) {
        // The message reached this SIM's subscription; without the IMSI it is the device's.
        QString source = QRV_Framework_SMS_Source_ID(ModemStorage(), QRV_Framework_SMS_Store_SM);
        if (source.isNull()) source = QRV_Framework_SMS_Source_ID(ModemStorage(), QRV_Framework_SMS_Store_ME);
        raw->insert(QRV_Framework_SMS_Raw_Source_Key, source);
        raw->insert(QRV_Framework_SMS_Raw_Status_Key, QRV::number(qint64(0)));
        QRV_Framework_SMS_Store_Raw(*raw);
    } else {
        QRV_Log(QRV_Log_Error, "A message the modem handed over cannot be read: %@",
                QRV_Framework_SMS_DescribePDULine(pdu));
    }
    // Also for a PDU that cannot be read: a message left unacknowledged makes the modem stop handing over
    // any message.
    if (QRV_Framework_SMS_AcknowledgeDelivery(ModemStorage())) RoutingTimeouts = ModemTimeouts();
}
