#include "GUI_Old/Buttons/QRV_Framework_Button.h"

QRV_Framework_Button::QRV_Framework_Button(QWidget* parent) : QRV_Button(parent) {}

QRV_Framework_Button::~QRV_Framework_Button() = default;

void QRV_Framework_Button::QRV_Framework_Button_InitNSButton() {
    m_isNSButton = true;
}
