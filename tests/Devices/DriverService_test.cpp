// Driver requests through the real privileged service (the built bundle's starter executing the
// application as root, sim platform): "Load Driver" and "Unload Driver" reach the service's driver class,
// which on the sim platform makes and removes the module's /sys/module folder under QRV_PLATFORM_ROOT;
// a name that is not a module name is refused and the service goes on serving.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"
#include "support/ForkedRun.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>

#include <cstdio>

#include <unistd.h>

namespace {

TEST(DriverService, LoadAndUnloadReachTheServiceAndShowUnderSysModule) {
    ASSERT_EQ(geteuid(), 0u) << "the privileged service runs as root, as the tests do here";
    ASSERT_TRUE(QRV_PlatformIsSim());
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    setenv("QRV_BUNDLE_PATH", TestPaths::bundleDir().toLocal8Bit().constData(), 1);
    const QString loaded = QRV_SystemPath("/sys/module/sim_e2e");
    const QString second = QRV_SystemPath("/sys/module/sim_second");

    const ForkedRun run = ForkedRun::run(
        [&] {
            static char arg0[] = "Ambrel";
            static char* argv[] = {arg0, nullptr};
            int argc = 1;
            QCoreApplication application(argc, argv);
            QRV_Framework_Thread::QRV_Framework_Init();
            LaunchPrivileged(1, argv, 1);
            QRV_Framework_Class cls;
            cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
            if (!QRV_Framework_Thread_Privileged::QRV_Framework_Init(cls)) std::_Exit(20);

            QVariantMap out;
            out.insert("Load", QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "sim-e2e"}}));
            out.insert("Loaded", QFileInfo(loaded).isDir());
            out.insert("Refused", QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "../../../etc"}}));
            out.insert("Second", QRV_Framework_Privileged_Execute({{"Command", "Load Driver"}, {"Kext", "sim_second"}}));
            out.insert("Second loaded", QFileInfo(second).isDir());
            out.insert("Unload", QRV_Framework_Privileged_Execute({{"Command", "Unload Driver"}, {"Kext", "sim_e2e"}}));
            out.insert("Still loaded", QFileInfo::exists(loaded));
            const QByteArray xml = QRV_PropertyList::toData(out, QRV_PropertyList::Format::XML);
            std::fwrite(xml.constData(), 1, size_t(xml.size()), stdout);
            std::fflush(stdout);
            kill(QRV_Framework_Privileged_ServicePid(), SIGKILL);
            std::_Exit(0);
        },
        60000);

    ASSERT_TRUE(run.exited) << "signal " << run.signal << "\n" << run.standardError.constData();
    EXPECT_EQ(run.exitCode, 0) << run.standardError.constData();
    const QVariantMap out =
        QRV_PropertyList::fromData(run.standardOutput.left(run.standardOutput.lastIndexOf("</plist>") + 8)).toMap();
    ASSERT_FALSE(out.isEmpty()) << run.standardOutput.constData() << run.standardError.constData();
    for (const char* reply : {"Load", "Refused", "Second", "Unload"})
        EXPECT_TRUE(QRV::equal(out.value(reply), QVariantMap())) << reply << ": " << qPrintable(QRV::description(out.value(reply)));
    EXPECT_TRUE(QRV::toBool(out.value("Loaded")));
    EXPECT_TRUE(QRV::toBool(out.value("Second loaded")));
    EXPECT_FALSE(QRV::toBool(out.value("Still loaded")));
    EXPECT_FALSE(QFileInfo::exists(QRV_SystemPath("/etc/sys")));
}

} // namespace
