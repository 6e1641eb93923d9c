/*
 * Paints a rounded panel behind a content view that the constructor creates and adds. The setters
 * only store a value and ask for a repaint; paintEvent decides whether the stored look or the
 * palette's is drawn.
 */
#include "GUI_Old/Toolkit/QRV_Box.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

#include <QtGui/QPainter>
#include <QtGui/QPainterPath>

QRV_Box::QRV_Box(QWidget* parent) : QWidget(parent) {
    auto* content = new QWidget;
    QRV_Geometry::setFillsContainer(content);
    QRV_Geometry::addSubview(this, content);
    m_contentView = content;
}

QRV_Box::~QRV_Box() = default;

void QRV_Box::setBoxType(BoxType type) {
    m_type = type;
    update();
}

void QRV_Box::setBorderWidth(double width) {
    m_borderWidth = width;
    update();
}

void QRV_Box::setCornerRadius(double radius) {
    m_cornerRadius = radius;
    update();
}

void QRV_Box::setFillColor(const QColor& color) {
    m_fill = color;
    update();
}

void QRV_Box::setBorderColor(const QColor& color) {
    m_border = color;
    update();
}

void QRV_Box::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = m_fill;
    QColor border = m_border;
    double width = m_borderWidth;
    double radius = m_cornerRadius;
    // The stored colours, width and radius survive here unused, and take effect once the type
    // becomes Custom.
    if (m_type != Custom) {
        fill = palette().color(QPalette::Window).darker(m_type == Secondary ? 112 : 104);
        border = palette().color(QPalette::Mid);
        width = 1;
        radius = 4;
    }
    // A stroke is centred on its path: width 1 gives inset 0.5, keeping the whole line inside the
    // widget.
    const double inset = width / 2;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), radius, radius);
    if (fill.isValid()) painter.fillPath(path, fill);
    if (width > 0 && border.isValid()) painter.strokePath(path, QPen(border, width));
}
