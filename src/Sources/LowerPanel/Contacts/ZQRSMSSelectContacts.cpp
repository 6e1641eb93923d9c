/*
 * Offers phonebook contacts as recipients of a new SMS in two ways: a pop-over at the recipients
 * field that searches as the user types, and a modal sheet with tick boxes. Both use the same list
 * class, which gathers the entries of the chosen source, filters them by the search text and shows
 * them page by page. The sheet keeps its choice in the root storage under
 * ZQR_SMSSelectContactsKey; ticking, unticking and deleting rewrite that list, and the
 * subscriptions to the key redraw the boxes and the chosen list. The sheet fills the key from the
 * field when it opens and writes it back on OK. A pick in the pop-over goes through the delegate
 * straight into the field's text, in place of the number being edited.
 */
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Toolkit/QRV_Box.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Parse.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/SMS/ZQRSMSCountryCodes.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>

namespace ZQRSMSSelectContactsLocal {

const QString kPickCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kPickModems = QStringLiteral("/Modems");
const QString kPickBox = QStringLiteral("SMS:Box");
const QString kPickSelectedColor = QStringLiteral("Contacts Panel Selected Color");
const QString kPickUnselectedColor = QStringLiteral("Unselected Color");
// Folder names for comparisons in the code, whatever language the drop-down shows. kPickPC is also
// a key of LocalPhoneBooks(), so its text must match the one used there.
const QString kPickSIM = QStringLiteral("SIM");
const QString kPickDevice = QStringLiteral("Device");
const QString kPickPC = QStringLiteral("PC");
const QString kPickAll = QStringLiteral("ALL");
// The sheet's window set and its objects.
const QString kPickSheetFile = QStringLiteral("LowerPanel/SMS/ContactsAllSelection.plist");
const QString kPickSheetWindow = QStringLiteral("Contacts All Selection Window");
const QString kPickSheetOK = QStringLiteral("ContactsAll: OK Button");
const QString kPickSheetCancel = QStringLiteral("ContactsAll: Cancel Button");
const QString kPickSheetClose = QStringLiteral("Contacts All: Close Button");
const QString kPickSheetSource = QStringLiteral("ContactsAll: SourceSelection");
const QString kPickSheetSearch = QStringLiteral("SMS Contacts : Search");
const QString kPickSheetList = QStringLiteral("SMS:Select Contacts");
const QString kPickSheetChosen = QStringLiteral("SMS: Selected Contacts List");
const QString kPickSheetModemNotice = QStringLiteral("ContactsAll: Modem Notice");
const QString kPickChosenNumber = QStringLiteral("SMS Selected:SMS Number");
const QString kPickChosenName = QStringLiteral("SMS Selected:SMS Contact Name");
const QString kPickChosenDelete = QStringLiteral("SMS Selected:Delete SMS Contact Button");
const QString kPickChosenBox = QStringLiteral("SMS Selected:Box");

// The recipients field's pop-over: its frame and the scroll view of its list, inset by 4 points.
const QString kPickPopoverBox = QStringLiteral("New SMS:Contacts Selection Box");
const QString kPickPopoverScroll = QStringLiteral("New SMS:Select Contacts Scroll");
constexpr int kPopoverInset = 4;

// Numbers of the localized strings that SelectedFolder() compares with the drop-down's text.
enum { SIMTitle = 390, DeviceTitle = 391, PCTitle = 392, AllTitle = 395 };

// The display name is the key under which FolderSourceDict() holds the source of the SIM's book;
// "SM" is the standard AT name of that storage, as "ME" is of the device's.
QString pickSimDisplayName() {
    return QRV_Framework_Phonebook_DisplayName({{QRV_Phonebook_ID_Key, QStringLiteral("SM")}});
}

QString pickDeviceDisplayName() {
    return QRV_Framework_Phonebook_DisplayName({{QRV_Phonebook_ID_Key, QStringLiteral("ME")}});
}

// An empty text holds for every entry, so an empty search lists all. Otherwise a part of the name
// or of the number is enough: "12" finds "0312 5" as well as a contact named "Room 12".
bool pickHolds(const QVariantMap& entry, const QString& text) {
    return text.isEmpty() || ZQRContacts_EntryName(entry).contains(text, Qt::CaseInsensitive) ||
           ZQRContacts_EntryNumber(entry).contains(text, Qt::CaseInsensitive);
}

// Country codes are taken off both sides, so a number typed without its code still matches the
// contact stored with it.
bool pickSameNumber(const QVariantMap& a, const QVariantMap& b) {
    return GetNumberWithoutCountryCode(ZQRContacts_EntryNumber(a)) ==
           GetNumberWithoutCountryCode(ZQRContacts_EntryNumber(b));
}

// A value that is missing or is no array reads as an empty list. Callers get their own list and
// must hand it to pickStoreSelection() for a change to count.
QVariantList pickSelection() {
    const QVariant value = QRV_Framework_Root_Storage->objectForKey(ZQR_SMSSelectContactsKey);
    return QRV::isArray(value) ? value.toList() : QVariantList();
}

// Replaces the whole list. Redrawing is left to the subscribers of the key, so callers need not
// update any view themselves.
void pickStoreSelection(const QVariantList& list) {
    QRV_Framework_Root_Storage->setObject(list, ZQR_SMSSelectContactsKey);
}

// The box keeps its colour if the skin has no such object or does not define the colour.
void pickSetColour(QRV_Framework_CollectionView_Item* item, const QString& boxName) {
    auto* box =
        item && item->GUIObjects() ? dynamic_cast<QRV_Box*>(item->GUIObjects()->object(boxName)) : nullptr;
    if (!box) return;
    if (const auto colour = ZQR_GUIColor(item->isSelected() ? kPickSelectedColor : kPickUnselectedColor))
        box->setFillColor(*colour);
}

// Gives null for an empty name, an item without objects, or an object of another type, so callers
// need just one check.
template <class T> T* pickItemObject(QRV_Framework_CollectionView_Item* item, const QString& name) {
    if (!item || !item->GUIObjects() || name.isEmpty()) return nullptr;
    return dynamic_cast<T*>(item->GUIObjects()->object(name));
}

void pickSetLabel(QRV_Framework_CollectionView_Item* item, const QString& name, const QString& text) {
    if (auto* label = pickItemObject<QRV_Framework_GUI_TextView>(item, name)) label->setString(text);
}

} // namespace ZQRSMSSelectContactsLocal
using namespace ZQRSMSSelectContactsLocal;

// --- Contact list ------------------------------------------------------------------------------------------

ZQRSMSSelectContacts::ZQRSMSSelectContacts(QRV_Framework_CollectionView* view, QComboBox* source,
                                           const QString& labelNumber, const QString& labelName,
                                           const QString& checkBoxName)
    : ContactsCollectionView(view), LabelNumber(labelNumber), LabelName(labelName),
      CheckBoxName(checkBoxName), SourceDropdown(source) {
    if (ContactsCollectionView) {
        ContactsCollectionView->setDelegate(this);
        ContactsCollectionView->setSelectable(true);
        // Rows are made a page at a time; scrolling asks for the next page.
        ZQRContacts_ShowMoreOnScrolling(ContactsCollectionView, this, [this] { ShowMore(); });
    }
    // Each is told its present value as the loop comes round, so a new picker fills itself.
    Subscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(kPickModems)->Subscribe(kPickCurrentModemChanged));
    // Three subscriptions share one notification method, which tells them apart by node and
    // element.
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(QRV_Framework_Phonebook_Key));
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(ZQR_SMSSelectContactsKey));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
}

// The subscriptions go first, so that no notification reaches a half-destroyed picker. The view's
// delegate is cleared only while it is still this object, since another may have taken its place.
ZQRSMSSelectContacts::~ZQRSMSSelectContacts() {
    Subscriptions.clear();
    if (ContactsCollectionView && ContactsCollectionView->delegate() == this)
        ContactsCollectionView->setDelegate(nullptr);
}

void ZQRSMSSelectContacts::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                       const QString& element,
                                                                       const QVariant&) {
    if (!node) return;
    if (element == kPickCurrentModemChanged && node->GetPath() == kPickModems) {
        UpdateContactsList();
        SearchContacts(m_searchText);
    } else if (node == QRV_Framework_Root_Storage && element == QRV_Framework_Phonebook_Key) {
        // A book read after the picker took its table (the SIM's, seconds after start-up) is offered now,
        // under the search the list shows.
        UpdateContactsList();
        // Uses m_searchText, not FilterString: the latter is emptied once a list has been read
        // with a modem present.
        SearchContacts(m_searchText);
    } else if (node == QRV_Framework_Root_Storage && element == ZQR_SMSSelectContactsKey) {
        // The choice alone changed: the rows stay and just their tick boxes are set again.
        UpdateSelected();
    }
}

void ZQRSMSSelectContacts::UpdateContactsList() {
    CurrentPhonebookList = ZQRContactsListClass::CurrentModemPhonebooks();
}

// Turns the translated title into one of the fixed folder names. A title that is none of the four
// is a folder's own name and is returned as it is; without a drop-down, as in the pop-over, the
// answer is all contacts.
QString ZQRSMSSelectContacts::SelectedFolder() const {
    if (!SourceDropdown) return kPickAll;
    const QString title = SourceDropdown->currentText();
    if (title == QRV_Framework_GetString(SIMTitle)) return kPickSIM;
    if (title == QRV_Framework_GetString(DeviceTitle)) return kPickDevice;
    if (title == QRV_Framework_GetString(PCTitle)) return kPickPC;
    if (title == QRV_Framework_GetString(AllTitle)) return kPickAll;
    return title;
}

// For the SIM and the device this is the source value their entries carry, looked up by display
// name and empty if the book is not known. For other folders it is just the shown title, and
// without a drop-down it is empty.
QString ZQRSMSSelectContacts::GetCurrentSource() const {
    if (!SourceDropdown) return QString();
    const QString folder = SelectedFolder();
    if (folder == kPickSIM)
        return ZQRContactsListClass::FolderSourceDict().value(pickSimDisplayName()).toString();
    if (folder == kPickDevice)
        return ZQRContactsListClass::FolderSourceDict().value(pickDeviceDisplayName()).toString();
    return SourceDropdown->currentText();
}

// Reads the entries of the selected folder into CurrentPhonebookEntryList. Modem books are
// narrowed by FilterString while they are read, local books are taken whole, so SearchContacts()
// has to set the filter first and filter the result afterwards.
void ZQRSMSSelectContacts::UpdateEntryList() {
    const QString folder = SelectedFolder();
    // The callback is asked two kinds of question: with no entry, whether the book is wanted at
    // all, and with an entry, whether that entry is. No result counts as an empty list.
    const auto read = [this](const QString& source) -> QVariantList {
        // An empty source must stop here: a book without a source value also reads as an empty
        // string and would match it.
        if (source.isEmpty()) return {};
        const QString filter = FilterString;
        return ZQRContacts_BuildPhonebook(
                   [source, filter](const QVariantMap& book, const QVariantMap* entry) {
                       if (!entry) return book.value(QRV_Phonebook_Source_Key).toString() == source;
                       return pickHolds(*entry, filter);
                   })
            .value_or(QVariantList());
    };
    const QVariantMap& books = ZQRContactsListClass::LocalPhoneBooks();
    CurrentPhonebookEntryList.clear();
    if (QRV_Framework_GetModem()) {
        if ((folder == kPickSIM || folder == kPickDevice) && ZQR_CurrentModemHasWebInterface()) {
            // Its phonebooks are not read: nothing to pick, and the notice says why.
        } else if (folder == kPickSIM || folder == kPickDevice) {
            CurrentPhonebookEntryList = read(GetCurrentSource());
        } else if (folder == kPickAll) {
            // The order of the list is SIM, device, PC. The parts are joined as they are, so a
            // contact kept in both the SIM and the PC book is listed twice.
            CurrentPhonebookEntryList =
                read(ZQRContactsListClass::FolderSourceDict().value(pickSimDisplayName()).toString());
            CurrentPhonebookEntryList +=
                read(ZQRContactsListClass::FolderSourceDict().value(pickDeviceDisplayName()).toString());
            CurrentPhonebookEntryList += books.value(kPickPC).toList();
        } else {
            // Covers the PC folder and the user's own folders, which are keys of the local books.
            // A folder that is not there gives an empty list.
            CurrentPhonebookEntryList = books.value(folder).toList();
        }
        // The filter holds for one reading; the text to search again with stays in m_searchText.
        FilterString.clear();
        UpdateSelected();
    } else {
        // Without a modem the SIM and the device have nothing to offer and their list stays empty.
        if (folder != kPickSIM && folder != kPickDevice)
            CurrentPhonebookEntryList = books.value(kPickPC).toList();
        // Without a modem its books' entries cannot be chosen; numbers typed by hand and local contacts
        // stay chosen.
        const QVariantList chosen = pickSelection();
        if (!chosen.isEmpty()) {
            QVariantList kept;
            // An entry is dropped when it has both a source and an index. With a source "X" and
            // index 5 it goes; with a number alone, or a source but no index, it stays. Elements
            // that are no dictionaries go too.
            for (const QVariant& element : chosen) {
                if (!QRV::isDictionary(element)) continue;
                const QVariantMap entry = element.toMap();
                const QString source = entry.value(QRV_Phonebook_Source_Key).toString();
                if (source.isEmpty() || !entry.contains(QRV_Phonebook_Index_Key)) kept.append(element);
            }
            // Stored just when something was dropped. An unchanged choice is not written again, so
            // a mere search does not set off the key's subscribers.
            if (kept.size() != chosen.size()) pickStoreSelection(kept);
        }
    }
}

// Shows the contacts that match the text and returns how many there are over all pages, not how
// many rows were made. The recipients field closes its pop-over when the result is 0.
int ZQRSMSSelectContacts::SearchContacts(const QString& text) {
    // A repeated search passes m_searchText itself as the text; the assignment then changes
    // nothing.
    m_searchText = text;
    FilterString = text;
    UpdateEntryList();
    // The local books came unfiltered, so the test is made here for the whole list. Modem entries
    // that already passed it pass again.
    m_offered.clear();
    for (const QVariant& entry : std::as_const(CurrentPhonebookEntryList))
        if (pickHolds(entry.toMap(), text)) m_offered.append(entry);
    ShowOffered();
    return int(m_offered.size());
}

void ZQRSMSSelectContacts::ShowOffered() {
    if (ModemNotice) {
        // As the contacts panel says it: over a modem source, and over an empty list of all contacts.
        const QString folder = SelectedFolder();
        const bool modemSource = folder == kPickSIM || folder == kPickDevice;
        // With a web-interface modem, the SIM and device folders show the notice, "all contacts"
        // shows it when nothing is offered, and with 3 local contacts offered it stays hidden.
        // With other modems it is hidden throughout.
        ModemNotice->setHidden(!(ZQR_CurrentModemHasWebInterface() &&
                                 (modemSource || (folder == kPickAll && m_offered.isEmpty()))));
    }
    if (!ContactsCollectionView) return;
    // Just the first page is made at once. If a page were 100 rows, 250 contacts would show 100,
    // then 200, then 250 as ShowMore() is called.
    m_itemsMade = int(std::min<qsizetype>(m_offered.size(), ItemsPerPage));
    ZQRContacts_ShowInItems(ContactsCollectionView, m_offered.mid(0, m_itemsMade));
    // The rows show other contacts now, so their tick boxes must be set to match the stored
    // choice.
    UpdateSelected();
}

// Does nothing once every offered contact has its row. The content is set again from the start of
// the list with one page more, not just with the new rows.
void ZQRSMSSelectContacts::ShowMore() {
    if (!ContactsCollectionView || m_itemsMade >= m_offered.size()) return;
    m_itemsMade = int(std::min<qsizetype>(m_offered.size(), m_itemsMade + ItemsPerPage));
    ContactsCollectionView->setContent(m_offered.mid(0, m_itemsMade));
    UpdateSelected();
}

// Sets the tick box of each row made so far. The pop-over's list has no tick boxes and leaves at
// once because its CheckBoxName is empty.
void ZQRSMSSelectContacts::UpdateSelected() {
    if (CheckBoxName.isEmpty() || !ContactsCollectionView) return;
    for (QRV_Framework_CollectionView_Item* item : ContactsCollectionView->items())
        UpdateCheckBoxSelection(item->representedObject().toMap(),
                                pickItemObject<QObject>(item, CheckBoxName));
}

// The box is on if the stored choice holds the same number, whoever's name it carries. A number
// typed into the field thus ticks its contact, and two contacts that share a number are ticked
// together.
void ZQRSMSSelectContacts::UpdateCheckBoxSelection(const QVariantMap& entry, QObject* checkBox) const {
    auto* box = qobject_cast<QRV_Button*>(checkBox);
    if (!box) return;
    bool on = false;
    for (const QVariant& element : pickSelection())
        if (QRV::isDictionary(element) && pickSameNumber(element.toMap(), entry)) on = true;
    box->setChecked(on);
}

// Handles a click on a row's tick box. The box has already changed when the action arrives, so
// isChecked() is the new state: on adds the row's whole entry to the choice, off takes one out.
void ZQRSMSSelectContacts::SMSContactSelection(QObject* checkBox) {
    auto* box = qobject_cast<QRV_Button*>(checkBox);
    QRV_Framework_CollectionView_Item* item =
        box ? QRV_Framework_CollectionView::ItemForGUIObject(box) : nullptr;
    if (!item) return;
    const QVariantMap entry = item->representedObject().toMap();
    QVariantList chosen = pickSelection();
    if (box->isChecked()) {
        chosen.append(entry);
    } else {
        for (qsizetype i = 0; i < chosen.size(); ++i) {
            // Matched by number and not by the whole entry: the choice may hold the number as
            // typed in the field, without the contact's name or index.
            if (QRV::isDictionary(chosen.at(i)) && pickSameNumber(chosen.at(i).toMap(), entry)) {
                chosen.removeAt(i);
                break;
            }
        }
    }
    // The store's notification then brings the other rows with the same number into line.
    pickStoreSelection(chosen);
}

// Every row has a tick box of its own, so the target is set as each row's objects are made. The
// clicks arrive in GUIAction().
void ZQRSMSSelectContacts::QRV_Framework_CollectionView_InitGUIforItem(
    QRV_Framework_CollectionView_Item*, QRV_Framework_SkinnedView*,
    const QRV_Framework_GUIObjectsRef& objects) {
    if (!objects || CheckBoxName.isEmpty()) return;
    if (QObject* box = objects->object(CheckBoxName)) {
        QRV_Framework_GUI_SetTarget(box, this);
        QRV_Framework_GUI_SetAction(box, &QRV_Framework_GUIAction);
    }
}

// Fills a row from its entry and colours it by its selection. The tick box is not set here but in
// UpdateSelected().
void ZQRSMSSelectContacts::QRV_Framework_CollectionView_UpdateItem(QRV_Framework_CollectionView_Item* item) {
    if (!item) return;
    const QVariantMap entry = item->representedObject().toMap();
    pickSetLabel(item, LabelNumber, ZQRContacts_EntryNumber(entry));
    pickSetLabel(item, LabelName, ZQRContacts_EntryName(entry));
    pickSetColour(item, kPickBox);
}

void ZQRSMSSelectContacts::QRV_Framework_CollectionView_SelectionChanged(
    QRV_Framework_CollectionView_Item* item) {
    // A contact that loses the pickSelection was not chosen: only a pickSelection counts.
    if (!item || !item->isSelected() || !Delegate) return;
    // The choice rebuilds the items: it runs once the collection view is done with them.
    const QVariantMap entry = item->representedObject().toMap();
    // The entry is copied because the item may be gone when the timer runs. The delegate is tested
    // again for the same reason: the recipients field clears it when it is destroyed. With this
    // object as context, the call is dropped if the picker itself goes first.
    QTimer::singleShot(0, this, [this, entry] {
        if (Delegate) Delegate->SelectionChanged(entry);
    });
}

// Acts only on controls that belong to a row.
void ZQRSMSSelectContacts::GUIAction(QObject* sender) {
    if (!sender) return;
    if (QRV_Framework_CollectionView::ItemForGUIObject(qobject_cast<QWidget*>(sender)))
        SMSContactSelection(sender);
}

// --- Chosen contacts ---------------------------------------------------------------------------------------

ZQRSMSSelectedContacts::ZQRSMSSelectedContacts(QRV_Framework_CollectionView* view)
    : SelectedContactsCollectionView(view) {
    if (view) {
        view->setDelegate(this);
        view->setSelectable(true);
    }
    // The chosen list has no state of its own: it follows the stored key, whoever changes it.
    Subscriptions.push_back(QRV_Framework_Root_Storage->Subscribe(ZQR_SMSSelectContactsKey));
    QRV_Framework_DivertSubscriptions(Subscriptions, this);
}

// As in the picker: first no more notifications, then the view lets go of its delegate if that is
// still this object.
ZQRSMSSelectedContacts::~ZQRSMSSelectedContacts() {
    Subscriptions.clear();
    if (SelectedContactsCollectionView && SelectedContactsCollectionView->delegate() == this)
        SelectedContactsCollectionView->setDelegate(nullptr);
}

void ZQRSMSSelectedContacts::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                         const QString& element,
                                                                         const QVariant&) {
    if (element == ZQR_SMSSelectContactsKey) UpdateSelectedContacts();
}

void ZQRSMSSelectedContacts::UpdateSelectedContacts() {
    if (!SelectedContactsCollectionView) return;
    QVariantList recipients;
    // Elements that are no dictionaries are left out of the view but remain in the store.
    for (const QVariant& element : pickSelection())
        if (QRV::isDictionary(element)) recipients.append(element);
    SelectedContactsCollectionView->setContent(recipients);
}

void ZQRSMSSelectedContacts::QRV_Framework_CollectionView_InitGUIforItem(
    QRV_Framework_CollectionView_Item*, QRV_Framework_SkinnedView*,
    const QRV_Framework_GUIObjectsRef& objects) {
    if (QObject* button = objects ? objects->object(kPickChosenDelete) : nullptr) {
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &QRV_Framework_GUIAction);
    }
}

// Fills a row of the chosen list. The entry's own name comes first; failing that, the local books
// are searched by number.
void ZQRSMSSelectedContacts::QRV_Framework_CollectionView_UpdateItem(
    QRV_Framework_CollectionView_Item* item) {
    if (!item) return;
    const QVariantMap entry = item->representedObject().toMap();
    const QString number = ZQRContacts_EntryNumber(entry);
    QString name = ZQRContacts_EntryName(entry);
    // A number typed by hand shows the name of the contact that has it, if any.
    if (name.isEmpty()) {
        const QVariantMap& books = ZQRContactsListClass::LocalPhoneBooks();
        for (auto book = books.cbegin(); book != books.cend() && name.isEmpty(); ++book)
            for (const QVariant& contact : book.value().toList())
                if (pickSameNumber(contact.toMap(), entry)) {
                    // The first contact with the number ends the search of this book. If it has no
                    // name, the outer loop goes on with the next book.
                    name = ZQRContacts_EntryName(contact.toMap());
                    break;
                }
    }
    if (name.isEmpty()) {
        // With no name known, the number takes the place of the name, and the second label is
        // emptied so that the number does not stand there twice or an old one remain.
        pickSetLabel(item, kPickChosenName, number);
        pickSetLabel(item, kPickChosenNumber, QString());
    } else {
        pickSetLabel(item, kPickChosenName, name);
        pickSetLabel(item, kPickChosenNumber, number);
    }
    pickSetColour(item, kPickChosenBox);
}

void ZQRSMSSelectedContacts::GUIAction(QObject* sender) {
    DeleteSelectedContact(sender);
}

// Takes the row's contact out of the stored choice; the notification then removes the row.
void ZQRSMSSelectedContacts::DeleteSelectedContact(QObject* button) {
    QRV_Framework_CollectionView_Item* item =
        QRV_Framework_CollectionView::ItemForGUIObject(qobject_cast<QWidget*>(button));
    if (!item) return;
    QVariantList chosen = pickSelection();
    for (qsizetype i = 0; i < chosen.size(); ++i) {
        // The whole entry is compared here, not just the number, so that of two entries with one
        // number the row that was clicked goes. Of two fully equal entries one is left.
        if (QRV::equal(chosen.at(i), item->representedObject())) {
            chosen.removeAt(i);
            break;
        }
    }
    pickStoreSelection(chosen);
}

// --- Recipients field --------------------------------------------------------------------------------------

ZQRSMSSelectedContactsEdit::ZQRSMSSelectedContactsEdit(QLineEdit* field, ZQRSMSSelectContacts* selectContacts,
                                                       QWidget* selectionView)
    : m_field(field), SelectContacts(selectContacts), m_selectionView(selectionView) {
    if (SelectContacts) SelectContacts->SetDelegate(this);
    if (m_field) {
        // Qt sends textEdited for the user's typing but not for setText() or clear(), so the texts
        // set by this code do not start a search.
        connect(m_field, &QLineEdit::textEdited, this, [this] { controlTextDidChange(); });
        connect(m_field, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    }
    m_phonebookSubscription = QRV_Framework_DivertSubscription_Selector(
        QRV_Framework_Root_Storage->Subscribe(QRV_Framework_Phonebook_Key), this,
        &ZQRSMSSelectedContactsEdit::PhonebookNotification);
    // Clicks anywhere and Escape close the pop-over: it must never stand between the user and what they
    // click next.
    qApp->installEventFilter(this);
    // The pop-over starts closed, whatever state the skin gives it.
    HideSelectionView(true);
}

// Calls into the picker, which must therefore still be alive: the owner has to destroy this object
// first. Qt removes the application's event filter by itself.
ZQRSMSSelectedContactsEdit::~ZQRSMSSelectedContactsEdit() {
    m_phonebookSubscription.reset();
    if (SelectContacts) SelectContacts->SetDelegate(nullptr);
}

void ZQRSMSSelectedContactsEdit::PhonebookNotification(const QRV_Framework_StorageRef&, const QString&,
                                                       const QVariant&) {
    // The books changed: what the pop-over offers is read again; what the user typed stays.
    if (!m_selectionView || m_selectionView->isHidden() || !SelectContacts) return;
    // value() gives an empty QVariant for a position past the end, so this holds before anything
    // was typed as well.
    const QVariant recipient = EditedNumbers.value(m_posEdited);
    const QString search = ZQR_Formatter_PhoneNumber::IsRecipient(recipient)
                               ? ZQRContacts_EntryNumber(recipient.toMap())
                               : QString();
    HideSelectionView(SelectContacts->SearchContacts(search) == 0);
}

// Placed anew at each showing, since its height depends on the contacts now offered: search first,
// then show. It is raised because it lies among the window's other children.
void ZQRSMSSelectedContactsEdit::HideSelectionView(bool hide) {
    if (!m_selectionView) return;
    if (!hide) PlaceSelectionView();
    m_selectionView->setVisible(!hide);
    if (!hide) m_selectionView->raise();
}

void ZQRSMSSelectedContactsEdit::PlaceSelectionView() {
    if (!m_field || !m_selectionView) return;
    QWidget* window = m_field->window();
    // Below the field lies the message box the user clicks next; above it only the panel's heading.
    // The pop-over stands over the window's content above the field, so that it covers no field;
    // below it only where the window has no room above.
    if (m_selectionView->parentWidget() != window) {
        // As a child of the window its position is in the window's coordinates, and it can reach
        // beyond the panel that holds the field. The caller shows it again once it has its place.
        m_selectionView->setParent(window);
        m_selectionView->hide();
    }
    // The height from the skin is kept as the upper limit before the first resize. Read later, it
    // would be the height of the last, perhaps shorter, list.
    if (m_fullHeight <= 0) m_fullHeight = m_selectionView->height();
    // As tall as its contacts need, up to the described height: it covers no more of the window than
    // it must.
    int height = m_fullHeight;
    bool fits = false;
    QRV_Framework_CollectionView* list = SelectContacts ? SelectContacts->CollectionView() : nullptr;
    const QList<QRV_Framework_CollectionView_Item*> items =
        list ? list->items() : QList<QRV_Framework_CollectionView_Item*>();
    // The first row stands for the height of all. With no row to measure, the full height is used.
    if (!items.isEmpty() && items.first()->view()) {
        // Counts all offered contacts, not just the rows made so far. With rows of 20 and a full
        // height of 200, 3 contacts want 3 * 20 + 8 + 4 = 72 and fit; 12 want 252, so the height
        // stays 200 and the list scrolls.
        const qsizetype wanted =
            SelectContacts->Offered().size() * items.first()->view()->height() + 2 * kPopoverInset + 4;
        fits = wanted <= m_fullHeight;
        height = int(std::min<qsizetype>(m_fullHeight, wanted));
    }
    const QRect field(m_field->mapTo(window, QPoint(0, 0)), m_field->size());
    // With a height of 72, a field at 150 puts the pop-over at 78. A field at 50 would give -22,
    // so it goes below; if that field is 24 high, bottom() is 73 and the pop-over starts at 74.
    const int top = field.top() - height >= 0 ? field.top() - height : field.bottom() + 1;
    m_selectionView->setGeometry(field.left(), top, field.width(), height);
    // The frame and the scroll view inside follow the new height (Qt's geometry: from the top).
    if (auto* box = m_selectionView->findChild<QWidget*>(kPickPopoverBox))
        box->setGeometry(0, 0, field.width(), height);
    if (auto* scroll = m_selectionView->findChild<QScrollArea*>(kPickPopoverScroll)) {
        // A list that shows whole needs no scroller (one too short for its arrows would show empty).
        scroll->setVerticalScrollBarPolicy(fits ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAlwaysOn);
        // The inset is taken off on both sides: a pop-over of 300 by 72 leaves 292 by 64 for the
        // list.
        scroll->setGeometry(kPopoverInset, kPopoverInset, field.width() - 2 * kPopoverInset,
                            height - 2 * kPopoverInset);
    }
}

// Installed on the application, so it sees the events of every object; the first test keeps that
// cheap while the pop-over is closed. Returning false lets an event go on to its receiver, true
// ends it here.
bool ZQRSMSSelectedContactsEdit::eventFilter(QObject* watched, QEvent* event) {
    if (!m_selectionView || m_selectionView->isHidden()) return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        // A click outside the field and the pop-over closes it and goes on to where it was aimed; what
        // was typed stays.
        auto* widget = qobject_cast<QWidget*>(watched);
        // Qt hands a press to the native window object too, which is no QWidget; the cast leaves
        // it out, so a click inside the pop-over does not close it on the way.
        if (widget && widget != m_field && !m_selectionView->isAncestorOf(widget) &&
            widget != m_selectionView)
            HideSelectionView(true);
        return false;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // The key is used up here, so that Escape closes the pop-over and does nothing else
            // besides.
            HideSelectionView(true);
            return true;
        }
        return false;
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        // The page or the window went away: the pop-over does not stay behind on its own.
        if (watched == m_field || watched == m_field->window()) HideSelectionView(true);
        return false;
    default:
        return false;
    }
}

// Forgets the earlier numbers along with the text, so that the next typing is compared with an
// empty field.
void ZQRSMSSelectedContactsEdit::ResetSearchEntries() {
    if (m_field) m_field->clear();
    BeforeEditingNumbers.clear();
}

// Finds which recipient the user is working on: the first place where the list differs from the
// one before the edit. From [111, 222] to [111, 223] it is 1, and to [111, 222, 3] it is 2. If
// nothing differs, as when the last number was removed, it is 0.
void ZQRSMSSelectedContactsEdit::FindEditedNumber() {
    m_posEdited = 0;
    for (qsizetype i = 0; i < EditedNumbers.size(); ++i) {
        const QVariant& now = EditedNumbers.at(i);
        const bool missing = i >= BeforeEditingNumbers.size();
        bool differs;
        // Parts that are no recipients are compared whole.
        if (!ZQR_Formatter_PhoneNumber::IsRecipient(now)) {
            differs = missing || !QRV::equal(BeforeEditingNumbers.at(i), now);
        } else {
            const QVariant before = missing ? QVariant() : BeforeEditingNumbers.at(i);
            // Recipients are compared by number alone. The earlier list may hold a contact with
            // name and index where the text now gives other details, and that is no edit.
            differs = missing || !ZQR_Formatter_PhoneNumber::IsRecipient(before) ||
                      ZQRContacts_EntryNumber(before.toMap()) != ZQRContacts_EntryNumber(now.toMap());
        }
        if (differs) {
            m_posEdited = i;
            return;
        }
    }
}

// Runs for each change the user types: parse the text, find the edited number, search for it, and
// open the pop-over if there is something to offer.
void ZQRSMSSelectedContactsEdit::controlTextDidChange() {
    if (!m_field) return;
    // No result means that the text cannot be read as numbers. BeforeEditingNumbers then stays as
    // it was, and the next readable text is compared with the last readable one.
    const std::optional<QVariantList> numbers = ZQR_Formatter_PhoneNumber::NumbersForString(m_field->text());
    if (!numbers) {
        // A part that is no number: there is nothing to look up, and the compose view says what is wrong.
        HideSelectionView(true);
        QRV_Framework_Root_Storage->setObject(QRV::number(1), ZQRSMSEnableOnTextChanges_Key);
        return;
    }
    EditedNumbers = *numbers;
    FindEditedNumber();
    // Any part that is no recipient gives an empty search, which offers all contacts.
    const QVariant edited = EditedNumbers.value(m_posEdited);
    const QString search =
        ZQR_Formatter_PhoneNumber::IsRecipient(edited) ? ZQRContacts_EntryNumber(edited.toMap()) : QString();
    const int found = SelectContacts ? SelectContacts->SearchContacts(search) : 0;
    HideSelectionView(found == 0);
    // The key holds 0 for an empty field and 1 otherwise.
    QRV_Framework_Root_Storage->setObject(QRV::number(m_field->text().isEmpty() ? 0 : 1),
                                          ZQRSMSEnableOnTextChanges_Key);
    // Must come after FindEditedNumber(): set earlier, no number would differ and position 0 would
    // be taken each time.
    BeforeEditingNumbers = EditedNumbers;
}

void ZQRSMSSelectedContactsEdit::controlTextDidEndEditing() {
    // After the click that may have ended the editing has reached the pop-over.
    QTimer::singleShot(0, this, [this] { HideSelectionView(true); });
}

// Called by the picker when the user chooses a contact. m_posEdited still points at the number
// typed last, and that is the one replaced.
void ZQRSMSSelectedContactsEdit::SelectionChanged(const QVariantMap& entry) {
    if (SelectContacts) {
        SelectContacts->SearchContacts(QString());
        // The selection is cleared so that the same contact can be chosen again next time, and
        // silently, so that the clearing is not itself taken for a choice.
        if (SelectContacts->CollectionView())
            SelectContacts->CollectionView()->SetSelectionIndexes_NoNotification({});
    }
    HideSelectionView(true);
    UpdateEdited(entry);
    // UpdateEdited() sets the text by code, which sends no textEdited, so the key has to be set
    // here.
    QRV_Framework_Root_Storage->setObject(QRV::number(entry.isEmpty() ? 0 : 1),
                                          ZQRSMSEnableOnTextChanges_Key);
}

// Puts the contact in place of the edited number. With [111, 22] and position 1 the list becomes
// [111, contact]. An empty entry leaves the field alone.
void ZQRSMSSelectedContactsEdit::UpdateEdited(const QVariantMap& entry) {
    if (entry.isEmpty() || !m_field) return;
    QVariantList list = ZQR_Formatter_PhoneNumber::NumbersForString(m_field->text()).value_or(QVariantList());
    // The position just past the end means a new recipient.
    if (m_posEdited == list.size()) {
        list.append(entry);
    } else if (m_posEdited < list.size()) {
        if (ZQR_Formatter_PhoneNumber::IsRecipient(list.at(m_posEdited))) {
            list[m_posEdited] = entry;
        } else {
            // A part that is no recipient is kept and the contact goes in after it; the position
            // moves along to the contact.
            ++m_posEdited;
            list.insert(m_posEdited, entry);
        }
    }
    m_field->setText(ZQR_Formatter_PhoneNumber::StringForNumbers(list));
    m_field->update();
    // The new list is the base for the next comparison; otherwise the contact just put in would
    // count as the user's next edit.
    BeforeEditingNumbers = list;
}

// --- Picker sheet ------------------------------------------------------------------------------------------

ZQRSMSSelectAllContacts::ZQRSMSSelectAllContacts(QLineEdit* field) : ContactsEdit(field) {}

// The two lists go before the window, as their destructors still reach for its collection views.
// The window is deleted later, from the event loop, in case one of its events is being handled.
ZQRSMSSelectAllContacts::~ZQRSMSSelectAllContacts() {
    Subscriptions.clear();
    m_selectContacts.reset();
    m_selectedContacts.reset();
    if (m_objects)
        if (QWidget* window = m_objects->object<QWidget>(kPickSheetWindow)) window->deleteLater();
}

// Made at the first call and kept until the program ends.
ZQRSMSSelectAllContacts* ZQRSMSSelectAllContacts::GetInstance() {
    static ZQRSMSSelectAllContacts* instance = new ZQRSMSSelectAllContacts();
    return instance;
}

// Builds the sheet once, at its first opening. If loading fails, m_objects stays null and the next
// opening tries again.
bool ZQRSMSSelectAllContacts::LoadGUI() {
    if (m_objects) return true;
    m_objects = QRV_Framework_SkinnedGUI_Create(kPickSheetFile);
    if (!m_objects) {
        QRV_Log(QRV_Log_Error, "The contact picker \"%@\" could not be loaded", kPickSheetFile);
        return false;
    }
    // Controls that the skin does not have are passed over.
    for (const QString& name : {kPickSheetOK, kPickSheetCancel, kPickSheetClose, kPickSheetSource}) {
        if (QObject* control = m_objects->object(name)) {
            QRV_Framework_GUI_SetTarget(control, this);
            QRV_Framework_GUI_SetAction(control, &QRV_Framework_GUIAction);
        }
    }
    if (auto* search = m_objects->object<QLineEdit>(kPickSheetSearch))
        connect(search, &QLineEdit::textEdited, this, [this, search] { controlTextDidChange(search); });
    // Unlike the pop-over's picker, this one has a source drop-down and tick boxes, so its rows
    // act on the stored choice.
    m_selectContacts = std::make_unique<ZQRSMSSelectContacts>(
        m_objects->object<QRV_Framework_CollectionView>(kPickSheetList),
        m_objects->object<QComboBox>(kPickSheetSource), QStringLiteral("SMS:Label Contact Number"),
        QStringLiteral("SMS:Label Contact Name"), QStringLiteral("SMS:Selected Contact Checkbox"));
    m_selectContacts->SetModemNotice(m_objects->object<QWidget>(kPickSheetModemNotice));
    m_selectedContacts = std::make_unique<ZQRSMSSelectedContacts>(
        m_objects->object<QRV_Framework_CollectionView>(kPickSheetChosen));
    return true;
}

void ZQRSMSSelectAllContacts::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef&,
                                                                          const QString& element,
                                                                          const QVariant&) {
    // Another modem: the sheet's lists are read again (its picker follows the modem itself); the
    // recipients field keeps what the user typed until the user presses OK.
    if (element == kPickCurrentModemChanged && m_selectContacts) m_selectContacts->UpdateSelected();
}

// Opens the sheet with the field's present recipients ticked. The order counts: load the window,
// store the choice, show, then search.
void ZQRSMSSelectAllContacts::OpenSelectContactsWindow() {
    if (!m_subscribed) {
        // The flag keeps a second opening from subscribing again.
        m_subscribed = true;
        Subscriptions.push_back(
            QRV_Framework_Storage::Class_CreateNode(kPickModems)->Subscribe(kPickCurrentModemChanged));
        QRV_Framework_DivertSubscriptions(Subscriptions, this);
    }
    if (!LoadGUI()) return;
    auto* window = m_objects->object<QWidget>(kPickSheetWindow);
    if (!window) return;
    QWidget* mainWindow = ZQRMain ? ZQRMain->QRV_Framework_Project_Get_MainWindow() : nullptr;
    QRV_Assert(mainWindow != nullptr);
    // Overwrites whatever an earlier, cancelled sheet left in the store.
    FindAllSelected();
    // Qt takes a change of modality into account when a window is shown, so it is set before the
    // opening.
    window->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(window, mainWindow);
    // clear() sends no textEdited, so the search that fills the list is started by hand below.
    if (auto* search = m_objects->object<QLineEdit>(kPickSheetSearch)) search->clear();
    m_selectContacts->SearchContacts(QString());
}

// A text that cannot be read as numbers gives an empty choice.
void ZQRSMSSelectAllContacts::FindAllSelected() {
    const QString text = ContactsEdit ? ContactsEdit->text() : QString();
    pickStoreSelection(ZQR_Formatter_PhoneNumber::NumbersForString(text).value_or(QVariantList()));
}

// Writes the stored choice into the field as text. Elements that are no recipients are dropped on
// the way.
void ZQRSMSSelectAllContacts::FillEditAllSelected() {
    if (!ContactsEdit) return;
    const QVariantList chosen = pickSelection();
    QVariantList recipients;
    for (const QVariant& element : chosen)
        if (ZQR_Formatter_PhoneNumber::IsRecipient(element)) recipients.append(element);
    // Nothing chosen empties the field, and the key goes to 0 to match.
    if (recipients.isEmpty()) {
        ContactsEdit->clear();
        QRV_Framework_Root_Storage->setObject(QRV::number(0), ZQRSMSEnableOnTextChanges_Key);
        return;
    }
    ContactsEdit->setText(ZQR_Formatter_PhoneNumber::StringForNumbers(recipients));
    QRV_Framework_Root_Storage->setObject(QRV::number(ContactsEdit->text().isEmpty() ? 0 : 1),
                                          ZQRSMSEnableOnTextChanges_Key);
}

// Does nothing before the sheet has been loaded.
void ZQRSMSSelectAllContacts::CloseSelectContactsWindow() {
    if (m_objects)
        if (m_objects->object<QWidget>(kPickSheetWindow)) SheetDidEnd(0);
}

// The window is just hidden: it and its lists serve again at the next opening.
void ZQRSMSSelectAllContacts::SheetDidEnd(int returnCode) {
    QRV_Log(QRV_Log_Calls, "SheetDidEnd %d", returnCode);
    if (auto* window = m_objects ? m_objects->object<QWidget>(kPickSheetWindow) : nullptr) window->hide();
}

// OK fills the field before closing. Cancel and Close leave the field as it was; the ticks they
// leave in the store are replaced from the field at the next opening.
void ZQRSMSSelectAllContacts::GUIAction(QObject* sender) {
    if (!sender || !m_objects) return;
    if (sender == m_objects->object(kPickSheetOK)) {
        FillEditAllSelected();
        CloseSelectContactsWindow();
    } else if (sender == m_objects->object(kPickSheetCancel) ||
               sender == m_objects->object(kPickSheetClose)) {
        CloseSelectContactsWindow();
    } else if (sender == m_objects->object(kPickSheetSource) && m_selectContacts) {
        // The new source offers what the search field asks for.
        auto* search = m_objects->object<QLineEdit>(kPickSheetSearch);
        m_selectContacts->SearchContacts(search ? search->text() : QString());
    }
}

void ZQRSMSSelectAllContacts::controlTextDidChange(QObject* field) {
    if (!m_objects || field != m_objects->object(kPickSheetSearch) || !m_selectContacts) return;
    m_selectContacts->SearchContacts(qobject_cast<QLineEdit*>(field)->text());
}

// --- The compose view's picker -----------------------------------------------------------------------------

void ZQRSMSRecipientPicker::Install(ZQRNewSMSClass* compose) {
    if (!compose || !compose->NumberField()) return;
    // The compose view takes ownership of the picker, which works on that view's own number field.
    compose->SetContactPicker(std::make_unique<ZQRSMSRecipientPicker>(compose->NumberField()));
}

// The pop-over's list gets no drop-down, so it offers all contacts, and no tick box name, so a
// click on a row is the choice. It is made first because the field's handler takes a pointer to
// it.
ZQRSMSRecipientPicker::ZQRSMSRecipientPicker(QLineEdit* field) {
    m_inlinePicker = std::make_unique<ZQRSMSSelectContacts>(
        ZQR_GUIObject<QRV_Framework_CollectionView>(QStringLiteral("New SMS:Select Contacts")), nullptr,
        QStringLiteral("New SMS:Label Contact Number"), QStringLiteral("New SMS:Label Contact Name"),
        QString());
    m_edit = std::make_unique<ZQRSMSSelectedContactsEdit>(
        field, m_inlinePicker.get(), ZQR_GUIObject<QWidget>(ZQRNewSMSClass::ContactsSelectionView));
    m_sheet = std::make_unique<ZQRSMSSelectAllContacts>(field);
}

// The field's handler goes before the list it points to, since its destructor still clears the
// list's delegate.
ZQRSMSRecipientPicker::~ZQRSMSRecipientPicker() {
    m_sheet.reset();
    m_edit.reset();
    m_inlinePicker.reset();
}

void ZQRSMSRecipientPicker::OpenSelectContactsWindow() {
    m_sheet->OpenSelectContactsWindow();
}
