#include "GUI_Old/Controls/QRV_Framework_GUI_WarningLevelControl.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

QRV_Framework_GUI_WarningLevelControl::QRV_Framework_GUI_WarningLevelControl(QWidget* parent)
    : QWidget(parent) {}

QRV_Framework_GUI_WarningLevelControl::~QRV_Framework_GUI_WarningLevelControl() = default;

QRV_Framework_GUI_WarningLevelControl*
QRV_Framework_GUI_WarningLevelControl::InitWithPList(const QVariantMap& element) {
    auto* control = new QRV_Framework_GUI_WarningLevelControl;
    control->m_element = element;
    QRV_Geometry::setFrame(control, QRectF(0, 0, 100, 100));
    return control;
}
