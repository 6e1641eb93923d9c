#include "GUI_Old/Controls/QRV_Framework_DatePicker.h"

#include <QtWidgets/QDateEdit>

QRV_Framework_DatePicker::QRV_Framework_DatePicker(QWidget* parent)
    : QWidget(parent), m_textual(new QDateEdit(QDate::currentDate(), this)) {
    m_textual->setGeometry(rect());
    connect(m_textual, &QDateEdit::dateChanged, this, [this] { sendAction(this); });
}

QRV_Framework_DatePicker::~QRV_Framework_DatePicker() = default;

QDate QRV_Framework_DatePicker::dateValue() const {
    return m_textual->date();
}

void QRV_Framework_DatePicker::setMinDate(const QDate& date) {
    m_textual->setMinimumDate(date);
}

void QRV_Framework_DatePicker::setMaxDate(const QDate& date) {
    m_textual->setMaximumDate(date);
}

void QRV_Framework_DatePicker::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_textual->setGeometry(rect());
}
