// The Ambrel executable's main window, as a user starting the program sees it: it opens in its extended
// view with the connection panel, whatever panel was recorded last; without its window file or colour
// list there is no window, a clear error in the log, and the program still runs its event loop. A ready
// modem is shown before a stranger's locked Wi-Fi network.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ModemSimulator.h"
#include "support/ProcessSignals.h"
#include "support/SimDeviceTree.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTime>
#include <QtGui/QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <signal.h>

namespace MainWindowTest {

// A home, a configuration folder (with the given preferences and logging on) and a system root.
class Session {
public:
    explicit Session(QVariantMap preferences = {}) {
        preferences.insert("Kelvaro-Logging", qint64(0));
        QDir().mkpath(home());
        QDir().mkpath(config());
        QDir().mkpath(root() + "/tmp");
        EXPECT_TRUE(QRV_PropertyList::writeFile(preferencesPath(), preferences));
        // No Wi-Fi network in reach: the modem is the interface the window shows.
        QDir().mkpath(root() + "/etc/qrv-sim");
        QFile wlan(root() + "/etc/qrv-sim/WLAN.json");
        EXPECT_TRUE(wlan.open(QIODevice::WriteOnly) && wlan.write(R"({"Networks": []})") > 0);
    }
    QString path() const { return m_dir.path(); }
    QString preferencesPath() const { return config() + "/com.orvanthe.ambrel.plist"; }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString log() const {
        QFile file(root() + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // The program's environment in this session: the simulated platform, offscreen, the built bundle or
    // the given one.
    QProcessEnvironment environment(const QString& bundle = QString(),
                                    const QMap<QString, QString>& more = {}) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            env.insert(it.key(), it.value());
        env.remove("QRV_LAUNCH_COMMAND");
        if (bundle.isEmpty())
            env.remove("QRV_BUNDLE_PATH");
        else
            env.insert("QRV_BUNDLE_PATH", bundle);
        return env;
    }
    // Runs the program until its screenshot (after the delay) ends it; answers its standard error.
    QString runUntilScreenshot(const QString& bundle = QString(), const QString& delay = QStringLiteral("1"),
                               QMap<QString, QString> more = {}) {
        more.insert("QRV_SCREENSHOT", screenshot());
        more.insert("QRV_SCREENSHOT_DELAY", delay);
        QProcess process;
        process.setProcessEnvironment(environment(bundle, more));
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return QString::fromUtf8(process.readAllStandardError());
    }
    // Runs the program until its log holds every text (or it ended, or two minutes passed), then ends it
    // as the desktop's log-out would; answers whether they were all logged. For what a loaded machine may
    // take long to reach: a screenshot's fixed delay would end the program before.
    bool runUntilLogged(const QStringList& texts, const QMap<QString, QString>& more = {}) {
        const auto allLogged = [&] {
            const QString now = log();
            return std::all_of(texts.begin(), texts.end(), [&](const QString& t) { return now.contains(t); });
        };
        QProcess process;
        process.setProcessEnvironment(environment(QString(), more));
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        const bool logged =
            QTest::qWaitFor([&] { return allLogged() || process.state() != QProcess::Running; }, 120000);
        signalProcess(process, SIGTERM);
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        return logged && allLogged();
    }
    QString screenshot() const { return m_dir.path() + "/shot.png"; }
    QVariantMap preferences() const { return QRV_PropertyList::readFile(preferencesPath()).toMap(); }

private:
    QTemporaryDir m_dir;
};

// A copy of the built bundle's Info.plist and resources, changed by the caller; its programs are links to
// the built ones (the application starts its privileged service from its own bundle).
QString copyBundle(const QString& folder) {
    const QString source = TestPaths::bundleDir() + "/Contents";
    const QString target = folder + "/Copy.app/Contents";
    QDirIterator files(source, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = file.mid(source.size());
        QDir().mkpath(QFileInfo(target + relative).path());
        if (relative.startsWith("/MacOS/"))
            EXPECT_TRUE(QFile::link(file, target + relative)) << relative.toStdString();
        else
            EXPECT_TRUE(QFile::copy(file, target + relative)) << relative.toStdString();
    }
    return folder + "/Copy.app";
}

TEST(MainWindow, OpensExtendedWithTheConnectionPanelWhateverPanelWasLast) {
    Session session({{"ZQR Active Panel Name", "SMS Panel"}, {"ZQR Priority", qint64(1)}});
    const QString errors = session.runUntilScreenshot();
    EXPECT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
    const QImage shot(session.screenshot());
    ASSERT_FALSE(shot.isNull());
    // The extended view: the full width and the height of its four parts.
    EXPECT_EQ(shot.width(), 460);
    EXPECT_EQ(shot.height(), 552);
    const QVariantMap preferences = session.preferences();
    EXPECT_TRUE(QRV::equal(preferences.value("ZQR Active Panel Name"), QStringLiteral("Connection Panel")));
    EXPECT_TRUE(QRV::equal(preferences.value("ZQR Priority"), qint64(0)));
}

TEST(MainWindow, WithoutItsWindowFileOrColourListThereIsNoWindowAndTheProgramRuns) {
    struct Row {
        const char* what;
        std::function<void(const QString& resources)> change;
        const char* error;
    };
    const Row rows[] = {
        {"no Main.plist", [](const QString& r) { QFile::remove(r + "/GUI/Main.plist"); },
         "No main window: the window set \"Main.plist\" could not be built"},
        {"no Colors.plist", [](const QString& r) { QFile::remove(r + "/GUI/Colors.plist"); },
         "No main window: the colour list \"Colors.plist\" could not be read"},
        {"Colors.plist of another shape",
         [](const QString& r) {
             QFile::remove(r + "/GUI/Colors.plist");
             QRV_PropertyList::writeFile(r + "/GUI/Colors.plist", QVariantMap{{"Accent", "RGBA:0:0:255"}});
         },
         "No main window: the colour list \"Colors.plist\" could not be read"},
        {"a main window of another class",
         [](const QString& r) {
             QFile file(r + "/GUI/Main.plist");
             QByteArray plist;
             if (file.open(QIODevice::ReadOnly)) plist = file.readAll();
             file.close();
             plist.replace("<string>MultipartWindow</string>", "<string>Window</string>");
             if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(plist);
         },
         "No main window: \"Main Window\" of \"Main.plist\" is no multipart window"},
        {"Main.plist that is no window set",
         [](const QString& r) {
             QFile file(r + "/GUI/Main.plist");
             file.open(QIODevice::WriteOnly | QIODevice::Truncate);
             file.write("<plist><array><dict><key>Type</key>");
         },
         "No main window: the window set \"Main.plist\" could not be built"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Session session;
        const QString bundle = copyBundle(session.path());
        row.change(bundle + "/Contents/Resources");
        const QString errors = session.runUntilScreenshot(bundle);
        // The event loop ran (the screenshot timer fired in it) and found no window to write.
        EXPECT_TRUE(errors.contains("no visible window")) << errors.toStdString();
        EXPECT_FALSE(QFile::exists(session.screenshot()));
        const QString log = session.log();
        EXPECT_TRUE(log.contains(row.error)) << log.toStdString();
        EXPECT_TRUE(log.contains("Running the application event loop")) << log.toStdString();
    }
}

// A simulated USB modem on ptys, described to the program's simulated device tree.
class SimulatedModem {
public:
    enum Answers { Answering, Silent };
    explicit SimulatedModem(const Session& session, Answers answers = Answering)
        : m_modem(scenario(answers)) {
        EXPECT_TRUE(m_modem.start());
        const QByteArray devices = SimDeviceTree::toJson(
            SimDeviceTree::modem("/sim/usb1-1", 0x12d1, 0x1001, 1, 2,
                                 {{0x00, m_modem.slavePath(0)}, {0x02, m_modem.slavePath(1)}}));
        QDir().mkpath(session.root() + "/etc/qrv-sim");
        QFile file(session.root() + "/etc/qrv-sim/Devices.json");
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        EXPECT_EQ(file.write(devices), devices.size());
    }

private:
    static ModemScenario scenario(Answers answers) {
        ModemScenario s;
        s.ports = 2;
        if (answers == Silent) {
            // Echoed, as a modem's serial line does, and never answered.
            ModemReplyRule never;
            never.regex = QStringLiteral(".*");
            never.noAnswer = true;
            s.overrides.append(never);
        }
        return s;
    }
    ModemSimulator m_modem;
};

// What the window says of the simulator's operator "SimNet" on UMTS with an RSSI of 20 (65 %, four bars),
// ready to connect.
QString readyStatus() {
    return QStringLiteral("Main window status: \"SimNet\", UMTS, 4 of 5 bars, \"Ready to connect\"");
}

// The time of day of the first log line that contains the text (milliseconds), or -1.
qint64 loggedAt(const QString& log, const QString& text) {
    for (const QString& line : log.split(u'\n')) {
        if (!line.contains(text)) continue;
        const QTime time = QTime::fromString(line.left(8), QStringLiteral("HH:mm:ss"));
        return time.isValid() ? time.msecsSinceStartOfDay() : -1;
    }
    return -1;
}

TEST(MainWindow, ShowsTheSimulatedOperatorSignalAndTechnologyOnceTheModemIsUp) {
    Session session;
    SimulatedModem modem(session);
    const QString ready = readyStatus();
    EXPECT_TRUE(session.runUntilLogged({ready})) << session.log().toStdString();
    const QString log = session.log();
    // The window is drawn and shows the operator soon after the modem's initialisation. The log counts whole
    // seconds, and a sanitized build among parallel tests on two busy cores runs many times slower than the
    // program does (the privileged service also starts right after the first paint); bench_mainwindow
    // measures the real figure. The window's first paint and the modem's initialisation run on threads of
    // their own: either may come first.
    const qint64 drawn = loggedAt(log, QStringLiteral("Main window drawn"));
    const qint64 initialised = loggedAt(log, QStringLiteral("Initialized modem"));
    const qint64 shown = loggedAt(log, ready);
    ASSERT_GE(drawn, 0);
    ASSERT_GE(initialised, 0);
    EXPECT_LE(shown - initialised, 12000) << log.toStdString();
}

TEST(MainWindow, ShowsTheConnectionOfTheSimulatedModem) {
    Session session;
    SimulatedModem modem(session);
    const QString connected =
        QStringLiteral("Main window status: \"SimNet\", UMTS, 4 of 5 bars, \"Connected to SimNet\"");
    EXPECT_TRUE(session.runUntilLogged({connected}, {{QStringLiteral("QRV_SIM_CONNECT"), "1"}}))
        << session.log().toStdString();
    const QString log = session.log();
    // Connecting came first, in the status line.
    const qsizetype connecting = log.indexOf(QRegularExpression(R"(Main window status: [^\n]*"Connecting)"));
    EXPECT_GE(connecting, 0) << log.toStdString();
    EXPECT_LT(connecting, log.indexOf("Connected to SimNet"));
}

// A modem that never answers: once initialisation gives it up as not responding, the window says so,
// rather than "starting" for ever.
TEST(MainWindow, ShowsAModemThatNeverAnswersAsNotResponding) {
    Session session;
    SimulatedModem modem(session, SimulatedModem::Silent);
    const QString shown = QStringLiteral("\"The modem does not respond\"\n");
    // Three rounds of synchronisation, each waiting for its answers in vain.
    const bool said = session.runUntilLogged({shown});
    const QString log = session.log();
    ASSERT_TRUE(said) << log.toStdString();
    // It was starting before; the report comes after initialisation gave up.
    const qsizetype starting = log.indexOf(QStringLiteral("\"Starting the modem…\""));
    EXPECT_GE(starting, 0) << log.toStdString();
    EXPECT_LT(starting, log.indexOf(shown));
    EXPECT_LT(log.indexOf(QStringLiteral("does not respond after")), log.indexOf(shown));
}

} // namespace MainWindowTest

TEST(MainWindow, AReadyModemComesBeforeAStrangersLockedWiFiNetwork) {
    MainWindowTest::Session session;
    // The simulated Wi-Fi's own networks: a stranger's locked one ("Neighbour", listed first), an open
    // café and a home network joined before.
    ASSERT_TRUE(QFile::remove(session.root() + "/etc/qrv-sim/WLAN.json"));
    MainWindowTest::SimulatedModem modem(session);
    const QString ready = MainWindowTest::readyStatus();
    // Until the Wi-Fi's networks are listed and the modem is ready: by then a wrong automatic choice would
    // have been made.
    EXPECT_TRUE(session.runUntilLogged({QStringLiteral("WLAN list: ("), ready}))
        << session.log().toStdString();
    const QString log = session.log();
    ASSERT_TRUE(log.contains("WLAN list: (")) << log.toStdString();
    // The modem is the interface the window shows, from the first screen on: the WLAN never became
    // active for its locked network.
    EXPECT_TRUE(log.contains("New active interface: Modem")) << log.toStdString();
    EXPECT_FALSE(log.contains("New active interface: WLAN")) << log.toStdString();
    // What the window shows is logged from its first paint on.
    const qsizetype first = log.indexOf("Main window status: ");
    ASSERT_GE(first, 0);
    EXPECT_GT(first, log.indexOf("Main window drawn"));
    const qsizetype last = log.lastIndexOf("Main window status: ");
    EXPECT_TRUE(log.mid(last).startsWith(ready)) << log.mid(last, 200).toStdString();
    // Nothing was joined, automatically or otherwise.
    EXPECT_FALSE(log.contains("WLAN automatic connection")) << log.toStdString();
}
