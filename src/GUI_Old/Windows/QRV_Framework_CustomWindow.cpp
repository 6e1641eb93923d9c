#include "GUI_Old/Windows/QRV_Framework_CustomWindow.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

QRV_Framework_CustomWindow::QRV_Framework_CustomWindow(const QSizeF& contentSize, unsigned styleMask)
    : QRV_Framework_PositionSavingWindow(contentSize, styleMask) {}

QRV_Framework_CustomWindow::~QRV_Framework_CustomWindow() = default;

QRV_Framework_CustomWindow*
QRV_Framework_CustomWindow::QRV_Framework_CustomWindow_InitWithImage(const QVariant& image,
                                                                     const QString& title) {
    QRV_Framework_SkinnedView* view =
        image.isValid() ? QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(image)
                        : QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithSize({10, 10});
    if (!view) return nullptr;
    const unsigned style = title.isNull() ? Borderless : (Titled | Closable | Miniaturizable);
    auto* window = new QRV_Framework_CustomWindow(QRV_Geometry::frame(view).size(), style);
    if (!title.isNull()) window->setTitle(title);
    // The face's transparent parts show what lies behind the window.
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setBackgroundColor(Qt::transparent);
    window->setContentView(view);
    return window;
}

QRV_Framework_SkinnedView* QRV_Framework_CustomWindow::skinnedView() const {
    return qobject_cast<QRV_Framework_SkinnedView*>(contentView());
}
