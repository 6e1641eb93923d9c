// The contact folders: the process-wide data source kept in the user file "ContactsFolders.plist" (an XML
// document: root "Folders", one empty "Folder" element per folder with the attributes "Name" and
// "FolderEnabled"), the folder list on the contacts panel's left with the storage count of each folder,
// and the folder panel object that holds the list.
//
// A folders file that is there but cannot be read is never overwritten by the defaults: it is moved aside
// (the same name with ".unreadable" and a number), the user is told, and the default folders are used;
// the folders' own books stay where they are.
//
// Main thread only.
#pragma once

#include "Sources/ZQRPanelClass.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QAbstractTableModel>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>
#include <vector>

class QRV_Framework_GUI_Listview;
class ZQRContactsListClass;

inline const QString RootNodeName = QStringLiteral("Folders");
inline const QString ContactFolderNodeName = QStringLiteral("Folder");
inline const QString ContactFolderNameLabel = QStringLiteral("Name");
inline const QString ContactFolderEnabled = QStringLiteral("FolderEnabled");
inline const QString ContactFoldersListViewName = QStringLiteral("Contacts Folders List");
inline const QString ZQRContactsFoldersFileName = QStringLiteral("ContactsFolders.plist");
// "ALL", "SIM", "Device", "PC" (index 0 to 3).
extern const QStringList ZQR_Contacts_DefaultFolders;

// Told about changes of the folders: kind 0 inserted, 1 deleted, 2 renamed.
class ZQRContactFolderDataSourceEvent {
public:
    virtual ~ZQRContactFolderDataSourceEvent() = default;
    virtual void ContactFolderModified(const QString& name, const QString& newName, int modification) = 0;
};

class ZQRContactFoldersDataSource {
public:
    static ZQRContactFoldersDataSource* GetInstance();
    // Tests: forgets the one data source (the next GetInstance makes a new one).
    static void _Reset();

    // Reads the folders file once (main thread only); the defaults when there is none or it is unreadable.
    void Load();
    void LoadDefaultContactFolders();
    bool Save();
    QRV_Framework_XML_ElementRef serializeDataSource() const;
    static void AddAtribute(const QString& name, const QString& value,
                            const QRV_Framework_XML_ElementRef& element);

    int Count() const;
    QVariantMap GetContactFolderForIndex(unsigned index) const;
    QVariantMap GetContactFolderForName(const QString& name) const;
    bool InsertContactFolder(const QString& name);
    bool DeleteContactFolder(const QString& name);
    bool SaveContactFolderForName(const QString& oldName, const QString& newName);
    bool SetContactFolderEnable(const QString& name, bool enabled);
    QStringList FolderNames() const;

    void RegisterForModifications(ZQRContactFolderDataSourceEvent* observer);
    void UnregisterForModifications(ZQRContactFolderDataSourceEvent* observer);
    void NotifyObservers(const QString& name, const QString& newName, int modification);

    const QString& XMLFilePath() const { return m_path; }
    bool IsLoaded() const { return m_loaded; }
    // The path the unreadable folders file was moved to at loading, or a null text.
    const QString& SetAsidePath() const { return m_setAside; }

private:
    bool m_loaded = false;
    QVariantList dataSource;
    std::vector<ZQRContactFolderDataSourceEvent*> observers;
    QString m_path;
    QString m_setAside;
};

// The folder list: the table "Contacts Folders List" of the main window, one row per folder, each showing
// its label with its storage count.
class ZQRContactFoldersSourceListView : public QAbstractTableModel, public ZQRContactFolderDataSourceEvent {
    Q_OBJECT
public:
    explicit ZQRContactFoldersSourceListView(ZQRContactsListClass* contactsList);
    ~ZQRContactFoldersSourceListView() override;

    void InitGUIListView();
    int GetStartedEditMode() const { return startedEditMode; }
    void SetStartEditMode(int mode) { startedEditMode = mode; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    void ContactFolderModified(const QString& name, const QString& newName, int modification) override;
    void tableViewSelectionDidChange();
    // The folder's label with its storage count ("SIM (23/250)", "PC (5)").
    QString GetFolderStringWithStorageCount(const QString& folderName) const;
    // Reloads and redraws the table (the counts change); the selection stays.
    void Reload();

    QRV_Framework_GUI_Listview* List() const;

private:
    int startedEditMode = 2;
    int m_rows = 0;
    QPointer<QRV_Framework_GUI_Listview> m_list;
    ZQRContactsListClass* ContactsList;
};

// The folder panel object of the contacts panel: it holds the folder list; no control of the panel adds,
// renames or deletes folders.
class ZQRContactFoldersModifyClass {
public:
    explicit ZQRContactFoldersModifyClass(ZQRContactsListClass* contactsList);
    void PanelActive();
    ZQRContactFoldersSourceListView* ListView() const { return DataSourceListView.get(); }

private:
    std::unique_ptr<ZQRContactFoldersSourceListView> DataSourceListView;
    ZQRContactsListClass* ContactsList;
};
