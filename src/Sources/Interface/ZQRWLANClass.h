// The WLAN connection interface. It follows the WLAN module's keys in "/WLAN" (state, associated network,
// traffic, the scanned networks) and the user's choice in the connection panel's WLAN list, keeps that
// list in display order ("ZQR Networks List"), picks the network to join, joins and leaves networks
// through the WLAN module, and knows the operator's own hotspot network (the debugger's "Hotspot SSID",
// else "ORVIK").
//
// SSIDs are up to 32 arbitrary octets from the air. In "ZQR Networks List", in
// "ZQRWLANScanCurrentSelectionKey" and in every call to the WLAN module an SSID is the value the module
// gives it: its text when the octets are UTF-8, else the octets as data. Scanned networks are found
// through the module's storage name of the octets, never by the SSID as a path.
//
// Display order: networks without a usable password, open networks, networks whose password needs the
// user's consent, networks with a readable password; ties by SSID (case-sensitive); the connected
// network first. Automatic connection goes only to networks the user has joined before.
//
// Main thread only.
#pragma once

#include "Sources/Interface/ZQRInterface.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QVariantList>

#include <memory>
#include <optional>

class ZQRWLANDisplaySelection;

// "/WLAN": the WLAN list in display order (written here) and the SSID chosen in it (written by the
// connection panel).
extern const QString ZQR_NetworksList_Key;
extern const QString ZQR_WLANScanCurrentSelection_Key;

class ZQRWLANClass : public ZQRInterface {
public:
    // Known-network states of the WLAN module.
    enum { KnownNone = 0, KnownNeedsConsent = 1, KnownReadable = 2, KnownOpen = 3, KnownOther = 4 };

    ZQRWLANClass();
    ~ZQRWLANClass() override;

    // The base's set-up, the debugger entry, the subscriptions in "/WLAN" and "/WLAN/Scanned Networks",
    // scanning on, then the selection display.
    void init() override;

    // --- Answers --------------------------------------------------------------------------------------
    int InterfaceType() override { return TypeWLAN; }
    int ActiveTrackPosition() override { return 2; }
    int InactiveTrackPosition() override { return 1; }
    // "QRV State" 0-4: 0; 5, 6: 1; 7: 3; other: 0.
    int ConnectionState() override;
    // "QRV State" 2 to 7. A state outside 0-7 is a fatal internal error.
    bool Available() override;
    bool CanConnect() override;
    bool CanDisconnect() override { return true; }
    // For the status line: 6 (ready to connect) while the WLAN is available, else 0 (not available).
    int GetInterfaceState() override;
    // Text 202 with text 204 and the network name (text 201 without one).
    QString DisplayName() override;
    // The shown network's SSID as text (see ZQRWLANClass_SSIDDisplayText); none without one.
    QString NetworkName() override;
    double SignalStrength() override;
    QString ConnectedNetworkName() override;
    // The selected SSID as text (none before the first choice).
    QString SelectedNetwork() override;
    bool IsZQRConnected() override;
    bool IsCurrentConnected() override;
    std::optional<QVariantMap> TrafficStats() override;

    // --- The list and the network to join ------------------------------------------------------------
    // The first SSID of "ZQR Networks List"; absent for an empty or absent list.
    std::optional<QVariant> GetTopSSID();
    // The selection when there is one, else the top SSID.
    std::optional<QVariant> GetConnectableNetwork();
    // The known-network state of the top SSID, 0 without one.
    int GetTopNetworkStatus();
    // The record whose name and signal are shown: the selection while the display says so, else the
    // associated network, else the top network (a record of its SSID alone when it left the scan).
    std::optional<QVariantMap> GetDisplayNetwork();
    // The SSID value of "QRV Current Network"; absent without one.
    std::optional<QVariant> CurrentSSID();
    // Rebuilds "ZQR Networks List" from the known networks; writes it only when it changed.
    void UpdateNetworksList();
    // The answer of the known-networks query: SSID storage name -> state, and the names of the networks
    // the user joined before. Then the list is rebuilt.
    void SetKnownNetworks(const QVariantMap& states, const QSet<QString>& joinedBefore);
    // The known-network state of an SSID value (absent counts as 0).
    int KnownState(const QVariant& ssid) const;
    // The network automatic connection may join: the selection when the user joined it before, else the
    // first such network of the list; absent when there is none.
    std::optional<QVariant> GetAutoConnectNetwork();
    bool CanAutoConnect() override;
    void PerformAutoConnect() override;
    // Whether joining the network needs nothing from the user: it is open, its password is readable, or
    // the user joined it before.
    bool JoinsWithoutAsking(const QVariant& ssid) const;
    bool IsReadyToConnect() override;
    bool HasNetworkToOffer() override;
    // Whether the network shown (GetDisplayNetwork) asks for a password: its security by the scan, not
    // open; NO when that is not known.
    bool DisplayNetworkIsProtected();
    void PerformSwitchConnect() override { PerformAutoConnect(); }
    QString SwitchDisplayName() override;

    // Joins GetConnectableNetwork (nothing without one).
    void PerformConnect() override;
    // Joins the network (an SSID value), whatever the list shows.
    void PerformConnectTo(const QVariant& ssid) { ModuleConnect(ssid); }
    // Logs the reason and has the WLAN module disconnect with it.
    void PerformDisconnect(int reason) override;

    // The operator's hotspot SSID: the debugger's "Hotspot SSID", else "ORVIK".
    static QString GetPreferredSSID();
    // Whether the SSID (text) is the operator's hotspot.
    static bool IsOrvik(const QString& ssid);
    void HotspotSSIDChanged();

    ZQRWLANDisplaySelection* DisplaySelection() const { return m_displaySelection.get(); }

    // --- The main window's parts ---------------------------------------------------------------------
    QWidget* GetSliderBackground() override;
    QWidget* GetMiniSliderBackground() override;
    QRV_Framework_SwitchView* GetDisplaySwitchView() override;
    QRV_Framework_SwitchView* GetDisplayMiniSwitchView() override;
    SwitchButtonControl* InterfaceButton() override;
    SwitchButtonControl* InterfaceButtonMini() override;

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

protected:
    // Asks the WLAN module which scanned networks have a password, without blocking; the answer arrives
    // in SetKnownNetworks. Tests replace it.
    virtual void QueryKnownNetworks();
    // The WLAN module's calls (tests replace them).
    virtual void ModuleConnect(const QVariant& ssid);
    virtual void ModuleDisconnect(int reason);

private:
    void InstallDebugging();
    int State();
    void JoinSimulatedNetwork();

    // SSID storage name -> known-network state, from the last query; absent before the first answer.
    std::optional<QVariantMap> KnownNetworks;
    QSet<QString> m_joinedBefore;
    // The user's last choice in the WLAN list; never reset to none once set.
    std::optional<QVariant> SelectedSSID;
    std::unique_ptr<ZQRWLANDisplaySelection> m_displaySelection;
    // A query is on its way; a scan report meanwhile asks again once it is answered.
    bool m_queryRunning = false;
    bool m_queryAgain = false;
    // A simulated machine joins the network named by QRV_SIM_WLAN_JOIN once it is listed (scripts/run).
    bool m_simJoined = false;
};

using ZQRWLANClassRef = std::shared_ptr<ZQRWLANClass>;

// --- SSIDs as the application handles them -------------------------------------------------------------
// The octets of an SSID value (text as UTF-8, data as it is); absent for anything else or more than 32.
std::optional<QByteArray> ZQRWLANClass_SSIDOctets(const QVariant& ssid);
// The value that names the octets in the lists and the calls: text when UTF-8, else data.
QVariant ZQRWLANClass_SSIDValue(const QByteArray& octets);
// The child name of the octets in "/WLAN/Scanned Networks".
QString ZQRWLANClass_SSIDStorageName(const QVariant& ssid);
// The text shown for an SSID value: its UTF-8 text, or Latin-1 for octets that are no UTF-8; control
// characters shown as U+FFFD, so that a name never breaks a line or hides text.
QString ZQRWLANClass_SSIDDisplayText(const QVariant& ssid);
// The scanned network's node for the SSID value, or nullptr.
QRV_Framework_StorageRef ZQRWLANClass_ScannedNode(const QVariant& ssid);
// Whether two SSID values name the same octets.
bool ZQRWLANClass_SameSSID(const QVariant& a, const QVariant& b);
// The display order of two SSID values with their known-network states: YES when a comes before b.
bool ZQRWLANClass_NetworksListCompare(const QVariant& a, int stateA, const QVariant& b, int stateB);
