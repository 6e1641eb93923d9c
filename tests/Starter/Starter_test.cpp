// Ambrel Starter: its alert table and language choice, its environment allow-list, and the built
// executable itself, run as root, set-uid root for another user, and as a plain user who is refused.
#include "Starter/QRV_Starter.h"
#include "support/TestPaths.h"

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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7", "QRV_LAUNCH_COMMAND=Trashed", "QRV Was Launched=yes",
        "QRV_PLATFORM=sim", "QRV_PLATFORM_ROOT=/tmp/root", "QRV_SIM_SCENARIO=/tmp/s.plist",
        "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_TIME=C",
        "PATH=/home/user/bin:/usr/bin", "LD_PRELOAD=/tmp/evil.so", "LD_LIBRARY_PATH=/tmp", "HOME=/home/user",
        "QRV_BUNDLE_PATH=/tmp/Evil.app", "QRV_PLATFORMX=1", "LANGUAGE=de", "LC_=x", "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=9",
        "QRV Was Launched", "IFS= ",
    };
    const std::vector<QByteArray> common = {
        "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7", "QRV_LAUNCH_COMMAND=Trashed", "QRV Was Launched=yes",
        "LANG=de_DE.UTF-8", "LC_ALL=de_DE.UTF-8", "LC_TIME=C",
    };
    std::vector<QByteArray> asRoot = common;
    asRoot.insert(asRoot.begin() + 3, {"QRV_PLATFORM=sim", "QRV_PLATFORM_ROOT=/tmp/root", "QRV_SIM_SCENARIO=/tmp/s.plist"});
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

// A bundle of its own in a folder other users can enter: "Probe.app" whose application is a script that
// records who it runs as, its arguments and the environment it was given, and beside it a copy of the
// built starter.
class StarterRun : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(geteuid(), 0u) << "the starter tests run as root, as the tests do here";
        ASSERT_TRUE(m_dir.isValid());
        chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
        const QString contents = bundle() + QStringLiteral("/Contents");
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
        script.write("#!/bin/sh\nout=" + QFile::encodeName(outputPath()) +
                     "\ngrep '^Uid:' /proc/$$/status > \"$out\"\nprintf 'arg:%s\\n' \"$@\" >> \"$out\"\n"
                     "tr '\\0' '\\n' < /proc/$$/environ | sed 's/^/env:/' >> \"$out\"\n");
        script.close();
        chmod(QFile::encodeName(script.fileName()).constData(), 0755);
        ASSERT_TRUE(QFile::copy(TestPaths::bundleDir() + QStringLiteral("/Contents/MacOS/Ambrel Starter"), starter()));
        chmod(QFile::encodeName(starter()).constData(), 0755);
    }

    QString bundle() const { return m_dir.path() + QStringLiteral("/Probe.app"); }
    QString starter() const { return bundle() + QStringLiteral("/Contents/MacOS/Probe Starter"); }
    QString outputPath() const { return m_dir.path() + QStringLiteral("/probe.txt"); }
    QByteArray output() const {
        QFile f(outputPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    struct Result {
        int status = -1;
        QByteArray standardError;
    };
    // Runs the copied starter as the given user with exactly this environment.
    Result run(uid_t uid, const std::vector<QByteArray>& environment) const {
        const QByteArray path = QFile::encodeName(starter());
        std::vector<QByteArray> env = environment;
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) return {};
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(errPipe[1], 2);
            if (uid != 0 && (setgroups(0, nullptr) != 0 || setresgid(uid, uid, uid) != 0 || setresuid(uid, uid, uid) != 0))
                _exit(90);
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

    static std::vector<QByteArray> baseEnvironment() {
        return {"_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7", "QRV Was Launched=yes", "QRV_PLATFORM=sim",
                "QRV_PLATFORM_ROOT=/nonexistent-root", "LC_MESSAGES=de_DE.UTF-8", "LD_LIBRARY_PATH=/nonexistent",
                "QRV_BUNDLE_PATH=/nonexistent/Evil.app", "HOME=/root", "PATH=/tmp:/usr/bin:/bin",
                "ASAN_OPTIONS=detect_leaks=0"};
    }

private:
    QTemporaryDir m_dir{QStringLiteral("/tmp/qrv-starter-XXXXXX")};
};

QByteArrayList lines(const QByteArray& text, const char* prefix) {
    QByteArrayList out;
    for (const QByteArray& l : text.split('\n'))
        if (l.startsWith(prefix)) out << l.mid(qsizetype(std::strlen(prefix)));
    std::sort(out.begin(), out.end());
    return out;
}

TEST_F(StarterRun, AsRootItExecutesTheApplicationWithTheAllowListAndTheSameArguments) {
    const Result r = run(0, baseEnvironment());
    EXPECT_EQ(r.status, 0) << r.standardError.constData();
    const QByteArray out = output();
    EXPECT_TRUE(out.contains("Uid:\t0\t0\t0\t0")) << out.constData();
    EXPECT_EQ(lines(out, "arg:"), (QByteArrayList{"--second", "first argument"}));
    EXPECT_EQ(lines(out, "env:"),
              (QByteArrayList{"LC_MESSAGES=de_DE.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                              "QRV Was Launched=yes", "QRV_PLATFORM=sim", "QRV_PLATFORM_ROOT=/nonexistent-root",
                              "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7"}));
}

TEST_F(StarterRun, SetUidRootForAnotherUserItBecomesRootEntirelyWithoutTheSimVariables) {
    const QByteArray path = QFile::encodeName(starter());
    ASSERT_EQ(chown(path.constData(), 0, 0), 0);
    ASSERT_EQ(chmod(path.constData(), 04755), 0);
    const Result r = run(65534, baseEnvironment());
    const QByteArray out = output();
    if (out.isEmpty() && r.status == 1 && r.standardError.contains("Probe Display"))
        GTEST_SKIP() << "set-uid programs do not gain root here: " << r.standardError.constData();
    EXPECT_EQ(r.status, 0) << r.standardError.constData();
    EXPECT_TRUE(out.contains("Uid:\t0\t0\t0\t0")) << out.constData();
    EXPECT_EQ(lines(out, "env:"), (QByteArrayList{"LC_MESSAGES=de_DE.UTF-8", "PATH=/usr/sbin:/usr/bin:/sbin:/bin",
                                                  "QRV Was Launched=yes", "_QRV_FRAMEWORK_PRIVILEGED_HANDLE=7"}));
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

} // namespace
