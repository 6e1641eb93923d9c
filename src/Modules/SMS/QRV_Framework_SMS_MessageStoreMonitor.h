// The message store monitor: a combined module of each AT modem that follows "QRV CPMS" and, when the store
// that receives new messages is full, shows the popup described by "SMSStorageFull.plist", which offers to
// have new messages go to the modem's other store. The popup and its state are one for the program; the
// last modem whose counts changed decides what it shows.
//
// The switch goes to the modem whose store is full, on that modem's combined thread (never on the main
// thread): it names the modem's current read and write stores ("AT+CPMS?") with the new receiving store,
// checks the answer, and reads the counts again. A store that reports no locations (Max 0) counts as full.
//
// Before the window opens the project may word it for the mode and the full stores (the project hook
// QRV_Framework_SMS_MessageStoreMonitor_UpdateGUI_PopupMode_Storage); without it the window shows its
// description's texts, the switch buttons only while a switch is offered.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Thread_Device_Combined_Module.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

// Popup modes.
enum : int {
    QRV_Framework_SMS_Popup_None = 0,
    QRV_Framework_SMS_Popup_RequestSwitch = 1,
    QRV_Framework_SMS_Popup_DidSwitch = 2,
    QRV_Framework_SMS_Popup_DidNotSwitch = 3,
};
// Popup storage bits.
enum : int {
    QRV_Framework_SMS_Popup_SIMFull = 1,
    QRV_Framework_SMS_Popup_DeviceFull = 2,
};

inline const QString QRV_Framework_SMS_StoreMonitor_DebugKey =
    QStringLiteral("QRV SMS Store Monitor Debugging");

// What "QRV CPMS" says: the receiving store's bit (0 for a store other than SM and ME) and the bits of the
// full stores; nothing without "Current Receive". With twoSlots, a store of 3 or more locations counts as 2.
struct QRV_Framework_SMS_StoreFullness {
    int receiving = 0;
    int full = 0;
};
std::optional<QRV_Framework_SMS_StoreFullness> QRV_Framework_SMS_JudgeCPMS(const QVariantMap& cpms,
                                                                           bool twoSlots);

class QRV_Framework_SMS_MessageStoreMonitor : public QRV_Framework_Thread_Device_Combined_Module {
public:
    // Subscribes to "QRV CPMS"; the first one in the program adds the debug option on the main thread.
    QRV_Framework_SMS_MessageStoreMonitor();
    // Closes the popup (on the main thread) when it was shown for this modem.
    ~QRV_Framework_SMS_MessageStoreMonitor() override;

    static void RegisterModule();

    void ProcessCPMS(const QVariant& cpms);
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // Main thread only. A request {"Popup Mode", "Storage"} for the modem, or nothing (close, reset).
    static void UpdatePopup(const std::optional<QVariantMap>& request, const QRV_Framework_StorageRef& modem);
    static void PerformSwitch();
    static void PerformNoswitch();
    static void GUIAction(QObject* control);
    static void InstallDebugging();
    static void DebuggingChanged();

    // The popup's state and its window set (nullptr before the first popup), for tests and the project.
    static int PopupMode();
    static int PopupStorage();
    static QRV_Framework_GUIObjectsRef WindowSet();
    // Tests: closes the popup and forgets its window set and state.
    static void _Reset();
};
