/*
 * Ties a settings subpanel to the storage and to the window's shared header and status line. For a
 * subpanel that follows the modem, the constructor subscribes to the modem change, and each
 * notification empties the per-modem set, lets DeviceChanged() refill it and then diverts the new
 * entries. The remaining methods are helpers for subclasses, and they do nothing when the control,
 * the preferences or the node they need is absent.
 */
#include "Sources/LowerPanel/Settings/ZQRSettingsSubpanelClass.h"

#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

const QString ZQRSettings_SubpanelHeader = QStringLiteral("Settings Panel Subpanel Header");
const QString ZQRSettings_StatusLine = QStringLiteral("Lower Panel Status Info");

namespace ZQRSettingsSubpanelClassLocal {

const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");

} // namespace ZQRSettingsSubpanelClassLocal
using namespace ZQRSettingsSubpanelClassLocal;

ZQRSettingsSubpanelClass::ZQRSettingsSubpanelClass(const QString& viewName, const QString& buttonName,
                                                   int label, Follows follows)
    : ZQRPanelClass(viewName, buttonName) {
    // With label 0 the string stays null, and PanelActive() then leaves the header as it is.
    if (label != 0) m_label = QRV_Framework_GetString(label);
    if (follows != Follows::Modem) return;
    // The subscription tells the present value through the main thread's queue, after the subclass is
    // complete: DeviceChanged() then runs for the modem current now, or for none.
    m_internalSubscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(kModems)->Subscribe(kCurrentModemChanged));
    // The modem change goes to a method of its own, not to the virtual one, so a subclass that
    // overrides the virtual one need not pass this notification on.
    QRV_Framework_DivertSubscriptions_Selector(
        m_internalSubscriptions, this,
        &ZQRSettingsSubpanelClass::SettingsSubpanel_Storage_NotificationFor_Value);
}

ZQRSettingsSubpanelClass::~ZQRSettingsSubpanelClass() = default;

void ZQRSettingsSubpanelClass::PanelActive() {
    if (!m_label.isNull())
        if (auto* header = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSettings_SubpanelHeader))
            header->setString(m_label);
    ZQRPanelClass::PanelActive();
}

void ZQRSettingsSubpanelClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                           const QString&, const QVariant&) {}

void ZQRSettingsSubpanelClass::SettingsSubpanel_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (!node || node->GetPath() != kModems || element != kCurrentModemChanged) return;
    // Emptied before DeviceChanged() adds to it; otherwise the previous modem's keys would go on
    // reporting into controls that now show another modem.
    m_subscriptions.clear();
    DeviceChanged();
    // Diverting works on the set as it stands, so it has to follow DeviceChanged(). With no modem
    // the set may be empty here.
    QRV_Framework_DivertSubscriptions(m_subscriptions, this);
}

void ZQRSettingsSubpanelClass::SetCheckbox_fromPreferences(const QString& checkbox, const QString& key) {
    auto* box = ZQR_GUIObject<QRV_Button>(checkbox);
    if (!box) return;
    // Missing preferences and a key without any value both give an unchecked box.
    const bool on =
        QRV_Framework_Preferences && QRV::toBool(QRV_Framework_Preferences->objectForKey(key), false);
    box->setState(on ? 1 : 0);
}

void ZQRSettingsSubpanelClass::ShowStatus(const QString& text, const QColor& color, double clearAfter) {
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSettings_StatusLine);
    if (!line) return;
    line->setTextColor(color);
    line->setString(text);
    // The empty string is what the line shows once the delay is over. With 0 or less no timer is
    // set here and the text stays.
    if (clearAfter > 0) line->SetTimer(clearAfter, QString());
}

void ZQRSettingsSubpanelClass::GrabGUIObjects(const QStringList& names) {
    if (GUIObjects) QRV_Framework_GrabGUIObjects(GUIObjects->toVariantMap(), names, this);
}

void ZQRSettingsSubpanelClass::SubscribePreferences(const QStringList& keys) {
    if (!QRV_Framework_Preferences) return;
    for (const QString& key : keys)
        m_globalSubscriptions.push_back(QRV_Framework_Preferences->Subscribe(key));
    // The whole set is diverted, not just the new entries, so a second call would divert the first
    // call's subscriptions again.
    QRV_Framework_DivertSubscriptions(m_globalSubscriptions, this);
}

// Only collects the subscriptions; the modem notification diverts them after DeviceChanged()
// returns. A null node stands for no modem and adds nothing.
void ZQRSettingsSubpanelClass::SubscribeModem(const QRV_Framework_StorageRef& node, const QStringList& keys) {
    if (!node) return;
    for (const QString& key : keys)
        m_subscriptions.push_back(node->Subscribe(key));
}
