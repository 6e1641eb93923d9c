// The agents platform layer: the description as an XDG autostart entry, and the linux backend starting
// and stopping a real agent process (a small stand-in program copied into a throw-away bundle).
#include "Platform/Agents/QRV_PlatformAgents.h"

#include "support/TemporaryBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Sets QRV_PLATFORM for the scope.
class PlatformScope {
public:
    // The old value is read in the initializer, before the body overwrites the variable, so the
    // order of the two matters.
    explicit PlatformScope(const char* platform) : m_old(qgetenv("QRV_PLATFORM")) {
        qputenv("QRV_PLATFORM", platform);
    }
    // Runs however the scope is left, also when a failed ASSERT returns early from the test, so
    // the setting does not carry over into the next test of the process.
    ~PlatformScope() { qputenv("QRV_PLATFORM", m_old); }

private:
    QByteArray m_old;
};

// The switches are real booleans and not text, since the round trip below compares whole maps.
QVariantMap description(const QString& label, const QString& bundle, const QString& program) {
    return QVariantMap{
        {QStringLiteral("Label"), label},
        {QStringLiteral("WorkingDirectory"), bundle},
        {QStringLiteral("Program"), program},
        {QStringLiteral("LimitLoadToSessionType"), QStringLiteral("Aqua")},
        {QStringLiteral("RunAtLoad"), true},
        {QStringLiteral("KeepAlive"), false},
        {QStringLiteral("Disabled"), false},
    };
}

// This user's processes running the program, found as the test sees them.
QList<pid_t> processesOf(const QString& program) {
    QList<pid_t> found;
    // QDir::Dirs also lists ".", ".." and named folders such as "sys"; toInt() fails on those and
    // ok stays false, which leaves the numbered process folders.
    QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs)) {
        bool ok = false;
        const pid_t pid = pid_t(entry.toInt(&ok));
        // The link is compared with the full path of the executable, so an equally named program
        // elsewhere does not count. The program file has to stay in place while its processes are
        // looked up: once it is deleted, Linux adds " (deleted)" to the link's target and the
        // comparison fails.
        if (ok && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid)) == program) found << pid;
    }
    return found;
}

bool waitFor(const std::function<bool()>& condition) {
    // The condition is checked before each sleep, so one that already holds costs no time. 300
    // rounds of 10 ms give up after about three seconds.
    for (int i = 0; i < 300; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

TEST(PlatformAgents, TheDescriptionKeepsItsValuesThroughTheAutostartEntry) {
    PlatformScope linux("linux");
    // Each odd character needs its own treatment in an Exec line: space, double quote, dollar,
    // backslash, percent sign and a real line break. In the C++ literal, \\50% is a single
    // backslash before "50%".
    const QString odd = QStringLiteral("/tmp/My \"odd\" $dir\\50%\n/A.app");
    const QVariantMap values = description(QStringLiteral("com.example.odd"), odd,
                                           odd + QStringLiteral("/Contents/MacOS/A Launcher"));
    const QString path = QRV_PlatformAgents::descriptionPath(QString(), QStringLiteral("com.example.odd"));
    EXPECT_EQ(path,
              qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.example.odd.desktop"));
    // A home folder that is given wins over XDG_CONFIG_HOME: the path goes through its .config
    // folder. Only the empty home above follows the variable.
    EXPECT_EQ(QRV_PlatformAgents::descriptionPath(QStringLiteral("/home/other"), QStringLiteral("x")),
              QStringLiteral("/home/other/.config/autostart/x.desktop"));

    // What a write cut short left where the file system had the copy named goes; look-alikes stay.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // The leftover is the description's name plus a dot and six characters. The look-alike carries
    // one more suffix, so a clean-up that only compared the beginning of the name would wrongly
    // take it too.
    const QString leftover = path + QStringLiteral(".Ab12Cd");
    const QString lookAlike = path + QStringLiteral(".Ab12Cd.note");
    for (const QString& planted : {leftover, lookAlike}) {
        QFile file(planted);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // Access and modification time are both put an hour (3600 s) back, so neither file looks
        // like one that is being written right now. Nothing is written to the files afterwards
        // that would renew the time.
        const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
        ASSERT_EQ(::futimens(file.handle(), old), 0);
    }

    // This one call is expected both to write the entry and to clear the leftover next to it; the
    // checks below cover the two effects.
    ASSERT_TRUE(QRV_PlatformAgents::writeDescription(path, values));
    EXPECT_EQ(QRV_PlatformAgents::readDescription(path), values);
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo::exists(lookAlike));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
    // One line per key: the newline in the path is escaped, the program is one quoted argument with its
    // quote, dollar and backslash escaped and its percent sign doubled.
    EXPECT_TRUE(text.contains(
        "\nExec=\"/tmp/My \\\\\"odd\\\\\" \\\\$dir\\\\\\\\50%%\\n/A.app/Contents/MacOS/A Launcher\"\n"))
        << text.toStdString();
    // The line breaks on both sides make this a match of the whole line, so a longer key or value
    // would not pass.
    EXPECT_TRUE(text.contains("\nHidden=false\n"));
    EXPECT_TRUE(text.contains("\nX-GNOME-Autostart-enabled=true\n"));

    // A file that is not such a description reads as none.
    QFile other(path);
    // The replacement is a well-formed desktop entry with an Exec line, so having the right group
    // is not enough to be read as a description. It is closed before the reading because QFile
    // buffers what is written.
    ASSERT_TRUE(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
    other.write("[Desktop Entry]\nExec=foo\n");
    other.close();
    EXPECT_TRUE(QRV_PlatformAgents::readDescription(path).isEmpty());
    EXPECT_TRUE(QRV_PlatformAgents::removeDescription(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(QRV_PlatformAgents::removeDescription(path)) << "nothing left to remove is no failure";
}

TEST(PlatformAgents, SimWritesUnderThePlatformRootAndRecords) {
    PlatformScope sim("sim");
    // The recorded events are static and shared by the whole process; without clearing them the
    // count of three below would depend on which tests ran earlier.
    QRV_PlatformAgents::simClearEvents();
    const QString path = QRV_PlatformAgents::descriptionPath(QString(), QStringLiteral("com.example.sim"));
    EXPECT_TRUE(path.startsWith(qEnvironmentVariable("QRV_PLATFORM_ROOT") + QLatin1Char('/')))
        << path.toStdString();
    QString error;
    // This refused load is recorded as well and becomes events[0] below.
    EXPECT_FALSE(QRV_PlatformAgents::load(path, &error)) << "no description, nothing to load";
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(QRV_PlatformAgents::writeDescription(
        path, description(QStringLiteral("com.example.sim"), QStringLiteral("/b"),
                          QStringLiteral("/b/Contents/MacOS/B Launcher"))));
    EXPECT_TRUE(QRV_PlatformAgents::load(path));
    EXPECT_EQ(QRV_PlatformAgents::simLoaded(), QList<QString>{path});
    // Loading goes by path but removal by label: the label alone has to take the loaded path off
    // the list.
    EXPECT_TRUE(QRV_PlatformAgents::remove(QStringLiteral("com.example.sim")));
    EXPECT_TRUE(QRV_PlatformAgents::simLoaded().isEmpty());
    const auto events = QRV_PlatformAgents::simEvents();
    // The refused load, the good load and the removal make three; finding the path and writing the
    // description record nothing. ASSERT stops here on a mismatch, before the indexing below could
    // run past the end.
    ASSERT_EQ(events.size(), 3);
    EXPECT_EQ(events[0].action, QStringLiteral("load"));
    EXPECT_FALSE(events[0].succeeded);
    EXPECT_TRUE(events[1].succeeded);
    EXPECT_EQ(events[2].action, QStringLiteral("remove"));
    EXPECT_EQ(events[2].argument, QStringLiteral("com.example.sim"));
}

TEST(PlatformAgents, WritingFailsWhenTheFolderCannotBeMade) {
    PlatformScope linux("linux");
    QTemporaryDir dir;
    // A file where the autostart folder belongs.
    QFile blocker(dir.filePath(QStringLiteral("autostart")));
    // A regular file in the folder's place makes creating the folder fail for every user, whereas
    // missing write permission would not stop root.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(QRV_PlatformAgents::writeDescription(
        dir.filePath(QStringLiteral("autostart/x.desktop")),
        description(QStringLiteral("x"), QStringLiteral("/b"), QStringLiteral("/b/p")), &error));
    EXPECT_FALSE(error.isEmpty());
}

class LinuxAgentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFileInfo::exists(QStringLiteral("/usr/bin/yes"))) GTEST_SKIP() << "no stand-in program";
        // A fresh UUID gives each test its own label and so its own autostart entry and bundle,
        // which keeps repeated or parallel runs apart.
        label = QStringLiteral("org.example.agent-") + QUuid::createUuid().toString(QUuid::Id128);
        bundleInfo =
            std::make_unique<TemporaryBundle>(QVariantMap{{QStringLiteral("CFBundleIdentifier"), label}});
        ASSERT_TRUE(QDir().mkpath(bundleInfo->path() + QStringLiteral("/Contents/MacOS")));
        // A program that runs until it is stopped stands in for the launcher agent.
        program = bundleInfo->path() + QStringLiteral("/Contents/MacOS/Test Launcher");
        // A copy and not a link: /proc shows the resolved executable, so a link would appear as
        // /usr/bin/yes and could not be told from other processes. QFile::copy takes the
        // permissions along, so the copy can be executed.
        ASSERT_TRUE(QFile::copy(QStringLiteral("/usr/bin/yes"), program));
        path = QRV_PlatformAgents::descriptionPath(QString(), label);
        ASSERT_TRUE(
            QRV_PlatformAgents::writeDescription(path, description(label, bundleInfo->path(), program)));
    }
    void TearDown() override {
        // Whatever this test started and left running.
        for (const pid_t pid : processesOf(program))
            ::kill(pid, SIGKILL);
    }

    // As the first member it is set before SetUp runs and restored last, after TearDown and after
    // the bundle is gone, so every platform call of the fixture goes to the linux backend.
    PlatformScope linux{"linux"};
    QString label;
    // Held by pointer because the bundle needs the label, which SetUp makes first. It lives until
    // the fixture is destroyed, after TearDown.
    std::unique_ptr<TemporaryBundle> bundleInfo;
    QString program;
    QString path;
};

TEST_F(LinuxAgentTest, LoadStartsTheAgentOnceInTheBundleAndUnloadStopsIt) {
    QString error;
    ASSERT_TRUE(QRV_PlatformAgents::load(path, &error)) << error.toStdString();
    // A new process shows its own executable only once the program has been executed, so the test
    // polls for it.
    ASSERT_TRUE(waitFor([&] { return processesOf(program).size() == 1; }));
    const pid_t pid = processesOf(program).constFirst();
    EXPECT_EQ(QFile::symLinkTarget(QStringLiteral("/proc/%1/cwd").arg(pid)), bundleInfo->path());

    // Loading what runs already starts no second agent.
    EXPECT_TRUE(QRV_PlatformAgents::load(path));
    // A wrongly started second agent needs a moment to show up in /proc; counting at once could
    // miss it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(processesOf(program).size(), 1);

    // There is no waiting between this call and the next check: the process must be gone by the
    // time unload returns.
    EXPECT_TRUE(QRV_PlatformAgents::unload(path, &error)) << error.toStdString();
    EXPECT_TRUE(processesOf(program).isEmpty());
    EXPECT_TRUE(QRV_PlatformAgents::unload(path)) << "nothing running is stopped already";
}

TEST_F(LinuxAgentTest, RemoveStopsTheAgentOfTheLabelWhateverItsDescriptionSays) {
    ASSERT_TRUE(QRV_PlatformAgents::load(path));
    ASSERT_TRUE(waitFor([&] { return processesOf(program).size() == 1; }));
    // The description no longer names the program (the bundle moved): the label still finds it.
    ASSERT_TRUE(QRV_PlatformAgents::removeDescription(path));
    // With the description gone, unload has no program to go by: it reports success and leaves the
    // agent running, as the count of one shows. Only remove with the agent's own label, further
    // down, stops it.
    EXPECT_TRUE(QRV_PlatformAgents::unload(path));
    EXPECT_EQ(processesOf(program).size(), 1);
    EXPECT_TRUE(QRV_PlatformAgents::remove(QStringLiteral("org.example.some-other-label")));
    EXPECT_EQ(processesOf(program).size(), 1);
    EXPECT_TRUE(QRV_PlatformAgents::remove(label));
    EXPECT_TRUE(processesOf(program).isEmpty());
}

TEST_F(LinuxAgentTest, LoadReportsAProgramThatCannotStart) {
    // SetUp has already written the description, so load finds a valid one and fails at the
    // program itself; the error has to name that file.
    ASSERT_TRUE(QFile::remove(program));
    QString error;
    EXPECT_FALSE(QRV_PlatformAgents::load(path, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Test Launcher"))) << error.toStdString();
}

} // namespace
