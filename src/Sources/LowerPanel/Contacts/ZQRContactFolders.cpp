/*
 * Keeps the contact folders as a list of name and enabled-flag maps in memory, mirrors them to an
 * XML file, and shows them as a one-column table. Inserting, deleting and renaming change the list
 * first, then tell the observers, then save, so an observer that reads the source back sees the
 * new state. The table model is such an observer: it holds no folder data, only the last row
 * count, and reads each row from the shared source. Load has to run before edits that should last,
 * since it clears the list and sets the path without which Save refuses. A change of selection
 * sets the edit mode and refreshes the contacts list.
 */
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/ZQRGlobals.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QFile>
#include <QtGui/QFont>
#include <QtWidgets/QHeaderView>

#include <algorithm>

// The code below addresses these names by position, so the order must stay: 0 is never stored as a
// folder, 1 and 2 are counted through the modem's phonebook, and 3 through the local book.
const QStringList ZQR_Contacts_DefaultFolders = {QStringLiteral("ALL"), QStringLiteral("SIM"),
                                                 QStringLiteral("Device"), QStringLiteral("PC")};

namespace ZQRContactFoldersLocal {

const QString kFoldersYes = QStringLiteral("YES");
const QString kFoldersNo = QStringLiteral("NO");
enum { foldersSIMLabelText = 390, foldersDeviceLabelText = 391, foldersPCLabelText = 392 };

// Returns the holder by reference so that GetInstance can fill it and _Reset can empty it. The
// list view's destructor looks here directly, because going through GetInstance would create a new
// source just to unregister from it.
std::unique_ptr<ZQRContactFoldersDataSource>& foldersInstance() {
    static std::unique_ptr<ZQRContactFoldersDataSource> dataSource;
    return dataSource;
}

// Gives the localized string's id for a built-in folder. 0 means there is none, and the caller
// then uses the folder's name as its label.
int foldersLabelText(const QString& name) {
    if (name == ZQR_Contacts_DefaultFolders[1]) return foldersSIMLabelText;
    if (name == ZQR_Contacts_DefaultFolders[2]) return foldersDeviceLabelText;
    if (name == ZQR_Contacts_DefaultFolders[3]) return foldersPCLabelText;
    return 0;
}

} // namespace ZQRContactFoldersLocal
using namespace ZQRContactFoldersLocal;

// --- Data source -------------------------------------------------------------------------------------------

ZQRContactFoldersDataSource* ZQRContactFoldersDataSource::GetInstance() {
    // Only creates the source; the folders stay empty until Load is called.
    if (!foldersInstance()) foldersInstance() = std::make_unique<ZQRContactFoldersDataSource>();
    return foldersInstance().get();
}

void ZQRContactFoldersDataSource::_Reset() {
    // Registered observers are forgotten along with the object, and pointers obtained earlier from
    // GetInstance are no longer valid.
    foldersInstance().reset();
}

void ZQRContactFoldersDataSource::Load() {
    QRV_Assert(QRV_Framework_IsMainThread());
    if (m_loaded) return;
    // Set before the file is read, so a failed load is not tried again and a later call cannot
    // discard changes made in memory.
    m_loaded = true;
    dataSource.clear();
    m_path = QRV_Framework_UserFilePath(ZQRContactsFoldersFileName);
    // With no path the list stays empty, and Save returns false for as long as the path is empty.
    if (m_path.isEmpty()) return;
    // Existence is checked separately because a null root alone would not tell a first start,
    // where defaults are simply written, from a damaged file, which must be kept.
    const bool present = QFile::exists(m_path);
    const QRV_Framework_XML_ElementRef root =
        present ? QRV_Framework_XML_Document_LoadFromFile(m_path) : nullptr;
    if (!root) {
        if (present) {
            // The user's folders are worth more than the defaults: keep the file for them to mend.
            m_setAside = QRV_UserDataFile::setAside(m_path, {m_path + QStringLiteral(".unreadable"), true});
            if (m_setAside.isNull()) {
                QRV_Log(QRV_Log_Error, "The unreadable \"%@\" could not be set aside", m_path);
                m_setAside.clear();
                // Nothing is written over it: the defaults live in memory only.
                for (const QString& name : ZQR_Contacts_DefaultFolders.mid(1))
                    dataSource.append(
                        QVariantMap{{ContactFolderNameLabel, name}, {ContactFolderEnabled, kFoldersNo}});
                // An empty path makes each later Save return false, so changes in this session
                // cannot overwrite the file that is still in place.
                m_path.clear();
                return;
            }
            QRV_Log(QRV_Log_Error, "The unreadable \"%@\" was kept as \"%@\"", m_path, m_setAside);
        }
        // Reached when there was no file or when the unreadable one has been moved away, so saving
        // the defaults to this path destroys nothing.
        LoadDefaultContactFolders();
        return;
    }
    for (const QRV_Framework_XML_ElementRef& folder :
         root->QRV_Framework_XML_Element_GetChildren(ContactFolderNodeName)) {
        const auto nameAttribute = folder->QRV_Framework_XML_Element_GetAttribute(ContactFolderNameLabel);
        // A folder element without a name attribute is skipped, as is a stored "ALL", which
        // InsertContactFolder would refuse too. A missing enabled attribute counts as "YES".
        if (!nameAttribute) continue;
        const QString name = nameAttribute->QRV_Framework_XML_Attribute_Value();
        if (name == ZQR_Contacts_DefaultFolders[0]) continue;
        const auto enabled = folder->QRV_Framework_XML_Element_GetAttribute(ContactFolderEnabled);
        dataSource.append(QVariantMap{
            {ContactFolderNameLabel, name},
            {ContactFolderEnabled, enabled ? enabled->QRV_Framework_XML_Attribute_Value() : kFoldersYes}});
    }
}

// Goes through all four names, but "ALL" is refused by the insert and not found by the enable
// call, so three folders result, each with "NO".
void ZQRContactFoldersDataSource::LoadDefaultContactFolders() {
    for (const QString& name : ZQR_Contacts_DefaultFolders) {
        InsertContactFolder(name);
        SetContactFolderEnable(name, false);
    }
    // Needed because SetContactFolderEnable does not save. The insert of "PC" has just written SIM
    // "NO", Device "NO" and PC "YES", as a folder without a flag is written as enabled; this last
    // save puts PC to "NO" as well.
    Save();
}

void ZQRContactFoldersDataSource::AddAtribute(const QString& name, const QString& value,
                                              const QRV_Framework_XML_ElementRef& element) {
    if (element) element->QRV_Framework_XML_Element_AddAttribute(name, value);
}

// Writes one element per folder in list order. A folder without a flag is written as "YES", the
// same default that Load and the selection handler use, so saving does not alter its meaning.
QRV_Framework_XML_ElementRef ZQRContactFoldersDataSource::serializeDataSource() const {
    auto root = std::make_shared<QRV_Framework_XML_Element>(RootNodeName);
    for (const QVariant& value : dataSource) {
        const QVariantMap folder = value.toMap();
        auto element = std::make_shared<QRV_Framework_XML_Element>(ContactFolderNodeName);
        AddAtribute(ContactFolderNameLabel, folder.value(ContactFolderNameLabel).toString(), element);
        AddAtribute(ContactFolderEnabled,
                    folder.contains(ContactFolderEnabled) ? folder.value(ContactFolderEnabled).toString()
                                                          : kFoldersYes,
                    element);
        root->QRV_Framework_XML_Element_AddChild(element);
    }
    return root;
}

bool ZQRContactFoldersDataSource::Save() {
    if (m_path.isEmpty()) return false;
    const std::optional<QByteArray> bytes = QRV_Framework_XML_Serialize(serializeDataSource());
    if (!bytes) return false;
    // The folders are the user's own (their names say whom the user knows): readable by the user only.
    const auto readsBack = [](const QString& written) {
        return QRV_Framework_XML_Document_LoadFromFile(written) != nullptr;
    };
    if (!QRV_UserDataFile::write(m_path, *bytes, 0600, readsBack)) {
        QRV_Log(QRV_Log_Error, "Failed to write \"%@\"", m_path);
        return false;
    }
    return true;
}

int ZQRContactFoldersDataSource::Count() const {
    return int(dataSource.size());
}

QVariantMap ZQRContactFoldersDataSource::GetContactFolderForIndex(unsigned index) const {
    // The index is unsigned, so one comparison covers both ends: a row of -1 arrives as 4294967295
    // and gives an empty map, like a row past the end.
    return index < unsigned(dataSource.size()) ? dataSource.at(index).toMap() : QVariantMap();
}

// Returns the first folder with this exact name. Stored maps always have a name entry, so an empty
// result means the folder does not exist; InsertContactFolder relies on that to detect duplicates.
QVariantMap ZQRContactFoldersDataSource::GetContactFolderForName(const QString& name) const {
    for (const QVariant& value : dataSource)
        if (value.toMap().value(ContactFolderNameLabel).toString() == name) return value.toMap();
    return QVariantMap();
}

QStringList ZQRContactFoldersDataSource::FolderNames() const {
    QStringList names;
    for (const QVariant& value : dataSource)
        names << value.toMap().value(ContactFolderNameLabel).toString();
    return names;
}

bool ZQRContactFoldersDataSource::InsertContactFolder(const QString& name) {
    // Refuses a null name, the reserved "ALL" and a name already in the list, without telling
    // observers or saving.
    if (name.isNull() || name == ZQR_Contacts_DefaultFolders[0] || !GetContactFolderForName(name).isEmpty())
        return false;
    // No flag is stored, which readers take as enabled until SetContactFolderEnable sets one.
    dataSource.append(QVariantMap{{ContactFolderNameLabel, name}});
    NotifyObservers(name, QString(), 0);
    Save();
    // True means that the list changed; the result of Save is not passed on.
    return true;
}

bool ZQRContactFoldersDataSource::DeleteContactFolder(const QString& name) {
    for (qsizetype i = 0; i < dataSource.size(); ++i) {
        if (dataSource.at(i).toMap().value(ContactFolderNameLabel).toString() != name) continue;
        dataSource.removeAt(i);
        // Sent after the removal, so observers that ask for the count already get the smaller one.
        // The loop ends right after, so the shifted indices are not used.
        NotifyObservers(name, QString(), 1);
        Save();
        return true;
    }
    return false;
}

bool ZQRContactFoldersDataSource::SaveContactFolderForName(const QString& oldName, const QString& newName) {
    if (oldName.isNull()) return false;
    for (QVariant& value : dataSource) {
        if (value.toMap().value(ContactFolderNameLabel).toString() != oldName) continue;
        value = QVariantMap{{ContactFolderNameLabel, newName}};
        // Observers get both names, while the list already holds the new one.
        NotifyObservers(oldName, newName, 2);
        Save();
        return true;
    }
    return false;
}

// Changes the flag in memory only: it neither saves nor notifies, so the caller has to call Save
// if the change should last.
bool ZQRContactFoldersDataSource::SetContactFolderEnable(const QString& name, bool enabled) {
    for (QVariant& value : dataSource) {
        QVariantMap folder = value.toMap();
        if (folder.value(ContactFolderNameLabel).toString() != name) continue;
        folder.insert(ContactFolderEnabled, enabled ? kFoldersYes : kFoldersNo);
        // toMap returned a copy, so the changed map must be put back into the list to take effect.
        value = folder;
        return true;
    }
    return false;
}

// Observers are not owned and must unregister before they are destroyed. One registered twice is
// called twice, and a single unregister removes both entries.
void ZQRContactFoldersDataSource::RegisterForModifications(ZQRContactFolderDataSourceEvent* observer) {
    if (observer) observers.push_back(observer);
}

void ZQRContactFoldersDataSource::UnregisterForModifications(ZQRContactFolderDataSourceEvent* observer) {
    observers.erase(std::remove(observers.begin(), observers.end(), observer), observers.end());
}

void ZQRContactFoldersDataSource::NotifyObservers(const QString& name, const QString& newName,
                                                  int modification) {
    // Iterates over a copy so that an observer may register or unregister during its callback
    // without invalidating the loop. One removed during the round is still called in that round,
    // so a callback must not destroy another observer.
    const auto current = observers;
    for (ZQRContactFolderDataSourceEvent* observer : current)
        observer->ContactFolderModified(name, newName, modification);
}

// --- Folder list -------------------------------------------------------------------------------------------

ZQRContactFoldersSourceListView::ZQRContactFoldersSourceListView(ZQRContactsListClass* contactsList)
    : ContactsList(contactsList) {
    InitGUIListView();
    ZQRContactFoldersDataSource::GetInstance()->RegisterForModifications(this);
    startedEditMode = 2;
}

ZQRContactFoldersSourceListView::~ZQRContactFoldersSourceListView() {
    if (auto* source = foldersInstance().get()) source->UnregisterForModifications(this);
    // The table can be gone already, which the QPointer shows as null, or can have been given
    // another model; it is detached only while it still shows this one.
    if (m_list && m_list->rowsModel() == this) m_list->setModel(nullptr);
}

QRV_Framework_GUI_Listview* ZQRContactFoldersSourceListView::List() const {
    return m_list.data();
}

void ZQRContactFoldersSourceListView::InitGUIListView() {
    m_list = ZQR_GUIObject<QRV_Framework_GUI_Listview>(ContactFoldersListViewName);
    if (!m_list) return;
    m_list->horizontalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(18 * 1);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Recorded before the model is attached, so that Reload compares with the row count the table
    // starts from.
    m_rows = rowCount();
    m_list->setModel(this);
    // Passing this object as the context ends the connection when it is destroyed, so the lambda
    // cannot run on a dead list.
    connect(m_list, &QRV_Framework_GUI_Listview::selectionDidChange, this,
            [this](QRV_Framework_GUI_Listview*) { tableViewSelectionDidChange(); });
}

int ZQRContactFoldersSourceListView::rowCount(const QModelIndex& parent) const {
    // A table has no child rows: the count is given for the invalid root index only, and a valid
    // parent gets 0.
    return parent.isValid() ? 0 : ZQRContactFoldersDataSource::GetInstance()->Count();
}

int ZQRContactFoldersSourceListView::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant ZQRContactFoldersSourceListView::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0) return QVariant();
    const QVariantMap folder =
        ZQRContactFoldersDataSource::GetInstance()->GetContactFolderForIndex(unsigned(index.row()));
    if (folder.isEmpty()) return QVariant();
    if (role == Qt::FontRole) {
        QFont font = m_list ? m_list->font() : QFont();
        font.setBold(true);
        return font;
    }
    if (role != Qt::DisplayRole) return QVariant();
    const QString name = folder.value(ContactFolderNameLabel).toString();
    const QString label = GetFolderStringWithStorageCount(name);
    // A folder that is not built in has no count text, so its plain name is shown instead.
    return label.isEmpty() ? name : label;
}

// Compares the source's count with the one last announced. With 3 folders before and after, as on
// a rename, rows 0 to 2 are only repainted; a fourth folder makes 4 differ from 3 and leads to a
// model reset.
void ZQRContactFoldersSourceListView::Reload() {
    const int rows = rowCount();
    if (rows == m_rows) {
        // Only the counts changed: the selected folder stays selected.
        if (rows > 0) emit dataChanged(index(0, 0), index(rows - 1, 0));
        return;
    }
    // The source has changed by the time this runs, too late to announce single row insertions or
    // removals, so the new count is announced as a whole.
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void ZQRContactFoldersSourceListView::ContactFolderModified(const QString&, const QString&, int) {
    // The kind of change does not matter here, because Reload works out from the row count what
    // the table has to be told.
    Reload();
}

void ZQRContactFoldersSourceListView::tableViewSelectionDidChange() {
    const QModelIndexList rows =
        m_list && m_list->selectionModel() ? m_list->selectionModel()->selectedRows() : QModelIndexList();
    if (rows.size() == 1) {
        // The row selected in the table is converted to a row of this model first, since that is
        // what indexes the data source.
        const QVariantMap folder = ZQRContactFoldersDataSource::GetInstance()->GetContactFolderForIndex(
            unsigned(m_list->rowsModelRow(rows.first().row())));
        const QString enabled = folder.value(ContactFolderEnabled, kFoldersYes).toString();
        // Mode 1 stands for an enabled folder and 3 for a disabled one; 2 is used when no single
        // folder is selected. A default folder, created with "NO", therefore gives 3.
        startedEditMode = enabled == kFoldersYes ? 1 : 3;
    } else {
        startedEditMode = 2;
    }
    if (ContactsList) {
        // Runs for an emptied selection too, so the entries shown do not remain those of the
        // previous folder.
        ContactsList->ResetSearchEntries();
        ContactsList->UpdateEntryList();
    }
}

// Builds the text from the modem's phonebook figures for "SIM" and "Device" and from the local
// book for "PC". Other names give a null text, which tells data() to show the bare name.
QString ZQRContactFoldersSourceListView::GetFolderStringWithStorageCount(const QString& name) const {
    if (name.isNull()) return QString();
    const bool modemFolder = name == ZQR_Contacts_DefaultFolders[1] || name == ZQR_Contacts_DefaultFolders[2];
    const QString label = foldersLabelText(name) ? QRV_Framework_GetString(foldersLabelText(name)) : name;
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // Without a modem, or in a SIM state other than 3, the phonebook is not asked and zeros are
    // shown. A state with no value becomes -1 and so ends here as well.
    if (modemFolder && (!modem || QRV::toInt64(modem->objectForKey(QRV_Framework_SIM_State_Key), -1) != 3))
        return QRV_Format("%@ (0/0)", label);
    QRV_Log(QRV_Log_Trace, "Contacts - GetFolderStringWithStorageCount Source- %@", name);
    if (modemFolder) {
        const QString source = ContactsList ? ContactsList->SourceForFolder(name) : QString();
        if (source.isEmpty() || !modem) return QRV_Format("%@ (0/0)", label);
        const QVariantMap info = QRV_Framework_Phonebook_GetInfoForSource(source);
        // The total carries its own slash so that it can be appended to the used count: 23 used of
        // 250 gives "/250", then "23/250", then the label followed by "(23/250)". A missing total
        // becomes "/0".
        const QString total =
            info.contains(QRV_Phonebook_EntriesTotal_Key)
                ? QRV_Format("/%u", QRV::toInt64(info.value(QRV_Phonebook_EntriesTotal_Key)))
                : QStringLiteral("/0");
        const QString count =
            QRV_Format("%u", QRV::toInt64(info.value(QRV_Phonebook_EntriesUsed_Key))) + total;
        const QString result = QRV_Format("%@ (%@)", label, count);
        QRV_Log(QRV_Log_Trace, "GetFolderStringWithStorageCount Contacts - ENDS %@", result);
        return result;
    }
    if (name == ZQR_Contacts_DefaultFolders[3]) {
        const QVariantList book = ZQRContactsListClass::LocalPhoneBooks().value(name).toList();
        qint64 n = book.size();
        // The placeholder of a contact being added is not counted until it is saved.
        if (ZQRContactsListClass::NewContactPlaceholderInBook(name)) --n;
        // The lower bound keeps the text from going negative: 5 entries including the placeholder
        // show 4, and an empty book with a placeholder reported would give -1 but shows 0.
        return QRV_Format("%@ (%d)", QRV_Framework_GetString(foldersPCLabelText), std::max<qint64>(0, n));
    }
    return QString();
}

// --- Folder panel object -----------------------------------------------------------------------------------

ZQRContactFoldersModifyClass::ZQRContactFoldersModifyClass(ZQRContactsListClass* contactsList)
    : DataSourceListView(std::make_unique<ZQRContactFoldersSourceListView>(contactsList)),
      ContactsList(contactsList) {}

void ZQRContactFoldersModifyClass::PanelActive() {
    // Puts the mode back to "no single folder" on each activation without touching the table's
    // selection; the next selection change sets it anew.
    DataSourceListView->SetStartEditMode(2);
}
