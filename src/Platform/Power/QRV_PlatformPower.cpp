/*
 * Forwards each power request to the simulated or the Linux backend, asking QRV_PlatformIsSim() on
 * every call and turning away an empty callback before either backend sees it.
 */
#include "Platform/Power/QRV_PlatformPower.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Power/QRV_PlatformPowerLinux.h"
#include "Platform/Power/QRV_PlatformPowerSim.h"

QRV_PlatformPower::Registration::~Registration() = default;

std::unique_ptr<QRV_PlatformPower::Registration> QRV_PlatformPower::registerForSystemPower(Callback callback,
                                                                                          QString* error) {
    if (!callback) {
        if (error) *error = QStringLiteral("no callback");
        return nullptr;
    }
    if (QRV_PlatformIsSim()) return QRV_PlatformPowerSim::registerForSystemPower(std::move(callback));
    return std::make_unique<QRV_PlatformPowerLinux>(true, std::move(callback));
}

std::unique_ptr<QRV_PlatformPower::Registration> QRV_PlatformPower::observeWake(std::function<void()> callback) {
    if (!callback) return nullptr;
    if (QRV_PlatformIsSim()) return QRV_PlatformPowerSim::observeWake(std::move(callback));
    // The Linux class serves both kinds of registration; here it is made with false instead of
    // true, and the wrapper passes on SystemHasPoweredOn alone, dropping the argument a wake
    // observer does not take.
    return std::make_unique<QRV_PlatformPowerLinux>(false, [callback](quint32 message, quint64) {
        if (message == SystemHasPoweredOn) callback();
    });
}

qint64 QRV_PlatformPower::sleepHoldLimitMs() {
    return QRV_PlatformIsSim() ? QRV_PlatformPowerSim::sleepHoldLimitMs() : QRV_PlatformPowerLinux::sleepHoldLimitMs();
}
