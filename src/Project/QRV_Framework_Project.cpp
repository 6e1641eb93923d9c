/*
 * Creates the application's single project object, then builds its menus, runs the event loop and
 * keeps the choice of modem up to date. QRV_Framework_Init() has to come first, because run() and
 * CurrentProject() find the object through the thread ID it is wrapped with. Modem choice travels
 * through storage: device selection or the debugger's popup writes "Current Modem", the
 * notification for that value updates m_currentModem, and DeviceChanged() then announces the
 * switch. The debugger's two widgets are shared through file-level pointers, so the static
 * handlers work without a project object.
 */
#include "Project/QRV_Framework_Project.h"

#include "AT/QRV_Framework_Modem.h"
#include "AT/QRV_Framework_Thread_Modem.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Project/QRV_Framework_Application.h"

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QWidget>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {
const QString kProjectModems = QStringLiteral("/Modems");
const QString kCurrentModem = QStringLiteral("Current Modem");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");

// One project at a time: set by the class set-up, cleared when the project it made is gone (a test may
// run another one after it in the same process).
std::atomic<bool> g_classSetUp{false};
// Used only to compare identities, never to reach the object, so it does not keep the project
// alive.
std::atomic<const QRV_Framework_Project*> g_setUpProject{nullptr};

// The debugger's rows of device selection (main thread only).
QPointer<QComboBox> g_devicePopup;
// A QPointer becomes null when its widget is destroyed, so the code can test for a row that is
// gone or was never made.
QPointer<QLineEdit> g_atCommandEntry;

// The project's own class list, set up by the project thread with the argument-less set-up.
const char* const ProjectClassList[] = {"QRV_Framework_PIN_Window"};
} // namespace

// The row order is the menu order. The loop that reads the table has no count, so the row with 99
// must stay last. Each text is a format that receives the bundle name.
const QRV_Framework_ApplicationMenuRow ApplicationMenu[] = {
    {-200, nullptr, 0, "orderFrontStandardAboutPanel:"},
    {0, nullptr, 0, nullptr},
    {-201, "h", Qt::ControlModifier, "hide:"},
    {-202, "h", Qt::ControlModifier | Qt::AltModifier, "hideOtherApplications:"},
    {-203, nullptr, 0, "unhideAllApplications:"},
    {0, nullptr, 0, nullptr},
    {-204, "q", Qt::ControlModifier, "terminate:"},
    {99, nullptr, 0, nullptr},
};

// The titles are lookup keys and must equal the texts of the existing menu items exactly. The
// order of the rows does not matter.
const QRV_Framework_EditMenuRow EditMenu[] = {
    {"Undo", -230}, {"Redo", -231}, {"Cut", -232}, {"Copy", -233}, {"Paste", -234}, {nullptr, 0},
};

QRV_Framework_Project::QRV_Framework_Project() = default;
// The flag is released only if this object is the one the class set-up made. Destroying a project
// constructed in some other way leaves the registered one in force.
QRV_Framework_Project::~QRV_Framework_Project() {
    const QRV_Framework_Project* self = this;
    if (g_setUpProject.compare_exchange_strong(self, nullptr)) g_classSetUp = false;
}

// --- Class operations ---------------------------------------------------------------------------------

bool QRV_Framework_Project::QRV_Framework_Init(const QRV_Framework_Class& projectClass) {
    // The exchange sets the flag and returns its former value in one step, so of two simultaneous
    // calls only one sees false.
    QRV_AssertObject(!g_classSetUp.exchange(true), projectClass.name);
    if (const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger()) {
        g_devicePopup = debugger->AddDropdown(QStringLiteral("Device"), QString(), 150,
                                              [](QObject* control) { _DeviceSelectionPopup(control); });
        g_atCommandEntry = debugger->AddTextentry(QStringLiteral("AT command"), QString(), 150);
        if (QLineEdit* entry = g_atCommandEntry) {
            // The entry is also the context object of the connection below, which therefore ends
            // with it and cannot call the lambda with a dead pointer.
            entry->setPlaceholderText(QStringLiteral("Enter command"));
            // The command goes when the tester presses Return, not at every key.
            QObject::connect(entry, &QLineEdit::returnPressed, entry,
                             [entry] { _DeviceATCommandEntry(entry); });
        }
    }
    // The application must supply its own subclass.
    QRV_AssertObject(projectClass.name != QLatin1String("QRV_Framework_Project") && projectClass.create,
                     projectClass.name);
    // The cast gives null when the maker returned an object of some other type, which the next
    // assertion catches.
    const QRV_Framework_ProjectRef project =
        std::dynamic_pointer_cast<QRV_Framework_Project>(projectClass.create());
    QRV_AssertObject(project != nullptr, projectClass.name);
    g_setUpProject = project.get();
    // This ID must stay the same as the one CurrentProject() looks up.
    project->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
    return true;
}

bool QRV_Framework_Project::run() {
    QRV_Log(QRV_Log_Calls, nullptr);
    // This reference keeps the project alive until its thread has finished running.
    const QRV_Framework_ProjectRef project = CurrentProject();
    QRV_Assert(project != nullptr && QRV_Framework_IsMainThread());
    return project->_QRV_Framework_Thread_Run();
}

QRV_Framework_ProjectRef QRV_Framework_Project::CurrentProject() {
    const QRV_Framework_ThreadRef main =
        QRV_Framework_Thread::QRV_Framework_Thread_FindID(QStringLiteral("Main"));
    if (!main) return nullptr;
    // A thread registered as "Main" that is not a project gives null here and trips the assertion,
    // whereas no such thread at all is an ordinary nullptr answer.
    QRV_Framework_ProjectRef project = std::dynamic_pointer_cast<QRV_Framework_Project>(main);
    QRV_AssertObject(project != nullptr, main->description());
    return project;
}

bool QRV_Framework_Project::WasLaunched() {
    const char* value = std::getenv("QRV Was Launched");
    // The comparison is exact and case-sensitive: "Yes" or "1" answers false, as does an unset
    // variable.
    return value && std::strcmp(value, "yes") == 0;
}

// --- The thread ---------------------------------------------------------------------------------------

bool QRV_Framework_Project::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    if (!QRV_Framework_Project_MenusAfterFirstPaint()) QRV_Framework_Project_MakeMenus();
    // InitDeviceSelection() appends two subscriptions, so starting from an empty set keeps a
    // repeated set-up from holding them twice.
    m_subscriptions.clear();
    if (!QRV_Framework_Project_InitDeviceSelection()) return false;
    for (const char* name : ProjectClassList) {
        const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find(QString::fromLatin1(name));
        // A class that is not registered, or has no argument-less set-up, is skipped; only a
        // set-up that answers false makes the whole thread set-up fail.
        if (!cls || !cls->initPlain) continue;
        if (!cls->initPlain()) {
            QRV_Log(QRV_Log_Error, "The set-up of %s answered NO", name);
            return false;
        }
    }
    return true;
}

void QRV_Framework_Project::QRV_Framework_Thread_Run() {
    QRV_Framework_Application* application = QRV_Framework_Application::shared();
    QRV_Assert(application != nullptr);
    // The delegate has to be in place before the loop starts, so that a termination request
    // arriving in it reaches the project. The application holds a plain pointer, which is why it
    // is taken back after exec() returns.
    application->setDelegate(this);
    application->startScreenshotHookIfRequested();
    QRV_Log(QRV_Log_Trace, "Running the application event loop");
    QRV_Framework_Application::exec();
    application->setDelegate(nullptr);
}

void QRV_Framework_Project::QRV_Framework_Thread_Cleanup() {
    m_subscriptions.clear();
    // Once this is null, a late notification no longer matches the node test in the handler, and
    // DeviceChanged() returns at once.
    m_modemStorage.reset();
    m_currentModem = CurrentModemRecord();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

// --- Hooks --------------------------------------------------------------------------------------------

bool QRV_Framework_Project::RespondsTo(QRV_Framework_ProjectHook hook) const {
    // The other hooks have default bodies too, but answering false here makes callers keep their
    // own behaviour. A subclass that implements more hooks should pass the remaining ones on to
    // this method.
    return hook == QRV_Framework_ProjectHook::Update_StatusText_forUpdate;
}

QString QRV_Framework_Project::QRV_Framework_Update_StatusText_forUpdate(const QRV_Framework_GUIObjectsRef&,
                                                                         int status,
                                                                         const QRV_Framework_StorageRef&) {
    // Not downloaded, partly downloaded, downloaded, installed. The window never asks for another
    // status: it shows a stored status this program never writes as none.
    static const int texts[] = {-600, -602, -601, -603};
    // The status is the index into the table, whose numbers are not in sequence: status 1 gives
    // -602 and status 2 gives -601.
    QRV_Assert(status >= 0 && status <= 3);
    return QRV_Framework_GetString(texts[status]);
}

QWidget* QRV_Framework_Project::QRV_Framework_Project_Get_MainWindow() {
    return nullptr;
}

QRect QRV_Framework_Project::QRV_Framework_Project_MainWindowArea() {
    QWidget* main = QRV_Framework_Project_Get_MainWindow();
    // frameGeometry() includes the window's title bar and borders. A hidden main window counts as
    // none and gives an empty rectangle.
    return main && main->isVisible() ? main->frameGeometry() : QRect();
}

bool QRV_Framework_Project::QRV_Framework_Project_DeviceWillChange() {
    return true;
}

void QRV_Framework_Project::QRV_Framework_Project_DeviceChanged() {
    // There is no node before device selection is set up or after the clean-up, and then there is
    // nothing to copy.
    if (!m_modemStorage) return;
    m_modemStorage->setObject(m_modemStorage->objectForKey(kCurrentModem), kCurrentModemChanged);
}

void QRV_Framework_Project::QRV_Framework_Project_ModifyAbout(QVariantMap*) {}

// --- Menus --------------------------------------------------------------------------------------------

void QRV_Framework_Project::QRV_Framework_Project_MakeMenus() {
    // The flag guards only this entry point; calling CreateApplicationMenu() directly builds the
    // menu again.
    if (m_menusMade) return;
    m_menusMade = true;
    QRV_Framework_Project_CreateApplicationMenu();
}

void QRV_Framework_Project::QRV_Framework_Project_CreateApplicationMenu() {
    QRV_Framework_Project_CreateMenu_atIndex(ApplicationMenu, 0);
    // The edit menu is only retitled, so its items keep their shortcuts and connections, while the
    // application menu is emptied and rebuilt from its table.
    QRV_Framework_Project_TranslateMenu_atIndex(EditMenu, 1);
}

void QRV_Framework_Project::QRV_Framework_Project_CreateMenu_atIndex(
    const QRV_Framework_ApplicationMenuRow* table, int index) {
    QRV_Framework_Application* application = QRV_Framework_Application::shared();
    QRV_Assert(application != nullptr);
    const QList<QAction*> items = application->mainMenu()->actions();
    QRV_Assert(index >= 0 && index < items.size() && items.at(index)->menu());
    QMenu* menu = items.at(index)->menu();
    // Without this, a second call would append the same items again.
    menu->clear();
    const QString bundleName = QRV_Framework_ApplicationInfo.BundleName;
    for (const QRV_Framework_ApplicationMenuRow* row = table; row->text != 99; ++row) {
        if (row->text == 0) {
            menu->addSeparator();
            continue;
        }
        const QString format = QRV_Framework_GetString(row->text);
        QAction* item = menu->addAction(QRV_Format(format.toUtf8().constData(), bundleName));
        if (row->key) {
            // Parsing the upper-case letter yields the key code: "h" becomes Key_H, which with the
            // Control modifier makes Ctrl+H, and with Control and Alt makes Ctrl+Alt+H.
            const Qt::Key key = QKeySequence(QString::fromLatin1(row->key).toUpper())[0].key();
            item->setShortcut(QKeySequence(QKeyCombination(Qt::KeyboardModifiers(row->modifiers), key)));
        }
        const QString action = QString::fromLatin1(row->action);
        item->setData(action);
        // The lambda owns a copy of the action name, so it does not depend on the table row. With
        // the application as context, the connection ends when the application object goes.
        QObject::connect(item, &QAction::triggered, application,
                         [application, action] { application->performAction(action); });
    }
}

void QRV_Framework_Project::QRV_Framework_Project_TranslateMenu_atIndex(
    const QRV_Framework_EditMenuRow* table, int index) {
    QRV_Framework_Application* application = QRV_Framework_Application::shared();
    QRV_Assert(application != nullptr);
    const QList<QAction*> items = application->mainMenu()->actions();
    QRV_Assert(index >= 0 && index < items.size() && items.at(index)->menu());
    QHash<QString, QString> titles;
    for (const QRV_Framework_EditMenuRow* row = table; row->title; ++row)
        titles.insert(QString::fromLatin1(row->title), QRV_Framework_GetString(row->text));
    for (QAction* item : items.at(index)->menu()->actions()) {
        if (item->isSeparator()) continue;
        // The match is on the text the item shows now, so the items must still carry the table's
        // English titles. An item without a match keeps its text.
        const auto it = titles.constFind(item->text());
        if (it != titles.constEnd()) item->setText(*it);
    }
}

// --- Device selection ---------------------------------------------------------------------------------

bool QRV_Framework_Project::QRV_Framework_Project_InitDeviceSelection() {
    m_modemStorage = QRV_Framework_Storage::Class_CreateNode(kProjectModems);
    if (!m_modemStorage) {
        QRV_Log(QRV_Log_Error, "Unable to create %@", kProjectModems);
        return false;
    }
    // The first notifications tell the present state: the modems already there (which runs device
    // selection) and the present "Current Modem".
    m_subscriptions.push_back(m_modemStorage->Subscribe());
    // The handler tells the two subscriptions apart by the element: null for the node itself, the
    // key's name for this one.
    m_subscriptions.push_back(m_modemStorage->Subscribe(kCurrentModem));
    return true;
}

void QRV_Framework_Project::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                        const QString& element,
                                                                        const QVariant& value) {
    QRV_Log(QRV_Log_Calls, "%@ %@ %@", node ? node->GetPath() : QString(), element, value);
    if (!node || node != m_modemStorage) return;
    if (element.isNull()) {
        QRV_Framework_Project_PerformDeviceSelection(node);
    } else if (element == kCurrentModem) {
        applyCurrentModem(value);
    }
}

void QRV_Framework_Project::applyCurrentModem(const QVariant& value) {
    QRV_AssertObject(QRV::isAbsent(value) || QRV::isString(value), value);
    // A later change is already on its way when the node holds another value: this one is stale.
    const QVariant present = m_modemStorage->objectForKey(kCurrentModem);
    if (!QRV::equal(present, value)) return;

    // Cleared first, so that a change to no modem leaves no node of the former one behind.
    m_currentModem.Storage.reset();
    m_currentModem.Path = QRV::isString(value) ? value.toString() : QString();
    if (!m_currentModem.Path.isNull())
        m_currentModem.Storage = QRV_Framework_Storage::Class_GetNode(m_currentModem.Path);
    // The main thread's AT commands go to the new current modem (none clears it).
    QRV_Framework_SetModem(m_currentModem.Storage);
    // Comes last, so that overrides and whoever watches "Current Modem Changed" find the record
    // and the thread's modem already switched.
    QRV_Framework_Project_DeviceChanged();
}

// Keeps the current modem while it is present, else takes the first child, else none. With
// children A and B and "/Modems/C" stored, C is not found, the path is dropped and "/Modems/A" is
// chosen; with "/Modems/B" stored nothing is written. m_currentModem is not touched here: it
// follows through the notification of the write.
void QRV_Framework_Project::QRV_Framework_Project_PerformDeviceSelection(
    const QRV_Framework_StorageRef& modems) {
    QRV_Log(QRV_Log_Calls, nullptr);
    QRV_AssertObject(modems && modems == m_modemStorage, modems ? modems->GetPath() : QString());

    QString path = modems->stringForKey(kCurrentModem);
    // From here on a null path is the one sign for no modem, which the isNull() tests below rely
    // on.
    if (path.isEmpty()) path = QString();
    const QString name = path.isNull() ? QString() : path.section(u'/', -1);
    bool changed = false;
    QStringList names;
    {
        // The check, the choice and the list of names must all see the same set of children. The
        // lock is released before the hook is asked and the node is written.
        std::lock_guard<std::recursive_mutex> lock(modems->NodeLock());
        const QRV_Framework_Storage::ChildrenMap& children = modems->GetChildren();
        if (!name.isEmpty() && children.find(name) == children.end()) {
            path = QString();
            changed = true;
        }
        if (path.isNull() && !children.empty()) {
            path = QRV_Format("%@/%@", modems->GetPath(), children.begin()->first);
            changed = true;
        }
        for (const auto& child : children)
            names << child.first;
    }

    // The hook is asked only when the selection really differs. Writing an absent value stands for
    // no modem.
    if (changed && QRV_Framework_Project_DeviceWillChange())
        modems->setObject(path.isNull() ? QVariant() : QVariant(path), kCurrentModem);
    _PopulateDeviceSelectionButtonWithModems(names, path.isNull() ? QString() : path.section(u'/', -1));
    QRV_Log(QRV_Log_Milestone, "Current device: %@", path);
}

// --- The debugger's rows ------------------------------------------------------------------------------

QComboBox* QRV_Framework_Project::DevicePopup() {
    return g_devicePopup;
}

QLineEdit* QRV_Framework_Project::ATCommandEntry() {
    return g_atCommandEntry;
}

void QRV_Framework_Project::_DeviceSelectionPopup(QObject* sender) {
    QRV_Assert(sender && sender == g_devicePopup.data());
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode(kProjectModems);
    if (!modems) return;
    const QString title = g_devicePopup->currentText();
    // "None" is the fixed first row, not a modem, so it removes the value. The choice only writes
    // to the node; the switch itself follows from the notification.
    if (!title.isEmpty() && title != QLatin1String("None"))
        modems->setObject(QRV_Format("%@/%@", modems->GetPath(), title), kCurrentModem);
    else
        modems->removeObjectForKey(kCurrentModem);
}

void QRV_Framework_Project::_DeviceATCommandEntry(QObject* sender) {
    QRV_Assert(sender && sender == g_atCommandEntry.data());
    const QString text = g_atCommandEntry->text();
    // The prefix test is case-sensitive, so "at" is not sent. Without a modem thread nothing is
    // sent either, but the entry is emptied in each case.
    if (const QRV_Framework_ThreadRef modemThread = QRV_Framework_GetModem_Thread();
        modemThread && text.startsWith(QLatin1String("AT"))) {
        QByteArray command = text.toUtf8();
        // A carriage return ends an AT command: "ATI" goes out as four bytes.
        command.append(char(13));
        modemThread->QRV_Framework_Thread_RunCommandWithoutReply(
            QRV_Framework_Thread_Modem::QRV_Framework_Modem_CreateATCommand(command));
    }
    g_atCommandEntry->clear();
}

void QRV_Framework_Project::_PopulateDeviceSelectionButtonWithModems(const QStringList& names,
                                                                     const QString& current) {
    QComboBox* popup = g_devicePopup;
    if (!popup) return;
    popup->clear();
    // Must stay the first row, as the fallback below selects index 0, and must keep the wording
    // that _DeviceSelectionPopup() compares with.
    popup->addItem(QStringLiteral("None"));
    popup->addItems(names);
    // With the names A and B the rows are None 0, A 1, B 2, so current "B" selects 2. An empty or
    // unlisted name gives -1 and falls back to "None".
    const int index = current.isEmpty() ? -1 : popup->findText(current);
    popup->setCurrentIndex(index >= 0 ? index : 0);
}
