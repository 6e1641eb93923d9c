// Kernel drivers as kernel modules: which names may reach modprobe, when a module counts as installed (the
// running kernel's module index) or loaded (/sys/module), and the privileged service's command class,
// whose sim form loads a module by making its /sys/module folder and re-enumerates only a USB device of
// a described model.
#include "System/QRV_Framework_KernelModules.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged.h"

#include "support/SimDeviceTree.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

namespace {

using Modules = QRV_Framework_KernelModules;

TEST(KernelModules, OnlyModuleNamesAreAccepted) {
    struct Case {
        const char* name;
        bool valid;
    } cases[] = {
        {"option", true},       {"qmi_wwan", true},   {"cdc-ether", true}, {"usb_wwan2", true},
        {"", false},            {"-r", false},        {"../option", false}, {"option.ko", false},
        {"a b", false},         {"opt;rm", false},    {"/sbin/x", false},  {"ÄÖ", false},
        {"a234567890123456789012345678901234567890123456789012345", true},
        {"a2345678901234567890123456789012345678901234567890123456", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Modules::IsValidName(QString::fromUtf8(c.name)), c.valid) << c.name;
}

TEST(KernelModules, InstalledMeansListedInTheKernelsModuleIndex) {
    TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/modules");
    writeTestFile(folder + "/modules.dep",
                  "kernel/drivers/usb/serial/option.ko.zst: kernel/drivers/usb/serial/usb_wwan.ko.zst\n"
                  "kernel/drivers/net/usb/qmi_wwan.ko:\n"
                  "kernel/drivers/net/usb/cdc_ether.ko.xz: kernel/drivers/net/usb/usbnet.ko.xz\n"
                  "garbage line without a colon option.ko\n");
    writeTestFile(folder + "/modules.builtin", "kernel/drivers/usb/class/cdc-acm.ko\n");
    struct Case {
        const char* name;
        bool listed;
    } cases[] = {
        {"option", true},      // compressed module
        {"qmi_wwan", true},    {"qmi-wwan", true}, // "-" and "_" name the same module
        {"cdc-ether", true},   {"cdc_acm", true},  // built into the kernel
        {"usb_wwan", false},   // only a dependency, not a line of its own
        {"usbserial", false},  {"opt", false},     {"../modules", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Modules::IsListedIn(folder, c.name), c.listed) << c.name;
    EXPECT_FALSE(Modules::IsListedIn(env.root() + "/nowhere", "option"));
}

TEST(KernelModules, InstalledAndLoadedLookUnderThePlatformRoot) {
    TestEnvironment env;
    const QString release = Modules::KernelRelease();
    ASSERT_FALSE(release.isEmpty());
    EXPECT_FALSE(Modules::IsInstalled("option"));
    writeTestFile(QRV_SystemPath("/lib/modules/" + release + "/modules.dep"), "kernel/option.ko:\n");
    EXPECT_TRUE(Modules::IsInstalled("option"));

    EXPECT_FALSE(Modules::IsLoaded("qmi-wwan"));
    ASSERT_TRUE(QDir().mkpath(QRV_SystemPath("/sys/module/qmi_wwan")));
    EXPECT_TRUE(Modules::IsLoaded("qmi-wwan"));
    EXPECT_FALSE(Modules::IsLoaded("../module/qmi_wwan"));
}

// The service's command class, as the service calls it (sim platform).
QVariant serve(const QVariantMap& request) {
    const QRV_Framework_Privileged_CommandClass* driver =
        QRV_Framework_Privileged_LookupClass(QStringLiteral("QRV_Framework_Privileged_Driver"));
    EXPECT_NE(driver, nullptr);
    if (!driver) return QVariant();
    EXPECT_TRUE(driver->commands.contains(request.value("Command").toString()) || !request.contains("Command"));
    return driver->process(request);
}

TEST(PrivilegedDriver, SimLoadAndUnloadShowUnderSysModule) {
    TestEnvironment env;
    ASSERT_TRUE(QRV_PlatformIsSim());
    const QString loaded = QRV_SystemPath("/sys/module/cdc_ether");

    const QVariant load = serve({{"Command", "Load Driver"}, {"Kext", "cdc-ether"}});
    EXPECT_TRUE(QRV::equal(load, QVariantMap())) << qPrintable(QRV::description(load));
    EXPECT_TRUE(QFileInfo(loaded).isDir());
    EXPECT_TRUE(Modules::IsLoaded("cdc_ether"));

    const QVariant unload = serve({{"Command", "Unload Driver"}, {"Kext", "cdc_ether"}});
    EXPECT_TRUE(QRV::equal(unload, QVariantMap()));
    EXPECT_FALSE(QFileInfo::exists(loaded));
    // Unloading what is not loaded is harmless.
    EXPECT_TRUE(QRV::equal(serve({{"Command", "Unload Driver"}, {"Kext", "cdc_ether"}}), QVariantMap()));
}

TEST(PrivilegedDriver, UnsafeNamesAreRefusedAndTheServiceGoesOn) {
    TestEnvironment env;
    TestLogCapture log;
    const QVariant names[] = {QString("../../etc"), QString("-r"), QString("a b"), QString(""), QVariant(qint64(12)),
                              QVariant()};
    for (const QVariant& name : names) {
        QVariantMap request{{"Command", "Load Driver"}};
        if (name.isValid()) request.insert("Kext", name);
        EXPECT_TRUE(QRV::equal(serve(request), QVariantMap())) << qPrintable(QRV::description(name));
    }
    EXPECT_EQ(log.count("Invalid filename"), 6);
    // Nothing was made anywhere under the simulated /sys.
    EXPECT_FALSE(QFileInfo::exists(QRV_SystemPath("/sys")));
    EXPECT_FALSE(QFileInfo::exists(QRV_SystemPath("/etc")));
}

// Root writes the "authorized" attribute of what the application names: only a USB device, exactly as
// the tree names it, of a model the bundle's own descriptions name. On the sim platform the service only
// says yes; the application's tree plays the re-enumeration out.
TEST(PrivilegedDriver, ReenumeratesOnlyAUSBDeviceOfADescribedModel) {
    TestEnvironment env;
    TestLogCapture log;
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir()); // describes 12d1:1001, among others
    auto sim = std::make_shared<QRV_PlatformDevicesSim>();
    QRV_PlatformDevices::install(sim);
    ASSERT_TRUE(SimDeviceTree::add(
        *sim, SimDeviceTree::modem("/sim/usb3-5", 0x12d1, 0x1001, 3, 5, {{0, "/dev/pts/90"}})));
    ASSERT_TRUE(SimDeviceTree::add(
        *sim, SimDeviceTree::modem("/sim/usb3-6", 0x0781, 0x5567, 3, 6, {{0, "/dev/pts/91"}})));
    struct Case {
        const char* name;
        QVariant path;
        bool done;
    };
    const Case cases[] = {
        {"a described modem", QString("/sim/usb3-5"), true},
        {"its interface", QString("/sim/usb3-5/if00"), false},
        {"a device nobody describes", QString("/sim/usb3-6"), false},
        {"a device that is not there", QString("/sim/usb9-9"), false},
        {"the path spelled otherwise", QString("/sim/usb3-5/"), false},
        {"no text", QVariant(qint64(5)), false},
        {"no path", QVariant(), false},
    };
    for (const Case& c : cases) {
        QVariantMap request{{"Command", "Reenumerate Device"}};
        if (c.path.isValid()) request.insert("Path", c.path);
        const QVariant reply = serve(request);
        const QVariant expected = c.done ? QVariant(QVariantMap()) : QVariant(QVariantMap{{"Failed", true}});
        EXPECT_TRUE(QRV::equal(reply, expected)) << c.name << ": " << qPrintable(QRV::description(reply));
    }
    EXPECT_EQ(log.count("Reenumeration refused"), 6);
    // The service's yes is all: the application's tree plays it out, not the service.
    EXPECT_EQ(sim->reenumerateCount("/sim/usb3-5"), 0);
    QRV_PlatformDevices::install(nullptr);
}

TEST(PrivilegedDriver, OtherCommandsAreNotItsOwn) {
    const QRV_Framework_Privileged_CommandClass* driver =
        QRV_Framework_Privileged_LookupClass(QStringLiteral("QRV_Framework_Privileged_Driver"));
    ASSERT_NE(driver, nullptr);
    ASSERT_TRUE(driver->init);
    EXPECT_TRUE(driver->init());
    EXPECT_FALSE(driver->process({{"Command", "Echo"}, {"Kext", "option"}}).isValid());
    EXPECT_FALSE(driver->process({{"Command", "load driver"}, {"Kext", "option"}}).isValid());
}

} // namespace
