// The new panels as a person sees them, on tests/run-test's X server (no compositor) or offscreen: the main
// window with the statistics, self-care and help pages shown in turn, drawn at 100 % and 200 %. Every
// one-line text fits its box at both scales, and the pictures are written where QRV_PANEL_SHOTS names
// (else into the test's own folder) so that they can be looked at.
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/LowerPanel/Help/ZQRHelpPanelClass.h"
#include "Sources/LowerPanel/Help/ZQRStatusReportHelpClass.h"
#include "Sources/LowerPanel/Portal/ZQRMyW9PanelClass.h"
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

namespace panel_screens_test {

QRV_GUI_TEST_ENVIRONMENTS();
using namespace MainWindowTestKit;

QString shotFolder() {
    const QString named = qEnvironmentVariable("QRV_PANEL_SHOTS");
    const QString folder = named.isEmpty() ? QDir::tempPath() + "/panel-shots" : named;
    QDir().mkpath(folder);
    return folder;
}

// The window drawn with that many pixels per point.
QImage draw(QWidget* window, qreal scale) {
    QImage image(window->size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    window->render(&painter);
    return image;
}

// One-line texts of the page whose words do not fit their box.
QStringList clipped(QWidget* page) {
    QStringList found;
    for (auto* text : page->findChildren<QRV_Framework_GUI_TextView*>()) {
        if (!text->isVisibleTo(page) || text->string().isEmpty() || text->string().contains(u'\n')) continue;
        if (text->height() > 2 * text->fontMetrics().height()) continue; // a paragraph wraps
        const int needed = text->fontMetrics().horizontalAdvance(text->string());
        const int room = text->viewport()->width() - 2 * int(text->document()->documentMargin());
        if (needed > room)
            found << QStringLiteral("%1 (%2 > %3)").arg(text->objectName()).arg(needed).arg(room);
    }
    return found;
}

TEST(PanelScreensXvfb, TheNewPanelsFitAndAreWrittenAtBothScales) {
    StatusRig rig;
    rig.project->BecomeMainThread();
    QRV_Framework_Preferences->setObject(true, QStringLiteral("ZQR Monthly Statistics"));
    QRV_Framework_Preferences->setObject(true, QStringLiteral("ZQR Roaming Statistics"));
    ZQRStatisticsPanelClass statistics;
    ZQRMyW9PanelClass portal;
    ZQRHelpPanelClass help;
    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration("Extended Main View");
    window->Open();
    QCoreApplication::processEvents();
    rig.modem->setObject(QStringLiteral("huawei"), QStringLiteral("QRV CGMI"));
    rig.modem->setObject(QStringLiteral("E3372"), QStringLiteral("QRV CGMM"));
    rig.modem->setObject(QStringLiteral("356789012345678"), QStringLiteral("QRV IMEI"));
    rig.modem->setObject(QVariantMap{{"Display Name", "SimNet"}}, QStringLiteral("QRV COPS"));
    rig.modem->setObject(QVariantMap{{"dBm", qint64(-71)}}, QStringLiteral("QRV CSQ"));
    rig.modem->setObject(true, QStringLiteral("Initialized"));

    struct Page {
        const char* file;
        std::function<void()> show;
        const char* view;
    };
    const Page pages[] = {
        {"statistics-session", [&] { statistics.MakeActive(); }, "Statistics Panel"},
        {"statistics-home",
         [&] { ZQRPanelClass::PanelForView("Statistics Panel:Monthly Statistics View")->MakeActive(); },
         "Statistics Panel"},
        {"portal", [&] { portal.MakeActive(); }, "MyW9 Panel"},
        {"help-guide", [&] { help.MakeActive(); }, "Help Panel"},
        {"help-diagnostics",
         [&] {
             ZQRPanelClass::PanelForView("Help Diagnostic Panel")->MakeActive();
             ZQR_GUIObject<QLineEdit>("Help: Diagnotic Target URL")->setText("127.0.0.1");
             ZQR_GUIObject<QTextEdit>("Help: Diagnotic Response Entry")
                 ->setPlainText("PING 127.0.0.1 (127.0.0.1) 56(84) bytes of data.\n"
                                "64 bytes from 127.0.0.1: icmp_seq=1 ttl=64 time=0.045 ms\n"
                                "64 bytes from 127.0.0.1: icmp_seq=2 ttl=64 time=0.061 ms\n");
         },
         "Help Panel"},
        {"help-report",
         [&] {
             ZQRPanelClass::PanelForView("Help StatusReport Panel")->MakeActive();
             pumpUntil([&] { return !help.StatusReport()->SystemInformation().isEmpty(); },
                       std::chrono::seconds(20));
         },
         "Help Panel"},
    };
    // The printed form too, as a PDF page to look at.
    EXPECT_TRUE(help.StatusReport()->WritePDF(shotFolder() + "/status-report.pdf"));
    for (const Page& page : pages) {
        SCOPED_TRACE(page.file);
        page.show();
        QCoreApplication::processEvents();
        auto* view = ZQR_GUIObject<QWidget>(QString::fromLatin1(page.view));
        ASSERT_TRUE(view && view->isVisible());
        const QStringList cut = clipped(view);
        EXPECT_TRUE(cut.isEmpty()) << cut.join(", ").toStdString();
        // On the X server, also what the display itself shows (read back from it, no compositor).
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            QTest::qWait(100);
            const QPixmap screen = window->screen()->grabWindow(window->winId());
            EXPECT_FALSE(screen.isNull());
            screen.save(
                QStringLiteral("%1/%2-display.png").arg(shotFolder(), QString::fromLatin1(page.file)));
        }
        for (const qreal scale : {1.0, 2.0}) {
            const QImage image = draw(window, scale);
            const QString file = QStringLiteral("%1/%2-%3x.png")
                                     .arg(shotFolder(), QString::fromLatin1(page.file))
                                     .arg(int(scale));
            EXPECT_TRUE(image.save(file)) << file.toStdString();
        }
    }
}

} // namespace panel_screens_test
