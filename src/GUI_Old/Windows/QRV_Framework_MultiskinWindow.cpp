#include "GUI_Old/Windows/QRV_Framework_MultiskinWindow.h"

#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow(const QString& name, const QString& title)
    : QRV_Window(QSizeF(1, 1), title.isNull() ? Borderless : (Titled | Closable | Miniaturizable)),
      m_saveName(name) {
    if (!title.isNull()) setTitle(title);
    setAttribute(Qt::WA_TranslucentBackground);
    setBackgroundColor(Qt::transparent);
}

QRV_Framework_MultiskinWindow::~QRV_Framework_MultiskinWindow() = default;

QRV_Framework_MultiskinWindow::Configuration&
QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_Configuration(const QString& name) {
    return m_configurations[name];
}

bool QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_SetSkin(const QVariant& image,
                                                                          const QString& configuration) {
    Configuration& config = QRV_Framework_MultiskinWindow_Configuration(configuration);
    auto* skin = QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(image);
    if (!skin) return false;
    // The window keeps every skin; the one shown is its content view.
    skin->setParent(this);
    skin->hide();
    config.skin = skin;
    return true;
}

void QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_AddView(QWidget* view,
                                                                          const QPointF& position,
                                                                          const QString& configuration) {
    QRV_Framework_MultiskinWindow_Configuration(configuration)
        .views.append(Placement{int(position.x()), int(position.y()), view});
}
