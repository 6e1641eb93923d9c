// The base of the settings subpanels: a panel that ties itself to the current modem. Each subpanel keeps
// its storage subscriptions only in three sets, and dropping a subscription from its set ends it:
//   InternalSubscriptions  the "/Modems" "Current Modem Changed" subscription (only for subpanels that
//                          follow the modem);
//   GlobalSubscriptions    what lives as long as the subpanel (preference keys);
//   Subscriptions          the current modem's keys, emptied at every change of the current modem.
// A subpanel that follows the modem says so at construction and overrides DeviceChanged(), which then runs
// for the modem current at creation (or for none) and after every change; the subscriptions it puts into
// Subscriptions are then diverted to QRV_Framework_Storage_NotificationFor_Value().
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/ZQRPanelClass.h"

#include <QtGui/QColor>

class ZQRSettingsSubpanelClass : public ZQRPanelClass {
    Q_OBJECT
public:
    enum class Follows { Nothing, Modem };

    // The view name, the menu button's name (or none) and the Strings number of the header text (or 0).
    ZQRSettingsSubpanelClass(const QString& viewName, const QString& buttonName = QString(), int label = 0,
                             Follows follows = Follows::Nothing);
    ~ZQRSettingsSubpanelClass() override;

    // Writes the label (when there is one) into the settings panel's subpanel header.
    void PanelActive() override;

    // The notifications of every subscription a subclass diverts to itself; the base ignores them.
    virtual void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                             const QString& element, const QVariant& value);
    // "Current Modem Changed": empties Subscriptions, calls DeviceChanged() and diverts what it subscribed.
    void SettingsSubpanel_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                        const QString& element, const QVariant& value);

    // Sets the named checkbox from the preference's boolean (an absent key reads as its default, or NO).
    static void SetCheckbox_fromPreferences(const QString& checkbox, const QString& key);
    // Shows the text in the main window's status line in the colour; with a delay it is cleared after it.
    static void ShowStatus(const QString& text, const QColor& color, double clearAfter = 0);

    const QString& Label() const { return m_label; }
    const QRV_Framework_Storage_SubscriptionSet& InternalSubscriptions() const {
        return m_internalSubscriptions;
    }
    const QRV_Framework_Storage_SubscriptionSet& GlobalSubscriptions() const { return m_globalSubscriptions; }
    const QRV_Framework_Storage_SubscriptionSet& Subscriptions() const { return m_subscriptions; }

protected:
    // The hook of subpanels that follow the modem: subscribes the new current modem's keys (nothing when
    // there is none) with SubscribeModem() and refreshes the controls that depend on a modem.
    virtual void DeviceChanged() {}

    // Routes the named controls' actions to GUIAction() (text fields and tables also get the subpanel as
    // their delegate).
    void GrabGUIObjects(const QStringList& names);
    // Subscribes the preference keys for the subpanel's life and diverts them to itself (one call, in the
    // subclass's constructor: each subscription tells its present value at once).
    void SubscribePreferences(const QStringList& keys);
    // Subscribes a key of the node into Subscriptions (inside DeviceChanged()).
    void SubscribeModem(const QRV_Framework_StorageRef& node, const QStringList& keys);

    QRV_Framework_Storage_SubscriptionSet m_internalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet m_globalSubscriptions;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;

private:
    QString m_label;
};

// "Settings Panel Subpanel Header", the line a subpanel's label goes to.
extern const QString ZQRSettings_SubpanelHeader;
// "Lower Panel Status Info"
extern const QString ZQRSettings_StatusLine;
