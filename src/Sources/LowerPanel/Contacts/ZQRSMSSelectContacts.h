// Picking the recipients of an SMS from the contacts: the contact lists of the picker (the pop-over of the
// recipients field and the picker sheet), the list of chosen contacts of the sheet, the controller of the
// recipients field that offers contacts while a number is typed, and the picker sheet
// ("LowerPanel/SMS/ContactsAllSelection.plist").
//
// The compose view hands its recipients field (a line edit), the pop-over's collection view and the
// pop-over itself to these classes; nothing here knows the compose view otherwise.
//
// The contacts come from the merged phonebook (the current modem's SIM and device books) and from the
// local books of the contacts panel (ZQRContactsListClass::LocalPhoneBooks). Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>

class QComboBox;
#include <QtWidgets/QLineEdit>

// The root key of the sheet's selection: a recipient list (entries, possibly with "," between them).
inline const QString ZQR_SMSSelectContactsKey = QStringLiteral("ZQR SMSSelectContactsKey");

class ZQRSMSSelectContacts_Protocol {
public:
    virtual ~ZQRSMSSelectContacts_Protocol() = default;
    virtual void SelectionChanged(const QVariantMap& entry) = 0;
};

// A contact list in a collection view: the entries of the chosen source whose name or number holds the
// search text.
class ZQRSMSSelectContacts : public QRV_Framework_GUIOwner, public QRV_Framework_CollectionView_Delegate {
    Q_OBJECT
public:
    // The popup (or none: all contacts), and the item's object names of the number, the name and the
    // check box (each may be empty).
    ZQRSMSSelectContacts(QRV_Framework_CollectionView* view, QComboBox* source, const QString& labelNumber,
                         const QString& labelName, const QString& checkBoxName);
    ~ZQRSMSSelectContacts() override;

    void SetDelegate(ZQRSMSSelectContacts_Protocol* delegate) { Delegate = delegate; }
    // The text shown over the list while a source of the current modem cannot be read (or none).
    void SetModemNotice(QWidget* notice) { ModemNotice = notice; }
    void UpdateContactsList();
    QString GetCurrentSource() const;
    void UpdateEntryList();
    // Shows the entries whose name or number holds the text, ignoring case; answers how many.
    int SearchContacts(const QString& text);
    void UpdateSelected();
    void UpdateCheckBoxSelection(const QVariantMap& entry, QObject* checkBox) const;
    void SMSContactSelection(QObject* checkBox);

    void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item* item,
                                                     QRV_Framework_SkinnedView* view,
                                                     const QRV_Framework_GUIObjectsRef& objects) override;
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override;
    void QRV_Framework_CollectionView_SelectionChanged(QRV_Framework_CollectionView_Item* item) override;
    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    const QVariantList& Offered() const { return m_offered; }
    QRV_Framework_CollectionView* CollectionView() const { return ContactsCollectionView.data(); }
    // Items are made for the first entries offered; scrolling near the end makes the next ones.
    static constexpr int ItemsPerPage = 12;

private:
    QString SelectedFolder() const;
    void ShowOffered();
    void ShowMore();

    QString FilterString;
    QPointer<QRV_Framework_CollectionView> ContactsCollectionView;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    QVariantList CurrentPhonebookList;
    QVariantList CurrentPhonebookEntryList;
    QVariantList m_offered;
    int m_itemsMade = 0;
    QString LabelNumber;
    QString LabelName;
    QString CheckBoxName;
    QPointer<QComboBox> SourceDropdown;
    QPointer<QWidget> ModemNotice;
    // The last search, which a change of the books or of the modem shows again.
    QString m_searchText;
    ZQRSMSSelectContacts_Protocol* Delegate = nullptr;
    bool m_settingBoxes = false;
};

// The sheet's chosen contacts.
class ZQRSMSSelectedContacts : public QRV_Framework_GUIOwner, public QRV_Framework_CollectionView_Delegate {
    Q_OBJECT
public:
    explicit ZQRSMSSelectedContacts(QRV_Framework_CollectionView* view);
    ~ZQRSMSSelectedContacts() override;
    void UpdateSelectedContacts();
    void DeleteSelectedContact(QObject* button);
    void QRV_Framework_CollectionView_InitGUIforItem(QRV_Framework_CollectionView_Item* item,
                                                     QRV_Framework_SkinnedView* view,
                                                     const QRV_Framework_GUIObjectsRef& objects) override;
    void QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) override;
    void GUIAction(QObject* sender) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

private:
    QPointer<QRV_Framework_CollectionView> SelectedContactsCollectionView;
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
};

// The recipients field: while a number is typed, the pop-over offers the contacts that hold it; choosing
// one puts it in place of the number being typed. The pop-over opens above the field, over the window,
// so that it never covers the message box below; a click outside it or Escape closes it and keeps what
// was typed.
class ZQRSMSSelectedContactsEdit : public QObject, public ZQRSMSSelectContacts_Protocol {
    Q_OBJECT
public:
    // The field, the pop-over's picker and the pop-over (shown only while it has something to offer).
    ZQRSMSSelectedContactsEdit(QLineEdit* field, ZQRSMSSelectContacts* selectContacts,
                               QWidget* selectionView);
    ~ZQRSMSSelectedContactsEdit() override;

    void HideSelectionView(bool hide);
    void controlTextDidChange();
    void controlTextDidEndEditing();
    void SelectionChanged(const QVariantMap& entry) override;
    void UpdateEdited(const QVariantMap& entry);
    void FindEditedNumber();
    void ResetSearchEntries();
    QLineEdit* TextField() const { return m_field.data(); }
    int PosEdited() const { return int(m_posEdited); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PlaceSelectionView();
    void PhonebookNotification(const QRV_Framework_StorageRef& node, const QString& element,
                               const QVariant& value);

    QPointer<QLineEdit> m_field;
    ZQRSMSSelectContacts* SelectContacts;
    QPointer<QWidget> m_selectionView;
    QRV_Framework_Storage_SubscriptionRef m_phonebookSubscription;
    QVariantList BeforeEditingNumbers;
    QVariantList EditedNumbers;
    qsizetype m_posEdited = 0;
    int m_fullHeight = 0;
};

// The picker sheet over the main window.
class ZQRSMSSelectAllContacts : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    explicit ZQRSMSSelectAllContacts(QLineEdit* field = nullptr);
    ~ZQRSMSSelectAllContacts() override;
    static ZQRSMSSelectAllContacts* GetInstance();

    bool LoadGUI();
    void OpenSelectContactsWindow();
    void FindAllSelected();
    void FillEditAllSelected();
    void CloseSelectContactsWindow();
    void SheetDidEnd(int returnCode);
    void GUIAction(QObject* sender) override;
    void controlTextDidChange(QObject* field) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

    const QRV_Framework_GUIObjectsRef& GUIObjects() const { return m_objects; }
    ZQRSMSSelectContacts* SelectContacts() const { return m_selectContacts.get(); }

private:
    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    bool m_subscribed = false;
    QRV_Framework_GUIObjectsRef m_objects;
    std::unique_ptr<ZQRSMSSelectContacts> m_selectContacts;
    std::unique_ptr<ZQRSMSSelectedContacts> m_selectedContacts;
    QPointer<QLineEdit> ContactsEdit;
};

// What the compose view holds of the contacts: the pop-over of its recipients field with its list and the
// field's controller, and the picker sheet its button opens.
class ZQRSMSRecipientPicker : public ZQRNewSMS_ContactPicker {
public:
    // Attaches a picker to the compose view (nothing without one or without its recipients field).
    static void Install(ZQRNewSMSClass* compose);
    explicit ZQRSMSRecipientPicker(QLineEdit* field);
    ~ZQRSMSRecipientPicker() override;
    void OpenSelectContactsWindow() override;

private:
    std::unique_ptr<ZQRSMSSelectContacts> m_inlinePicker;
    std::unique_ptr<ZQRSMSSelectedContactsEdit> m_edit;
    std::unique_ptr<ZQRSMSSelectAllContacts> m_sheet;
};
