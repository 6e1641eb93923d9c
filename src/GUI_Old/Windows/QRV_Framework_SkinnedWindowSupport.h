// What the skinned windows (custom, multiskin, multipart) share: moving the window by dragging anywhere
// on it, setting a window's whole frame, and the window shape cut from a skin image's alpha.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointF>
#include <QtCore/QRectF>

class QPixmap;
class QRV_Window;
class QWidget;

// Moves its window when the user drags it anywhere on its face (presses that no view took reach the
// window); made with the window as parent, it watches the window's mouse events.
class QRV_Framework_WindowMovement : public QObject {
    Q_OBJECT
public:
    explicit QRV_Framework_WindowMovement(QWidget* window);

    bool isMouseDown() const { return m_mouseDown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // global: the mouse position in Qt's screen coordinates.
    void mouseDown(const QPointF& global);
    // The window's top edge may not go above the main screen's top edge (left, right and bottom are free).
    void mouseDragged(const QPointF& global) const;

    QWidget* m_window;
    bool m_mouseDown = false;
    QPointF m_initialLocation; // mouse position minus window origin, upward screen coordinates
};

// Sets the window's frame (upward screen coordinates), also for a window of fixed size.
void QRV_Framework_SetWindowFrame(QRV_Window* window, const QRectF& frame);

// A window without frame takes the shape of the opaque parts of its skin (alpha from one half), the image
// that stands at its bottom-left corner; what the skin does not cover (a window grown beyond it) stays.
// A window with a frame, or a skin without alpha, keeps its rectangle. The skinned windows are opaque (a
// display without a compositor shows a translucent window's clear pixels black): their shape is what
// leaves the skin's clear parts out.
void QRV_Framework_ApplySkinMask(QRV_Window* window, const QPixmap& skin);
