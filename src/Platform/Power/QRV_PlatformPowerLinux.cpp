/*
 * Turns logind's PrepareForSleep signal into power messages for one callback and, for a
 * registration that holds sleep, keeps a descriptor open that makes logind wait before it
 * suspends. The constructor subscribes first and takes the lock after. Each will-sleep message
 * carries a fresh argument, and allowPowerChange closes the lock only for the argument that is
 * still pending. The signal with false clears that argument and takes a lock for the next sleep; a
 * registration that does not hold hears nothing but this powered-on message.
 */
#include "Platform/Power/QRV_PlatformPowerLinux.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PlatformLog.h"

#include <QtDBus/QDBusArgument>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusUnixFileDescriptor>
#include <QtDBus/QDBusVariant>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
constexpr int kPowerCallTimeoutMs = 5000;
constexpr qint64 kLogindDefaultDelayMs = 5000;

// exchange returns the former value, so when several registrations or threads find no bus, just
// one of them writes the line.
void logNoBusOnce() {
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true))
        QRV_PlatformLog(QRV_Log_Error, "No system bus: system sleep and wake are not reported (%@)",
                        QDBusConnection::systemBus().lastError().message());
}

} // namespace

QRV_PlatformPowerLinux::QRV_PlatformPowerLinux(bool holds, QRV_PlatformPower::Callback callback)
    : m_holds(holds), m_callback(std::move(callback)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        logNoBusOnce();
        return;
    }
    m_connected = bus.connect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"), this,
                              SLOT(prepareForSleep(bool)));
    if (!m_connected) {
        QRV_PlatformLog(QRV_Log_Error, "Unable to watch logind's PrepareForSleep: %@",
                        bus.lastError().message());
        return;
    }
    // Taken only once the signal is watched: a lock without it would delay every sleep with nobody
    // told to answer.
    if (m_holds) takeInhibitor();
}

QRV_PlatformPowerLinux::~QRV_PlatformPowerLinux() {
    if (m_connected)
        QDBusConnection::systemBus().disconnect(kService, kPath, kManager, QStringLiteral("PrepareForSleep"),
                                                this, SLOT(prepareForSleep(bool)));
    releaseInhibitor();
}

void QRV_PlatformPowerLinux::takeInhibitor() {
    // After a sleep that was never allowed the old descriptor is still open; asking again would
    // overwrite its number and leak it.
    if (m_inhibitor >= 0) return;
    QString who = QRV_Bundle::infoValue(QStringLiteral("CFBundleDisplayName")).toString();
    if (who.isEmpty()) who = QStringLiteral("Connection manager");
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << who << QStringLiteral("Switching modems off before sleep")
         << QStringLiteral("delay");
    // Blocks the calling thread for up to 5 seconds. On failure m_inhibitor stays -1: sleeps are
    // still reported, but not delayed.
    const QDBusMessage reply = QDBusConnection::systemBus().call(call, QDBus::Block, kPowerCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        QRV_PlatformLog(QRV_Log_Error, "Unable to take a sleep delay lock from logind: %@",
                        reply.errorMessage());
        return;
    }
    const auto descriptor = qdbus_cast<QDBusUnixFileDescriptor>(reply.arguments().constFirst());
    if (!descriptor.isValid()) {
        QRV_PlatformLog(QRV_Log_Error, "logind answered no sleep delay lock");
        return;
    }
    // The descriptor object closes its own copy; the lock lasts while ours is open.
    m_inhibitor = ::fcntl(descriptor.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (m_inhibitor < 0) QRV_PlatformLog(QRV_Log_Error, "Unable to keep the sleep delay lock");
}

void QRV_PlatformPowerLinux::releaseInhibitor() {
    if (m_inhibitor >= 0) {
        ::close(m_inhibitor);
        m_inhibitor = -1;
    }
}

// Zero is refused because m_pending is 0 when nothing waits. The first sleep posts 1:
// allowPowerChange(1) closes the lock and returns true, and a second call with 1 returns false.
bool QRV_PlatformPowerLinux::allowPowerChange(quint64 argument) {
    if (!m_holds || argument == 0 || argument != m_pending) return false;
    m_pending = 0;
    releaseInhibitor();
    return true;
}

void QRV_PlatformPowerLinux::prepareForSleep(bool start) {
    if (start) {
        if (!m_holds) return;
        // Set before the callback runs, since the callback may allow the change at once with this
        // argument.
        m_pending = m_nextArgument++;
        m_callback(QRV_PlatformPower::SystemWillSleep, m_pending);
        return;
    }
    // A sleep that was cancelled or has ended: nothing is held any more, and the next sleep needs a lock.
    m_pending = 0;
    if (m_holds) takeInhibitor();
    m_callback(QRV_PlatformPower::SystemHasPoweredOn, 0);
}

qint64 QRV_PlatformPowerLinux::sleepHoldLimitMs() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return kLogindDefaultDelayMs;
    QDBusMessage call = QDBusMessage::createMethodCall(
        kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    call << kManager << QStringLiteral("InhibitDelayMaxUSec");
    const QDBusMessage reply = bus.call(call, QDBus::Block, kPowerCallTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return kLogindDefaultDelayMs;
    bool ok = false;
    // Properties.Get wraps its answer in a variant, which has to be opened before the number can
    // be read.
    const qulonglong microseconds =
        qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toULongLong(&ok);
    if (!ok || microseconds == 0) return kLogindDefaultDelayMs;
    // 5000000 microseconds give 5000 ms; anything above one day is cut to 86400000 ms.
    return qint64(std::min<qulonglong>(microseconds / 1000, 24ULL * 3600 * 1000));
}
