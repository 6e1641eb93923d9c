#include "GUI_Old/Buttons/QRV_Framework_Button_Custom.h"

QRV_Framework_Button_Custom::QRV_Framework_Button_Custom(QWidget* parent) : QRV_Framework_Button(parent) {
    m_looks[int(Look::Disabled)].color = Qt::gray;
}

QRV_Framework_Button_Custom::~QRV_Framework_Button_Custom() = default;

void QRV_Framework_Button_Custom::QRV_Framework_Button_Custom_Set_UpText(const QString& text) {
    for (TextLook& look : m_looks)
        look.text = text;
    setTitle(text);
}
