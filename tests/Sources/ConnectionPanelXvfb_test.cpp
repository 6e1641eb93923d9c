// The connection panel with its Wi-Fi list as a user sees it: the Ambrel executable on an X server of the
// test's own, against the simulated machine (its Wi-Fi service sees a few networks), until its screenshot.
// Joined to the simulated open network, that network's row is filled with the list's mark colour; at
// twice the scale the window is drawn twice as large. A protected network without a password brings up the
// password sheet. The screenshots stay in the test's folder.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace connection_panel_xvfb_test {

// A home, a configuration folder and a system root of the test's own.
class Session {
public:
    Session() {
        for (const QString& dir : {home(), config(), root() + "/tmp"})
            QDir().mkpath(dir);
        EXPECT_TRUE(QRV_PropertyList::writeFile(config() + "/com.orvanthe.ambrel.plist",
                                                QVariantMap{{"Kelvaro-Logging", qint64(0)}}));
    }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString shot() const { return m_dir.path() + "/shot.png"; }

    // Runs the program until its screenshot; answers its standard error.
    QString run(const QMap<QString, QString>& more) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QRV_SCREENSHOT", shot());
        env.insert("QRV_SCREENSHOT_DELAY", "4");
        env.remove("QRV_BUNDLE_PATH");
        env.remove("QRV_LAUNCH_COMMAND");
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            env.insert(it.key(), it.value());
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
        EXPECT_TRUE(process.waitForFinished(120000));
        return QString::fromUtf8(process.readAllStandardError());
    }
    QString log() const {
        QFile file(root() + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private:
    QTemporaryDir m_dir;
};

// Pixels of the colour in the lower part of the image (the lower panel), within a small tolerance.
int countInLowerPanel(const QImage& image, QColor colour) {
    int count = 0;
    for (int y = image.height() * 6 / 10; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= 3 && std::abs(pixel.green() - colour.green()) <= 3 &&
                std::abs(pixel.blue() - colour.blue()) <= 3)
                ++count;
        }
    return count;
}

// The list's mark colour, "Selected Color" of the shipped colour list.
const QColor kMark(219, 234, 254);

TEST(ConnectionPanelXvfb, ShowsTheSimulatedNetworksAndMarksTheJoinedOne) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    Session listed;
    const QString errors = listed.run({});
    ASSERT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
    const QImage plain(listed.shot());
    ASSERT_FALSE(plain.isNull());
    EXPECT_EQ(plain.width(), 460);
    // The list of the three simulated networks was written and the panel shows the Wi-Fi page.
    EXPECT_TRUE(listed.log().contains("WLAN list: (")) << listed.log().right(3000).toStdString();
    const int unmarked = countInLowerPanel(plain, kMark);

    Session joined;
    const QString joinErrors = joined.run({{"QRV_SIM_WLAN_JOIN", "Ambrel Cafe"}});
    ASSERT_TRUE(joinErrors.contains("Screenshot: wrote")) << joinErrors.toStdString();
    EXPECT_TRUE(joined.log().contains("Joining the simulated Wi-Fi network Ambrel Cafe"));
    const QImage marked(joined.shot());
    ASSERT_FALSE(marked.isNull());
    // One row of the list (about 340 by 24 points) takes the mark colour.
    EXPECT_GT(countInLowerPanel(marked, kMark) - unmarked, 5000) << unmarked;
}

TEST(ConnectionPanelXvfb, AtTwiceTheScaleTheWindowIsDrawnTwiceAsLarge) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    Session session;
    const QString errors = session.run({{"QT_SCALE_FACTOR", "2"}, {"QRV_SIM_WLAN_JOIN", "Ambrel Cafe"}});
    ASSERT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
    const QImage shot(session.shot());
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.width(), 920);
    EXPECT_GT(countInLowerPanel(shot, kMark), 4 * 5000);
}

TEST(ConnectionPanelXvfb, JoiningAProtectedNetworkWithoutPasswordOpensThePasswordSheet) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    Session session;
    const QString errors = session.run({{"QRV_SIM_WLAN_JOIN", "Neighbour"}});
    // The main window and the sheet, each in a file of its own.
    ASSERT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
    // In whichever order the windows were written.
    const QImage first(session.shot());
    const QImage second(session.shot().chopped(4) + "-2.png");
    ASSERT_FALSE(first.isNull() || second.isNull()) << errors.toStdString();
    const QList<QSize> sizes{first.size(), second.size()};
    EXPECT_TRUE(sizes.contains(QSize(380, 210))) << errors.toStdString();
    EXPECT_TRUE(sizes.contains(QSize(460, 552))) << errors.toStdString();
}

} // namespace connection_panel_xvfb_test
