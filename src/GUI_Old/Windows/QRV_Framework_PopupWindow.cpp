#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

QRV_Framework_PopupWindow::QRV_Framework_PopupWindow(const QSizeF& contentSize, unsigned styleMask)
    : QRV_Window(contentSize, styleMask) {}

QRV_Framework_PopupWindow::~QRV_Framework_PopupWindow() {
    // The dictionary keeps this window; when this was its last holder it ends with the window, and must
    // not delete the window a second time.
    if (m_objects) m_objects->disown(this);
}

QRV_Framework_PopupWindow* QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_InitWithSizedImage(
    const QString& popupID, const QString& imageName, const QSizeF& imageSize, const QString& title,
    const QString& name, const QVariantMap& content, const QRV_Framework_GUIObjectsRef& objects) {
    QSizeF contentSize(100, 100);
    QRV_Framework_SkinnedView* skin = nullptr;
    if (!imageName.isEmpty()) {
        const QPixmap image = QRV_Framework_GetImage_Internal(imageName);
        if (image.isNull()) return nullptr;
        skin = new QRV_Framework_SkinnedView;
        skin->QRV_Framework_SkinnedView_Change(image.scaled(imageSize.toSize().expandedTo(QSize(1, 1)),
                                                            Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        contentSize = QRV_Geometry::frame(skin).size();
    }
    auto* window = new QRV_Framework_PopupWindow(
        contentSize, title.isNull() ? Borderless : (Titled | Closable | Miniaturizable));
    window->m_popupID = popupID;
    if (!title.isNull()) window->setTitle(title);
    window->m_autosaveName = name;
    window->setAttribute(Qt::WA_TranslucentBackground);
    window->setBackgroundColor(Qt::transparent);
    if (skin) window->setContentView(skin);
    window->m_content = content;
    window->m_objects = objects;
    return window;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetOnScreenPosition(int position) {
    if (position >= Left && position <= Center) m_position = position;
}

void QRV_Framework_PopupWindow::QRV_Framework_PopupWindow_SetAutoClose(bool autoClose, unsigned seconds) {
    m_autoClose = autoClose;
    m_timeToClose = seconds;
}
