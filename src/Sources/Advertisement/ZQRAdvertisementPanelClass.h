// The sliding advertisement and web panel: shows the advertisement record (an image that opens its link in
// the user's browser when clicked) or a page in a panel that slides out at the right edge of the main
// window, in the extended and in the mini view. The window grows to the right by the panel's width while
// the panel is out and shrinks back by exactly as much. Root "ZQR AdvertisementPanelOpen" is the one switch
// both views follow; a change of the window's size carries the open state over.
//
// The panel owns the advertisement loader and asks it for a fresh advertisement each time a connection of
// the current modem comes up; it follows "Current Modem Changed", so a modem plugged in after start-up is
// followed too. Pages reach the panel only through ShowPage (the data-limit alert, the management server's
// messages), so that one object opens and closes the panels. Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>

class QWidget;
class ZQRAdvertisementLoaderClass;

inline const QString ZQRAdvertisementPanelOpen_Key = QStringLiteral("ZQR AdvertisementPanelOpen");
inline const QString ZQRLinkToOpenForSpecialSMS_Key = QStringLiteral("ZQR LinkToOpenForSpecialSMS");
inline const QString ZQRShowWebViewInMiniVersion_Key = QStringLiteral("ZQR ShowWebViewInMiniVersion");

class ZQRAdvertisementPanelClass : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    // Needs the main window set (GUIObjects): a missing object it routes is a fatal internal error.
    ZQRAdvertisementPanelClass();
    ~ZQRAdvertisementPanelClass() override;

    // Both image views scale their image to the view's size and take clicks.
    void InitGUI();
    // Root "ZQR AdvertisementPanelOpen" and "ZQRAdvertisementData", "/Modems" "Current Modem Changed" and
    // the current modem's connection progress.
    void MakeSubscriptions();
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);
    void GUIAction(QObject* sender) override;

    void OpenMainAdvertisement();
    void CloseMainAdvertisement();
    void OpenMiniAdvertisement();
    void CloseMiniAdvertisement();
    // Attaches the panel at the main window's right edge and widens the window by the panel's width;
    // detaching removes it and narrows the window by as much. The main window must be a multipart window.
    void OpenRightPanel(QWidget* panel);
    void CloseRightPanel(QWidget* panel);

    // The loader (made when there is none).
    ZQRAdvertisementLoaderClass* GetAdvertisementLoader();

    // Shows the page in the panel: both web views take the user agent (empty: the engine's own), the mini
    // view shows the page too when showInMini, and the panel opens on it.
    void ShowPage(const QString& link, const QString& userAgent, bool showInMini);

    bool MainPanelOpened() const { return bMainAdsPanelOpened; }
    bool MiniPanelOpened() const { return bMiniAdsPanelOpened; }
    // The width the open panel adds to the main window (0 while both are in).
    int OpenPanelWidth() const;

private:
    // The record or the page link in the root node.
    static bool HasRecord();
    static QString PageLink();
    static bool ShowsPageInMini();
    // Whether the mini view has something to show: the record, or a page it may show.
    static bool MiniHasContent();
    void UpdateMiniOpenButton();
    void AdvertisementDataChanged(const QVariant& value);
    void PanelOpenChanged(const QVariant& value);
    void SwitchWindowTo(const QString& configuration);
    void FollowCurrentModem();
    void ConnectionProgress(const QVariant& value);

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    std::unique_ptr<ZQRAdvertisementLoaderClass> AdvLoader;
    bool bMainAdsPanelOpened = false;
    bool bMiniAdsPanelOpened = false;

    QRV_Framework_Storage_SubscriptionRef m_progressSubscription;
    QRV_Framework_StorageRef m_followedModem;
    bool m_modemConnected = false;
};
