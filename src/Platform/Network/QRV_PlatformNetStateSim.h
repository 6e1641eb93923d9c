// The simulated network state: reachability flags that the test or the demo sets (Reachable until told
// otherwise, or the number in QRV_SIM_REACHABILITY_FLAGS), the same for every host; links and counters
// from the rooted sysfs tree like the linux backend. Watches fire when the flags are set or a test says
// that its tree changed.
#pragma once

#include "Platform/Network/QRV_PlatformNetState.h"

#include <QtCore/QPointer>

#include <mutex>
#include <vector>

class QObject;

class QRV_PlatformNetStateSim : public QRV_PlatformNetState {
public:
    QRV_PlatformNetStateSim();
    ~QRV_PlatformNetStateSim() override;

    std::optional<quint32> reachabilityFlags(const QString& host, QString* error = nullptr) override;
    std::unique_ptr<Watch> watchNetwork(std::function<void()> changed, QString* error = nullptr) override;

    // Absent: the flags cannot be read (as a system without the service).
    void setReachabilityFlags(std::optional<quint32> flags);
    // The hosts asked for, in order (tests).
    QStringList askedHosts() const;
    // Tells every watch that links, addresses or routes changed.
    void notifyChanged();

private:
    class SimWatch;
    struct Shared;
    std::shared_ptr<Shared> d;
};
