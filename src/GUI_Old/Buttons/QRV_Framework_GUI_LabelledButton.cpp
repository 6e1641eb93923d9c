#include "GUI_Old/Buttons/QRV_Framework_GUI_LabelledButton.h"

#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"

QRV_Framework_GUI_LabelledButton::QRV_Framework_GUI_LabelledButton(QWidget* parent) : QRV_Button(parent) {}

QRV_Framework_GUI_LabelledButton::~QRV_Framework_GUI_LabelledButton() = default;

void QRV_Framework_GUI_LabelledButton::AddToSuperview(QWidget* view) {
    QRV_Framework_GUI_AddSubview(view, this);
}
