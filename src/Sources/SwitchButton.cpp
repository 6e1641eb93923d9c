/*
 * Moves a knob view over the button by click or drag and tells the delegates about each click or
 * flip. A press on the knob measures the drag limits, moves shift the knob between them, and the
 * release either snaps it back or flips it. The resting position changes only in
 * MoveTrackToPosition, so during a drag it still names the side where the drag began. Mouse
 * locations are converted to the window's upward coordinates before they are compared with frames.
 */
#include "Sources/SwitchButton.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QMouseEvent>

#include <algorithm>
#include <cmath>

namespace {

// Knob coordinates are whole points, never below 0.
unsigned truncated(double x) {
    // 12.9 gives 12 and -3.5 gives 0; converting a negative double to unsigned directly would be
    // undefined.
    return x <= 0 ? 0u : unsigned(x);
}

// The range check comes first because a shift by a negative count or by 32 and more is undefined.
bool isBitSet(unsigned bits, int n) {
    return n >= 0 && n < 32 && (bits & (1u << n));
}

} // namespace

SwitchButton::SwitchButton(QWidget* parent) : QRV_Framework_Button(parent) {
    setTransparent(true);
    setBordered(false);
    setTitle(QString());
}

SwitchButton::~SwitchButton() = default;

void SwitchButton::AddDelegate(SwitchButtonDelegate* delegate) {
    // Null is dropped here, so OnButtonClicked can call each entry unchecked. A delegate added
    // twice is told twice.
    if (delegate) m_delegates.push_back(delegate);
}

void SwitchButton::SetTrackView(QWidget* track, int position) {
    // The knob must be stored before the move, since the right and middle positions depend on its
    // width.
    m_viewTrack = track;
    MoveTrackToPosition(position);
}

unsigned SwitchButton::GetMaxLeftPositions() const {
    return truncated(QRV_Geometry::frame(this).x() + m_offsetX);
}

// With a button at x 100 and 80 wide, a knob 30 wide and an offset of 2, the right end is 148, the
// left end 102 and the middle 125.
unsigned SwitchButton::GetMaxRightPositions() const {
    const QRectF button = QRV_Geometry::frame(this);
    const double knob = m_viewTrack ? QRV_Geometry::frame(m_viewTrack).width() : 0;
    return truncated(button.x() + button.width() - knob - m_offsetX);
}

unsigned SwitchButton::GetMiddlePosition() const {
    const QRectF button = QRV_Geometry::frame(this);
    const double knob = m_viewTrack ? QRV_Geometry::frame(m_viewTrack).width() : 0;
    return truncated(button.x() + button.width() / 2 - knob / 2);
}

// Only the mask changes: the knob stays put until the next MoveTrackToPosition. Disabling Right
// (2) sets bit 2, so the mask becomes 4.
void SwitchButton::DisablePosition(int position) {
    if (position >= 0 && position < 32) m_disabledPositions |= 1u << position;
    QRV_Log(QRV_Log_Calls, "Bits disabled : %d", int(m_disabledPositions));
}

void SwitchButton::EnablePosition(int position) {
    if (position >= 0 && position < 32) m_disabledPositions &= ~(1u << position);
    QRV_Log(QRV_Log_Calls, "Bits disabled : %d", int(m_disabledPositions));
}

// With only Right disabled, asking for 2 gives 1. Middle is returned even when its own bit is set.
int SwitchButton::GetEnabledPosition(int position) const {
    if (!isBitSet(m_disabledPositions, position)) return position;
    if (position == Left) return isBitSet(m_disabledPositions, Right) ? Middle : Right;
    if (position == Right) return isBitSet(m_disabledPositions, Left) ? Middle : Left;
    return position;
}

void SwitchButton::MoveTrackToPosition(int position) {
    const int enabled = GetEnabledPosition(position);
    if (m_viewTrack) {
        QRectF frame = QRV_Geometry::frame(m_viewTrack);
        if (enabled == Right)
            frame.moveLeft(GetMaxRightPositions());
        else if (enabled == Middle)
            frame.moveLeft(GetMiddlePosition());
        else if (enabled == Left)
            frame.moveLeft(GetMaxLeftPositions());
        QRV_Geometry::setFrameOrigin(m_viewTrack, frame.topLeft());
    }
    // The position is recorded without a knob too, so clicks still alternate between the ends.
    m_trackPosition = enabled;
}

void SwitchButton::OnButtonClicked() {
    if (m_trackPosition == Left)
        MoveTrackToPosition(Right);
    else if (m_trackPosition == Right)
        MoveTrackToPosition(Left);
    // A delegate may make the other interface active, which moves this knob again: the list is copied.
    const std::vector<SwitchButtonDelegate*> delegates = m_delegates;
    for (SwitchButtonDelegate* delegate : delegates)
        delegate->OnSwitchButtonClick(this);
}

QRectF SwitchButton::FrameInWindow(const QWidget* view) {
    if (!view) return QRectF();
    QRectF frame = QRV_Geometry::frame(view);
    // The loop stops before the window itself, whose frame origin would add its place on the
    // screen.
    for (const QWidget* ancestor = view->parentWidget(); ancestor && !ancestor->isWindow();
         ancestor = ancestor->parentWidget())
        frame.translate(QRV_Geometry::frame(ancestor).topLeft());
    return frame;
}

void SwitchButton::MoveView(QWidget* view, int dx) {
    if (!view) return;
    const QRectF frame = QRV_Geometry::frame(view);
    QRV_Geometry::setFrameOrigin(view, QPointF(frame.x() + dx, frame.y()));
}

void SwitchButton::MouseDragged(double windowX, QWidget* track) {
    if (!track) return;
    int dx = int(std::trunc(windowX - m_mousePosition.x()));
    // The old mouse position is kept here, so slow movements add up: from 10.0, a move to 10.6
    // does nothing and one to 11.2 shifts the knob by 1.
    if (dx == 0) return;
    const double x = QRV_Geometry::frame(track).x();
    if (dx < 0) {
        if (!(x > m_maxLeftTrack)) return;
        // A knob at 105 with the limit 102 and a step of -10 moves by -3 only.
        if (x + dx < m_maxLeftTrack) dx = int(std::trunc(m_maxLeftTrack - x));
    } else {
        if (!(m_maxRightTrack > x)) return;
        if (x + dx > m_maxRightTrack) dx = int(std::trunc(m_maxRightTrack - x));
    }
    MoveView(track, dx);
    // Clamping can leave a step of 0 when the knob is less than a point from its limit; that alone
    // does not make the press a drag.
    if (dx != 0) m_trackMoved = true;
    m_mousePosition.setX(windowX);
}

QPointF SwitchButton::windowLocation(const QMouseEvent* event) const {
    const QWidget* top = window();
    const QPointF inTop = mapTo(top, event->position());
    // Qt counts y downwards: in a window 400 high, a y of 30 becomes 370.
    return QPointF(inTop.x(), top->height() - inTop.y());
}

void SwitchButton::SnapOrFlip() {
    if (!m_viewTrack) {
        OnButtonClicked();
        return;
    }
    const double x = QRV_Geometry::frame(m_viewTrack).x();
    const double middle = GetMiddlePosition();
    // With the middle at 125, a knob dragged from the right snaps back at 126 and flips at 125.
    // Snapping back tells no delegate.
    if (m_trackPosition == Right && x > middle)
        MoveTrackToPosition(Right);
    else if (m_trackPosition == Left && x < middle)
        MoveTrackToPosition(Left);
    else
        OnButtonClicked();
}

void SwitchButton::mousePressEvent(QMouseEvent* event) {
    QRV_Framework_Button::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    m_mousePosition = windowLocation(event);
    if (m_viewTrack && FrameInWindow(m_viewTrack).contains(m_mousePosition)) {
        m_maxLeftTrack = int(GetMaxLeftPositions());
        m_maxRightTrack = int(GetMaxRightPositions());
        m_tracking = true;
        m_trackMoved = false;
    } else {
        // Beside the knob the flip happens on the press; tracking stays off, so the release does
        // not flip again.
        OnButtonClicked();
    }
}

void SwitchButton::mouseMoveEvent(QMouseEvent* event) {
    if (m_tracking && (event->buttons() & Qt::LeftButton))
        MouseDragged(windowLocation(event).x(), m_viewTrack);
    QRV_Framework_Button::mouseMoveEvent(event);
}

void SwitchButton::mouseReleaseEvent(QMouseEvent* event) {
    if (m_tracking && event->button() == Qt::LeftButton) {
        // Cleared before the flip, so delegates called from it already find isTracking false.
        m_tracking = false;
        // A press on the knob that did not move it is a click: the switch flips as it does beside the
        // knob. A knob that was dragged goes where it was let go.
        if (m_trackMoved)
            SnapOrFlip();
        else
            OnButtonClicked();
    }
    QRV_Framework_Button::mouseReleaseEvent(event);
}
