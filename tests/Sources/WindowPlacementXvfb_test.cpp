// Where the program's windows open and what they carry, read back from an X server of the test's own
// without a window manager (the Ambrel executable against a simulated modem whose SIM asks for its PIN):
// the PIN window opens centred on the main window, not in the screen's corner, and every window carries
// the application's icon (_NET_WM_ICON), at the normal and at twice the scale.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/ModemSimulator.h"
#include "support/SimDeviceTree.h"
#include "support/TestPaths.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace window_placement_xvfb_test {

// What the X server says of one top-level window.
struct XWindow {
    QString id;
    QString title;
    QRect frame;
    bool viewable = false;
};

QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The root's children with a title, as xwininfo lists them, with their state and place.
QList<XWindow> topLevelWindows() {
    QList<XWindow> windows;
    static const QRegularExpression child(R"re(^\s+(0x[0-9a-f]+) "([^"]*)")re");
    for (const QString& line : run("xwininfo", {"-root", "-children"}).split(u'\n')) {
        const QRegularExpressionMatch match = child.match(line);
        if (!match.hasMatch()) continue;
        XWindow window{match.captured(1), match.captured(2), {}, false};
        const QString info = run("xwininfo", {"-id", window.id});
        const auto number = [&info](const char* label) {
            const QRegularExpression pattern(QString::fromLatin1(label) + R"(:\s+(-?\d+))");
            return pattern.match(info).captured(1).toInt();
        };
        window.frame = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"),
                             number("Width"), number("Height"));
        window.viewable = info.contains("Map State: IsViewable");
        windows.append(window);
    }
    return windows;
}

class Session {
public:
    Session() : m_modem(scenario()) {
        for (const QString& dir : {home(), config(), root() + "/tmp", root() + "/etc/qrv-sim"})
            QDir().mkpath(dir);
        EXPECT_TRUE(QRV_PropertyList::writeFile(config() + "/com.orvanthe.ambrel.plist",
                                                QVariantMap{{"Kelvaro-Logging", qint64(0)}}));
        QFile wlan(root() + "/etc/qrv-sim/WLAN.json");
        EXPECT_TRUE(wlan.open(QIODevice::WriteOnly) && wlan.write(R"({"Networks": []})") > 0);
        EXPECT_TRUE(m_modem.start());
        const QByteArray devices = SimDeviceTree::toJson(
            SimDeviceTree::modem("/sim/usb1-1", 0x12d1, 0x1001, 1, 2,
                                 {{0x00, m_modem.slavePath(0)}, {0x02, m_modem.slavePath(1)}}));
        QFile file(root() + "/etc/qrv-sim/Devices.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(devices) == devices.size());
    }
    ~Session() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString log() const {
        QFile file(root() + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void start(const QMap<QString, QString>& more) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.remove("QRV_BUNDLE_PATH");
        env.remove("QRV_LAUNCH_COMMAND");
        env.remove("QRV_SCREENSHOT");
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(10000));
    }
    // Polls the X server until the test finds the windows it waits for (or the deadline passes).
    QList<XWindow> waitFor(const std::function<bool(const QList<XWindow>&)>& found) {
        QDeadlineTimer deadline(120000);
        QList<XWindow> windows;
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running) {
            windows = topLevelWindows();
            if (found(windows)) return windows;
            QThread::msleep(250);
        }
        return windows;
    }

private:
    static ModemScenario scenario() {
        ModemScenario s;
        s.ports = 2;
        s.simStatus = QStringLiteral("pin");
        return s;
    }
    QTemporaryDir m_dir;
    ModemSimulator m_modem;
    QProcess m_process;
};

const XWindow* named(const QList<XWindow>& windows, const QString& title) {
    for (const XWindow& window : windows)
        if (window.viewable &&
            (window.title == title || window.title.startsWith(title + QStringLiteral(" — "))))
            return &window;
    return nullptr;
}

} // namespace window_placement_xvfb_test

TEST(WindowPlacementXvfb, ThePINWindowOpensCentredOnTheMainWindowAndEveryWindowHasTheIcon) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    for (const char* scale : {"1", "2"}) {
        SCOPED_TRACE(scale);
        window_placement_xvfb_test::Session session;
        session.start({{"QT_SCALE_FACTOR", scale}});
        const QList<window_placement_xvfb_test::XWindow> windows =
            session.waitFor([](const QList<window_placement_xvfb_test::XWindow>& all) {
                return window_placement_xvfb_test::named(all, "Ambrel") &&
                       window_placement_xvfb_test::named(all, "SIM PIN");
            });
        const auto* main = window_placement_xvfb_test::named(windows, "Ambrel");
        const auto* pin = window_placement_xvfb_test::named(windows, "SIM PIN");
        QStringList seen;
        for (const auto& window : windows)
            seen << QStringLiteral("%1 \"%2\" %3")
                        .arg(window.id, window.title, window.viewable ? "shown" : "hidden");
        ASSERT_TRUE(main && pin) << seen.join(", ").toStdString();
        // Centred on the main window (within a pixel of rounding), so not at the screen's corner.
        EXPECT_LE(std::abs(pin->frame.center().x() - main->frame.center().x()), 2)
            << pin->frame.x() << "," << pin->frame.y() << " over " << main->frame.x() << ","
            << main->frame.y();
        EXPECT_LE(std::abs(pin->frame.center().y() - main->frame.center().y()), 2);
        EXPECT_NE(pin->frame.topLeft(), QPoint(0, 0));
        for (const auto* window : {main, pin}) {
            const QString icon =
                window_placement_xvfb_test::run("xprop", {"-id", window->id, "_NET_WM_ICON"});
            EXPECT_TRUE(icon.contains("Icon ("))
                << window->title.toStdString() << ": " << icon.left(200).toStdString();
        }
    }
}
