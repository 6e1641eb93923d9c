// The WLAN module as start-up makes it ("/WLAN" and its children, the interface watcher, the netstat
// thread and the WLAN thread) over a WLAN service a test gives it, with a recording thread that
// subscribes to what a reader of "/WLAN" would.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Modules/WLAN/QRV_Framework_WLAN.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Device.h"
#include "Modules/WLAN/QRV_Framework_WLAN_Keys.h"
#include "Modules/WLAN/QRV_Framework_WLAN_SSID.h"
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/WLAN/QRV_PlatformWLAN.h"
#include "Platform/WLAN/QRV_PlatformWLANSim.h"
#include "support/StorageElements.h"

#include "support/FrameworkTestThread.h"
#include "support/QtTestSupport.h"
#include "support/TestEnvironment.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QThread>

#include <gtest/gtest.h>

struct WLANTestKit {
    TestEnvironment environment;
    std::shared_ptr<QRV_PlatformWLAN> service;

    explicit WLANTestKit(std::shared_ptr<QRV_PlatformWLAN> backend) : service(std::move(backend)) {
        ensureCoreApplication();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_PlatformWLAN::install(service);
        EXPECT_TRUE(QRV_Framework_Netstat_Thread::QRV_Framework_Init());
        EXPECT_TRUE(QRV_Framework_WLAN_Device::QRV_Framework_Init());
        EXPECT_TRUE(QRV_Framework_WLAN::CommonInit());
        EXPECT_TRUE(QRV_Framework_WLAN::QRV_Framework_Init());
    }
    ~WLANTestKit() {
        QRV_Framework_WLAN::_Reset();
        QRV_Framework_WLAN_Device::_Reset();
        QRV_Framework_Netstat_Thread::_Reset();
        QRV_PlatformWLAN::install(nullptr);
    }

    static QRV_Framework_StorageRef wlan() { return QRV_Framework_WLAN_Storage; }
    static QRV_Framework_StorageRef scanned() { return QRV_Framework_WLAN_ScannedNetworks_Storage; }
    static QVariant key(const QString& name) { return QRV_Framework_WLAN_Storage->objectForKey(name); }
    static int state() { return QRV_Framework_WLAN_Storage->integerForKey(QRV_Framework_WLAN_State_Key); }
    static QString currentSSID() {
        return key(QRV_Framework_WLAN_CurrentNetwork_Key)
            .toMap()
            .value(QRV_Framework_WLAN_SSID_Key)
            .toString();
    }
    static QStringList scannedNames() {
        return QRV_Framework_WLAN_ScannedNetworks_Storage->GetChildrenKeys();
    }
    static QStringList typedPasswords() { return ElementsOf(QRV_Framework_WLAN_Passwords_Storage).keys(); }
    // Waits until the WLAN thread has worked off what was queued to it so far.
    static void settle() {
        if (const auto thread = QRV_Framework_WLAN::Instance())
            thread->QRV_Framework_Thread_RunCommand(QVariantMap{{"Command", "KnownNetworks"}});
    }
    static bool waitFor(const std::function<bool()>& condition, int seconds = 10) {
        return pumpUntil(condition, std::chrono::seconds(seconds));
    }
    // A scan now: periodic scanning turned on (it scans at once) and, once the report is in, off again.
    static void scanOnce() {
        const QDateTime before =
            QRV_Framework_WLAN_ScannedNetworks_Storage->objectForKey("Last Scan").toDateTime();
        QThread::msleep(2); // a report of the same millisecond would look like the last one
        QRV_Framework_WLAN_Storage->setBool(true, QRV_Framework_WLAN_EnableScan_Key);
        EXPECT_TRUE(waitFor([&] {
            return QRV_Framework_WLAN_ScannedNetworks_Storage->objectForKey("Last Scan").toDateTime() !=
                   before;
        }));
        QRV_Framework_WLAN_Storage->removeObjectForKey(QRV_Framework_WLAN_EnableScan_Key);
        settle();
    }
};

inline QRV_PlatformWLANSim::SimNetwork simNetwork(const QByteArray& ssid, std::optional<int> security,
                                                  std::optional<QString> password = std::nullopt,
                                                  bool known = false, int signal = -60) {
    static int serial = 0;
    QRV_PlatformWLANSim::SimNetwork n;
    n.network.ssid = ssid;
    n.network.security = security;
    n.network.signal = signal;
    n.network.bssid = QStringLiteral("02:00:00:00:01:%1").arg(++serial % 100, 2, 10, QLatin1Char('0'));
    n.network.handle = QStringLiteral("sim:%1").arg(serial);
    n.password = password;
    n.known = known;
    return n;
}
