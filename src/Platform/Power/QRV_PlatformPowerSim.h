// The sim backend of QRV_PlatformPower: registrations live in this process, messages are what a test
// posts, and every acknowledgement is recorded with the clock's time.
#pragma once

#include "Platform/Power/QRV_PlatformPower.h"

namespace QRV_PlatformPowerSim {

std::unique_ptr<QRV_PlatformPower::Registration> registerForSystemPower(QRV_PlatformPower::Callback callback);
std::unique_ptr<QRV_PlatformPower::Registration> observeWake(std::function<void()> callback);
qint64 sleepHoldLimitMs();

} // namespace QRV_PlatformPowerSim
