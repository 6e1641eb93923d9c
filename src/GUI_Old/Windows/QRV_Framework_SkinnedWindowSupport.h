// What the skinned windows (custom, multiskin, multipart) share: moving the window by dragging anywhere
// on it, setting a window's whole frame, and the window shape cut from a skin image's alpha.
#pragma once

#include <QtCore/QPointF>
#include <QtCore/QRectF>

class QPixmap;
class QRV_Window;
class QWidget;

// The drag state of a window that moves when dragged anywhere on its face.
class QRV_Framework_WindowMovement {
public:
    // global: the mouse position in Qt's screen coordinates.
    void mouseDown(const QWidget* window, const QPointF& global);
    // Moves the window with the mouse while a drag is in progress; the window's top edge may not go
    // above the main screen's top edge (left, right and bottom are free).
    void mouseDragged(QWidget* window, const QPointF& global) const;
    void mouseUp() { m_mouseDown = false; }
    bool isMouseDown() const { return m_mouseDown; }

private:
    bool m_mouseDown = false;
    QPointF m_initialLocation; // mouse position minus window origin, upward screen coordinates
};

// Sets the window's frame (upward screen coordinates), also for a window of fixed size.
void QRV_Framework_SetWindowFrame(QRV_Window* window, const QRectF& frame);

// A window without frame takes the shape of the opaque parts of its skin (the image drawn over the whole
// window); a window with a frame, or a skin without alpha, keeps its rectangle.
void QRV_Framework_ApplySkinMask(QRV_Window* window, const QPixmap& skin);
