// The date picker in a built window, driven by the mouse and keyboard: the field and button layout, the
// calendar that opens below the button and closes on a choice, a second press or a click beside it,
// what the target hears, and a screenshot of the open calendar (test-output/Windows/DatePicker*.png).
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"

#include <QtCore/QDir>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QToolButton>

namespace gui_windows_datepicker_test {

// Drives a picker built from a description the way a user would and checks what shows, which date
// it holds and what its target hears. The fixture builds the window, wires its actions to a
// recording owner and opens it before a test body starts, since the clicks need an exposed window.
// Tests reach the calendar through the picker's graphical(), which is null while the calendar is
// closed, so a null pointer there stands for "closed". Frames are in coordinates with y growing
// upwards; points for clicks and screenshots are Qt's, with y growing downwards.
QRV_GUI_TEST_ENVIRONMENTS();

class DatePickerTest : public ::testing::Test {
protected:
    void SetUp() override {
        objects = buildGUI(
            QStringLiteral("DatePicker.plist"),
            "<dict><key>Type</key><string>Window</string><key>Name</key><string>Dates</string>"
            "<key>Size</key><string>320x260</string><key>Contents</key><array>"
            "<dict><key>Type</key><string>DatePicker</string><key>Name</key><string>Day</string>"
            "<key>Size</key><string>200x24</string><key>Location</key><string>100,220</string></dict>"
            "<dict><key>Type</key><string>View</string><key>Name</key><string>Beside</string>"
            "<key>Size</key><string>40x40</string><key>Location</key><string>10,10</string></dict>"
            "</array></dict>");
        // A failed assertion here ends SetUp and GoogleTest skips the test body, so the tests use
        // window and picker without checking them again.
        ASSERT_TRUE(objects);
        window = objects->object<QRV_Framework_PositionSavingWindow>(QStringLiteral("Dates"));
        picker = objects->object<QRV_Framework_DatePicker>(QStringLiteral("Day"));
        ASSERT_TRUE(window && picker);
        // Makes owner the target of the built controls, so what the picker sends ends up in
        // owner.senders.
        QRV_Framework_SkinnedGUI_SetTargets(objects, &owner, &QRV_Framework_GUIAction);
        window->Open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    // The window is deleted here, before the fixture's members go, so the picker cannot outlive
    // the owner it sends to. After a SetUp that stopped early the pointer is still null and the
    // delete does nothing.
    void TearDown() override { delete window; }

    // A negative x, as in the default point, means the middle of the view; other points are taken
    // as they are, in the view's own coordinates.
    void click(QWidget* view, QPoint at = {-1, -1}) {
        QTest::mouseClick(view, Qt::LeftButton, {}, at.x() < 0 ? view->rect().center() : at);
        QCoreApplication::processEvents(); // a closed calendar goes away
    }
    // Finds the table inside Qt's calendar widget by the object name Qt gives it. Call it with the
    // calendar open, because graphical() is dereferenced.
    QAbstractItemView* dayTable() const {
        return picker->graphical()->findChild<QAbstractItemView*>(QStringLiteral("qt_calendar_calendarview"));
    }
    // The day's cell of the shown month (the 15th is in no neighbouring month's part of the table).
    QPoint cellOfDay(int day) const {
        QAbstractItemView* table = dayTable();
        const QAbstractItemModel* model = table->model();
        // The first cell with the number wins. The table also shows the end of the previous month
        // and the start of the next, so a day such as 30 could match in the wrong month.
        for (int row = 0; row < model->rowCount(); ++row)
            for (int column = 0; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                if (model->data(index).toString() == QString::number(day))
                    return table->visualRect(index).center();
            }
        return {};
    }
    // Counts what came from the picker itself. Compared with owner.senders.size(), it shows
    // whether some other control, such as the inner date field, sent as well.
    int sentByPicker() const {
        int count = 0;
        for (const QPointer<QObject>& sender : owner.senders)
            if (sender == picker) ++count;
        return count;
    }

    QRV_Framework_GUIObjectsRef objects;
    QRV_Framework_PositionSavingWindow* window = nullptr;
    QRV_Framework_DatePicker* picker = nullptr;
    RecordingOwner owner;
};

TEST_F(DatePickerTest, TheFieldAndButtonShareTheWidthAndTheCalendarHangsBelowTheButton) {
    EXPECT_EQ(picker->dateValue(), QDate::currentDate());
    // The 200 points of the picker are split into 175 for the field, a gap of 2 and 23 for the
    // button: 175 + 2 + 23 = 200.
    EXPECT_EQ(QRV_Geometry::frame(picker->textual()), QRectF(0, 0, 175, 24));
    EXPECT_EQ(QRV_Geometry::frame(picker->disclosure()), QRectF(177, 0, 23, 24));
    EXPECT_EQ(QRV_Framework_GUI_Target(picker), &owner);

    click(picker->disclosure());
    ASSERT_TRUE(picker->graphical());
    // In the window: right edge at the button's (100 + 200), top 2 below the button's bottom (220).
    EXPECT_EQ(picker->graphical()->parentWidget(), window);
    // Worked out from the edges: 160 + 140 = 300 is the right edge and 68 + 150 = 218 is the top,
    // 2 under 220.
    EXPECT_EQ(QRV_Geometry::frame(picker->graphical()), QRectF(160, 68, 140, 150));
    EXPECT_TRUE(picker->graphical()->isVisible());
    EXPECT_TRUE(picker->disclosure()->isChecked());

    click(picker->disclosure());
    EXPECT_FALSE(picker->graphical());
    EXPECT_FALSE(picker->disclosure()->isChecked());
    // Opening and closing without a choice sends nothing.
    EXPECT_EQ(sentByPicker(), 0);
}

TEST_F(DatePickerTest, ChoosingADaySetsTheFieldSendsOnceAndCloses) {
    click(picker->disclosure());
    ASSERT_TRUE(picker->graphical());
    // Read before the click, because the choice closes the calendar and graphical() is null
    // afterwards.
    const QDate shown(picker->graphical()->yearShown(), picker->graphical()->monthShown(), 15);
    click(dayTable()->viewport(), cellOfDay(15));
    EXPECT_FALSE(picker->graphical());
    EXPECT_EQ(picker->dateValue(), shown);
    EXPECT_EQ(sentByPicker(), 1);
    // The total is 1 too, so neither the field nor the calendar sent a message of its own.
    EXPECT_EQ(owner.senders.size(), 1);

    // The same day again is a choice too.
    click(picker->disclosure());
    click(dayTable()->viewport(), cellOfDay(15));
    EXPECT_EQ(picker->dateValue(), shown);
    // The date did not change, yet the count rises from 1 to 2: sending follows the choice, not a
    // difference in value.
    EXPECT_EQ(sentByPicker(), 2);
}

TEST_F(DatePickerTest, AClickBesideTheCalendarClosesItAndOneInsideKeepsItOpen) {
    const struct {
        const char* label;
        std::function<QWidget*()> view;
    } beside[] = {
        {"another view", [this] { return objects->object<QWidget>(QStringLiteral("Beside")); }},
        {"the window's background", [this] { return window->contentView(); }},
        {"the date field", [this] { return picker->textual(); }},
    };
    for (const auto& c : beside) {
        click(picker->disclosure());
        ASSERT_TRUE(picker->graphical()) << c.label;
        // The month arrows and the month shown change, the calendar stays.
        const int month = picker->graphical()->monthShown();
        click(picker->graphical()->findChild<QToolButton*>(QStringLiteral("qt_calendar_nextmonth")));
        ASSERT_TRUE(picker->graphical()) << c.label;
        // The remainder wraps the year: November gives 11 % 12 + 1 = 12, December gives 12 % 12 +
        // 1 = 1.
        EXPECT_EQ(picker->graphical()->monthShown(), month % 12 + 1) << c.label;

        QWidget* target = c.view();
        // The middle of the 320x260 content view, (160, 130), lies under the open calendar, so the
        // background is clicked at (20, 120), clear of the calendar, the picker and the other
        // view.
        click(target, target == window->contentView() ? QPoint(20, 120) : QPoint(-1, -1));
        EXPECT_FALSE(picker->graphical()) << c.label;
    }
    // Turning the month and closing from outside are not choices: nothing is sent and the date
    // stays.
    EXPECT_EQ(sentByPicker(), 0);
    EXPECT_EQ(picker->dateValue(), QDate::currentDate());
}

TEST_F(DatePickerTest, TheStepperSendsTheControlAndClosesTheCalendar) {
    click(picker->disclosure());
    ASSERT_TRUE(picker->graphical());
    picker->textual()->setFocus();
    // The Up key steps the current section, so the day has to be selected for one press to mean
    // one day.
    picker->textual()->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(picker->textual(), Qt::Key_Up);
    EXPECT_EQ(picker->dateValue(), QDate::currentDate().addDays(1));
    ASSERT_EQ(owner.senders.size(), 1);
    // The sender is the picker, although the key went to the field inside it.
    EXPECT_EQ(owner.senders[0], picker);
    // The key press does not go through click(), so the events that let the calendar go are
    // processed here.
    QCoreApplication::processEvents();
    EXPECT_FALSE(picker->graphical());

    // Without a target the change is not sent, and the calendar still closes.
    QRV_Framework_GUI_SetTarget(picker, nullptr);
    click(picker->disclosure());
    click(dayTable()->viewport(), cellOfDay(15));
    EXPECT_FALSE(picker->graphical());
    // Still the one message from the key press; the choice made without a target added none.
    EXPECT_EQ(owner.senders.size(), 1);
}

TEST_F(DatePickerTest, LimitsHoldInTheFieldAndTheCalendar) {
    const QDate today = QDate::currentDate();
    picker->setMinDate(today.addDays(-3));
    picker->setMaxDate(today.addDays(3));
    EXPECT_EQ(sentByPicker(), 0);
    click(picker->disclosure());
    ASSERT_TRUE(picker->graphical());
    EXPECT_EQ(picker->graphical()->minimumDate(), today.addDays(-3));
    EXPECT_EQ(picker->graphical()->maximumDate(), today.addDays(3));
    // The new limit is set while the calendar is open and has to reach it at once, not at the next
    // opening.
    picker->setMaxDate(today.addDays(2));
    EXPECT_EQ(picker->graphical()->maximumDate(), today.addDays(2));
    picker->textual()->setFocus();
    picker->textual()->setCurrentSection(QDateTimeEdit::DaySection);
    // Five presses against two days of room: the field has to stop at today + 2 and ignore the
    // rest.
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(picker->textual(), Qt::Key_Up);
    EXPECT_EQ(picker->dateValue(), today.addDays(2));
}

TEST_F(DatePickerTest, ScreenshotsOfTheClosedAndOpenCalendar) {
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/Windows");
    // QImage::save does not create folders, so the folder has to exist first.
    QDir().mkpath(folder);
    const QImage closed = window->grab().toImage();
    click(picker->disclosure());
    ASSERT_TRUE(picker->graphical());
    const QImage open = window->grab().toImage();
    ASSERT_TRUE(closed.save(folder + QStringLiteral("/DatePickerClosed.png"), "PNG"));
    ASSERT_TRUE(open.save(folder + QStringLiteral("/DatePickerOpen.png"), "PNG"));

    // The calendar covers its rectangle (Qt's (160, 42)-(300, 192)) and nothing outside it changed.
    const auto differs = [&](const QRect& area) {
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (closed.pixelColor(x, y) != open.pixelColor(x, y)) return true;
        return false;
    };
    // The first area lies inside the calendar; the other two are the strip below it and the strip
    // to its left. The button, at x 277 to 299 and y 16 to 39, is in none of them, so its pressed
    // look does not matter.
    EXPECT_TRUE(differs(QRect(165, 100, 130, 80)));
    EXPECT_FALSE(differs(QRect(0, 200, 320, 60)));
    EXPECT_FALSE(differs(QRect(0, 0, 150, 200)));
}

} // namespace gui_windows_datepicker_test
