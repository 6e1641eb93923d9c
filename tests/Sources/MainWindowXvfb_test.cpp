// The main window as a display without a compositor shows it: the Ambrel executable on an X server of the
// test's own (tests/run-test's Xvfb), its screenshot read back from the display. The window is opaque (no
// black band where it once was transparent), the buttons of panels this program does not have yet are
// greyed, the strip's arrows are hidden while every button fits, at 100 % and at 200 %. The screenshots
// stay in the test's folder.
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>

#include <gtest/gtest.h>

namespace main_window_xvfb_test {

// A home, a configuration folder with logging on and a system root of the test's own, and no Wi-Fi in
// reach, so that the window shows the modem's card.
class Session {
public:
    Session() {
        for (const QString& dir : {home(), config(), root() + "/tmp", root() + "/etc/qrv-sim"})
            QDir().mkpath(dir);
        EXPECT_TRUE(QRV_PropertyList::writeFile(config() + "/com.orvanthe.ambrel.plist",
                                                QVariantMap{{"Kelvaro-Logging", qint64(0)}}));
        QFile wlan(root() + "/etc/qrv-sim/WLAN.json");
        EXPECT_TRUE(wlan.open(QIODevice::WriteOnly) && wlan.write(R"({"Networks": []})") > 0);
    }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString shot() const { return m_dir.path() + "/shot.png"; }
    QString log() const {
        QFile file(root() + "/tmp/Kelvaro.Log");
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void start(QProcess& process, const QMap<QString, QString>& more) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.remove("QRV_BUNDLE_PATH");
        env.remove("QRV_LAUNCH_COMMAND");
        for (auto it = more.constBegin(); it != more.constEnd(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        process.start();
        EXPECT_TRUE(process.waitForStarted(10000));
    }

private:
    QTemporaryDir m_dir;
};

bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Pixels of the colour in a rectangle given in points (the image may have more pixels per point).
int countIn(const QImage& image, double scale, QRect points, QColor colour, int tolerance = 6) {
    int count = 0;
    const QRect area(QPoint(int(points.left() * scale), int(points.top() * scale)), points.size() * scale);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && near(image.pixelColor(x, y), colour, tolerance)) ++count;
    return count;
}

// The shipped skin's colours (resources/Images/make_images.py).
const QColor kBackground(243, 245, 249);
const QColor kEnabledIcon(100, 116, 139);
const QColor kDisabledIcon(203, 213, 225);
const QColor kActiveIcon(37, 99, 235);
const QColor kBlack(0, 0, 0);

// Where the window's parts lie, in points from its top-left corner: header 52, status 196, panel strip
// 68, lower panels 236; the strip's buttons are 57 wide from x = 30, 2 below the strip's top.
constexpr int kStatusTop = 52;
constexpr int kStripTop = 52 + 196;
constexpr int kLowerTop = 52 + 196 + 68;
QRect panelButton(int index) {
    return QRect(30 + 57 * index, kStripTop + 2, 57, 58);
}

TEST(MainWindowXvfb, TheWindowIsOpaqueAndGreysThePanelsItDoesNotHaveAtBothScales) {
    if (qEnvironmentVariable("QT_QPA_PLATFORM") != QLatin1String("xcb"))
        GTEST_SKIP() << "needs tests/run-test's X server";
    for (const int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        Session session;
        QProcess process;
        session.start(process, {{"QRV_SCREENSHOT", session.shot()},
                                {"QRV_SCREENSHOT_DELAY", "3"},
                                {"QT_SCALE_FACTOR", QString::number(scale)}});
        ASSERT_TRUE(process.waitForFinished(120000));
        const QString errors = QString::fromUtf8(process.readAllStandardError());
        ASSERT_TRUE(errors.contains("Screenshot: wrote")) << errors.toStdString();
        // Qt's notices that a windowless platform does not stack windows belong to offscreen runs only.
        EXPECT_FALSE(errors.contains("does not support")) << errors.toStdString();
        const QImage shot = QImage(session.shot()).convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(shot.size(), QSize(460, 552) * scale);

        // Where the window once was transparent (the status card's margins, the panel strip), a display
        // without a compositor showed black: now nothing between the header and the lower panels is.
        EXPECT_EQ(countIn(shot, scale, QRect(0, kStatusTop, 460, kLowerTop - kStatusTop), kBlack, 0), 0);
        EXPECT_TRUE(near(shot.pixelColor(QPoint(6, kStatusTop + 100) * scale), kBackground, 2));
        EXPECT_TRUE(near(shot.pixelColor(QPoint(6, kStripTop + 30) * scale), kBackground, 2));

        // The connection panel exists and is shown; of the others, the panels that do not exist yet have
        // their icons drawn in the muted grey, none in the enabled slate, while those that exist are live.
        EXPECT_GT(countIn(shot, scale, panelButton(0), kActiveIcon), 20 * scale * scale);
        const QSet<int> existing = {1, 2, 3, 4, 5, 6};
        for (int index = 1; index < 7; ++index) {
            SCOPED_TRACE(index);
            if (existing.contains(index)) {
                EXPECT_GT(countIn(shot, scale, panelButton(index), kEnabledIcon), 20 * scale * scale);
                continue;
            }
            EXPECT_GT(countIn(shot, scale, panelButton(index), kDisabledIcon), 20 * scale * scale);
            EXPECT_EQ(countIn(shot, scale, panelButton(index), kEnabledIcon), 0);
        }
        // Every button fits: no arrows beside the strip.
        for (const QRect arrow : {QRect(4, kStripTop + 2, 22, 58), QRect(434, kStripTop + 2, 22, 58)})
            EXPECT_EQ(countIn(shot, scale, arrow, kEnabledIcon, 30), 0);
    }
}

} // namespace main_window_xvfb_test
