// How built windows fit their screen and how their views follow a resize.
//
// A resizable built window's views are re-placed from the frames they had when they were built (their
// base frames) and the difference between the window's content size and its design "Size": a view's
// "LocationScale" (sx, sy) moves it by (sx * dx, sy * dy), its "SizeScale" grows it likewise, and a
// view that grew passes its own difference on to its subviews. Views without a description, or whose
// description has no valid "Size", stay as they are with everything inside them. Since every resize
// starts from the base frames, resizing back restores every frame exactly. Main thread only.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QSizeF>

class QRV_Window;
class QScreen;
class QWidget;

// The size of the screen (the main screen for nullptr); NO without one. Logs "%g*%g" (Trace).
bool QRV_Framework_Screensize_Get(const QScreen* screen, QSizeF* size);

// Shrinks a new window to its screen, though never below its minimum content size.
void AdjustWindowSizeToScreen(QRV_Window* window);

// Re-places the views of a built window after its content size changed.
void WindowResizeNotification(QRV_Window* window);
// Adjusts one view (and, when it grew or shrank, its subviews) by the difference.
void ResizeObjects(QWidget* view, const QSizeF& difference);

// The one observer of the did-resize notices of resizable built windows.
class QRV_Framework_NotificationObserver : public QObject {
    Q_OBJECT
public:
    static QRV_Framework_NotificationObserver* shared();
    void observe(QRV_Window* window);

    void windowDidResize(QRV_Window* window);

private:
    QRV_Framework_NotificationObserver() = default;
};
