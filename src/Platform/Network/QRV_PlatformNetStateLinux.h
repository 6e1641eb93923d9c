// The host's network state on Linux: rtnetlink (libnl-route-3) for change notices and for the kernel's
// route to a host, sysfs for links and counters (QRV_PlatformNetState).
#pragma once

#include "Platform/Network/QRV_PlatformNetState.h"

class QRV_PlatformNetStateLinux : public QRV_PlatformNetState {
public:
    std::optional<quint32> reachabilityFlags(const QString& host, QString* error = nullptr) override;
    std::unique_ptr<Watch> watchNetwork(std::function<void()> changed, QString* error = nullptr) override;

    // The flags of one address (an IPv4 or IPv6 literal) by the kernel's route to it; absent when the
    // kernel cannot be asked.
    static std::optional<quint32> routeFlags(const QString& address, QString* error = nullptr);
};
