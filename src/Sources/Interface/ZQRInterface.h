// The common base of the main window's connection interfaces: the mobile modem (ZQRModemClass), WLAN and
// the wired LAN. The project makes one object of each at start-up and keeps it for the life of the
// process; the interface choice, the status texts and the panels talk to them only through the operations
// below. The base gives every query a neutral answer, so a subclass overrides only what it supports.
//
// The base also does four things for every interface: it keeps its tab on the interface switch in step
// with the active interface (root "ZQR Active Interface"), it makes itself the active interface when the
// user moves the switch to its side, it plays the connect and disconnect sounds on the edges of its
// connection state, and it passes every GUI refresh on to the project object.
//
// Made with ZQRInterface::Make<T>(), which runs init() once the object is complete (init asks the
// subclass for its switch buttons). Main thread only: subscriptions made here deliver there.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/Interface/SwitchButtonDelegate.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QWidget;
class QRV_Framework_SwitchView;

// "ZQR Active Interface" (root): the active interface object (an object reference, never saved).
extern const QString ZQR_ActiveInterface_Key;
// "ZQR Play Sounds" (preferences): whether the connect and disconnect sounds play.
extern const QString ZQR_PlaySounds_Key;

class ZQRInterface : public QRV_Object, public SwitchButtonDelegate {
public:
    // Connection states.
    enum { Disconnected = 0, Connecting = 1, Connected = 3, Disconnecting = 4 };
    // Interface types.
    enum { TypeNone = 0, TypeLAN = 1, TypeModem = 2, TypeWLAN = 3 };

    // Makes the interface and runs its init(); off the main thread a fatal internal error.
    template <class T, class... Args> static std::shared_ptr<T> Make(Args&&... args) {
        auto object = std::make_shared<T>(std::forward<Args>(args)...);
        object->init();
        return object;
    }
    ~ZQRInterface() override;

    // --- Overridable answers (the base's neutral answer in brackets) ------------------------------------
    // The slider backgrounds of the full and the mini window [none].
    virtual QWidget* GetSliderBackground() { return nullptr; }
    virtual QWidget* GetMiniSliderBackground() { return nullptr; }
    // The switch positions of this interface's tab when it is active and when not [3, 3].
    virtual int ActiveTrackPosition() { return 3; }
    virtual int InactiveTrackPosition() { return 3; }
    // The status areas of the full and the mini window [none].
    virtual QRV_Framework_SwitchView* GetDisplaySwitchView() { return nullptr; }
    virtual QRV_Framework_SwitchView* GetDisplayMiniSwitchView() { return nullptr; }
    // 0 not registered, 1 home, 2 roaming [0].
    virtual int RoamingState() { return 0; }
    // 0 disconnected, 1 connecting, 3 connected, 4 disconnecting [0].
    virtual int ConnectionState() { return Disconnected; }
    // 0 none, 1 LAN, 2 modem, 3 WLAN [0].
    virtual int InterfaceType() { return TypeNone; }
    // Ends the connection for the reason (1 the user, 2 an interface switch, quit or sleep, 5 a declined
    // prompt, 9 a limit) [nothing].
    virtual void PerformDisconnect(int reason) { Q_UNUSED(reason); }
    virtual void PerformConnect() {}
    // What the automatic connection may join, and joining it [CanConnect, PerformConnect]. The WLAN
    // joins on its own only networks the user joined before.
    virtual bool CanAutoConnect() { return CanConnect(); }
    virtual void PerformAutoConnect() { PerformConnect(); }
    virtual bool CanConnect() { return false; }
    // Whether a connection could start now without asking the user anything [CanConnect]: the WLAN is
    // not ready for a network whose password nobody gave it.
    virtual bool IsReadyToConnect() { return CanConnect(); }
    // Whether the interface has a network worth showing first [a network name]: the WLAN not for a
    // network it could join only with a password nobody gave it.
    virtual bool HasNetworkToOffer() { return !NetworkName().isNull(); }
    // The connection an interface switch starts, and the name the switch question shows for it
    // [PerformConnect, DisplayName]: the WLAN joins what the automatic connection would.
    virtual void PerformSwitchConnect() { PerformConnect(); }
    virtual QString SwitchDisplayName() { return DisplayName(); }
    virtual bool CanDisconnect() { return false; }
    // Connected through the operator's own network [NO].
    virtual bool IsZQRConnected() { return false; }
    // [none: a null text]
    virtual QString NetworkName() { return QString(); }
    virtual QString SelectedNetwork() { return QString(); }
    virtual bool IsCurrentConnected() { return true; }
    // The name the main window shows [text 201, the placeholder for an unknown name].
    virtual QString DisplayName();
    // {"Start Time", "Bytes In", "Bytes Out"} [none].
    virtual std::optional<QVariantMap> TrafficStats() { return std::nullopt; }
    // The modem's interface state [0].
    virtual int GetInterfaceState() { return 0; }
    // A fraction from 0.0 to 1.0 [0.0].
    virtual double SignalStrength() { return 0.0; }
    virtual bool Available() { return true; }
    // The switch buttons of the full and the mini window [none].
    virtual SwitchButtonControl* InterfaceButton() { return nullptr; }
    virtual SwitchButtonControl* InterfaceButtonMini() { return nullptr; }
    virtual QString ConnectedNetworkName() { return QString(); }

    // --- Fixed behaviour ---------------------------------------------------------------------------------
    // YES for states 1 to 3 (a connecting interface counts as connected), NO for 0 and 4; any other state
    // is a fatal internal error.
    bool IsConnected();
    // Plays "connect" or "disconnect" on an edge of the connection state (when "ZQR Play Sounds" is YES);
    // the edge is remembered either way.
    void PlayConnectionSounds();
    // The sounds, then the project's redraw for this interface. Subclasses call it on every change of a
    // key they follow.
    void UpdateGUIState();
    // The switch was clicked or released: when its knob rests at this interface's active position, the
    // project makes this interface the active one (a choice of the user). Other positions are ignored.
    void OnSwitchButtonClick(SwitchButtonControl* button) override;

    QString description() const override;

    // Subscribes to "ZQR Active Interface" for life, registers with both switch buttons and starts with
    // an empty Subscriptions set. Run once, by Make(); subclasses call it first, then make their own
    // subscriptions.
    virtual void init();

protected:
    ZQRInterface();

    // The interface's storage subscriptions (subclasses add theirs and divert them to themselves); the
    // modem interface empties and refills it when the current modem changes.
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    // The last connection edge the sound logic saw.
    bool PreviouslyConnected = false;

private:
    void InterfaceNotification(const QRV_Framework_StorageRef& node, const QString& element,
                               const QVariant& value);
    // Shows the tab as active or inactive, following "ZQR Active Interface".
    void UpdateTabButton();

    // Kept apart from Subscriptions, so that emptying that set never drops it.
    QRV_Framework_Storage_SubscriptionRef m_activeInterfaceSubscription;
};

using ZQRInterfaceRef = std::shared_ptr<ZQRInterface>;
