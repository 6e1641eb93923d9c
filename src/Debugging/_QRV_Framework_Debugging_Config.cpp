/*
 * Builds one small settings window in code and opens it when the key chord completes. Key events
 * come in through an application-wide hook and run through one shared detector; a completed chord
 * calls Show(), which makes the window on first use, loads the stored settings into its controls
 * and brings it forward. The user's changes are stored as they are made, so there is no save step.
 * The one object stays behind a file-level pointer until DropWindow() deletes it.
 */
#include "Debugging/_QRV_Framework_Debugging_Config.h"

#include "Project/QRV_Framework_Application.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/_QRV_Framework_Debugging_Chord.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

#include <memory>
#include <mutex>

namespace {

_QRV_Framework_Debugging_Config* g_config = nullptr;

// One detector for the whole process, because a chord spans six separate key events and its
// progress has to survive between calls.
_QRV_Framework_Debugging_Chord& chord() {
    static _QRV_Framework_Debugging_Chord detector;
    return detector;
}

// The values of "Kelvaro-Logging" behind the three choices; the first removes the preference.
constexpr int LogMilestonesAndATCommands = 12;
constexpr int LogEverything = 0;

} // namespace

_QRV_Framework_Debugging_Config* _QRV_Framework_Debugging_Config::Existing() { return g_config; }

_QRV_Framework_Debugging_Config* _QRV_Framework_Debugging_Config::Show() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    if (!g_config) g_config = new _QRV_Framework_Debugging_Config;
    if (!g_config->m_Window) return nullptr;
    g_config->refresh();
    g_config->m_Window->show();
    g_config->m_Window->raise();
    g_config->m_Window->activateWindow();
    return g_config;
}

// The window goes first: its deletion ends the connections whose lambdas hold this object's
// address, and only then is the object itself deleted. The controls are the window's children and
// go with it.
void _QRV_Framework_Debugging_Config::DropWindow() {
    if (!g_config) return;
    delete g_config->m_Window;
    delete g_config;
    g_config = nullptr;
}

_QRV_Framework_Debugging_Config::_QRV_Framework_Debugging_Config() {
    auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
    // Closing only hides it: the window is kept for the next chord.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setWindowTitle(QRV_Framework_ApplicationInfo.BuildID);
    window->setFixedSize(300, 150);
    m_Window = window;

    auto* note = new QLabel(QStringLiteral("Note: settings will only take effect after restarting the applicatioin"), window);
    note->setWordWrap(true);
    note->setTextInteractionFlags(Qt::NoTextInteraction);
    note->setGeometry(10, 8, 280, 34);

    m_LogDropdown = new QComboBox(window);
    m_LogDropdown->addItems({QStringLiteral("No logging"), QStringLiteral("Log milestones and AT commands"),
                             QStringLiteral("Log everything")});
    m_LogDropdown->setGeometry(10, 48, 280, 24);
    QObject::connect(m_LogDropdown, &QComboBox::activated, window, [this](int index) { logChosen(index); });

    m_DebugCheckbox = new QCheckBox(QStringLiteral("Enable testing features"), window);
    m_DebugCheckbox->setGeometry(10, 80, 280, 22);
    QObject::connect(m_DebugCheckbox, &QCheckBox::clicked, window, [this](bool on) { debugToggled(on); });

    auto* codeLabel = new QLabel(QStringLiteral("Code:"), window);
    codeLabel->adjustSize();
    // Centres the label on the 22-pixel field: a label 16 high sits at 114 + 3 = 117. The field
    // takes the rest of the row, so a label 40 wide gives x 60 and width 230, ending at 290 like
    // the controls above.
    codeLabel->move(10, 114 + (22 - codeLabel->height()) / 2);
    m_Password = new QLineEdit(window);
    m_Password->setEchoMode(QLineEdit::Password);
    m_Password->setPlaceholderText(QStringLiteral("Password"));
    m_Password->setGeometry(20 + codeLabel->width(), 114, 270 - codeLabel->width(), 22);
    QObject::connect(m_Password, &QLineEdit::textEdited, window, [this] { codeEdited(); });

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

// Setting controls from code emits neither activated, clicked nor textEdited, so loading them here
// does not write the settings back.
void _QRV_Framework_Debugging_Config::refresh() {
    QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
    const QVariant logging = defaults.objectForKey(_QRV_Framework_Logging_State_Key);
    // Starts from the last choice, so that a stored value other than 12, be it 0 or something
    // unexpected, shows as "Log everything".
    int index = 2;
    if (!logging.isValid()) {
        index = 0;
    } else if (QRV::isNumber(logging) && QRV::toInt64(logging, -1) == LogMilestonesAndATCommands) {
        index = 1;
    }
    m_LogDropdown->setCurrentIndex(index);

    const bool debugging = QRV::toBool(defaults.objectForKey(_QRV_Framework_Debugging_Enabled_Key));
    m_DebugCheckbox->setChecked(debugging);
    m_Password->setEnabled(debugging);
    m_Password->setText(QRV_Framework_Debugger::ReadDebugCode().value_or(QString()));
}

void _QRV_Framework_Debugging_Config::logChosen(int index) {
    QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
    switch (index) {
    case 0: defaults.removeObject(_QRV_Framework_Logging_State_Key); break;
    // 12 is 4 + 8, the mask bits of levels 2 (milestones) and 3 (AT commands).
    case 1: defaults.setObject(QRV::number(LogMilestonesAndATCommands), _QRV_Framework_Logging_State_Key); break;
    default: defaults.setObject(QRV::number(LogEverything), _QRV_Framework_Logging_State_Key); break;
    }
}

void _QRV_Framework_Debugging_Config::debugToggled(bool on) {
    QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
    if (on) {
        defaults.setObject(QVariant(true), _QRV_Framework_Debugging_Enabled_Key);
    } else {
        // Removed, not set to false, because the debugger goes by the key's presence.
        defaults.removeObject(_QRV_Framework_Debugging_Enabled_Key);
    }
    m_Password->setEnabled(on);
}

// Runs at each edit, so a partly typed code is handed over too, until the next keystroke replaces
// it.
void _QRV_Framework_Debugging_Config::codeEdited() { QRV_Framework_Debugger::StoreDebugCode(m_Password->text()); }

void _QRV_Framework_Debugging_Config::InstallChordDetector() {
    QRV_Framework_Application* application = QRV_Framework_Application::shared();
    if (!application) return;
    // A call made before the application object exists has returned above without using up the
    // flag, so a later call can still install the hook.
    static std::once_flag once;
    std::call_once(once, [application] { application->setEventHook(_QRV_Framework_Debugging_HandleAppEvent); });
}

void _QRV_Framework_Debugging_HandleAppEvent(QObject* receiver, QEvent* event) {
    // A key event for a widget arrives twice: first at the widget's window, which hands a copy on to the
    // widget. Only the copy counts, or every key would be seen twice.
    if (receiver && receiver->inherits("QWidgetWindow")) return;
    // With k, q and p pressed in that order the state runs 1, 2, 0x87; releasing p and k gives
    // 0x83 and 0x82, and the release of q then answers true.
    if (!chord().handleEvent(event)) return;
    QRV_Log(QRV_Log_Milestone, "Configuration sequence detected");
    _QRV_Framework_Debugging_Config::Show();
}
