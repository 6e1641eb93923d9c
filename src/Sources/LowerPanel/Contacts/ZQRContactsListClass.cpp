/*
 * Runs the contacts list of the window: it gathers the entries of the picked folder, sorts and
 * filters them, fills the list items page by page and carries out adding, changing, deleting,
 * exporting and importing. A change in a modem folder goes to the phonebook engine and is answered
 * later, whereas a local folder's book is changed in a table in memory and then written to its
 * file. That table is shared by the whole class and has a generation counter that must be stepped
 * after a change to it, or the list may trust an outdated build. Unanswered changes and a running
 * import hold back the program's quitting.
 */
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SkinnedView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Change.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_UserFile.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Project/QRV_Framework_Project.h"
#include "Project/QuitHandler.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsCSV.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsImport.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>
#include <thread>

namespace ZQRContactsListLocal {

const QString kListCollectionView = QStringLiteral("Contacts:Contacts List");
const QString kListSearch = QStringLiteral("Contacts : Search entry");
const QString kListOrderButton = QStringLiteral("Contents:Order Button");
const QString kListNewContact = QStringLiteral("Contacts: New Contact");
const QString kListImport = QStringLiteral("Contacts: Import Contacts");
const QString kListExport = QStringLiteral("Contacts: Export Contacts");
const QString kListModemNotice = QStringLiteral("Contacts: Modem Notice");
const QString kListStatus = QStringLiteral("Lower Panel Status Info");
const QString kListLabelName = QStringLiteral("Label Contact Name");
const QString kListLabelNumber = QStringLiteral("Label Contact Number");
const QString kListDeleteButton = QStringLiteral("Delete Contact Button");
const QString kListSaveButton = QStringLiteral("Save Contact Button");
const QString kListModifyButton = QStringLiteral("Modify Contact Button");
const QString kListSMSButton = QStringLiteral("SMS Contact Button");
const QString kListBox = QStringLiteral("Box");
const QString kListSourceIcon = QStringLiteral("SourceIcon");
const QString kListSelectedColor = QStringLiteral("Contacts Panel Selected Color");
const QString kListUnselectedColor = QStringLiteral("Unselected Color");
const QString kListSheet = QStringLiteral("Conformation Entry: Sheet");
const QString kListSheetText = QStringLiteral("Information Alert Text");
const QString kListSheetTitle = QStringLiteral("InfoRoamingTitle");
const QString kListSheetOK = QStringLiteral("Information Alert: OK Button");
const QString kListSheetYes = QStringLiteral("Information Alert: Yes Button");
const QString kListSheetNo = QStringLiteral("Information Alert: No Button");
const QString kListSheetClose = QStringLiteral("closebuttonConformationSheet");
const QString kListSMSNumberEntry = QStringLiteral("SMS: NewSMS Number Entry");
const QString kListSMSPanel = QStringLiteral("SMS Panel");
const QString kListCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kListModems = QStringLiteral("/Modems");
const QString kListPanelView = QStringLiteral("Contacts Panel");
// The default folders (ZQR_Contacts_DefaultFolders), spelled here: a namespace constant must not depend
// on another file's being made first.
const QString kListAll = QStringLiteral("ALL");
const QString kListSIM = QStringLiteral("SIM");
const QString kListDevice = QStringLiteral("Device");
const QString kListPC = QStringLiteral("PC");

// Numbers of localized texts. Several of the texts are used as formats, so a text and the values
// handed to QRV_Format with it have to be changed together.
enum {
    listImportTitleText = 5300, // the import dialog's title (363 names a delivery text of the SMS popups)
    listChangeRefusedText = 5301,
    listExportFailedText = 5302,
    listPlantedLinkText = 4073,
    listImportUnreadableText = 5303,
    listImportSkippedText = 5304,
    listExportTitleText = 364,
    listTooltipModify = 396,
    listTooltipSave = 397,
    listTooltipDelete = 398,
    listTooltipSMS = 399,
    listPlaceholderNameText = 400,
    listPlaceholderNumberText = 401,
    listDeletingText = 402,
    listDeletedText = 403,
    listSavingText = 406,
    listNewSavedText = 407,
    listChangedSavedText = 408,
    listImportedText = 411,
    listExportedText = 412,
    listNothingToExportText = 413,
    listInvalidNumberText = 414,
    listConfirmDeleteText = 415,
    listInvalidNameText = 587,
    listBookSetAsideText = 5313,
    listBookUnreadableText = 5314,
    listImportMalformedText = 5315,
    listImportTooLargeText = 5316,
    listImportAllKnownText = 5317,
    listImportOverBoundText = 5318,
    listImportNotWrittenText = 5319,
    listImportStoppedText = 5320,
    listImportProgressText = 5321,
    listExportedCountText = 5340,
    listExportedSearchText = 5341,
    listImportedCountText = 5342,
    listDeleteRefusedText = 5343,
    listImportSavingText = 5344,
    listQuitWaitsForChangeText = 5345,
    listQuitWaitsForImportText = 5346,
    listExportedOneText = 5347,
    listExportedOneSearchText = 5348,
    listImportedOneText = 5349,
    listCancelText = 1044,
    listApplicationNameText = -100,
};

// An import that lasts longer shows its progress, which is looked at this often.
constexpr int kListImportProgressAfterMs = 400;
constexpr int kListImportProgressEveryMs = 50;

// Set when a new contact is asked for and cleared when it is saved or dropped, or when an import
// replaces its book. While it is set, the first item opens for editing once selected, and deleting
// asks no question.
bool s_listNewContactAdding = false;
// Stepped when the table of local books changes; the list remembers the value it was built with
// and so knows when it must be built again.
quint64 s_listBooksGeneration = 0;
// Says that the placeholder of a new contact was put at the front of m_entries;
// PlaceholderInList() rests on it.
bool s_listNewContactAddedAlready = false;

// A null name, which stands for no folder picked, gives false here, so callers have to test for it
// separately.
bool listIsModemFolder(const QString& folder) {
    return folder == kListSIM || folder == kListDevice;
}

// This name is the key under which the SIM's book is stored in FolderSourceDict(), so it has to
// come from the same engine function that CurrentModemPhonebooks() uses for storing it.
QString listSimDisplayName() {
    return QRV_Framework_Phonebook_DisplayName({{QRV_Phonebook_ID_Key, QStringLiteral("SM")}});
}

QString listDeviceDisplayName() {
    return QRV_Framework_Phonebook_DisplayName({{QRV_Phonebook_ID_Key, QStringLiteral("ME")}});
}

// The text must lie wholly in the name or wholly in the number; an empty text matches an entry
// without looking at it.
bool listMatches(const QVariantMap& entry, const QString& text) {
    if (text.isEmpty()) return true;
    return ZQRContacts_EntryName(entry).contains(text, Qt::CaseInsensitive) ||
           ZQRContacts_EntryNumber(entry).contains(text, Qt::CaseInsensitive);
}

// Gives null for a missing item, an item without objects and an object of another type alike, so
// callers test one pointer and need not know the reason.
template <class T> T* listItemObject(QRV_Framework_CollectionView_Item* item, const QString& name) {
    if (!item || !item->GUIObjects()) return nullptr;
    return dynamic_cast<T*>(item->GUIObjects()->object(name));
}

// The text a list item shows: one line (line ends and tabs as blanks), elided to the label's width.
QString listOneLine(const QString& text, const QWidget* label) {
    // Cut before anything else, so that replacing and measuring do not run over more text than a
    // contact may hold.
    QString line = text.left(std::max(ZQRContacts_MaxNameLength, ZQRContacts_MaxNumberLength));
    for (QChar& c : line)
        if (c == u'\n' || c == u'\r' || c == u'\t' || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator)
            c = u' ';
    const auto* view = qobject_cast<const QRV_Framework_GUI_TextView*>(label);
    const int width = view ? view->viewport()->width() - 2 * int(view->document()->documentMargin()) : 0;
    // A label that is no text view, or has not been laid out yet, has no usable width: its text is
    // given whole rather than elided to nothing.
    if (width <= 0) return line;
    return QFontMetrics(label->font()).elidedText(line, Qt::ElideRight, width);
}

// The text typed into a field that still held the placeholder: the placeholder with the typed text
// inserted somewhere gives what was inserted; any other text is taken as it is.
QString listTypedIntoPlaceholder(const QString& text, const QString& placeholder) {
    // With the placeholder "Number" and the text "Num5ber" one character was inserted; the common
    // start is 3 long and "ber" follows the insertion, so "5" is the answer. A text no longer than
    // the placeholder is given back unchanged.
    const qsizetype inserted = text.size() - placeholder.size();
    if (placeholder.isEmpty() || inserted <= 0) return text;
    qsizetype prefix = 0;
    // The text is longer than the placeholder here, so reading it at prefix stays inside it.
    while (prefix < placeholder.size() && text.at(prefix) == placeholder.at(prefix))
        ++prefix;
    for (qsizetype at = prefix; at >= 0; --at) {
        if (QStringView(text).left(at) == QStringView(placeholder).left(at) &&
            QStringView(text).mid(at + inserted) == QStringView(placeholder).mid(at))
            return text.mid(at, inserted);
    }
    return text;
}

QString listDocumentsFolder() {
    return QRV_UserFile::dialogFolder();
}

// The contacts list in the quit: while a change or an import is unanswered the quit waits for it.
class ListQuitParticipant : public QRV_Framework_QuitParticipant {
public:
    explicit ListQuitParticipant(ZQRContactsListClass* list) : m_list(list) {}
    bool RespondsToQuitHook(QRV_Framework_QuitHook hook) const override {
        return hook == QRV_Framework_QuitHook::ShouldQuit || hook == QRV_Framework_QuitHook::CleanupForQuit;
    }
    // Answers "later" while work is open. WaitBeforeQuit() then takes the key the quit hands over
    // and gives it back when the work has ended.
    int QRV_Frmaework_Project_ShouldQuit(const QVariant&) override {
        return m_list && m_list->HasUnsavedWork() ? QRV_Framework_Quit_Later : QRV_Framework_Quit_Yes;
    }
    void QRV_Frmaework_Project_CleanupForQuit_Key(const QVariant&, const QuitHandlerRef& key) override {
        if (m_list) m_list->WaitBeforeQuit(key);
    }
    QString QuitParticipantDescription() const override { return QStringLiteral("Contacts list"); }

private:
    // A weak pointer, because the participant has shared owners and may outlive the list.
    QPointer<ZQRContactsListClass> m_list;
};

} // namespace ZQRContactsListLocal
using namespace ZQRContactsListLocal;

// An import under way: the thread that does the work and what the window shows of it.
struct ZQRContactsListClass::ImportRun {
    // Filled before the thread starts and left alone by the window until the thread has ended, so
    // it needs no lock.
    ZQRContactsImport_Request request;
    ZQRContactsImport_Progress progress;
    // Written by the import's thread; FinishImport() reads it only after joining that thread.
    ZQRContactsImport_Result result;
    // Set once the result is complete. FinishImport() does nothing as long as it is not set.
    std::atomic<bool> finished{false};
    std::thread thread;
    // The file's size when the import began, at least 1: the measure for the progress bar.
    qint64 total = 0;
    QElapsedTimer clock;
    QTimer poll;
    // A child of the main window, which deletes it when it goes first.
    QPointer<QProgressDialog> dialog;
    // The panel that was disabled for the import, to be enabled again if it still exists by then.
    QPointer<QWidget> blocked;

    // The pointer is null when the main window has already deleted the dialog, and deleting null
    // does nothing. The thread must have been joined before this runs, since destroying a joinable
    // std::thread ends the program.
    ~ImportRun() { delete dialog.data(); }
};

// --- Class-wide state --------------------------------------------------------------------------------------

QVariantMap& ZQRContactsListClass::LocalPhoneBooks() {
    // Maps a folder's name to its list of entries. Whoever inserts or removes here calls
    // LocalPhoneBooksChanged() afterwards, as CanSearchWithoutRebuild() trusts that counter.
    static QVariantMap books;
    return books;
}

// Maps a folder to the place its damaged book was moved to. A null value means that moving failed:
// the file is still in its place and must not be written over (IsWritableFolder).
QMap<QString, QString>& ZQRContactsListClass::DamagedBooks() {
    static QMap<QString, QString> damaged;
    return damaged;
}

// Maps the display name of a modem book to its source. SourceForFolder() looks up the folders
// "SIM" and "Device" here, while local folders are their own source.
QVariantMap& ZQRContactsListClass::FolderSourceDict() {
    static QVariantMap sources;
    return sources;
}

QVariantList ZQRContactsListClass::CurrentModemPhonebooks() {
    QVariantList found;
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (modem) {
        // The engine's build is used here as a walk over the books: the filter notes those that
        // belong to this modem and answers false for each, so no entry is collected.
        const std::optional<QVariantList> built =
            ZQRContacts_BuildPhonebook([&found, modem](const QVariantMap& book, const QVariantMap* entry) {
                // The collecting filter accepts no book, so the engine never hands it an entry.
                QRV_Assert(entry == nullptr);
                if (QRV_Framework_Phonebook_CheckPhone(book, modem))
                    found.append(QVariantMap{
                        {QRV_Phonebook_Source_Key, book.value(QRV_Phonebook_Source_Key)},
                        {QRV_Phonebook_ID_Key, book.value(QRV_Phonebook_ID_Key)},
                        {QStringLiteral("Display Name"), QRV_Framework_Phonebook_DisplayName(book)}});
                return false;
            });
        QRV_Assert(!built || built->isEmpty());
    }
    // The SIM and device folders name the current modem's books only: a book of another SIM or modem
    // (one read earlier, or loaded from its file) is never shown or counted in their place, also while
    // this modem's book is still being read.
    for (const QString& name : {listSimDisplayName(), listDeviceDisplayName()})
        FolderSourceDict().remove(name);
    // Only now are the names filled in again. A book the modem does not offer stays without a
    // source, and its folder then shows no entries.
    for (const QVariant& value : std::as_const(found)) {
        const QVariantMap book = value.toMap();
        if (book.isEmpty()) continue;
        FolderSourceDict().insert(book.value(QStringLiteral("Display Name")).toString(),
                                  book.value(QRV_Phonebook_Source_Key));
    }
    return found;
}

void ZQRContactsListClass::LocalPhoneBooksChanged() {
    ++s_listBooksGeneration;
}

bool ZQRContactsListClass::NewContactAdding() {
    return s_listNewContactAdding;
}

// A new contact stands at the front of the book, so the first entry is enough to look at. It is
// known by the two placeholder texts, not by a flag, and so is found whatever folder is shown.
bool ZQRContactsListClass::NewContactPlaceholderInBook(const QString& folder) {
    const QVariantList book = LocalPhoneBooks().value(folder).toList();
    if (book.isEmpty()) return false;
    const QVariantMap first = book.first().toMap();
    return ZQRContacts_EntryName(first) == QRV_Framework_GetString(listPlaceholderNameText) &&
           ZQRContacts_EntryNumber(first) == QRV_Framework_GetString(listPlaceholderNumberText);
}

ZQRContactsListClass::FileRequester& ZQRContactsListClass::FileRequesterHook() {
    // Handed out by reference, so the function can be replaced by another one. An empty path is
    // taken by the callers as a cancelled dialog; for saving, the folder argument also carries the
    // suggested file name.
    static FileRequester requester = [](bool save, const QString& title, const QString& folder) {
        const QString filter = QStringLiteral("CSV (*.csv *.CSV)");
        // A dialog of the main window: over it and above it, also while it is kept in front.
        QWidget* owner = ZQRMain ? ZQRMain->QRV_Framework_Project_Get_MainWindow() : nullptr;
        return save ? QFileDialog::getSaveFileName(owner, title, folder, filter)
                    : QFileDialog::getOpenFileName(owner, title, folder, filter);
    };
    return requester;
}

// --- Set-up ------------------------------------------------------------------------------------------------

ZQRContactsListClass::ZQRContactsListClass() {
    // The tables are class-wide and may still hold what an earlier list left: they are emptied
    // before the books are read from their files.
    LocalPhoneBooks().clear();
    LocalPhoneBooksChanged();
    DamagedBooks().clear();
    FolderSourceDict().clear();
    for (const QString& name : {kListOrderButton, kListNewContact, kListImport, kListExport}) {
        if (QObject* control = ZQR_GUIObject<QObject>(name)) {
            QRV_Framework_GUI_SetTarget(control, this);
            QRV_Framework_GUI_SetAction(control, &QRV_Framework_GUIAction);
        }
    }
    m_collectionView = ZQR_GUIObject<QRV_Framework_CollectionView>(kListCollectionView);
    if (m_collectionView) {
        m_collectionView->setDelegate(this);
        m_collectionView->setSelectable(true);
        ZQRContacts_ShowMoreOnScrolling(m_collectionView, this, [this] { ShowMoreEntries(); });
    }
    m_search = ZQR_GUIObject<QLineEdit>(kListSearch);
    if (m_search)
        connect(m_search, &QLineEdit::textChanged, this, [this] { controlTextDidChange(m_search); });
    bEditingContact = false;
    // The books come first, since the list below is built from the table they are read into.
    LoadLocalPhoneBookEntries();
    UpdateEntryList();
    bAddingImportedContacts = false;
    QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQR_OpenNewSMS_Key);
    FilterString.clear();
    // Told the current modem at once (as the loop comes round), so the books are read right after start.
    m_modemSubscription = QRV_Framework_DivertSubscription(
        QRV_Framework_Storage::Class_CreateNode(kListModems)->Subscribe(kListCurrentModemChanged), this);
    // Made once here but registered only while there is unsaved work (UpdateQuitHandler).
    m_quitParticipant = std::make_shared<ListQuitParticipant>(this);
}

// The import's thread uses this object and its ImportRun, so it is joined before either goes. A
// FinishImport() call still queued for this object is dropped by Qt together with it.
ZQRContactsListClass::~ZQRContactsListClass() {
    if (m_import) {
        // The book is written whole or not at all: a write under way is let finish.
        m_import->progress.stop.store(true);
        if (m_import->thread.joinable()) m_import->thread.join();
        m_import.reset();
    }
    // A quit that waits for this list gets its key back, as nobody would be left to answer it
    // later.
    if (m_quitWaiting && QRV_Framework_Project::CurrentProject())
        QRV_Framework_Project::QuitCleanupComplete_withStatus(std::exchange(m_quitWaiting, {}), 1);
    if (m_quitHandler) QRV_Framework_Project::RemoveQuitHandler(std::exchange(m_quitHandler, {}));
    m_modemSubscription.reset();
    GlobalSubscriptions.clear();
    // Taken back only when this list is still the delegate; another object may have taken its
    // place.
    if (m_collectionView && m_collectionView->delegate() == this) m_collectionView->setDelegate(nullptr);
}

// --- Following the modem -----------------------------------------------------------------------------------

void ZQRContactsListClass::DeviceChanged() {
    // Dropped before the modem is asked for, so that nothing of the former modem is followed, also
    // when there is no modem now.
    GlobalSubscriptions.clear();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    GlobalSubscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_Phonebook_Key));
    for (const QString& key :
         {QRV_Framework_SIM_State_Key, QRV_Framework_SIM_CSCS_Key, QRV_Framework_Network_CREG_Key})
        GlobalSubscriptions.push_back(modem->Subscribe(key));
    QRV_Framework_DivertSubscriptions(GlobalSubscriptions, this);
}

// Three senders are told apart: the modems node for a change of the current modem, the root
// storage for the phonebooks, and the current modem for its SIM and network state. A message from
// another modem matches none of them.
void ZQRContactsListClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                       const QString& element,
                                                                       const QVariant& value) {
    if (!node) return;
    if (element == kListCurrentModemChanged && node->GetPath() == kListModems) {
        DeviceChanged();
        UpdateContacts();
    } else if (node == QRV_Framework_Root_Storage && element == QRV_Framework_Phonebook_Key) {
        // A book the modem finished reading after the panel took its table (at start-up the SIM's book
        // comes seconds after the SIM is ready) only now has a source for its folder.
        ReadPhonebookTable();
        ResetSearchEntries();
        UpdateContactsListForSearchFields();
        UpdateFolderList();
    } else if (node == QRV_Framework_GetModem()) {
        // Of the SIM's states only 3 renews the list, the same value UpdateEntryList() takes as
        // ready. A missing value becomes -1 and so is no ready SIM.
        if (element == QRV_Framework_SIM_State_Key && QRV::toInt64(value, -1) != 3) return;
        UpdateContacts();
    }
}

// The order counts: the first call reads books and sources, the second builds the list from them,
// and the folder list follows with what is known by then.
void ZQRContactsListClass::UpdateContacts() {
    UpdateContactsList();
    UpdateEntryList();
    UpdateFolderList();
}

// Selection and search are dropped first, since they belong to the contacts shown before; the
// remembered item may not survive the new list. This method fills the tables only, and the caller
// has to rebuild the list.
void ZQRContactsListClass::UpdateContactsList() {
    EndNewContact();
    m_selectedEntry.clear();
    SelectedItem = nullptr;
    ResetSearchEntries();
    ReadPhonebookTable();
    LoadLocalPhoneBookEntries();
}

// Sorts by the engine's order of storage IDs, so the books do not depend on the order in which the
// modem reported them.
void ZQRContactsListClass::ReadPhonebookTable() {
    m_phonebooks = CurrentModemPhonebooks();
    std::stable_sort(m_phonebooks.begin(), m_phonebooks.end(), [](const QVariant& a, const QVariant& b) {
        return QRV_Framework_Phonebook_StorageSortFunction(a.toMap().value(QRV_Phonebook_ID_Key).toString(),
                                                           b.toMap().value(QRV_Phonebook_ID_Key).toString());
    });
}

// --- Local books -------------------------------------------------------------------------------------------

void ZQRContactsListClass::LoadLocalPhoneBookEntries() {
    for (const QString& folder : ZQRContactFoldersDataSource::GetInstance()->FolderNames()) {
        if (listIsModemFolder(folder)) continue;
        const QString path = ZQRContacts_LocalBookPath(folder);
        bool damaged = false;
        const std::optional<QVariantList> book = ZQRContacts_ReadLocalBook(path, &damaged);
        if (damaged) {
            // The user's contacts are kept for them to mend: moved aside, or when that fails left where
            // they are and the folder is not written at all.
            DamagedBooks().insert(folder, ZQRContacts_SetBookAside(path));
            TellDamagedBook(folder, true);
            continue;
        }
        // A missing or empty book leaves the table as it is. That is enough for a folder never
        // loaded, because looking it up in the table gives an empty list.
        if (book && !book->isEmpty()) {
            LocalPhoneBooks().insert(folder, *book);
            LocalPhoneBooksChanged();
        }
    }
}

// Writes the book of each local folder the table knows, not just the one that changed. One failure
// makes the answer false, but the remaining books are still written.
bool ZQRContactsListClass::SaveLocalPhoneBookEntries() {
    bool saved = true;
    for (const QString& folder : ZQRContactFoldersDataSource::GetInstance()->FolderNames()) {
        // A folder without an entry in the table is passed over: writing its empty list would wipe
        // a file whose contacts were not loaded.
        if (listIsModemFolder(folder) || !LocalPhoneBooks().contains(folder)) continue;
        if (!IsWritableFolder(folder)) {
            saved = false;
            continue;
        }
        const QString path = ZQRContacts_LocalBookPath(folder);
        if (!ZQRContacts_WriteLocalBook(path, LocalPhoneBooks().value(folder).toList())) saved = false;
    }
    // Done after a failure as well. It builds m_entries and the items anew, so a caller must not
    // go on with an index or an item it took before saving.
    UpdateContactsListForSearchFields();
    return saved;
}

// A folder is writable when its book was not damaged, or when the damaged file was moved aside and
// its place is free again.
bool ZQRContactsListClass::IsWritableFolder(const QString& folder) {
    const auto damaged = DamagedBooks().constFind(folder);
    return damaged == DamagedBooks().constEnd() || !damaged->isNull();
}

// Does nothing for a folder whose book is sound. The two texts differ in the path they name: the
// file still in its place, or the one it was moved to.
void ZQRContactsListClass::TellDamagedBook(const QString& folder, bool later) {
    const auto damaged = DamagedBooks().constFind(folder);
    if (damaged == DamagedBooks().constEnd()) return;
    const QString text =
        damaged->isNull() ? QRV_Format(QRV_Framework_GetString(listBookUnreadableText).toUtf8().constData(),
                                       folder, ZQRContacts_LocalBookPath(folder))
                          : QRV_Format(QRV_Framework_GetString(listBookSetAsideText).toUtf8().constData(),
                                       folder, *damaged);
    if (later)
        // Told once the window shows (the panel may still be being made).
        QTimer::singleShot(0, this, [this, text] { setStatusText(text, false, true); });
    else
        setStatusText(text, false, true);
}

// --- The current view --------------------------------------------------------------------------------------

QString ZQRContactsListClass::SelectedFolder() const {
    // Gives a null string unless exactly one row is selected. The other methods read that null as
    // "no folder picked", so it must not be turned into an empty name.
    QRV_Framework_GUI_Listview* list = m_folders ? m_folders->List() : nullptr;
    if (!list || !list->selectionModel()) return QString();
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    if (rows.size() != 1) return QString();
    // The row of the view is translated into the model's row first, since that is what the folder
    // source counts by.
    const QVariantMap folder = ZQRContactFoldersDataSource::GetInstance()->GetContactFolderForIndex(
        unsigned(list->rowsModelRow(rows.first().row())));
    return folder.isEmpty() ? QString() : folder.value(ContactFolderNameLabel).toString();
}

// For "SIM" and "Device" the answer is empty as long as the modem's book is not known, for
// instance while it is still being read.
QString ZQRContactsListClass::SourceForFolder(const QString& folder) const {
    if (folder == kListSIM) return FolderSourceDict().value(listSimDisplayName()).toString();
    if (folder == kListDevice) return FolderSourceDict().value(listDeviceDisplayName()).toString();
    return folder;
}

// Null means either no folder picked or a modem folder without a known source; for the callers
// both come to the same, as nothing can be added or deleted there.
QString ZQRContactsListClass::GetCurrentSource() const {
    const QString folder = SelectedFolder();
    if (folder.isNull()) return QString();
    const QString source = SourceForFolder(folder);
    return source.isEmpty() ? QString() : source;
}

// Needs a known source and refuses "ALL". Whether a SIM or device still has room is a separate
// question (IsStorageFullInSource).
bool ZQRContactsListClass::IsEditableSource() const {
    const QString source = GetCurrentSource();
    return !source.isEmpty() && source != kListAll;
}

QString ZQRContactsListClass::SearchText() const {
    return m_search ? m_search->text() : QString();
}

QVariantList ZQRContactsListClass::BuildEntries(const QString& source, const QString& filter) const {
    // Without this, a book that has no source at all would equal the empty source and be taken.
    if (source.isEmpty()) return {};
    const std::optional<QVariantList> entries =
        ZQRContacts_BuildPhonebook([source, filter](const QVariantMap& book, const QVariantMap* entry) {
            // The engine asks in two ways: without an entry, whether the book is wanted; with one,
            // whether that entry of a wanted book is.
            if (!entry) return book.value(QRV_Phonebook_Source_Key).toString() == source;
            return listMatches(*entry, filter);
        });
    return entries.value_or(QVariantList());
}

// Builds m_entries anew for one of three cases: a modem folder, a local folder, or no folder
// picked. Then it sorts and shows them and sets the buttons to what the folder allows. Items and
// selection are renewed by it, and an edit under way ends.
void ZQRContactsListClass::UpdateEntryList() {
    const QString folder = SelectedFolder();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const bool simReady = modem && QRV::toInt64(modem->objectForKey(QRV_Framework_SIM_State_Key), -1) == 3;
    auto* newButton = ZQR_GUIObject<QWidget>(kListNewContact);
    auto* importButton = ZQR_GUIObject<QWidget>(kListImport);
    auto* exportButton = ZQR_GUIObject<QWidget>(kListExport);
    // The phonebooks of a modem with a web interface are not read: its folders say so, and offer no
    // change that could only fail.
    const bool webModem = ZQR_CurrentModemHasWebInterface();
    const auto showModemNotice = [](bool shown) {
        if (auto* notice = ZQR_GUIObject<QWidget>(kListModemNotice)) notice->setHidden(!shown);
    };
    // Only the modem's folders are emptied here: local folders need neither a modem nor a SIM and
    // go on below.
    if ((!simReady || webModem) && listIsModemFolder(folder)) {
        showModemNotice(webModem);
        m_entries.clear();
        m_shown.clear();
        if (m_collectionView) m_collectionView->setContent({});
        if (newButton) newButton->setEnabled(false);
        if (importButton) importButton->hide();
        if (exportButton) exportButton->hide();
        return;
    }
    // The items about to be made know nothing of an edit or a placeholder of the old ones, so this
    // state is dropped before they are built.
    EndNewContact();
    bEditingContact = false;
    s_listNewContactAddedAlready = false;
    const QString search = SearchText();
    bSearchingContact = !search.isEmpty();
    // Left null for modem folders, so that CanSearchWithoutRebuild() cannot mistake one for the
    // local book it last built.
    m_builtFolder = listIsModemFolder(folder) ? QString() : folder;
    m_builtData = nullptr;
    bool importShown = false;
    // Without a modem there is nothing to export from its folders; a local folder shows the button
    // in either case.
    bool exportShown = bool(modem);
    if (listIsModemFolder(folder)) {
        FilterString = search;
        // The search is already applied while building. ShowEntries() filters once more, which
        // takes nothing further away.
        m_entries = BuildEntries(SourceForFolder(folder), FilterString);
        FilterString.clear();
    } else if (!folder.isNull()) {
        m_entries = LocalPhoneBooks().value(folder).toList();
        // Lists are shared, not copied, by Qt, so at this moment m_entries and the table hold the
        // same data. Its address and the generation later tell whether the table still has the
        // very book shown. The pointer is only compared, not read through.
        m_builtData = m_entries.constData();
        m_builtGeneration = s_listBooksGeneration;
        importShown = exportShown = true;
        // Told when the folder is entered, not at each rebuild: the remembered name changes only
        // when another local folder is shown.
        if (folder != m_toldDamaged && DamagedBooks().contains(folder)) TellDamagedBook(folder, false);
        m_toldDamaged = folder;
    } else {
        FilterString = search;
        // With no folder picked the SIM's contacts, the device's and those of "PC" are joined in
        // this order; sorting mixes them afterwards.
        m_entries = BuildEntries(SourceForFolder(kListSIM), FilterString);
        m_entries += BuildEntries(SourceForFolder(kListDevice), FilterString);
        m_entries += LocalPhoneBooks().value(kListPC).toList();
        FilterString.clear();
    }
    // With no folder picked the modem's books are shown with the computer's: the notice stands over an
    // empty list only, never over contacts.
    showModemNotice(webModem && folder.isNull() && m_entries.isEmpty());
    if (importButton) importButton->setVisible(importShown);
    if (exportButton) exportButton->setVisible(exportShown);
    SortPhonebookEntries();
    bool canAdd = IsEditableSource();
    // A modem folder must also have a free place; a local folder is not tested for its size here.
    if (canAdd && listIsModemFolder(folder)) canAdd = !IsStorageFullInSource(folder);
    if (newButton) newButton->setEnabled(canAdd);
}

void ZQRContactsListClass::SortPhonebookEntries() {
    auto* order = ZQR_GUIObject<QRV_Button>(kListOrderButton);
    const bool descending = order && order->isChecked();
    // A book an import has just written comes sorted from the import's thread.
    ZQRContacts_ListOrder sorted;
    // The import's order is taken only when it has the direction of the button and belongs to
    // exactly the data now in m_entries. Otherwise the entries are sorted here on the window's
    // thread.
    if (m_presorted && m_presorted->descending == descending && m_presortedData &&
        m_presortedData == m_entries.constData())
        sorted = std::move(*m_presorted);
    else
        sorted = ZQRContacts_SortForList(m_entries, descending);
    // Used or not, the prepared order is dropped: it fits one state of the book, and a later list
    // must not find it.
    m_presorted.reset();
    m_presortedData = nullptr;
    m_entries = std::move(sorted.entries);
    m_searchKeys = std::move(sorted.searchKeys);
    // Remembered so that a search after the order button was switched is not answered from entries
    // in the old direction.
    m_builtDescending = descending;
    ShowEntries();
}

// Filters m_entries into m_shown and makes items for the first page only; the rest follow through
// ShowMoreEntries() when the list is scrolled.
void ZQRContactsListClass::ShowEntries() {
    const QString search = SearchText();
    // Keys and entries are matched by index. If their numbers differ, no match can be trusted and
    // the list is shown unfiltered.
    if (search.isEmpty() || m_searchKeys.size() != m_entries.size()) {
        m_shown = m_entries;
    } else {
        m_shown.clear();
        for (qsizetype i = 0; i < m_entries.size(); ++i)
            if (m_searchKeys.at(i).contains(search, Qt::CaseInsensitive)) m_shown.append(m_entries.at(i));
    }
    m_itemsMade = int(std::min<qsizetype>(m_shown.size(), ItemsPerPage));
    if (!m_collectionView) return;
    ZQRContacts_ShowInItems(m_collectionView, m_shown.mid(0, m_itemsMade));
    // Selecting the first entry makes it the one that the item's actions work on
    // (DisplayCurrentContact).
    if (!m_shown.isEmpty()) m_collectionView->setSelectionIndexes({0});
}

void ZQRContactsListClass::ShowMoreEntries() {
    // An item being edited would lose what was typed when the items are made again.
    if (!m_collectionView || m_itemsMade >= m_shown.size() || bEditingContact || s_listNewContactAdding)
        return;
    const QSet<int> selection = m_collectionView->selectionIndexes();
    // Grows by one page at most and stops at the number of hits: with 130 hits and 100 items a
    // page, 100 would become 130.
    m_itemsMade = int(std::min<qsizetype>(m_shown.size(), m_itemsMade + ItemsPerPage));
    m_collectionView->setContent(m_shown.mid(0, m_itemsMade));
    // Put back without a notification, as the user has picked nothing new; the indexes still fit,
    // because more entries are only added at the end.
    m_collectionView->SetSelectionIndexes_NoNotification(selection);
}

// True only when a local folder is shown, the table has not changed since, and the order button
// stands as it did. Then m_entries and m_searchKeys are still right and typing in the search field
// costs a filter, not a sort.
bool ZQRContactsListClass::CanSearchWithoutRebuild() const {
    const QString folder = SelectedFolder();
    if (folder.isNull() || listIsModemFolder(folder) || folder != m_builtFolder || !m_builtData) return false;
    auto* order = ZQR_GUIObject<QRV_Button>(kListOrderButton);
    if (m_builtGeneration != s_listBooksGeneration || (order && order->isChecked()) != m_builtDescending)
        return false;
    // A last check by address: a book that was replaced in the table lies elsewhere, even if the
    // counter had not been stepped.
    return LocalPhoneBooks().value(folder).toList().constData() == m_builtData;
}

// Takes the cheap way when only the search text can have changed, else the full rebuild. Both end
// an edit under way and renew the items.
void ZQRContactsListClass::UpdateContactsListForSearchFields() {
    if (CanSearchWithoutRebuild()) {
        // The folder's book is what the list was built from: only the filter changed.
        EndNewContact();
        bEditingContact = false;
        s_listNewContactAddedAlready = false;
        bSearchingContact = !SearchText().isEmpty();
        ShowEntries();
        if (auto* newButton = ZQR_GUIObject<QWidget>(kListNewContact))
            newButton->setEnabled(IsEditableSource());
    } else {
        UpdateEntryList();
    }
    auto* newButton = ZQR_GUIObject<QWidget>(kListNewContact);
    // A contact is added to the unfiltered list only; what the folder allows still holds.
    if (newButton && !SearchText().isEmpty()) newButton->setEnabled(false);
}

void ZQRContactsListClass::ResetSearchEntries() {
    if (m_search && !m_search->text().isEmpty()) {
        // Clearing the field would signal a change and rebuild the list in the middle of the
        // caller's work, before its tables are ready; the callers rebuild it themselves.
        const QSignalBlocker quiet(m_search);
        m_search->clear();
    }
    bSearchingContact = false;
}

void ZQRContactsListClass::controlTextDidChange(QObject* field) {
    if (field != m_search || !m_search) return;
    UpdateContactsListForSearchFields();
    // Every new search shows its first hits.
    ZQRContacts_ScrollToTop(m_collectionView);
}

// Without a modem the answer is "full", so nothing can be added. Without a known total it is "not
// full", and the modem's own answer to the change decides. With 250 places, 250 used is full and
// 249 is not.
bool ZQRContactsListClass::IsStorageFullInSource(const QString& folder) const {
    if (!QRV_Framework_GetModem()) return true;
    const QString source = SourceForFolder(folder);
    const QVariantMap info = QRV_Framework_Phonebook_GetInfoForSource(source);
    if (!info.contains(QRV_Phonebook_EntriesTotal_Key)) return false;
    const qint64 used = QRV::toInt64(info.value(QRV_Phonebook_EntriesUsed_Key));
    const qint64 total = QRV::toInt64(info.value(QRV_Phonebook_EntriesTotal_Key));
    if (used < total) return false;
    QRV_Log(QRV_Log_Trace, "Contacts - IsStorageFullInSource Storage of %@ is full - used - %d,total - %d",
            source, used, total);
    return true;
}

// Compares the maker's name the modem reported. A modem that has not reported one yet counts as
// none of these, so ScheduleFolderUpdate() uses its short delay.
bool ZQRContactsListClass::IsDLinkDevice() const {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return false;
    const QVariant value = modem->objectForKey(QRV_Framework_Modem_CGMI_Key);
    if (!QRV::isString(value)) return false;
    QRV_Log(QRV_Log_Trace, "IsDLinkDevice - CGMI - %@", value);
    return value.toString() == QLatin1String("MTK1") || value.toString() == QLatin1String("D_Link");
}

void ZQRContactsListClass::UpdateFolderList() {
    if (m_folders) m_folders->Reload();
}

void ZQRContactsListClass::SelectFolderOnOpening() {
    QRV_Framework_GUI_Listview* list = m_folders ? m_folders->List() : nullptr;
    // A folder already picked is kept, so calling this again does not move the user's choice.
    if (!list || !SelectedFolder().isNull()) return;
    // The list shows the contacts of a folder that is selected, so that adding a contact and the actions
    // of its rows work at once: the SIM's where it can be read, else the computer's own.
    const QStringList names = ZQRContactFoldersDataSource::GetInstance()->FolderNames();
    if (names.isEmpty()) return;
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const bool simReady = modem && QRV::toInt64(modem->objectForKey(QRV_Framework_SIM_State_Key), -1) == 3;
    int row = int(names.indexOf(simReady ? kListSIM : kListPC));
    // The wanted folder may be missing from the list; the first one is picked then.
    if (row < 0) row = 0;
    list->SelectRow(list->viewRow(row));
}

void ZQRContactsListClass::ScheduleFolderUpdate() {
    // The counts are asked for later and not at once, to give the modem time to bring its own up
    // to date. The timer belongs to this list, so it does not fire after the list is gone.
    QTimer::singleShot(IsDLinkDevice() ? 5000 : 1000, this, [this] { UpdateFolderList(); });
}

void ZQRContactsListClass::setStatus(int text, bool forSometime, bool isWarning) {
    setStatusText(QRV_Framework_GetString(text), forSometime, isWarning);
}

// With forSometime the text stands at once and the timer empties the line again. Otherwise the
// line is emptied first and the timer brings the text, which then stays until another one follows.
void ZQRContactsListClass::setStatusText(const QString& text, bool forSometime, bool isWarning) {
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kListStatus);
    if (!status) return;
    status->setTextColor(isWarning ? ZQR_RedTextColor : ZQR_BlackTextColor);
    if (forSometime) {
        status->setString(text);
        status->SetTimer(5.0, QString());
    } else {
        status->setString(QString());
        status->SetTimer(1.0, text);
    }
}

// --- Items -------------------------------------------------------------------------------------------------

void ZQRContactsListClass::QRV_Framework_CollectionView_InitGUIforItem(
    QRV_Framework_CollectionView_Item* item, QRV_Framework_SkinnedView*,
    const QRV_Framework_GUIObjectsRef& objects) {
    if (!objects) return;
    for (const QString& name : {kListLabelName, kListLabelNumber}) {
        auto* label = dynamic_cast<QRV_Framework_GUI_TextView*>(objects->object(name));
        if (!label) continue;
        // This signal also comes when the program fills the label; textDidChange() tells that from
        // typing by m_fillingItem.
        connect(label, &QRV_Framework_GUI_TextView::textChanged, this,
                [this, label] { textDidChange(label); });
    }
    const std::pair<const QString&, int> buttons[] = {{kListDeleteButton, listTooltipDelete},
                                                      {kListSaveButton, listTooltipSave},
                                                      {kListModifyButton, listTooltipModify},
                                                      {kListSMSButton, listTooltipSMS}};
    for (const auto& [name, tooltip] : buttons) {
        auto* button = dynamic_cast<QWidget*>(objects->object(name));
        if (!button) continue;
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &QRV_Framework_GUIAction);
        button->setToolTip(QRV_Framework_GetString(tooltip));
        // Hidden until the item is selected, when DisplayCurrentContact() shows the buttons that
        // fit its state.
        button->hide();
    }
    Q_UNUSED(item);
}

// Opens or closes both text fields of an item. It changes neither the entry nor the buttons, so
// callers pair it with ShowItemButtons().
void ZQRContactsListClass::SetItemEditable(QRV_Framework_CollectionView_Item* item, bool editable) {
    for (const QString& name : {kListLabelName, kListLabelNumber}) {
        auto* label = listItemObject<QRV_Framework_GUI_TextView>(item, name);
        if (!label) continue;
        // The field's editor is made when it is first edited; a field only shown has none.
        const bool hadEditor = label->hasEditor();
        label->setEditable(editable);
        label->setSelectable(editable);
        label->setBackgroundColor(editable ? QColor(Qt::white) : QColor());
        // Only an editor that the call above has just made is set up; one that was there before
        // has had this done.
        if (label->hasEditor() && !hadEditor) {
            // Tab moves between the fields and Return saves: neither becomes part of a name or number.
            label->editor()->setTabChangesFocus(true);
            label->editor()->installEventFilter(this);
        }
        if (label->hasEditor()) label->editor()->setFrameShape(editable ? QFrame::Box : QFrame::NoFrame);
        if (editable) {
            label->setFocusPolicy(Qt::StrongFocus);
        }
    }
    if (editable) {
        // What is typed first replaces the name (a new contact's placeholder), as Tab selects the field
        // it moves to.
        if (auto* name = listItemObject<QRV_Framework_GUI_TextView>(item, kListLabelName)) {
            // The focus comes last, once both fields are editable: Tab passes over a field that is
            // still read-only.
            name->setFocus();
            name->editor()->selectAll();
        }
    }
}

// Three states are in use: shown and selected (modify, delete, SMS), being edited (save, delete,
// SMS) and not selected (none). Delete and SMS go together as "others".
void ZQRContactsListClass::ShowItemButtons(QRV_Framework_CollectionView_Item* item, bool modify, bool save,
                                           bool others) {
    if (auto* button = listItemObject<QWidget>(item, kListModifyButton)) button->setVisible(modify);
    if (auto* button = listItemObject<QWidget>(item, kListSaveButton)) button->setVisible(save);
    if (auto* button = listItemObject<QWidget>(item, kListDeleteButton)) button->setVisible(others);
    if (auto* button = listItemObject<QWidget>(item, kListSMSButton)) button->setVisible(others);
}

void ZQRContactsListClass::QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) {
    if (!item) return;
    const QVariantMap entry = item->representedObject().toMap();
    auto* name = listItemObject<QRV_Framework_GUI_TextView>(item, kListLabelName);
    auto* number = listItemObject<QRV_Framework_GUI_TextView>(item, kListLabelNumber);
    // The item being edited holds text that is not in its entry yet: it is cleaned in place and
    // not filled from the entry, which would undo the typing.
    if ((bEditingContact && item == SelectedItem) || entry.isEmpty()) {
        // Cleaning what the user types: the number keeps digits, ":" and ";" and a "+" in front; erasing
        // one character of the placeholder name empties the field.
        m_fillingItem = true;
        const QString numberPlaceholder = QRV_Framework_GetString(listPlaceholderNumberText);
        if (number && number->string() != numberPlaceholder) {
            const QString typed = number->string();
            // What is typed into the placeholder replaces it, "+" first included.
            const QString clean =
                getNumberStringFromStringValue(listTypedIntoPlaceholder(typed, numberPlaceholder))
                    .left(ZQRContacts_MaxNumberLength);
            // Written back only when cleaning changed something, because setting the text moves
            // the cursor. Typing "a" after "12" gives "12a", which is set back to "12" with the
            // cursor at the end.
            if (clean != typed) {
                number->setPlainText(clean);
                number->editor()->moveCursor(QTextCursor::End);
            }
        }
        const QString placeholder = QRV_Framework_GetString(listPlaceholderNameText);
        if (name && name->string() == placeholder.left(placeholder.size() - 1)) name->setPlainText(QString());
        if (name) {
            // A name is one line of a phonebook's length, whatever is pasted.
            const QString typed = name->string();
            QString clean = typed;
            clean.replace(QRegularExpression(QStringLiteral("[\\t\\r\\n\\x{2028}\\x{2029}]")),
                          QStringLiteral(" "));
            clean = ZQRContacts_BoundedName(clean);
            // The same care for the cursor as with the number: a name that needs no cleaning is
            // not touched.
            if (clean != typed) {
                name->setPlainText(clean);
                name->editor()->moveCursor(QTextCursor::End);
            }
        }
        m_fillingItem = false;
    } else {
        m_fillingItem = true;
        if (number && entry.contains(QRV_Phonebook_Number_Key))
            number->setString(listOneLine(ZQRContacts_EntryNumber(entry), number));
        if (name && entry.contains(QRV_Phonebook_Name_Key))
            name->setString(listOneLine(ZQRContacts_EntryName(entry), name));
        m_fillingItem = false;
        // An item filled anew starts closed and without buttons; if it is selected,
        // DisplayCurrentContact() opens what belongs to it.
        SetItemEditable(item, false);
        ShowItemButtons(item, false, false, false);
    }
    if (auto* box = listItemObject<QRV_Box>(item, kListBox)) {
        if (const auto color = ZQR_GUIColor(item->isSelected() ? kListSelectedColor : kListUnselectedColor))
            box->setFillColor(*color);
    }
    if (auto* icon = listItemObject<QWidget>(item, kListSourceIcon)) icon->show();
}

void ZQRContactsListClass::QRV_Framework_CollectionView_SelectionChanged(
    QRV_Framework_CollectionView_Item* item) {
    // Moving the selection gives up an edit: what was typed is not saved, and scrolling may make
    // further items again.
    bEditingContact = false;
    DisplayCurrentContact(item);
}

// Makes the item the current one, on which modify, save, delete and SMS work. An item that is not
// selected is ignored, so a notice of deselection leaves the current one in place.
void ZQRContactsListClass::DisplayCurrentContact(QRV_Framework_CollectionView_Item* item) {
    if (!item || !item->isSelected()) return;
    // With no folder picked the list joins several books and offers no buttons, since a change
    // needs one folder to go to.
    if (!SelectedFolder().isNull()) {
        // While a contact is being added the first item is its placeholder and opens for typing at
        // once; the other items only show their buttons.
        if (m_collectionView && item == m_collectionView->itemAtIndex(0) && s_listNewContactAdding) {
            ShowItemButtons(item, false, true, true);
            SetItemEditable(item, true);
        } else {
            ShowItemButtons(item, true, false, true);
        }
    }
    SelectedItem = item;
    // Taken from the item and not from its labels, whose texts may be elided.
    m_selectedEntry = item->representedObject().toMap();
    // From here on SaveContact() has a selected entry to work on, and NewContact() is free to
    // begin anew, as it refuses while a source is noted.
    NewEntrySource.clear();
}

// Answers typing only: texts set by the program, read-only fields and fields of items other than
// the current one are passed over.
void ZQRContactsListClass::textDidChange(QObject* label) {
    if (m_fillingItem) return;
    auto* text = qobject_cast<QRV_Framework_GUI_TextView*>(label);
    if (!text || text->isReadOnly() || !SelectedItem) return;
    if (ItemOf(label) != SelectedItem) return;
    // Has to be set before the call below, which would otherwise fill the item from its entry and
    // lose what was typed.
    bEditingContact = true;
    QRV_Framework_CollectionView_UpdateItem(SelectedItem);
}

bool ZQRContactsListClass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    // The keys reach a field's editor.
    auto* field = watched ? qobject_cast<QRV_Framework_GUI_TextView*>(watched->parent()) : nullptr;
    QRV_Framework_CollectionView_Item* item = field ? ItemOf(field) : nullptr;
    if (!item || field->isReadOnly()) return QObject::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    auto* name = listItemObject<QRV_Framework_GUI_TextView>(item, kListLabelName);
    auto* number = listItemObject<QRV_Framework_GUI_TextView>(item, kListLabelNumber);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return saves the contact, as its save button does.
        if (QObject* save = item->GUIObjects()->object(kListSaveButton)) {
            // A hidden save button means that there is nothing to save in this state; the key then
            // does nothing.
            if (auto* button = qobject_cast<QWidget*>(save); button && !button->isHidden()) SaveContact(save);
        }
        // Swallowed in either case, so that no line break gets into the name or number.
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
        // There are just two fields, so Tab and Backtab both lead to the other one.
        QRV_Framework_GUI_TextView* next = field == name ? number : name;
        if (next && !next->isReadOnly()) {
            next->setFocus(key->key() == Qt::Key_Tab ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            next->editor()->selectAll();
        }
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

// Keeps the characters with codes 48 to 59, which are the digits, ":" and ";", and a "+" at the
// very start: "+49 (30);5" becomes "+4930;5".
QString ZQRContactsListClass::getNumberStringFromStringValue(const QString& string) {
    QString result;
    result.reserve(string.size());
    for (qsizetype i = 0; i < string.size(); ++i) {
        const QChar c = string.at(i);
        if ((c.unicode() >= 48 && c.unicode() <= 59) || (i == 0 && c == u'+')) result.append(c);
    }
    return result;
}

// Gives null for a sender that is no widget; GUIAction() and the key handling use this to find out
// whether a control belongs to a list item.
QRV_Framework_CollectionView_Item* ZQRContactsListClass::ItemOf(QObject* sender) const {
    auto* widget = qobject_cast<QWidget*>(sender);
    return widget ? QRV_Framework_CollectionView::ItemForGUIObject(widget) : nullptr;
}

// --- Controls ----------------------------------------------------------------------------------------------

void ZQRContactsListClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kListOrderButton)) {
        // The placeholder is taken out before sorting. Otherwise it would land among the contacts,
        // while other methods expect it at the front.
        if (PlaceholderInList()) {
            m_entries.removeFirst();
            s_listNewContactAddedAlready = false;
        }
        SortPhonebookEntries();
    } else if (sender == ZQR_GUIObject<QObject>(kListNewContact)) {
        // Set before NewContact(), because the first item opens for typing only if the flag stands
        // when that item gets selected.
        s_listNewContactAdding = true;
        NewContact(QString(), QString());
    } else if (sender == ZQR_GUIObject<QObject>(kListImport)) {
        ImportContacts();
    } else if (sender == ZQR_GUIObject<QObject>(kListExport)) {
        ExportContacts();
    } else if (sender == ZQR_GUIObject<QObject>(kListSheetYes)) {
        // The question is closed first, so that it does not stand over the list while the contact
        // is being deleted.
        SheetDidEnd(ZQR_GUIObject<QWidget>(kListSheet), 2);
        _DeleteContact();
    } else if (sender == ZQR_GUIObject<QObject>(kListSheetNo) ||
               sender == ZQR_GUIObject<QObject>(kListSheetClose)) {
        SheetDidEnd(ZQR_GUIObject<QWidget>(kListSheet), 2);
    } else if (QRV_Framework_CollectionView_Item* item = ItemOf(sender)) {
        // Items carry buttons of the same names, so the sender is compared with the objects of its
        // own item and not looked up by name in the window.
        if (sender == item->GUIObjects()->object(kListDeleteButton))
            DeleteContact(sender);
        else if (sender == item->GUIObjects()->object(kListSaveButton))
            SaveContact(sender);
        else if (sender == item->GUIObjects()->object(kListModifyButton))
            ModifyContact(sender);
        else if (sender == item->GUIObjects()->object(kListSMSButton))
            SendSMSToContact(sender);
    }
}

// --- Editing -----------------------------------------------------------------------------------------------

QVariantMap ZQRContactsListClass::Placeholder() const {
    return ZQRContacts_MakeEntry(QRV_Framework_GetString(listPlaceholderNameText),
                                 QRV_Framework_GetString(listPlaceholderNumberText));
}

// The second test guards the callers that take the first entry away or compare with it.
bool ZQRContactsListClass::PlaceholderInList() const {
    return s_listNewContactAddedAlready && !m_entries.isEmpty();
}

void ZQRContactsListClass::EndNewContact() {
    NewEntrySource.clear();
}

// Puts a placeholder at the front of the list by way of SaveContact(nullptr) and then writes the
// given texts into its fields. A null text leaves the placeholder standing, while an empty one
// would clear the field.
void ZQRContactsListClass::NewContact(const QString& name, const QString& number) {
    // A noted source means that an addition is already under way; a second click must not put in
    // another placeholder.
    if (!NewEntrySource.isEmpty()) return;
    const QString source = GetCurrentSource();
    if (source.isEmpty()) return;
    NewEntrySource = source;
    // With no selected entry SaveContact() inserts instead of changing one. When the placeholder
    // is already there the selection stays, so that it is not lost to the user.
    if (!s_listNewContactAddedAlready) {
        m_selectedEntry.clear();
        SelectedItem = nullptr;
    }
    SaveContact(nullptr);
    QRV_Framework_CollectionView_Item* first = m_collectionView ? m_collectionView->itemAtIndex(0) : nullptr;
    if (!name.isNull())
        if (auto* label = listItemObject<QRV_Framework_GUI_TextView>(first, kListLabelName))
            label->setPlainText(name);
    if (!number.isNull())
        if (auto* label = listItemObject<QRV_Framework_GUI_TextView>(first, kListLabelNumber))
            label->setPlainText(number);
    s_listNewContactAddedAlready = true;
}

// Goes to the SIM folder whatever was shown before. Selecting the folder comes first, since
// NewContact() takes its source from the selection; without a SIM folder nothing happens.
void ZQRContactsListClass::AddNewContact(const QString& name, const QString& number) {
    if (!SelectSIMFolder()) return;
    s_listNewContactAdding = true;
    NewContact(name, number);
}

bool ZQRContactsListClass::SelectSIMFolder() {
    QRV_Framework_GUI_Listview* list = m_folders ? m_folders->List() : nullptr;
    if (!list) return false;
    const QStringList names = ZQRContactFoldersDataSource::GetInstance()->FolderNames();
    const int row = int(names.indexOf(kListSIM));
    if (row < 0) return false;
    list->SelectRow(list->viewRow(row));
    return true;
}

void ZQRContactsListClass::ModifyContact(QObject*) {
    if (!SelectedItem) return;
    // The list shows names elided: the fields take the whole name and number for editing.
    const QVariantMap entry = SelectedItem->representedObject().toMap();
    if (!entry.isEmpty()) {
        // Keeps textDidChange() from taking these texts for typing and marking the contact as
        // edited.
        m_fillingItem = true;
        if (auto* name = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelName))
            name->setPlainText(ZQRContacts_EntryName(entry));
        if (auto* number = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelNumber))
            number->setPlainText(ZQRContacts_EntryNumber(entry));
        m_fillingItem = false;
    }
    // Opened only after the whole texts are in, so that the name gets selected in full and the
    // first key replaces all of it.
    SetItemEditable(SelectedItem, true);
    ShowItemButtons(SelectedItem, false, true, true);
}

// Notes a change as pending and gives the function that will take the engine's answer. An empty
// function means that no answer can come back on this thread, and nothing is noted then, as the
// quit would wait for it in vain.
std::function<void(const QVariant&)> ZQRContactsListClass::AnswerFor(ChangeKind kind, const QString& name) {
    // The answer comes back to a framework thread only; the program's main thread is one.
    if (!QRV_Framework_Thread::currentThread()) return {};
    // The answer carries this number and not a position, because other changes may be answered and
    // removed in between.
    const quint64 id = ++m_lastChange;
    m_pending.append({id, kind, name});
    UpdateQuitHandler();
    // The answer may arrive after the list is gone; the weak pointer turns it into nothing then.
    return [guard = QPointer<ZQRContactsListClass>(this), id](const QVariant& outcome) {
        if (guard) guard->ChangeAnswered(id, outcome);
    };
}

void ZQRContactsListClass::ChangeAnswered(quint64 id, const QVariant& outcome) {
    const auto it = std::find_if(m_pending.begin(), m_pending.end(),
                                 [id](const PendingChange& change) { return change.id == id; });
    // An answer that is not awaited, such as a second one for the same change, is ignored.
    if (it == m_pending.end()) return;
    const PendingChange change = *it;
    // Removed before anything else, so that UpdateQuitHandler() at the end sees only what is
    // really still open.
    m_pending.erase(it);
    const QVariantMap result = outcome.toMap();
    if (QRV::equal(result.value(QRV_Framework_Phonebook_Success_Key), true)) {
        // Now it is on the SIM or in the modem: said so, and the SMS lists take the new name.
        QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRContacts_EntryChanged);
        switch (change.kind) {
        case ChangeKind::Added:
            setStatus(listNewSavedText, true, false);
            ScheduleFolderUpdate();
            break;
        case ChangeKind::Changed:
            setStatus(listChangedSavedText, true, false);
            break;
        case ChangeKind::Deleted:
            setStatus(listDeletedText, true, false);
            ScheduleFolderUpdate();
            break;
        }
    } else {
        // The engine refused or the modem failed: the user must not believe the change was made.
        const int text = change.kind == ChangeKind::Deleted ? listDeleteRefusedText : listChangeRefusedText;
        setStatusText(QRV_Format(QRV_Framework_GetString(text).toUtf8().constData(),
                                 result.value(QRV_Framework_Phonebook_Reason_Key)),
                      true, true);
        // The list is built again from the books, so it shows the contact as it still is and not
        // as it was typed.
        UpdateEntryList();
    }
    UpdateQuitHandler();
}

// Called whenever a change or an import begins or ends. With work open it registers one quit
// handler at most; with none it releases a waiting quit and takes the handler back.
void ZQRContactsListClass::UpdateQuitHandler() {
    if (HasUnsavedWork()) {
        if (!m_quitHandler && QRV_Framework_Project::CurrentProject())
            m_quitHandler = QRV_Framework_Project::AddQuitHandler_UserData(m_quitParticipant, QVariant());
        return;
    }
    // Both members are emptied before the calls below, so if those lead back here, neither key is
    // given back twice.
    const QuitHandlerRef waiting = std::exchange(m_quitWaiting, {});
    const QuitHandlerRef handler = std::exchange(m_quitHandler, {});
    if (waiting) QRV_Framework_Project::QuitCleanupComplete_withStatus(waiting, 1);
    if (handler) QRV_Framework_Project::RemoveQuitHandler(handler);
}

void ZQRContactsListClass::WaitBeforeQuit(const QuitHandlerRef& key) {
    // The work may have ended between the quit's question and this call; the key goes back at once
    // then, since no later event would return it.
    if (!HasUnsavedWork()) {
        QRV_Framework_Project::QuitCleanupComplete_withStatus(key, 1);
        return;
    }
    // Asked again with the key already kept, there is nothing to add, and the message is not
    // started anew.
    if (m_quitWaiting == key) return;
    m_quitWaiting = key;
    // What the quit waits for is said, and logged in case the window is not looked at.
    QString text;
    if (!m_pending.isEmpty())
        text = QRV_Format(QRV_Framework_GetString(listQuitWaitsForChangeText).toUtf8().constData(),
                          m_pending.first().name);
    else
        text = QRV_Framework_GetString(listQuitWaitsForImportText);
    QRV_Log(QRV_Log_Trace, "Quitting waits: %@", text);
    setStatusText(text, false, false);
}

// Has two uses. Called by a button or by Return it saves what stands in the fields of the current
// item; called with null it inserts a placeholder, or the contact noted for importing, at the
// front. Which entry is touched depends on m_selectedEntry and, without one, on NewEntrySource.
void ZQRContactsListClass::SaveContact(QObject* sender) {
    QString name;
    QString number;
    const bool userCase = sender && SelectedItem;
    if (userCase) {
        auto* nameLabel = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelName);
        auto* numberLabel = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelNumber);
        name = nameLabel ? nameLabel->string() : QString();
        number = numberLabel ? numberLabel->string() : QString();
        // A placeholder left as it was counts as not filled in; saving it would make a contact out
        // of the hint.
        if (name.isEmpty() || name == QRV_Framework_GetString(listPlaceholderNameText)) {
            setStatus(listInvalidNameText, true, true);
            return;
        }
        if (number.isEmpty() || number == QRV_Framework_GetString(listPlaceholderNumberText)) {
            setStatus(listInvalidNumberText, true, true);
            return;
        }
        // The same rule as getNumberStringFromStringValue(), checked here because a stored number
        // shown for editing was not typed and so not cleaned: "+4912" passes, "49+12" and "49 12"
        // are refused.
        for (qsizetype i = 0; i < number.size(); ++i) {
            const char16_t c = number.at(i).unicode();
            if (!((c >= 48 && c <= 59) || (i == 0 && c == u'+'))) {
                setStatus(listInvalidNumberText, true, true);
                return;
            }
        }
        setStatus(listSavingText, false, false);
    } else if (bAddingImportedContacts) {
        name = ImportedContactName;
        number = ImportedContactNumber;
    } else {
        // The list has room for one placeholder only.
        if (PlaceholderInList()) return;
        name = QRV_Framework_GetString(listPlaceholderNameText);
        number = QRV_Framework_GetString(listPlaceholderNumberText);
    }
    QVariantMap entry = ZQRContacts_MakeEntry(name, number);
    const QString folder = SelectedFolder();
    if (folder.isNull()) return;
    bool newContact = false;
    bool inserted = false;
    // A change of a modem book is saved once the phonebook thread has the modem's answer: until then the
    // user is told it is being saved (ChangeAnswered says the rest).
    bool answerPending = false;
    if (listIsModemFolder(folder)) {
        if (!m_selectedEntry.isEmpty()) {
            // Looked up before the engine is called, as the first item together with a placeholder
            // in the list means a new contact and not a change.
            const bool first = m_collectionView && SelectedItem == m_collectionView->itemAtIndex(0);
            answerPending = true;
            if (PlaceholderInList() && first) {
                newContact = true;
                NewEntrySource = GetCurrentSource();
                QRV_Framework_Phonebook_AddEntry(NewEntrySource, entry, AnswerFor(ChangeKind::Added, name));
            } else {
                QRV_Framework_Phonebook_ChangeEntry(m_selectedEntry, entry,
                                                    AnswerFor(ChangeKind::Changed, name));
            }
        } else if (!NewEntrySource.isEmpty()) {
            // In a modem folder the placeholder stands in m_entries alone: nothing is sent to the
            // modem before the user saves.
            entry.insert(ZQRContacts_ContactID_Key, ZQRContacts_NewContactID());
            m_entries.prepend(entry);
            EndNewContact();
            inserted = true;
        }
    } else {
        // Names the folder as the entry's source, as the entries added by an import have it too.
        entry.insert(QRV_Phonebook_Source_Key, folder);
        if (!m_selectedEntry.isEmpty()) {
            // The entry is found by its identity, not by the item's position, because a search
            // hides entries and the two counts then differ.
            const QString identity = ZQRContacts_EntryIdentity(m_selectedEntry);
            qsizetype index = -1;
            for (qsizetype i = 0; i < m_entries.size() && index < 0; ++i)
                if (ZQRContacts_EntryIdentity(m_entries.at(i).toMap()) == identity) index = i;
            if (index < 0) return;
            newContact = index == 0 && PlaceholderInList();
            // A changed contact keeps its ID, so it stays the same contact; one without an ID gets
            // it now.
            entry.insert(ZQRContacts_ContactID_Key,
                         m_selectedEntry.value(ZQRContacts_ContactID_Key).toString().isEmpty()
                             ? ZQRContacts_NewContactID()
                             : m_selectedEntry.value(ZQRContacts_ContactID_Key).toString());
            // Kept for taking the change back. It costs little, as Qt shares the list until one
            // side is changed.
            const QVariant before = LocalPhoneBooks().value(folder);
            m_entries[index] = entry;
            // For a local folder m_entries is the whole book in the list's order, since the search
            // narrows m_shown only. That is why it may replace the book; a filtered list here
            // would lose contacts.
            LocalPhoneBooks().insert(folder, m_entries);
            LocalPhoneBooksChanged();
            s_listNewContactAddedAlready = false;
            if (!SaveLocalPhoneBookEntries()) {
                // The book on disk is as it was, and so must be the one in memory: a later save of
                // another change would write this one unasked. A new contact's placeholder goes too.
                QVariantList restored = before.toList();
                if (newContact && !restored.isEmpty()) {
                    restored.removeFirst();
                    s_listNewContactAdding = false;
                }
                LocalPhoneBooks().insert(folder, restored);
                LocalPhoneBooksChanged();
                UpdateEntryList();
                setStatusText(QRV_Format(QRV_Framework_GetString(listChangeRefusedText).toUtf8().constData(),
                                         ZQRContacts_LocalBookPath(folder)),
                              true, true);
                return;
            }
        } else if (!NewEntrySource.isEmpty()) {
            entry.insert(ZQRContacts_ContactID_Key, ZQRContacts_NewContactID());
            m_entries.prepend(entry);
            // The placeholder joins the book in memory and no file is written on this path.
            // Readers of the table have to expect it at the front (NewContactPlaceholderInBook).
            LocalPhoneBooks().insert(folder, m_entries);
            LocalPhoneBooksChanged();
            EndNewContact();
            inserted = true;
        }
    }
    if (inserted) {
        s_listNewContactAddedAlready = true;
        if (m_collectionView) m_collectionView->setContent({});
        // Shows the full list without the search, so that the new entry is certain to be the first
        // item.
        m_shown = m_entries;
        if (m_collectionView) m_collectionView->setContent(m_shown);
    }
    if (newContact) {
        // For a modem folder nothing is reported yet: ChangeAnswered() says whether the contact
        // was saved.
        if (!bAddingImportedContacts && !answerPending) {
            setStatus(listNewSavedText, true, false);
            ScheduleFolderUpdate();
        }
        // Saving a local book has rebuilt the list while this flag still stood, so the first item
        // may have opened for typing again; it is closed below.
        s_listNewContactAdding = false;
        if (SelectedItem) {
            SetItemEditable(SelectedItem, false);
            ShowItemButtons(SelectedItem, true, false, true);
        }
    } else if (!userCase) {
        // Selecting the placeholder leads to DisplayCurrentContact(), which opens it for typing.
        if (m_collectionView && !m_shown.isEmpty()) m_collectionView->setSelectionIndexes({0});
    } else {
        if (!answerPending) setStatus(listChangedSavedText, true, false);
        if (SelectedItem) {
            SetItemEditable(SelectedItem, false);
            ShowItemButtons(SelectedItem, true, false, true);
        }
    }
}

// A contact not saved yet is dropped without a question, as nothing stored is lost.
void ZQRContactsListClass::DeleteContact(QObject*) {
    if (s_listNewContactAdding)
        _DeleteContact();
    else
        AskConfirmation();
}

void ZQRContactsListClass::AskConfirmation() {
    if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kListSheetText))
        text->setString(QRV_Framework_GetString(listConfirmDeleteText));
    if (auto* ok = ZQR_GUIObject<QWidget>(kListSheetOK)) ok->hide();
    auto* sheet = ZQR_GUIObject<QWidget>(kListSheet);
    if (!sheet) return;
    if (auto* title = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kListSheetTitle))
        title->setString(QRV_Framework_GetString(listApplicationNameText));
    for (const QString& name : {kListSheetYes, kListSheetNo})
        if (auto* button = ZQR_GUIObject<QWidget>(name)) button->show();
    // The sheet may serve other questions too, so its buttons are directed at this list each time
    // before it is opened; the answer then arrives in GUIAction().
    for (const QString& name : {kListSheetClose, kListSheetYes, kListSheetNo}) {
        QObject* button = ZQR_GUIObject<QObject>(name);
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &QRV_Framework_GUIAction);
    }
    QWidget* window = ZQRMain ? ZQRMain->QRV_Framework_Project_Get_MainWindow() : nullptr;
    QRV_Assert(window != nullptr);
    sheet->setWindowModality(Qt::ApplicationModal);
    // A question of the main window, kept above it; placed over the list, next to the row it is about.
    QRV_Framework_OpenOver(sheet, window);
    sheet->move(ConfirmationPosition(sheet->size(), window));
}

QPoint ZQRContactsListClass::ConfirmationPosition(const QSize& sheet, QWidget* window) const {
    const QRect over = window ? window->frameGeometry() : QRect();
    // Over the list, just below the row it asks about (above it when the window ends first), within the
    // window.
    QWidget* list = m_collectionView;
    // The list itself can be taller than what is seen of it, so the visible part of the scroll
    // area around it is measured instead.
    for (QWidget* parent = list ? list->parentWidget() : nullptr; parent; parent = parent->parentWidget())
        if (auto* scroll = qobject_cast<QScrollArea*>(parent)) {
            list = scroll->viewport();
            break;
        }
    QWidget* row = SelectedItem ? SelectedItem->view() : nullptr;
    // Without a visible row the question is centred near the window's top: 60 below it in a window
    // 600 high, 50 in one 200 high.
    if (!list || !list->isVisible() || !row || !row->isVisible())
        return {over.x() + (over.width() - sheet.width()) / 2, over.y() + std::min(60, over.height() / 4)};
    const QRect area(list->mapToGlobal(QPoint(0, 0)), list->size());
    const QRect rowRect(row->mapToGlobal(QPoint(0, 0)), row->size());
    int x = area.center().x() - sheet.width() / 2;
    int y = rowRect.bottom() + 1;
    // With a row from 470 to 500, a sheet 150 high and the window ending at 600, the place below
    // would reach 651, so the sheet goes above the row, to 320.
    if (y + sheet.height() > over.bottom()) y = rowRect.top() - sheet.height();
    // A sheet larger than the window would make the upper limit smaller than the lower one, which
    // std::clamp does not allow; the inner maximum prevents that and the left or top edge wins.
    x = std::clamp(x, over.left(), std::max(over.left(), over.right() - sheet.width()));
    y = std::clamp(y, over.top(), std::max(over.top(), over.bottom() - sheet.height()));
    return {x, y};
}

// The code is only logged: the caller, not this method, decides what follows from the answer.
void ZQRContactsListClass::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "SheetDidEnd %d", returnCode);
    if (sheet) sheet->hide();
}

// Either drops the placeholder of an unsaved contact or deletes the selected entry. A modem's
// entry is handed to the engine and answered later; a local one leaves the book and its file at
// once, or is put back if the file cannot be written.
void ZQRContactsListClass::_DeleteContact() {
    const QString folder = SelectedFolder();
    // This case comes first, as the placeholder is on no SIM and in no saved contact, and the
    // engine knows nothing of it.
    if (s_listNewContactAdding) {
        s_listNewContactAdding = false;
        if (PlaceholderInList()) m_entries.removeFirst();
        s_listNewContactAddedAlready = false;
        // The placeholder also stood in the folder's book: it leaves the book as well.
        if (!folder.isNull() && !listIsModemFolder(folder)) {
            LocalPhoneBooks().insert(folder, m_entries);
            LocalPhoneBooksChanged();
        }
        UpdateEntryList();
        return;
    }
    const QString source = GetCurrentSource();
    if (!source.isEmpty() && !folder.isNull() && !m_selectedEntry.isEmpty()) {
        setStatus(listDeletingText, false, false);
        s_listNewContactAdding = false;
        if (listIsModemFolder(folder)) {
            // Deleted once the modem has answered (ChangeAnswered).
            QRV_Framework_Phonebook_DeleteEntry(
                m_selectedEntry, AnswerFor(ChangeKind::Deleted, ZQRContacts_EntryName(m_selectedEntry)));
        } else {
            // The book as it was, placed back in the table if writing fails.
            const QVariant before = LocalPhoneBooks().value(folder);
            const QString identity = ZQRContacts_EntryIdentity(m_selectedEntry);
            for (qsizetype i = 0; i < m_entries.size(); ++i) {
                if (ZQRContacts_EntryIdentity(m_entries.at(i).toMap()) != identity) continue;
                m_entries.removeAt(i);
                // One entry is removed at most, even if others share its identity.
                break;
            }
            LocalPhoneBooks().insert(folder, m_entries);
            LocalPhoneBooksChanged();
            if (SaveLocalPhoneBookEntries()) {
                setStatus(listDeletedText, true, false);
                QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRContacts_EntryChanged);
                ScheduleFolderUpdate();
            } else {
                // The file still holds the contact: so does the list.
                LocalPhoneBooks().insert(folder, before);
                LocalPhoneBooksChanged();
                UpdateEntryList();
                setStatusText(QRV_Format(QRV_Framework_GetString(listDeleteRefusedText).toUtf8().constData(),
                                         ZQRContacts_LocalBookPath(folder)),
                              true, true);
            }
        }
    }
    // Saving may have rebuilt the list, so this can be another item than the one deleted; it is
    // brought back to the plain selected state.
    if (SelectedItem) {
        SetItemEditable(SelectedItem, false);
        ShowItemButtons(SelectedItem, true, false, true);
    }
}

void ZQRContactsListClass::SendSMSToContact(QObject*) {
    // What is being typed is not saved yet, and a message to the stored number could go to
    // somebody the user did not mean.
    if (bEditingContact || !SelectedItem) return;
    auto* name = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelName);
    auto* numberLabel = listItemObject<QRV_Framework_GUI_TextView>(SelectedItem, kListLabelNumber);
    if ((name && name->string() == QRV_Framework_GetString(listPlaceholderNameText)) ||
        (numberLabel && numberLabel->string() == QRV_Framework_GetString(listPlaceholderNumberText)))
        return;
    if (m_selectedEntry.isEmpty()) return;
    // Taken from the entry, since the label may show the number elided.
    const QString number = ZQRContacts_EntryNumber(m_selectedEntry);
    if (number.isEmpty()) return;
    // The SMS panel, and with it its recipients field, may not be part of this window set.
    ZQRPanelClass* panel = ZQRPanelClass::Panel(kListSMSPanel);
    if (!panel) return;
    // The number is in the field before the panel comes up and is told to open a new message.
    if (auto* field = ZQR_GUIObject<QLineEdit>(kListSMSNumberEntry)) field->setText(number);
    QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRSMSEnableOnTextChanges_Key);
    panel->MakeActive();
    QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQR_OpenNewSMS_Key);
}

// Moves the folder's contacts to "PC" and removes its file. Each step that can fail comes before
// the one that would lose data, so after a failure folder and file are as they were.
void ZQRContactsListClass::DeleteContactFolder(const QString& folder) {
    // A book that could not be read (nor set aside) is the user's to mend: its file stays.
    if (!IsWritableFolder(folder)) return;
    const QVariantList moved = LocalPhoneBooks().value(folder).toList();
    QVariantList pc = LocalPhoneBooks().value(kListPC).toList();
    // Appended as they are: a contact that is in both folders will stand in "PC" twice.
    pc += moved;
    // The folder's file goes only once "PC" holds its contacts on disk.
    if (!moved.isEmpty() &&
        (!IsWritableFolder(kListPC) || !ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath(kListPC), pc))) {
        QRV_Log(QRV_Log_Error,
                "The contacts of the folder \"%@\" were not moved: \"PC\" could not be written", folder);
        return;
    }
    LocalPhoneBooks().insert(kListPC, pc);
    // Leaves the table before the books are saved, because SaveLocalPhoneBookEntries() would
    // otherwise write the folder's file once more.
    LocalPhoneBooks().remove(folder);
    LocalPhoneBooksChanged();
    SaveLocalPhoneBookEntries();
    const QString path = ZQRContacts_LocalBookPath(folder);
    if (!path.isEmpty() && QFile::exists(path)) QFile::remove(path);
}

// --- Import and export -------------------------------------------------------------------------------------

void ZQRContactsListClass::ExportContacts() {
    // A new contact not saved yet is nothing to export.
    if (m_shown.size() > (PlaceholderInList() ? 1 : 0))
        ExportContactsToCSV();
    else
        setStatus(listNothingToExportText, true, true);
}

// Answers false for a cancelled dialog as well as for a failed export; only the latter is reported
// in the status line.
bool ZQRContactsListClass::ExportContactsToCSV() {
    const QString path =
        FileRequesterHook()(true, QRV_Framework_GetString(listExportTitleText),
                            QDir(listDocumentsFolder()).filePath(QStringLiteral("Contacts.csv")));
    if (path.isEmpty()) return false;
    return ExportContactsToPath(path);
}

bool ZQRContactsListClass::ExportContactsToPath(const QString& path) {
    // What the list shows, the search applied; a new contact not saved yet is no contact.
    QVariantList entries = m_shown;
    // A search may have hidden the placeholder, in which case the first entry shown is a real
    // contact; comparing it with the first of m_entries keeps that one in.
    if (PlaceholderInList() && !entries.isEmpty() && QRV::equal(entries.first(), m_entries.first()))
        entries.removeFirst();
    int count = 0;
    // The count comes from the writer, which leaves out entries without a name or number, so the
    // message may name fewer contacts than the list shows.
    const QByteArray data = ZQRContactsCSV_Write(entries, &count);
    // Never written through a link another user planted in a shared folder.
    QString error;
    const QRV_UserFile::Outcome outcome = QRV_UserFile::write(path, data, &error);
    const bool written = outcome == QRV_UserFile::Outcome::Written;
    if (written) {
        // How many, and whether the search chose them: a search left in the field exports only its hits.
        const QString search = SearchText();
        const QString text =
            search.isEmpty()
                ? (count == 1
                       ? QRV_Framework_GetString(listExportedOneText)
                       : QRV_Format(QRV_Framework_GetString(listExportedCountText).toUtf8().constData(),
                                    count))
                : (count == 1
                       ? QRV_Format(QRV_Framework_GetString(listExportedOneSearchText).toUtf8().constData(),
                                    search)
                       : QRV_Format(QRV_Framework_GetString(listExportedSearchText).toUtf8().constData(),
                                    count, search));
        setStatusText(text, true, false);
    } else {
        QRV_Log(QRV_Log_Error, "Failed to export the contacts to \"%@\": %@", path, error);
        // The status line is one line: a refusal names the file, the log its whole path.
        if (outcome == QRV_UserFile::Outcome::Refused)
            setStatusText(QRV_Format(QRV_Framework_GetString(listPlantedLinkText).toUtf8().constData(),
                                     QFileInfo(path).fileName()),
                          true, true);
        else
            setStatusText(
                QRV_Format(QRV_Framework_GetString(listExportFailedText).toUtf8().constData(), path), true,
                true);
    }
    return written;
}

void ZQRContactsListClass::ImportContacts() {
    const QString path =
        FileRequesterHook()(false, QRV_Framework_GetString(listImportTitleText), listDocumentsFolder());
    if (path.isEmpty()) return;
    // The list and the folder counts follow when the import ends (FinishImport).
    DoLoad(path);
}

// True means that the import was started, not that it succeeded; the outcome is told by
// FinishImport(). One import runs at a time, and only into a local folder whose file may be
// written.
bool ZQRContactsListClass::DoLoad(const QString& path) {
    if (path.isEmpty() || m_import) return false;
    const QString folder = SelectedFolder();
    if (folder.isNull() || listIsModemFolder(folder)) return false;
    if (!IsWritableFolder(folder)) {
        TellDamagedBook(folder, false);
        return false;
    }
    const QFileInfo file(path);
    // Spares a thread for a file plainly too large. The import measures again, as the file can
    // change in between.
    if (file.size() > ZQRContactsImport_MaxFileBytes) {
        setStatusText(QRV_Format(QRV_Framework_GetString(listImportTooLargeText).toUtf8().constData(),
                                 int(ZQRContactsImport_MaxFileBytes / (1024 * 1024))),
                      true, true);
        return false;
    }
    auto run = std::make_unique<ImportRun>();
    run->request.path = path;
    run->request.folder = folder;
    run->request.bookPath = ZQRContacts_LocalBookPath(folder);
    // A new contact not saved yet is no part of the book the import writes.
    run->request.book = LocalPhoneBooks().value(folder).toList();
    // The request holds its own list, so taking the placeholder out here leaves the book in the
    // table as it is.
    if (NewContactPlaceholderInBook(folder)) run->request.book.removeFirst();
    auto* order = ZQR_GUIObject<QRV_Button>(kListOrderButton);
    run->request.descending = order && order->isChecked();
    // At least 1, because ShowImportProgress() divides by it and a file may be empty.
    run->total = std::max<qint64>(1, std::min(file.size(), ZQRContactsImport_MaxFileBytes));
    run->clock.start();
    // The folder must not change under the import, which writes the book it was given: the panel takes
    // no input until the import ends (the progress window, once shown, holds the main window).
    if (auto* panel = ZQR_GUIObject<QWidget>(kListPanelView)) {
        panel->setEnabled(false);
        run->blocked = panel;
    }
    run->poll.setInterval(kListImportProgressEveryMs);
    connect(&run->poll, &QTimer::timeout, this, [this] { ShowImportProgress(); });
    run->poll.start();
    // Stored before the thread starts, as a quick import may queue its FinishImport() at once. The
    // thread works with the plain pointer and leaves the member to the window's thread.
    m_import = std::move(run);
    ImportRun* started = m_import.get();
    started->thread = std::thread([this, started] {
        started->result = ZQRContactsImport_Run(started->request, started->progress);
        // Set after the result is complete and before the call is queued; in the other order
        // FinishImport() could find it unset and return without ending the import.
        started->finished.store(true);
        // The list outlives the thread (its destructor waits for it); the call runs on the window's thread.
        QMetaObject::invokeMethod(
            this, [this] { FinishImport(); }, Qt::QueuedConnection);
    });
    // From now on a quit has to wait for the import.
    UpdateQuitHandler();
    return true;
}

// Runs at each tick of the poll timer. An import that ends within the first 400 ms shows no
// window, so small files do not make one flash up.
void ZQRContactsListClass::ShowImportProgress() {
    ImportRun* run = m_import.get();
    if (!run) return;
    if (!run->dialog && run->clock.elapsed() >= kListImportProgressAfterMs) {
        QWidget* window = ZQRMain ? ZQRMain->QRV_Framework_Project_Get_MainWindow() : nullptr;
        run->dialog = new QProgressDialog(QRV_Framework_GetString(listImportProgressText),
                                          QRV_Framework_GetString(listCancelText), 0, 1000, window);
        // Without this the dialog would close itself on reaching its maximum, although the book is
        // still to be written after the last byte is read.
        run->dialog->setAutoClose(false);
        run->dialog->setAutoReset(false);
        run->dialog->setMinimumDuration(0);
        // Not modal: a modal one runs the events inside setValue, this very import's end among them. The
        // panel takes no input meanwhile; the rest of the window stays usable.
        connect(run->dialog.data(), &QProgressDialog::canceled, this, [this] {
            // Only a request: the import looks at it between two pieces and once more before
            // saving, and its end still comes through FinishImport().
            if (m_import) m_import->progress.stop.store(true);
        });
        run->dialog->show();
    }
    if (!run->dialog) return;
    if (run->progress.saving.load()) {
        // Writing the book cannot be stopped half-way, nor measured: a busy bar without a cancel button.
        if (run->dialog->maximum() != 0) {
            run->dialog->setLabelText(QRV_Framework_GetString(listImportSavingText));
            run->dialog->setCancelButtonText(QString());
            run->dialog->setRange(0, 0);
        }
        return;
    }
    // Counted in thousandths: 16 MiB of 64 MiB give 250. The minimum holds the bar at its end if
    // the file has grown since it was measured.
    run->dialog->setValue(int(std::min<qint64>(1000, run->progress.bytesRead.load() * 1000 / run->total)));
}

void ZQRContactsListClass::FinishImport() {
    // Nothing to end: either no import is there any more, or its thread has not completed the
    // result.
    if (!m_import || !m_import->finished.load()) return;
    if (m_import->thread.joinable()) m_import->thread.join();
    // Taken out of the member first, so the rest of this method sees no import running. The run
    // lives on until the end of the method, which still reads its request and result.
    const std::unique_ptr<ImportRun> run = std::move(m_import);
    run->poll.stop();
    delete run->dialog.data();
    // Enabled for each outcome, before the list is rebuilt; a panel deleted meanwhile is skipped.
    if (run->blocked) run->blocked->setEnabled(true);
    ZQRContactsImport_Result& result = run->result;
    const QString& folder = run->request.folder;
    const auto warn = [this](int text, auto... values) {
        setStatusText(QRV_Format(QRV_Framework_GetString(text).toUtf8().constData(), values...), true, true);
    };
    using Outcome = ZQRContactsImport_Result::Outcome;
    switch (result.outcome) {
    case Outcome::Stopped:
        setStatus(listImportStoppedText, true, true);
        break;
    case Outcome::Unreadable:
        setStatus(listImportUnreadableText, true, true);
        break;
    case Outcome::TooLarge:
        warn(listImportTooLargeText, int(ZQRContactsImport_MaxFileBytes / (1024 * 1024)));
        break;
    case Outcome::Malformed:
        warn(listImportMalformedText, int(result.malformedLine));
        break;
    case Outcome::NotWritten:
        warn(listImportNotWrittenText, run->request.bookPath);
        break;
    case Outcome::Imported:
    case Outcome::NothingNew:
        if (result.outcome == Outcome::Imported) {
            // The book written replaces the one here, and with it a new contact's unsaved placeholder.
            if (NewContactPlaceholderInBook(folder)) s_listNewContactAdding = false;
            EndNewContact();
            s_listNewContactAddedAlready = false;
            LocalPhoneBooks().insert(folder, std::move(result.book));
            LocalPhoneBooksChanged();
            // The address is read from the table after the insertion, because
            // SortPhonebookEntries() compares it with the list taken from there. If it fits, the
            // order made on the import's thread is used and the window does not sort.
            m_presortedData = LocalPhoneBooks().value(folder).toList().constData();
            m_presorted = std::move(result.shown);
        }
        // One message is shown, the most serious loss first: with 10 added, 5 over the bound and 3
        // skipped, the 5 are told and the 3 are not.
        if (result.overBound > 0)
            warn(listImportOverBoundText, result.added, int(result.overBound),
                 int(ZQRContacts_MaxBookEntries));
        else if (result.skipped > 0)
            warn(listImportSkippedText, result.added, result.skipped);
        else if (result.added == 0 && result.duplicates > 0 && result.duplicates == result.contacts)
            warn(listImportAllKnownText, result.duplicates);
        else if (result.added == 1)
            setStatus(listImportedOneText, true, false);
        else if (result.added > 0)
            setStatusText(
                QRV_Format(QRV_Framework_GetString(listImportedCountText).toUtf8().constData(), result.added),
                true, false);
        break;
    }
    // Follows each outcome. After an import this also picks up the prepared order; after a failure
    // it shows the book unchanged.
    UpdateEntryList();
    UpdateFolderList();
    // Comes last, because it may release a waiting quit, and by then table, list and message are
    // settled.
    UpdateQuitHandler();
}
