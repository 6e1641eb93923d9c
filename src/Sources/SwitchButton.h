// The sliding switch of the main window: a knob view (the track) that lies over a transparent button
// and rests at the left end (1), the right end (2) or the middle (3). A click beside the knob flips it
// between left and right; the knob can be dragged between the two ends and snaps or flips on release.
// After every flip the delegates are told, in the order they were added, so that the interface at the
// knob's side can become the active one.
//
// The knob's frame is compared with the button's frame (QRV_Geometry, y-up), so both must share one
// superview. Dragging is ordinary press/move/release handling: nothing blocks the event loop while the
// mouse is held. Main thread only.
#pragma once

#include "GUI_Old/Buttons/QRV_Framework_Button.h"
#include "Sources/Interface/SwitchButtonDelegate.h"

#include <QtCore/QPointF>
#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <vector>

class SwitchButton : public QRV_Framework_Button, public SwitchButtonControl {
    Q_OBJECT
public:
    enum Position { Left = 1, Right = 2, Middle = 3 };

    explicit SwitchButton(QWidget* parent = nullptr);
    ~SwitchButton() override;

    void SetOffsetToMargins(unsigned offset) { m_offsetX = offset; }
    unsigned OffsetX() const { return m_offsetX; }
    // Delegates are not owned; each must outlive the button or never be told again.
    void AddDelegate(SwitchButtonDelegate* delegate) override;
    // Keeps the knob (not owned) and moves it to the position.
    void SetTrackView(QWidget* track, int position);
    QWidget* ViewTrack() const { return m_viewTrack.data(); }

    // The knob's x at the left end, the right end and the middle, in the button's superview.
    unsigned GetMaxLeftPositions() const;
    unsigned GetMaxRightPositions() const;
    unsigned GetMiddlePosition() const;

    void DisablePosition(int position);
    void EnablePosition(int position);
    unsigned DisabledPositions() const { return m_disabledPositions; }
    // The position the knob may take when n is asked for: a disabled end gives way to the other end,
    // or to the middle when both ends are disabled.
    int GetEnabledPosition(int position) const;
    void MoveTrackToPosition(int position) override;
    int GetCurrentTrackPosition() const override { return m_trackPosition; }
    // Left goes right, right goes left, the middle stays; then every delegate is told.
    void OnButtonClicked();

    // The view's frame in its window's coordinates (y-up): its origin plus its ancestors' origins.
    static QRectF FrameInWindow(const QWidget* view);
    static void MoveView(QWidget* view, int dx);
    // One step of a drag to the window location x.
    void MouseDragged(double windowX, QWidget* track);
    bool isTracking() const { return m_tracking; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // The event's location in the window's upward coordinates.
    QPointF windowLocation(const QMouseEvent* event) const;
    // The release of a drag: a knob that stayed on its own side snaps back, one that crossed the middle
    // (or sat in the middle) flips.
    void SnapOrFlip();

    QPointer<QWidget> m_viewTrack;
    int m_trackPosition = Left;
    QPointF m_mousePosition;
    int m_maxLeftTrack = 0;
    int m_maxRightTrack = 0;
    unsigned m_offsetX = 0;
    std::vector<SwitchButtonDelegate*> m_delegates;
    unsigned m_disabledPositions = 0;
    bool m_tracking = false;
    bool m_trackMoved = false;
};
