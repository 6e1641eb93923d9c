/*
 * Works out new sizes and positions for built windows and the views inside them, from the design
 * size in their descriptions and the frames kept from the build. A window's didResize signal
 * reaches the shared observer, which hands the window to WindowResizeNotification; that measures
 * how far the content is from its design size and gives the difference to ResizeObjects for the
 * top-level views. ResizeObjects then recurses with a difference of its own. Differences are
 * measured from the design, not from the previous resize, so rounding does not build up.
 */
#include "GUI_Old/Builder/QRV_Framework_GUI_Resizing.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_PList.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Values.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

namespace {

std::optional<QSizeF> designSize(const QVariantMap& description) {
    return QRV_Framework_GetSize(QRV_Framework_GUI_objectForKey(description, QStringLiteral("Size")));
}

} // namespace

bool QRV_Framework_Screensize_Get(const QScreen* screen, QSizeF* size) {
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (!screen || !size) return false;
    *size = QSizeF(screen->size());
    QRV_Log(QRV_Log_Trace, "%g*%g", size->width(), size->height());
    return true;
}

void AdjustWindowSizeToScreen(QRV_Window* window) {
    QSizeF screen;
    if (!QRV_Framework_Screensize_Get(window->screen(), &screen)) return;
    QRectF frame = QRV_Geometry::frame(window);
    frame.setWidth(std::min(frame.width(), screen.width()));
    frame.setHeight(std::min(frame.height(), screen.height()));
    // The minimum wins over the screen.
    if (window->isResizable()) {
        frame.setWidth(std::max(frame.width(), window->contentMinSize().width()));
        frame.setHeight(std::max(frame.height(), window->contentMinSize().height()));
    }
    // An unchanged size is not set again, so a window that already fits is only repainted.
    if (frame.size() != QRV_Geometry::frame(window).size()) window->setContentSize(frame.size());
    window->update();
}

void ResizeObjects(QWidget* view, const QSizeF& difference) {
    const auto description = QRV_Framework_SkinnedGUI_Description(view);
    if (!description) return;
    const auto design = designSize(*description);
    if (!design) return;
    const auto base = QRV_Framework_SkinnedGUI_BaseFrame(view);
    if (!base) return;

    // Starts from the current frame, so a position or size without a valid scale stays as it is,
    // while a scaled one is computed from the base frame. With a base origin of (10, 20), a
    // "LocationScale" of "1,0.5" and a difference of 40*20, the view moves to (50, 30).
    QRectF frame = QRV_Geometry::frame(view);
    const QVariant locationScale =
        QRV_Framework_GUI_objectForKey(*description, QStringLiteral("LocationScale"));
    if (const auto scale = QRV_Framework_GUI_ParseLocation(locationScale.toString());
        scale && locationScale.isValid())
        frame.moveTopLeft(base->topLeft() +
                          QPointF(scale->x() * difference.width(), scale->y() * difference.height()));
    bool resized = false;
    const QVariant sizeScale = QRV_Framework_GUI_objectForKey(*description, QStringLiteral("SizeScale"));
    if (const auto scale = QRV_Framework_GetSize(sizeScale)) {
        frame.setSize(base->size() +
                      QSizeF(scale->width() * difference.width(), scale->height() * difference.height()));
        resized = true;
    }
    QRV_Geometry::setFrame(view, frame);
    if (!resized) return;
    // Subviews get this view's distance from its own design "Size", not from its base frame: a
    // view designed at 200*100 that is now 250*100 passes on 50*0.
    const QSizeF own = frame.size() - *design;
    for (QWidget* subview : QRV_Geometry::subviews(view))
        ResizeObjects(subview, own);
}

void WindowResizeNotification(QRV_Window* window) {
    const auto description = QRV_Framework_SkinnedGUI_Description(window);
    // Only built windows are observed; a window that lost its description (destroyed) ends here.
    if (!description) return;
    const auto design = designSize(*description);
    if (!design) return;
    const QSizeF difference = QSizeF(window->contentSize()) - *design;
    QRV_Log(QRV_Log_Trace, "Diff: %g*%g", difference.width(), difference.height());
    if (QWidget* content = window->contentView())
        for (QWidget* subview : QRV_Geometry::subviews(content))
            ResizeObjects(subview, difference);
}

QRV_Framework_NotificationObserver* QRV_Framework_NotificationObserver::shared() {
    static QRV_Framework_NotificationObserver* const observer = new QRV_Framework_NotificationObserver;
    return observer;
}

void QRV_Framework_NotificationObserver::observe(QRV_Window* window) {
    // Qt::UniqueConnection keeps a window that is observed twice from being handled twice per
    // resize. It works for member function slots only, so a lambda could not replace the slot
    // here.
    connect(window, &QRV_Window::didResize, this, &QRV_Framework_NotificationObserver::windowDidResize,
            Qt::UniqueConnection);
}

void QRV_Framework_NotificationObserver::windowDidResize(QRV_Window* window) {
    WindowResizeNotification(window);
}
