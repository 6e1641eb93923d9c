#include "Sources/QRV_Project.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Attributes.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Prefetch.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Privileged_Launch.h"
#include "Project/QRV_Framework_Application.h"
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"
#include "Sources/Interface/WLANKeysWindow.h"
#include "Sources/Interface/ZQRInterface.h"
#include "Sources/Interface/ZQRLANClass.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Interface/ZQRWLANClass.h"
#include "Sources/LowerPanel/Connection/ZQRConnectionPanelClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/LowerPanel/Help/ZQRHelpPanelClass.h"
#include "Sources/LowerPanel/Portal/ZQRMyW9PanelClass.h"
#include "Sources/LowerPanel/Profiles/ZQRProfileSettingsClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSStoreFullWording.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"
#include "Sources/Requesters/ZQRConnectionSwitchClass.h"
#include "Sources/Requesters/ZQRConnectionSwitchover.h"
#include "Sources/Requesters/ZQRInformationBubble.h"
#include "Sources/Requesters/ZQRSMSReceiveBubble.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/Requesters/ZQRUpdatedConnectionsClass.h"
#include "Sources/ZQRButtonScroller.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Sources/ZQRPanelHelpClass.h"
#include "System/QRV_Framework_Launcher.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

namespace {

const QString kMainPlist = QStringLiteral("Main.plist");
const QString kApplicationIcon = QStringLiteral("app-icon.png");
const QString kColorsPlist = QStringLiteral("Colors.plist");
const QString kMainWindow = QStringLiteral("Main Window");
const QString kExtendedMainView = QStringLiteral("Extended Main View");
const QString kMiniMainView = QStringLiteral("Mini Main View");
const QString kConnectionPanel = QStringLiteral("Connection Panel");
const QString kAutoConnect = QStringLiteral("ZQRPreferences_AutoConnect");
const QString kAlwaysInFront = QStringLiteral("ZQR AlwaysInFront");
const QString kSleep = QStringLiteral("QRV Sleep");
// The menus of a main window that was never drawn: as long as the first paint's deadline.
constexpr int kMenusAtTheLatestMs = 3000;
// The launcher control's device mode: the application starts when a modem is plugged in.
constexpr int kLauncherDeviceMode = 1;

// The panel buttons of the main window and their panels' views (GUI object names).
const struct {
    const char* view;
    const char* button;
} kPanelButtons[] = {
    {"Connection Panel", "Main Connection Button"},
    {"Statistics Panel", "Main Statistics Button"},
    {"SMS Panel", "Main SMS Button"},
    {"Contacts Panel", "Main Contacts Button"},
    {"MyW9 Panel", "Main ZezeV9 Button"},
    {"Settings Panel", "Main Settings Button"},
    {"Help Panel", "Main Help Button"},
};

// The status area's switch views and the page they show until the interfaces report: the "no
// connection" page, the connect button, no signal, idle (GUI object names).
const struct {
    const char* name;
    int page;
} kInitialPages[] = {
    {"Mobile Switch View", 1},
    {"Wlan Switch View", 1},
    {"Mini Mobile Switch View", 1},
    {"Mini Wlan Switch View", 1},
    {"Connect/Disconnect Mobile Buton View", 0},
    {"Connect/Disconnect Wlan Buton View", 0},
    {"Mini Connect/Disconnect Buton View", 0},
    {"Mobile Signal Strength Image", 0},
    {"Wlan Signal Strength Image", 0},
    {"Main Mini Signal Strength Image", 0},
    {"Mobile Connected Image", 0},
    {"Wlan Connected Image", 0},
    {"Mini Connection Status Image", 0},
    {"Lower Panel Switch View", 0},
};

} // namespace

// The project's controls and its window's close box reach the project through this owner.
class QRV_Project_GUIOwner : public QRV_Framework_GUIOwner {
public:
    explicit QRV_Project_GUIOwner(QRV_Project* project) : m_project(project) {}
    void GUIAction(QObject* sender) override { m_project->GUIAction(sender); }

protected:
    // The project as the main window's delegate: closing the window ends the program through the
    // application's termination request, so that quitting asks every participant.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != QRV_Project::MainWindow()) return false;
        // The window's parts cover it wholly, so Qt may paint only them: the window's first repaint pass
        // (an update request to it) counts as much as a paint of its own.
        if ((event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest) && !m_drawn) {
            m_drawn = true;
            // Logged once the first paint is done: how long the user waited for the window.
            QTimer::singleShot(0, this, [this] {
                QRV_Log(QRV_Log_Milestone, "Main window drawn");
                m_project->MainWindowDrawn();
            });
        }
        if (event->type() != QEvent::Close) return false;
        event->ignore();
        m_project->windowShouldClose(static_cast<QWidget*>(watched));
        return true;
    }

private:
    QRV_Project* m_project;
    bool m_drawn = false;
};

QRV_Project::QRV_Project() = default;
QRV_Project::~QRV_Project() {
    // The declared panels' makers refer to this project.
    ZQRPanelClass::ForgetDeclared();
    if (ZQRMain == this) ZQRMain = nullptr;
}

void QRV_Project::QRV_Framework_Thread_PrepareRun() {
    // The main window set is read and its images decoded beside the set-up below.
    QRV_Framework_SkinnedGUI_Prefetch(kMainPlist);
    InitColors();
    AllowAutomaticSwitch = true;
    AllowReconnect = true;
    MakeSubscriptions();
    ZQRMain = this;
    ZQRConnectionSwitch = std::make_unique<ZQRConnectionSwitchClass>();
    ZQRUpdateConnections = std::make_unique<ZQRUpdatedConnectionsClass>();
    InitSMSFilter();
    // The information popup is built when it first has something to say.

    // Every window of the program shows the application's icon (the window manager's _NET_WM_ICON).
    if (const QPixmap icon = QRV_Framework_GetImage(kApplicationIcon); !icon.isNull())
        QGuiApplication::setWindowIcon(QIcon(icon));
    GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({kMainPlist});
    if (!GUIObjects) {
        QRV_Log(QRV_Log_Error, "No main window: the window set \"%@\" could not be built", kMainPlist);
    } else {
        GUIColors = QRV_Framework_GUI_ReadColorList(kColorsPlist);
        if (GUIColors.isEmpty()) {
            QRV_Log(QRV_Log_Error, "No main window: the colour list \"%@\" could not be read", kColorsPlist);
            GUIObjects.reset();
        }
    }
    if (GUIObjects) {
        m_guiOwner = std::make_unique<QRV_Project_GUIOwner>(this);
        QRV_Framework_SkinnedGUI_SetTargets(GUIObjects, m_guiOwner.get(), &QRV_Framework_GUIAction);
        MainFactoryObjects();
        StorePriority(0);
        OpenMainWindow();
        RestoreActivePanel();
    }
    // Without a window to draw, what waits for its first paint goes ahead now. A window that is never
    // drawn holds the menus back no longer than the first paint's deadline.
    if (!MainWindow()) {
        QRV_Framework_FirstPaint_Done();
        QRV_Framework_Project_MakeMenus();
    } else {
        QTimer::singleShot(kMenusAtTheLatestMs, m_guiOwner.get(),
                           [this] { QRV_Framework_Project_MakeMenus(); });
    }
    QRV_Framework_Project::QRV_Framework_Thread_PrepareRun();
}

void QRV_Project::QRV_Framework_Thread_Cleanup() {
    m_projectSubscriptions.clear();
    ZQRModem.reset();
    ZQRWLAN.reset();
    ZQRLAN.reset();
    CurrentInterface.reset();
    ZQRUpdateConnections.reset();
    ZQRConnectionSwitch.reset();
    WLANKeysWindow::Release();
    m_buttonScroller.reset();
    m_panelHelp.reset();
    ZQRAdvertisement.reset();
    ZQRPanelClass::ForgetDeclared();
    if (GUIObjects) GUIObjects->SetDeferredBuiltHandler(nullptr);
    ZQRHelpPanel.reset();
    ZQRMyW9Panel.reset();
    ZQRStatisticsPanel.reset();
    ZQRSettingsPanel.reset();
    ZQRConnectionPanel.reset();
    ZQRContactsPanel.reset();
    ZQRSMSPanel.reset();
    GUIObjects.reset();
    QRV_Framework_GUI_Prefetch_End();
    GUIColors.clear();
    m_guiOwner.reset();
    m_informationBubble.reset();
    SMSFilter.reset();
    QRV_Framework_Project::QRV_Framework_Thread_Cleanup();
}

void QRV_Project::MakeSubscriptions() {
    m_projectSubscriptions.clear();
    if (QRV_Framework_Preferences) {
        m_projectSubscriptions.push_back(QRV_Framework_Preferences->Subscribe(kAutoConnect));
        // Its first report comes once the main window exists, and sets the window's level at start.
        m_projectSubscriptions.push_back(QRV_Framework_Preferences->Subscribe(kAlwaysInFront));
    }
    if (QRV_Framework_Root_Storage)
        m_projectSubscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(kSleep));
}

void QRV_Project::UpdateWindowZOrder() {
    QWidget* window = QRV_Framework_Project_Get_MainWindow();
    if (!window || !QRV_Framework_Preferences) return;
    // Read from the node, not the notification: a removed key reports no value but reads its default.
    const bool inFront = QRV::toBool(QRV_Framework_Preferences->objectForKey(kAlwaysInFront), false);
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == inFront) return;
    // A new set of window flags hides the window: a window the user saw is shown again.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, inFront);
    if (visible) window->show();
}

void QRV_Project::MainFactoryObjects() {
    ZQRConnectionPanel = std::make_unique<ZQRConnectionPanelClass>();
    // The settings' profile group holds the profile editor, which the modem interface connects with.
    ZQRSettingsClass::SetProfileGroupFactory([] { return std::make_unique<ZQRProfileSettingsClass>(); });
    // The other panels are hidden at start: each is made, with its part of the window set, when it is first
    // opened or first needed (a name of its part looked up, its panel asked for). A window set without one
    // of them (an older one) leaves its button disabled.
    const auto declare = [](const char* view, const char* button, std::function<void()> make) {
        ZQRPanelClass::Declare(QString::fromLatin1(view), QString::fromLatin1(button), std::move(make));
    };
    if (GUIObjects->declares(QStringLiteral("Statistics Panel")))
        declare("Statistics Panel", "Main Statistics Button", [this] {
            ZQRStatisticsPanel = std::make_unique<ZQRStatisticsPanelClass>();
            ShowStatisticsTraffic();
        });
    if (GUIObjects->declares(QStringLiteral("MyW9 Panel")))
        declare("MyW9 Panel", "Main ZezeV9 Button",
                [this] { ZQRMyW9Panel = std::make_unique<ZQRMyW9PanelClass>(); });
    if (GUIObjects->declares(QStringLiteral("Help Panel")))
        declare("Help Panel", "Main Help Button",
                [this] { ZQRHelpPanel = std::make_unique<ZQRHelpPanelClass>(); });
    // The SMS panel needs its pages in the window set; its conversations are installed first, and its
    // compose view picks its recipients from the contacts.
    if (GUIObjects->declares(QStringLiteral("SMS Panel SwitchView")))
        declare("SMS Panel", "Main SMS Button", [this] {
            ZQRSMS_Conversations::Install();
            ZQRSMSPanel = std::make_unique<ZQRSMSPanelClass>();
            ZQRSMSRecipientPicker::Install(ZQRSMSPanelClass::NewSMS());
        });
    if (GUIObjects->declares(QStringLiteral("Contacts:Contacts List")))
        declare("Contacts Panel", "Main Contacts Button",
                [this] { ZQRContactsPanel = std::make_unique<ZQRContactsPanelClass>(); });
    if (GUIObjects->declares(QStringLiteral("Settings Panel")))
        declare("Settings Panel", "Main Settings Button",
                [this] { ZQRSettingsPanel = ZQRSettingsClass::Make(); });
    // A part of the window set built because something looked into it makes its panel.
    GUIObjects->SetDeferredBuiltHandler([](const QString& view) { ZQRPanelClass::Panel(view); });
    // The SMS button's caption counts the unread messages whether or not the SMS panel is made.
    if (const auto sms = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global))
        m_projectSubscriptions.push_back(sms->Subscribe(QRV_Framework_SMS_UnreadCounter));
    if (GUIObjects->contains(QStringLiteral("Lower Panel Help Button")))
        m_panelHelp = std::make_unique<ZQRPanelHelpClass>();
    if (GUIObjects->contains(QStringLiteral("Main Button Scrollview")))
        m_buttonScroller = std::make_unique<ZQRButtonScroller>();
    ZQRAdvertisement = std::make_unique<ZQRAdvertisementPanelClass>();
    DisablePanelButtonsWithoutPanel();
    ShowInitialPages();
    // The interface objects come after every panel.
    ZQRModem = ZQRInterface::Make<ZQRModemClass>();
    ZQRLAN = ZQRInterface::Make<ZQRLANClass>();
    ZQRWLAN = ZQRInterface::Make<ZQRWLANClass>();
    // The first choice of the active interface, before any interface reports.
    UpdateGUIState(nullptr);
}

void QRV_Project::DisablePanelButtonsWithoutPanel() {
    for (const auto& row : kPanelButtons) {
        auto* button = ZQR_GUIObject<QWidget>(QString::fromLatin1(row.button));
        if (!button) continue;
        const bool registered = ZQRPanelClass::IsDeclared(QString::fromLatin1(row.view));
        button->setEnabled(registered);
        auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(row.button) +
                                                               QStringLiteral(" Text"));
        const auto disabled = ZQR_GUIColor(QStringLiteral("Main Panel Buttons Text Disabled"));
        if (text && !registered && disabled) text->setTextColor(*disabled);
    }
    // A bundle without help pages has help buttons that could open nothing.
    if (QRV_Framework_HelpStartPage().isNull())
        for (const QString& name :
             {QStringLiteral("Lower Panel Help Button"), QStringLiteral("MiniInfoImage")})
            if (auto* button = ZQR_GUIObject<QWidget>(name)) button->setEnabled(false);
}

void QRV_Project::ShowInitialPages() {
    for (const auto& row : kInitialPages)
        SetRadioDefault(QString::fromLatin1(row.name), row.page);
}

void QRV_Project::OpenMainWindow() {
    QRV_Framework_MultipartWindow* window = MainWindow();
    if (!window) {
        if (GUIObjects->contains(kMainWindow))
            QRV_Log(QRV_Log_Error, "No main window: \"%@\" of \"%@\" is no multipart window", kMainWindow,
                    kMainPlist);
        else
            QRV_Log(QRV_Log_Error, "No main window: \"%@\" has no \"%@\"", kMainPlist, kMainWindow);
        return;
    }
    window->QRV_Framework_MultipartWindow_SelectConfiguration(kExtendedMainView);
    window->installEventFilter(m_guiOwner.get());
    window->SetPositionSaveName(QStringLiteral("Main Window"));
    window->Open();
}

void QRV_Project::RestoreActivePanel() {
    ZQRPanelClass::PanelForView(kConnectionPanel)->MakeActive();
}

QRV_Framework_MultipartWindow* QRV_Project::MainWindow() {
    // A window of another class comes from a window file an update may bring: it is no main window
    // (start-up logs it), not an end of the program.
    return GUIObjects ? GUIObjects->object<QRV_Framework_MultipartWindow>(kMainWindow) : nullptr;
}

bool QRV_Project::ExtendedMainActive() {
    const QRV_Framework_MultipartWindow* window = MainWindow();
    return window && window->QRV_Framework_MultipartWindow_IsCurrent(kExtendedMainView);
}

bool QRV_Project::MiniMainActive() {
    const QRV_Framework_MultipartWindow* window = MainWindow();
    return window && window->QRV_Framework_MultipartWindow_IsCurrent(kMiniMainView);
}

bool QRV_Project::RespondsTo(QRV_Framework_ProjectHook hook) const {
    switch (hook) {
    case QRV_Framework_ProjectHook::Get_MainWindow:
    case QRV_Framework_ProjectHook::ModifyAbout:
    case QRV_Framework_ProjectHook::Uninstall_Completed:
    case QRV_Framework_ProjectHook::PINWindow_Loaded:
    case QRV_Framework_ProjectHook::PINWindow_WillOpen_Mode:
    case QRV_Framework_ProjectHook::PINWindow_EntryUpdate:
    case QRV_Framework_ProjectHook::ConnectionTracking_ReportWLAN:
    case QRV_Framework_ProjectHook::ConnectionHistory_AddWLAN:
    case QRV_Framework_ProjectHook::Threshold_AddWLAN:
    case QRV_Framework_ProjectHook::Connect_RoamingAtHome:
    case QRV_Framework_ProjectHook::WLAN_RequestPasswordForNetwork:
    case QRV_Framework_ProjectHook::WLAN_NetworkNotFound:
    case QRV_Framework_ProjectHook::SMS_CheckReceived:
    case QRV_Framework_ProjectHook::Update_RefreshGUI_Info:
    case QRV_Framework_ProjectHook::Update_ProgressGUI_Operation_Info:
    case QRV_Framework_ProjectHook::Update_FailedGUI_Operation_Info:
    case QRV_Framework_ProjectHook::ConnectionTracking_ProcessXML:
    case QRV_Framework_ProjectHook::SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage:
        return true;
    default:
        return QRV_Framework_Project::RespondsTo(hook);
    }
}

void QRV_Project::QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(
    const QRV_Framework_GUIObjectsRef& objects, int mode, int storage) {
    ZQRSMS_WordStoreFullPopup(objects, mode, storage);
}

QWidget* QRV_Project::QRV_Framework_Project_Get_MainWindow() {
    return GUIObjects ? ZQR_GUIObject<QWidget>(kMainWindow) : nullptr;
}

void QRV_Project::MainWindowDrawn() {
    m_mainWindowDrawn = true;
    QRV_Framework_FirstPaint_Done();
    // The privileged service loads as much as the application: it starts once the user sees the window.
    QRV_Framework_Privileged_StartService();
    if (m_profileEditorNeeded) QTimer::singleShot(0, [] { ZQRSettings_NeededProfileEditor(); });
    // What the window shows from its first paint on; before it, nobody saw the texts.
    m_shownStatus.clear();
    if (CurrentInterface) LogShownStatus();
    QRV_Framework_Project_MakeMenus();
}

QRect QRV_Project::QRV_Framework_Project_MainWindowArea() {
    QRect area = QRV_Framework_Project::QRV_Framework_Project_MainWindowArea();
    // The offer panel at the right edge widens the window; what it opens belongs to the window itself.
    if (!area.isEmpty() && ZQRAdvertisement)
        area.setWidth(std::max(1, area.width() - ZQRAdvertisement->OpenPanelWidth()));
    return area;
}

void QRV_Project::GUIAction(QObject* sender) {
    if (!sender) return;
    QRV_Log(QRV_Log_GUI, "%@", sender->objectName());
    // The two sizes of the main window are the advertisement panel's: it carries its panel over.
    InterfaceAction(sender);
}

void QRV_Project::QRV_Framework_Project_DeviceChanged() {
    QRV_Log(QRV_Log_Calls, nullptr);
    QRV_Framework_Project::QRV_Framework_Project_DeviceChanged();
    // The profile editor (in the settings panel) follows the modem's SIM from now on: a connection needs
    // it. Made after the first paint, when the window is up.
    if (CurrentModem().Storage) {
        m_profileEditorNeeded = true;
        if (m_mainWindowDrawn) QTimer::singleShot(0, [] { ZQRSettings_NeededProfileEditor(); });
    }
    // Started for a plugged modem: the window comes to the front once that modem is the current one.
    if (CurrentModem().Storage && (QRV_Framework_Launcher::CurrentMode() & kLauncherDeviceMode)) {
        if (QRV_Framework_Application* application = QRV_Framework_Application::shared())
            application->unhideAllApplications();
        if (QWidget* window = QRV_Framework_Project_Get_MainWindow()) {
            window->raise();
            window->activateWindow();
        }
    }
    // Only a simulated machine, and only when the one who started it asked for it (scripts/run --connect).
    if (!QRV_PlatformIsSim() || qEnvironmentVariableIsEmpty("QRV_SIM_CONNECT")) return;
    m_simConnectWatch.reset();
    if (const QRV_Framework_StorageRef node = CurrentModem().Storage)
        m_simConnectWatch = node->Subscribe(QString());
}

void QRV_Project::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                              const QString& element, const QVariant& value) {
    QRV_Framework_Project::QRV_Framework_Storage_NotificationFor_Value(node, element, value);
    if (node && !element.isNull()) {
        if (node == QRV_Framework_Preferences && element == kAutoConnect) RefreshGUI();
        if (node == QRV_Framework_Preferences && element == kAlwaysInFront) UpdateWindowZOrder();
        if (node == QRV_Framework_Root_Storage && element == kSleep) AutoConnect();
        if (element == QRV_Framework_SMS_UnreadCounter &&
            node == QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global))
            ZQRSMSPanelClass::UpdateUnreadSMSCounter();
    }
    if (!m_simConnectWatch || node != m_simConnectWatch->GetStorage() ||
        m_simConnected.contains(node->GetNodeName()))
        return;
    const qint64 creg = QRV::toInt64(node->objectForKey(QRV_Framework_Network_CREG_Key), -1);
    const qint64 progress = QRV::toInt64(node->objectForKey(QRV_Framework_Connect_Progress_Key), -99);
    if ((creg != 1 && creg != 5) || (progress != -1 && progress != 0)) return;
    m_simConnected.insert(node->GetNodeName());
    // A profile of the simulated network's own, whatever the SIM's operator table offers.
    const QVariantMap profile{
        {QRV_Framework_Proflle_Name_Key, QStringLiteral("Simulated network")},
        {QRV_Framework_Profile_GPRS_Key,
         QVariantMap{{QRV_Framework_Profile_GPRS_APN_Key, QStringLiteral("internet")}}}};
    QRV_Log(QRV_Log_Milestone, "Connecting the simulated modem %@", node->GetNodeName());
    QRV_Framework_Connect(node, profile, nullptr);
}

void QRV_Project::ShowInformationAlert(const QString& text) {
    if (!m_informationBubble) m_informationBubble = std::make_unique<ZQRInformationBubble>();
    m_informationBubble->ShowInformationAlert(text);
}

void QRV_Project::InitSMSFilter() {
    SMSFilter = ZQRSpecialSMS::InitWithTable(QStringLiteral("SpecialContacts.plist"));
}

std::optional<QVariantMap>
QRV_Project::QRV_Framework_Project_SMS_CheckReceived(const QRV_Framework_StorageRef& message) {
    if (!message) return std::nullopt;
    QVariantMap record;
    {
        std::lock_guard lock(message->ElementLock());
        record = message->GetElements();
    }
    // The assembler thread touches no window and no rule: the main thread takes the message over, and
    // the engine files it in "Inbox" without waiting.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [record] {
            if (!ZQRMain) return;
            ZQRMain->MatchFilterSMS(record);
            ZQRMain->NotifySMSReceived(record);
        },
        Qt::QueuedConnection);
    return std::nullopt;
}

void QRV_Project::MatchFilterSMS(const QVariantMap& message) {
    if (SMSFilter) SMSFilter->MatchFilterSMS(message);
}

void QRV_Project::NotifySMSReceived(const QVariantMap& message) {
    ZQRSMSReceiveBubble::NewSMSReceived(message);
}

void QRV_Project_RegisterClasses() {
    QRV_Framework_Class project =
        QRV_Framework_Project::ProjectClass<QRV_Project>(QStringLiteral("QRV_Project"));
    // The project installs nothing outside the bundle of its own.
    project.operations[QStringLiteral("Uninstall:")] = [](const QVariantList&) {
        QRV_Log(QRV_Log_Calls, "Uninstall:");
        return QVariant(true);
    };
    QRV_Framework_ClassRegistry::Register(std::move(project));
}
