/*
 * Paints one pixmap in one of three scalings and, when clicks are enabled, turns a left press and
 * release into the control's action. m_pressed links the two mouse handlers: a release counts only
 * after a press the view accepted.
 */
#include "GUI_Old/Toolkit/QRV_ImageView.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

QRV_ImageView::QRV_ImageView(QWidget* parent) : QWidget(parent) {}

QRV_ImageView::~QRV_ImageView() = default;

void QRV_ImageView::setImage(const QPixmap& image) {
    m_image = image;
    update();
}

void QRV_ImageView::setImageScaling(ImageScaling scaling) {
    m_scaling = scaling;
    update();
}

void QRV_ImageView::setTakesClicks(bool takes) {
    m_takesClicks = takes;
    // Forgets a press in progress, so its release sends nothing.
    m_pressed = false;
    setCursor(takes ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

QSize QRV_ImageView::sizeHint() const {
    // Sizes are in logical units: a 200 pixel wide image with a device pixel ratio of 2 counts as
    // 100.
    return m_image.isNull() ? QSize(1, 1) : m_image.deviceIndependentSize().toSize();
}

void QRV_ImageView::sizeToFit() {
    QRV_Geometry::setFrameSize(this, QSizeF(sizeHint()));
}

void QRV_ImageView::paintEvent(QPaintEvent*) {
    if (m_image.isNull()) return;
    QPainter painter(this);
    if (m_scaling == ScaleAxesIndependently) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(rect(), m_image);
        return;
    }
    if (m_scaling == ScaleProportionallyUpOrDown) {
        // An image of 100 x 50 in a 60 x 60 view becomes 60 x 30, placed 15 below the top.
        const QSizeF fitted = m_image.deviceIndependentSize().scaled(QSizeF(size()), Qt::KeepAspectRatio);
        QRectF area(QPointF(0, 0), fitted);
        area.moveCenter(QRectF(rect()).center());
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(area, m_image, QRectF(m_image.rect()));
        return;
    }
    QRect area(QPoint(0, 0), m_image.deviceIndependentSize().toSize());
    area.moveCenter(rect().center());
    painter.drawPixmap(area, m_image);
}

void QRV_ImageView::mousePressEvent(QMouseEvent* event) {
    if (!m_takesClicks || event->button() != Qt::LeftButton) {
        // The base handler ignores the event, which lets Qt pass it on to the parent.
        QWidget::mousePressEvent(event);
        return;
    }
    m_pressed = true;
    event->accept();
}

void QRV_ImageView::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_pressed || event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    m_pressed = false;
    event->accept();
    // Releasing outside the view cancels the click.
    if (rect().contains(event->position().toPoint())) sendAction(this);
}
