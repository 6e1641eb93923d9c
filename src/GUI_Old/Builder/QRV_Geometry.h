// The one conversion between the coordinates of GUI descriptions and Qt's.
//
// GUI descriptions place a view as the system they were written for does: its frame's origin is the
// bottom-left corner, in its parent's coordinates, with y growing upwards; a window's frame is on the
// screen, measured from the bottom-left corner of the main screen. Qt places widgets from the top-left
// with y growing downwards. Everything in the toolkit speaks frames (y-up) through these functions, and
// nothing else converts.
//
// A view keeps its frame when its container changes height, as a view of the system does: it stays at
// the same distance from the container's bottom edge. Containers that the toolkit fills (set up with
// addSubview) re-place their children whenever their height changes through setFrame or setFrameSize;
// a child marked with setFillsContainer takes the container's whole bounds instead (content views).
// A view without a parent keeps its frame origin until it is added to one.
#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>

class QScreen;
class QWidget;

namespace QRV_Geometry {

// A frame in a container of the given height as a Qt geometry, and back. Edges are rounded to whole
// pixels one by one, so a frame of whole numbers converts exactly.
QRect toQt(const QRectF& frame, double containerHeight);
QRectF fromQt(const QRect& geometry, double containerHeight);

// The view's frame: in its parent for a child view, on the screen for a window, its kept origin and
// present size for a view without a parent.
QRectF frame(const QWidget* view);
// (0, 0, width, height).
QRectF bounds(const QWidget* view);
void setFrame(QWidget* view, const QRectF& frame);
// Moves the view; its size stays.
void setFrameOrigin(QWidget* view, const QPointF& origin);
// Resizes the view; its origin (the bottom-left corner) stays.
void setFrameSize(QWidget* view, const QSizeF& size);

// Makes the child a subview of the container, keeping the child's frame, and marks the container as one
// that re-places its children. The child stays hidden when it was hidden explicitly, else it is shown
// (it appears with the container).
void addSubview(QWidget* container, QWidget* child);
// The child always takes the container's bounds (a window's or a box's content view).
void setFillsContainer(QWidget* child);
// Re-places the children of a container whose height Qt has just changed (a window resized by the
// user) from its height before that change.
void containerDidResize(QWidget* container, int oldHeight);

// The views inside a view as the toolkit sees them: a tab view's pages; nothing inside controls whose
// parts are Qt's own (scroll areas, text views, line edits, pop-ups, spin boxes, progress bars); the
// child widgets of any other view, in the order they were added.
QList<QWidget*> subviews(const QWidget* view);

// The main screen's height, on which window frames are measured (1 without a screen).
double mainScreenHeight();

// A point of Qt's global (screen) coordinates in the upward screen coordinates of window frames.
QPointF screenPoint(const QPointF& global);
// The frame moved so that it lies on the screen's available area (one larger than the area keeps its left
// and top edges on it); the frame as it is without a screen.
QRectF constrainFrameToScreen(const QRectF& frame, const QScreen* screen);

} // namespace QRV_Geometry
