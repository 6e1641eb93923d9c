// Driver requests through the real privileged service (the built bundle's starter executing the
// application as root, sim platform): "Load Driver" and "Unload Driver" reach the service's driver class,
// which on the sim platform makes and removes the module's /sys/module folder under QRV_PLATFORM_ROOT;
// a name that is not a module name is refused and the service goes on serving. Without the administrator
// right, only the drivers the bundle's own device descriptions name are loaded or unloaded.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "support/ForkedRun.h"
#include "support/PrivilegedServiceRun.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace {

TEST(DriverService, LoadAndUnloadReachTheServiceAndShowUnderSysModule) {
    ASSERT_EQ(geteuid(), 0u) << "the privileged service runs as root, as the tests do here";
    ASSERT_TRUE(QRV_PlatformIsSim());
    const QString loaded = QRV_SystemPath("/sys/module/sim_e2e");
    const QString second = QRV_SystemPath("/sys/module/sim_second");

    const PrivilegedServiceRun run = PrivilegedServiceRun::run(
        [&] {
            QVariantMap out;
            out.insert("Load",
                       QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "sim-e2e"}}));
            out.insert("Loaded", QFileInfo(loaded).isDir());
            out.insert("Refused", QRV_Framework_Privileged_Execute(
                                      {{"Command", "Load Driver"}, {"Kext", "../../../etc"}}));
            out.insert("Second", QRV_Framework_Privileged_Execute(
                                     {{"Command", "Load Driver"}, {"Kext", "sim_second"}}));
            out.insert("Second loaded", QFileInfo(second).isDir());
            out.insert("Unload",
                       QRV_Framework_Privileged_Execute({{"Command", "Unload Driver"}, {"Kext", "sim_e2e"}}));
            out.insert("Still loaded", QFileInfo::exists(loaded));

            // The user at the machine, no administrator: a described device's driver loads, another
            // module does not.
            QDir().mkpath(QRV_SystemPath("/etc/qrv-sim"));
            QRV_PropertyList::writeFile(
                QRV_SystemPath("/etc/qrv-sim/Security.plist"),
                QVariantMap{{"Denied Rights", QVariantList{"system.privilege.admin"}}});
            out.insert("Described",
                       QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "qcserial"}}));
            out.insert("Described loaded", QFileInfo(QRV_SystemPath("/sys/module/qcserial")).isDir());
            out.insert("Other",
                       QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "sim_other"}}));
            out.insert("Other loaded", QFileInfo::exists(QRV_SystemPath("/sys/module/sim_other")));
            // Unloading follows the same rule: a module no description names (the firewall's, a
            // network card's) stays without the administrator; the described device's driver goes.
            out.insert("Unload other", QRV_Framework_Privileged_Execute(
                                           {{"Command", "Unload Driver"}, {"Kext", "sim_second"}}));
            out.insert("Other still loaded", QFileInfo(second).isDir());
            out.insert("Unload described", QRV_Framework_Privileged_Execute(
                                               {{"Command", "Unload Driver"}, {"Kext", "qcserial"}}));
            out.insert("Described still loaded", QFileInfo::exists(QRV_SystemPath("/sys/module/qcserial")));
            return out;
        },
        60000);

    ASSERT_TRUE(run.process.exited) << "signal " << run.process.signal << "\n"
                                    << run.process.standardError.constData();
    EXPECT_EQ(run.process.exitCode, 0) << run.process.standardError.constData();
    const QVariantMap& out = run.out;
    ASSERT_FALSE(out.isEmpty()) << run.process.standardOutput.constData()
                                << run.process.standardError.constData();
    for (const char* reply : {"Load", "Refused", "Second", "Unload"})
        EXPECT_TRUE(QRV::equal(out.value(reply), QVariantMap()))
            << reply << ": " << qPrintable(QRV::description(out.value(reply)));
    EXPECT_TRUE(QRV::toBool(out.value("Loaded")));
    EXPECT_TRUE(QRV::toBool(out.value("Second loaded")));
    EXPECT_FALSE(QRV::toBool(out.value("Still loaded")));
    EXPECT_TRUE(QRV::equal(out.value("Described"), QVariantMap()))
        << qPrintable(QRV::description(out.value("Described")));
    EXPECT_TRUE(QRV::toBool(out.value("Described loaded")));
    EXPECT_TRUE(QRV::equal(out.value("Other"), QVariantMap{{"Failed", true}}))
        << qPrintable(QRV::description(out.value("Other")));
    EXPECT_FALSE(QRV::toBool(out.value("Other loaded")));
    EXPECT_TRUE(QRV::equal(out.value("Unload other"), QVariantMap{{"Failed", true}}))
        << qPrintable(QRV::description(out.value("Unload other")));
    EXPECT_TRUE(QRV::toBool(out.value("Other still loaded")));
    EXPECT_TRUE(QRV::equal(out.value("Unload described"), QVariantMap()))
        << qPrintable(QRV::description(out.value("Unload described")));
    EXPECT_FALSE(QRV::toBool(out.value("Described still loaded")));
    EXPECT_FALSE(QFileInfo::exists(QRV_SystemPath("/etc/sys")));
}

} // namespace
