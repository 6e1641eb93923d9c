/*
 * Builds the connection and options groups and answers their menu buttons. A group's constructor
 * hands its view and button names to the shared base, which takes the frames off the scroll views.
 * The connection group then adds its subpanels, while the options group turns its pages to the
 * first one. From then on a press arrives in GUIAction() and goes on to PanelButtonPressed(),
 * which activates the group.
 */
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"

#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRConnectionSettingsWLANClass.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileRoamingClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/ZQRGlobals.h"

ZQRSettingsGroupClass::ZQRSettingsGroupClass(const QString& viewName, const QString& buttonName)
    : ZQRPanelClass(viewName, buttonName) {
    // The group's subpanels scroll inside the panel's card, which draws the frame.
    if (QWidget* view = ZQR_GUIObject<QWidget>(viewName))
        for (auto* scroll : view->findChildren<QRV_ScrollView*>())
            scroll->setBorderType(QRV_ScrollView::NoBorder);
}

ZQRSettingsGroupClass::~ZQRSettingsGroupClass() = default;

void ZQRSettingsGroupClass::GUIAction(QObject* sender) {
    // The sender is tested first because the button lookup can give null, and a null sender would
    // then compare equal to it.
    if (sender && sender == ZQR_GUIObject<QObject>(PanelButton())) PanelButtonPressed();
}

void ZQRSettingsGroupClass::PanelButtonPressed() {
    // The reset button may still be hidden from profile editing, so entering a group has to bring
    // it back.
    ZQRSettings_ShowResetButton();
    MakeActive();
}

bool ZQRSettingsGroupClass::HasView(const QString& name) {
    // Without a window set this answers false, so Add() makes no subpanel at all.
    return GUIObjects && GUIObjects->contains(name);
}

ZQRConnectionSettingsClass::ZQRConnectionSettingsClass()
    : ZQRSettingsGroupClass(ViewName(), QStringLiteral("Settings Menu: Connection Button")) {
    // HasView() is asked through the static ViewName() before the subpanel is constructed. The
    // order of these calls is the order of Subpanels().
    Add<ZQRSettingsMobileRoamingClass>();
    Add<ZQRConnectionSettingsWLANClass>();
}

QString ZQRConnectionSettingsClass::ViewName() {
    return QStringLiteral("Settings Connection Subpanel");
}

ZQROptionsSettingsClass::ZQROptionsSettingsClass()
    : ZQRSettingsGroupClass(ViewName(), QStringLiteral("Settings Menu: Options Button")) {
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Options Panel Switch")))
        pages->QRV_Framework_SwitchView_Display(0);
}

QString ZQROptionsSettingsClass::ViewName() {
    return QStringLiteral("Settings Options Subpanel");
}
