/*
 * Draws one cell for each whole unit of the range and fills them from the left up to the value.
 */
#include "GUI_Old/Toolkit/QRV_LevelIndicator.h"

#include <QtGui/QPainter>

#include <cmath>

QRV_LevelIndicator::QRV_LevelIndicator(QWidget* parent) : QWidget(parent) {}

QRV_LevelIndicator::~QRV_LevelIndicator() = default;

void QRV_LevelIndicator::setMinValue(double value) {
    m_min = value;
    update();
}

void QRV_LevelIndicator::setMaxValue(double value) {
    m_max = value;
    update();
}

void QRV_LevelIndicator::setValue(double value) {
    m_value = value;
    update();
}

void QRV_LevelIndicator::paintEvent(QPaintEvent*) {
    // At least one cell, so the width below is never divided by zero.
    const int cells = int(std::clamp(std::round(m_max - m_min), 1.0, 100.0));
    // Only full units light a cell: from 0, a value of 3.7 lights three. Values below the minimum
    // light none.
    const int lit = int(std::clamp(std::floor(m_value - m_min), 0.0, double(cells)));
    QPainter painter(this);
    const double cellWidth = double(width()) / cells;
    for (int i = 0; i < cells; ++i) {
        const QRectF cell(i * cellWidth + 1, 1, cellWidth - 2, height() - 2);
        painter.fillRect(cell, i < lit ? QColor(0x3c, 0xb3, 0x4a) : palette().color(QPalette::Base));
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(cell);
    }
}
