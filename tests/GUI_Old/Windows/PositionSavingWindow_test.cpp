// The position-saving window offscreen: when the position is written (one second after a burst, at
// once on destruction or a new name, never before the first Open), how a stored value is read back, and
// the event handlers told around each dispatched event.
#include "GUI_Old/Windows/WindowsTestKit.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

#include <memory>

namespace gui_windows_position_test {

// Moves windows about and reads back what reaches the user defaults under each window's name. Time
// is stepped by hand with advance(), so the one-second delay can be checked to the millisecond.
// Names are first given an invalid value, so a valid one later must have been written by the
// window under test. The saved text holds the left and top edges, while tests place windows by
// their lower left corner, so the expected y is the origin's y plus the height.
QRV_GUI_TEST_ENVIRONMENTS();

using Window = QRV_Framework_PositionSavingWindow;

// Builds the text the window is expected to store: x, then the top edge in coordinates with y
// growing upwards. An origin of (120, 150) with a height of 200 gives "120 350".
QString topLeftText(const QWidget* window) {
    const QRectF frame = QRV_Geometry::frame(window);
    return QString::asprintf("%g %g", frame.x(), frame.y() + frame.height());
}

class PositionSavingWindow : public WindowsClockTest {};

TEST_F(PositionSavingWindow, ABurstOfMovesIsWrittenOnceASecondAfterTheLastMove) {
    const QString name = QStringLiteral("Burst.plist: Main");
    store(name, QVariant());
    Window window(QSizeF(300, 200));
    window.SetPositionSaveName(name);
    window.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    advance(1000); // what opening scheduled
    const QVariant before = stored(name);
    // Opening alone already leads to a write, so the burst is compared with this value and not
    // with an empty entry.
    EXPECT_EQ(before, QVariant(topLeftText(&window)));

    // The moves are 50 ms apart and take 500 ms in all; each starts the second anew. The last puts
    // the origin at x = 20 + 10 * 10 = 120, y = 150.
    for (int i = 1; i <= 10; ++i) {
        QRV_Geometry::setFrameOrigin(&window, QPointF(20 + 10 * i, 150));
        advance(50);
        EXPECT_EQ(stored(name), before) << "written during the burst, after move " << i;
    }
    // With the 50 ms already passed in the loop this makes 999 ms since the last move, one short
    // of the write.
    advance(949);
    EXPECT_EQ(stored(name), before);
    EXPECT_TRUE(window.isSavePending());
    advance(1);
    EXPECT_EQ(stored(name), QVariant(QStringLiteral("120 350")));
    EXPECT_FALSE(window.isSavePending());

    // A resize counts as a move: the top-left corner is written with the new height.
    window.setContentSize(QSizeF(300, 260));
    advance(1000);
    EXPECT_EQ(stored(name), QVariant(topLeftText(&window)));
}

TEST_F(PositionSavingWindow, NothingIsSavedBeforeTheFirstOpenNorWithoutAName) {
    const QString name = QStringLiteral("Unopened.plist: Main");
    store(name, QVariant());
    Window unopened(QSizeF(200, 100));
    unopened.SetPositionSaveName(name);
    // Shown with plain show(), which does not count as the first Open.
    unopened.show();
    QRV_Geometry::setFrameOrigin(&unopened, QPointF(40, 40));
    advance(1000);
    // Even a direct request to save is turned down before the first Open.
    unopened.PerformWindowPositionSave();
    EXPECT_FALSE(stored(name).isValid());

    Window nameless(QSizeF(200, 100));
    nameless.Open();
    QRV_Geometry::setFrameOrigin(&nameless, QPointF(60, 60));
    advance(1000);
    EXPECT_FALSE(nameless.isSavePending());
    // A window without a name must not write under the key that an empty name would produce
    // either.
    EXPECT_FALSE(QRV_UserDefaults::standard().hasUserValue(Window::MakeUserDefaultsName(QString())));
}

TEST_F(PositionSavingWindow, APendingSaveIsWrittenAtOnceOnDestructionOrANewName) {
    const QString first = QStringLiteral("Pending.plist: First");
    const QString second = QStringLiteral("Pending.plist: Second");
    const QString destroyed = QStringLiteral("Pending.plist: Destroyed");
    for (const QString& name : {first, second, destroyed})
        store(name, QVariant());

    Window window(QSizeF(200, 100));
    window.SetPositionSaveName(first);
    window.Open();
    advance(1000);
    QRV_Geometry::setFrameOrigin(&window, QPointF(70, 80));
    ASSERT_TRUE(window.isSavePending());
    // The new name flushes the pending move under the old one: the top edge is 80 + 100 = 180. The
    // second name gets nothing until the window moves again.
    window.SetPositionSaveName(second);
    EXPECT_EQ(stored(first), QVariant(QStringLiteral("70 180")));
    EXPECT_FALSE(stored(second).isValid());
    QRV_Geometry::setFrameOrigin(&window, QPointF(90, 80));
    advance(1000);
    EXPECT_EQ(stored(second), QVariant(QStringLiteral("90 180")));
    EXPECT_EQ(stored(first), QVariant(QStringLiteral("70 180")));

    // Held by pointer so that the moment of destruction can be chosen. The clock is not advanced
    // after the move, so the text found afterwards, with 44 + 100 = 144, was written by the
    // destruction.
    auto doomed = std::make_unique<Window>(QSizeF(200, 100));
    doomed->SetPositionSaveName(destroyed);
    doomed->Open();
    QRV_Geometry::setFrameOrigin(doomed.get(), QPointF(33, 44));
    doomed.reset();
    EXPECT_EQ(stored(destroyed), QVariant(QStringLiteral("33 144")));
}

TEST_F(PositionSavingWindow, AStoredPositionIsUsedOnlyWhenItIsTwoNumbers) {
    struct Case {
        const char* label;
        QVariant value;
        bool loads;
        QPointF origin; // y-up, of a window 300 high
    };
    // The stored y is the top edge, so a window 300 high ends up at the stored y less 300: "120
    // 500" gives y 200, "1.5e2 4.5e2" gives 150 and "-40 320" gives 20.
    const Case cases[] = {
        {"plain", QStringLiteral("120 500"), true, {120, 200}},
        {"blanks around and between", QStringLiteral(" \t120 \n 500  "), true, {120, 200}},
        {"fractions and exponents", QStringLiteral("1.5e2 4.5e2"), true, {150, 150}},
        {"negative", QStringLiteral("-40 320"), true, {-40, 20}},
        {"one number", QStringLiteral("120"), false, {}},
        {"trailing text", QStringLiteral("120 500 px"), false, {}},
        {"three numbers", QStringLiteral("1 2 3"), false, {}},
        {"words", QStringLiteral("left top"), false, {}},
        {"empty", QStringLiteral(""), false, {}},
        {"not a number", QStringLiteral("nan 500"), false, {}},
        {"not a text", QVariant(120), false, {}},
    };
    const QString name = QStringLiteral("Load.plist: Main");
    for (const Case& c : cases) {
        store(name, c.value);
        Window window(QSizeF(200, 300));
        window.SetPositionSaveName(name);
        // A position that no case expects, so a refused value can be seen to leave the window
        // where it was.
        QRV_Geometry::setFrameOrigin(&window, QPointF(7, 9));
        EXPECT_EQ(window.PerformWindowPositionLoad(), c.loads) << c.label;
        const QPointF expected = c.loads ? c.origin : QPointF(7, 9);
        // QRectF's topLeft() is simply its x and y; with y growing upwards that is the lower left
        // corner, the same point as origin.
        EXPECT_EQ(QRV_Geometry::frame(&window).topLeft(), expected) << c.label;
    }

    // Opened with a value it cannot use, the window is centred and its next move overwrites the value.
    store(name, QStringLiteral("120 500 px"));
    Window window(QSizeF(200, 300));
    window.SetPositionSaveName(name);
    window.Open();
    // The screen's usable area comes in Qt's coordinates and is converted before the centres are
    // compared. The tolerance of 1 leaves room for rounding.
    const QRectF screen =
        QRV_Geometry::fromQt(window.screen()->availableGeometry(), QRV_Geometry::mainScreenHeight());
    EXPECT_NEAR(QRV_Geometry::frame(&window).center().x(), screen.center().x(), 1);
    EXPECT_NEAR(QRV_Geometry::frame(&window).center().y(), screen.center().y(), 1);
    QRV_Geometry::setFrameOrigin(&window, QPointF(10, 20));
    advance(1000);
    // The unusable text does not block saving: 20 + 300 = 320 replaces it.
    EXPECT_EQ(stored(name), QVariant(QStringLiteral("10 320")));
}

// Logs mouse presses alone, since a window's other events, such as painting, would make the log
// unpredictable. The log is borrowed and has to outlive the handler.
class RecordingHandler : public QRV_Framework_WindowEventHandler {
public:
    explicit RecordingHandler(QStringList* log) : m_log(log) {}
    void BeforeSendEvent(QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) m_log->append(QStringLiteral("before"));
    }
    void AfterSendEvent(QEvent* event) override {
        if (event->type() == QEvent::MouseButtonPress) m_log->append(QStringLiteral("after"));
    }

private:
    QStringList* m_log;
};

TEST_F(PositionSavingWindow, EventHandlersAreToldBeforeAndAfterTheViewGetsTheEvent) {
    Window window(QSizeF(200, 100));
    auto* button = new QPushButton(QStringLiteral("Press"));
    QRV_Geometry::setFrame(button, QRectF(10, 10, 80, 30));
    QRV_Geometry::addSubview(window.contentView(), button);
    QStringList log;
    QObject::connect(button, &QPushButton::pressed, [&log] { log.append(QStringLiteral("pressed")); });
    RecordingHandler handler(&log);
    window.AddEventHandler(&handler);
    window.AddEventHandler(&handler); // kept once
    window.Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
    // One "before" and one "after" although the handler was added twice; a second entry would have
    // doubled both.
    EXPECT_EQ(log, QStringList({"before", "pressed", "after"}));

    // The window was declared before the handler and so outlives it; it has to let go of the
    // handler before the handler is destroyed.
    window.RemoveEventHandler(&handler);
    log.clear();
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(log, QStringList({"pressed"}));
}

} // namespace gui_windows_position_test
