// The settings panel as a person sees it in the main window: every group's page, and every control of it
// inside the area that shows it (within its page, or within the scrolled document of its group). With
// SETTINGS_SHOT_DIR set, the pages are written there as PNG files for looking at (run once more with
// QT_SCALE_FACTOR=2 for 200 %).
#include "Sources/Settings/SettingsTestKit.h"

#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsSecurityClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QStandardPaths>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <gtest/gtest.h>

namespace SettingsScreensTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

void shoot(QWidget* window, const QString& name) {
    const QString folder =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("SETTINGS_SHOT_DIR"));
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    const QString scale =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("QT_SCALE_FACTOR"), "1");
    window->grab().save(folder + "/" + name + "@" + scale + ".png");
}

// The controls of the page that stick out of the view they sit in.
QStringList outside(QWidget* page) {
    QStringList out;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (child->objectName().isEmpty() || child->isHidden()) continue;
        QWidget* parent = child->parentWidget();
        // A scroll area's own parts are laid out by it.
        if (!parent || qobject_cast<QAbstractScrollArea*>(parent) ||
            qobject_cast<QAbstractScrollArea*>(child) ||
            (parent->parentWidget() && qobject_cast<QAbstractScrollArea*>(parent->parentWidget())))
            continue;
        if (!parent->rect().contains(child->geometry())) out << child->objectName();
    }
    return out;
}

// The visible named controls beside the widget (in the same view) that it overlaps.
QStringList overlapping(QWidget* widget) {
    QStringList out;
    for (QWidget* other : widget->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (other != widget && !other->objectName().isEmpty() && other->isVisible() &&
            other->geometry().intersects(widget->geometry()))
            out << other->objectName();
    return out;
}

// The text's lines take no more room than the view has.
bool textFits(QRV_Framework_GUI_TextView* view) {
    const QSizeF used = view->document()->documentLayout()->documentSize();
    return used.height() <= view->height() && used.width() <= view->viewport()->width();
}

TEST(SettingsScreensXvfb, EveryGroupShowsItsControlsInsideItsPage) {
    SettingsRig rig;
    auto* window = object<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    rig.settings->MakeActive();
    struct Group {
        const char* button;
        const char* view;
        const char* shot;
    };
    const Group groups[] = {
        {"Settings Menu: Connection Button", "Settings Connection Subpanel", "connection"},
        {"Settings Menu: Options Button", "Settings Options Subpanel", "options"},
        {"Settings Menu: SMS Button", "Settings SMS Subpanel", "sms"},
    };
    for (const Group& group : groups) {
        SCOPED_TRACE(group.shot);
        // A real click on the menu item's middle, where its label lies over the button.
        auto* item = object<QWidget>(group.button);
        ASSERT_TRUE(item);
        QTest::mouseClick(item->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                          item->mapTo(item->window(), item->rect().center()));
        settle();
        auto* view = object<QWidget>(group.view);
        ASSERT_TRUE(view);
        EXPECT_TRUE(view->isVisible());
        EXPECT_EQ(outside(view), QStringList());
        shoot(window, group.shot);
        // The lower part of a scrolling group.
        for (auto* scroll : view->findChildren<QAbstractScrollArea*>()) {
            if (!scroll->isVisible()) continue;
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            settle();
            shoot(window, QString::fromLatin1(group.shot) + "-end");
        }
    }
    // The change-PIN page and the PIN query's sheet.
    click("Settings Menu: Options Button");
    object<QRV_Framework_SwitchView>("Options Panel Switch")->QRV_Framework_SwitchView_Display(1);
    settle();
    auto* page = object<QWidget>("Settings/Options/Change PIN Page");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(outside(page), QStringList());
    shoot(window, QStringLiteral("change-pin"));
    // The PIN messages have room of their own: the longest fits and covers no other control.
    auto* mismatch = object<QRV_Framework_GUI_TextView>("Settings/Options/Security: PIN change mismatch");
    ASSERT_TRUE(mismatch);
    mismatch->show();
    settle();
    EXPECT_EQ(overlapping(mismatch), QStringList());
    EXPECT_TRUE(textFits(mismatch)) << mismatch->string().toStdString();
    shoot(window, QStringLiteral("change-pin-mismatch"));
    mismatch->hide();
    object<QRV_Framework_SwitchView>("Options Panel Switch")->QRV_Framework_SwitchView_Display(0);
    auto* status = object<QRV_Framework_GUI_TextView>("Settings/Options/Security: Status Text");
    ASSERT_TRUE(status);
    for (const int message : {168, 171, 174}) {
        status->setString(text(message) + QRV_Format(text(60).toUtf8().constData(), qint64(2)));
        settle();
        EXPECT_EQ(overlapping(status), QStringList()) << message;
        EXPECT_TRUE(textFits(status)) << status->string().toStdString();
    }
    if (auto* security = object<QWidget>("Settings/Connection/Security Panel"))
        for (QWidget* parent = security->parentWidget(); parent; parent = parent->parentWidget())
            if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
                scroll->ensureWidgetVisible(security, 0, 0);
                break;
            }
    settle();
    shoot(window, QStringLiteral("security-status"));
    status->setString(QString());
    const auto sheetObjects = ZQRSettingsOptionsSecurityClass::SheetObjects();
    ASSERT_TRUE(sheetObjects);
    auto* sheet = sheetObjects->object<QWidget>(QStringLiteral("PIN Xable Entry: Sheet"));
    ASSERT_TRUE(sheet);
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet, 10000));
    EXPECT_EQ(outside(sheet), QStringList());
    shoot(sheet, QStringLiteral("pin-sheet"));
    sheet->hide();
}

// The options scrolled with a real wheel (the X server's test extension): the data-rate box passing under
// the pointer is left as it is and the page scrolls on; once the user gave the box focus, the wheel
// chooses in it, and the choice is stored.
TEST(SettingsScreensXvfb, TheWheelScrollsTheOptionsPastTheDataRateBoxAndChoosesInItOnlyWithFocus) {
    ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    SettingsRig rig;
    auto* window = object<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    rig.settings->MakeActive();
    click("Settings Menu: Options Button");
    settle();
    auto* rate = object<QComboBox>("Settings/Options/DataRate Dropdown");
    ASSERT_TRUE(rate && rate->isVisible());
    QScrollArea* scroll = nullptr;
    for (QWidget* parent = rate->parentWidget(); parent && !scroll; parent = parent->parentWidget())
        scroll = qobject_cast<QScrollArea*>(parent);
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    const int at = rate->mapTo(scroll->widget(), QPoint(0, 0)).y();
    // The box just below the middle of the view, so that a notch of the wheel scrolls it up and past.
    const auto placeBox = [&] {
        bar->setValue(at - scroll->viewport()->height() / 2);
        return QTest::qWaitFor([&] { return rate->visibleRegion().boundingRect() == rate->rect(); }, 10000);
    };
    const auto wheelDownOverBox = [&] {
        const QPoint global = rate->mapToGlobal(rate->rect().center()) * rate->devicePixelRatio();
        return QProcess::execute("xdotool", {"mousemove", QString::number(global.x()),
                                             QString::number(global.y()), "click", "5"}) == 0;
    };
    const auto storedRate = [] {
        return QRV::toInt64(QRV_Framework_Preferences->objectForKey(ZQRPreferences_DataRate_Key));
    };
    ASSERT_TRUE(placeBox());
    ASSERT_GT(bar->maximum(), bar->value()) << "the options must be able to scroll on";
    const int index = rate->currentIndex();
    const qint64 stored = storedRate();
    const int before = bar->value();
    ASSERT_FALSE(rate->hasFocus());
    ASSERT_TRUE(wheelDownOverBox());
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > before; }, 15000))
        << "the options did not scroll";
    settle();
    EXPECT_EQ(rate->currentIndex(), index);
    EXPECT_EQ(storedRate(), stored);
    shoot(window, QStringLiteral("options-wheel"));

    // Focus, as a click or Tab gives it: now the wheel chooses the next unit.
    rate->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rate->hasFocus(); }, 10000));
    ASSERT_TRUE(placeBox());
    const int kept = bar->value();
    ASSERT_TRUE(wheelDownOverBox());
    EXPECT_TRUE(QTest::qWaitFor([&] { return rate->currentIndex() == index + 1; }, 15000));
    EXPECT_TRUE(eventually([&] { return storedRate() == index + 1; }));
    EXPECT_EQ(bar->value(), kept);
}

} // namespace SettingsScreensTest
