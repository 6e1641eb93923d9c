// The log as a tester sees it: the lines in the log file and on the standard error stream. The level mask
// is read once per process, so every case that logs runs in a forked child of its own; the parent only
// prepares the bundle and the user defaults and reads what the child wrote.
#include "Core/QRV_Framework_Log.h"

#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/ForkedRun.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <ctime>
#include <thread>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const double kTime = 1700000000.25; // a fixed moment for lines whose time is checked

// Gives the clock as the log prints it: local time in whole seconds, so the quarter second of
// kTime is dropped.
QString expectedClock(double seconds) {
    const std::time_t whole = std::time_t(seconds);
    struct tm local {};
    localtime_r(&whole, &local);
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    return QString::fromLatin1(buffer);
}

// Each test starts without a log file. The usual path is runWithMask, which prepares the defaults
// and runs the child, followed by entryLines or logLines on what the child left behind.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_logPath = QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log"));
        QDir().mkpath(QFileInfo(m_logPath).path());
        QFile::remove(m_logPath);
    }

    // Runs body in a child whose "Kelvaro-Logging" is mask (absent when invalid).
    ForkedRun runWithMask(const QVariant& mask, const std::function<void()>& body) {
        QVariantMap defaults;
        // An absent mask and a mask of 0 are different things: without the key nothing goes to the
        // file, while 0 admits every level.
        if (mask.isValid()) defaults.insert(QStringLiteral("Kelvaro-Logging"), mask);
        // The defaults must be on disk before the child starts, because the child reads its mask
        // at the first entry.
        m_bundle.writeUserDefaults(defaults);
        ForkedRun run = ForkedRun::run(body);
        // An EXPECT is used because the ASSERT macros return without a value and do not compile in
        // a function that returns one.
        EXPECT_TRUE(run.exited) << "child ended by signal " << run.signal << "\n"
                                << run.standardError.constData();
        return run;
    }

    bool logExists() const { return QFile::exists(m_logPath); }

    QStringList logLines() const {
        QFile file(m_logPath);
        // A file that cannot be opened gives an empty list, so a missing log shows up as a wrong
        // number of lines.
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        // The newline after the last entry leaves an empty piece at the end. It is dropped so that
        // the size of the list is the number of lines.
        if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
        return lines;
    }

    // The lines after the header.
    QStringList entryLines() const {
        QStringList lines = logLines();
        // Only a header on the first line is removed. After two children have written to the same
        // file, the second header is still among the entries.
        if (!lines.isEmpty() && lines.first().startsWith(QLatin1String("***** "))) lines.removeFirst();
        return lines;
    }

    // The build ID is what the header of the log must show.
    TemporaryBundle m_bundle{
        QVariantMap{{QStringLiteral("QRV Build ID"), QStringLiteral("TEST-42")},
                    {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Log Test")}}};
    QString m_logPath;
};

// Writes one entry for each level from 0 to 5, with fixed place, thread and time, so that only the
// level tells the lines apart.
void logEveryLevel() {
    for (int level = 0; level <= 5; ++level)
        QRV_Framework_Log_Internal("Core/Sample", 10, "Sample::run", QStringLiteral("T"), kTime, level,
                                   "level %d", level);
}

// Level n is admitted by bit 1 << n, so 12 = 4 + 8 lets milestones (2) and AT commands (3)
// through.
TEST_F(LogTest, ATCommandLineOfNamedThreadHasNoSourcePartAndShowsEscapedModemBytes) {
    const ForkedRun run = runWithMask(12, [] {
        std::thread worker([] {
            // The name belongs to the thread that sets it, so it is set on the worker and not
            // before the thread starts.
            QRV_Framework_SetThreadName(QStringLiteral("USB 12d1:1001"));
            QRV_Framework_Log_Internal(__FILE__, __LINE__, __PRETTY_FUNCTION__, QString(), kTime,
                                       QRV_Log_ATCommands, "%@",
                                       QRV_Framework_Log_ModemData(QByteArray("AT\r\n")));
        });
        worker.join();
    });
    const QStringList lines = entryLines();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    // The modem bytes are escaped twice. The carriage return first becomes \0d, then the escaping
    // of the message doubles the backslash, and the file holds \\0d. An AT command has nothing
    // between the two colons, where other levels show their place.
    EXPECT_EQ(lines[0], expectedClock(kTime) + QStringLiteral("|ATCommands|USB 12d1:1001|:: AT\\\\0d\\\\0a"));
    // Only errors are copied to the standard error stream.
    EXPECT_TRUE(run.standardError.isEmpty()) << run.standardError.constData();
}

TEST_F(LogTest, OtherLevelsNameFileLineAndShortFunction) {
    // The first entry passes a full path and a full signature to show how both are cut down; the
    // second goes through the macro, which fills in place and time by itself.
    runWithMask(0, [] {
        QRV_Framework_SetThreadName(QStringLiteral("Worker"));
        QRV_Framework_Log_Internal(
            "/somewhere/src/Core/QRV_Framework_Storage.cpp", 42,
            "static void QRV_Framework_Storage::SetElement(const QString&, const QVariant&)", QString(),
            kTime, QRV_Log_Milestone, "value %d of %@", 7, QStringLiteral("x"));
        QRV_Log(QRV_Log_Trace, "from the macro");
    });
    const QStringList lines = entryLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0],
              expectedClock(kTime) + QStringLiteral("|Milestone|Worker|Core/QRV_Framework_Storage:42("
                                                    "QRV_Framework_Storage::SetElement): value 7 of x"));
    // The macro's line number and time change from build to build and run to run, so they are
    // matched by shape. TestBody is the method into which GoogleTest puts the body of a test.
    const QRegularExpression macroLine(QStringLiteral(
        R"(^\d\d:\d\d:\d\d\|Trace\|Worker\|tests/Core/QRV_Framework_Log_test:\d+\(\S+::TestBody\): from the macro$)"));
    EXPECT_TRUE(macroLine.match(lines[1]).hasMatch()) << lines[1].toStdString();
}

TEST_F(LogTest, MaskDecidesWhatReachesFileAndStandardError) {
    struct Row {
        const char* name;
        QVariant mask; // invalid: "Kelvaro-Logging" absent
        std::vector<int> levelsInFile;
    };
    // Each expected list follows from the bits: 2 is 1 << 1 and admits level 1, and 12 admits 2
    // and 3. A string of digits counts like the number, while text that is no number counts as no
    // mask at all.
    const Row rows[] = {
        {"absent", QVariant(), {}},
        {"0 is everything", 0, {0, 1, 2, 3, 4, 5}},
        {"12 is milestones and AT commands", 12, {2, 3}},
        {"32 is errors only", 32, {5}},
        {"decimal string", QStringLiteral("12"), {2, 3}},
        {"string 0", QStringLiteral("0"), {0, 1, 2, 3, 4, 5}},
        {"hand-edited text reads as absent", QStringLiteral("lots"), {}},
        {"bit 1 only", 2, {1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The log is appended to, so lines of the row before would be counted again.
        QFile::remove(m_logPath);
        const ForkedRun run = runWithMask(row.mask, logEveryLevel);
        if (row.levelsInFile.empty()) {
            EXPECT_FALSE(logExists());
        } else {
            const QStringList lines = entryLines();
            // The size is asserted because the loop below indexes the lines by the expected
            // levels.
            ASSERT_EQ(lines.size(), qsizetype(row.levelsInFile.size()))
                << lines.join(QLatin1Char('\n')).toStdString();
            for (std::size_t i = 0; i < row.levelsInFile.size(); ++i)
                EXPECT_TRUE(
                    lines[qsizetype(i)].endsWith(QStringLiteral(": level %1").arg(row.levelsInFile[i])) ||
                    lines[qsizetype(i)].endsWith(QStringLiteral(":: level %1").arg(row.levelsInFile[i])))
                    << lines[qsizetype(i)].toStdString();
        }
        // Whatever the mask, the error and nothing else reaches the standard error stream.
        const QByteArray errorLine =
            (expectedClock(kTime) + QStringLiteral("|Error|T|Core/Sample:10(Sample::run): level 5\n"))
                .toUtf8();
        // Full equality shows both that the error got through, even with masks such as 12 that
        // keep it out of the file, and that no other level did. The fixed time makes the exact
        // text predictable.
        EXPECT_EQ(run.standardError, errorLine);
    }
}

TEST_F(LogTest, AnErrorMetWhileTheMaskIsReadIsNotLost) {
    // Damaged preferences: reading the mask is the first read of the user defaults, and what it finds
    // is an error of its own. It reaches the standard error stream once, however often the preferences
    // are read; the mask reads as absent, so no file is made.
    m_bundle.writeUserDefaults({});
    QFile prefs(m_bundle.userDefaultsPath());
    ASSERT_TRUE(prefs.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The text breaks off after the key, with neither value nor closing tags, so it cannot be
    // parsed.
    prefs.write("<?xml version=\"1.0\"?><plist><dict><key>Kelvaro-Logging</key>");
    prefs.close();
    // The child is started directly, since runWithMask would write the defaults again and mend the
    // damage.
    const ForkedRun run = ForkedRun::run([] {
        QRV_Log(QRV_Log_Trace, "first entry");
        // If every read reported the damage anew, these would add further lines to the two
        // expected ones.
        for (int i = 0; i < 5; ++i)
            (void)QRV_UserDefaults::standard().objectForKey(QStringLiteral("Anything"));
        QRV_Log(QRV_Log_Error, "later error");
    });
    ASSERT_TRUE(run.exited) << run.standardError.constData();
    const QStringList lines =
        QString::fromUtf8(run.standardError).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // One line is the report about the defaults and the other is the error logged at the end. The
    // trace entry leaves no line, as it is no error and there is no mask to admit it.
    ASSERT_EQ(lines.size(), 2) << run.standardError.constData();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("|Error|")) &&
                lines[0].contains(QStringLiteral("Unable to read the user defaults")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": later error"))) << lines[1].toStdString();
    EXPECT_FALSE(logExists());
}

TEST_F(LogTest, ALogThatCannotBeOpenedIsReportedOnceAndTriedAgainNowAndThen) {
    // The link points to a name where nothing exists, so a log written through it would show up as
    // a new file there.
    const QString target = QFileInfo(m_logPath).path() + QStringLiteral("/elsewhere");
    ASSERT_TRUE(QFile::link(target, m_logPath));
    const QString logPath = m_logPath;
    const ForkedRun run = runWithMask(0, [logPath] {
        // The clock must be in place before the first entry. It moves only when told to, so the
        // wait before the next attempt costs the test no time.
        auto clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(clock);
        // Every one of these entries fails to reach the file, yet the failure may be reported only
        // once.
        for (int i = 0; i < 128; ++i)
            QRV_Log(QRV_Log_Trace, "entry %d", i);
        // The link goes; the log is not tried again at once, but after a while it is.
        QFile::remove(logPath);
        // The clock has not moved since the failed attempt, so this entry is lost even though the
        // link is gone.
        QRV_Log(QRV_Log_Trace, "too soon");
        // Now the waiting time is over, and the next entry opens the file.
        clock->advance(60000);
        QRV_Log(QRV_Log_Trace, "tried again");
    });
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_EQ(run.standardError.count(QFile::encodeName(m_logPath) + ": "), 1)
        << run.standardError.constData();
    const QStringList lines = entryLines();
    // Entries lost while the file could not be opened are not made up for later; the file holds
    // its header and the last entry.
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(": tried again"))) << lines[0].toStdString();
}

// One entry must stay one line whatever the message holds, because readers of the log split it at
// line breaks.
TEST_F(LogTest, MessageIsEscapedToOneLine) {
    struct Row {
        QString message;
        QString logged;
    };
    // Line breaks, tabs and backslashes get their short escapes, and other control characters
    // three octal digits: 0x1b is 27, which is 033. DEL and letters beyond ASCII are left as they
    // are.
    const Row rows[] = {
        {QStringLiteral("two\nlines"), QStringLiteral("two\\nlines")},
        {QStringLiteral("back\\slash"), QStringLiteral("back\\\\slash")},
        {QStringLiteral("cr\rtab\t"), QStringLiteral("cr\\rtab\\t")},
        {QString(QChar(1)) + QStringLiteral("x") + QChar(0x1b), QStringLiteral("\\001x\\033")},
        {QStringLiteral("DEL\x7f and \u00e9\u4e2d stay"), QStringLiteral("DEL\x7f and \u00e9\u4e2d stay")},
        {QString(), QString()},
    };
    // The child is forked and so has its own copy of the rows, which makes capturing them by
    // reference sound.
    runWithMask(0, [&rows] {
        for (const Row& row : rows)
            QRV_Framework_Log_Internal("Misc/Sample", 1, "f", QStringLiteral("T"), kTime, QRV_Log_Trace, "%@",
                                       row.message);
        // A null format is allowed and gives an entry with an empty message.
        QRV_Framework_Log_Internal("Misc/Sample", 2, "f", QStringLiteral("T"), kTime, QRV_Log_Trace, nullptr);
    });
    const QStringList lines = entryLines();
    // The one line more is the entry with the null format.
    ASSERT_EQ(lines.size(), qsizetype(std::size(rows)) + 1);
    const QString prefix = expectedClock(kTime) + QStringLiteral("|Trace|T|Misc/Sample:1(f): ");
    for (std::size_t i = 0; i < std::size(rows); ++i)
        EXPECT_EQ(lines[qsizetype(i)], prefix + rows[i].logged) << "row " << i;
    EXPECT_EQ(lines.last(), expectedClock(kTime) + QStringLiteral("|Trace|T|Misc/Sample:2(f): "));
}

TEST_F(LogTest, EachProcessOpeningTheFileWritesItsHeader) {
    // The file is not removed between the two runs, so it ends up as header, entry, header, entry.
    for (int i = 0; i < 2; ++i)
        runWithMask(0, [] { QRV_Framework_Log_Internal("A/B", 1, "f", QStringLiteral("T"), 0, 2, "entry"); });
    const QStringList lines = logLines();
    ASSERT_EQ(lines.size(), 4);
    // The launch time changes with every run and is matched by shape, down to the sign and four
    // digits of the time zone.
    const QRegularExpression header(QStringLiteral(
        R"(^\*\*\*\*\* Application build TEST-42 launched \d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4} \*\*\*\*\*$)"));
    EXPECT_TRUE(header.match(lines[0]).hasMatch()) << lines[0].toStdString();
    EXPECT_TRUE(header.match(lines[2]).hasMatch()) << lines[2].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QLatin1String("|Milestone|T|A/B:1(f): entry")));
}

TEST_F(LogTest, FileIsPrivateAndALinkAtItsPlaceIsNotFollowed) {
    // With a umask of 0 the system takes no permission away, so the 0600 found below must come
    // from the log itself.
    runWithMask(0, [] {
        ::umask(0);
        QRV_Log(QRV_Log_Trace, "private");
    });
    struct stat st {};
    // lstat describes what stands at the name itself and would not follow a link.
    ASSERT_EQ(::lstat(QFile::encodeName(m_logPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Someone else's link at the log's name: nothing is written through it, the failure is reported and
    // errors still reach the standard error stream.
    QFile::remove(m_logPath);
    const QString target = QFileInfo(m_logPath).path() + QStringLiteral("/victim");
    // The target must not exist beforehand, or its presence after the run would prove nothing.
    QFile::remove(target);
    ASSERT_TRUE(QFile::link(target, m_logPath));
    const ForkedRun run = runWithMask(0, [] { QRV_Log(QRV_Log_Error, "through a link"); });
    EXPECT_FALSE(QFile::exists(target));
    // The report begins with the path of the log, so a reader can see which file could not be
    // used.
    EXPECT_TRUE(run.standardError.contains(QFile::encodeName(m_logPath) + ": "))
        << run.standardError.constData();
    EXPECT_TRUE(run.standardError.contains("through a link"));

    // A file that is already there keeps its contents and is made private.
    QFile::remove(m_logPath);
    {
        // The file is made first and then given the mode 0644, so the log has to tighten a file it
        // did not create.
        QFile file(m_logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("earlier\n");
    }
    ::chmod(QFile::encodeName(m_logPath).constData(), 0644);
    runWithMask(0, [] { QRV_Log(QRV_Log_Trace, "appended"); });
    const QStringList lines = logLines();
    // The three are the earlier line, the header of the new process and its entry.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QStringLiteral("earlier"));
    EXPECT_TRUE(lines[2].endsWith(QLatin1String(": appended")));
    ASSERT_EQ(::lstat(QFile::encodeName(m_logPath).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Someone else's file at the shared name (made before this user's first start) must not silence the log:
// it goes to a file in the user's runtime folder, else in a private folder of the user's beside the
// shared name, and the standard error stream says where, once. Neither folder is used when it is not
// private: with both taken the log goes to a folder of a fresh name that the process made itself.
TEST_F(LogTest, AFileOfAnotherUserAtTheNameSendsTheLogToAFileOfTheUsersOwn) {
    // Another user is needed to own the file; the account "nobody" is used for that.
    const struct passwd* nobody = ::getpwnam("nobody");
    ASSERT_TRUE(nobody);
    {
        QFile file(m_logPath);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("theirs\n");
    }
    ::chmod(QFile::encodeName(m_logPath).constData(), 0644);
    // Only a privileged process may give a file away. Without that right the situation cannot be
    // set up, and the test is skipped instead of failing.
    if (::chown(QFile::encodeName(m_logPath).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
        GTEST_SKIP() << "giving a file to another user needs root";

    const QString runtime = QDir::tempPath() + QStringLiteral("/runtime");
    // The folder's name ends in the effective user ID, so two users do not compete for the same
    // folder.
    const QString privateFolder =
        QFileInfo(m_logPath).path() + QStringLiteral("/Kelvaro-") + QString::number(::geteuid());
    // A row says which of the two folders can be used, and where the log must end up as a result.
    struct Row {
        const char* what;
        bool runtimeSet;
        mode_t runtimeMode;
        bool privateFolderTaken;
        QString expected; // empty: a fresh folder of the private folder's name and a suffix
    };
    // The runtime folder comes first, but only when it is set and closed to others: with 0755 it
    // is passed over. The private folder comes next, and when it belongs to someone else a new one
    // is made.
    const Row rows[] = {
        {"the runtime folder", true, 0700, false, runtime + QStringLiteral("/Kelvaro.Log")},
        {"no runtime folder", false, 0700, false, privateFolder + QStringLiteral("/Kelvaro.Log")},
        {"a runtime folder others can enter", true, 0755, false,
         privateFolder + QStringLiteral("/Kelvaro.Log")},
        {"the private folder taken as well", false, 0700, true, QString()},
        {"both taken, and a runtime folder others can enter", true, 0755, true, QString()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows leave folders with changed modes and owners behind, so both are taken away
        // before each row.
        QDir(runtime).removeRecursively();
        QDir(privateFolder).removeRecursively();
        // The folder is created first and gets its mode by a separate chmod, which the umask does
        // not affect.
        ASSERT_TRUE(QDir().mkpath(runtime));
        ::chmod(QFile::encodeName(runtime).constData(), row.runtimeMode);
        if (row.privateFolderTaken) {
            ASSERT_TRUE(QDir().mkpath(privateFolder));
            // The folder has the right name but the wrong owner, so the log must not settle in it.
            ASSERT_EQ(::chown(QFile::encodeName(privateFolder).constData(), nobody->pw_uid, nobody->pw_gid),
                      0);
        }
        const bool runtimeSet = row.runtimeSet;
        // The environment is changed inside the child, so neither the parent nor the next row sees
        // it.
        const ForkedRun run = runWithMask(0, [runtime, runtimeSet] {
            if (runtimeSet)
                ::setenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime).constData(), 1);
            else
                ::unsetenv("XDG_RUNTIME_DIR");
            QRV_Log(QRV_Log_Trace, "first");
            QRV_Log(QRV_Log_Error, "second");
        });
        EXPECT_EQ(logLines(), QStringList{QStringLiteral("theirs")}) << "their file is left alone";
        const QByteArray report = QFile::encodeName(m_logPath) + ": another user's file";
        // Two entries are logged but the report appears once, so it belongs to opening the log and
        // not to each entry.
        EXPECT_EQ(run.standardError.count(report), 1) << run.standardError.constData();
        EXPECT_TRUE(run.standardError.contains("second")) << "errors still reach the standard error stream";
        QString expected = row.expected;
        if (expected.isEmpty()) {
            // With the right to give files away the process could most likely write in here too,
            // so a missing file shows that the log itself stayed out.
            EXPECT_FALSE(QFile::exists(privateFolder + QStringLiteral("/Kelvaro.Log")))
                << "theirs is left alone";
            EXPECT_FALSE(QFile::exists(runtime + QStringLiteral("/Kelvaro.Log")));
            // The name of the new folder cannot be known beforehand, so it is read from the
            // report: the private folder's name, a dash and six letters or digits. The fixed part
            // is escaped because paths may hold characters with a meaning in patterns.
            const QRegularExpression fresh(QRegularExpression::escape(QString::fromUtf8(report) +
                                                                      QStringLiteral(": logging to ") +
                                                                      privateFolder) +
                                           QStringLiteral("(-[A-Za-z0-9]{6})/Kelvaro.Log\\n"));
            const auto m = fresh.match(QString::fromUtf8(run.standardError));
            ASSERT_TRUE(m.hasMatch()) << run.standardError.constData();
            const QString folder = privateFolder + m.captured(1);
            struct stat st {};
            // lstat is used so that a link to a folder would not pass for a folder.
            ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            // The wider mask 07777 also takes in the set-ID and sticky bits, so the mode must be
            // exactly 0700.
            EXPECT_EQ(st.st_mode & 07777, 0700u);
            EXPECT_EQ(st.st_uid, ::geteuid());
            // From here on the row with the new folder is checked like the others, with the path
            // found in the report.
            expected = folder + QStringLiteral("/Kelvaro.Log");
        }
        EXPECT_TRUE(run.standardError.contains(report + ": logging to " + QFile::encodeName(expected)))
            << run.standardError.constData();
        EXPECT_EQ(run.standardError.count(": logging to "), 1) << "said once";
        QFile own(expected);
        ASSERT_TRUE(own.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(own.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The header, the trace entry and the error are all there, so the entry that brought the
        // switch about was not lost.
        ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(lines[0].startsWith(QLatin1String("***** Application build TEST-42")));
        EXPECT_TRUE(lines[1].endsWith(QLatin1String(": first")));
        EXPECT_TRUE(lines[2].endsWith(QLatin1String(": second")));
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &st), 0);
        // The log in the user's own folder is as private as the one at the shared name.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(st.st_uid, ::geteuid());
    }
}

// Eight threads write 300 long lines each at the same time. Every line must come out whole, and
// the lines of one thread must keep their order; between threads the order is free.
TEST_F(LogTest, LinesOfManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kLines = 300;
    runWithMask(0, [] {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t] {
                // The name ties each line to its thread: W2 writes the payload of 400 times c,
                // since 'a' + 2 is c.
                QRV_Framework_SetThreadName(QStringLiteral("W%1").arg(t));
                const QString payload(400, QChar(u'a' + t));
                for (int i = 0; i < kLines; ++i)
                    QRV_Log(QRV_Log_Error, "%d %@", i, payload);
            });
        }
        // All threads must be done before the child ends, and a thread that is still joinable must
        // not be destroyed.
        for (auto& thread : threads)
            thread.join();
    });
    const QStringList lines = entryLines();
    // 8 * 300 = 2400 lines; a larger or smaller number means lines were split, joined or lost.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    // The pattern covers the whole line and wants exactly 400 letters, so a line mixed with
    // another fails either here or in the comparison of the payload.
    const QRegularExpression shape(
        QStringLiteral(R"(^\d\d:\d\d:\d\d\|Error\|W(\d)\|[^|]+\): (\d+) ([a-h]{400})$)"));
    // Holds for each thread the number its next line must carry.
    std::vector<int> next(kThreads, 0);
    for (const QString& line : lines) {
        const auto m = shape.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.left(200).toStdString();
        const int t = m.captured(1).toInt();
        EXPECT_EQ(m.captured(3), QString(400, QChar(u'a' + t)));
        EXPECT_EQ(m.captured(2).toInt(), next[t]++); // each thread's lines in its own order
    }
}

// ModemData turns raw bytes into readable text, and the log then escapes that text like any other
// message.
TEST_F(LogTest, ModemDataRendering) {
    struct Row {
        QByteArray data;
        QString rendered;
    };
    // A CR or NUL at the very end is dropped, but CR LF stays visible as \0d\0a. Bytes from 0x80
    // up are written in hex, and DEL stays. The length is given where the data holds a NUL, which
    // would otherwise end the literal. The PIN is masked in the same step.
    const Row rows[] = {
        {QByteArray("AT\r"), QStringLiteral("AT")},
        {QByteArray("AT\r\n"), QStringLiteral("AT\\0d\\0a")},
        {QByteArray("OK\0", 3), QStringLiteral("OK")},
        {QByteArray("\r\nOK\r\n"), QStringLiteral("\\0d\\0aOK\\0d\\0a")},
        {QByteArray("\x7f\x80\xff", 3), QStringLiteral("\x7f\\80\\ff")},
        {QByteArray(), QString()},
        {QByteArray("AT+CPIN=\"1234\"\r"), QStringLiteral("AT+CPIN=\"****\"")},
    };
    // 8 is 1 << 3, the bit for AT commands alone.
    runWithMask(8, [&rows] {
        for (const Row& row : rows)
            QRV_Framework_Log_Internal("A/B", 1, "f", QStringLiteral("T"), kTime, 3, "%@",
                                       QRV_Framework_Log_ModemData(row.data));
    });
    const QStringList lines = entryLines();
    ASSERT_EQ(lines.size(), qsizetype(std::size(rows)));
    const QString prefix = expectedClock(kTime) + QStringLiteral("|ATCommands|T|:: ");
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        QString escaped = rows[i].rendered;
        // The table shows the rendering itself; in the file every backslash of it is doubled, so
        // \0d is expected as \\0d.
        escaped.replace(QLatin1String("\\"), QLatin1String("\\\\"));
        EXPECT_EQ(lines[qsizetype(i)], prefix + escaped) << "row " << i;
    }

    // With a mask of 32 AT commands are not logged, and the rendering is replaced by a fixed text.
    // The call is made in the child because the mask is read once per process.
    const ForkedRun disabled =
        runWithMask(32, [] { std::fputs(qPrintable(QRV_Framework_Log_ModemData("AT\r")), stdout); });
    EXPECT_EQ(disabled.standardOutput, QByteArray("Logging Disabled"));
}

TEST_F(LogTest, InvalidLevelIsFatalOnlyWhenAdmitted) {
    // A mask of 0 admits level 6 too, so the entry gets as far as the check of the level, which
    // ends the process with status 1.
    const ForkedRun admitted = runWithMask(0, [] { QRV_Log(6, "no such level"); });
    EXPECT_EQ(admitted.exitCode, 1);
    EXPECT_TRUE(admitted.standardError.contains("Assertion Failed:\nDebugging/Logging:314"))
        << admitted.standardError.constData();

    // The run before may have made the file, and the last check is about the second run alone.
    QFile::remove(m_logPath);
    // The mask 12 does not have bit 6 set, so the entry is dropped before its level is looked at.
    const ForkedRun ignored = runWithMask(12, [] { QRV_Log(6, "no such level"); });
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_FALSE(logExists());
}

TEST_F(LogTest, ForwarderReceivesEveryRecordAndNothingIsWritten) {
    // No mask is set, which would keep everything out of the file, yet the forwarder gets both
    // records.
    const ForkedRun run = runWithMask(QVariant(), [] {
        // A QVariantMap is walked in the order of its keys. Each field is closed by a bar, and the
        // line break after the last bar ends the record.
        QRV_Framework_Log_SetForwarder([](const QVariantMap& record) {
            for (auto it = record.begin(); it != record.end(); ++it)
                std::printf("%s=%s|", qPrintable(it.key()), qPrintable(it.value().toString()));
            std::printf("\n");
        });
        // A time of 0 asks for the current time, which is checked below.
        QRV_Framework_Log_Internal("/x/src/Privileged/QRV_Framework_Privileged.cpp", 12,
                                   "int QRV_Framework_Privileged::Process(const QVariantMap&)", QString(), 0,
                                   QRV_Log_Calls, "request %@", QStringLiteral("a\nb"));
        // Level 9 would be fatal in a process that admits it and writes its own log; here it
        // passes on unchanged.
        QRV_Framework_Log_Internal("A/B", 1, "f", QString(), 5.5, 9, nullptr); // no mask, no level check
    });
    EXPECT_FALSE(logExists());
    // The split is at bar and line break together, because the first message holds a line break of
    // its own: records travel unescaped.
    const QStringList records =
        QString::fromUtf8(run.standardOutput).split(QStringLiteral("|\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(records.size(), 2) << run.standardOutput.constData();
    const QString first = records[0];
    EXPECT_TRUE(first.contains(QLatin1String("Entry class=0|"))) << first.toStdString();
    EXPECT_TRUE(first.contains(QLatin1String("Function name=QRV_Framework_Privileged::Process|")));
    EXPECT_TRUE(first.contains(QLatin1String("Source file=Privileged/QRV_Framework_Privileged|")));
    EXPECT_TRUE(first.contains(QLatin1String("Message=request a\nb|")));
    EXPECT_TRUE(first.contains(QLatin1String("Source line=12|")));
    const QRegularExpression time(QStringLiteral("Time=(\\d+(\\.\\d+)?)"));
    const auto m = time.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    // The time was taken in the child a moment ago; a minute leaves room for a slow machine.
    EXPECT_NEAR(m.captured(1).toDouble(), double(std::time(nullptr)), 60.0);
    EXPECT_TRUE(records[1].contains(QLatin1String("Entry class=9|"))) << records[1].toStdString();
    // The null format arrives as an empty message.
    EXPECT_TRUE(records[1].contains(QLatin1String("Message=|")));
    EXPECT_TRUE(records[1].contains(QLatin1String("Time=5.5")));
}

// The privileged service knows the application's mask: entries the application would drop are not made,
// so a costly argument is never even described; errors always travel.
TEST_F(LogTest, ForwarderWithTheApplicationsMaskMakesOnlyWhatTheApplicationKeeps) {
    const ForkedRun run = runWithMask(QVariant(), [] {
        // Printing from description() shows on the output whether, and when, the argument was
        // turned into text.
        struct Counting : QRV_Object {
            QString description() const override {
                std::printf("described|");
                return QStringLiteral("costly");
            }
        };
        const QVariant costly = QRV::wrap(std::make_shared<Counting>());
        QRV_Framework_Log_SetForwarder(
            [](const QVariantMap& record) {
                std::printf("record %s|", qPrintable(record.value(QStringLiteral("Entry class")).toString()));
            },
            quint32(1) << QRV_Log_Milestone);
        // The mask has only bit 2, so of the five levels the milestone passes by the mask and the
        // error in spite of it. The other three must not lead to a call of description().
        for (int level : {QRV_Log_Calls, QRV_Log_Trace, QRV_Log_Milestone, QRV_Log_ATCommands, QRV_Log_Error})
            QRV_Framework_Log_Internal("A/B", 1, "f", QString(), kTime, level, "%@", costly);
        std::printf("\n");
    });
    // The order shows that the argument is described before the record is handed over, and once
    // per record.
    EXPECT_EQ(run.standardOutput, QByteArray("described|record 2|described|record 5|\n"));
    EXPECT_FALSE(logExists());
}

// The name is looked for in the argument of the call, then in the thread's own name, then at the
// provider; when none has one it stays empty.
TEST_F(LogTest, ThreadNameFallsBackToRegistryIDThenEmpty) {
    runWithMask(0, [] {
        QRV_Framework_Log_Internal("A/B", 1, "f", QString(), kTime, 1, "no name");
        // The provider is asked only for want of a better name, so it changes the second entry and
        // the last, but not the two between.
        QRV_Framework_Log_SetThreadIDProvider([] { return QStringLiteral("Main"); });
        QRV_Framework_Log_Internal("A/B", 1, "f", QString(), kTime, 1, "registry");
        QRV_Framework_SetThreadName(QStringLiteral("Serial Ports"));
        QRV_Framework_Log_Internal("A/B", 1, "f", QString(), kTime, 1, "own name");
        // The name given with the call wins over the one the thread has set.
        QRV_Framework_Log_Internal("A/B", 1, "f", QStringLiteral("Privileged Process"), kTime, 1, "argument");
        // A null name takes the thread's own name away, and the provider counts again.
        QRV_Framework_SetThreadName(QString());
        QRV_Framework_Log_Internal("A/B", 1, "f", QString(), kTime, 1, "removed");
    });
    const QStringList lines = entryLines();
    ASSERT_EQ(lines.size(), 5);
    const QString clock = expectedClock(kTime);
    // The two bars side by side are the empty name; the field itself stays, so the number of
    // fields does not change.
    EXPECT_EQ(lines[0], clock + QStringLiteral("|Trace||A/B:1(f): no name"));
    EXPECT_EQ(lines[1], clock + QStringLiteral("|Trace|Main|A/B:1(f): registry"));
    EXPECT_EQ(lines[2], clock + QStringLiteral("|Trace|Serial Ports|A/B:1(f): own name"));
    EXPECT_EQ(lines[3], clock + QStringLiteral("|Trace|Privileged Process|A/B:1(f): argument"));
    EXPECT_EQ(lines[4], clock + QStringLiteral("|Trace|Main|A/B:1(f): removed"));
}

// --- Names, without logging ---------------------------------------------------------------------------

TEST(LogNames, ShortFunction) {
    // Return type, arguments and trailing words go, and the last class and the function remain.
    // Template arguments may hold blanks, commas and colons that must not end the name, as in
    // "Foo<int>::bar". A lambda is named after the function around it, and an anonymous namespace
    // is left out, which leaves a free function with its bare name.
    const std::pair<const char*, const char*> rows[] = {
        {"void QRV_Framework_Storage::SetElement(const QString&, const QVariant&)",
         "QRV_Framework_Storage::SetElement"},
        {"static std::shared_ptr<QRV_Framework_Storage> QRV_Framework_Storage::GetNode(const QString&, bool)",
         "QRV_Framework_Storage::GetNode"},
        {"void QRV_Framework_Assert_Failed(const char*, const char*, unsigned int, const QVariant&)",
         "QRV_Framework_Assert_Failed"},
        {"QRV_Framework_Thread::run()::<lambda()>", "QRV_Framework_Thread::run"},
        {"void ns::Outer::Inner::method() const", "Inner::method"},
        {"std::map<int, std::vector<int> > Foo<int>::bar(int)", "Foo<int>::bar"},
        {"void Foo::operator()(int)", "Foo::operator()"},
        {"void {anonymous}::helper()", "helper"},
        {"QRV_Framework_Assert_Failed", "QRV_Framework_Assert_Failed"},
        {"Class::method", "Class::method"},
        // As Clang writes them.
        {"int N::(anonymous namespace)::process(int)", "process"},
        {"auto N::(anonymous namespace)::process(int)::(anonymous class)::operator()() const", "process"},
        {"auto N::C::m()::(anonymous class)::operator()(int)::(anonymous class)::operator()() const", "C::m"},
        {"(anonymous namespace)::D::D()", "D::D"},
        {"auto main()::(anonymous class)::operator()() const", "main"},
        {"static T N::C::t(T) [T = int]", "C::t"},
    };
    for (const auto& [pretty, shortName] : rows)
        EXPECT_EQ(QRV_Framework_Log_ShortFunction(pretty), QString::fromUtf8(shortName)) << pretty;
}

TEST(LogNames, ShortFile) {
    // The path is cut after the last "src/", as the second row shows with its two src folders. A
    // test file keeps its "tests/" in front, a path without either stays whole, and the extension
    // is dropped.
    const std::pair<const char*, const char*> rows[] = {
        {"/work/main/src/Core/QRV_Framework_Storage.cpp", "Core/QRV_Framework_Storage"},
        {"/home/src/build/src/Modules/SMS/QRV_SMS.h", "Modules/SMS/QRV_SMS"},
        {"src/Misc/QRV_Framework_Regex.cpp", "Misc/QRV_Framework_Regex"},
        {"Core/Assert", "Core/Assert"},
        {"/work/main/tests/Debugging/QRV_Framework_Log_test.cpp", "tests/Debugging/QRV_Framework_Log_test"},
    };
    for (const auto& [file, shortName] : rows)
        EXPECT_EQ(QRV_Framework_Log_ShortFile(file), QString::fromUtf8(shortName)) << file;
}

// --- Masking of secrets, without logging ----------------------------------------------------------------

TEST(LogMasking, ATCommands) {
    // Values are masked by their place in the command: CLCK keeps the facility and the mode and
    // hides what follows, and CPWD keeps the facility. Queries with ? or =? carry no secret and
    // stay, as does an empty value. Each command of a chain joined by semicolons is judged alone,
    // replies stay readable, and CPINR is not mistaken for CPIN. A quote that is never closed is
    // masked and closed.
    const std::pair<const char*, const char*> rows[] = {
        {"AT+CPIN=\"1234\"\r", "AT+CPIN=\"****\"\r"},
        {"AT+CPIN=\"12345678\",\"4321\"\r", "AT+CPIN=\"****\",\"****\"\r"},
        {"at+cpin=1234\r", "at+cpin=****\r"},
        {"AT+CPIN?\r", "AT+CPIN?\r"},
        {"AT+CPIN=?\r", "AT+CPIN=?\r"},
        {"AT^CPIN=\"12345678\",\"1234\"", "AT^CPIN=\"****\",\"****\""},
        {"AT+CLCK=\"SC\",1,\"1234\"\r", "AT+CLCK=\"SC\",1,\"****\"\r"},
        {"AT+CLCK=\"SC\",0,1234,7", "AT+CLCK=\"SC\",0,****,****"},
        {"AT+CLCK=\"SC\",2\r", "AT+CLCK=\"SC\",2\r"},
        {"AT+CPWD=\"SC\",\"1111\",\"2222\"\r", "AT+CPWD=\"SC\",\"****\",\"****\"\r"},
        {"AT+CGAUTH=1,1,\"user\",\"secret\"", "AT+CGAUTH=1,1,\"****\",\"****\""},
        {"AT^AUTHDATA=1,2,\"\",\"secret\",\"user\"", "AT^AUTHDATA=1,2,\"\",\"****\",\"****\""},
        {"AT$QCPDPP=1,1,\"secret\",\"user\"", "AT$QCPDPP=1,1,\"****\",\"****\""},
        {"AT^NDISDUP=1,1,\"internet\",\"user\",\"secret\",3",
         "AT^NDISDUP=1,1,\"internet\",\"****\",\"****\",****"},
        {"AT^NDISDUP=1,0\r", "AT^NDISDUP=1,0\r"},
        {"AT+CGDCONT=1,\"IP\",\"internet\";+CPIN=\"1234\";+CREG?\r",
         "AT+CGDCONT=1,\"IP\",\"internet\";+CPIN=\"****\";+CREG?\r"},
        {"AT+CPIN=\"1234\"\r\r\n+CME ERROR: 16\r\n", "AT+CPIN=\"****\"\r\r\n+CME ERROR: 16\r\n"},
        {"AT+CPIN=\"12", "AT+CPIN=\"****\""},
        {"\r\n+CPIN: SIM PIN\r\n", "\r\n+CPIN: SIM PIN\r\n"},
        {"AT+CPINR=\"SIM PIN\"", "AT+CPINR=\"SIM PIN\""},
        {"AT+COPS=1,2,\"26202\"", "AT+COPS=1,2,\"26202\""},
    };
    for (const auto& [command, masked] : rows) {
        EXPECT_EQ(QRV_Framework_Log_MaskATCommand(QByteArray(command)), QByteArray(masked)) << command;
        // The form for text must give the same result as the one for bytes.
        EXPECT_EQ(QRV_Framework_Log_MaskATCommand(QString::fromLatin1(command)), QString::fromLatin1(masked));
    }
}

TEST(LogMasking, DictionaryKeysAtAnyDepth) {
    // Secrets stand at the top, in a map inside a map and in a map inside a list, so the masking
    // has to walk through both kinds of container.
    const QVariantMap request{
        {QStringLiteral("Command"), QStringLiteral("Set PUK")},
        {QStringLiteral("PUK"), QStringLiteral("12345678")},
        {QStringLiteral("PIN"), QStringLiteral("1234")},
        {QStringLiteral("PPP"), QVariantMap{{QStringLiteral("AuthName"), QStringLiteral("user")},
                                            {QStringLiteral("AuthPassword"), QStringLiteral("secret")}}},
        {QStringLiteral("Profiles"),
         QVariantList{QVariantMap{
             {QStringLiteral("GPRS"), QVariantMap{{QStringLiteral("Password"), QStringLiteral("p")},
                                                  {QStringLiteral("APN"), QStringLiteral("web")}}}}}},
        {QStringLiteral("WLAN Password"), QStringLiteral("wifi")},
        {QStringLiteral("Count"), 3},
    };
    const QVariantMap masked = QRV_Framework_Log_MaskSecrets(request).toMap();
    const QString text = QRV::description(masked);
    // The one-letter password "p" is left out of this list, because it also occurs in harmless
    // words; its place is checked by itself below.
    for (const char* secret : {"12345678", "1234", "secret", "wifi"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret << "\n" << text.toStdString();
    EXPECT_EQ(masked.value(QStringLiteral("PIN")), QVariant(QStringLiteral("****")));
    // The name beside the password stays readable, so masking goes by key and does not blank the
    // whole map.
    EXPECT_EQ(masked.value(QStringLiteral("PPP")).toMap().value(QStringLiteral("AuthName")),
              QVariant(QStringLiteral("user")));
    EXPECT_EQ(masked.value(QStringLiteral("Profiles"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("GPRS"))
                  .toMap()
                  .value(QStringLiteral("APN")),
              QVariant(QStringLiteral("web")));
    // This value lies four steps down: list, first entry, inner map, key.
    EXPECT_EQ(masked.value(QStringLiteral("Profiles"))
                  .toList()
                  .value(0)
                  .toMap()
                  .value(QStringLiteral("GPRS"))
                  .toMap()
                  .value(QStringLiteral("Password")),
              QVariant(QStringLiteral("****")));
    // A value under an ordinary key keeps its kind as well as its content.
    EXPECT_TRUE(QRV::equal(masked.value(QStringLiteral("Count")), QRV::number(3)));
    EXPECT_EQ(request.value(QStringLiteral("PIN")), QVariant(QStringLiteral("1234"))); // the original stays

    // Keys of the caller's choosing replace the default set.
    const QVariantMap change{{QStringLiteral("Current"), QStringLiteral("1111")},
                             {QStringLiteral("New"), QStringLiteral("2222")},
                             {QStringLiteral("Password"), QStringLiteral("kept")}};
    // "Password" is in the default set but not among the two keys given here, so its value is
    // kept.
    const QVariantMap changed =
        QRV_Framework_Log_MaskSecrets(change, {QStringLiteral("Current"), QStringLiteral("New")}).toMap();
    EXPECT_EQ(changed.value(QStringLiteral("Current")), QVariant(QStringLiteral("****")));
    EXPECT_EQ(changed.value(QStringLiteral("New")), QVariant(QStringLiteral("****")));
    EXPECT_EQ(changed.value(QStringLiteral("Password")), QVariant(QStringLiteral("kept")));
    // A bare string has no key to judge it by, so it comes back as it is.
    EXPECT_EQ(QRV_Framework_Log_MaskSecrets(QStringLiteral("1234")), QVariant(QStringLiteral("1234")));
}

TEST(LogMasking, XMLElements) {
    // Only the text between the tags is replaced, and attributes stay. The case of the name does
    // not matter, but the whole name must match: PasswordHint is left alone. Empty elements stay
    // empty, a body cut off inside an element is masked to its end, and an element that occurs
    // twice is masked both times.
    const std::pair<const char*, const char*> rows[] = {
        {"<?xml version=\"1.0\"?><request><OperateType>4</OperateType><CurrentPin>1234</CurrentPin>"
         "<NewPin>1234</NewPin><PukCode>12345678</PukCode></request>",
         "<?xml version=\"1.0\"?><request><OperateType>4</OperateType><CurrentPin>****</CurrentPin>"
         "<NewPin>****</NewPin><PukCode>****</PukCode></request>"},
        {"<request><Username>admin</Username><Password>YWRtaW4=</Password></request>",
         "<request><Username>admin</Username><Password>****</Password></request>"},
        {"<password type=\"b64\">c2VjcmV0</password>", "<password type=\"b64\">****</password>"},
        {"<PasswordHint>x</PasswordHint><Password/><CurrentPin></CurrentPin>",
         "<PasswordHint>x</PasswordHint><Password/><CurrentPin></CurrentPin>"},
        {"<response><CurrentPin>1234", "<response><CurrentPin>****"},
        {"<a>1</a><Password>x</Password><b><Password>y</Password></b>",
         "<a>1</a><Password>****</Password><b><Password>****</Password></b>"},
    };
    for (const auto& [body, masked] : rows) {
        EXPECT_EQ(QRV_Framework_Log_MaskXML(QByteArray(body)), QByteArray(masked)) << body;
        // As with AT commands, text and bytes must be masked alike.
        EXPECT_EQ(QRV_Framework_Log_MaskXML(QString::fromLatin1(body)), QString::fromLatin1(masked));
    }
    // The second argument names the elements to mask, so WifiWpapsk is hidden and Ssid, which is
    // not named, stays.
    EXPECT_EQ(QRV_Framework_Log_MaskXML(QByteArray("<Ssid>home</Ssid><WifiWpapsk>k</WifiWpapsk>"),
                                        {QStringLiteral("WifiWpapsk")}),
              QByteArray("<Ssid>home</Ssid><WifiWpapsk>****</WifiWpapsk>"));
}

} // namespace
