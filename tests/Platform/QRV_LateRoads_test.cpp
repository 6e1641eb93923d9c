// The device tree and the route readings when their library (loaded on first use) cannot be loaded: the
// program goes on, the tree is empty and unwatched, a route reading or network watch fails and names the
// library. The loader reads its search path only when a process starts, so the roads run in a child of
// this test program whose search path finds unloadable files under the libraries' names first.
#include "Platform/Devices/QRV_PlatformDevicesLinux.h"
#include "Platform/Network/QRV_PlatformNetStateLinux.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

const char* const kBrokenLibraries[] = {"libudev.so.1", "libnl-route-3.so.200"};
constexpr char kChildVariable[] = "QRV_TEST_LATE_ROADS_BROKEN";

// Runs in the child only (the parent's case below starts it); a run of the whole program skips it.
TEST(LateRoadsChild, RoadsWithoutTheirLibrary) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "started by LateRoads.AMissingLibraryFailsItsRoad";
    QRV_PlatformDevicesLinux devices;
    EXPECT_TRUE(devices.enumerate({QStringLiteral("usb"), QStringLiteral("tty")}).isEmpty());
    EXPECT_FALSE(devices.entry(QStringLiteral("/sys/devices/virtual/tty/tty0")).has_value());
    EXPECT_NE(devices.watch({QStringLiteral("usb")}, [](auto, const auto&) {}), nullptr);

    QString error;
    EXPECT_FALSE(QRV_PlatformNetStateLinux::routeFlags(QStringLiteral("127.0.0.1"), &error).has_value());
    EXPECT_TRUE(error.contains(QLatin1String("libnl-route-3.so.200"))) << error.toStdString();
    error.clear();
    QRV_PlatformNetStateLinux state;
    EXPECT_EQ(state.watchNetwork([] {}, &error), nullptr);
    EXPECT_TRUE(error.contains(QLatin1String("libnl-route-3.so.200"))) << error.toStdString();
}

TEST(LateRoads, AMissingLibraryFailsItsRoad) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const char* name : kBrokenLibraries) {
        QFile broken(folder.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        ASSERT_EQ(broken.write("not a library"), 13);
    }
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), folder.path());
    env.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")),
                {QStringLiteral("--gtest_filter=LateRoadsChild.RoadsWithoutTheirLibrary")});
    ASSERT_TRUE(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The child ran the roads (a filter that matched nothing would end well too).
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
}

} // namespace
