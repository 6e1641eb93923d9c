/*
 * Keeps one debugger object for the process, with an options window and option values that live in
 * a single dictionary in the user defaults. At start it is created when the enabling preference is
 * present; creation checks the stored debug code against a digest in the bundle and so decides
 * whether privileged options are open. Clients add rows to the window, and a user's change passes
 * through controlActed, which stores the value first and then runs the row's action. The free
 * functions at the end read options through the current instance and answer absent, false or a
 * null text when there is none.
 */
#include "Debugging/QRV_Framework_Debugger.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Crypto.h"
#include "Debugging/_QRV_Framework_Debugging_Config.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Security/QRV_Security.h"
#include "Project/QRV_Framework_Application.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <mutex>

const QString _QRV_Framework_Debugging_Enabled_Key = QStringLiteral("Kelvaro-Debug");
const QString _QRV_Framework_Debugging_Settings_Key = QStringLiteral("Kelvaro Debugging Settings");
const QString _QRV_Framework_Logging_State_Key = QStringLiteral("Kelvaro-Logging");
const QString _QRV_Framework_Debugging_Password_Key = QStringLiteral("Kelvaro-Debug-Password");
// An option key that begins with this text, such as "Privileged: Trace", is open only to an
// authorized debugger.
const QString _QRV_Framework_Debugging_Privileged_Prefix = QStringLiteral("Privileged: ");
const QString _QRV_Framework_PPP_Key_InfoKey = QStringLiteral("QRV Debug Code Digest");

namespace {

// The window is BaseHeight + RowPitch * rows high, so 95 for three rows. A pitch of 25 with
// controls of 22 leaves 3 between rows; LeftMargin also serves as the margin below the bottom row.
constexpr int WindowWidth = 600;
constexpr int BaseHeight = 20;
constexpr int RowPitch = 25;
constexpr int RowHeight = 22;
constexpr int LeftMargin = 10;
constexpr int TextviewHeight = 16;

// Guards debuggerInstance(), whose reference must be used only while this is held. Both are
// function-local statics, so they exist from their first use.
std::mutex& debuggerMutex() {
    static std::mutex m;
    return m;
}

std::shared_ptr<QRV_Framework_Debugger>& debuggerInstance() {
    static std::shared_ptr<QRV_Framework_Debugger> instance;
    return instance;
}

// The options window: titled, without a close button, and not hidden with the application (hiding the
// application minimises its windows; this one comes straight back).
class DebuggerWindow : public QWidget {
public:
    DebuggerWindow() : QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint) {}

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The window is restored by a queued call, after the current state change has been
        // handled. With the window as context, the call is dropped if the window is deleted first.
        if (event->type() == QEvent::WindowStateChange && isMinimized())
            QMetaObject::invokeMethod(
                this, [this] { showNormal(); }, Qt::QueuedConnection);
    }
};

// Reads the preferences afresh on each call. A stored value that is not a dictionary counts as no
// options, and the next stored option then replaces it.
QVariantMap storedSettings() {
    const QVariant value = QRV_UserDefaults::standard().objectForKey(_QRV_Framework_Debugging_Settings_Key);
    return QRV::isDictionary(value) ? value.toMap() : QVariantMap();
}

bool canShowWindows() {
    // Widgets need a QApplication, not just a QCoreApplication, and its thread. The cast gives
    // null when there is no application object, so the second test never dereferences null.
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr &&
           QThread::currentThread() == QCoreApplication::instance()->thread();
}

// Runs as a Qt post routine while the application object is being destroyed, because widgets must
// not outlive it. Only the windows go here, the debugger object stays; Window() may be null, and
// deleting null does nothing.
void dropWindowsAtApplicationEnd() {
    if (const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger())
        delete debugger->Window();
    _QRV_Framework_Debugging_Config::DropWindow();
}

} // namespace

QRV_Framework_Debugger::QRV_Framework_Debugger(bool authorized) : m_authorized(authorized) {}

QRV_Framework_Debugger::~QRV_Framework_Debugger() {
    // Widgets can only go on the main thread while the application object exists; afterwards the process
    // is ending anyway.
    if (!m_window || !QCoreApplication::instance()) return;
    // The last reference may be released on any thread, but a widget may be deleted only on its
    // own. Elsewhere deleteLater hands the deletion to the main thread's event loop.
    if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
        delete m_window;
    } else {
        m_window->deleteLater();
    }
}

// --- Creation ------------------------------------------------------------------------------------------

QString QRV_Framework_Debugger::DebugCodeService() {
    // Service and account together find the stored secret; changing either makes a code stored
    // earlier unreachable.
    return QRV_Framework_Keychain_MakeServiceName(QStringLiteral("Debugging"));
}

QString QRV_Framework_Debugger::DebugCodeAccount() {
    return QStringLiteral("Debug Code");
}

// The secret store is asked first and the old preference only when it yields nothing; a failed
// lookup is treated like a missing secret. No value means that no code is stored, which differs
// from an empty one.
std::optional<QString> QRV_Framework_Debugger::ReadDebugCode() {
    QString error;
    const std::optional<QByteArray> secret =
        QRV_Security::findSecret(DebugCodeService(), DebugCodeAccount(), &error);
    if (secret) return QString::fromUtf8(*secret);
    const QVariant old =
        QRV_UserDefaults::standard().persistentObjectForKey(_QRV_Framework_Debugging_Password_Key);
    if (QRV::isString(old)) return old.toString();
    return std::nullopt;
}

// An empty code means removal. A debugger that already exists keeps the authorization it was
// created with.
bool QRV_Framework_Debugger::StoreDebugCode(const QString& code) {
    QString error;
    bool ok;
    if (code.isEmpty()) {
        // What counts is the end state: a failed removal is still a success when a lookup then
        // finds no secret.
        ok = QRV_Security::removeSecret(DebugCodeService(), DebugCodeAccount(), &error) ||
             !QRV_Security::findSecret(DebugCodeService(), DebugCodeAccount());
    } else {
        ok = QRV_Security::storeSecret(DebugCodeService(), DebugCodeAccount(), code.toUtf8(), &error);
    }
    if (!ok) {
        // The code an earlier version left in the preferences may be the only one that works: it goes
        // only once the secret store holds the new one.
        QRV_Log(QRV_Log_Error, "Unable to store the debug code: %@", error);
        return false;
    }
    // This is needed after a removal too, or ReadDebugCode would fall back to the old preference
    // and bring the cleared code back.
    QRV_UserDefaults::standard().removeObject(_QRV_Framework_Debugging_Password_Key);
    return true;
}

bool QRV_Framework_Debugger::CodeIsAuthorized(const QString& code) {
    const QVariant configured = QRV_Bundle::infoValue(_QRV_Framework_PPP_Key_InfoKey);
    // An MD5 digest has 16 bytes, so an entry of another kind or length could match no code.
    if (!QRV::isData(configured) || configured.toByteArray().size() != 16) {
        QRV_Log(QRV_Log_Milestone, "No 16-byte %@ in the bundle: the debugger cannot be authorized",
                _QRV_Framework_PPP_Key_InfoKey);
        return false;
    }
    return QRV_Framework_Crypto_DigestsEqual(QRV_Framework_Crypto_MD5(code.toUtf8()),
                                             configured.toByteArray());
}

// Authorization is settled before the window is made, since the title shows it, and the instance
// is published last, so other threads never get a debugger without its window. Where no window can
// be shown the debugger is still created, and its options can be read.
std::shared_ptr<QRV_Framework_Debugger> QRV_Framework_Debugger::_Create() {
    const std::optional<QString> code = ReadDebugCode();
    const bool authorized = code && CodeIsAuthorized(*code);
    std::shared_ptr<QRV_Framework_Debugger> debugger(new QRV_Framework_Debugger(authorized));
    if (canShowWindows()) debugger->createWindow();
    {
        std::lock_guard<std::mutex> guard(debuggerMutex());
        debuggerInstance() = debugger;
    }
    QRV_Log(QRV_Log_Milestone, "Debugger created%s", authorized ? " (authorized)" : "");
    return debugger;
}

void QRV_Framework_Debugger::_Destroy() {
    // Declared before the guard and therefore destroyed after it: the mutex is already free when
    // the debugger's destructor runs. Anyone still holding a reference keeps the object alive
    // beyond this call.
    std::shared_ptr<QRV_Framework_Debugger> old;
    std::lock_guard<std::mutex> guard(debuggerMutex());
    old.swap(debuggerInstance());
}

// The caller checks canShowWindows first. The window stays hidden until OpenWindow.
void QRV_Framework_Debugger::createWindow() {
    auto* window = new DebuggerWindow;
    window->setWindowTitle(QRV_Format("%@ Debugging Options%s", QRV_Framework_ApplicationInfo.BuildID,
                                      m_authorized ? " (authorized)" : ""));
    window->setFixedSize(WindowWidth, BaseHeight);
    m_window = window;
    // A debugger can be created more than once in a process, but the post routine must be
    // registered only once.
    static std::once_flag postRoutine;
    std::call_once(postRoutine, [] { qAddPostRoutine(dropWindowsAtApplicationEnd); });
}

bool QRV_Framework_Debugger::QRV_Framework_Init() {
    _QRV_Framework_Debugging_Config::InstallChordDetector();
    // Only the presence of the preference counts: a stored false also creates the debugger. An
    // existing instance is kept.
    if (QRV_UserDefaults::standard().objectForKey(_QRV_Framework_Debugging_Enabled_Key).isValid() &&
        !Debugger())
        _Create();
    return true;
}

void QRV_Framework_Debugger::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Debugger");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Debugger::QRV_Framework_Init(); };
    // The operation looks up the instance at each call instead of capturing it, so it does nothing
    // when no debugger exists.
    cls.operations[QStringLiteral("OpenWindow")] = [](const QVariantList&) {
        if (const std::shared_ptr<QRV_Framework_Debugger> debugger = Debugger()) debugger->OpenWindow();
        return QVariant();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// The answer is a shared reference, so the debugger stays valid for the caller even if _Destroy
// runs meanwhile.
std::shared_ptr<QRV_Framework_Debugger> QRV_Framework_Debugger::Debugger() {
    std::lock_guard<std::mutex> guard(debuggerMutex());
    return debuggerInstance();
}

std::shared_ptr<QRV_Framework_Debugger> QRV_Framework_Debugger::AuthorizedDebugger() {
    std::shared_ptr<QRV_Framework_Debugger> debugger = Debugger();
    return debugger && debugger->IsAuthorized() ? debugger : nullptr;
}

QWidget* QRV_Framework_Debugger::Window() const {
    return m_window;
}

void QRV_Framework_Debugger::OpenWindow() {
    if (!m_window) return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

// --- Rows ----------------------------------------------------------------------------------------------

bool QRV_Framework_Debugger::refusesKey(const QString& key) const {
    // An authorized debugger refuses no key; otherwise the prefix must match exactly, including
    // case, at the start.
    return !m_authorized && key.startsWith(_QRV_Framework_Debugging_Privileged_Prefix);
}

// Answers the new row's index, counted from 0, and grows the window. Callers must have checked
// m_window, and must call relayout afterwards, because the added height shifts the rows already
// there.
int QRV_Framework_Debugger::newRow() {
    const int row = m_rows++;
    m_window->setFixedSize(WindowWidth, BaseHeight + RowPitch * m_rows);
    return row;
}

void QRV_Framework_Debugger::place(QWidget* widget, int row, int x) {
    m_placed.push_back(Placed{widget, row, x});
    // A child added to a window that is already visible stays hidden until it is shown. Its
    // position comes later, from relayout.
    widget->show();
}

// Rows stack upwards in the order they are added: the first row stays at the bottom, 10 points above
// the bottom edge, and each new row goes on top.
void QRV_Framework_Debugger::relayout() {
    const int height = BaseHeight + RowPitch * m_rows;
    for (const Placed& placed : m_placed) {
        if (!placed.widget) continue;
        // With two rows the height is 70: row 0 starts at 38 and ends at 60, 10 above the edge,
        // and row 1 starts at 13. The next line centres lower widgets, so a text view 16 high
        // moves down by 3.
        const int rowTop = height - LeftMargin - RowHeight - RowPitch * placed.row;
        placed.widget->move(placed.x, rowTop + (RowHeight - placed.widget->height()) / 2);
    }
}

int QRV_Framework_Debugger::placeLabel(const QString& title, int row, int x) {
    auto* label = new QLabel(QRV_Format("%@: ", title), m_window);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAutoFillBackground(false);
    label->setFrameShape(QFrame::NoFrame);
    // The label must take its final size here, because the answer is its right edge, where the
    // control goes: a label 80 wide at x 10 gives 90.
    label->adjustSize();
    place(label, row, x);
    return x + label->width();
}

void QRV_Framework_Debugger::AddCheckbox(const QString& title, const QString& key, Action action) {
    // A refused key or a missing window leaves the row out silently, so callers need not check
    // authorization first.
    if (refusesKey(key) || !m_window) return;
    auto* checkbox = new QCheckBox(title, m_window);
    checkbox->setChecked(QRV_Framework_Debugger_GetBool(key));
    checkbox->adjustSize();
    checkbox->resize(checkbox->width(), RowHeight);
    m_actions[checkbox] = RowInfo{RowType::Checkbox, key, std::move(action)};
    // The signal comes from clicks and not from setChecked, so showing the stored state writes
    // nothing back. The checkbox as context ends the connection when it is deleted.
    QObject::connect(checkbox, &QCheckBox::clicked, checkbox, [this, checkbox] { controlActed(checkbox); });
    place(checkbox, newRow(), LeftMargin);
    relayout();
}

// The box is returned empty for the caller to fill. A choice is not stored under the key, which
// serves only for the refusal check; an action that wants to keep the choice must store it itself.
QComboBox* QRV_Framework_Debugger::AddDropdown(const QString& title, const QString& key, unsigned width,
                                               Action action) {
    if (refusesKey(key) || !m_window) return nullptr;
    const int row = newRow();
    const int x = placeLabel(title, row, LeftMargin);
    auto* popup = new QComboBox(m_window);
    // The cap keeps the unsigned width within the range of int.
    popup->resize(int(std::min(width, 10000u)), RowHeight);
    m_actions[popup] = RowInfo{RowType::Dropdown, key, std::move(action)};
    QObject::connect(popup, &QComboBox::activated, popup, [this, popup] { controlActed(popup); });
    place(popup, row, x);
    relayout();
    return popup;
}

QLineEdit* QRV_Framework_Debugger::AddTextentry(const QString& title, const QString& key, unsigned width,
                                                Action action, QWidget* nextTo) {
    if (refusesKey(key) || !m_window) return nullptr;
    int row = -1;
    int x = LeftMargin;
    // A neighbour shares its row, so no row is added: next to a field at x 90 that is 100 wide,
    // the new label starts at 200.
    if (nextTo) {
        for (const Placed& placed : m_placed) {
            if (placed.widget == nextTo) {
                row = placed.row;
                x = placed.x + nextTo->width() + 10;
                break;
            }
        }
        // A neighbour that is not a row of this window is a fault of the caller.
        QRV_AssertObject(row >= 0, title);
    } else {
        row = newRow();
    }
    x = placeLabel(title, row, x);
    auto* field = new QLineEdit(m_window);
    field->setText(QRV_Framework_Debugger_GetString(key));
    field->resize(int(std::min(width, 10000u)), RowHeight);
    m_actions[field] = RowInfo{RowType::Textentry, key, std::move(action)};
    // textEdited fires for each edit by the user but not for setText, so every keystroke is stored
    // and runs the action, while text set by code does neither.
    QObject::connect(field, &QLineEdit::textEdited, field, [this, field] { controlActed(field); });
    place(field, row, x);
    relayout();
    return field;
}

// Has no key, so it is never refused, stores nothing and needs no entry in m_actions. The caller
// sets the text, which the user can select and copy.
QLabel* QRV_Framework_Debugger::AddTextview(const QString& title, unsigned width) {
    if (!m_window) return nullptr;
    const int row = newRow();
    const int x = placeLabel(title, row, LeftMargin);
    auto* text = new QLabel(m_window);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->resize(int(std::min(width, 10000u)), TextviewHeight);
    place(text, row, x);
    relayout();
    return text;
}

void QRV_Framework_Debugger::controlActed(QObject* control) {
    const auto it = m_actions.find(control);
    if (it == m_actions.end()) return;
    // A copy, so that the row's data stays valid even if the action changes m_actions, for example
    // by adding rows.
    const RowInfo info = it->second;
    switch (info.type) {
    case RowType::Checkbox:
        if (!info.key.isEmpty()) {
            const bool on = static_cast<QCheckBox*>(control)->isChecked();
            // Switching off removes the key instead of storing false; the getter reads both alike,
            // and the dictionary stays small.
            QRV_Framework_Debugger_Set(on ? QVariant(true) : QVariant(), info.key);
        }
        break;
    case RowType::Textentry: {
        const QString text = static_cast<QLineEdit*>(control)->text();
        QRV_Framework_Debugger_Set(text.isEmpty() ? QVariant() : QVariant(text), info.key);
        break;
    }
    case RowType::Dropdown:
    case RowType::Textview:
        break;
    }
    // Runs after the value is stored, so an action that reads the option gets the new state.
    if (info.action) info.action(control);
}

// --- Options -------------------------------------------------------------------------------------------

void QRV_Framework_Debugger::QRV_Framework_Debugger_Set(const QVariant& value, const QString& key) {
    if (key.isEmpty()) return;
    QVariantMap settings = storedSettings();
    if (value.isValid()) {
        settings.insert(key, value);
    } else {
        settings.remove(key);
    }
    // When the last option goes, the preference itself is removed instead of leaving an empty
    // dictionary.
    if (settings.isEmpty()) {
        QRV_UserDefaults::standard().removeObject(_QRV_Framework_Debugging_Settings_Key);
    } else {
        QRV_UserDefaults::standard().setObject(settings, _QRV_Framework_Debugging_Settings_Key);
    }
}

QVariant QRV_Framework_Debugger::QRV_Framework_Debugger_Get(const QString& key) const {
    // A privileged option left in the preferences reads as absent without authorization, so it has
    // no effect, but it remains stored.
    if (key.isEmpty() || refusesKey(key)) return QVariant();
    return storedSettings().value(key);
}

bool QRV_Framework_Debugger::QRV_Framework_Debugger_GetBool(const QString& key) const {
    const QVariant value = QRV_Framework_Debugger_Get(key);
    // A value that is not a number reads as false, even a text such as "1".
    return QRV::isNumber(value) && QRV::toBool(value);
}

QString QRV_Framework_Debugger::QRV_Framework_Debugger_GetString(const QString& key) const {
    const QVariant value = QRV_Framework_Debugger_Get(key);
    // An absent value or one of another kind gives a null text.
    return QRV::isString(value) ? value.toString() : QString();
}

// Stored options count only while a debugger exists. The local reference keeps it alive during the
// read.
QVariant QRV_Framework_Debugger_Get(const QString& key) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger();
    return debugger ? debugger->QRV_Framework_Debugger_Get(key) : QVariant();
}

bool QRV_Framework_Debugger_GetBool(const QString& key) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger();
    return debugger && debugger->QRV_Framework_Debugger_GetBool(key);
}

QString QRV_Framework_Debugger_GetString(const QString& key) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger();
    return debugger ? debugger->QRV_Framework_Debugger_GetString(key) : QString();
}
