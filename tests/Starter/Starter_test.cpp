// Ambrel Starter: its alert table and language choice, its environment allow-list, and the built
// executable itself, run as root, set-uid root for another user, and as a plain user who is refused; the
// handle it insists on, the bundle it refuses when others could change it, the set-uid bit that cannot
// work, and a planted plugin folder that must never be loaded as root.
#include "Starter/QRV_Starter.h"
#include "support/TestPaths.h"

#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "support/ForkedRun.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <csignal>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtGui/QGuiApplication>

namespace {

const char* const kGerman = "Diese Anwendung ben\xc3\xb6tigt Administratorrechte um die Installation abzuschliessen";
const char* const kEnglish = "This application requires administrative privileges to complete installation";

TEST(StarterStrings, TheFirstPreferredLanguageTheTableHasWins) {
    struct Case {
        QStringList preferred;
        const char* button;
    };
    const Case cases[] = {
        {{QStringLiteral("de")}, "Beenden"},
        {{QStringLiteral("de_AT.UTF-8")}, "Beenden"},
        {{QStringLiteral("fr")}, "Quit"},
        {{QStringLiteral("ja"), QStringLiteral("fr")}, "Quit"},
        {{QStringLiteral("fr"), QStringLiteral("de")}, "Beenden"},
        {{QStringLiteral("en_GB"), QStringLiteral("de")}, "Quit"},
        {{}, "Quit"},
    };
    for (const Case& c : cases) {
        const QRV_Starter_Strings& row = GetStrings(c.preferred);
        EXPECT_STREQ(row.button, c.button) << qPrintable(c.preferred.join(QLatin1Char(',')));
        EXPECT_STREQ(row.message, std::strcmp(c.button, "Beenden") == 0 ? kGerman : kEnglish);
    }
}

TEST(StarterStrings, PreferredLanguagesComeFromTheLocaleVariables) {
    struct Case {
        const char* language;
        const char* lcAll;
        const char* lang;
        QStringList expected;
    };
    const Case cases[] = {
        {"de:fr", nullptr, "en_US.UTF-8", {QStringLiteral("de"), QStringLiteral("fr"), QStringLiteral("en")}},
        {nullptr, nullptr, "de_DE.UTF-8", {QStringLiteral("de")}},
        {nullptr, "fr_FR", "de_DE", {QStringLiteral("fr"), QStringLiteral("de")}},
        {nullptr, nullptr, "C", {}},
        {nullptr, nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        unsetenv("LC_MESSAGES");
        c.language ? setenv("LANGUAGE", c.language, 1) : unsetenv("LANGUAGE");
        c.lcAll ? setenv("LC_ALL", c.lcAll, 1) : unsetenv("LC_ALL");
        c.lang ? setenv("LANG", c.lang, 1) : unsetenv("LANG");
        EXPECT_EQ(QRV_Starter_PreferredLanguages(), c.expected) << (c.language ? c.language : "") << "/" << (c.lang ? c.lang : "");
    }
    unsetenv("LANGUAGE");
    unsetenv("LC_ALL");
    unsetenv("LANG");
}

TEST(StarterEnvironment, OnlyTheAllowListReachesTheApplication) {
    const std::vector<QByteArray> entries = {
        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7",
        "_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK=36",
        "QRV_LAUNCH_COMMAND=Trashed",
        "QRV Was Launched=yes",
        "QRV_PLATFORM=sim",
        "QRV_PLATFORM_ROOT=/tmp/root",
        "QRV_SIM_SCENARIO=/tmp/s.plist",
        "LANG=de_DE.UTF-8",
        "LC_ALL=de_DE.UTF-8",
        "LC_TIME=C",
        "PATH=/home/user/bin:/usr/bin",
        "LD_PRELOAD=/tmp/evil.so",
        "LD_LIBRARY_PATH=/tmp",
        "HOME=/home/user",
        "QRV_BUNDLE_PATH=/tmp/Evil.app",
        "QRV_PLATFORMX=1",
        "LANGUAGE=de",
        "LC_=x",
        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=9",
        "QRV Was Launched",
        "IFS= ",
    };
    const std::vector<QByteArray> common = {
        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7",
        "_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK=36",
        "QRV_LAUNCH_COMMAND=Trashed",
        "QRV Was Launched=yes",
        "LANG=de_DE.UTF-8",
        "LC_ALL=de_DE.UTF-8",
        "LC_TIME=C",
    };
    std::vector<QByteArray> asRoot = common;
    asRoot.insert(asRoot.begin() + 4,
                  {"QRV_PLATFORM=sim", "QRV_PLATFORM_ROOT=/tmp/root", "QRV_SIM_SCENARIO=/tmp/s.plist"});
    asRoot.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");
    std::vector<QByteArray> asUser = common;
    asUser.push_back("PATH=/usr/sbin:/usr/bin:/sbin:/bin");

    EXPECT_EQ(QRV_Starter_AllowedEnvironment(entries, true), asRoot);
    // A user who is not root himself does not choose the backends of a root process.
    EXPECT_EQ(QRV_Starter_AllowedEnvironment(entries, false), asUser);
}

TEST(StarterBundle, TheBundleIsWhereTheExecutableIs) {
    EXPECT_EQ(QRV_Starter_BundleOf(QStringLiteral("/opt/Ambrel.app/Contents/MacOS/Ambrel Starter")),
              QStringLiteral("/opt/Ambrel.app"));
    EXPECT_EQ(QRV_Starter_BundleOf(QStringLiteral("/usr/bin/Ambrel Starter")), QString());
}

// What the starter is handed in _QRV_FRAMEWORK_PRIVILEGED_HANDLE.
enum class Handle {
    Pair,        // the caller's own end of a connected pair of local stream sockets
    None,        // no variable
    File,        // a regular file
    Pipe,        // the write end of a pipe
    Listening,   // a listening local stream socket
    Datagram,    // one end of a pair of local datagram sockets
    Unconnected, // a local stream socket that is connected to nothing
    RootsPair,   // a connected pair made by root before the caller became another user
};

// Makes the descriptor of that kind in the calling (child) process; -1 for None.
int makeHandle(Handle kind, const QByteArray& scratchFile) {
    int sv[2];
    switch (kind) {
    case Handle::None:
        return -1;
    case Handle::Pair:
    case Handle::RootsPair:
        return socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0 ? sv[1] : -1;
    case Handle::File:
        return open(scratchFile.constData(), O_RDWR | O_CREAT, 0600);
    case Handle::Pipe:
        return pipe(sv) == 0 ? sv[1] : -1;
    case Handle::Listening: {
        // Bound to an abstract name the kernel chooses (a family alone asks for one), then listening.
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        const sa_family_t family = AF_UNIX;
        if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&family), sizeof family) != 0 ||
            listen(fd, 1) != 0)
            return -1;
        return fd;
    }
    case Handle::Datagram:
        return socketpair(AF_UNIX, SOCK_DGRAM, 0, sv) == 0 ? sv[1] : -1;
    case Handle::Unconnected:
        return socket(AF_UNIX, SOCK_STREAM, 0);
    }
    return -1;
}

// A bundle of its own, "Probe.app", in a folder of root's that other users can enter: its application is
// a script that records who it runs as, its arguments and the environment it was given, and beside it a
// copy of the built starter. makeBundle builds it anywhere (a private mount, say).
class StarterRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the starter tests run as root, as the tests do here";
        ASSERT_TRUE(m_dir.isValid());
        chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        makeBundle(m_dir.path());
    }

    static void makeBundle(const QString& top) {
        const QString contents = top + QStringLiteral("/Probe.app/Contents");
        ASSERT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
        QFile info(contents + QStringLiteral("/Info.plist"));
        ASSERT_TRUE(info.open(QIODevice::WriteOnly));
        info.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                   "<key>CFBundleExecutable</key><string>Probe</string>"
                   "<key>CFBundleDisplayName</key><string>Probe Display</string>"
                   "<key>CFBundleName</key><string>Probe</string></dict></plist>\n");
        info.close();
        QFile script(contents + QStringLiteral("/MacOS/Probe"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nout=" + QFile::encodeName(top) +
                     "/probe.txt\ngrep '^Uid:' /proc/$$/status > \"$out\"\nprintf 'arg:%s\\n' \"$0\" \"$@\" "
                     ">> \"$out\"\n"
                     "tr '\\0' '\\n' < /proc/$$/environ | sed 's/^/env:/' >> \"$out\"\n");
        script.close();
        chmod(QFile::encodeName(script.fileName()).constData(), 0755);
        const QString starter = contents + QStringLiteral("/MacOS/Probe Starter");
        ASSERT_TRUE(QFile::copy(TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel Starter"), starter));
        chmod(QFile::encodeName(starter).constData(), 0755);
    }

    QString top() const { return m_dir.path(); }
    QString bundle() const { return m_dir.path() + QStringLiteral("/Probe.app"); }
    QString starter() const { return bundle() + QStringLiteral("/Contents/MacOS/Probe Starter"); }
    QString outputPath() const { return m_dir.path() + QStringLiteral("/probe.txt"); }
    QByteArray output() const {
        QFile f(outputPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void makeSetuidRoot() const {
        const QByteArray path = QFile::encodeName(starter());
        ASSERT_EQ(chown(path.constData(), 0, 0), 0);
        ASSERT_EQ(chmod(path.constData(), 04755), 0);
    }

    struct Result {
        int status = -1;
        QByteArray standardError;
    };
    struct Spec {
        uid_t uid = 0;
        std::vector<QByteArray> environment;
        Handle handle = Handle::Pair;
        bool noNewPrivileges = false;
        QString starter = QString(); // empty: the fixture's
    };
    // Runs a starter as the given user with exactly this environment plus the handle, and the arguments
    // "Probe", "first argument", "--second".
    Result run(const Spec& spec) const {
        const QByteArray path = QFile::encodeName(spec.starter.isEmpty() ? starter() : spec.starter);
        const QByteArray scratch = QFile::encodeName(top() + QStringLiteral("/scratch"));
        std::vector<QByteArray> env = spec.environment;
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(errPipe[1], 2);
            const int rootsHandle = spec.handle == Handle::RootsPair ? makeHandle(spec.handle, scratch) : -1;
            if (spec.uid != 0 &&
                (setgroups(0, nullptr) != 0 || setresgid(spec.uid, spec.uid, spec.uid) != 0 ||
                 setresuid(spec.uid, spec.uid, spec.uid) != 0))
                _exit(90);
            if (spec.noNewPrivileges && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) _exit(92);
            const int handle =
                spec.handle == Handle::RootsPair ? rootsHandle : makeHandle(spec.handle, scratch);
            if (handle >= 0) env.push_back("_QRV_FRAMEWORK_PRIVILEGED_HANDLE=" + QByteArray::number(handle));
            std::vector<char*> envp;
            for (QByteArray& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            char arg0[] = "Probe";
            char arg1[] = "first argument";
            char arg2[] = "--second";
            char* argv[] = {arg0, arg1, arg2, nullptr};
            execve(path.constData(), argv, envp.data());
            _exit(91);
        }
        close(errPipe[1]);
        Result result;
        char buffer[4096];
        ssize_t n;
        while ((n = read(errPipe[0], buffer, sizeof buffer)) > 0) result.standardError.append(buffer, n);
        close(errPipe[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return result;
    }
    Result run(uid_t uid, const std::vector<QByteArray>& environment) const {
        return run(Spec{uid, environment});
    }

    static std::vector<QByteArray> baseEnvironment() {
        return {"QRV Was Launched=yes",
                "QRV_PLATFORM=sim",
                "QRV_PLATFORM_ROOT=/nonexistent-root",
                "LC_MESSAGES=de_DE.UTF-8",
                "LD_LIBRARY_PATH=/nonexistent",
                "QRV_BUNDLE_PATH=/nonexistent/Evil.app",
                "HOME=/root",
                "PATH=/tmp:/usr/bin:/bin",
                "ASAN_OPTIONS=detect_leaks=0"};
    }

private:
    // In /tmp itself: other users must reach it (the tests' own temporary folder is root's alone).
    QTemporaryDir m_dir{QStringLiteral("/tmp/qrv-starter-XXXXXX")};
};

QByteArrayList lines(const QByteArray& text, const char* prefix, bool sorted = true) {
    QByteArrayList out;
    for (const QByteArray& l : text.split('\n'))
        if (l.startsWith(prefix)) out << l.mid(qsizetype(std::strlen(prefix)));
    if (sorted) std::sort(out.begin(), out.end());
    return out;
}

// The environment lines without the handle's number, which differs from run to run.
QByteArrayList environmentLines(const QByteArray& text) {
    QByteArrayList out = lines(text, "env:");
    for (QByteArray& l : out)
        if (l.startsWith("_QRV_FRAMEWORK_PRIVILEGED_HANDLE=")) l = "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=<n>";
    return out;
}

TEST_F(StarterRun, AsRootItExecutesTheApplicationWithArgumentZeroAloneAndTheAllowList) {
    const Result r = run(0, baseEnvironment());
    EXPECT_EQ(r.status, 0) << r.standardError.constData();
    const QByteArray out = output();
    EXPECT_TRUE(out.contains("Uid:\t0\t0\t0\t0")) << out.constData();
    // The caller's arguments never reach a root process; only its argv[0] does.
    EXPECT_EQ(lines(out, "arg:", false).mid(1), QByteArrayList{}) << out.constData();
    EXPECT_EQ(
        environmentLines(out),
        (QByteArrayList{"LC_MESSAGES=de_DE.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                        "QRV Was Launched=yes", "QRV_PLATFORM=sim", "QRV_PLATFORM_ROOT=/nonexistent-root",
                        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=<n>"}));
}

TEST_F(StarterRun, SetUidRootForAnotherUserItBecomesRootEntirelyWithoutTheSimVariables) {
    makeSetuidRoot();
    const Result r = run(65534, baseEnvironment());
    const QByteArray out = output();
    if (out.isEmpty() && r.status == 1 && r.standardError.contains("did not gain root"))
        GTEST_SKIP() << "set-uid programs do not gain root here: " << r.standardError.constData();
    EXPECT_EQ(r.status, 0) << r.standardError.constData();
    EXPECT_TRUE(out.contains("Uid:\t0\t0\t0\t0")) << out.constData();
    EXPECT_EQ(lines(out, "arg:", false).mid(1), QByteArrayList{}) << out.constData();
    EXPECT_EQ(environmentLines(out),
              (QByteArrayList{"LC_MESSAGES=de_DE.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                              "QRV Was Launched=yes", "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=<n>"}));
}

TEST_F(StarterRun, ARefusedUserSeesTheAlertInHisLanguageAndTheStarterEndsWithStatusOne) {
    struct Case {
        const char* locale;
        const char* expected;
    };
    const Case cases[] = {
        {"LANGUAGE=de:en", "Probe Display: Diese Anwendung ben\xc3\xb6tigt Administratorrechte um die Installation "
                           "abzuschliessen [Beenden]"},
        {"LANGUAGE=fr", "Probe Display: This application requires administrative privileges to complete installation [Quit]"},
        {"LANG=ja_JP.UTF-8", "[Quit]"},
    };
    for (const Case& c : cases) {
        std::vector<QByteArray> env = {"QRV_PLATFORM=sim", "QRV_SIM_SECURITY_DENY=system.privilege.admin", c.locale,
                                       "ASAN_OPTIONS=detect_leaks=0"};
        const Result r = run(65534, env);
        EXPECT_EQ(r.status, 1) << c.locale;
        EXPECT_TRUE(r.standardError.contains(c.expected)) << c.locale << "\n" << r.standardError.constData();
        EXPECT_TRUE(output().isEmpty());
    }
}

TEST_F(StarterRun, AnAuthorizationThatChangesNothingEndsInTheAlertNotInALoop) {
    // The sim backend grants the right but runs chown as the user, which fails: the starter must not
    // execute itself again and again.
    const auto start = std::chrono::steady_clock::now();
    const Result r = run(65534, {"QRV_PLATFORM=sim", "LANG=de_DE.UTF-8", "ASAN_OPTIONS=detect_leaks=0"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.standardError.contains("[Beenden]")) << r.standardError.constData();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(starter()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
    EXPECT_TRUE(output().isEmpty());
}

// Without its caller's own connected stream socket the starter executes nothing and asks for nothing.
TEST_F(StarterRun, OnlyTheCallersConnectedStreamSocketIsAHandle) {
    struct Case {
        const char* name;
        Handle handle;
        uid_t uid;
        const char* reason;
    };
    const Case cases[] = {
        {"no handle", Handle::None, 0, "_QRV_FRAMEWORK_PRIVILEGED_HANDLE"},
        {"a file", Handle::File, 0, "not a socket"},
        {"a pipe", Handle::Pipe, 0, "not a socket"},
        {"a listening socket", Handle::Listening, 0, "a listening socket"},
        {"a datagram socket", Handle::Datagram, 0, "not a stream socket"},
        {"a socket connected to nothing", Handle::Unconnected, 0, "not connected"},
        {"root's pair in a user's hands", Handle::RootsPair, 65534,
         "the peer is user 0, not the caller (user 65534)"},
        {"no handle, as a user", Handle::None, 65534, "_QRV_FRAMEWORK_PRIVILEGED_HANDLE"},
    };
    // Set-uid root, so that a user's run takes the root branch where set-uid works here.
    makeSetuidRoot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r =
            run(Spec{c.uid, {"QRV_PLATFORM=sim", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"}, c.handle});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(r.standardError.contains(c.reason)) << r.standardError.constData();
        // Refused before anything else: no alert, no authorization, nothing executed.
        EXPECT_FALSE(r.standardError.contains("[Quit]")) << r.standardError.constData();
        EXPECT_FALSE(r.standardError.contains("chown")) << r.standardError.constData();
        EXPECT_TRUE(output().isEmpty());
    }
}

// Root executes the application only when no one but root can have changed it, its Info.plist or a
// folder on the way; and the starter does not ask for an administrator where it would refuse anyway.
TEST_F(StarterRun, RootRunsOnlyWhatOnlyRootCanChange) {
    struct Case {
        const char* name;
        QString path; // relative to the folder above the bundle
        int mode;     // -1: unchanged
        uid_t owner;  // 0: unchanged
        const char* reason;
    };
    const Case cases[] = {
        {"the application belongs to a user", "Probe.app/Contents/MacOS/Probe", -1, 65534,
         "belongs to user 65534"},
        {"the application is writable by others", "Probe.app/Contents/MacOS/Probe", 0757, 0,
         "writable by users other than root"},
        {"its folder is writable by its group", "Probe.app/Contents/MacOS", 0775, 0,
         "writable by users other than root"},
        {"the bundle belongs to a user", "Probe.app", -1, 65534, "belongs to user 65534"},
        {"the Info.plist belongs to a user", "Probe.app/Contents/Info.plist", -1, 65534,
         "belongs to user 65534"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray path = QFile::encodeName(top() + QLatin1Char('/') + c.path);
        struct stat before {};
        ASSERT_EQ(stat(path.constData(), &before), 0);
        if (c.mode >= 0) {
            ASSERT_EQ(chmod(path.constData(), mode_t(c.mode)), 0);
        }
        if (c.owner != 0) {
            ASSERT_EQ(chown(path.constData(), c.owner, c.owner), 0);
        }

        const Result asRoot = run(0, baseEnvironment());
        EXPECT_EQ(asRoot.status, 1);
        EXPECT_TRUE(asRoot.standardError.contains(c.reason)) << asRoot.standardError.constData();
        EXPECT_TRUE(output().isEmpty());

        // A user is told why once; no administrator is asked to make the starter set-uid there.
        const Result asUser = run(65534, {"QRV_PLATFORM=sim", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"});
        EXPECT_EQ(asUser.status, 1);
        EXPECT_TRUE(asUser.standardError.contains(c.reason)) << asUser.standardError.constData();
        EXPECT_EQ(asUser.standardError.count("[Quit]"), 1) << asUser.standardError.constData();
        EXPECT_FALSE(asUser.standardError.contains("chown")) << asUser.standardError.constData();
        EXPECT_TRUE(output().isEmpty());

        ASSERT_EQ(chmod(path.constData(), before.st_mode & 07777), 0);
        ASSERT_EQ(chown(path.constData(), before.st_uid, before.st_gid), 0);
    }
    // Put back, the bundle runs again: the cases failed for their reason only.
    EXPECT_EQ(run(0, baseEnvironment()).status, 0);
    EXPECT_FALSE(output().isEmpty());
}

// A set-uid bit that cannot take effect is said once; the starter does not ask for an administrator on
// every start.
TEST_F(StarterRun, ASetUidBitThatCannotWorkIsSaidOnceInsteadOfAskingAgain) {
    makeSetuidRoot();
    const Result r =
        run(Spec{65534, {"QRV_PLATFORM=sim", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"}, Handle::Pair, true});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.standardError.count("did not gain root"), 1) << r.standardError.constData();
    EXPECT_EQ(r.standardError.count("[Quit]"), 1) << r.standardError.constData();
    EXPECT_FALSE(r.standardError.contains("chown")) << r.standardError.constData();
    EXPECT_TRUE(output().isEmpty());
}

TEST_F(StarterRun, OnANosuidMountTheStarterSaysSoOnce) {
    // A private mount namespace of a child process: the nosuid mount is seen by no one else.
    const QString mountPoint = top() + QStringLiteral("/nosuid");
    ASSERT_TRUE(QDir().mkpath(mountPoint));
    const ForkedRun child = ForkedRun::run([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", QFile::encodeName(mountPoint).constData(), "tmpfs", MS_NOSUID, "mode=0755") != 0)
            std::_Exit(77);
        makeBundle(mountPoint);
        const QString starterThere = mountPoint + QStringLiteral("/Probe.app/Contents/MacOS/Probe Starter");
        const QByteArray path = QFile::encodeName(starterThere);
        if (chown(path.constData(), 0, 0) != 0 || chmod(path.constData(), 04755) != 0) std::_Exit(78);
        Spec spec{65534, {"QRV_PLATFORM=sim", "LANG=C", "ASAN_OPTIONS=detect_leaks=0"}};
        spec.starter = starterThere;
        const Result r = run(spec);
        std::printf("status %d\n%s", r.status, r.standardError.constData());
        std::printf("output %d\n", int(QFile::exists(mountPoint + QStringLiteral("/probe.txt"))));
        std::fflush(stdout);
        std::_Exit(0);
    });
    if (child.exited && child.exitCode == 77) GTEST_SKIP() << "no private nosuid mount here";
    ASSERT_TRUE(child.exited && child.exitCode == 0) << child.standardError.constData();
    const QByteArray out = child.standardOutput;
    EXPECT_TRUE(out.startsWith("status 1\n")) << out.constData();
    EXPECT_EQ(out.count("mounted nosuid"), 1) << out.constData();
    EXPECT_EQ(out.count("[Quit]"), 1) << out.constData();
    EXPECT_FALSE(out.contains("chown")) << out.constData();
    EXPECT_TRUE(out.contains("output 0\n")) << out.constData();
}

// A user plants a plugin folder and a platform name among the arguments: as root, Qt would load that
// user's library. The plugin leaves a marker as it is loaded; none may appear, whatever the starter is
// given, and the application itself never becomes a root GUI where the starter meant a service.
class PlantedPluginPath : public StarterRun {
protected:
    void SetUp() override {
        StarterRun::SetUp();
        ASSERT_TRUE(QDir().mkpath(pluginFolder()));
        chmod(QFile::encodeName(pluginFolder()).constData(), 0755);
        ASSERT_TRUE(QFile::copy(QStringLiteral(QRV_PROBE_PLUGIN),
                                pluginFolder() + QStringLiteral("/libambrelprobe.so")));
        // The real application, beside a copy of the starter in a bundle of root's.
        const QString contents = top() + QStringLiteral("/Ambrel.app/Contents");
        ASSERT_TRUE(QDir().mkpath(contents + QStringLiteral("/MacOS")));
        ASSERT_TRUE(QFile::copy((TestPaths::bundleDir() + QStringLiteral("/Contents/Info.plist")),
                                contents + QStringLiteral("/Info.plist")));
        const QByteArray app = QFile::encodeName(contents + QStringLiteral("/MacOS/Ambrel"));
        // A link of the same file (it is large); a copy where the folders are on different file systems.
        if (link(QFile::encodeName(TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel")).constData(), app.constData()) != 0) {
            ASSERT_TRUE(
                QFile::copy((TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel")), QFile::decodeName(app)));
        }
        ASSERT_TRUE(
            QFile::copy((TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel Starter")), appStarter()));
        chmod(QFile::encodeName(appStarter()).constData(), 0755);
    }

    QString pluginFolder() const { return top() + QStringLiteral("/plugins"); }
    QString appStarter() const { return top() + QStringLiteral("/Ambrel.app/Contents/MacOS/Ambrel Starter"); }
    QStringList markers() const {
        return QDir(pluginFolder()).entryList({QStringLiteral("loaded-uid-*")}, QDir::Files);
    }

    // Executes the program with the planted arguments as the user, handing it a handle of that kind;
    // answers its status and what arrived on the caller's end of a pair ("Running" from a service).
    struct Outcome {
        int status = -1;
        QString firstMessage;
        QByteArray standardError;
    };
    Outcome plant(const QString& program, uid_t uid, Handle handle) const {
        const QByteArray path = QFile::encodeName(program);
        const QByteArray plugins = QFile::encodeName(pluginFolder());
        const QByteArray scratch = QFile::encodeName(top() + QStringLiteral("/scratch"));
        const ForkedRun child = ForkedRun::run(
            [&] {
                if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 ||
                                 setresuid(uid, uid, uid) != 0))
                    std::_Exit(90);
                int sv[2] = {-1, -1};
                int fd = -1;
                if (handle == Handle::Pair) {
                    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::_Exit(91);
                    fcntl(sv[0], F_SETFD, FD_CLOEXEC);
                    fd = sv[1];
                } else {
                    fd = makeHandle(handle, scratch);
                }
                const pid_t pid = fork();
                if (pid == 0) {
                    QByteArray handleEntry = "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=" + QByteArray::number(fd);
                    QByteArray platform = "QRV_PLATFORM=sim";
                    QByteArray display = "QT_QPA_PLATFORM=ambrelprobe";
                    char* envp[] = {platform.data(), display.data(), fd >= 0 ? handleEntry.data() : nullptr,
                                    nullptr};
                    char a0[] = "Ambrel", a1[] = "-platformpluginpath", a3[] = "-platform",
                         a4[] = "ambrelprobe";
                    char* argv[] = {a0, a1, const_cast<char*>(plugins.constData()), a3, a4, nullptr};
                    execve(path.constData(), argv, envp);
                    _exit(93);
                }
                if (sv[1] >= 0) close(sv[1]);
                QVariant first;
                if (sv[0] >= 0 && QRV_Framework_Privileged_ReadFrame(sv[0], &first) ==
                                      QRV_Framework_Privileged_FrameStatus::Ok)
                    std::printf("first %s\n", qPrintable(first.toString()));
                if (sv[0] >= 0) close(sv[0]); // the service ends with its socket
                int status = 0;
                waitpid(pid, &status, 0);
                std::printf("status %d\n", WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
                std::fflush(stdout);
                std::_Exit(0);
            },
            120000);
        Outcome outcome;
        outcome.standardError = child.standardError;
        for (const QByteArray& line : child.standardOutput.split('\n')) {
            if (line.startsWith("first ")) outcome.firstMessage = QString::fromUtf8(line.mid(6));
            if (line.startsWith("status ")) outcome.status = line.mid(7).toInt();
        }
        return outcome;
    }
};

TEST_F(PlantedPluginPath, NothingThePluginFolderHoldsIsLoadedAsRoot) {
    // The fixture detects a load: a Qt program given these arguments loads the planted library (and then
    // fails, since it is no platform at all).
    const QByteArray plugins = QFile::encodeName(pluginFolder());
    const ForkedRun control = ForkedRun::run([&] {
        char a0[] = "control", a1[] = "-platformpluginpath", a3[] = "-platform", a4[] = "ambrelprobe";
        char* argv[] = {a0, a1, const_cast<char*>(plugins.constData()), a3, a4, nullptr};
        int argc = 5;
        QGuiApplication application(argc, argv);
        std::_Exit(0);
    });
    ASSERT_EQ(markers(), QStringList{QStringLiteral("loaded-uid-0-0")}) << control.standardError.constData();
    QFile::remove(pluginFolder() + QStringLiteral("/loaded-uid-0-0"));

    struct Case {
        const char* name;
        bool throughStarter;
        uid_t uid;
        Handle handle;
        bool service; // the service answers "Running"
    };
    const Case cases[] = {
        {"starter run by root without a handle", true, 0, Handle::None, false},
        {"starter run by root with a pipe", true, 0, Handle::Pipe, false},
        {"starter run by root with its own pair", true, 0, Handle::Pair, true},
        {"set-uid starter run by a user without a handle", true, 65534, Handle::None, false},
        {"set-uid starter run by a user with his own pair", true, 65534, Handle::Pair, true},
        {"the application as root, handed a pipe", false, 0, Handle::Pipe, false},
    };
    const QByteArray starterPath = QFile::encodeName(appStarter());
    ASSERT_EQ(chown(starterPath.constData(), 0, 0), 0);
    ASSERT_EQ(chmod(starterPath.constData(), 04755), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome o = plant(
            c.throughStarter ? appStarter() : top() + QStringLiteral("/Ambrel.app/Contents/MacOS/Ambrel"),
            c.uid, c.handle);
        if (c.uid != 0 && c.service && o.standardError.contains("did not gain root")) {
            std::printf("[ SKIPPED ] %s: set-uid programs do not gain root here\n", c.name);
            continue;
        }
        EXPECT_TRUE(markers().isEmpty()) << qPrintable(markers().join(QLatin1Char(' ')));
        EXPECT_EQ(o.status, 1) << o.standardError.constData();
        // Handed its caller's own pair, the starter runs the service (with argv[0] alone), which says
        // "Running" and ends with its socket.
        EXPECT_EQ(o.firstMessage, c.service ? QStringLiteral("Running") : QString())
            << o.standardError.constData();
        for (const QString& marker : markers())
            QFile::remove(pluginFolder() + QLatin1Char('/') + marker);
    }
}

} // namespace
