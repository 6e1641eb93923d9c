/*
 * Wraps a window around one skinned view and keeps frame and mask in step with the view's image.
 * The factory makes the view first, since its size sets the window's content size, then installs
 * it and derives the mask from it. Later calls find the view again through the content view, so
 * there is no second pointer to keep current. Frames have their origin at the bottom left with y
 * growing upwards, so holding the top edge means moving y whenever the height changes.
 */
#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

#include <cmath>

QRV_Framework_CustomWindow::QRV_Framework_CustomWindow(const QSizeF& contentSize, unsigned styleMask)
    : QRV_Framework_PositionSavingWindow(contentSize, styleMask) {
    new QRV_Framework_WindowMovement(this);
}

QRV_Framework_CustomWindow::~QRV_Framework_CustomWindow() = default;

QRV_Framework_CustomWindow*
QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(const QVariant& image,
                                                                     const QString& title) {
    QRV_Framework_SkinnedView* view =
        image.isValid() ? QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(image)
                        : QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithSize({10, 10});
    if (!view) return nullptr;
    // A null title chooses the borderless style; an empty but non-null one still gives a title
    // bar.
    const unsigned style = title.isNull() ? Borderless : (Titled | Closable | Miniaturizable);
    auto* window = new QRV_Framework_CustomWindow(QRV_Geometry::frame(view).size(), style);
    if (!title.isNull()) window->setTitle(title);
    window->setContentView(view);
    window->updateShape();
    window->center();
    return window;
}

QRV_Framework_SkinnedView* QRV_Framework_CustomWindow::skinnedView() const {
    return qobject_cast<QRV_Framework_SkinnedView*>(contentView());
}

void QRV_Framework_CustomWindow::updateShape() {
    if (QRV_Framework_SkinnedView* view = skinnedView())
        QRV_Framework_ApplySkinMask(this, view->QRV_Framework_SkinnedView_Image());
}

bool QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_ChangeImage(const QVariant& image) {
    QRV_Framework_SkinnedView* view = skinnedView();
    if (!view) return false;
    const double oldHeight = QRV_Geometry::frame(view).height();
    if (!view->QRV_Framework_SkinnedView_ChangeImage(image)) return false;
    // The view fills the window: the window takes the new height, keeping its top edge and its width.
    const double newHeight = view->QRV_Framework_SkinnedView_Image().deviceIndependentSize().height();
    // The fraction is dropped: from height 200 to 230.5 the difference is 30, and a frame at y 100
    // goes to y 70 with height 230, its top still at 300.
    const double difference = std::trunc(newHeight - oldHeight);
    const QRectF old = QRV_Geometry::frame(this);
    const QRectF frame(old.x(), old.y() - difference, old.width(), old.height() + difference);
    QRV_Framework_SetWindowFrame(this, frame);
    updateShape();
    return true;
}

bool QRV_Framework_CustomWindow::OpenCustom() {
    // The opening effect: the window unrolls downwards from a strip at its top edge.
    const QRectF frame = QRV_Geometry::frame(this);
    // With y 100 and height 300 the strip sits at y 380, so its top is at 400 like the full
    // frame's.
    QRV_Framework_SetWindowFrame(this, QRectF(frame.x(), frame.y() + frame.height() - 20, frame.width(), 20));
    show();
    raise();
    activateWindow();
    QRV_Framework_SetWindowFrame(this, frame);
    return true;
}
