/*
 * Waits until a modem reports its SIM, messages or phonebook ready, polling with whichever status
 * command it understands. WaitSIM and WaitItem loop over PollOnce with a one-second pause between
 * rounds. PollOnce tries OBLS, ISIMINIT and AT+EQUERY in that order and remembers in m_type the
 * first that answers, so later rounds send only that kind. A modem that answers none of them is
 * remembered as such and asked no more.
 */
#include "Modules/QRV_Framework_WaitDevice.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Clock.h"

#include <QtCore/QThread>

namespace {

// Not sent to the modem: CheckDLinkStatus answers it by itself. The other two become the argument,
// as in "AT+EQUERY=3".
constexpr int kItemSIM = -1;
constexpr int kItemSMS = 3;
constexpr int kItemPhonebook = 4;

} // namespace

// True after a full second, false when the wait should be given up. Quit and removal are tested
// before the time, so they win even when the second is already over. Monotonic time keeps a clock
// change from stretching or cutting the pause.
bool QRV_Framework_Modem_PauseOneSecond(const QRV_Framework_StorageRef& modem) {
    const QRV_Framework_ThreadRef thread = QRV_Framework_Thread::currentThread();
    const qint64 start = QRV_Clock::current().monotonicMs();
    for (;;) {
        if (thread && thread->QRV_Framework_Thread_IsQuitting()) return false;
        // A modem node out of the tree belongs to a modem that has gone.
        if (!modem || !modem->GetParent()) return false;
        if (QRV_Clock::current().monotonicMs() - start >= 1000) return true;
        // Short real slices, so a quit, a removal or a test's hand on the clock is seen soon.
        QThread::msleep(50);
    }
}

std::shared_ptr<QRV_Framework_WaitDevice>
QRV_Framework_WaitDevice::Get(const QRV_Framework_StorageRef& modem) {
    // Covers both look-up and store, so two threads asking at once get the same object and share
    // its m_type and m_lock.
    std::lock_guard<std::recursive_mutex> lock(modem->ElementLock());
    const QVariant stored = modem->objectForKey(QRV_Framework_SIM_WaitDevice_Key);
    if (stored.isValid()) {
        auto existing = QRV::objectAs<QRV_Framework_WaitDevice>(stored);
        QRV_AssertObject(existing != nullptr, stored);
        return existing;
    }
    auto made = std::make_shared<QRV_Framework_WaitDevice>();
    modem->setObject(QRV::wrap(made), QRV_Framework_SIM_WaitDevice_Key);
    return made;
}

QRV_Framework_WaitDevice::ModemType QRV_Framework_WaitDevice::Type() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_type;
}

QString QRV_Framework_WaitDevice::description() const {
    return QStringLiteral("<QRV_Framework_WaitDevice type %1>").arg(int(Type()));
}

std::optional<QRV_Framework_DeviceStatus>
QRV_Framework_WaitDevice::DeviceStatus(QRV_Framework_DeviceStatusQuery query, ModemType type) {
    // PollOnce holds m_lock here, so m_type is read directly; calling Type() would lock the same
    // non-recursive mutex twice.
    if (m_type != ModemType::Unknown && m_type != type) return std::nullopt;
    const std::optional<QByteArray> line =
        QRV_Framework_Modem_Send(QRV_Framework_DeviceStatusQuery_Command(query)).singleLine();
    if (!line) return std::nullopt;
    // Any answer line tells which kind of modem this is, even one that does not read.
    m_type = type;
    return QRV_Framework_ParseDeviceStatus(query, *line);
}

// Gives 0 when the modem is not of this kind, 1 for ready and 2 for not yet. The test form
// "AT+EQUERY=?" is sent only while the kind is unknown.
int QRV_Framework_WaitDevice::CheckDLinkStatus(int item) {
    if (m_type == ModemType::Unknown && QRV_Framework_Modem_RunCommand_Simple("AT+EQUERY=?"))
        m_type = ModemType::EQUERY;
    if (m_type != ModemType::EQUERY) return 0;
    if (item == kItemSIM) return 1;
    return QRV_Framework_Modem_RunCommand_Simple(QByteArray("AT+EQUERY=") + QByteArray::number(item)) ? 1 : 2;
}

// Reached once the queries have given no result. An unknown kind then becomes None for good; a
// known kind whose answer did not parse stays as it is and gives false, so the caller polls again.
bool QRV_Framework_WaitDevice::CheckDefaultStatus() {
    if (m_type == ModemType::Unknown) m_type = ModemType::None;
    return m_type == ModemType::None;
}

QRV_Framework_WaitDevice::Poll QRV_Framework_WaitDevice::PollOnce(int item) {
    // Held through all commands of one round but not through the pause, so other threads get their
    // turn between rounds.
    std::lock_guard<std::mutex> lock(m_lock);
    Poll poll;
    poll.status = DeviceStatus(QRV_Framework_DeviceStatusQuery::OBLS, ModemType::OBLS);
    if (!poll.status)
        poll.status = DeviceStatus(QRV_Framework_DeviceStatusQuery::ISIMINIT, ModemType::ISIMINIT);
    if (!poll.status) poll.itemStatus = CheckDLinkStatus(item);
    if (!poll.status && !poll.itemStatus) poll.none = CheckDefaultStatus();
    return poll;
}

bool QRV_Framework_WaitDevice::WaitSIM() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    for (;;) {
        const Poll poll = PollOnce(kItemSIM);
        // A sim value of 1 or 2 settles the wait; other values, or an answer that did not parse,
        // lead to another round. The EQUERY and None kinds give false at once.
        if (poll.status) {
            if (poll.status->sim == 1) return true;
            if (poll.status->sim == 2) return false;
        } else if (poll.itemStatus || poll.none) {
            return false;
        }
        if (!QRV_Framework_Modem_PauseOneSecond(modem)) return false;
    }
}

bool QRV_Framework_WaitDevice::WaitItem(int item, int QRV_Framework_DeviceStatus::*field, bool wait) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    for (;;) {
        const Poll poll = PollOnce(item);
        // Unlike in WaitSIM, a modem without any status command counts as ready. If "AT+EQUERY=3"
        // fails, itemStatus is 2: without wait the result is false after this one round, with wait
        // the rounds go on until ready, quit or removal.
        if ((poll.status && (*poll.status).*field == 1) || poll.itemStatus == 1 || poll.none) return true;
        if (!wait || !QRV_Framework_Modem_PauseOneSecond(modem)) return false;
    }
}

bool QRV_Framework_WaitDevice::WaitPhonebook(bool wait) {
    return WaitItem(kItemPhonebook, &QRV_Framework_DeviceStatus::phonebook, wait);
}

bool QRV_Framework_WaitDevice::WaitSMS(bool wait) {
    return WaitItem(kItemSMS, &QRV_Framework_DeviceStatus::sms, wait);
}

bool QRV_Framework_WaitDevice_SIM() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // The null test must come first, since Get uses the node without checking it.
    return modem && QRV_Framework_WaitDevice::Get(modem)->WaitSIM();
}

bool QRV_Framework_WaitDevice_Phonebook(bool wait) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem && QRV_Framework_WaitDevice::Get(modem)->WaitPhonebook(wait);
}

bool QRV_Framework_WaitDevice_SMS(bool wait) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem && QRV_Framework_WaitDevice::Get(modem)->WaitSMS(wait);
}
