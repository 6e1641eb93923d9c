#include "GUI_Old/Toolkit/QRV_ImageView.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QPainter>

QRV_ImageView::QRV_ImageView(QWidget* parent) : QWidget(parent) {}

QRV_ImageView::~QRV_ImageView() = default;

void QRV_ImageView::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

QSize QRV_ImageView::sizeHint() const {
    return m_image.isNull() ? QSize(1, 1) : m_image.deviceIndependentSize().toSize();
}

void QRV_ImageView::sizeToFit() {
    QRV_Geometry::setFrameSize(this, QSizeF(sizeHint()));
}

void QRV_ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    QRect area(QPoint(0, 0), m_image.deviceIndependentSize().toSize());
    area.moveCenter(rect().center());
    painter.drawPixmap(area, m_image);
}
