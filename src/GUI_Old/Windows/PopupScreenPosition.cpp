/*
 * Works out where popups stand and moves them there, either stacked down from the top of a screen
 * edge or centred. The popups are read afresh from the notification centre each time; no strategy
 * stores a layout, so the windows' open flags and position values decide the result. Since y grows
 * upward, a popup lower in the stack has a smaller y.
 */
#include "GUI_Old/Windows/PopupScreenPosition.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace QRV_PopupScreenPosition_Detail {

// The popups of the centre's list, in order of registration.
QList<QRV_Framework_PopupWindow*> popupWindows() {
    QList<QRV_Framework_PopupWindow*> windows;
    for (QObject* observer : QRV_Framework_PopupNotificationManager::GetInstance()->PopupWindows())
        if (auto* window = qobject_cast<QRV_Framework_PopupWindow*>(observer)) windows.append(window);
    return windows;
}

QSizeF contentSize(const QRV_Framework_PopupWindow* window) {
    const QWidget* content = window->contentView();
    return QSizeF(content ? content->size() : window->size());
}

} // namespace QRV_PopupScreenPosition_Detail

QRectF PopupScreenPosition::screenFrame(const QWidget* window) {
    const QScreen* screen = window->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen) return QRectF();
    return QRV_Geometry::fromQt(screen->geometry(), QRV_Geometry::mainScreenHeight());
}

void PopupScreenPosition::setFrameTopLeftPoint(QWidget* window, const QPointF& topLeft) {
    // The frame origin is the bottom-left corner: a top at 1050 and a height of 200 give y 850.
    QRV_Geometry::setFrameOrigin(window, QPointF(topLeft.x(), topLeft.y() - window->height()));
}

int PopupPositionScreenEdge::GetAllOpenWindowsLength(int gap) const {
    using namespace QRV_PopupScreenPosition_Detail;
    int total = 0;
    // With a gap of 10, open popups 100 and 60 high bring the total to 110, then 180.
    for (const QRV_Framework_PopupWindow* window : popupWindows())
        if (window->QRV_Framework_PopupWindow_IsOpen() &&
            window->QRV_Framework_PopupWindow_GetOnScreenPosition() == m_position)
            total = int(gap + contentSize(window).height() + total);
    return total;
}

QPointF PopupPositionScreenEdge::topLeftFor(const QRV_Framework_PopupWindow* window, int used) const {
    const QRectF screen = screenFrame(window);
    const double width = QRV_PopupScreenPosition_Detail::contentSize(window).width();
    const double x =
        m_position == 1 ? screen.x() + screen.width() - width - border_width : screen.x() + border_width;
    // On a 1920 by 1080 screen at the origin, a popup 300 wide at the right edge with 110 used
    // goes to (1610, 940).
    return QPointF(x, screen.y() + screen.height() - used - border_height);
}

void PopupPositionScreenEdge::FindAndMoveToAvailablePosition() {
    if (popupWindow->QRV_Framework_PopupWindow_GetOnScreenPosition() != m_position) return;
    // Must run before the window counts as open, or its own height would be added and push it
    // down.
    setFrameTopLeftPoint(popupWindow, topLeftFor(popupWindow, GetAllOpenWindowsLength(ofssetWindows)));
}

void PopupPositionScreenEdge::RearangeAllOpenPopupWindows() {
    using namespace QRV_PopupScreenPosition_Detail;
    int offset = 0;
    for (QRV_Framework_PopupWindow* window : popupWindows()) {
        if (!window->QRV_Framework_PopupWindow_IsOpen() ||
            window->QRV_Framework_PopupWindow_GetOnScreenPosition() != m_position)
            continue;
        // Placed before its own height is added, so the first stands at the top and the next
        // closes up to it: heights 100 and 60 get offsets 0 and 110.
        setFrameTopLeftPoint(window, topLeftFor(window, offset));
        offset = int(ofssetWindows + contentSize(window).height() + offset);
    }
}

void PopupPositionScreenCenter::FindAndMoveToAvailablePosition() {
    if (popupWindow->QRV_Framework_PopupWindow_GetOnScreenPosition() != 2) return;
    const QRectF screen = screenFrame(popupWindow);
    const QSizeF size = QRV_PopupScreenPosition_Detail::contentSize(popupWindow);
    // Half the height is added because the point is the top edge: a popup 200 high on a 1080
    // screen at the origin gets 640.
    setFrameTopLeftPoint(popupWindow, QPointF(screen.x() + screen.width() / 2 - size.width() / 2,
                                              screen.y() + screen.height() / 2 + size.height() / 2));
}

void PopupPositionScreenCenter::OnOpenWindow() {
    if (popupWindow->QRV_Framework_PopupWindow_GetOnScreenPosition() != 2) return;
    // popupWindows() returns a list of its own, so observers added or removed by a closing popup
    // do not disturb the loop.
    for (QRV_Framework_PopupWindow* window : QRV_PopupScreenPosition_Detail::popupWindows())
        if (window != popupWindow && window->QRV_Framework_PopupWindow_IsOpen() &&
            window->QRV_Framework_PopupWindow_GetOnScreenPosition() == 2)
            window->QRV_Framework_PopupWindow_Close();
}
