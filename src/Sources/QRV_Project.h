// The application's project object: the framework's project thread "Main" with everything the user sees.
// Its preparation builds the application colours, the main window set ("Main.plist" with its colour list
// "Colors.plist"), the panels and the interface objects, opens the main window in its extended view with
// the connection panel active, and publishes the globals of ZQRGlobals.h. It redraws the main window's
// status when the interface objects report a change. Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Project/QRV_Framework_Project.h"

#include <QtCore/QSet>
#include <QtCore/QString>

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>
#include <vector>

class QObject;
class QRV_Framework_MultipartWindow;
class QRV_Project_GUIOwner;
class ZQRButtonScroller;
class ZQRPanelClass;
class ZQRPanelHelpClass;

class ZQRInterface;
class ZQRConnectionSwitchClass;
class ZQRConnectionSwitchover;
class ZQRUpdatedConnectionsClass;
class ZQRInformationBubble;
class ZQRSpecialSMS;
class ZQRAdvertisementPanelClass;

class QRV_Project : public QRV_Framework_Project {
public:
    QRV_Project();
    ~QRV_Project() override;

    // The start-up of the application (main thread, once); ends with the base class's preparation.
    void QRV_Framework_Thread_PrepareRun() override;
    // The window set, the panels and the interface objects go before the application object does.
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Project_DeviceChanged() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override;
    // "Main Window" of the window set (nullptr before it exists).
    QWidget* QRV_Framework_Project_Get_MainWindow() override;
    // The main window's first paint is done: from now on what its status area shows is logged, and the
    // menus are made.
    void MainWindowDrawn();
    // Made once the main window is drawn (at once without one; 3 s after its opening at the latest).
    bool QRV_Framework_Project_MenusAfterFirstPaint() const override { return true; }
    QRect QRV_Framework_Project_MainWindowArea() override;
    // The PIN window: the remaining attempts (the bracketed part in red) and the wrong-entry note before
    // it opens; its close buttons act as its Cancel buttons; the PUK window's note that the two new PINs
    // differ.
    void QRV_Framework_Project_PINWindow_WillOpen_Mode(const QRV_Framework_GUIObjectsRef& objects,
                                                       int mode) override;
    void QRV_Framework_Project_PINWindow_Loaded(const QRV_Framework_GUIObjectsRef& objects) override;
    void
    QRV_Framework_Project_PINWindow_EntryUpdate_Mode_Validation(const QRV_Framework_GUIObjectsRef& objects,
                                                                int mode, int validation) override;
    void GUIActionPinControls(QObject* sender);
    // The about box: the product's name, version and copyright texts.
    void QRV_Framework_Project_ModifyAbout(QVariantMap* options) override;
    // The end of an uninstallation: an alert saying whether it worked, closed by the user.
    void QRV_Framework_Uninstall_Completed(bool succeeded) override;
    // The update window's texts: the unignore button with the number of ignored updates, when the list
    // was last checked, whether there is anything to install; "item n of m" and the progress bar while
    // downloading or installing; the failure sheet's note.
    void QRV_Framework_Update_RefreshGUI_Info(const QRV_Framework_GUIObjectsRef& objects,
                                              const QVariantMap& info) override;
    void QRV_Framework_Update_ProgressGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                         int operation, const QVariantMap& info) override;
    void QRV_Framework_Update_FailedGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                       int operation, const QVariantMap& info) override;

    // The main window as the multipart window it must be (nullptr without one, or when the window file
    // makes it of another class).
    static QRV_Framework_MultipartWindow* MainWindow();
    // Whether the main window shows its extended (mini) configuration. Asking leaves the window where
    // the user put it.
    static bool ExtendedMainActive();
    static bool MiniMainActive();

    // Makes the panels and the interface objects, in the order of the application's factory.
    void MainFactoryObjects();
    // The preferences "ZQRPreferences_AutoConnect" and "ZQR AlwaysInFront" and the root key "QRV Sleep",
    // for the life of the process.
    void MakeSubscriptions();
    // The main window stays in front of other windows exactly while "ZQR AlwaysInFront" reads YES.
    void UpdateWindowZOrder();
    // Activates the connection panel (the panel last shown is not restored).
    void RestoreActivePanel();
    // The actions of the main window's controls that no panel took.
    void GUIAction(QObject* sender);
    // The connect, disconnect and mini-view buttons; NO for another sender.
    bool InterfaceAction(QObject* sender);
    // Redraws the main window's status from the active interface (nothing without one).
    void RefreshGUI();
    // The parts of the redraw.
    void UpdateGUIStatus();
    void UpdateGUISignalStrength();
    void SetSignalStrengthToolTip(int percent);
    void UpdateGUINetworkName();
    void UpdateGUIProtocolName();
    void UpdateGUIRoaming();
    void UpdateWlanGUISecurity();
    void UpdateMobilePrioritiesNetworks();
    // Whether the modem's network details may be shown and the modem may connect (roaming only where
    // it is allowed); refreshes CurrentInterface.
    bool UpdateGUIForCOPS();
    // The mobile object's name while the modem is active, the WLAN one's while the WLAN is, else none.
    QString GUIObjectMobil_GUIObjectWlan(const QString& mobile, const QString& wlan) const;

    bool AllowAutomaticSwitch = false;
    bool AllowReconnect = false;
    // The mobile network name shown is empty or the unknown-name placeholder.
    bool NoMobileNetworkDisplay = false;

    // --- Interface choice, automatic connection, buttons and quitting (main thread) ---------------------
    // The LAN interface: watched, never made the active interface here (none in this build).
    std::shared_ptr<ZQRInterface> ZQRLAN;
    // The interface in root "ZQR Active Interface", or none.
    static std::shared_ptr<ZQRInterface> ActiveInterface();
    // The interfaces by "ZQR Priority" (0 WLAN first, 1 the modem first, any other value none); never the
    // LAN.
    std::vector<std::shared_ptr<ZQRInterface>> GetInterfaces();
    // A connecting modem moves the modem first; an idle WLAN moves the WLAN first again.
    void SwitchPrioritiesForConnection();
    // Stores "ZQR Priority" unless the user defaults hold that value already.
    static void StorePriority(int priority);
    // The first connected interface of the list (none disconnected either way).
    std::shared_ptr<ZQRInterface>
    FindConnectedInterface(const std::vector<std::shared_ptr<ZQRInterface>>& list, bool disconnectOthers);
    // One of the interfaces changed (or none is named): the active interface is chosen again (the
    // connected one, a connectable one, one with a network, one showing signs of life) unless the user
    // chose one; otherwise an automatic connection is tried or the window redrawn.
    virtual void UpdateGUIState(ZQRInterface* interface);
    // Makes the interface the active one (root "ZQR Active Interface"); a null reason marks the user's
    // choice, which stops automatic switching until the next start. Restarts the speed display and
    // redraws.
    virtual void SetActiveInterface(const std::shared_ptr<ZQRInterface>& interface, const QString& reason);
    // The buttons: connect when the interface can and is idle (a connected WLAN connects again);
    // disconnect (reason: the user) when it can and is connecting or connected.
    void PerformConnect(ZQRInterface* interface);
    void PerformDisconnect(ZQRInterface* interface);
    // The WLAN when it may be connected automatically now (not asleep, the modem not busy), else none.
    std::shared_ptr<ZQRInterface> FindAutoconnectInterface();
    // One automatic connection attempt, when the user allows it ("ZQRPreferences_AutoConnect"); once
    // per loss of a connection that existed.
    void AutoConnect();
    // From one interface to the other. To the WLAN the first connection ends only once the WLAN has
    // joined (ZQRConnectionSwitchover); otherwise without waiting in between.
    void DoChangeConnectionFrom(const std::shared_ptr<ZQRInterface>& from,
                                const std::shared_ptr<ZQRInterface>& to);
    // The switch to the WLAN under way or done last; none before the first.
    ZQRConnectionSwitchover* Switchover() const { return m_switchover.get(); }
    // The modem's connection came up (progress 12 or 13), or the WLAN's came up or went down: the
    // connection-change requester or the WLAN-and-mobile bubble may ask the user.
    virtual void UpdateConnectedInterfaces();
    // The connection-change requester and what decides when it asks (made at the preparation).
    std::unique_ptr<ZQRConnectionSwitchClass> ZQRConnectionSwitch;
    std::unique_ptr<ZQRUpdatedConnectionsClass> ZQRUpdateConnections;
    // Whether the tracking reports, the history records and the limits count a WLAN connection to the
    // network: only for the operator's own hotspot network.
    bool QRV_Framework_ConnectionTracking_ReportWLAN(const QString& ssid) override;
    bool QRV_Framework_ConnectionHistory_AddWLAN(const QVariant& ssid) override;
    bool QRV_Framework_Threshold_AddWLAN(const QVariant& ssid) override;
    bool QRV_Framework_Connect_RoamingAtHome(const QRV_Framework_StorageRef& modem) override;
    // The WLAN module needs a password it does not have: the password sheet asks the user.
    void QRV_Framework_Project_WLAN_RequestPasswordForNetwork(const QVariant& ssid) override;
    void QRV_Framework_Project_WLAN_NetworkNotFound(const QVariant& ssid) override;
    // The main window's close box: quits at once without unsaved profile changes, else asks with the
    // confirmation sheet. The window itself never closes (NO).
    bool windowShouldClose(QWidget* window);
    // The buttons of the quit confirmation sheet.
    void ButtonAction(QObject* sender);
    void SheetDidEnd(QWidget* sheet, int returnCode);

    // --- The speed display --------------------------------------------------------------------------------
    // The interface's running traffic statistics changed (none: the active interface's).
    virtual void UpdateTraffic(ZQRInterface* interface);
    // Shows the download and upload speed over the last 1 to 3 seconds of samples; none restarts them.
    void ShowTraffic(const std::optional<QVariantMap>& sample);
    void ShowTraffic_Speed(const std::optional<QVariantMap>& sample, const QString& key,
                           const QString& object);
    void ShowTraffic_MaxSpeed();
    // The statistics panel's speed texts from the sample (the last one kept when none is given).
    void ShowStatisticsTraffic(const std::optional<QVariantMap>& sample);
    void ShowStatisticsTraffic();

    // The information popup (the failed connection attempt).
    virtual void ShowInformationAlert(const QString& text);

    // --- Special messages and the received-SMS hook -------------------------------------------------------
    // The rules of "SpecialContacts.plist" (none without a usable rule).
    void InitSMSFilter();
    std::unique_ptr<ZQRSpecialSMS> SMSFilter;
    // Called on the SMS assembler thread: hands the message to the main thread and answers nothing at
    // once, so that the message is filed in "Inbox".
    std::optional<QVariantMap>
    QRV_Framework_Project_SMS_CheckReceived(const QRV_Framework_StorageRef& message) override;
    // The full-message-store popup, worded for its mode and the full stores.
    void QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(
        const QRV_Framework_GUIObjectsRef& objects, int mode, int storage) override;
    // On the main thread: the data-limit alert for a special message, then the new-SMS popup.
    void MatchFilterSMS(const QVariantMap& message);
    void NotifySMSReceived(const QVariantMap& message);
    ZQRInformationBubble* InformationBubble() const { return m_informationBubble.get(); }

    // --- Advertisements and server messages ---------------------------------------------------------------
    // The sliding advertisement and web panel (made with the main window; none without one).
    ZQRAdvertisementPanelClass* AdvertisementPanel() const { return ZQRAdvertisement.get(); }
    // The management server's answer to a connection report, while the modem is connected: a web message
    // (type 6 or none) opens its page in the sliding panel, any other fetches its address as an
    // advertisement server reply with the panel's loader.
    void QRV_Framework_ConnectionTracking_ProcessXML(const QRV_Framework_XML_ElementRef& answer) override;

protected:
    // Ends the program through the application's termination request.
    virtual void TerminateApplication();

    std::unique_ptr<ZQRAdvertisementPanelClass> ZQRAdvertisement;

private:
    void OpenMainWindow();
    // Logs what the status area shows when it differs from the last time.
    void LogShownStatus();
    // Panel buttons whose panel is not part of this build are shown disabled, and so are the help
    // buttons when the bundle has no help pages.
    void DisablePanelButtonsWithoutPanel();
    // Before any interface reports, the status area shows its "no connection" page.
    void ShowInitialPages();

    std::unique_ptr<QRV_Project_GUIOwner> m_guiOwner;
    std::unique_ptr<ZQRInformationBubble> m_informationBubble;
    std::unique_ptr<ZQRPanelClass> ZQRConnectionPanel;
    std::unique_ptr<ZQRPanelClass> ZQRContactsPanel;
    std::unique_ptr<ZQRPanelClass> ZQRSMSPanel;
    // The statistics, self-care and help panels (each makes its own pages).
    std::unique_ptr<ZQRPanelClass> ZQRStatisticsPanel;
    std::unique_ptr<ZQRPanelClass> ZQRMyW9Panel;
    std::unique_ptr<ZQRPanelClass> ZQRHelpPanel;
    std::unique_ptr<ZQRPanelClass> ZQRSettingsPanel;
    std::unique_ptr<ZQRPanelHelpClass> m_panelHelp;
    std::unique_ptr<ZQRButtonScroller> m_buttonScroller;
    QRV_Framework_Storage_SubscriptionSet m_projectSubscriptions;
    QString m_shownStatus;
    bool m_mainWindowDrawn = false;
    // A modem came: the profile editor is made once the window is drawn.
    bool m_profileEditorNeeded = false;
    std::unique_ptr<ZQRConnectionSwitchover> m_switchover;
    // The PIN window's objects and the state text of the mode it opened in last.
    QRV_Framework_GUIObjectsRef m_pinObjects;
    QString m_pinStateText;

    // The simulation's stand-in for the connect button (scripts/run --connect): the current modem's
    // elements are watched and the modem is connected once, as soon as it is registered.
    QRV_Framework_Storage_SubscriptionRef m_simConnectWatch;
    QSet<QString> m_simConnected;
};

// Registers the application's classes (the project class "QRV_Project"); main() calls it before start-up.
void QRV_Project_RegisterClasses();
