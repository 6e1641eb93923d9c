/*
 * Reads interfaces, carrier and byte counters from sysfs and hands out the one backend that
 * answers for reachability and changes. The sysfs readers are static and keep no state: each call
 * reads the files anew, and a reading that cannot be had is absent rather than zero. The backend
 * is shared by the whole process, made at the first request and guarded by a mutex.
 */
#include "Platform/Network/QRV_PlatformNetState.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Network/QRV_PlatformNetStateLinux.h"
#include "Platform/Network/QRV_PlatformNetStateSim.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <mutex>

namespace {

std::mutex g_netStateLock;
std::shared_ptr<QRV_PlatformNetState> g_netStateBackend;

// The name goes into the path as it is, so it must have passed isInterfaceName first: linkActive
// and interfaceCounters check it themselves, firstWiredInterface takes names that interfaces() has
// filtered.
QString netInterfaceFolder(const QString& interface) {
    return QRV_SystemPath(QStringLiteral("/sys/class/net/")) + interface;
}

// A sysfs attribute is small; a read that fails (the interface went, or is down for "carrier") is
// absent.
std::optional<QByteArray> readNetAttribute(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray text = file.read(64);
    // Opening can succeed where reading fails, so the error is asked for after the read; otherwise
    // a failure would pass for an empty text.
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    return text;
}

} // namespace

QRV_PlatformNetState::~QRV_PlatformNetState() = default;
QRV_PlatformNetState::Watch::~Watch() = default;

QStringList QRV_PlatformNetState::interfaces() {
    QStringList names;
    const QDir folder(QRV_SystemPath(QStringLiteral("/sys/class/net")));
    for (const QString& name : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System, QDir::Name))
        if (QRV_PlatformNetwork::isInterfaceName(name)) names << name;
    return names;
}

std::optional<QString> QRV_PlatformNetState::firstWiredInterface() {
    for (const QString& name : interfaces()) {
        const QString folder = netInterfaceFolder(name);
        // Loopback, bridges and other purely virtual interfaces have no "device" entry and drop
        // out here.
        if (!QFileInfo::exists(folder + QStringLiteral("/device"))) continue;
        if (QFileInfo::exists(folder + QStringLiteral("/wireless")) ||
            QFileInfo::exists(folder + QStringLiteral("/phy80211")))
            continue;
        const auto type = readNetAttribute(folder + QStringLiteral("/type"));
        if (!type || type->trimmed() != "1") continue;
        return name;
    }
    return std::nullopt;
}

std::optional<bool> QRV_PlatformNetState::linkActive(const QString& interface) {
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return std::nullopt;
    const QString folder = netInterfaceFolder(interface);
    // Tells an interface that is gone (absent) from one that is down, whose failed carrier read
    // below gives false.
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    // The kernel refuses to read "carrier" of an interface that is down: no cable as far as we know.
    const auto carrier = readNetAttribute(folder + QStringLiteral("/carrier"));
    return carrier && carrier->trimmed() == "1";
}

std::optional<quint64> QRV_PlatformNetState::parseCounter(const QByteArray& text) {
    const QByteArray digits = text.trimmed();
    if (digits.isEmpty() || digits.size() > 20) return std::nullopt;
    quint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const quint64 digit = quint64(c - '0');
        // Tests before multiplying, so the value never wraps. After 1844674407370955161 a digit 5
        // still fits and gives the largest 64-bit value; for a digit 6 the limit falls to
        // 1844674407370955160 and the text is refused.
        if (value > (~quint64(0) - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<QRV_PlatformNetState::Counters>
QRV_PlatformNetState::interfaceCounters(const QString& interface) {
    if (!QRV_PlatformNetwork::isInterfaceName(interface)) return std::nullopt;
    const QString folder = netInterfaceFolder(interface) + QStringLiteral("/statistics/");
    const auto in = readNetAttribute(folder + QStringLiteral("rx_bytes"));
    const auto out = readNetAttribute(folder + QStringLiteral("tx_bytes"));
    // Both counters or none: a lone one is not paired with a made-up zero.
    if (!in || !out) return std::nullopt;
    const auto bytesIn = parseCounter(*in);
    const auto bytesOut = parseCounter(*out);
    if (!bytesIn || !bytesOut) return std::nullopt;
    return Counters{*bytesIn, *bytesOut};
}

// The lock covers the choice, not the use of the result: the reference holds only while something
// still owns that backend, and install() drops this file's share of it.
QRV_PlatformNetState& QRV_PlatformNetState::instance() {
    std::lock_guard<std::mutex> guard(g_netStateLock);
    if (!g_netStateBackend) {
        if (QRV_PlatformIsSim())
            g_netStateBackend = std::make_shared<QRV_PlatformNetStateSim>();
        else
            g_netStateBackend = std::make_shared<QRV_PlatformNetStateLinux>();
    }
    return *g_netStateBackend;
}

void QRV_PlatformNetState::install(std::shared_ptr<QRV_PlatformNetState> backend) {
    std::lock_guard<std::mutex> guard(g_netStateLock);
    g_netStateBackend = std::move(backend);
}
