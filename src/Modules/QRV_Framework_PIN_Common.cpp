/*
 * Drives a modem's SIM state as a chain of storage notifications. A change of the PIN state makes
 * HandleCPIN write the SIM state; a SIM state of 2 comes back through the same subscription and
 * makes HandleSIM read the IMSI, the character sets and the own number. QueryCIMI raises the state
 * to 3, and the character set query depends on that. The steps share no members, only the modem's
 * storage node, and the PIN side chooses between AT commands and the web interface by which modem
 * thread is current.
 */
#include "Modules/QRV_Framework_PIN_Common.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_Device_Combined_HuaweiHTTP.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_Encoding.h"
#include "Modules/QRV_Framework_ModemPIN_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

#include <atomic>

namespace {

// "QRV SIM" for each "QRV CPIN".
int simStateFor(qint64 cpin) {
    // Codes outside 1 to 5 end as 0, and so does a value that is not a number, because HandleCPIN
    // converts it with 0 as the default.
    switch (cpin) {
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 5;
    case 4:
        return 6;
    case 5:
        return QRV_Framework_SIM_State_PhoneLocked;
    default:
        return 0;
    }
}

} // namespace

QRV_Framework_PIN_Common::QRV_Framework_PIN_Common() {
    InitDebugging();
    // Without a storage node nothing is subscribed, and the module then stays idle.
    if (const QRV_Framework_StorageRef& node = ModemStorage()) {
        // A new subscription is told the current value, so a modem that is already further along is
        // picked up at once.
        Subscriptions().push_back(node->Subscribe(QRV_Framework_SIM_CPIN_Key));
        Subscriptions().push_back(node->Subscribe(QRV_Framework_SIM_State_Key));
    }
}

void QRV_Framework_PIN_Common::RegisterModule() {
    // Web-interface modems publish "QRV CPIN" too; everything after it is shared.
    QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_PIN_Common>(
        QStringLiteral("QRV_Framework_PIN_Common"));
    QRV_Framework_Thread_Device_Combined_HuaweiHTTP::RegisterModule<QRV_Framework_PIN_Common>(
        QStringLiteral("QRV_Framework_PIN_Common"));
}

void QRV_Framework_PIN_Common::InitDebugging() {
    static std::atomic<bool> done{false};
    // The exchange returns the old value in one atomic step, so when several modules are
    // constructed at the same time only one goes on.
    if (done.exchange(true)) return;
    const QRV_Framework_ThreadRef main =
        QRV_Framework_Thread::QRV_Framework_Thread_Find(QStringLiteral("Main"));
    if (!main) return;
    // The debugger is touched on the main thread only, and may be missing by the time this runs.
    main->QRV_Framework_Thread_Invoke([] {
        if (const auto debugger = QRV_Framework_Debugger::Debugger())
            debugger->AddTextentry(QStringLiteral("Change SIM IMSI"), QRV_Framework_Debugger_FakeCIMI_Key,
                                   150);
    });
}

// Both subscriptions arrive here and are told apart by the key. The node argument is not needed,
// as the handlers fetch the modem's node themselves.
void QRV_Framework_PIN_Common::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                           const QString& element,
                                                                           const QVariant& value) {
    if (element == QRV_Framework_SIM_CPIN_Key)
        HandleCPIN(value);
    else if (element == QRV_Framework_SIM_State_Key)
        HandleSIM(value);
}

void QRV_Framework_PIN_Common::HandleCPIN(const QVariant& value) {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    // Absence is passed on by removing the key rather than writing 0, since 0 already means an
    // unknown state. HandleSIM in turn ignores an absent value.
    if (QRV::isAbsent(value)) {
        node->removeObjectForKey(QRV_Framework_SIM_State_Key);
        return;
    }
    const int state = simStateFor(QRV::toInt64(value, 0));
    // Read before state 2 is written, so whoever reacts to that state finds the serial number
    // already stored if the modem gave one. The thread check keeps the AT command away from
    // web-interface modems.
    if (state == 2 && QRV_Framework_GetModem_Thread()) GetSerialNumber();
    // Written on every PIN notification, so a repeated PIN code 2 takes the SIM state from 3 back
    // to 2 and the SIM is read again.
    node->setInteger(state, QRV_Framework_SIM_State_Key);
}

void QRV_Framework_PIN_Common::HandleSIM(const QVariant& value) {
    // Only 2 starts the reading. The 3 that QueryCIMI writes is notified here as well and must
    // fall through, or the queries would start over.
    if (QRV::isAbsent(value) || QRV::toInt64(value, -1) != 2) return;
    // This has to come first: QRV_Framework_QueryModemCSCS returns at once unless the state is
    // already 3, which only QueryCIMI writes here. The own number has no such condition and is
    // asked for even when no IMSI was read.
    QueryCIMI();
    QRV_Framework_QueryModemCSCS();
    QRV_Framework_Modem_GetNumber();
}

void QRV_Framework_PIN_Common::QueryCIMI() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    if (!node) return;
    QString imsi;
    // The current modem thread decides the source. With neither kind of thread the IMSI stays
    // empty and nothing is stored.
    if (QRV_Framework_GetModem_Thread()) {
        const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT+CIMI").singleLine();
        const std::optional<QByteArray> read = line ? QRV_Framework_ParseCIMI(*line) : std::nullopt;
        if (read) imsi = QString::fromLatin1(*read);
    } else if (QRV_Framework_GetHuaweiHTTP_Thread()) {
        imsi = QRV_Framework_HuaweiHTTP_GetChildValue(
            QRV_Framework_HuaweiHTTP_RunCommand_Response(QStringLiteral("api/device/information")),
            QStringLiteral("Imsi"));
    }
    // Without an IMSI the SIM stays at 2; the next PIN state tries again.
    if (imsi.isEmpty()) return;
    // Both IMSI keys are written before state 3, so code that waits for 3 can rely on them. This
    // one always holds what the modem reported.
    node->setObject(imsi, QRV_Framework_SIM_OriginalCIMI_Key);
    const QString fake = QRV_Framework_Debugger_GetString(QRV_Framework_Debugger_FakeCIMI_Key);
    // The debugger's text replaces only the published IMSI; an empty text means no replacement.
    node->setObject(fake.isEmpty() ? imsi : fake, QRV_Framework_SIM_CIMI_Key);
    node->setInteger(3, QRV_Framework_SIM_State_Key);
}

void QRV_Framework_PIN_Common::GetSerialNumber() {
    const QRV_Framework_StorageRef& node = ModemStorage();
    // A stored serial number ends the matter, while a failed read stores nothing and is tried
    // again the next time the PIN is accepted.
    if (!node || node->objectForKey(QRV_Framework_Modem_SerialNumber_Key).isValid()) return;
    const std::optional<QByteArray> line = QRV_Framework_Modem_Send("AT^SN").singleLine();
    const std::optional<QByteArray> serial = line ? QRV_Framework_ParseSerialNumber(*line) : std::nullopt;
    if (serial) node->setObject(QString::fromLatin1(*serial), QRV_Framework_Modem_SerialNumber_Key);
}

void QRV_Framework_QueryModemCSCS() {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    // The default of -1 makes a missing state fail the test just like any state other than 3.
    if (!node || QRV::toInt64(node->objectForKey(QRV_Framework_SIM_State_Key), -1) != 3) return;
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CSCS=?");
    const std::optional<QByteArray> line = reply.singleLine();
    const std::optional<QSet<QString>> sets = line ? QRV_Framework_ParseCSCSList(*line) : std::nullopt;
    // A key from an earlier successful read is left as it is. A refused command is not logged;
    // only an accepted one whose answer could not be parsed is.
    if (!sets) {
        // Without the list the phonebook is not read and no character set is chosen: say why.
        if (reply.isOK())
            QRV_Log(QRV_Log_Error, "Unreadable character set list: %@",
                    QString::fromLatin1(reply.informationLines().join(QByteArrayView("\n"))));
        return;
    }
    const QVariant value = QRV_Framework_Encoding_SetValue(*sets);
    QRV_Log(QRV_Log_Trace, "%@", value);
    node->setObject(value, QRV_Framework_SIM_CSCS_Key);
}

void QRV_Framework_Modem_GetNumber() {
    const QRV_Framework_StorageRef node = QRV_Framework_GetModem();
    if (!node) return;
    const QRV_Framework_ATReply reply = QRV_Framework_Modem_Send("AT+CNUM");
    if (!reply.isOK()) return;
    const std::optional<QRV_Framework_OwnNumber> own = QRV_Framework_ParseCNUM(reply.informationLines());
    // Any earlier own number stays in storage when this reply gives none.
    if (!own) return;
    node->setObject(QVariantMap{{QRV_Framework_CNUM_Number_Key, QString::fromLatin1(own->number)},
                                {QRV_Framework_CNUM_TypeOfNumber_Key, QRV::number(own->type)}},
                    QRV_Framework_SIM_CNUM_Key);
}
