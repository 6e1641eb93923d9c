/*
 * Stores skins and placed views by configuration name and assembles one configuration into the
 * window on demand. Setting a skin or adding a view changes nothing on the screen until the
 * configuration is made current, even if it is the one shown. Making it current moves the old face
 * to the shelf, puts the views on the new skin, and then sets content, frame and mask. Skins and
 * views are held by weak pointers, so destroyed ones read as null and are left out.
 */
#include "GUI_Old/Windows/QRV_Framework_MultiskinWindow.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow(const QString& name, const QString& title)
    : QRV_Window(QSizeF(1, 1), title.isNull() ? Borderless : (Titled | Closable | Miniaturizable)),
      m_saveName(name), m_shelf(new QWidget(this)) {
    m_shelf->hide();
    new QRV_Framework_WindowMovement(this);
    if (!title.isNull()) setTitle(title);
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
    skin->setParent(m_shelf);
    config.skin = skin;
    return true;
}

void QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_AddView(QWidget* view,
                                                                          const QPointF& position,
                                                                          const QString& configuration) {
    // Truncation goes towards zero: 12.7 becomes 12 and -3.7 becomes -3.
    QRV_Framework_MultiskinWindow_Configuration(configuration)
        .views.append(Placement{int(position.x()), int(position.y()), view});
}

void QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_SetCurrent(const QString& name) {
    m_current = name;
    const Configuration& config = QRV_Framework_MultiskinWindow_Configuration(name);
    const QRectF oldFrame = QRV_Geometry::frame(this);
    QWidget* oldContent = contentView();
    // What the frame adds around the content, such as a title bar, measured while the old content
    // is still in place: a frame of 400 x 328 around 400 x 300 gives 0 x 28.
    const QSizeF border = oldContent ? oldFrame.size() - QSizeF(oldContent->size()) : QSizeF(0, 0);

    // The face shown before goes, and with it its views (a view may belong to several configurations).
    if (oldContent) {
        for (QWidget* view : QRV_Geometry::subviews(oldContent))
            view->setParent(m_shelf);
        oldContent->setParent(m_shelf);
    }
    QRV_Framework_SkinnedView* skin = config.skin.data();
    for (const Placement& placement : config.views) {
        // Without a skin the views have nothing to stand on and are left where they are.
        if (!skin || !placement.view) continue;
        QRV_Geometry::addSubview(skin, placement.view);
        QRV_Geometry::setFrameOrigin(placement.view, QPointF(placement.x, placement.y));
    }

    const QSizeF skinSize = skin ? QRV_Geometry::frame(skin).size() : QSizeF(0, 0);
    const QSizeF size = skinSize + border;
    // With y 100 and height 328 the top is 428; a new size 228 high then puts the window at y 200.
    const double top = oldFrame.y() + oldFrame.height();
    if (skin) setContentView(skin);
    QRV_Framework_SetWindowFrame(this,
                                 QRectF(oldFrame.x(), top - size.height(), size.width(), size.height()));
    QRV_Framework_ApplySkinMask(this, skin ? skin->QRV_Framework_SkinnedView_Image() : QPixmap());
    update();
}

void QRV_Framework_MultiskinWindow::QRV_Framework_MultiskinWindow_Open() {
    show();
    raise();
    activateWindow();
    update();
}
