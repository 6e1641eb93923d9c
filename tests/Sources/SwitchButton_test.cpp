// The three-position switch of the main window: clicks beside and on the knob, drags that stop at the
// ends and snap back or flip on release, disabled positions, margins, and the delegates told in order.
// Real mouse events go to the button; nothing blocks while the mouse is held.
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Sources/SwitchButton.h"
#include "support/QtTestSupport.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace SwitchButtonTest {

// The tests build real widgets, which Qt allows only while a QApplication exists, so a plain core
// application would not be enough here.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

// Both delegates of a rig write their id into one shared list, so that list shows the order of
// calls across them, while positions stays separate for each delegate.
struct RecordingDelegate : SwitchButtonDelegate {
    RecordingDelegate(std::vector<int>* calls, int id) : calls(calls), id(id) {}
    void OnSwitchButtonClick(SwitchButtonControl* button) override {
        calls->push_back(id);
        // The position is read inside the callback, so it shows what the button reports at the
        // moment it tells, not what it settles on afterwards.
        positions.push_back(button->GetCurrentTrackPosition());
    }
    // Not owned: it points at the rig's list, which has to outlive the delegate.
    std::vector<int>* calls;
    int id;
    std::vector<int> positions;
};

// A window 240 x 60 with the button at x 20, 160 wide, and a knob 40 wide over it: the knob rests at x 20
// (left), 140 (right) or 80 (middle).
class SwitchRig {
public:
    explicit SwitchRig(unsigned offset = 0) {
        window.resize(240, 60);
        QRV_Geometry::addSubview(&window, button);
        QRV_Geometry::setFrame(button, QRectF(20, 10, 160, 30));
        QRV_Geometry::addSubview(&window, knob);
        // x 0 is none of the three resting places; the knob reaches one only when a test calls
        // SetTrackView.
        QRV_Geometry::setFrame(knob, QRectF(0, 10, 40, 30));
        // The margin draws both ends inwards: with 4 the knob rests at 24 and 136 instead of 20
        // and 140.
        button->SetOffsetToMargins(offset);
        button->AddDelegate(&first);
        button->AddDelegate(&second);
    }
    double knobX() const { return QRV_Geometry::frame(knob).x(); }
    // Sends a mouse event at the window x (y in the button's middle) to the button.
    void send(QEvent::Type type, double windowX, Qt::MouseButtons buttons) {
        // The button's frame spans y 10 to 40, so its middle is 25; counted from the opposite edge
        // of the 60 high window that is 35.
        const QPointF inWindow(windowX, 60 - 25);
        const QPointF local = button->mapFrom(&window, inWindow);
        // Qt's convention for mouse events: a move names no button of its own and carries the held
        // one in the buttons state, while a release names the left button and the state no longer
        // contains it.
        QMouseEvent event(type, local, local, button->mapToGlobal(local),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        // Sent straight to the button and handled before the call returns. No hit test takes
        // place, so an x far outside the window, such as 900 or -3000, still arrives, as it would
        // while the mouse is held.
        QApplication::sendEvent(button, &event);
    }
    void press(double x) { send(QEvent::MouseButtonPress, x, Qt::LeftButton); }
    void move(double x) { send(QEvent::MouseMove, x, Qt::LeftButton); }
    void release(double x) { send(QEvent::MouseButtonRelease, x, Qt::NoButton); }

    // Declared first and so destroyed last, after the delegates and the list of calls; the button,
    // a descendant of this window, goes with it.
    QWidget window;
    SwitchButton* button = new SwitchButton;
    QWidget* knob = new QWidget;
    std::vector<int> calls;
    RecordingDelegate first{&calls, 1};
    RecordingDelegate second{&calls, 2};
};

// The right end is 20 + 160 - 40 = 140 less the margin, since a position is the knob's left edge.
// The middle stays 80 for either margin, as (24 + 136) / 2 shows. The knob goes right, left, then
// middle, so each step has to move it.
TEST(SwitchButton, KnobPositionsFollowTheButtonFrameAndMargins) {
    for (const unsigned offset : {0u, 4u}) {
        SCOPED_TRACE(offset);
        SwitchRig rig(offset);
        rig.button->SetTrackView(rig.knob, SwitchButton::Right);
        EXPECT_EQ(rig.button->GetMaxLeftPositions(), 20 + offset);
        EXPECT_EQ(rig.button->GetMaxRightPositions(), 140 - offset);
        EXPECT_EQ(rig.button->GetMiddlePosition(), 80u);
        EXPECT_EQ(rig.knobX(), 140 - offset);
        rig.button->MoveTrackToPosition(SwitchButton::Left);
        EXPECT_EQ(rig.knobX(), 20 + offset);
        rig.button->MoveTrackToPosition(SwitchButton::Middle);
        EXPECT_EQ(rig.knobX(), 80);
        // The knob keeps its height and vertical place.
        EXPECT_EQ(QRV_Geometry::frame(rig.knob), QRectF(80, 10, 40, 30));
    }
}

// Positions are 1 left, 2 right, 3 middle. A disabled end is replaced by the other end, and by the
// middle when both are disabled. The middle is the last resort and is returned even when it is
// disabled itself, as the rows with 3 in the list show.
TEST(SwitchButton, ADisabledEndGivesWayToTheOtherEndOrTheMiddle) {
    struct Row {
        std::vector<int> disabled;
        int request;
        int expected;
    };
    const Row rows[] = {
        {{}, 1, 1},     {{}, 2, 2},     {{}, 3, 3},  {{2}, 2, 1}, {{1}, 1, 2},
        {{1, 2}, 1, 3}, {{1, 2}, 2, 3}, {{3}, 3, 3}, {{2}, 1, 1}, {{1, 2, 3}, 3, 3},
    };
    for (const Row& row : rows) {
        // A new rig for each row, because disabled positions add up on a button.
        SwitchRig rig;
        for (const int position : row.disabled)
            rig.button->DisablePosition(position);
        SCOPED_TRACE(testing::Message()
                     << "disabled bits " << rig.button->DisabledPositions() << " request " << row.request);
        // Asked before the button has a knob: the answer depends on the disabled positions and the
        // request alone. SetTrackView must then come to the same one.
        EXPECT_EQ(rig.button->GetEnabledPosition(row.request), row.expected);
        rig.button->SetTrackView(rig.knob, row.request);
        EXPECT_EQ(rig.button->GetCurrentTrackPosition(), row.expected);
    }
    SwitchRig rig;
    rig.button->DisablePosition(2);
    rig.button->EnablePosition(2);
    EXPECT_EQ(rig.button->DisabledPositions(), 0u);
}

// Each row: where the knob starts, the disabled positions, the mouse (press x, moves, release x), where
// the knob ends up and whether the delegates were told.
TEST(SwitchButton, ClicksAndDragsMoveTheKnobAndTellTheDelegates) {
    struct Row {
        const char* what;
        int start;
        std::vector<int> disabled;
        double press;
        std::vector<double> moves;
        double release;
        int position;
        // Checked apart from the position because the two can differ: dragged from the middle by
        // 120 - 90 = 30, the knob stays at 110 while the position is still 3.
        double knobX;
        // Being told does not mean that the knob changed ends: a click towards a disabled end
        // tells although the knob stays, whereas a short drag that snaps back does not tell.
        bool told;
    };
    // A drag moves the knob by the distance the mouse went. From 30 to 100 takes it from 20 to 90,
    // past the middle at 80, and it flips; from 30 to 60 takes it only to 50, and it returns to
    // 20.
    const Row rows[] = {
        {"click beside the knob on the left flips it right", 1, {}, 120, {}, 120, 2, 140, true},
        {"click beside the knob on the right flips it left", 2, {}, 50, {}, 50, 1, 20, true},
        {"click with the knob in the middle only tells", 3, {}, 30, {}, 30, 3, 80, true},
        {"click on the knob without moving it flips it", 1, {}, 30, {}, 30, 2, 140, true},
        {"click towards a disabled right end stays left", 1, {2}, 120, {}, 120, 1, 20, true},
        {"drag far right stops at the end and flips on release",
         1,
         {},
         30,
         {60, 200, 900},
         900,
         2,
         140,
         true},
        {"drag far left stops at the end and flips on release",
         2,
         {},
         150,
         {100, -50, -900},
         -900,
         1,
         20,
         true},
        {"short drag from the left snaps back", 1, {}, 30, {45, 60}, 60, 1, 20, false},
        {"short drag from the right snaps back", 2, {}, 150, {130}, 130, 2, 140, false},
        {"drag past the middle flips", 1, {}, 30, {100}, 100, 2, 140, true},
        {"drag from the middle flips nothing but tells", 3, {}, 90, {120}, 120, 3, 110, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        SwitchRig rig;
        for (const int position : row.disabled)
            rig.button->DisablePosition(position);
        rig.button->SetTrackView(rig.knob, row.start);
        rig.press(row.press);
        for (const double x : row.moves)
            rig.move(x);
        // The release is at the x of the last move, or of the press in a click, so it adds no
        // movement of its own.
        rig.release(row.release);
        EXPECT_FALSE(rig.button->isTracking());
        EXPECT_EQ(rig.button->GetCurrentTrackPosition(), row.position);
        EXPECT_EQ(rig.knobX(), row.knobX);
        if (row.told) {
            // Each delegate once, in the order added, each seeing the final position.
            EXPECT_EQ(rig.calls, (std::vector<int>{1, 2}));
            EXPECT_EQ(rig.first.positions, (std::vector<int>{row.position}));
        } else {
            EXPECT_TRUE(rig.calls.empty());
        }
    }
}

// The press at 30 lies on the knob, which covers 20 to 60, so it starts a drag. The limits are
// checked after each move as well as at the end, since an overshoot in between could be gone by
// the last one.
TEST(SwitchButton, ADragNeverMovesTheKnobBeyondTheEnds) {
    SwitchRig rig;
    rig.button->SetTrackView(rig.knob, SwitchButton::Left);
    rig.press(30);
    EXPECT_TRUE(rig.button->isTracking());
    for (const double x : {40.0, 1000.0, 2000.0}) {
        rig.move(x);
        EXPECT_LE(rig.knobX(), 140);
    }
    EXPECT_EQ(rig.knobX(), 140);
    for (const double x : {900.0, -1000.0, -3000.0}) {
        rig.move(x);
        EXPECT_GE(rig.knobX(), 20);
    }
    EXPECT_EQ(rig.knobX(), 20);
    // Nothing is told while the mouse is held.
    EXPECT_TRUE(rig.calls.empty());
    rig.release(-3000);
    // The knob went to the right end and back during the drag; where it is at the release decides,
    // not how far it had been.
    EXPECT_EQ(rig.button->GetCurrentTrackPosition(), SwitchButton::Left);
}

// The origins add up to 10 + 5 + 1 = 16 and 20 + 7 + 2 = 29, and the view keeps its own size.
TEST(SwitchButton, FrameInWindowAddsTheAncestorsOrigins) {
    QWidget window;
    window.resize(300, 200);
    auto* outer = new QWidget;
    QRV_Geometry::addSubview(&window, outer);
    QRV_Geometry::setFrame(outer, QRectF(10, 20, 200, 100));
    auto* inner = new QWidget;
    QRV_Geometry::addSubview(outer, inner);
    QRV_Geometry::setFrame(inner, QRectF(5, 7, 50, 30));
    auto* view = new QWidget;
    QRV_Geometry::addSubview(inner, view);
    QRV_Geometry::setFrame(view, QRectF(1, 2, 10, 10));
    EXPECT_EQ(SwitchButton::FrameInWindow(view), QRectF(16, 29, 10, 10));
    // The second argument is a distance, not a target: 1 - 3 = -2. Unlike a drag, this move is not
    // held within any limits, and y stays as it was.
    SwitchButton::MoveView(view, -3);
    EXPECT_EQ(QRV_Geometry::frame(view), QRectF(-2, 2, 10, 10));
}

} // namespace SwitchButtonTest
