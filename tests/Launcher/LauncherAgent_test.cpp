// The launcher agent as its users see it: the built "Ambrel Launcher" run in a bundle of its own (a
// recording stand-in for the application), with the simulated device tree, real folder moves and its
// log file.
#include "Launcher/QRV_LauncherAgent.h"

#include "support/FrameworkTestThread.h"
#include "support/SimDeviceTree.h"
#include "support/TemporaryBundle.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The name holds a space, so it is handed to QProcess::setProgram as part of one path and not as a
// command line, where it would be split into two words.
const QString kAgentExecutable = QStringLiteral("Ambrel Launcher");

// Devices.xml with a watched modem (12d1:1001) and whatever else a test adds.
QByteArray launcherDevicesXml(const QByteArray& extra = QByteArray(), bool withModem = true) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Devices>\n";
    // The modem comes first in the list, so a test that reads the identities in order finds
    // 12d1:1001 at index 0 and its own additions after it.
    if (withModem) xml += "  <Device Name=\"Modem\"><USB Vendor=\"0x12d1\" Product=\"0x1001\"/></Device>\n";
    // The extra text goes in as it stands, so a caller passes whole Device elements; passing false
    // for withModem makes them the entire list.
    xml += extra;
    xml += "</Devices>\n";
    return xml;
}

// One run of the agent: a home, a bundle whose application records every start (command, whether
// "QRV Was Launched" was set, the path it was started from), the simulated device tree.
class LauncherAgentSession {
public:
    // Puts the whole bundle on disk before any process exists: Info.plist, the device list and an
    // executable script in place of the application. The flag ends up under "QRV Uninstaller
    // Launcher" and decides whether the agent also watches the bundle's own folder.
    explicit LauncherAgentSession(bool uninstallMonitoring,
                                  const QByteArray& devicesXml = launcherDevicesXml(),
                                  const QString& bundleName = QStringLiteral("Test.app")) {
        // The bundle sits one level down, in "Apps", so that a test can also rename the folder
        // above it without leaving the temporary directory.
        bundle = m_dir.path() + "/Apps/" + bundleName;
        QDir().mkpath(bundle + "/Contents/MacOS");
        // The identifier also names the preferences file in setMode() and the log folder in
        // logPath(); changing it here alone would leave the agent without its mode and the tests
        // without its log.
        QVariantMap info{{"CFBundleIdentifier", "com.example.launchertest"},
                         {"CFBundleExecutable", "TestApp"},
                         {"QRV Uninstaller Launcher", uninstallMonitoring}};
        writeTestFile(bundle + "/Contents/Info.plist", TemporaryBundle::plist(info));
        writeTestFile(bundle + "/Contents/Resources/Devices.xml", devicesXml);
        const QString app = bundle + "/Contents/MacOS/TestApp";
        // "${QRV_LAUNCH_COMMAND-none}" yields "none" when the variable is unset, but an empty text
        // when it is set and empty. "QRV Was Launched" contains spaces and cannot be read as a
        // shell variable, so the script searches its raw environment in /proc, turning the NUL
        // separators into line breaks; grep -c then prints 1 or 0. "$0" is the path the script was
        // started from.
        writeTestFile(app, "#!/bin/sh\n"
                           "printf '%s %s %s\\n' \"${QRV_LAUNCH_COMMAND-none}\" "
                           "\"$(tr '\\0' '\\n' < /proc/$$/environ | grep -c '^QRV Was Launched=yes$')\" "
                           "\"$0\" >> \"$QRV_TEST_RECORD\"\n");
        ::chmod(QFile::encodeName(app).constData(), 0755);
        QDir().mkpath(home());
        QDir().mkpath(config());
    }

    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString platformRoot() const { return m_dir.path() + "/root"; }
    QString record() const { return m_dir.path() + "/starts.txt"; }
    QString logPath() const { return home() + "/.com.example.launchertest/Kelvaro-Launcher.Log"; }
    // Has to agree with the XDG_DATA_HOME set in start(); a bundle renamed into this folder then
    // counts as trashed and not as moved.
    QString trashFiles() const { return home() + "/.local/share/Trash/files"; }

    // The value is a complete plist element and not a number, so a test can also store a wrong
    // type such as "<string>three</string>". The tests call this before start().
    void setMode(const QByteArray& plistValue) {
        writeTestFile(config() + "/com.example.launchertest.plist",
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                      "<key>QRV Launcher Mode</key>" +
                          plistValue + "</dict></plist>\n");
    }
    // Writes the full list of present devices to the file below the root that start() passes to
    // the agent.
    void plugIn(const SimDeviceTree::Entries& devices) {
        writeTestFile(platformRoot() + "/etc/qrv-sim/Devices.json", SimDeviceTree::toJson(devices));
    }

    // Runs the agent against this session's folders. ASSERT_TRUE leaves only this function when
    // the process does not start; the calling test continues and fails at its next wait.
    void start() {
        // Starts from the surrounding environment, so that things like PATH remain available, and
        // then overrides what must point into the temporary directory.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("XDG_DATA_HOME", home() + "/.local/share");
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QRV_PLATFORM_ROOT", platformRoot());
        env.insert("QRV_BUNDLE_PATH", bundle);
        env.insert("QRV_TEST_RECORD", record());
        // A leftover value on purpose: a start without a command must be recorded as "none", which
        // happens only if the agent does not hand this one down to the application.
        env.insert("QRV_LAUNCH_COMMAND", "stale");
        // A scenario set around the test run must not reach the agent.
        env.remove("QRV_SIM_SCENARIO");
        agent.setProcessEnvironment(env);
        agent.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/" + kAgentExecutable);
        // The agent's error output appears in the test's own output, which helps when a wait runs
        // out.
        agent.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        agent.start();
        ASSERT_TRUE(agent.waitForStarted(10000)) << qPrintable(agent.errorString());
    }

    // One element per recorded line. A missing file means that nothing was started yet and gives
    // an empty list, so this can be polled from the beginning.
    QStringList starts() const {
        QFile file(record());
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    // Returns as soon as at least this many lines exist, so a surplus start goes unnoticed here; a
    // test that needs the exact number compares the size of starts() afterwards.
    bool waitForStarts(int count) {
        return QTest::qWaitFor([&] { return starts().size() >= count; }, 30000);
    }
    QString log() const {
        QFile file(logPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Polls the file anew on each round, since another process writes it; a log that does not
    // exist yet reads as a null text and simply does not match.
    bool waitForLog(const QString& text) {
        return QTest::qWaitFor([&] { return log().contains(text); }, 30000);
    }

    // Members are destroyed in reverse order, so m_dir would delete the folders before QProcess
    // gets to end the agent. Killing it in the destructor's body makes sure nothing still runs in
    // them.
    ~LauncherAgentSession() {
        if (agent.state() != QProcess::NotRunning) {
            agent.kill();
            agent.waitForFinished(10000);
        }
    }

    // The path at construction; it does not follow a rename, so tests that move the bundle keep
    // the new path themselves.
    QString bundle;
    QProcess agent;

private:
    QTemporaryDir m_dir;
};

// The default product matches the modem in launcherDevicesXml(), 12d1:1001, so the device counts
// as described unless a caller passes another product.
SimDeviceTree::Entries launcherPresentModem(quint16 product = 0x1001) {
    return {SimDeviceTree::usbDevice("/sys/devices/usb1/1-1", 0x12d1, product, 1, 5)};
}

} // namespace

TEST(LauncherAgent, LoginWithADescribedModemPresentStartsTheApplicationTwice) {
    ensureCoreApplication();
    LauncherAgentSession session(false);
    // Mode 3 is bit 1, start for a described device, plus bit 2, start at login. Both apply here,
    // hence two starts.
    session.setMode("<integer>3</integer>");
    session.plugIn(launcherPresentModem());
    session.start();
    ASSERT_TRUE(session.waitForStarts(2)) << session.starts().join(" / ").toStdString();
    const QString app = session.bundle + "/Contents/MacOS/TestApp";
    // Both lines must be "none 1 <path>": "none" proves that the "stale" command from start() was
    // dropped, 1 that the mark was set.
    for (const QString& line : session.starts())
        EXPECT_EQ(line.toStdString(), ("none 1 " + app).toStdString())
            << "started without a command, with \"QRV Was Launched\"";
    // The device watch keeps the agent running.
    EXPECT_EQ(session.agent.state(), QProcess::Running);
    EXPECT_TRUE(session.log().contains("12d1 1001"));
}

TEST(LauncherAgent, ModeOutsideItsBitsCountsAsNoneAndTheAgentEndsAtOnce) {
    ensureCoreApplication();
    // The value -1 has every bit set, so masking it would give 3 and start the application; it
    // must be rejected as a whole. The modem is plugged in to make such a start visible.
    const QByteArray modes[] = {"<integer>128</integer>", "<integer>-1</integer>", "<string>three</string>",
                                "<integer>0</integer>"};
    for (const QByteArray& mode : modes) {
        SCOPED_TRACE(mode.toStdString());
        // A new session for each mode brings a new directory, so no log or record of the previous
        // round can influence the result.
        LauncherAgentSession session(false);
        session.setMode(mode);
        session.plugIn(launcherPresentModem());
        session.start();
        ASSERT_TRUE(session.agent.waitForFinished(30000));
        // Checked before the code, because the exit code of a crashed process has no meaning.
        EXPECT_EQ(session.agent.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(session.agent.exitCode(), 0);
        EXPECT_TRUE(session.starts().isEmpty());
    }
}

TEST(LauncherAgent, MovingTheBundleStartsItWithMovedAndTrashingItWithTrashed) {
    ensureCoreApplication();
    LauncherAgentSession session(true);
    // Mode 0 asks for no start at all; the agent stays alive just because the session was created
    // with uninstall monitoring on.
    session.setMode("<integer>0</integer>");
    session.plugIn(launcherPresentModem());
    session.start();
    // The rename must come after the watch is in place; an earlier one could go unnoticed and the
    // wait below would run out.
    ASSERT_TRUE(session.waitForLog("Watching")) << session.log().toStdString();

    const QString moved = QFileInfo(session.bundle).absolutePath() + "/Moved.app";
    ASSERT_TRUE(QDir().rename(session.bundle, moved));
    // Waiting after each move keeps the record in the order of the moves, so that index 0, 1 and 2
    // below belong to the first, second and third rename.
    ASSERT_TRUE(session.waitForStarts(1));
    // value(0) gives an empty text for a missing element where operator[] would not be allowed.
    // The expected path is the new one: the application is started from where it now lies.
    EXPECT_EQ(session.starts().value(0).toStdString(),
              ("Moved 1 " + moved + "/Contents/MacOS/TestApp").toStdString());

    // Moving a folder above the bundle moves the bundle too.
    const QString apps = QFileInfo(moved).absolutePath();
    const QString renamedApps = apps + " 2";
    ASSERT_TRUE(QDir().rename(apps, renamedApps));
    ASSERT_TRUE(session.waitForStarts(2));
    EXPECT_EQ(session.starts().value(1).toStdString(),
              ("Moved 1 " + renamedApps + "/Moved.app/Contents/MacOS/TestApp").toStdString());

    // QDir::rename does not create parent folders, so the trash has to exist before the bundle is
    // moved into it.
    ASSERT_TRUE(QDir().mkpath(session.trashFiles()));
    const QString trashed = session.trashFiles() + "/Moved.app";
    ASSERT_TRUE(QDir().rename(renamedApps + "/Moved.app", trashed));
    ASSERT_TRUE(session.waitForStarts(3));
    EXPECT_EQ(session.starts().value(2).toStdString(),
              ("Trashed 1 " + trashed + "/Contents/MacOS/TestApp").toStdString());
    // The present modem started nothing: mode 0 has no device bit.
    EXPECT_EQ(session.starts().size(), 3) << session.starts().join(" / ").toStdString();
}

TEST(LauncherAgent, UsbElementWithoutProductIsNotWatched) {
    ensureCoreApplication();
    // The only identity lacks "Product"; a device 19d2:0000 is present, which a missing attribute read as
    // 0 would match. With nothing to watch the agent ends with status 1 and starts nothing.
    LauncherAgentSession session(false,
                                 launcherDevicesXml("  <Device><USB Vendor=\"0x19d2\"/></Device>\n", false));
    // Device bit only. With the login bit added, the application would start once regardless of
    // the device list and hide what is tested.
    session.setMode("<integer>1</integer>");
    session.plugIn({SimDeviceTree::usbDevice("/sys/devices/usb1/1-2", 0x19d2, 0x0000, 1, 6)});
    session.start();
    ASSERT_TRUE(session.agent.waitForFinished(30000));
    EXPECT_EQ(session.agent.exitCode(), 1);
    EXPECT_TRUE(session.starts().isEmpty());
    // The vendor must not be logged either, which shows that the incomplete element was dropped
    // while reading and not merely unmatched later.
    EXPECT_FALSE(session.log().contains("19d2"));
}

TEST(LauncherAgent, ReadsOnlyIdentitiesWithNumericVendorAndProduct) {
    QTemporaryDir resources;
    writeTestFile(
        resources.path() + "/Devices.xml",
        launcherDevicesXml("  <Device><USB Vendor=\"0x19d2\"/><USB Vendor=\"0x19d2\" Product=\"zz\"/>"
                           "<USB Product=\"0x0031\"/><USB Vendor=\"6610\" Product=\"0x0031\"/></Device>\n"));
    // Of the five USB elements, three lack a number: one has no product, one has "zz" and one has
    // no vendor. The modem and the last element remain.
    const auto identities = QRV_LauncherAgent::DescribedIdentities(resources.path());
    // Fatal on purpose, since the lines below index into the result.
    ASSERT_EQ(identities.size(), 2u);
    EXPECT_EQ(identities[0].vendor, 0x12d1u);
    EXPECT_EQ(identities[0].product, 0x1001u);
    // Without "0x" the text is read as decimal: 6610 is 0x19d2. The product beside it has the
    // prefix and is read as hexadecimal, 0x31.
    EXPECT_EQ(identities[1].vendor, 6610u);
    EXPECT_EQ(identities[1].product, 0x31u);
}

TEST(LauncherAgent, LogIsPrivateAndEscapesWhatItWrites) {
    ensureCoreApplication();
    // A bundle folder whose name holds a line break: the logged command line must stay one line.
    LauncherAgentSession session(false, launcherDevicesXml(), QStringLiteral("Odd\nName.app"));
    // Login bit only, and no device is plugged in: the agent starts the application once and then
    // has nothing to watch, so it ends with 0.
    session.setMode("<integer>2</integer>");
    session.start();
    ASSERT_TRUE(session.agent.waitForFinished(30000));
    EXPECT_EQ(session.agent.exitCode(), 0);
    // The application is a process of its own and may still be writing when the agent has ended.
    // The script records the line break unescaped, so this one start gives two elements in
    // starts(); waiting for one is enough.
    ASSERT_TRUE(session.waitForStarts(1));
    const QString log = session.log();
    EXPECT_TRUE(log.contains("Odd\\nName.app/Contents/MacOS/TestApp")) << log.toStdString();
    // Each line is a time such as 12:34:56, then "|||", then text. An unescaped break would leave
    // a line beginning with "Name.app", which has no time and fails.
    const QRegularExpression linePattern("^\\d\\d:\\d\\d:\\d\\d\\|\\|\\|[^\\n]*$");
    for (const QString& line : log.split('\n', Qt::SkipEmptyParts))
        EXPECT_TRUE(linePattern.match(line).hasMatch()) << line.toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(session.logPath()).constData(), &info), 0);
    // The mask removes the file type bits; what remains must be read and write for the owner and
    // nothing for group or others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(LauncherAgent, ModeAndTrashReadings) {
    struct ModeCase {
        QVariant stored;
        int mode;
    };
    // Valid modes run from 0 to 3. The value 4 is refused although neither known bit is set in it,
    // while the text "1" and the floating-point 2.0 are accepted as numbers.
    const ModeCase modes[] = {
        {QVariant(qint64(3)), 3},    {QVariant(qint64(2)), 2}, {QVariant(qint64(128)), 0},
        {QVariant(qint64(-1)), 0},   {QVariant(qint64(4)), 0}, {QVariant(QString("1")), 1},
        {QVariant(QString("x")), 0}, {QVariant(), 0},          {QVariant(2.0), 2}};
    for (const auto& c : modes)
        EXPECT_EQ(QRV_LauncherAgent::LauncherModeOf(c.stored), c.mode) << qPrintable(c.stored.toString());

    // CommandForNewPath runs inside the test process here, so the path follows this process's
    // environment and not the one a session sets up.
    const QString dataHome = qEnvironmentVariable("XDG_DATA_HOME").isEmpty()
                                 ? QDir::homePath() + "/.local/share"
                                 : qEnvironmentVariable("XDG_DATA_HOME");
    struct PathCase {
        QString path;
        const char* command;
    };
    // Covers the trash in the home folder and both forms on other volumes, ".Trash-<uid>" and
    // ".Trash/<uid>". "TrashCan" begins with the same letters but is another folder, so comparing
    // a mere prefix would answer wrongly.
    const PathCase paths[] = {
        {dataHome + "/Trash/files/Ambrel.app", "Trashed"},
        {QString("/media/stick/.Trash-%1/files/Ambrel.app").arg(::getuid()), "Trashed"},
        {"/media/stick/.Trash/1000/files/Ambrel.app", "Trashed"},
        {dataHome + "/TrashCan/Ambrel.app", "Moved"},
        {"/opt/Apps/Ambrel.app", "Moved"},
    };
    for (const auto& c : paths)
        EXPECT_EQ(QRV_LauncherAgent::CommandForNewPath(c.path), c.command) << qPrintable(c.path);
}
