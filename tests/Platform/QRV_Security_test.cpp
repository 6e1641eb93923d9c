// The Security service: the sim backend's answers and secrets, the linux backend's mapping onto polkit,
// and the program runner both use. The linux backend's secrets: QRV_SecretServiceLinux_test.cpp.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Security/QRV_Security.h"
#include "Platform/Security/QRV_SecurityLinux.h"
#include "Platform/Security/QRV_SecuritySim.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <unistd.h>

namespace {

using QRV_Security::Answer;

// The process ID defaults to the test's own, so the subject names a live process. The uid is fixed
// at 1000 whoever runs the test, so a run as root still asks as an ordinary user.
QRV_Security::Subject user(pid_t pid = getpid()) {
    QRV_Security::Subject s;
    s.pid = pid;
    s.uid = 1000;
    s.gid = 1000;
    return s;
}

TEST(QRV_SecuritySim, RefusesWhatTheEnvironmentOrTheFileLists) {
    QRV_SecuritySim sim;
    const QString file = QRV_SecuritySim::configurationPath();
    // The loop below deletes and rewrites this file, so the test stops here unless the path begins
    // with the value of QRV_PLATFORM_ROOT.
    ASSERT_TRUE(file.startsWith(QString::fromLocal8Bit(qgetenv("QRV_PLATFORM_ROOT"))));
    struct Case {
        const char* env;         // nullptr: unset
        QVariantList fileRights; // empty: no file
        const char* right;
        Answer expected;
    };
    // The fourth row shows the variable is split at commas and the blanks round a name are
    // dropped. "*" refuses even a right that no constant names. The third and last rows list one
    // right and ask for another, so a refusal must not spread.
    const Case cases[] = {
        {nullptr, {}, QRV_Security::RightAdministrator, Answer::Granted},
        {"system.privilege.admin", {}, QRV_Security::RightAdministrator, Answer::Denied},
        {"system.privilege.admin", {}, QRV_Security::RightLocalUser, Answer::Granted},
        {"a, system.privilege.network ,b", {}, QRV_Security::RightLocalUser, Answer::Denied},
        {"*", {}, "anything", Answer::Denied},
        {nullptr, {QStringLiteral("system.privilege.network")}, QRV_Security::RightLocalUser, Answer::Denied},
        {nullptr,
         {QStringLiteral("system.privilege.network")},
         QRV_Security::RightAdministrator,
         Answer::Granted},
    };
    for (const Case& c : cases) {
        // Both sources are set anew for each row, or a refusal would leak into the next. The one
        // sim object serves all rows, so authorize() has to look at the variable and the file when
        // asked, not when the object is made.
        c.env ? setenv("QRV_SIM_SECURITY_DENY", c.env, 1) : unsetenv("QRV_SIM_SECURITY_DENY");
        QFile::remove(file);
        if (!c.fileRights.isEmpty()) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            ASSERT_TRUE(QRV_PropertyList::writeFile(
                file, QVariantMap{{QStringLiteral("Denied Rights"), c.fileRights}}));
        }
        EXPECT_EQ(sim.authorize(QString::fromLatin1(c.right), user(), false), c.expected)
            << (c.env ? c.env : "") << " " << c.right;
    }
    // The variable and the file outlast this test, and a later one in the same process would meet
    // the refusals.
    unsetenv("QRV_SIM_SECURITY_DENY");
    QFile::remove(file);
}

TEST(QRV_SecuritySim, RunsProgramsInOrderAndStopsAtTheFirstFailure) {
    QRV_SecuritySim sim;
    unsetenv("QRV_SIM_SECURITY_DENY");
    const QString admin = QString::fromLatin1(QRV_Security::RightAdministrator);
    const QString marker = QDir::temp().filePath(QStringLiteral("security-marker"));
    QFile::remove(marker);
    QString error;
    // The marker file proves that the program really ran, since a true answer alone would not.
    EXPECT_TRUE(sim.runAsAdministrator(admin, {{QStringLiteral("/usr/bin/touch"), marker}}, &error))
        << qPrintable(error);
    EXPECT_TRUE(QFileInfo::exists(marker));
    // The marker has to go first: its absence after the next call is what shows that the second
    // program was not started.
    QFile::remove(marker);
    // /bin/false exits with 1, which the error text must carry as "status 1". The touch behind it
    // would succeed, so only stopping at the failure keeps the marker away.
    EXPECT_FALSE(sim.runAsAdministrator(
        admin, {{QStringLiteral("/bin/false")}, {QStringLiteral("/usr/bin/touch"), marker}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("status 1"))) << qPrintable(error);
    EXPECT_FALSE(QFileInfo::exists(marker));
    // With the right refused, not even the first program may run. The error then speaks of the
    // refusal, not of an exit status.
    setenv("QRV_SIM_SECURITY_DENY", "system.privilege.admin", 1);
    EXPECT_FALSE(sim.runAsAdministrator(admin, {{QStringLiteral("/usr/bin/touch"), marker}}, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << qPrintable(error);
    EXPECT_FALSE(QFileInfo::exists(marker));
    unsetenv("QRV_SIM_SECURITY_DENY");
}

TEST(QRV_SecuritySim, SecretsLiveInMemoryOnly) {
    QRV_SecuritySim sim;
    QString error;
    // A secret is found by its two names together. One that was never stored comes back as an
    // empty optional.
    EXPECT_FALSE(sim.findSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), &error).has_value());
    ASSERT_TRUE(sim.storeSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), "1234", &error));
    ASSERT_TRUE(sim.storeSecret(QStringLiteral("WLAN"), QStringLiteral("Home"), "pass phrase", &error));
    // value_or("-") turns a missing secret into a plain mismatch, where value() would throw.
    EXPECT_EQ(sim.findSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), &error).value_or("-"),
              QByteArray("1234"));
    EXPECT_EQ(sim.findSecret(QStringLiteral("WLAN"), QStringLiteral("Home"), &error).value_or("-"),
              QByteArray("pass phrase"));
    EXPECT_TRUE(sim.removeSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), &error));
    // The second removal finds nothing and answers false, so a caller can tell a secret removed
    // from one that was not there.
    EXPECT_FALSE(sim.removeSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), &error));
    EXPECT_FALSE(sim.findSecret(QStringLiteral("PIN"), QStringLiteral("SIM 1"), &error).has_value());
    // Nothing was written anywhere under the platform root.
    EXPECT_TRUE(QDir(QRV_SystemPath(QStringLiteral("/")))
                    .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                    .filter(QStringLiteral("ecret"))
                    .isEmpty());
}

TEST(QRV_SecurityLinux, MapsRightsOntoPolkitAndFailsClosed) {
    EXPECT_EQ(QRV_SecurityLinux::polkitAction(QString::fromLatin1(QRV_Security::RightAdministrator)),
              QStringLiteral("org.freedesktop.policykit.exec"));
    EXPECT_EQ(QRV_SecurityLinux::polkitAction(QString::fromLatin1(QRV_Security::RightLocalUser)),
              QStringLiteral("org.freedesktop.NetworkManager.network-control"));
    EXPECT_EQ(QRV_SecurityLinux::polkitAction(QString::fromLatin1(QRV_Security::RightSystemNetworkSettings)),
              QStringLiteral("org.freedesktop.NetworkManager.settings.modify.system"));
    // A right without a mapping gives an empty action. The authorize() calls below show what
    // follows from it: an ordinary user is denied.
    EXPECT_TRUE(QRV_SecurityLinux::polkitAction(QStringLiteral("made.up")).isEmpty());

    // pkcheck gets the process with its start time, so a reused process ID is a different subject.
    const QString process = QRV_SecurityLinux::pkcheckProcess(user());
    const QStringList parts = process.split(QLatin1Char(','));
    // The form is process ID, start time, uid, joined by commas. This is an ASSERT because the
    // parts are indexed next, and a shorter list would be read past its end.
    ASSERT_EQ(parts.size(), 3) << qPrintable(process);
    EXPECT_EQ(parts[0].toInt(), getpid());
    EXPECT_GT(parts[1].toULongLong(), 0u);
    EXPECT_EQ(parts[2], QStringLiteral("1000"));

    QRV_SecurityLinux linuxBackend;
    QRV_Security::Subject root = user();
    root.uid = 0;
    // A subject with uid 0 is granted even a right that has no polkit action. The process ID is
    // the same in the next call, so the subject's uid makes the difference.
    EXPECT_EQ(linuxBackend.authorize(QStringLiteral("made.up"), root, false), Answer::Granted);
    EXPECT_EQ(linuxBackend.authorize(QStringLiteral("made.up"), user(), false), Answer::Denied);
    // This process ID is above the highest that Linux hands out (4194304), so there is no process
    // to take a start time from. The right does have an action, yet the answer must still be a
    // denial.
    EXPECT_EQ(
        linuxBackend.authorize(QString::fromLatin1(QRV_Security::RightAdministrator), user(999999999), false),
        Answer::Denied);
}

TEST(QRV_Security, RunProgramAnswersTheExitStatus) {
    QString error;
    EXPECT_EQ(QRV_Security::runProgram({QStringLiteral("/bin/true")}, &error), 0);
    EXPECT_EQ(QRV_Security::runProgram(
                  {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("exit 3")}, &error),
              3);
    EXPECT_EQ(QRV_Security::runProgram({QStringLiteral("true")}, &error), -1); // no search of PATH
    // In sh, $$ is the shell's own process ID, so the shell kills itself. A killed program has no
    // exit status, hence -1, which no real status (0 to 255) can be mistaken for, and the error
    // names the signal.
    EXPECT_EQ(QRV_Security::runProgram(
                  {QStringLiteral("/bin/sh"), QStringLiteral("-c"), QStringLiteral("kill -9 $$")}, &error),
              -1);
    EXPECT_TRUE(error.contains(QStringLiteral("signal 9"))) << qPrintable(error);
}

} // namespace
