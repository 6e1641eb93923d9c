// The host's network state on Linux: rtnetlink (libnl-route-3) for change notices and for the kernel's
// route to a host, sysfs for links and counters (QRV_PlatformNetState).
#pragma once

#include "Platform/Network/QRV_PlatformNetState.h"

#include <QtCore/QStringList>

#include <mutex>

class QRV_PlatformNetStateLinux : public QRV_PlatformNetState {
public:
    std::optional<quint32> reachabilityFlags(const QString& host, QString* error = nullptr) override;
    std::unique_ptr<Watch> watchNetwork(std::function<void()> changed, QString* error = nullptr) override;

    // The flags of one address (an IPv4 or IPv6 literal) by the kernel's route to it; absent when the
    // kernel cannot be asked.
    static std::optional<quint32> routeFlags(const QString& address, QString* error = nullptr);
    // The host's addresses by the system resolver (an address literal is its own); empty when none.
    static QStringList resolve(const QString& host);

private:
    static constexpr qint64 kResolvedForMs = 5 * 60 * 1000;
    std::mutex m_cacheLock;
    QString m_cachedHost;
    QStringList m_cachedAddresses;
    qint64 m_cachedAt = 0;
};
