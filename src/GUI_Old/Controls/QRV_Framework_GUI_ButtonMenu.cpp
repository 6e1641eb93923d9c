#include "GUI_Old/Controls/QRV_Framework_GUI_ButtonMenu.h"

#include "GUI_Old/Builder/QRV_Geometry.h"

QRV_Framework_GUI_ButtonMenu::QRV_Framework_GUI_ButtonMenu(QWidget* parent) : QWidget(parent) {}

QRV_Framework_GUI_ButtonMenu::~QRV_Framework_GUI_ButtonMenu() = default;

QRV_Framework_GUI_ButtonMenu* QRV_Framework_GUI_ButtonMenu::QRV_Framework_ImageText_Button_InitWithPList(
    const QVariantMap& element, const QRV_Framework_GUIObjectsRef&) {
    auto* menu = new QRV_Framework_GUI_ButtonMenu;
    menu->m_element = element;
    QRV_Geometry::setFrame(menu, QRectF(0, 0, 100, 100));
    return menu;
}

QList<QObject*> QRV_Framework_GUI_ButtonMenu::GetChildren() const {
    return {};
}

QList<QObject*> QRV_Framework_GUI_ButtonMenu::GetProxies() const {
    return {};
}
