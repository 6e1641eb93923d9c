#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QPaintEvent>
#include <QtGui/QPainter>

QRV_Framework_SkinnedView::QRV_Framework_SkinnedView(QWidget* parent) : QWidget(parent) {}

QRV_Framework_SkinnedView::~QRV_Framework_SkinnedView() = default;

QRV_Framework_SkinnedView*
QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithSize(const QSizeF& size) {
    auto* view = new QRV_Framework_SkinnedView;
    QRV_Geometry::setFrame(view, QRectF(QPointF(0, 0), size));
    return view;
}

QRV_Framework_SkinnedView*
QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_InitWithImage(const QVariant& image) {
    auto* view = new QRV_Framework_SkinnedView;
    if (!view->QRV_Framework_SkinnedView_ChangeImage(image)) {
        delete view;
        return nullptr;
    }
    return view;
}

void QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_Change(const QPixmap& image) {
    m_image = image;
    QRV_Geometry::setFrameSize(this, image.deviceIndependentSize());
    update();
}

bool QRV_Framework_SkinnedView::QRV_Framework_SkinnedView_ChangeImage(const QVariant& image) {
    if (image.metaType() == QMetaType::fromType<QPixmap>()) {
        QRV_Framework_SkinnedView_Change(image.value<QPixmap>());
        return true;
    }
    const QString name = image.toString();
    const QPixmap loaded = QRV_Framework_GetImage_Internal(name);
    if (loaded.isNull()) {
        QRV_Log(QRV_Log_Error, "Unable to load image: %@", name);
        return false;
    }
    QRV_Framework_SkinnedView_Change(loaded);
    return true;
}

void QRV_Framework_SkinnedView::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    if (m_background.isValid()) painter.fillRect(event->rect(), m_background);
    if (m_image.isNull()) return;
    // The image stands at the view's origin, the bottom-left corner.
    const QSize imageSize = m_image.deviceIndependentSize().toSize();
    painter.drawPixmap(QPoint(0, height() - imageSize.height()), m_image);
}
