// The project object: the one instance of the application's project class (a subclass the application
// supplies). It is the framework thread "Main" (the main thread wrapped, running the application event
// loop with the project as the application's delegate), it owns device selection (which modem under
// "/Modems" is the current one: "Current Modem", then "Current Modem Changed" once the project has
// switched), it decides about quitting (QRV_Framework_Project_Quit.cpp), and it receives the project hooks
// the framework calls.
#pragma once

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "Project/QRV_Framework_Application.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QRect>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QComboBox;
// The named objects of a built window set (a floor above: only referred to here).
class QRV_Framework_GUIObjects;
using QRV_Framework_GUIObjectsRef = std::shared_ptr<QRV_Framework_GUIObjects>;
class QLineEdit;
class QObject;
class QWidget;
class QRV_Framework_Project;
class QuitHandler;
class QRV_Framework_QuitParticipant;

using QRV_Framework_ProjectRef = std::shared_ptr<QRV_Framework_Project>;
using QuitHandlerRef = std::shared_ptr<QuitHandler>;

// The optional project hooks: a caller asks RespondsTo() before it calls one and keeps its own default
// behaviour when the project does not implement it. (DeviceWillChange and DeviceChanged are always
// implemented.) Subsystems add their hooks here.
enum class QRV_Framework_ProjectHook {
    Get_MainWindow,
    PINWindow_Get,
    PINWindow_Loaded,
    PINWindow_WillOpen_Mode,
    PINWindow_EntryUpdate,
    ModifyAbout,
    Device_Progress,
    SMS_CheckReceived,
    SMS_ProcessReceived_Info,
    Threshold_Check_Limit_Preferences_class_Index,
    Threshold_Check_Limit,
    Threshold_Warning_Index_forClass_Disconnect,
    ConnectionHistory_AddWLAN,
    ConnectionTracking_ReportWLAN,
    ConnectionTracking_ProcessXML,
    ConnectionTracking_ProcessXML_Threaded,
    WLAN_RequestPasswordForNetwork,
    WLAN_NetworkNotFound,
    Threshold_AddWLAN,
    Connect_RoamingAtHome,
    Uninstall_Completed,
    Update_RefreshGUI_Info,
    Update_ProgressGUI_Operation_Info,
    Update_FailedGUI_Operation_Info,
    Update_UpdateGUI_AllowIgnore_AllowClose,
    Update_StatusText_forUpdate,
    SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage,
};

// The application menu table: text number (0 a separator, 99 the end), key equivalent, modifiers, action.
struct QRV_Framework_ApplicationMenuRow {
    int text;
    const char* key;
    int modifiers; // Qt::KeyboardModifiers: Command is Control here, Option is Alt
    const char* action;
};
// The edit menu table: the English item title and its text number; a row without title ends it.
struct QRV_Framework_EditMenuRow {
    const char* title;
    int text;
};
extern const QRV_Framework_ApplicationMenuRow ApplicationMenu[];
extern const QRV_Framework_EditMenuRow EditMenu[];

class QRV_Framework_Project : public QRV_Framework_Thread, public QRV_Framework_ApplicationDelegate {
public:
    QRV_Framework_Project();
    ~QRV_Framework_Project() override;

    // --- Class operations --------------------------------------------------------------------------

    // The class-table set-up, given the application's project class: makes its one instance and wraps it
    // as the main thread's framework thread "Main". A second call, or the base class itself as the
    // argument, is a programming error.
    static bool QRV_Framework_Init(const QRV_Framework_Class& projectClass);
    // Runs thread "Main" on the main thread: set-up, preparation, a queue pass, the application event loop
    // and clean-up. Returns when the application terminates; answers NO when the set-up failed (then
    // nothing ran).
    static bool run();
    // The project object (thread "Main"), or nullptr before the class set-up.
    static QRV_Framework_ProjectRef CurrentProject();
    // YES when the launcher agent started this process: "QRV Was Launched" is exactly "yes".
    static bool WasLaunched();

    // The class description an application registers for its project class T (a subclass): the
    // inherited class-table set-up, the instance maker and the class operation "run".
    template <class T> static QRV_Framework_Class ProjectClass(const QString& name) {
        QRV_Framework_Class cls;
        cls.name = name;
        cls.init = &QRV_Framework_Project::QRV_Framework_Init;
        cls.create = [] { return std::static_pointer_cast<QRV_Object>(std::make_shared<T>()); };
        cls.operations[QStringLiteral("run")] = [](const QVariantList&) { return QVariant(run()); };
        return cls;
    }

    // --- The thread ----------------------------------------------------------------------------------
    bool QRV_Framework_Thread_Setup() override;
    // Makes the project the application's delegate and runs the application event loop.
    void QRV_Framework_Thread_Run() override;
    void QRV_Framework_Thread_Cleanup() override;
    // Device selection follows "/Modems"; every other notification is ignored here. An application that
    // overrides it passes every notification to this one first.
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // --- Hooks ---------------------------------------------------------------------------------------
    virtual bool RespondsTo(QRV_Framework_ProjectHook hook) const;
    // The uninstaller's result, just before the process ends (only when RespondsTo(Uninstall_Completed)).
    virtual void QRV_Framework_Uninstall_Completed(bool succeeded) { (void)succeeded; }
    // The application's main window (nullptr in the base).
    virtual QWidget* QRV_Framework_Project_Get_MainWindow();
    // The part of the screen the program's other windows open centred over: the main window's frame, not
    // counting a panel slid out at its side; empty while there is no main window on screen.
    virtual QRect QRV_Framework_Project_MainWindowArea();
    // Asked before device selection changes "Current Modem"; the base allows every change.
    virtual bool QRV_Framework_Project_DeviceWillChange();
    // Called on the main thread after the project has switched to a new current modem (or none): copies
    // "Current Modem" to "Current Modem Changed" (removing it with "Current Modem"). Overrides call it
    // first.
    virtual void QRV_Framework_Project_DeviceChanged();
    // Changes the about panel's options (only called when RespondsTo(ModifyAbout)).
    virtual void QRV_Framework_Project_ModifyAbout(QVariantMap* options);
    // A device progress report of the device layer (code 0-8 and its information), delivered on the main
    // thread (only called when RespondsTo(Device_Progress)).
    virtual void QRV_Framework_Device_Progress_Info(int code, const QVariantMap& info) {
        Q_UNUSED(code);
        Q_UNUSED(info);
    }

    // A newly received SMS is being filed (called on the SMS assembler thread, only when
    // RespondsTo(SMS_CheckReceived)): the answer's "FolderID" names its folder (the null marker: none;
    // absent: "Inbox"), its "Info" is handed to QRV_Framework_Project_SMS_ProcessReceived_Info on the main
    // thread. Nothing: "Inbox". Window work belongs on the main thread.
    virtual std::optional<QVariantMap>
    QRV_Framework_Project_SMS_CheckReceived(const QRV_Framework_StorageRef& message) {
        Q_UNUSED(message);
        return std::nullopt;
    }
    // The "Info" of the answer above, on the main thread (only when RespondsTo(SMS_ProcessReceived_Info)).
    virtual void QRV_Framework_Project_SMS_ProcessReceived_Info(const QRV_Framework_StorageRef& message,
                                                                const QVariant& info) {
        Q_UNUSED(message);
        Q_UNUSED(info);
    }

    // The thresholds' limit test in place of the built-in one, with the class settings, the data class and
    // the limit's index (only called when RespondsTo(Threshold_Check_Limit_Preferences_class_Index); on the
    // threshold thread): the "Reached" bits (1 duration, 2 traffic). data is the class's accumulated data
    // (absent when there is none).
    virtual int QRV_Framework_Threshold_Check_Limit_Preferences_class_Index(const QVariant& data,
                                                                            const QVariantMap& limit,
                                                                            const QVariantMap& classSettings,
                                                                            const QString& dataClass,
                                                                            quint32 index) {
        Q_UNUSED(data);
        Q_UNUSED(limit);
        Q_UNUSED(classSettings);
        Q_UNUSED(dataClass);
        Q_UNUSED(index);
        return 0;
    }
    // The same without settings, class and index (only when RespondsTo(Threshold_Check_Limit) and the hook
    // above is not implemented).
    virtual int QRV_Framework_Threshold_Check_Limit(const QVariant& data, const QVariantMap& limit) {
        Q_UNUSED(data);
        Q_UNUSED(limit);
        return 0;
    }
    // A limit of the class was newly reached (main thread; only when
    // RespondsTo(Threshold_Warning_Index_forClass_Disconnect)): the "Reached" bits, the limit's index, the
    // data class and whether the connection is being disconnected for it.
    virtual void QRV_Framework_Threshold_Warning_Index_forClass_Disconnect(int reached, quint32 index,
                                                                           const QString& dataClass,
                                                                           bool disconnect) {
        Q_UNUSED(reached);
        Q_UNUSED(index);
        Q_UNUSED(dataClass);
        Q_UNUSED(disconnect);
    }
    // Whether a WLAN connection to the network (its SSID as text, or as data when the octets are no UTF-8)
    // enters the connection history (on the history thread; only when RespondsTo(ConnectionHistory_AddWLAN)).
    // Without the hook WLAN connections are not recorded.
    virtual bool QRV_Framework_ConnectionHistory_AddWLAN(const QVariant& ssid) {
        Q_UNUSED(ssid);
        return false;
    }
    // Asked on the connection-tracking thread when a WLAN connection's record is made (only when
    // RespondsTo(ConnectionTracking_ReportWLAN)): YES lets the connection be reported to the management
    // server. Without the hook no WLAN connection is reported.
    virtual bool QRV_Framework_ConnectionTracking_ReportWLAN(const QString& ssid) {
        Q_UNUSED(ssid);
        return false;
    }
    // The parsed answer (root element "UQE", or nullptr when it did not parse) of every first report of
    // a connection: on the main thread (ConnectionTracking_ProcessXML), where the application shows a
    // server message, and on the upload thread itself (ConnectionTracking_ProcessXML_Threaded).
    virtual void QRV_Framework_ConnectionTracking_ProcessXML(const QRV_Framework_XML_ElementRef& answer) {
        Q_UNUSED(answer);
    }
    virtual void
    QRV_Framework_ConnectionTracking_ProcessXML_Threaded(const QRV_Framework_XML_ElementRef& answer) {
        Q_UNUSED(answer);
    }
    // An association needs a password the system does not keep (on the main thread, only when
    // RespondsTo(WLAN_RequestPasswordForNetwork)): the application asks the user for it, stores it
    // (QRV_Framework_WLAN_StorePassword or QRV_Framework_WLAN_SetPassword) and connects again, or on cancel
    // removes "QRV Framework WLAN Connect to SSID". The SSID is its text, or data for octets that are no
    // UTF-8.
    virtual void QRV_Framework_Project_WLAN_RequestPasswordForNetwork(const QVariant& ssid) {
        Q_UNUSED(ssid);
    }
    // A connect request was dropped because the network was in none of the scans made for it (on the main
    // thread, only when RespondsTo(WLAN_NetworkNotFound)): the application tells the user. The SSID as for
    // the password request.
    virtual void QRV_Framework_Project_WLAN_NetworkNotFound(const QVariant& ssid) { Q_UNUSED(ssid); }
    // Whether the traffic of a WLAN connection to the network counts against the "QRV WLAN" limits (on the
    // WLAN thread, only when RespondsTo(Threshold_AddWLAN)).
    virtual bool QRV_Framework_Threshold_AddWLAN(const QVariant& ssid) {
        Q_UNUSED(ssid);
        return false;
    }
    // Whether a modem registered on a visited network ("QRV CREG" 5) is at home all the same by the
    // application's rule (a SIM of the operator's sub-brand on the operator's network): its connections are
    // then home traffic and no roaming question is asked. Asked on the modem's connect thread and the
    // internet-detection thread (only when RespondsTo(Connect_RoamingAtHome)); it reads the modem's node
    // only. Without the hook such a modem is roaming.
    virtual bool QRV_Framework_Connect_RoamingAtHome(const QRV_Framework_StorageRef& modem) {
        Q_UNUSED(modem);
        return false;
    }

    // The full-store popup is about to open (main thread, only when
    // RespondsTo(SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage)): the window set's objects, the popup
    // mode (1 a switch is offered, 2 switched, 3 not switched) and the full stores (bit 1 the SIM's, 2 the
    // device's).
    virtual void QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage(
        const QRV_Framework_GUIObjectsRef& objects, int mode, int storage) {
        Q_UNUSED(objects);
        Q_UNUSED(mode);
        Q_UNUSED(storage);
    }

    // The PIN window's hooks (main thread, each only when RespondsTo answers YES for it): the window's
    // objects in place of "PINEntry.plist"; after they were loaded; before each opening (mode 0 PIN, 1
    // PUK, 2 PIN query); after each check of the entries with the validation flags.
    virtual QRV_Framework_GUIObjectsRef QRV_Framework_Project_PINWindow_Get() { return nullptr; }
    virtual void QRV_Framework_Project_PINWindow_Loaded(const QRV_Framework_GUIObjectsRef& objects) {
        Q_UNUSED(objects);
    }
    virtual void QRV_Framework_Project_PINWindow_WillOpen_Mode(const QRV_Framework_GUIObjectsRef& objects,
                                                               int mode) {
        Q_UNUSED(objects);
        Q_UNUSED(mode);
    }
    virtual void
    QRV_Framework_Project_PINWindow_EntryUpdate_Mode_Validation(const QRV_Framework_GUIObjectsRef& objects,
                                                                int mode, int validation) {
        Q_UNUSED(objects);
        Q_UNUSED(mode);
        Q_UNUSED(validation);
    }

    // The update window's hooks (main thread, each only when RespondsTo answers YES for it); objects are
    // the window's named objects. After every refresh, with "Available" (the shown update keys),
    // "Ignored" (the ignored ones) and, when the last check failed, "Check Failure" (its record, see
    // QRV_Framework_Update_LastCheckFailure_Key):
    virtual void QRV_Framework_Update_RefreshGUI_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                      const QVariantMap& info) {
        Q_UNUSED(objects);
        Q_UNUSED(info);
    }
    // At each download progress (operation 0; info with "Max Size" and "Current Size" when known) and at
    // the start of each installation (operation 1); info holds "Current" (from 0) and "Count".
    virtual void QRV_Framework_Update_ProgressGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                                 int operation, const QVariantMap& info) {
        Q_UNUSED(objects);
        Q_UNUSED(operation);
        Q_UNUSED(info);
    }
    // Before the failure sheet opens (operation 0 download, 1 installation).
    virtual void QRV_Framework_Update_FailedGUI_Operation_Info(const QRV_Framework_GUIObjectsRef& objects,
                                                               int operation, const QVariantMap& info) {
        Q_UNUSED(objects);
        Q_UNUSED(operation);
        Q_UNUSED(info);
    }
    // After every update of the window's buttons.
    virtual void
    QRV_Framework_Update_UpdateGUI_AllowIgnore_AllowClose(const QRV_Framework_GUIObjectsRef& objects,
                                                          bool allowIgnore, bool allowClose) {
        Q_UNUSED(objects);
        Q_UNUSED(allowIgnore);
        Q_UNUSED(allowClose);
    }
    // The status cell's text for status 0-3 (not, partly, fully downloaded, installed). Every project
    // answers it: these are the shipped texts unless a project words them itself.
    virtual QString QRV_Framework_Update_StatusText_forUpdate(const QRV_Framework_GUIObjectsRef& objects,
                                                              int status,
                                                              const QRV_Framework_StorageRef& entry);

    // --- Menus (main thread) -------------------------------------------------------------------------
    // The application and edit menus are made in the set-up, unless the project makes them once its main
    // window is drawn: the menu bar is never on screen here, and making it (its icons load the image
    // plugins) would only delay the first paint.
    virtual bool QRV_Framework_Project_MenusAfterFirstPaint() const { return false; }
    // Makes the application and edit menus unless they are made already.
    void QRV_Framework_Project_MakeMenus();
    void QRV_Framework_Project_CreateApplicationMenu();
    void QRV_Framework_Project_CreateMenu_atIndex(const QRV_Framework_ApplicationMenuRow* table, int index);
    void QRV_Framework_Project_TranslateMenu_atIndex(const QRV_Framework_EditMenuRow* table, int index);

    // --- Device selection (main thread) --------------------------------------------------------------
    bool QRV_Framework_Project_InitDeviceSelection();
    void QRV_Framework_Project_PerformDeviceSelection(const QRV_Framework_StorageRef& modems);

    // The debugger's rows (they exist only with a debugger): the "Device" popup forces any present modem,
    // or none, without asking DeviceWillChange; the "AT command" entry sends a command that begins with
    // "AT" to the current modem (on Return) and empties itself.
    static QComboBox* DevicePopup();
    static QLineEdit* ATCommandEntry();
    static void _DeviceSelectionPopup(QObject* sender);
    static void _DeviceATCommandEntry(QObject* sender);
    static void _PopulateDeviceSelectionButtonWithModems(const QStringList& names, const QString& current);

    // --- Quit handling (QRV_Framework_Project_Quit.cpp) ----------------------------------------------

    // Registers a quit participant; the same target and user data again answer the same record.
    static QuitHandlerRef
    AddQuitHandler_UserData(const std::shared_ptr<QRV_Framework_QuitParticipant>& target,
                            const QVariant& userData);
    static void RemoveQuitHandler(const QuitHandlerRef& handler);
    // A participant that answered "Later" reports the end of its clean-up (from any thread); the quit
    // status is evaluated again on "Main".
    static void QuitCleanupComplete_withStatus(const QuitHandlerRef& handler, int status);
    // The application's termination request (main thread): asks every participant.
    int applicationShouldTerminate(QRV_Framework_Application* application) override;
    void applicationWillTerminate() override;
    // Evaluates the participants' answers: 0 cancel, 1 now, 2 later (main thread).
    int CurrentQuitStatus();

    // --- State ---------------------------------------------------------------------------------------
    struct CurrentModemRecord {
        QString Path;                     // "/Modems/<name>", or null
        QRV_Framework_StorageRef Storage; // the node, or null
    };
    const CurrentModemRecord& CurrentModem() const { return m_currentModem; }
    const QRV_Framework_StorageRef& ModemStorage() const { return m_modemStorage; }

private:
    void applyCurrentModem(const QVariant& value);

    QRV_Framework_StorageRef m_modemStorage;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
    CurrentModemRecord m_currentModem;
    bool m_menusMade = false;
};
