// The Ambrel executable with an SMS file it cannot read in the user's folder: it starts anyway, keeps the
// file aside under a dated name, and on quitting waits for the store to be written again.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/ProcessSignals.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <signal.h>

namespace SMSStoreStartupTest {

// Runs the real executable as a child process inside a temporary directory tree, with a damaged
// SMS file planted in its data folder. The child's log tells when the event loop has been reached;
// SIGTERM then makes it quit. The files are examined only after the process has ended, when it can
// no longer be writing them.
TEST(SMSStoreStartup, AnUnreadableSMSFileIsKeptAsideAndTheProgramRuns) {
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    const QString config = dir.path() + "/config";
    const QString root = dir.path() + "/root";
    const QString data = home + "/.com.orvanthe.ambrel";
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(config));
    ASSERT_TRUE(QDir().mkpath(root + "/tmp"));
    ASSERT_TRUE(QRV_PropertyList::writeFile(config + "/com.orvanthe.ambrel.plist",
                                            QVariantMap{{"Kelvaro-Logging", qint64(0)}}));
    // The text breaks off inside the ELEM tag with three NODE elements still open. It is kept in a
    // variable for the byte comparison at the end.
    const QByteArray garbage("<NODE Name=\"SMS\"><NODE Name=\"Messages\"><NODE Name=\"1.2.3\"><ELEM");
    {
        // Leaving this block destroys the QFile, which flushes and closes it before the program
        // starts.
        QFile file(data + "/SMS");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(garbage);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // HOME has to match the folder that holds the planted file, and the platform root has to match
    // the place where the log is read.
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QRV_PLATFORM_ROOT", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // These two could be inherited from the environment the tests run in, so they are taken out of
    // the child's copy.
    env.remove("QRV_LAUNCH_COMMAND");
    env.remove("QRV_BUNDLE_PATH");
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
    process.start();
    ASSERT_TRUE(process.waitForStarted(10000));
    // Reads the file afresh on each call and gives an empty string while it cannot be opened, so
    // it can be polled from the start.
    const auto log = [&] {
        QFile file(root + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // A child that exits early also ends the wait, instead of using up the full 60
            // seconds; the assertion after it tells the two outcomes apart.
            return log().contains("Running the application event loop") ||
                   process.state() != QProcess::Running;
        },
        60000));
    ASSERT_EQ(process.state(), QProcess::Running) << log().toStdString();

    signalProcess(process, SIGTERM);
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);

    const QStringList aside = QDir(data).entryList({"SMS.unreadable-*"});
    // Exactly one file may match, whatever follows the dash; this also guards aside[0].
    ASSERT_EQ(aside.size(), 1) << log().toStdString();
    QFile kept(data + "/" + aside[0]);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    EXPECT_TRUE(log().contains("could not be read completely"));
    // The quit waited for the store to be written afresh.
    QFile saved(data + "/SMS");
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << log().toStdString();
    // The damaged text begins with the same words, so the "Save done" line in the log is needed as
    // well to show a new write.
    EXPECT_TRUE(saved.readAll().contains("<NODE Name=\"SMS\""));
    EXPECT_TRUE(log().contains("Save done"));
}

} // namespace SMSStoreStartupTest
