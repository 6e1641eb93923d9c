/*
 * Lets a window be dragged by its face, places windows by their frame, and cuts a window's shape
 * out of a skin image. The movement object is an event filter: a left press stores where the mouse
 * is relative to the window's origin, and each move until the release derives a new origin from
 * it. The window functions stand alone and keep no state.
 */
#include "GUI_Old/Windows/QRV_Framework_SkinnedWindowSupport.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtGui/QBitmap>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QPixmap>
#include <QtGui/QRegion>
#include <QtGui/QScreen>

#include <algorithm>

QRV_Framework_WindowMovement::QRV_Framework_WindowMovement(QWidget* window)
    : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

bool QRV_Framework_WindowMovement::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_window) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        mouseDown(static_cast<QMouseEvent*>(event)->globalPosition());
        return true;
    case QEvent::MouseMove:
        if (!m_mouseDown) return false;
        mouseDragged(static_cast<QMouseEvent*>(event)->globalPosition());
        return true;
    case QEvent::MouseButtonRelease:
        // Releasing another button during a drag is passed on and leaves the drag running.
        if (!m_mouseDown || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
        m_mouseDown = false;
        return true;
    default:
        return false;
    }
}

void QRV_Framework_WindowMovement::mouseDown(const QPointF& global) {
    // With the mouse at (500, 400) and the origin at (300, 250) this keeps (200, 150); a move to
    // (520, 410) then puts the origin at (320, 260).
    m_initialLocation = QRV_Geometry::screenPoint(global) - QRV_Geometry::frame(m_window).topLeft();
    m_mouseDown = true;
}

void QRV_Framework_WindowMovement::mouseDragged(const QPointF& global) const {
    QPointF origin = QRV_Geometry::screenPoint(global) - m_initialLocation;
    if (const QScreen* main = QGuiApplication::primaryScreen()) {
        const QRectF screen = QRV_Geometry::fromQt(main->geometry(), QRV_Geometry::mainScreenHeight());
        const double height = QRV_Geometry::frame(m_window).height();
        // With y growing upward, the top edge is the origin plus the height: a window 300 high on
        // a screen from 0 to 1000 gets an origin of 700 at most.
        origin.setY(std::min(origin.y(), screen.y() + screen.height() - height));
    }
    QRV_Geometry::setFrameOrigin(m_window, origin);
}

void QRV_Framework_SetWindowFrame(QRV_Window* window, const QRectF& frame) {
    // A window of fixed size takes a new size only through its content size.
    window->setContentSize(frame.size());
    // The origin comes last, so the window ends at the frame's place whatever the resize did to
    // its position.
    QRV_Geometry::setFrameOrigin(window, frame.topLeft());
}

void QRV_Framework_ApplySkinMask(QRV_Window* window, const QPixmap& skin) {
    if ((window->styleMask() & QRV_Window::Titled) || skin.isNull() || !skin.hasAlphaChannel()) {
        window->clearMask();
        return;
    }
    QBitmap shape = skin.mask();
    if (shape.isNull()) {
        window->clearMask();
        return;
    }
    // The skin stands at the window's bottom-left corner (its origin) at its size in points.
    const QSize size = skin.deviceIndependentSize().toSize();
    // The mask is in image pixels, the window in points: a skin of 200 by 100 pixels at ratio 2 is
    // scaled to 100 by 50.
    if (shape.size() != size) shape = QBitmap::fromPixmap(shape.scaled(size));
    // Qt's y grows downward here, so a skin 200 high in a window 300 high starts at y 100, and the
    // 100 rows above it stay visible.
    const QRect skinArea(QPoint(0, window->height() - size.height()), size);
    const QRegion region =
        (QRegion(window->rect()) - QRegion(skinArea)) + QRegion(shape).translated(skinArea.topLeft());
    window->setMask(region);
}
