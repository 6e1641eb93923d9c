// The status line at the main window's bottom edge ("Lower Panel Status Info") as a person reads it, in the
// shipped window set: every text the panels put there, black or red, of one line or of two, is shown whole
// (the height its text needs at its width is the height it has), its bottom edge where the window placed
// it and all of it inside the window; a short text after a long one gives it its one-line place back. The
// case runs at the process's scale and once more, in a child of this program, at 200 %; the pictures go
// to test-output/StatusLine/<text>-<scale>x.png.
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/MainWindowTestKit.h"
#include "support/TestPicture.h"

#include <QtCore/QProcess>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QGuiApplication>

#include <gtest/gtest.h>

#include <cmath>

namespace status_line_test {

QRV_GUI_TEST_ENVIRONMENTS();
using namespace MainWindowTestKit;

constexpr const char* kStatusLine = "Lower Panel Status Info";

// The height the text takes, laid out at the line's width.
int textHeight(QRV_Framework_GUI_TextView* line) {
    return int(std::ceil(line->document()->documentLayout()->documentSize().height()));
}

// The visible views beside the line that overlap it and are drawn over it.
QStringList coveredBy(QWidget* line) {
    QStringList over;
    const QObjectList siblings = line->parentWidget()->children();
    for (qsizetype i = siblings.indexOf(line) + 1; i < siblings.size(); ++i) {
        auto* sibling = qobject_cast<QWidget*>(siblings[i]);
        if (sibling && sibling->isVisible() && sibling->geometry().intersects(line->geometry()))
            over << sibling->objectName();
    }
    return over;
}

// Runs this case again in a child of this program at 200 %; YES when it passed there.
bool passesAtTwiceTheScale(QString* output) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2")
                     .arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()))});
    const bool ended = child.waitForFinished(180000);
    *output = QString::fromUtf8(child.readAll());
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0 &&
           output->contains(QStringLiteral("[  PASSED  ] 1 test"));
}

} // namespace status_line_test

using namespace status_line_test;

TEST(StatusLineXvfb, EveryStatusTextIsShownWholeAtBothScales) {
    const int scale = qRound(qApp->devicePixelRatio());
    {
        StatusRig rig;
        auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
        ASSERT_TRUE(window);
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        QCoreApplication::processEvents();
        auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kStatusLine);
        ASSERT_TRUE(line && line->isVisible());
        const QRect placed = line->geometry();

        struct Row {
            const char* picture;
            QString text;
            QColor color;
        };
        // Each as its panel writes it: the settings' Defaults while connected, the list a technology
        // emptied, a message the modem did not confirm, a profile whose password the secret store did not
        // take, a contact the SIM has no room for, and two short ones.
        const Row rows[] = {
            {"defaults-while-connected", text(5460), ZQR_BlackTextColor},
            {"no-network-of-the-technology", text(5462), ZQR_BlackTextColor},
            {"sms-not-confirmed",
             ZQRSMS_FormatText(ZQRSMS_Text_SendStatusLine, QStringLiteral("+491701234567"),
                               text(ZQRSMS_Text_Uncertain)),
             ZQR_RedTextColor},
            {"password-not-stored", text(5461), ZQR_BlackTextColor},
            {"contact-not-saved", text(414), ZQR_RedTextColor},
            {"defaults-done", text(76), ZQR_BlackTextColor},
            {"technology-set", text(135), ZQR_BlackTextColor},
        };
        int tallest = 0;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.picture);
            line->setTextColor(row.color);
            line->setString(row.text);
            QCoreApplication::processEvents();
            const int needed = textHeight(line);
            tallest = std::max(tallest, needed);
            EXPECT_LE(needed, line->viewport()->height()) << row.text.toStdString();
            EXPECT_EQ(line->geometry().bottom(), placed.bottom());
            const QRect inWindow(line->mapTo(window, QPoint(0, 0)), line->size());
            EXPECT_TRUE(window->rect().contains(inWindow));
            // Drawn over the panel it reaches into.
            EXPECT_EQ(coveredBy(line), QStringList());
            TestPicture(window, QStringLiteral("StatusLine"), QString::fromLatin1(row.picture), scale);
        }
        // The texts above are of more than one line here, or this case would show nothing.
        EXPECT_GT(tallest, placed.height());
        // A short text after a long one: the line as the window placed it.
        line->setString(text(5460));
        line->setString(text(76));
        QCoreApplication::processEvents();
        EXPECT_EQ(line->geometry(), placed);
    }
    if (scale != 1) return;
    QString output;
    EXPECT_TRUE(passesAtTwiceTheScale(&output)) << output.toStdString();
}
