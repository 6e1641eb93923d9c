// The Ambrel executable's main window, as a user starting the program sees it: it opens in its extended
// view with the connection panel, whatever panel was recorded last; without its window file or colour
// list there is no window, a clear error in the log, and the program still runs its event loop.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

#include <functional>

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
    // Runs the program until its screenshot (after the delay) ends it; answers its standard error.
    QString runUntilScreenshot(const QString& bundle = QString()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QRV_SCREENSHOT", screenshot());
        env.insert("QRV_SCREENSHOT_DELAY", "1");
        env.remove("QRV_LAUNCH_COMMAND");
        if (bundle.isEmpty())
            env.remove("QRV_BUNDLE_PATH");
        else
            env.insert("QRV_BUNDLE_PATH", bundle);
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(120000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(process.exitCode(), 0);
        return QString::fromUtf8(process.readAllStandardError());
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

} // namespace MainWindowTest
