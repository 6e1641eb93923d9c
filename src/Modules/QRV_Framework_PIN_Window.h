// The PIN window: asks the user for the SIM PIN, or after too many wrong PINs for the PUK and a new PIN,
// whenever the current modem's "QRV CPIN" asks for one (3 PIN, 4 PUK), and serves as a PIN query for
// other parts of the program that need the user to prove they know the PIN (mode 2). It offers to keep
// the PIN in the user's secret store (QRV_Framework_PIN_Save) and fills a saved PIN in, but never sends
// it without the user pressing OK. The window set comes from "PINEntry.plist" (or the project's
// QRV_Framework_Project_PINWindow_Get), loaded once on first use; the project's hooks adjust it.
//
// One object for the process, made by the project's class list ("QRV_Framework_PIN_Window"). Main thread
// only, except QRV_Framework_PINWindow_QueryPIN and _Cancel, which any thread may call.
//
// The PIN the user typed is kept only in its field and, after the modem accepted it with the save box
// on, in the secret store; it is never logged.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <set>

// A waiting PIN query: the answer (0 right, 1 wrong, 2 cancelled or not checked) goes to the invocation
// on the thread that asked.
struct QRV_Framework_PINQueryClient {
    std::function<void(int)> Invocation;
    QRV_Framework_ThreadRef Thread;
};
using QRV_Framework_PINQueryClientRef = std::shared_ptr<QRV_Framework_PINQueryClient>;

// Asks the user for the PIN (the window in mode 2) and checks it with the modem; callable from any
// thread. The caller keeps the record until the answer came or it withdraws the query.
QRV_Framework_PINQueryClientRef QRV_Framework_PINWindow_QueryPIN(std::function<void(int)> invocation);
void QRV_Framework_PINWindow_QueryPIN_Cancel(const QRV_Framework_PINQueryClientRef& client);

class QRV_Framework_PIN_Window : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    enum { ModePIN = 0, ModePUK = 1, ModeQuery = 2 };
    // Validation flags of the PUK mode; in the PIN modes 1 means the PIN is not valid.
    enum {
        InvalidPIN = 0x1,
        InvalidPUK = 0x100,
        InvalidNewPIN = 0x200,
        InvalidRepetition = 0x400,
        NewPINsDiffer = 0x800
    };
    // Query results.
    enum { QueryRight = 0, QueryWrong = 1, QueryCancelled = 2 };

    ~QRV_Framework_PIN_Window() override;

    // Makes the one window object and follows "/Modems" "Current Modem Changed"; a second call is a fatal
    // internal error. Main thread.
    static bool QRV_Framework_Init();
    // The window object (nullptr before the set-up, or after Release()).
    static QRV_Framework_PIN_Window* shared();
    // Tests: drops the window object.
    static void Release();
    // Adds the class (its argument-less set-up) to the class registry.
    static void RegisterClass();

    void OpenPINWindow(int mode);
    void ClosePINWindow();
    bool IsOpen() const { return m_open; }
    int Mode() const { return m_mode; }
    const QRV_Framework_GUIObjectsRef& GUIObjects() const { return m_objects; }
    // Sets the OK buttons and tells the project; answers the flags.
    int ValidateFields();

    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;

    // The query service's main-thread side.
    void QueryPIN(const QRV_Framework_PINQueryClientRef& client);
    void CancelQueryPIN(const QRV_Framework_PINQueryClientRef& client);
    void ReportQueryToClients(int result);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRV_Framework_PIN_Window();
    void CurrentModemNotification(const QRV_Framework_StorageRef& node, const QString& element,
                                  const QVariant& value);
    void ModemNotification(const QRV_Framework_StorageRef& node, const QString& element,
                           const QVariant& value);
    void DeviceChanged(const QVariant& path);
    void LoadGUI();
    void PerformOpen();
    void ClearFields();
    void InitSavedPIN();
    void PINAbort();
    void PUKAbort();
    void ReportPINtoClients(const QString& pin);
    void PINTestOperationStatus(const QVariant& reply, const QRV_Framework_StorageRef& node);
    QWidget* WindowForMode() const;
    QString FieldText(const char* name) const;

    QRV_Framework_Storage_SubscriptionRef m_modemsSubscription;
    QRV_Framework_StorageRef m_modem;
    QRV_Framework_Storage_SubscriptionRef m_modemSubscription;
    QRV_Framework_GUIObjectsRef m_objects;
    int m_mode = ModePIN;
    bool m_open = false;
    bool m_canSave = false;
    // The PIN submitted in PIN mode with the save box on, kept until the modem judges it.
    QString m_pendingSave;
    std::set<QRV_Framework_PINQueryClientRef> m_clients;
};
