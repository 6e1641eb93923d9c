// The device layer as a test drives it: a resources folder with the test's own "Devices.xml", the
// simulated device tree (USB devices with their interfaces, serial ports, network interfaces and media,
// plugged and unplugged as a person would), the registry and the devices thread over them, and a stand-in
// for the privileged client thread that serves every request with the service's own command class (sim
// platform), recording what it was asked.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Devices/QRV_Framework_Device_Storage.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Devices/QRV_Framework_Devices.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "Devices/QRV_Framework_Thread_Devices.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "support/FrameworkTestThread.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

// Serves requests as the privileged service would, in this process.
class PrivilegedStandIn : public QRV_Framework_Thread {
public:
    bool QRV_Framework_Thread_Setup() override {
        if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
        QRV_Framework_Thread_SetName(QString::fromLatin1(QRV_Framework_Thread_Name_Privileged));
        return true;
    }
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override {
        if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
        if (package->isNotification()) return false;
        const QVariantMap request = package->command();
        {
            std::lock_guard lock(m_mutex);
            m_requests.append(request);
        }
        QVariant reply;
        for (const char* name : {"QRV_Framework_Privileged_Driver"}) {
            if (const auto* cls = QRV_Framework_Privileged_LookupClass(QString::fromLatin1(name)))
                reply = cls->process(request);
            if (reply.isValid()) break;
        }
        QRV_Framework_Thread_SendReply(reply, package);
        return true;
    }
    QVariantList requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }

private:
    mutable std::mutex m_mutex;
    QVariantList m_requests;
};

struct SimPort {
    const char* interfaceNumber; // ID_USB_INTERFACE_NUM of the tty's interface
    QString devName;             // the tty's DEVNAME
};

class DeviceLayerTestKit {
public:
    explicit DeviceLayerTestKit(const QByteArray& devicesXML) {
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        m_sim = std::make_shared<QRV_PlatformDevicesSim>();
        QRV_PlatformDevices::install(m_sim);
        // The descriptions are the main bundle's, as the privileged service reads them too.
        m_previousBundle = QRV_Bundle::mainBundlePath();
        QRV_Bundle::setMainBundlePath(m_bundle.path() + "/Test.app");
        EXPECT_TRUE(QDir().mkpath(resources()));
        QFile file(QDir(resources()).filePath("Devices.xml"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(devicesXML);
        file.close();
        QRV_Framework_Devices::_SetShared(std::make_shared<QRV_Framework_Devices>(resources(), 10, 7));
    }
    ~DeviceLayerTestKit() {
        QRV_Framework_Thread_Devices::_Shutdown();
        QRV_Framework_Device_Storage::_Reset();
        QRV_Framework_Devices::_SetShared(nullptr);
        if (m_privileged) {
            m_privileged->QRV_Framework_Thread_Quit();
            m_privileged->GetSystemThread()->wait();
        }
        QRV_PlatformDevices::install(nullptr);
        QRV_Bundle::setMainBundlePath(m_previousBundle);
    }

    QString resources() const { return QRV_Bundle::resourcesPath(); }

    // The class-table set-up of the registry: the devices thread starts and arms the watchers.
    bool start() { return QRV_Framework_Devices::QRV_Framework_Init(QRV_Framework_Class{}); }
    void startPrivileged() {
        m_privileged = std::make_shared<PrivilegedStandIn>();
        ASSERT_TRUE(m_privileged->QRV_Framework_Thread_Launch());
    }
    QVariantList privilegedRequests() const {
        return m_privileged ? m_privileged->requests() : QVariantList();
    }

    QRV_PlatformDevicesSim& sim() { return *m_sim; }

    // Plugs a USB device at bus:address with one interface and tty per port; answers its path.
    QString plug(int bus, int address, const QList<SimPort>& ports = {}, QVariantMap attributes = {},
                 const QString& vendor = "12d1", const QString& product = "1001") {
        const QString path = QString("/sys/devices/usb%1/%1-%2").arg(bus).arg(address);
        QVariantMap properties{{"idVendor", vendor},
                               {"idProduct", product},
                               {"bcdDevice", "0000"},
                               {"busnum", QString::number(bus)},
                               {"devnum", QString::number(address)}};
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            properties.insert(it.key(), it.value());
        for (auto it = properties.begin(); it != properties.end();) // a null value leaves the attribute out
            it = it.value().isNull() ? properties.erase(it) : std::next(it);
        EXPECT_TRUE(m_sim->add({path, "usb", "usb_device", QString(), properties}));
        for (const SimPort& port : ports)
            addPort(path, port);
        return path;
    }
    void addPort(const QString& device, const SimPort& port) {
        const QString interface = device + ":1." + QString::fromLatin1(port.interfaceNumber);
        if (!m_sim->entry(interface)) {
            EXPECT_TRUE(m_sim->add({interface,
                                    "usb",
                                    "usb_interface",
                                    device,
                                    {{"ID_USB_INTERFACE_NUM", QString::fromLatin1(port.interfaceNumber)}}}));
        }
        const QString tty = interface + "/tty/" + port.devName.section('/', -1);
        EXPECT_TRUE(m_sim->add({tty, "tty", QString(), interface, {{"DEVNAME", port.devName}}}));
    }
    void unplug(const QString& device) { EXPECT_TRUE(m_sim->remove(device)); }

    static DeviceRecordRef record(const QString& key) { return QRV_Framework_Device_USB::FindRecord(key); }
    static QVariant value(const QString& key, const QString& name) {
        const DeviceRecordRef r = record(key);
        return r ? r->value(name) : QVariant();
    }
    // The bound only ends a test whose effect never comes; on a loaded machine a modem start can take
    // many seconds, so it is generous.
    static bool waitFor(const std::function<bool()>& condition, int ms = 60000) {
        return QTest::qWaitFor(condition, ms);
    }
    // Lets the devices thread handle everything queued to it so far.
    static void settle() {
        if (const auto thread = QRV_Framework_Thread_Devices::Instance()) {
            for (int i = 0; i < 3; ++i)
                thread->PerformSelector([] {}, true);
        }
    }

private:
    QTemporaryDir m_bundle;
    QString m_previousBundle;
    std::shared_ptr<QRV_PlatformDevicesSim> m_sim;
    std::shared_ptr<PrivilegedStandIn> m_privileged;
};

// The modem's node "/Modems/<name>", or nullptr.
inline QRV_Framework_StorageRef ModemNode(const QString& name) {
    return QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems/") + name);
}

// The class-table set-ups a plugged modem needs: "/Modems" and the combined module thread in the AT table.
inline void SetUpModemThreadClasses() {
    QRV_Framework_ModemThreads_RegisterClasses();
    for (const char* name : {"QRV_Framework_Thread_Modem", "QRV_Framework_Thread_Device_Combined_AT"}) {
        const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(QString::fromLatin1(name));
        ASSERT_NE(cls, nullptr) << name;
        ASSERT_TRUE(cls->init(*cls)) << name;
    }
}
