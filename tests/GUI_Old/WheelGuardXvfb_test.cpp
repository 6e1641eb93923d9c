// The scroll wheel over a page of controls, turned with the X server's test extension (xdotool) as a
// user's mouse turns it: over a choice box, date field, spin box, slider or tab bar that the user has not
// given focus, the page scrolls and the control keeps its value; over the one that has focus, its value
// changes and the page stays. The window and its choice box and date picker come from the GUI builder;
// the spin box, slider and tab bar are made in code on the same page.
#include "GUIBuildKit.h"
#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtGui/QGuiApplication>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabBar>

#include <functional>

namespace wheel_guard_test {

QRV_GUI_TEST_ENVIRONMENTS();

QByteArray item(const char* type, const char* name, const QByteArray& keys) {
    return "<dict><key>Type</key><string>" + QByteArray(type) + "</string><key>Name</key><string>" + name +
           "</string>" + keys + "</dict>";
}

class WheelGuardXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run with --gtest_filter=*Xvfb.*";
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    }
    // One notch of the wheel towards the user (X button 5) with the pointer over the widget's middle. The
    // server takes the move before the button; "--sync" would wait in vain when the pointer is there.
    static bool wheelDownOver(const QWidget* widget) {
        const QPoint global = widget->mapToGlobal(widget->rect().center()) * widget->devicePixelRatio();
        return QProcess::execute(QStringLiteral("xdotool"), {"mousemove", QString::number(global.x()),
                                                             QString::number(global.y()), "click", "5"}) == 0;
    }
    static bool waitFor(const std::function<bool()>& condition) {
        // Room for a sanitized build on a loaded machine: the X server and the program share two cores.
        return QTest::qWaitFor(condition, 15000);
    }
};

TEST_F(WheelGuardXvfb, OnlyTheControlWithFocusTakesTheWheelOthersLetThePageScroll) {
    const auto objects = buildGUI(
        QStringLiteral("Wheel.plist"),
        item("Window", "Wheel Window",
             "<key>Size</key><string>400x300</string><key>Contents</key><array>" +
                 item("ScrollviewPlain", "Page",
                      "<key>Location</key><string>0,0</string><key>Size</key><string>400x300</string>"
                      "<key>Contents</key>" +
                          item("View", "Document",
                               "<key>Size</key><string>380x1800</string><key>Contents</key><array>" +
                                   item("Dropdown", "Choice",
                                        "<key>Location</key><string>40,1500</string><key>Size</key>"
                                        "<string>160x26</string><key>Contents</key><array><string>One</"
                                        "string><string>Two</string><string>Three</string></array>") +
                                   item("DatePicker", "Day",
                                        "<key>Location</key><string>40,1200</string><key>Size</key>"
                                        "<string>200x26</string>") +
                                   "</array>")) +
                 "</array>"));
    ASSERT_TRUE(objects);
    auto* window = objects->object<QRV_Window>(QStringLiteral("Wheel Window"));
    auto* page = objects->object<QScrollArea>(QStringLiteral("Page"));
    auto* document = objects->object<QWidget>(QStringLiteral("Document"));
    auto* choice = objects->object<QComboBox>(QStringLiteral("Choice"));
    auto* day = objects->object<QRV_Framework_DatePicker>(QStringLiteral("Day"));
    ASSERT_TRUE(window && page && document && choice && day);
    choice->setCurrentIndex(1);
    auto* spin = new QSpinBox(document);
    spin->setRange(0, 100);
    spin->setValue(50);
    spin->setGeometry(40, 900, 100, 26);
    auto* slider = new QSlider(Qt::Horizontal, document);
    slider->setRange(0, 100);
    slider->setValue(50);
    slider->setGeometry(40, 1200, 200, 26);
    auto* tabs = new QTabBar(document);
    for (const char* label : {"Day", "Week", "Month"})
        tabs->addTab(QString::fromLatin1(label));
    tabs->setCurrentIndex(1);
    tabs->setGeometry(40, 1500, 240, 30);
    for (QWidget* control :
         {static_cast<QWidget*>(spin), static_cast<QWidget*>(slider), static_cast<QWidget*>(tabs)})
        control->show();

    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 10000));
    QScrollBar* bar = page->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 1000);

    const struct {
        const char* what;
        QWidget* control;
        std::function<QString()> value;
    } rows[] = {
        {"choice box", choice, [&] { return choice->currentText(); }},
        {"date field", day->textual(), [&] { return day->textual()->date().toString(Qt::ISODate); }},
        {"spin box", spin, [&] { return QString::number(spin->value()); }},
        {"slider", slider, [&] { return QString::number(slider->value()); }},
        {"tab bar", tabs, [&] { return QString::number(tabs->currentIndex()); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The control in the middle of the page's view, the pointer over it.
        const int top = row.control->mapTo(document, QPoint(0, 0)).y() - page->viewport()->height() / 2;
        bar->setValue(top);
        ASSERT_TRUE(
            waitFor([&] { return row.control->visibleRegion().boundingRect() == row.control->rect(); }));
        const QString before = row.value();
        const int scrolled = bar->value();
        ASSERT_FALSE(row.control->hasFocus());
        ASSERT_TRUE(wheelDownOver(row.control));
        EXPECT_TRUE(waitFor([&] { return bar->value() > scrolled; })) << "the page did not scroll";
        EXPECT_EQ(row.value(), before);

        // Given focus (a click or Tab), it takes the wheel: its value changes, the page stays.
        row.control->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return row.control->hasFocus(); }));
        bar->setValue(top);
        ASSERT_TRUE(
            waitFor([&] { return row.control->visibleRegion().boundingRect() == row.control->rect(); }));
        const int kept = bar->value();
        ASSERT_TRUE(wheelDownOver(row.control));
        EXPECT_TRUE(waitFor([&] { return row.value() != before; })) << row.value().toStdString();
        EXPECT_EQ(bar->value(), kept);
        row.control->clearFocus();
        ASSERT_TRUE(waitFor([&] { return !row.control->hasFocus(); }));
    }
    window->hide();
}

} // namespace wheel_guard_test
