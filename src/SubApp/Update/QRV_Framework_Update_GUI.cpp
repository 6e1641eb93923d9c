/*
 * Shows the offered updates in a window and lets the user install, ignore or restore them. The
 * window is built on first need; until then only the key lists are kept, and a null GUIObjects
 * means there is nothing to draw on. Entries are sorted into available and ignored keys, the
 * available ones are filtered into the shown list, and the table's row numbers are positions in
 * that list. Changes of the node or the connection lead to a refresh, which rebuilds the list,
 * restores the selection and finally sets the buttons and the permission to close. Running
 * downloads and installs is left to the base class, which calls back here for the progress and
 * failure sheets. A project can take over texts and progress display through hooks.
 */
#include "SubApp/Update/QRV_Framework_Update_GUI.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/QRV_Framework_Project.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "SubApp/Update/QRV_Framework_Update_Store.h"
#include "Text/QRV_Framework_SizeString.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>
#include <QtGui/QPalette>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QWidget>

#include <algorithm>

namespace {

// These names are looked up among the objects built from the plist, so they have to match it
// exactly. Without the window's name the whole load counts as failed; the other lookups are tested
// for null where they are used, and the progress sheet is asserted.
const QString kGUIFile = QStringLiteral("Updater.plist");
const QString kWindow = QStringLiteral("Updater Window");
const QString kList = QStringLiteral("Update List");
const QString kIgnoreButton = QStringLiteral("Updates Ignore Button");
const QString kUnignoreButton = QStringLiteral("Updates Unignore Button");
const QString kCheckNowButton = QStringLiteral("Updates Check Now Button");
const QString kInstallButton = QStringLiteral("Updates Install Button");
const QString kProgressSheet = QStringLiteral("Update Progress Sheet");
const QString kProgressBar = QStringLiteral("Update progress");
const QString kCancelButton = QStringLiteral("Update Cancel Button");
const QString kFailedSheet = QStringLiteral("Update Failed Sheet");
const QString kFailedButton = QStringLiteral("Update Failed Button");
// The position in this array is the table's column number, and CellText is asked by the identifier
// found there. Changing the order or the count also affects columnCount, the bounds test in data
// and the stretched first column.
const QString kColumns[] = {QStringLiteral("Description"), QStringLiteral("Title"), QStringLiteral("Status"),
                            QStringLiteral("Size")};

// Status texts: not downloaded, partly downloaded, downloaded, installed.
const int kStatusTexts[] = {-600, -602, -601, -603};

// The project when it implements the hook; the window keeps its own texts otherwise.
QRV_Framework_ProjectRef projectAnswering(QRV_Framework_ProjectHook hook) {
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    return project && project->RespondsTo(hook) ? project : nullptr;
}

// A weak pointer, so this registration does not keep the updater alive. Once the updater is gone,
// lock() gives null and the functions that open the window do nothing.
std::weak_ptr<QRV_Framework_Update_GUI>& registeredGUI() {
    static std::weak_ptr<QRV_Framework_Update_GUI> gui;
    return gui;
}

// A missing entry or value reads as 0, so an entry without a status is treated as not downloaded
// and one without a size as having none.
qint64 intOf(const QRV_Framework_StorageRef& entry, const QString& key) {
    return entry ? QRV::toInt64(entry->objectForKey(key), 0) : 0;
}

// Answers false while the root storage does not exist yet, which callers then treat as being
// offline.
bool rootBool(const QString& key) {
    return QRV_Framework_Root_Storage && QRV_Framework_Root_Storage->boolForKey(key);
}

// Whether the update may not be passed over: mandatory, or an ultimatum that has passed.
bool isMandatory(const QRV_Framework_StorageRef& entry) {
    const qint64 prompt = intOf(entry, QRV_Framework_Update_Prompt_Key);
    return prompt == QRV_Framework_Update_Prompt_Mandatory ||
           (prompt == QRV_Framework_Update_Prompt_Ultimatum &&
            QRV_Framework_Update_GUI::IsUltimatumExpired(entry));
}

} // namespace

// Routes the window's controls, its table and its close box to the updater.
class QRV_Framework_Update_GUI_Owner : public QRV_Framework_GUIOwner {
public:
    // The raw pointer is enough because the updater creates this object and deletes it in its own
    // destructor, so the owner never outlives the updater.
    explicit QRV_Framework_Update_GUI_Owner(QRV_Framework_Update_GUI* updater) : m_updater(updater) {}
    void GUIAction(QObject* sender) override { m_updater->GUIAction(sender); }
    void tableViewSelectionDidChange(QAbstractItemView*) override { m_updater->UpdateButtonStates(); }

protected:
    // Steps in only for the close event of a visible window; a close sent to one already hidden
    // passes through and is not reported a second time. A refused close is both ignored and
    // swallowed by returning true. An allowed one is reported first and then returns false, so
    // that Qt goes on to close the window.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* window = qobject_cast<QWidget*>(watched);
        if (event->type() != QEvent::Close || !window || !window->isVisible()) return false;
        if (!m_updater->windowShouldClose(window)) {
            event->ignore();
            return true;
        }
        m_updater->windowWillClose(window);
        return false;
    }

private:
    QRV_Framework_Update_GUI* m_updater;
};

// The rows of the table: the shown updates, their cells asked from the updater by column identifier.
class QRV_Framework_Update_GUI_Rows : public QAbstractTableModel {
public:
    // Keeps no data of its own: each cell is read from the updater when the view asks, so a change
    // in an entry becomes visible with the next repaint or reload.
    QRV_Framework_Update_GUI_Rows(QRV_Framework_Update_GUI* updater, QObject* parent)
        : QAbstractTableModel(parent), m_updater(updater) {}
    // Qt asks for the children of a cell too; the table is flat, so a valid parent has no rows.
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : int(m_updater->ShownUpdates().size());
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
        if (index.column() < 0 || index.column() >= 4) return {};
        return m_updater->CellText(index.row(), kColumns[index.column()]);
    }
    // A model reset makes the view drop its selection, which is why RefreshGUI notes the selected
    // keys beforehand and selects them again afterwards.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    QRV_Framework_Update_GUI* m_updater;
};

// Must run after the node has been created and only once, as the assertion demands. It returns
// null when the plist is missing, so that no updater is registered whose window could never be
// built. Success leaves the updater in the node and in the weak registration.
std::shared_ptr<QRV_Framework_Update_GUI> QRV_Framework_Update_GUI::Create() {
    const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    QRV_Assert(updater && !updater->objectForKey(QRV_Framework_Update_GUI_Key).isValid());
    // The window itself is built when first needed: most starts never show it.
    if (!QFileInfo::exists(QRV_Bundle::resourcesPath() + QStringLiteral("/GUI/") + kGUIFile)) {
        QRV_Log(QRV_Log_Error, "%@ cannot be loaded: there is no update window", kGUIFile);
        return nullptr;
    }
    auto gui = std::make_shared<QRV_Framework_Update_GUI>();
    updater->setObject(QRV::fromObject(gui), QRV_Framework_Update_GUI_Key);
    registeredGUI() = gui;
    return gui;
}

QRV_Framework_GUIObjectsRef QRV_Framework_Update_GUI::GetGUIObjects() {
    const auto gui = registeredGUI().lock();
    return gui ? gui->Objects() : nullptr;
}

// The attempt is made once. The flag is set before loading, so a failed load is not repeated at
// every call and a call made during loading returns what is there instead of starting a second
// load.
const QRV_Framework_GUIObjectsRef& QRV_Framework_Update_GUI::Objects() {
    if (!GUIObjects && !GUILoadTried) {
        GUILoadTried = true;
        // What the list holds by now is shown from the start.
        if (LoadGUI()) RefreshGUI();
    }
    return GUIObjects;
}

QRV_Framework_Update_GUI::QRV_Framework_Update_GUI() = default;

// The subscriptions go first so that no notification reaches a half-destroyed updater. Deleting
// the owner also ends the selection connection, whose lambda uses this updater, because the owner
// is that connection's context object.
QRV_Framework_Update_GUI::~QRV_Framework_Update_GUI() {
    Subscriptions.clear();
    if (QWidget* window = Window()) window->removeEventFilter(Owner);
    delete Owner; // also the rows model, its child
}

// Returns true only with a usable window. On failure GUIObjects is cleared again, since the other
// methods take a non-null value as proof that the window exists.
bool QRV_Framework_Update_GUI::LoadGUI() {
    GUILoadTried = true;
    GUIObjects = QRV_Framework_SkinnedGUI_Create(kGUIFile);
    if (!GUIObjects || !Window()) {
        QRV_Log(QRV_Log_Error, "%@ cannot be loaded: there is no update window", kGUIFile);
        GUIObjects.reset();
        return false;
    }
    Owner = new QRV_Framework_Update_GUI_Owner(this);
    Rows = new QRV_Framework_Update_GUI_Rows(this, Owner);
    QRV_Framework_SkinnedGUI_SetTargets(GUIObjects, Owner, &QRV_Framework_GUIAction);
    if (QAbstractItemView* table = Table()) {
        table->setModel(Rows);
        table->setSelectionMode(QAbstractItemView::MultiSelection);
        table->setSelectionBehavior(QAbstractItemView::SelectRows);
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Selected rows in the main window's light accent, as its lists and panel buttons show them.
        QPalette palette = table->palette();
        palette.setColor(QPalette::Highlight, QColor(219, 234, 254));
        palette.setColor(QPalette::HighlightedText, QColor(15, 23, 42));
        table->setPalette(palette);
        if (auto* view = qobject_cast<QTableView*>(table)) {
            view->verticalHeader()->hide();
            view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        }
        // Has to follow setModel, which gives the view a new selection model; a connection made
        // earlier would belong to the old one and the buttons would not follow the selection.
        QObject::connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, Owner,
                         [this] { UpdateButtonStates(); });
    }
    Window()->installEventFilter(Owner);
    return true;
}

// Adds the two results of a check to what the base class watches, so a finished check reaches the
// window whether it succeeded or failed. Both carry the updater node's path and are therefore
// passed on to the base class by the notification method.
void QRV_Framework_Update_GUI::SubscribeWindow() {
    Subscribe();
    Subscriptions.push_back(QRV_Framework_DivertSubscription(
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath)
            ->Subscribe(QRV_Framework_Update_LastChecked_Key),
        this));
    Subscriptions.push_back(QRV_Framework_DivertSubscription(
        QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath)
            ->Subscribe(QRV_Framework_Update_LastCheckFailure_Key),
        this));
}

QWidget* QRV_Framework_Update_GUI::Window() const {
    return GUIObjects ? GUIObjects->object<QWidget>(kWindow) : nullptr;
}

QAbstractItemView* QRV_Framework_Update_GUI::Table() const {
    return GUIObjects ? GUIObjects->object<QAbstractItemView>(kList) : nullptr;
}

// Answers the question and also files the key: ignored entries go into the ignored set, available
// ones into the list, and silent ones into neither. Asking twice for an available entry without
// clearing the list in between would list it twice.
bool QRV_Framework_Update_GUI::IsOurUpdate(const QRV_Framework_StorageRef& entry) {
    if (intOf(entry, QRV_Framework_Update_Prompt_Key) == QRV_Framework_Update_Prompt_Silent) return false;
    const QString key = entry->objectForKey(QRV_Framework_Update_ID_Key).toString();
    if (QRV::toInt64(entry->objectForKey(QRV_Framework_Update_Ignored_Key), 0)) {
        IgnoredUpdates.insert(key);
        return false;
    }
    AllAvailableUpdates << key;
    return true;
}

// Both collections are emptied first because IsOurUpdate only adds to them; keys from the previous
// refresh would otherwise stay behind or appear twice.
void QRV_Framework_Update_GUI::RefreshUpdateList() {
    IgnoredUpdates.clear();
    AllAvailableUpdates.clear();
    QRV_Framework_Update_Base::RefreshUpdateList();
}

// With the internet-only setting and no connection, only updates that are already downloaded
// remain, since those can still be installed. Given A not downloaded and B downloaded, going
// offline leaves B alone, and it moves up to row 0. Row numbers taken before this call are
// therefore no longer valid.
void QRV_Framework_Update_GUI::RefreshShownUpdatesList() {
    ShownAvailableUpdates.clear();
    const bool online = rootBool(QRV_Framework_Update_InternetDetectKey);
    for (const QString& key : AllAvailableUpdates)
        if (!QRV_Framework_Updater_InternetOnly || online ||
            intOf(QRV_Framework_Update_Entry(key), QRV_Framework_Update_Status_Key) ==
                QRV_Framework_Update_Status_Downloaded)
            ShownAvailableUpdates << key;
}

void QRV_Framework_Update_GUI::RefreshGUI() {
    // Without the window only the list is kept (the window shows it as it is loaded).
    if (!GUIObjects) {
        RefreshShownUpdatesList();
        return;
    }
    // Keep the user's selection across the reload where the rows stay.
    QStringList selected;
    // The selection is noted as keys while the old list still exists, because a row number means
    // something only together with the list it was taken from.
    for (int row : SelectedRows())
        if (row < ShownAvailableUpdates.size()) selected << ShownAvailableUpdates.at(row);
    RefreshShownUpdatesList();
    ReloadUpdateList();
    if (QAbstractItemView* table = Table()) {
        // Selects by key in the new list: with A, B and C shown and B selected, B was row 1; if A
        // disappears, B is selected again as row 0. Keys that are no longer shown drop out.
        for (int row = 0; row < ShownAvailableUpdates.size(); ++row)
            if (selected.contains(ShownAvailableUpdates.at(row)))
                table->selectionModel()->select(Rows->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    if (const auto project = projectAnswering(QRV_Framework_ProjectHook::Update_RefreshGUI_Info)) {
        const QStringList ignored(IgnoredUpdates.cbegin(), IgnoredUpdates.cend());
        QVariantMap info{{QStringLiteral("Available"), ShownAvailableUpdates},
                         {QStringLiteral("Ignored"), ignored}};
        const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
        if (const QVariant failure =
                updater ? updater->objectForKey(QRV_Framework_Update_LastCheckFailure_Key) : QVariant();
            failure.isValid())
            info.insert(QStringLiteral("Check Failure"), failure);
        project->QRV_Framework_Update_RefreshGUI_Info(GUIObjects, info);
    }
    // Comes last because the buttons and the permission to close depend on both the new list and
    // the restored selection.
    UpdateButtonStates();
}

void QRV_Framework_Update_GUI::ReloadUpdateList() {
    if (Rows) Rows->reload();
    // The run is over (installed, nothing to install, or cancelled).
    if (!IsRunning()) EndUpdateSheet();
}

// The selection model promises no order for its rows, so they are sorted; the keys taken from them
// then follow the order in which the table shows them.
QList<int> QRV_Framework_Update_GUI::SelectedRows() const {
    QList<int> rows;
    if (QAbstractItemView* table = Table())
        for (const QModelIndex& index : table->selectionModel()->selectedRows())
            rows << index.row();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Counts local calendar days from the first sighting: with a limit of 3 days, an update first seen
// on the 1st expires on the 4th, whatever the hour. A limit of 0 switches expiry off, and an entry
// without a first-seen date never expires, not even with the debugger's switch. The prompt kind is
// not looked at here; isMandatory tests it before asking.
bool QRV_Framework_Update_GUI::IsUltimatumExpired(const QRV_Framework_StorageRef& entry) {
    if (QRV_Framework_Update_Ultimatum_Days == 0 || !entry) return false;
    const QVariant firstSeen = entry->objectForKey(QRV_Framework_Update_FirstSeen_Key);
    if (!firstSeen.isValid()) return false;
    bool expired = false;
    if (const auto debugger = QRV_Framework_Debugger::AuthorizedDebugger();
        debugger &&
        QRV::toInt64(debugger->QRV_Framework_Debugger_Get(QRV_Framework_Update_ExpireUltimatums_DebugKey), 0))
        expired = true;
    else
        expired = firstSeen.toDateTime().toLocalTime().date().daysTo(QDate::currentDate()) >=
                  QRV_Framework_Update_Ultimatum_Days;
    QRV_Log(QRV_Log_Trace, "First seen: %@; Expired: %s", firstSeen, expired ? "YES" : "NO");
    return expired;
}

// The result is a pair of bits: 1 allows ignoring the selection, 2 allows closing the window. With
// no rows selected there is nothing to ignore, so only the close bit can be set.
int QRV_Framework_Update_GUI::AllowIgnoreClose() const {
    // Closing follows every shown update, not only the selected ones: deselecting the row of a
    // mandatory update must not let the user close it away.
    int allowed = 2;
    for (const QString& key : ShownAvailableUpdates)
        if (isMandatory(QRV_Framework_Update_Entry(key))) allowed = 0;
    const QList<int> rows = SelectedRows();
    if (rows.isEmpty()) return allowed;
    // One selected mandatory or ultimatum update is enough to forbid ignoring, even when its
    // ultimatum is still running. If only optional rows are selected the result is 3, or 1 when a
    // mandatory update is shown elsewhere in the table: the selection may be ignored, but the
    // window may not be closed.
    for (int row : rows) {
        const qint64 prompt = intOf(QRV_Framework_Update_Entry(ShownAvailableUpdates.value(row)),
                                    QRV_Framework_Update_Prompt_Key);
        if (prompt == QRV_Framework_Update_Prompt_Silent) return 0;
        if (prompt == QRV_Framework_Update_Prompt_Mandatory ||
            prompt == QRV_Framework_Update_Prompt_Ultimatum)
            return allowed;
    }
    return allowed | 1;
}

// A downloaded update counts even offline, one with a lower status only while the no-roaming
// connection is up, and an installed one not at all. The install button is enabled when this is
// above zero.
int QRV_Framework_Update_GUI::CountInstallableUpdates(const QList<int>& rows) const {
    const bool online = rootBool(QRV_Framework_Update_InternetDetectKey);
    int count = 0;
    for (int row : rows) {
        const qint64 status = intOf(QRV_Framework_Update_Entry(ShownAvailableUpdates.value(row)),
                                    QRV_Framework_Update_Status_Key);
        if (status == QRV_Framework_Update_Status_Downloaded ||
            (status < QRV_Framework_Update_Status_Downloaded && online))
            ++count;
    }
    return count;
}

// Unlike the count above, this leaves the connection out: it supplies the rows selected when the
// window opens, and whether they can be installed right now is decided by the button.
QList<int> QRV_Framework_Update_GUI::GetInstallableUpdates() const {
    QList<int> rows;
    for (int row = 0; row < ShownAvailableUpdates.size(); ++row)
        if (intOf(QRV_Framework_Update_Entry(ShownAvailableUpdates.at(row)),
                  QRV_Framework_Update_Status_Key) != QRV_Framework_Update_Status_Installed)
            rows << row;
    return rows;
}

// Also stores the permission to close, which windowShouldClose merely reads. It must therefore run
// after each change of the list or the selection, or the close box would follow an outdated
// answer.
void QRV_Framework_Update_GUI::UpdateButtonStates() {
    if (!GUIObjects) return;
    const auto enable = [this](const QString& name, bool on) {
        if (auto* control = GUIObjects->object<QWidget>(name)) control->setEnabled(on);
    };
    // Checking needs the plain internet key, the same one CheckUpdates tests, whereas downloading
    // is counted against the no-roaming key. A check can thus be available while downloads are
    // not.
    enable(kCheckNowButton, rootBool(QRV_Framework_Update_InternetKey));
    const int allowed = AllowIgnoreClose();
    enable(kIgnoreButton, allowed & 1);
    CloseIsAllowed = allowed & 2;
    enable(kInstallButton, CountInstallableUpdates(SelectedRows()) > 0);
    enable(kUnignoreButton, !IgnoredUpdates.isEmpty());
    // Called after the window's own controls have been set, so that the project's changes to them
    // are not overwritten.
    if (const auto project =
            projectAnswering(QRV_Framework_ProjectHook::Update_UpdateGUI_AllowIgnore_AllowClose))
        project->QRV_Framework_Update_UpdateGUI_AllowIgnore_AllowClose(GUIObjects, allowed & 1, allowed & 2);
}

// The view may ask for a row whose entry has since been removed from the storage; such a cell,
// like a row out of range, is simply empty.
QString QRV_Framework_Update_GUI::CellText(int row, const QString& column) const {
    if (row < 0 || row >= ShownAvailableUpdates.size()) return {};
    const auto entry = QRV_Framework_Update_Entry(ShownAvailableUpdates.at(row));
    if (!entry) return {};
    if (column == kColumns[0]) {
        const QString description = entry->objectForKey(QRV_Framework_Update_Description_Key).toString();
        return description.isEmpty() ? entry->objectForKey(QRV_Framework_Update_Title_Key).toString()
                                     : description;
    }
    if (column == kColumns[1]) return entry->objectForKey(QRV_Framework_Update_Title_Key).toString();
    if (column == kColumns[2]) {
        // Partly downloaded is worked out for display and not written to the entry: the status
        // says not downloaded, yet the archive on disk has bytes. QFileInfo gives size 0 for a
        // missing file, so no separate test for existence is needed.
        qint64 status = intOf(entry, QRV_Framework_Update_Status_Key);
        if (status == QRV_Framework_Update_Status_NotDownloaded &&
            QFileInfo(QRV_Framework_Update_GetUpdatePath(entry)).size() > 0)
            status = QRV_Framework_Update_Status_PartlyDownloaded;
        // "Updates.xml" is a file on disk: a status this program never writes is shown as none.
        if (status < 0 || status > 3) {
            QRV_Log(QRV_Log_Trace, "Update %@ has the unknown status %lld", ShownAvailableUpdates.at(row),
                    status);
            return QString();
        }
        // The project is asked only after the range test, so it receives a status from 0 to 3, as
        // does the index into the text table below.
        if (const auto project = projectAnswering(QRV_Framework_ProjectHook::Update_StatusText_forUpdate))
            return project->QRV_Framework_Update_StatusText_forUpdate(GUIObjects, int(status), entry);
        return QRV_Framework_GetString(kStatusTexts[status]);
    }
    if (column == kColumns[3]) {
        const qint64 size = intOf(entry, QRV_Framework_Update_Size_Key);
        return size > 0
                   ? QRV_Framework_StringFromSize(double(size), QRV_Framework_Update_SizeColumnUnits, false)
                   : QString();
    }
    return {};
}

// A window requested by the user opens even when the list is empty. An automatic one with nothing
// to show in internet-only mode is put off instead, and the next change of the no-roaming key
// tries again.
void QRV_Framework_Update_GUI::OpenWindow(bool automatic) {
    Objects();
    QWidget* window = Window();
    if (!window) return;
    if (automatic && QRV_Framework_Updater_InternetOnly && ShownAvailableUpdates.isEmpty()) {
        DelayedPopup = true;
        return;
    }
    DelayedPopup = false;
    // Only a window that was hidden gets a fresh selection of everything not yet installed. One
    // already open is just brought to the front, so the rows the user has picked stay as they are.
    if (!window->isVisible()) {
        ReloadUpdateList();
        if (QAbstractItemView* table = Table()) {
            table->clearSelection();
            for (int row : GetInstallableUpdates())
                table->selectionModel()->select(Rows->index(row, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
        }
        UpdateButtonStates();
        // Over the main window and kept above it, not where the screen or window manager would put it.
        QRV_Framework_OpenOver(window);
        return;
    }
    window->raise();
    window->activateWindow();
}

QStringList QRV_Framework_Update_GUI::GetUpdatesToInstall() {
    QStringList keys;
    for (int row : SelectedRows())
        if (row < ShownAvailableUpdates.size()) keys << ShownAvailableUpdates.at(row);
    return keys;
}

// Each selected key moves from the available list to the ignored set along with the mark in its
// entry, so the refresh can work from the lists without reading all entries again. Saving comes
// last and makes the choice outlast a restart.
void QRV_Framework_Update_GUI::IgnoreUpdates() {
    const QStringList keys = GetUpdatesToInstall();
    for (const QString& key : keys) {
        const auto entry = QRV_Framework_Update_Entry(key);
        if (!entry) continue;
        entry->setObject(true, QRV_Framework_Update_Ignored_Key);
        ReportTrackingStatus(Tracking_Ignored, entry);
        AllAvailableUpdates.removeAll(key);
        IgnoredUpdates.insert(key);
    }
    if (QAbstractItemView* table = Table()) table->clearSelection();
    RefreshGUI();
    QRV_Framework_Update_SaveXML();
}

// Restores all ignored updates at once, not a selection. An entry that no longer exists is dropped
// from the ignored set without coming back to the list. The keys are appended at the end, hence
// the sort, which puts them back among the others in key order.
void QRV_Framework_Update_GUI::UnignoreUpdates() {
    for (const QString& key : std::as_const(IgnoredUpdates)) {
        const auto entry = QRV_Framework_Update_Entry(key);
        if (!entry) continue;
        entry->removeObjectForKey(QRV_Framework_Update_Ignored_Key);
        AllAvailableUpdates << key;
    }
    IgnoredUpdates.clear();
    std::sort(AllAvailableUpdates.begin(), AllAvailableUpdates.end());
    RefreshGUI();
    QRV_Framework_Update_SaveXML();
}

// The command is sent without waiting for a reply, so the window does not freeze while servers are
// contacted; the result arrives later through the subscriptions. Without a checker, for example
// after its thread has ended, nothing happens.
void QRV_Framework_Update_GUI::CheckNow() {
    const auto updater = QRV_Framework_Storage::Class_GetNode(QRV_Framework_Update_StoragePath);
    const auto checker =
        updater ? QRV::objectAs<QRV_Framework_Thread>(updater->objectForKey(QRV_Framework_Update_Checker_Key))
                : nullptr;
    if (checker)
        checker->QRV_Framework_Thread_RunCommandWithoutReply(
            {{QStringLiteral("Command"), QRV_Framework_Update_CheckNow_Command}});
}

// Needs a loaded window, as the assertion demands. A sheet already visible is left alone, so a
// second call does not throw the bar back to its start. The range 0 to 0 makes Qt show a busy bar
// until real figures arrive.
void QRV_Framework_Update_GUI::StartUpdateSheet() {
    QWidget* window = Window();
    auto* sheet = GUIObjects ? GUIObjects->object<QWidget>(kProgressSheet) : nullptr;
    QRV_Assert(window && sheet);
    if (sheet->isVisible()) return;
    if (auto* bar = GUIObjects->object<QProgressBar>(kProgressBar)) bar->setRange(0, 0);
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, window);
}

void QRV_Framework_Update_GUI::EndSheet(const QString& name) {
    if (auto* sheet = GUIObjects ? GUIObjects->object<QWidget>(name) : nullptr) sheet->hide();
}

void QRV_Framework_Update_GUI::EndUpdateSheet() {
    EndSheet(kProgressSheet);
}

void QRV_Framework_Update_GUI::ReportDownloadProgress() {
    if (!GUIObjects) return; // no window to show it in
    const QVariantMap info = GetCurrentUpdateInfo(true);
    if (const auto project = projectAnswering(QRV_Framework_ProjectHook::Update_ProgressGUI_Operation_Info)) {
        project->QRV_Framework_Update_ProgressGUI_Operation_Info(GUIObjects, 0, info);
        return;
    }
    auto* bar = GUIObjects ? GUIObjects->object<QProgressBar>(kProgressBar) : nullptr;
    if (!bar) return;
    const qint64 max = QRV::toInt64(info.value(QStringLiteral("Max Size")), 0);
    const qint64 current = QRV::toInt64(info.value(QStringLiteral("Current Size")), 0);
    // The figures are scaled to thousandths, which keeps large sizes within the bar's int range:
    // 5,000,000 of 20,000,000 gives 250. More data than announced stops at 1000, and an unknown
    // maximum shows the busy bar and avoids a division by zero.
    if (max > 0) {
        bar->setRange(0, 1000);
        bar->setValue(int(std::min<qint64>(1000, current * 1000 / max)));
    } else {
        bar->setRange(0, 0);
    }
}

// An install has no measurable progress, so the bar is only busy. The 1 handed to the project is
// Operation_Install, just as the download report passes 0 for Operation_Download.
void QRV_Framework_Update_GUI::ReportInstallProrgress() {
    if (!GUIObjects) return; // no window to show it in
    if (const auto project = projectAnswering(QRV_Framework_ProjectHook::Update_ProgressGUI_Operation_Info)) {
        project->QRV_Framework_Update_ProgressGUI_Operation_Info(GUIObjects, 1, GetCurrentUpdateInfo(false));
        return;
    }
    if (auto* bar = GUIObjects ? GUIObjects->object<QProgressBar>(kProgressBar) : nullptr)
        bar->setRange(0, 0);
}

// The progress sheet is hidden before the failure sheet opens, because both are application-modal
// and the one left behind would compete for input. The project fills in its texts before the sheet
// becomes visible.
void QRV_Framework_Update_GUI::UpdateFailed(int operation) {
    QRV_Framework_Update_Base::UpdateFailed(operation);
    // The failure is shown over the window: it is loaded for it.
    Objects();
    EndUpdateSheet();
    if (const auto project = projectAnswering(QRV_Framework_ProjectHook::Update_FailedGUI_Operation_Info))
        project->QRV_Framework_Update_FailedGUI_Operation_Info(GUIObjects, operation, QVariantMap());
    auto* sheet = GUIObjects ? GUIObjects->object<QWidget>(kFailedSheet) : nullptr;
    QWidget* window = Window();
    if (!sheet || !window) return;
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, window);
}

void QRV_Framework_Update_GUI::FailedUpdateConfirmed() {
    EndSheet(kFailedSheet);
    RefreshUpdateList();
}

// Whatever does not come from the updater node is the connection key, the one other subscription.
// The buttons are set separately because RefreshGUI runs only in internet-only mode. The postponed
// window comes last, when the list is up to date; if it is still empty, OpenWindow postpones it
// again.
void QRV_Framework_Update_GUI::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (node && node->GetPath() == QRV_Framework_Update_StoragePath) {
        QRV_Framework_Update_Base::QRV_Framework_Storage_NotificationFor_Value(node, element, value);
        return;
    }
    // The no-roaming internet changed.
    if (QRV_Framework_Updater_InternetOnly) RefreshGUI();
    UpdateButtonStates();
    if (DelayedPopup) OpenWindow(true);
}

// Controls are recognised by identity, not by their text. A button missing from the plist gives
// null and cannot match, since a null sender has already been turned away.
void QRV_Framework_Update_GUI::GUIAction(QObject* sender) {
    QRV_Log(QRV_Log_GUI, "%@", sender ? sender->objectName() : QString());
    if (!GUIObjects || !sender) return;
    if (sender == GUIObjects->object(kIgnoreButton))
        IgnoreUpdates();
    else if (sender == GUIObjects->object(kUnignoreButton))
        UnignoreUpdates();
    else if (sender == GUIObjects->object(kCheckNowButton))
        CheckNow();
    else if (sender == GUIObjects->object(kInstallButton)) {
        RunUpdates(); // refused while a run is active; the run opens the progress sheet
    } else if (sender == GUIObjects->object(kCancelButton)) {
        // The run is ended first: reloading the list closes the progress sheet only when no run is
        // active, and the refreshed list should show the entries as the cancelled run left them.
        CancelUpdates();
        EndUpdateSheet();
        RefreshUpdateList();
    } else if (sender == GUIObjects->object(kFailedButton))
        FailedUpdateConfirmed();
}

// Only the updater window can be refused, using the permission stored by the last
// UpdateButtonStates; other windows may close freely.
bool QRV_Framework_Update_GUI::windowShouldClose(QWidget* window) const {
    const bool answer = window != Window() || CloseIsAllowed;
    QRV_Log(QRV_Log_Trace, "-> %s", answer ? "YES" : "NO");
    return answer;
}

// Reached only after the close was allowed. It reports each shown update as passed over by
// closing, whether or not its row was selected.
void QRV_Framework_Update_GUI::windowWillClose(QWidget* window) {
    if (window != Window()) return;
    for (const QString& key : std::as_const(ShownAvailableUpdates))
        if (const auto entry = QRV_Framework_Update_Entry(key))
            ReportTrackingStatus(Tracking_WindowClosed, entry);
}

// Main thread only, as the assertion demands, since it may build widgets. Without a living updater
// it does nothing.
void QRV_Framework_Update_Show() {
    QRV_Assert(QCoreApplication::instance() &&
               QThread::currentThread() == QCoreApplication::instance()->thread());
    if (const auto gui = registeredGUI().lock()) gui->OpenWindow(false);
}

// The window opens first with the list known so far, and the check fills in changes when its
// answer arrives. The check is requested even if the window could not be built.
void QRV_Framework_Update_ShowAndCheck() {
    QRV_Assert(QCoreApplication::instance() &&
               QThread::currentThread() == QCoreApplication::instance()->thread());
    if (const auto gui = registeredGUI().lock()) {
        gui->OpenWindow(false);
        gui->CheckNow();
    }
}
