// The WLAN interface watcher: finds the machine's WLAN interface among the network interfaces of the device
// tree (udev's "net" entries of type "wlan"), describes it ("Class": its driver, "MAC Address": data,
// "BSD Name": the interface name) and hands the description to every registered WLAN thread. It runs on
// the thread that set it up (the main thread), through that thread's Qt event loop.
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QRV_Framework_WLAN;

class QRV_Framework_WLAN_Device {
public:
    // The class-table set-up: makes the watcher once and publishes the interfaces present now.
    static bool QRV_Framework_Init();
    // Adds or removes a WLAN thread; registering one twice (or without a watcher) is a programming error,
    // unregistering an unknown one harmless.
    static void RegisterWLAN(const std::shared_ptr<QRV_Framework_WLAN>& thread);
    static void UnregisterWLAN(const std::shared_ptr<QRV_Framework_WLAN>& thread);
    // The last published description, or absent.
    static std::optional<QVariantMap> GetInfo();

    // The description of a WLAN interface entry; absent for an entry that is no WLAN interface.
    static std::optional<QVariantMap> DescriptionOf(const QRV_PlatformDeviceEntry& entry);
    static void QRV_Framework_Devices_Publish(const QRV_PlatformDeviceEntry& entry);
    // Tests: forgets the watcher and everything it knew.
    static void _Reset();
};
