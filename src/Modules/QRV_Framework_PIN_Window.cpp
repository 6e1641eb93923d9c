/*
 * Runs the dialogs that ask for a SIM's PIN, for its PUK with a new PIN, or for a PIN on behalf of
 * other code. A change of the current modem makes the object follow that modem's CPIN state, and
 * each report opens, refreshes or closes a dialog. Control actions validate the fields and hand
 * the text to the modem, whose next report or reply decides what follows. The mode picks the
 * dialog and the meaning of OK, while the open flag tells a close by the user from one by the
 * program. Queries are queued to the main thread and wait in one set until a result answers them
 * together.
 */
#include "Modules/QRV_Framework_PIN_Window.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_Module_ModemPIN.h"
#include "Modules/QRV_Framework_PIN_Save.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Project/QRV_Framework_Project.h"
#include "Widgets/QRV_Framework_Formatter_PIN.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtCore/QMetaObject>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace {

const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kPINFile = QStringLiteral("PINEntry.plist");

// The PIN and PUK windows' objects.
const char* const kPINWindow = "PIN Entry: Window";
// The sheets are the second choice: WindowForMode asks for the window object first and takes the
// sheet only when the set has no such window.
const char* const kPINSheet = "PIN Entry: Sheet";
const char* const kPINEntry = "PIN Entry: Entry";
const char* const kPINOK = "PIN Entry: OK Button";
const char* const kPINCancel = "PIN Entry: Cancel Button";
const char* const kSaveBox = "PIN Entry: Save PIN Checkbox";
const char* const kPUKWindow = "PUK Entry: Window";
const char* const kPUKSheet = "PUK Entry: Sheet";
const char* const kPUKEntry = "PUK Entry: PUK Entry";
const char* const kNewPINEntry = "PUK Entry: PIN Entry";
const char* const kVerifyEntry = "PUK Entry: Verify PIN Entry";
const char* const kPUKOK = "PUK Entry: OK Button";
const char* const kPUKCancel = "PUK Entry: Cancel Button";

// The PIN states of "QRV CPIN".
enum { CPINUnknown = 0, CPINNoSIM = 1, CPINReady = 2, CPINPIN = 3, CPINPUK = 4 };
// "QRV SIM" after the user cancelled the PIN or the PUK entry.
constexpr int kSIMPINCancelled = 7;
constexpr int kSIMPUKCancelled = 8;

// Made by QRV_Framework_Init and deleted by Release. The destructor clears it only when it still
// points at the object being destroyed.
QRV_Framework_PIN_Window* g_window = nullptr;

QString name(const char* text) {
    return QString::fromLatin1(text);
}

QRV_Framework_ProjectRef project() {
    return QRV_Framework_Project::CurrentProject();
}

// Also false when there is no current project, so a caller may use project() without a null check
// right after a true answer.
bool projectDoes(QRV_Framework_ProjectHook hook) {
    const QRV_Framework_ProjectRef current = project();
    return current && current->RespondsTo(hook);
}

// The formatter the window put on a field.
QRV_Framework_Formatter_PIN* formatterOf(QLineEdit* field) {
    return field ? field->findChild<QRV_Framework_Formatter_PIN*>() : nullptr;
}

// A missing or empty field is invalid. Otherwise the field's own formatter decides, so the PUK
// field is judged by the rule LoadGUI gave it; a field without a formatter gets the plain PIN
// check.
bool valid(QLineEdit* field) {
    if (!field || field->text().isEmpty()) return false;
    const QRV_Framework_Formatter_PIN* formatter = formatterOf(field);
    return formatter ? formatter->IsValid(field->text())
                     : QRV_Framework_Formatter_PIN::CheckString(field->text());
}

} // namespace

QRV_Framework_PIN_Window::QRV_Framework_PIN_Window() = default;

QRV_Framework_PIN_Window::~QRV_Framework_PIN_Window() {
    if (g_window == this) g_window = nullptr;
}

// Without the "/Modems" node no object is made and shared() stays null, yet the answer is true, so
// the set-up does not count as failed.
bool QRV_Framework_PIN_Window::QRV_Framework_Init() {
    QRV_Assert(QRV_Framework_IsMainThread());
    QRV_Assert(g_window == nullptr);
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(kModems);
    if (!modems) return true;
    g_window = new QRV_Framework_PIN_Window;
    // Set before subscribing: a subscription can report the present value at once, and the
    // handlers that this reaches already read the flag.
    g_window->m_canSave =
        QRV_Framework_ClassRegistry::Find(QStringLiteral("QRV_Framework_PIN_Save")) != nullptr;
    g_window->m_modemsSubscription =
        QRV_Framework_DivertSubscription_Selector(modems->Subscribe(kCurrentModemChanged), g_window,
                                                  &QRV_Framework_PIN_Window::CurrentModemNotification);
    return true;
}

QRV_Framework_PIN_Window* QRV_Framework_PIN_Window::shared() {
    return g_window;
}

// The global pointer is cleared first, so shared() no longer hands out an object that is being
// taken down. The subscriptions go before the delete because they call into the object.
void QRV_Framework_PIN_Window::Release() {
    QRV_Framework_PIN_Window* window = g_window;
    g_window = nullptr;
    if (!window) return;
    window->m_modemsSubscription.reset();
    window->m_modemSubscription.reset();
    if (window->m_objects)
        for (const char* top : {kPINWindow, kPINSheet, kPUKWindow, kPUKSheet})
            if (auto* widget = window->m_objects->object<QWidget>(name(top)))
                widget->removeEventFilter(window);
    delete window;
}

void QRV_Framework_PIN_Window::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_PIN_Window");
    cls.initPlain = [] { return QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

void QRV_Framework_PIN_Window::CurrentModemNotification(const QRV_Framework_StorageRef&, const QString&,
                                                        const QVariant& value) {
    // The dialog of the old modem goes first, so text typed for its SIM cannot be submitted to the
    // new one.
    ClosePINWindow();
    DeviceChanged(value);
}

// Lets go of the old modem completely before taking the new one. The pending PIN must be forgotten
// too, or a ready report of the new modem would store a PIN that was meant for the old one. A
// value that is no string, or a path without a node, leaves the object without a modem.
void QRV_Framework_PIN_Window::DeviceChanged(const QVariant& path) {
    m_modemSubscription.reset();
    m_modem.reset();
    m_pendingSave.clear();
    if (!QRV::isString(path)) return;
    m_modem = QRV_Framework_Storage::Class_GetNode(path.toString());
    if (!m_modem) return;
    // The subscription reports the present value at once: a modem that needs a PIN asks right away.
    m_modemSubscription = QRV_Framework_DivertSubscription_Selector(
        m_modem->Subscribe(QRV_Framework_SIM_CPIN_Key), this, &QRV_Framework_PIN_Window::ModemNotification);
}

void QRV_Framework_PIN_Window::ModemNotification(const QRV_Framework_StorageRef& node, const QString&,
                                                 const QVariant& value) {
    // A report from a modem that is no longer the current one must not open or close anything.
    if (node != m_modem) return;
    // A value that is not a number counts as unknown (0) and ends in the default branch, which
    // closes the dialog and cancels waiting queries.
    const qint64 state = QRV::isNumber(value) ? QRV::toInt64(value, -1) : qint64(CPINUnknown);
    switch (state) {
    case CPINPIN:
        OpenPINWindow(ModePIN);
        break;
    case CPINPUK:
        // The PUK entry sets a new PIN, so both the pending and the stored one are out of date
        // from here on.
        m_pendingSave.clear();
        if (m_canSave) QRV_Framework_PIN_Save::ClearPIN();
        OpenPINWindow(ModePUK);
        break;
    case CPINReady:
        // The PIN the user submitted with the save box on was the right one.
        if (!m_pendingSave.isEmpty() && m_canSave) QRV_Framework_PIN_Save::StorePIN(m_pendingSave);
        m_pendingSave.clear();
        // A query's dialog can be up while the SIM is ready, so a ready report must not close it
        // under the user.
        if (m_mode != ModeQuery) ClosePINWindow();
        break;
    default:
        // No SIM, an unknown state, or a SIM locked to another network or device: no PIN of the user's
        // opens it, so nothing is asked.
        m_pendingSave.clear();
        ClosePINWindow();
        ReportQueryToClients(QueryCancelled);
        break;
    }
}

// The mode is set first because everything below reads it. A PIN or PUK request from the modem
// takes the dialog over from a waiting query, whose clients are answered as cancelled before the
// fields are reused.
void QRV_Framework_PIN_Window::OpenPINWindow(int mode) {
    m_mode = mode;
    if (mode != ModeQuery) ReportQueryToClients(QueryCancelled);
    QRV_Log(QRV_Log_Calls, "%s", mode == ModePIN ? "PIN" : mode == ModePUK ? "PUK" : "QueryPIN");
    LoadGUI();
    if (!m_objects) return;
    if (m_open) {
        // Open already (a wrong PIN came back): the window shows the new count and empty fields.
        if (QWidget* shown = WindowForMode(); shown && shown->isVisible()) {
            if (projectDoes(QRV_Framework_ProjectHook::PINWindow_WillOpen_Mode))
                project()->QRV_Framework_Project_PINWindow_WillOpen_Mode(m_objects, m_mode);
            ClearFields();
            InitSavedPIN();
            ValidateFields();
            return;
        }
        // Reached when this mode's window is not on the screen although the flag is set, for
        // example when the state goes from PIN to PUK and WindowForMode already answers the PUK
        // dialog. The full opening below then runs.
        m_open = false;
    }
    if (projectDoes(QRV_Framework_ProjectHook::PINWindow_WillOpen_Mode))
        project()->QRV_Framework_Project_PINWindow_WillOpen_Mode(m_objects, m_mode);
    // The order counts: the saved PIN goes into emptied fields, and validation comes last so that
    // the OK button reflects the text just filled in.
    ClearFields();
    InitSavedPIN();
    ValidateFields();
    PerformOpen();
}

// Once a window set is loaded, later calls return at once; after a failure the next opening tries
// again. A set supplied by the project is preferred to the window file.
void QRV_Framework_PIN_Window::LoadGUI() {
    if (m_objects) return;
    if (projectDoes(QRV_Framework_ProjectHook::PINWindow_Get))
        m_objects = project()->QRV_Framework_Project_PINWindow_Get();
    if (!m_objects) m_objects = QRV_Framework_SkinnedGUI_Create(kPINFile);
    if (!m_objects) {
        // The window file comes with the bundle (and its updates): without it no PIN can be asked.
        QRV_Log(QRV_Log_Error, "No PIN window: \"%@\" could not be built", kPINFile);
        return;
    }
    QVariantMap grabbed;
    QStringList names;
    for (const char* control :
         {kPINOK, kPINCancel, kPINEntry, kPUKOK, kPUKCancel, kPUKEntry, kNewPINEntry, kVerifyEntry})
        names << name(control);
    // Only grabbed when a PIN can be saved; otherwise the box is hidden further down.
    if (m_canSave) names << name(kSaveBox);
    for (const QString& control : names)
        if (QObject* object = m_objects->object(control))
            grabbed.insert(control, QVariant::fromValue(object));
    QRV_Framework_GrabGUIObjects(grabbed, names, this);
    for (const char* field : {kPINEntry, kPUKEntry, kNewPINEntry, kVerifyEntry}) {
        auto* edit = m_objects->object<QLineEdit>(name(field));
        if (!edit) continue;
        // Masked: someone beside the user must not read the PIN.
        edit->setEchoMode(QLineEdit::Password);
        QRV_Framework_Formatter_PIN* formatter = QRV_Framework_Formatter_PIN::SetFormatter(edit);
        // Comparing pointers is enough, since the loop walks the same constants. The new PIN and
        // its repetition keep the PIN rule.
        if (formatter && field == kPUKEntry) formatter->SetPUK();
    }
    // These filters let eventFilter notice that the user closes a window by its frame instead of
    // the Cancel button.
    for (const char* top : {kPINWindow, kPINSheet, kPUKWindow, kPUKSheet})
        if (auto* widget = m_objects->object<QWidget>(name(top))) widget->installEventFilter(this);
    if (auto* box = m_objects->object<QWidget>(name(kSaveBox)); box && !m_canSave) box->hide();
    if (projectDoes(QRV_Framework_ProjectHook::PINWindow_Loaded))
        project()->QRV_Framework_Project_PINWindow_Loaded(m_objects);
}

// ModePIN and ModeQuery share the PIN dialog; only ModePUK has its own. The answer is null before
// a window set is loaded, or when the set holds neither the window nor the sheet.
QWidget* QRV_Framework_PIN_Window::WindowForMode() const {
    if (!m_objects) return nullptr;
    const bool puk = m_mode == ModePUK;
    if (auto* window = m_objects->object<QWidget>(name(puk ? kPUKWindow : kPINWindow))) return window;
    return m_objects->object<QWidget>(name(puk ? kPUKSheet : kPINSheet));
}

void QRV_Framework_PIN_Window::PerformOpen() {
    QWidget* window = WindowForMode();
    if (!window) return;
    // True when WindowForMode fell back to the sheet, which needs a main window to be modal to.
    const bool sheet = m_objects->object<QWidget>(name(m_mode == ModePUK ? kPUKSheet : kPINSheet)) == window;
    const QRV_Framework_ProjectRef current = project();
    QWidget* main = current ? current->QRV_Framework_Project_Get_MainWindow() : nullptr;
    if (sheet) {
        QRV_Assert(main != nullptr);
        window->setWindowModality(Qt::WindowModal);
    }
    // Set before the window appears, so a close event that comes right afterwards already counts
    // as the user's.
    m_open = true;
    QRV_Log(QRV_Log_Milestone, "Asking for the SIM's %s", m_mode == ModePUK ? "PUK" : "PIN");
    // Over the main window, else in the middle of the screen: never where the window manager (or, without
    // one, the screen's corner) would put it.
    QRV_Framework_OpenOver(window, main);
    window->activateWindow();
    const char* first = m_mode == ModePUK ? kPUKEntry : kPINEntry;
    if (auto* field = m_objects->object<QLineEdit>(name(first))) field->setFocus();
}

// Harmless when nothing is open, so callers need not check. The window is only hidden: the mode
// and the typed text stay until the next OpenPINWindow sets the mode and empties the fields.
void QRV_Framework_PIN_Window::ClosePINWindow() {
    if (!m_open) return;
    QRV_Log(QRV_Log_Calls, "ClosePINWindow");
    // Cleared first: a window the program closes is no abort of the user.
    m_open = false;
    if (QWidget* window = WindowForMode()) window->hide();
}

// Needs a loaded window set, as does InitSavedPIN; neither checks for it. The fields of both
// dialogs are emptied, whatever the mode.
void QRV_Framework_PIN_Window::ClearFields() {
    for (const char* field : {kPINEntry, kPUKEntry, kNewPINEntry, kVerifyEntry})
        if (auto* edit = m_objects->object<QLineEdit>(name(field))) edit->clear();
    if (auto* box = m_objects->object<QRV_Button>(name(kSaveBox))) box->setState(0);
}

// Only PIN mode fills in the saved PIN. A query is there to show that the user knows it, so its
// field stays empty and the box is disabled; PIN mode has to enable the box again because both use
// the same dialog.
void QRV_Framework_PIN_Window::InitSavedPIN() {
    auto* box = m_objects->object<QRV_Button>(name(kSaveBox));
    if (m_mode == ModePIN && m_canSave) {
        if (box) box->setEnabled(true);
        const QString saved = QRV_Framework_PIN_Save::GetPIN();
        if (!saved.isEmpty()) {
            if (auto* field = m_objects->object<QLineEdit>(name(kPINEntry))) field->setText(saved);
            if (box) box->setState(1);
        } else if (box) {
            box->setState(0);
        }
    } else if (m_mode == ModeQuery && box) {
        box->setEnabled(false);
    }
}

QString QRV_Framework_PIN_Window::FieldText(const char* field) const {
    auto* edit = m_objects ? m_objects->object<QLineEdit>(name(field)) : nullptr;
    return edit ? edit->text() : QString();
}

// Flags add up in PUK mode: a bad PUK with two valid but different new PINs gives 0x100 | 0x800 =
// 0x900, while a good PUK with an empty new PIN and a valid repetition gives 0x200. OK is enabled
// only at 0.
int QRV_Framework_PIN_Window::ValidateFields() {
    if (!m_objects) return 0;
    int flags = 0;
    if (m_mode == ModePUK) {
        auto* newPIN = m_objects->object<QLineEdit>(name(kNewPINEntry));
        auto* repetition = m_objects->object<QLineEdit>(name(kVerifyEntry));
        if (!valid(m_objects->object<QLineEdit>(name(kPUKEntry)))) flags |= InvalidPUK;
        if (!valid(newPIN)) flags |= InvalidNewPIN;
        if (!valid(repetition)) flags |= InvalidRepetition;
        // Compared only when both passed valid(), which rejects null, so neither pointer can be
        // null here.
        if (!(flags & (InvalidNewPIN | InvalidRepetition)) && newPIN->text() != repetition->text())
            flags |= NewPINsDiffer;
        if (auto* ok = m_objects->object<QWidget>(name(kPUKOK))) ok->setEnabled(flags == 0);
    } else {
        if (!valid(m_objects->object<QLineEdit>(name(kPINEntry)))) flags |= InvalidPIN;
        if (auto* ok = m_objects->object<QWidget>(name(kPINOK))) ok->setEnabled(flags == 0);
    }
    if (projectDoes(QRV_Framework_ProjectHook::PINWindow_EntryUpdate))
        project()->QRV_Framework_Project_PINWindow_EntryUpdate_Mode_Validation(m_objects, m_mode, flags);
    return flags;
}

void QRV_Framework_PIN_Window::controlTextDidChange(QObject*) {
    ValidateFields();
}

void QRV_Framework_PIN_Window::GUIAction(QObject* sender) {
    if (!sender || !m_objects) return;
    QRV_Log(QRV_Log_GUI, "%@", sender->objectName());
    // The sender is not null at this point, so a control that the set lacks, and whose lookup
    // gives null, cannot match by accident.
    const auto is = [&](const char* control) { return sender == m_objects->object(name(control)); };
    if (m_mode == ModePUK) {
        // An action of an entry field counts as OK. It does not come from the OK button, whose
        // disabled state therefore cannot hold it back, so the fields are validated once more.
        if (is(kPUKOK) || is(kPUKEntry) || is(kNewPINEntry) || is(kVerifyEntry)) {
            if (ValidateFields() != 0) return;
            // No reply is handled here. The outcome shows in the next CPIN report: 4 opens the PUK
            // dialog again, 2 leaves it closed.
            QRV_Framework_Modem_SendPUKWithoutWaiting(m_modem, FieldText(kPUKEntry), FieldText(kNewPINEntry));
            ClosePINWindow();
        } else if (is(kPUKCancel)) {
            PUKAbort();
            ClosePINWindow();
        }
        return;
    }
    if (is(kPINOK) || is(kPINEntry)) {
        if (ValidateFields() != 0) return;
        const QString pin = FieldText(kPINEntry);
        if (m_mode == ModeQuery) {
            // Closed before the report, which may run client callbacks at once: a dialog opened by
            // one of them must not be hidden by a late close.
            ClosePINWindow();
            ReportPINtoClients(pin);
            return;
        }
        auto* box = m_objects->object<QRV_Button>(name(kSaveBox));
        // Kept until the modem judges it: only the PIN it accepts is saved.
        m_pendingSave = m_canSave && box && box->state() ? pin : QString();
        // Sent after the pending PIN is set, so a ready report that follows finds it. With the box
        // off it is empty and nothing is stored.
        QRV_Framework_Modem_SendPIN(m_modem, pin);
        ClosePINWindow();
    } else if (is(kSaveBox)) {
        auto* box = m_objects->object<QRV_Button>(name(kSaveBox));
        // Switching the box off deletes the saved PIN at once, without waiting for OK; switching
        // it on has no effect until OK is pressed.
        if (m_mode == ModePIN && box && box->state() == 0 && m_canSave) QRV_Framework_PIN_Save::ClearPIN();
    } else if (is(kPINCancel)) {
        PINAbort();
        ClosePINWindow();
    }
}

// ClosePINWindow clears the open flag before hiding, so a close event with the flag still set is
// the user's doing. Both aborts may be called because each checks the mode itself. Answering false
// lets the event go on to the window.
bool QRV_Framework_PIN_Window::eventFilter(QObject* watched, QEvent* event) {
    // The user closed the window itself: as Cancel.
    if (event->type() == QEvent::Close && m_open && watched == WindowForMode()) {
        m_open = false;
        PINAbort();
        PUKAbort();
    }
    return false;
}

// In PIN mode the cancellation is published as SIM state 7 on the modem's node. A cancelled query
// leaves that state alone and only answers its clients.
void QRV_Framework_PIN_Window::PINAbort() {
    if (m_mode == ModePIN) {
        QRV_Log(QRV_Log_Milestone, "PIN entry was aborted");
        if (m_modem) m_modem->setObject(QRV::number(kSIMPINCancelled), QRV_Framework_SIM_State_Key);
    } else if (m_mode == ModeQuery) {
        ReportQueryToClients(QueryCancelled);
    }
}

void QRV_Framework_PIN_Window::PUKAbort() {
    if (m_mode != ModePUK) return;
    QRV_Log(QRV_Log_Milestone, "PUK entry was aborted");
    if (m_modem) m_modem->setObject(QRV::number(kSIMPUKCancelled), QRV_Framework_SIM_State_Key);
}

// Clients share one dialog, and one entered PIN answers them all. Since they are kept in a set,
// adding the same record twice still means one answer.
void QRV_Framework_PIN_Window::QueryPIN(const QRV_Framework_PINQueryClientRef& client) {
    if (!client) return;
    m_clients.insert(client);
    OpenPINWindow(ModeQuery);
}

// The dialog stays up as long as another client waits. The client that withdraws gets no report,
// as it has left the set.
void QRV_Framework_PIN_Window::CancelQueryPIN(const QRV_Framework_PINQueryClientRef& client) {
    if (!client) return;
    m_clients.erase(client);
    if (m_open && m_mode == ModeQuery && m_clients.empty()) ClosePINWindow();
}

void QRV_Framework_PIN_Window::ReportPINtoClients(const QString& pin) {
    if (pin.isEmpty() || m_clients.empty() || !m_modem) {
        ReportQueryToClients(QueryCancelled);
        return;
    }
    // The PIN is checked by changing it to itself; the saved PIN stays.
    const QRV_Framework_StorageRef node = m_modem;
    // The reply may come after this object is gone or the modem has changed. The QPointer covers
    // the first case, and the captured node, compared in PINTestOperationStatus, covers the
    // second.
    const QPointer<QRV_Framework_PIN_Window> self(this);
    QRV_Framework_Modem_ChangePIN(node, pin, pin, [self, node](const QVariant& reply) {
        if (self) self->PINTestOperationStatus(reply, node);
    });
}

void QRV_Framework_PIN_Window::PINTestOperationStatus(const QVariant& reply,
                                                      const QRV_Framework_StorageRef& node) {
    if (node != m_modem) return;
    const qint64 result = QRV::isNumber(reply) ? QRV::toInt64(reply, QueryCancelled) : qint64(QueryCancelled);
    // Only 0 and 1 pass through. Another number, say 5, becomes 2, so clients see no result
    // outside the three defined ones.
    ReportQueryToClients(result == QueryRight || result == QueryWrong ? int(result) : QueryCancelled);
}

// Each client leaves the set before its callback runs, and the loop starts from the first element
// again every round, because a callback may add or withdraw clients and so invalidate a kept
// iterator.
void QRV_Framework_PIN_Window::ReportQueryToClients(int result) {
    while (!m_clients.empty()) {
        const QRV_Framework_PINQueryClientRef client = *m_clients.begin();
        m_clients.erase(m_clients.begin());
        const auto invocation = client->Invocation;
        if (!invocation) continue;
        // The callback and the result are captured by value, so the call on the other thread does
        // not depend on the client record.
        if (client->Thread && client->Thread != QRV_Framework_Thread::currentThread())
            client->Thread->QRV_Framework_Thread_Invoke([invocation, result] { invocation(result); });
        else
            invocation(result);
    }
}

// The record is made on the calling thread, so it names the asker as the place for the answer. The
// rest is queued even when called on the main thread: the function returns before the dialog
// opens.
QRV_Framework_PINQueryClientRef QRV_Framework_PINWindow_QueryPIN(std::function<void(int)> invocation) {
    auto client = std::make_shared<QRV_Framework_PINQueryClient>();
    client->Invocation = std::move(invocation);
    client->Thread = QRV_Framework_Thread::currentThread();
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client] {
            // Looked up only when the queued call runs, since the window object can be made or
            // released between the request and this moment.
            if (QRV_Framework_PIN_Window* window = QRV_Framework_PIN_Window::shared())
                window->QueryPIN(client);
            else if (client->Invocation)
                client->Invocation(QRV_Framework_PIN_Window::QueryCancelled);
        },
        Qt::QueuedConnection);
    return client;
}

// Posted to the same receiver as the query, so a cancel sent from the same thread runs after it
// and finds the client in the set. An answer already handed to the asker's thread can still
// arrive.
void QRV_Framework_PINWindow_QueryPIN_Cancel(const QRV_Framework_PINQueryClientRef& client) {
    if (!client) return;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [client] {
            if (QRV_Framework_PIN_Window* window = QRV_Framework_PIN_Window::shared())
                window->CancelQueryPIN(client);
        },
        Qt::QueuedConnection);
}
