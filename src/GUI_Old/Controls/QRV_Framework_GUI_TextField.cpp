/*
 * Makes Return in a line edit send the field's target action, the field as sender.
 */
#include "GUI_Old/Controls/QRV_Framework_GUI_TextField.h"

QRV_Framework_GUI_TextField::QRV_Framework_GUI_TextField(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::returnPressed, this, [this] { sendAction(this); });
}

QRV_Framework_GUI_TextField::~QRV_Framework_GUI_TextField() = default;
