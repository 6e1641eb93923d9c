// Where a popup window stands when it opens: stacked from the top of its screen along the right edge (the
// default), along the left edge, or alone in the middle. Every popup owns one strategy matching its
// position value (0 left, 1 right, 2 centre), which reads the list of all popups from the popup
// notification centre. Geometry is in the system's upward screen coordinates over the screen's full
// frame (panels included); a popup's size is its content size.
//
// Popups at an edge are ordered by registration (the creation of their window sets) whenever the stack
// is re-packed; a popup that opens is placed below those already open at its edge; closing one leaves
// the others where they are until the next popup opens at that edge.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

class QRV_Framework_PopupWindow;
class QWidget;

class PopupScreenPosition {
public:
    explicit PopupScreenPosition(QRV_Framework_PopupWindow* popupWindow) : popupWindow(popupWindow) {}
    virtual ~PopupScreenPosition() = default;

    // At every opening of the window.
    virtual void OnOpenWindow() = 0;
    // When a popup that is not open receives "Open", before it is placed.
    virtual void RearangeAllOpenPopupWindows() = 0;
    // Places the window; also whenever a popup that is not open changes its height.
    virtual void FindAndMoveToAvailablePosition() = 0;

    // The full frame of the screen the window is on (the primary screen when it is on none), upward.
    static QRectF screenFrame(const QWidget* window);
    // Moves the window so that its top-left corner is at the point (upward screen coordinates).
    static void setFrameTopLeftPoint(QWidget* window, const QPointF& topLeft);

protected:
    QRV_Framework_PopupWindow* popupWindow;
};

// The stack at the left (position 0) or right (position 1) screen edge.
class PopupPositionScreenEdge : public PopupScreenPosition {
public:
    void OnOpenWindow() override {}
    void RearangeAllOpenPopupWindows() override;
    void FindAndMoveToAvailablePosition() override;
    // The height of the open popups at this edge, each with the gap below it, in whole points.
    int GetAllOpenWindowsLength(int gap) const;

    const int border_height = 30; // from the screen's top to the first popup
    const int border_width = 10;  // from the screen's edge to the popups
    const int ofssetWindows = 10; // between two stacked popups

protected:
    PopupPositionScreenEdge(QRV_Framework_PopupWindow* popupWindow, int position)
        : PopupScreenPosition(popupWindow), m_position(position) {}

private:
    // The top-left point of a popup at this edge whose top stands `used` points below the first place.
    QPointF topLeftFor(const QRV_Framework_PopupWindow* window, int used) const;

    int m_position;
};

class PopupPositionScreenLeft : public PopupPositionScreenEdge {
public:
    explicit PopupPositionScreenLeft(QRV_Framework_PopupWindow* popupWindow)
        : PopupPositionScreenEdge(popupWindow, 0) {}
};

class PopupPositionScreenRight : public PopupPositionScreenEdge {
public:
    explicit PopupPositionScreenRight(QRV_Framework_PopupWindow* popupWindow)
        : PopupPositionScreenEdge(popupWindow, 1) {}
};

// Centred on the screen; opening one closes the other centre popups (the ordinary way), so that at most
// one shows.
class PopupPositionScreenCenter : public PopupScreenPosition {
public:
    using PopupScreenPosition::PopupScreenPosition;
    void OnOpenWindow() override;
    void RearangeAllOpenPopupWindows() override {}
    void FindAndMoveToAvailablePosition() override;
};
