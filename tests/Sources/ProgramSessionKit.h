// The Ambrel executable as the whole-program tests start it: a home, a configuration folder with logging
// on and a system root of the test's own, the simulated Wi-Fi's networks (none in reach unless the test
// says otherwise), optionally a simulated USB modem on ptys; the program's log, its windows as the X
// server lists them, clicks as a user's mouse makes them (tests/support/xclick.py) and pictures of the
// windows as the display shows them (ImageMagick's import).
#pragma once

#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/ModemSimulator.h"
#include "support/ProcessSignals.h"
#include "support/SimDeviceTree.h"
#include "support/TestPaths.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtGui/QImage>

#include <functional>
#include <memory>
#include <optional>

#include <signal.h>

namespace program_session_kit {

// What the X server says of one top-level window.
struct XWindow {
    QString id;
    QString title;
    QRect frame;
    bool viewable = false;
};

// The standard output of a short helper program (empty when it did not finish in time: a minute, for a
// busy machine).
inline QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) return QString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The root's children with a title, as xwininfo lists them, with their state and place.
inline QList<XWindow> topLevelWindows() {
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

// The shown window of that title (the program's own windows are "Title — Ambrel"), or none.
inline std::optional<XWindow> named(const QList<XWindow>& windows, const QString& title) {
    for (const XWindow& window : windows)
        if (window.viewable &&
            (window.title == title || window.title.startsWith(title + QStringLiteral(" — "))))
            return window;
    return std::nullopt;
}

// A shown window of that size in pixels (windows without a title, such as popups), or none.
inline std::optional<XWindow> sized(const QList<XWindow>& windows, QSize size) {
    for (const XWindow& window : windows)
        if (window.viewable && window.frame.size() == size) return window;
    return std::nullopt;
}

// A left click at the point (pixels from the window's top-left corner), through the X server's test
// extension as a user's mouse makes it.
inline bool click(const XWindow& window, QPoint at) {
    return QProcess::execute("/usr/bin/python3",
                             {TestPaths::sourceDir() + "/tests/support/xclick.py", window.id,
                              QString::number(at.x()), QString::number(at.y())}) == 0;
}

// What the display shows of the window now (a null image when it could not be read).
inline QImage picture(const XWindow& window, const QString& file) {
    QFile::remove(file);
    if (QProcess::execute("import", {"-window", window.id, file}) != 0) return QImage();
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

inline bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the colour in a rectangle given in points (the image may have more pixels per point).
inline int countIn(const QImage& image, double scale, QRect points, QColor colour, int tolerance = 6) {
    int count = 0;
    const QRect area(QPoint(int(points.left() * scale), int(points.top() * scale)), points.size() * scale);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && near(image.pixelColor(x, y), colour, tolerance)) ++count;
    return count;
}

class ProgramSession {
public:
    // The simulated Wi-Fi's description (tools' WLAN.json form); a null one leaves the simulated Wi-Fi
    // its own three networks ("Ambrel Cafe" open, "Home" joined before, "Neighbour" locked).
    explicit ProgramSession(const QByteArray& wlan = R"({"Networks": []})", QVariantMap preferences = {}) {
        for (const QString& dir : {home(), config(), root() + "/tmp", root() + "/etc/qrv-sim"})
            QDir().mkpath(dir);
        preferences.insert("Kelvaro-Logging", qint64(0));
        EXPECT_TRUE(QRV_PropertyList::writeFile(config() + "/com.orvanthe.ambrel.plist", preferences));
        if (!wlan.isNull()) {
            QFile file(root() + "/etc/qrv-sim/WLAN.json");
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(wlan) == wlan.size());
        }
    }
    ~ProgramSession() { stop(); }

    // A simulated USB modem of the scenario, plugged before the program starts.
    void plugModem(const ModemScenario& scenario) {
        m_modem = std::make_unique<ModemSimulator>(scenario);
        EXPECT_TRUE(m_modem->start());
        const QByteArray devices = SimDeviceTree::toJson(
            SimDeviceTree::modem("/sim/usb1-1", 0x12d1, 0x1001, 1, 2,
                                 {{0x00, m_modem->slavePath(0)}, {0x02, m_modem->slavePath(1)}}));
        QFile file(root() + "/etc/qrv-sim/Devices.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(devices) == devices.size());
    }

    QString path() const { return m_dir.path(); }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString log() const { return read(root() + "/tmp/Kelvaro.Log"); }
    // The links the program asked the simulated desktop to open, one a line.
    QString openedURLs() const { return read(root() + "/etc/qrv-sim/Opened URLs.txt"); }

    // Starts the program with the environment's additions (QT_SCALE_FACTOR, QRV_SCREENSHOT, ...).
    void start(const QMap<QString, QString>& more = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QRV_SIM_OPENED_URLS", root() + "/etc/qrv-sim/Opened URLs.txt");
        for (const char* name : {"QRV_BUNDLE_PATH", "QRV_LAUNCH_COMMAND", "QRV_SCREENSHOT"})
            env.remove(QString::fromLatin1(name));
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            env.insert(it.key(), it.value());
        m_process.setProcessEnvironment(env);
        m_process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        m_process.start();
        EXPECT_TRUE(m_process.waitForStarted(10000));
    }
    QProcess& process() { return m_process; }
    bool running() const { return m_process.state() == QProcess::Running; }

    // Asks the program to quit as Ctrl-C does and waits for its end (killed after a minute).
    void stop() {
        if (m_process.state() == QProcess::NotRunning) return;
        signalProcess(m_process, SIGTERM);
        if (!m_process.waitForFinished(60000)) {
            m_process.kill();
            m_process.waitForFinished(20000);
        }
    }

    // Waits, while the program runs, until the condition holds (or the deadline passes). Meanwhile what the
    // program writes is read: a full pipe would stop it at its next line.
    bool waitUntil(const std::function<bool()>& condition, int ms = 120000) {
        QDeadlineTimer deadline(ms);
        while (!deadline.hasExpired() && running()) {
            if (condition()) return true;
            QDeadlineTimer pause(200);
            while (!pause.hasExpired() && running())
                m_process.waitForReadyRead(int(std::max<qint64>(1, pause.remainingTime())));
        }
        return condition();
    }
    // What the program wrote to its standard error so far, and how it ended if it did: for failure
    // messages.
    QString errors() {
        m_errors += QString::fromUtf8(m_process.readAllStandardError());
        QString text = m_errors.right(4000);
        if (!running())
            text += QStringLiteral("\n[the program ended: %1 %2]")
                        .arg(m_process.exitStatus() == QProcess::CrashExit ? "crashed" : "status")
                        .arg(m_process.exitCode());
        return text;
    }
    // The last lines of the program's log, for failure messages.
    QString logTail(int lines = 30) const {
        return log().split(u'\n').mid(std::max<qsizetype>(0, log().count(u'\n') - lines)).join(u'\n');
    }
    bool waitForLog(const QString& text, int ms = 120000) {
        return waitUntil([&] { return log().contains(text); }, ms);
    }
    // Polls the X server until the test finds the windows it waits for; answers the last listing.
    QList<XWindow> waitForWindows(const std::function<bool(const QList<XWindow>&)>& found, int ms = 120000) {
        QList<XWindow> windows;
        waitUntil(
            [&] {
                windows = topLevelWindows();
                return found(windows);
            },
            ms);
        return windows;
    }

private:
    static QString read(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ModemSimulator> m_modem;
    QProcess m_process;
    QString m_errors;
};

} // namespace program_session_kit
