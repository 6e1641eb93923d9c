/*
 * Reads the SMS service centre from the SIM once per module and lets other threads wait for the
 * outcome. SIM state notifications and a retry timer both lead to the member QueryCSCA, which
 * stores the address in the modem's node and then sets the condition. The static QueryCSCA is the
 * waiting side: it finds the condition in the current modem's node, waits on it and reads the
 * address. The condition is never cleared, so a finished query is final even when it found
 * nothing.
 */
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"

#include "AT/QRV_Framework_Modem.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <chrono>
#include <mutex>

void QRV_Framework_CSCACondition::Set() {
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_set = true;
    }
    // Notified after the mutex is released, so a woken waiter can take it at once.
    m_changed.notify_all();
}

bool QRV_Framework_CSCACondition::IsSet() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_set;
}

bool QRV_Framework_CSCACondition::Wait(double seconds) const {
    std::unique_lock<std::mutex> guard(m_mutex);
    // The predicate returns at once when the condition is already set and ignores spurious
    // wake-ups. Fractions of a second count down to the millisecond: 1.5 waits up to 1500.
    return m_changed.wait_for(guard, std::chrono::milliseconds(qint64(seconds * 1000.0)),
                              [&] { return m_set; });
}

std::optional<QVariantMap> QRV_Framework_SMS_AddressFromCSCA(const QByteArray& line) {
    const auto csca = QRV_Framework_SMS_ParseCSCA(line);
    if (!csca || !csca->type || csca->number.isEmpty()) return std::nullopt;
    const int type = *csca->type;
    if (type < 128 || type > 255) return std::nullopt;
    // Bits 4 to 6 hold the type of number, bits 0 to 3 the numbering plan. Type 145 gives 1 and 1,
    // an international telephone number, which gets a leading plus if it lacks one; 129 gives 0
    // and 1 and stays as it is.
    const int typeOfNumber = (type >> 4) & 7;
    const int plan = type & 15;
    QString number = csca->number;
    if (typeOfNumber == 1 && plan == 1 && !number.startsWith(QLatin1Char('+')))
        number.prepend(QLatin1Char('+'));
    return QVariantMap{{QRV_Framework_SMS_Address_NumberingPlan_Key, qint64(plan)},
                       {QRV_Framework_SMS_Address_TypeOfNumber_Key, qint64(typeOfNumber)},
                       {QRV_Framework_SMS_Address_Number_Key, number}};
}

QRV_Framework_Module_CSCA::QRV_Framework_Module_CSCA()
    : m_condition(std::make_shared<QRV_Framework_CSCACondition>()) {
    if (!ModemStorage()) return;
    ModemStorage()->setObject(QRV::wrap(m_condition), QRV_Framework_ModemStorage_CSCACondition_Key);
    Subscriptions().push_back(ModemStorage()->Subscribe(QRV_Framework_SIM_State_Key));
}

QRV_Framework_Module_CSCA::~QRV_Framework_Module_CSCA() {
    // The timer goes first because its callback uses this object; then waiters are released, since
    // no query will follow.
    m_timer.reset();
    SetCSCAValid();
    if (ModemStorage()) ModemStorage()->removeObjectForKey(QRV_Framework_ModemStorage_CSCACondition_Key);
}

void QRV_Framework_Module_CSCA::RegisterModule() {
    static std::once_flag once;
    std::call_once(once, [] {
        QRV_Framework_Thread_Device_Combined_AT::RegisterModule<QRV_Framework_Module_CSCA>(
            QStringLiteral("QRV_Framework_Module_CSCA"));
    });
}

bool QRV_Framework_Module_CSCA::IsCSCAValid() const {
    return m_condition->IsSet();
}

void QRV_Framework_Module_CSCA::SetCSCAValid() {
    m_condition->Set();
}

void QRV_Framework_Module_CSCA::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (node == ModemStorage() && element == QRV_Framework_SIM_State_Key) QueryCSCA();
}

void QRV_Framework_Module_CSCA::QueryCSCA() {
    // A notification may come while a retry is due; stopping the timer leaves a single retry
    // pending at most.
    if (m_timer) m_timer->stop();
    if (IsCSCAValid()) return;
    if (!QRV::equal(ModemStorage()->objectForKey(QRV_Framework_SIM_State_Key), QRV_Framework_SIM_State_Ready))
        return;
    // The condition stays unset while the SMS function does not answer, so waiters go on waiting
    // through the retries, up to their time-out.
    if (!QRV_Framework_WaitDevice_SMS(false)) {
        if (!m_timer) m_timer = std::make_unique<QRV_ClockTimer>([this] { QueryCSCA(); });
        m_timer->startIn(1000);
        return;
    }
    std::optional<QVariantMap> address;
    {
        QRV_Framework_Modem_ScopedLock lock;
        // The character set is fixed first, as under another one the number may come back encoded;
        // if that is refused, the address is not asked for.
        if (QRV_Framework_Modem_Send("AT+CSCS=\"GSM\"").isOK())
            if (const auto line = QRV_Framework_Modem_Send("AT+CSCA?").singleLine())
                address = QRV_Framework_SMS_AddressFromCSCA(*line);
    }
    // The address must be stored before the condition is set, because a released waiter reads it
    // straight away.
    if (address) ModemStorage()->setObject(*address, QRV_Framework_ModemStorage_CSCA_Key);
    SetCSCAValid();
}

std::optional<QVariantMap> QRV_Framework_Module_CSCA::QueryCSCA(double timeoutSeconds) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return std::nullopt;
    const auto condition = QRV::objectAs<QRV_Framework_CSCACondition>(
        modem->objectForKey(QRV_Framework_ModemStorage_CSCACondition_Key));
    // The outcome of the wait is not needed: after a time-out the key is still read, and a missing
    // address gives nothing.
    if (condition) condition->Wait(timeoutSeconds);
    const QVariant address = modem->objectForKey(QRV_Framework_ModemStorage_CSCA_Key);
    if (!QRV::isDictionary(address)) return std::nullopt;
    return address.toMap();
}
