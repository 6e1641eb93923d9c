// The contacts list of the contacts panel: the collection view "Contacts:Contacts List" with the contacts
// of the folder selected in the folder list, its search field, order button and the buttons that add,
// import and export contacts; per contact the buttons that modify, save, delete and write an SMS.
//
// The folders "SIM" and "Device" show the current modem's SIM and device books as the merged phonebook
// has them; changes to them go to the phonebook thread, which writes them with AT+CPBW and reads the book
// again. Every other folder is a local book of the application's own (ZQRContactsLocalBook.h). With no
// folder selected the SIM, device and "PC" contacts are shown together; opening the panel selects a folder.
//
// What the user is told follows what happened: a change of a modem book is "being saved" until the
// phonebook thread has the modem's answer, and only then "saved" or refused. Quitting waits for such
// answers and for an import being written.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsImport.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QLineEdit;
class QuitHandler;
class QRV_Framework_QuitParticipant;

// Root keys the contacts panel writes for the SMS panel.
inline const QString ZQRContacts_EntryChanged = QStringLiteral("ZQRContacts EntryChanged");
inline const QString ZQR_OpenNewSMS_Key = QStringLiteral("ZQR Open New SMS");
inline const QString ZQRSMSEnableOnTextChanges_Key = QStringLiteral("ZQRSMSEnableOnTextChanges");

class ZQRContactsListClass : public QRV_Framework_GUIOwner, public QRV_Framework_CollectionView_Delegate {
    Q_OBJECT
public:
    ZQRContactsListClass();
    ~ZQRContactsListClass() override;

    // --- Class-wide state ------------------------------------------------------------------------------
    // Folder name to the entries of its local book.
    static QVariantMap& LocalPhoneBooks();
    // Phonebook display name to the book's "Source".
    static QVariantMap& FolderSourceDict();
    // The current modem's books as the merged phonebook has them now, each {"Source", "ID", "Display
    // Name"}; FolderSourceDict is brought up to date with them.
    static QVariantList CurrentModemPhonebooks();
    // Folders whose book could not be read, to where it was moved aside (a null text: it could not be
    // moved, and the folder is not written so as not to replace it).
    static QMap<QString, QString>& DamagedBooks();
    static bool IsWritableFolder(const QString& folder);
    // YES while the placeholder of a new contact stands in the folder's local book.
    static bool NewContactPlaceholderInBook(const QString& folder);
    // How the panel asks for a file (save: a file to write, else one to read): the chosen path or a null
    // text. The default runs the desktop's file dialog, starting in the user's documents folder.
    using FileRequester = std::function<QString(bool save, const QString& title, const QString& folder)>;
    static FileRequester& FileRequesterHook();

    void SetFolderList(ZQRContactFoldersSourceListView* folders) { m_folders = folders; }

    // --- Contacts list ---------------------------------------------------------------------------------
    void UpdateContacts();
    void UpdateContactsList();
    // Takes the current modem's books anew (a book read after the last look gets its folder's source).
    void ReadPhonebookTable();
    void LoadLocalPhoneBookEntries();
    bool SaveLocalPhoneBookEntries();
    // The selected folder's name, or a null text.
    QString SelectedFolder() const;
    // The source of a folder: "SIM" and "Device" through FolderSourceDict, other folders their name.
    QString SourceForFolder(const QString& folder) const;
    QString GetCurrentSource() const;
    bool IsEditableSource() const;
    void UpdateEntryList();
    void SortPhonebookEntries();
    void UpdateContactsListForSearchFields();
    void ResetSearchEntries();
    bool IsStorageFullInSource(const QString& folder) const;
    bool IsDLinkDevice() const;
    void UpdateFolderList();
    // Selects the folder to show when the panel opens with none selected: "SIM" while the SIM is ready,
    // else "PC" (else the first folder).
    void SelectFolderOnOpening();
    void setStatus(int text, bool forSometime, bool isWarning);
    void setStatusText(const QString& text, bool forSometime, bool isWarning);
    void DeviceChanged();
    // Tells the user the folder's book could not be read and where it is kept (later: once the loop runs).
    void TellDamagedBook(const QString& folder, bool later);
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    // --- Editing ---------------------------------------------------------------------------------------
    void NewContact(const QString& name, const QString& number);
    void AddNewContact(const QString& name, const QString& number);
    bool SelectSIMFolder();
    void EndNewContact();
    void ModifyContact(QObject* sender);
    void SaveContact(QObject* sender);
    void DeleteContact(QObject* sender);
    void AskConfirmation();
    // Where the delete question opens: over the list near the selected row.
    QPoint ConfirmationPosition(const QSize& sheet, QWidget* window) const;
    void SheetDidEnd(QWidget* sheet, int returnCode);
    void _DeleteContact();
    void SendSMSToContact(QObject* sender);
    void DisplayCurrentContact(QRV_Framework_CollectionView_Item* item);
    static QString getNumberStringFromStringValue(const QString& string);
    void DeleteContactFolder(const QString& folder);

    // --- Import and export -----------------------------------------------------------------------------
    void ExportContacts();
    bool ExportContactsToCSV();
    // With a path: writes the view there (no dialog); NO when the write failed.
    bool ExportContactsToPath(const QString& path);
    void ImportContacts();
    // Starts importing the file into the selected local folder (the work runs on a thread of its own and
    // the panel takes no input until it ends); NO when no import was started (the status line says why).
    bool DoLoad(const QString& path);
    bool IsImporting() const { return m_import != nullptr; }
    // Changes of a modem book sent to the phonebook thread and not answered yet.
    int UnansweredChanges() const { return int(m_pending.size()); }

    // --- Collection view delegate and controls ---------------------------------------------------------
    void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item* item,
                                                     QRV_Framework_SkinnedView* view,
                                                     const QRV_Framework_GUIObjectsRef& objects) override;
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override;
    void QRV_Framework_CollectionView_SelectionChanged(QRV_Framework_CollectionView_Item* item) override;
    void QRV_Framework_CollectionView_DoubleClick(QRV_Framework_CollectionView_Item*) override {}
    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void textDidChange(QObject* label);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // --- For the panel and tests -----------------------------------------------------------------------
    QRV_Framework_CollectionView* CollectionView() const { return m_collectionView.data(); }
    const QVariantList& CurrentPhonebookEntryList() const { return m_entries; }
    // The entries the view shows (the search applied).
    const QVariantList& ShownEntries() const { return m_shown; }
    const QVariantList& CurrentPhonebookList() const { return m_phonebooks; }
    const QVariantMap& SelectedEntry() const { return m_selectedEntry; }
    bool IsEditingContact() const { return bEditingContact; }
    static bool NewContactAdding();
    // Every change of LocalPhoneBooks counts here.
    static void LocalPhoneBooksChanged();
    static constexpr int ItemsPerPage = 12;

    // For the quit: whether a change or an import is still being written, and the start of the wait.
    bool HasUnsavedWork() const { return !m_pending.isEmpty() || m_import; }
    void WaitBeforeQuit(const std::shared_ptr<QuitHandler>& key);

private:
    enum class ChangeKind { Added, Changed, Deleted };
    struct PendingChange {
        quint64 id = 0;
        ChangeKind kind = ChangeKind::Changed;
        QString name;
    };
    struct ImportRun;
    QVariantList BuildEntries(const QString& source, const QString& filter) const;
    void ShowEntries();
    // Items are made for the first page of the shown entries; scrolling near the end adds the next page,
    // so that a book of thousands refilters as fast as one types.
    void ShowMoreEntries();
    bool CanSearchWithoutRebuild() const;
    void SetItemEditable(QRV_Framework_CollectionView_Item* item, bool editable);
    void ShowItemButtons(QRV_Framework_CollectionView_Item* item, bool modify, bool save, bool others);
    bool PlaceholderInList() const;
    QVariantMap Placeholder() const;
    void ScheduleFolderUpdate();
    // The completion for a change sent to the phonebook thread (empty where no answer can come back).
    std::function<void(const QVariant&)> AnswerFor(ChangeKind kind, const QString& name);
    void ChangeAnswered(quint64 id, const QVariant& outcome);
    void FinishImport();
    void ShowImportProgress();
    // Registers with the quit while something is unsaved, and lets a waiting quit go once nothing is.
    void UpdateQuitHandler();
    QRV_Framework_CollectionView_Item* ItemOf(QObject* sender) const;
    QString SearchText() const;

    QString FilterString;
    QPointer<QRV_Framework_CollectionView> m_collectionView;
    QPointer<QLineEdit> m_search;
    QRV_Framework_Storage_SubscriptionSet GlobalSubscriptions;
    QRV_Framework_Storage_SubscriptionRef m_modemSubscription;
    QVariantList m_phonebooks;
    QVariantList m_entries;
    // Per entry of m_entries: its name and number, for the search.
    QStringList m_searchKeys;
    QVariantList m_shown;
    int m_itemsMade = 0;
    // What m_entries was built from (a local folder's book), to refilter without a rebuild.
    QString m_builtFolder;
    const void* m_builtData = nullptr;
    quint64 m_builtGeneration = 0;
    bool m_builtDescending = false;
    QVariantMap m_selectedEntry;
    QString NewEntrySource;
    QPointer<QRV_Framework_CollectionView_Item> SelectedItem;
    bool bEditingContact = false;
    bool bSearchingContact = false;
    bool bAddingImportedContacts = false;
    bool m_fillingItem = false;
    QString ImportedContactName;
    QString ImportedContactNumber;
    QPointer<ZQRContactFoldersSourceListView> m_folders;
    // The folder whose damaged book the user was last told of on showing it.
    QString m_toldDamaged;
    QList<PendingChange> m_pending;
    quint64 m_lastChange = 0;
    std::unique_ptr<ImportRun> m_import;
    // The book an import wrote, sorted on its thread, and the list it was sorted from.
    std::optional<ZQRContacts_ListOrder> m_presorted;
    const void* m_presortedData = nullptr;
    std::shared_ptr<QRV_Framework_QuitParticipant> m_quitParticipant;
    std::shared_ptr<QuitHandler> m_quitHandler;
    std::shared_ptr<QuitHandler> m_quitWaiting;
};
