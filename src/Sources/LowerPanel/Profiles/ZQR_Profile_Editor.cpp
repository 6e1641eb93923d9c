/*
 * Runs the table, form and buttons with which the user picks, edits, copies and deletes connection
 * profiles. Storage notifications and button clicks both end in LoadProfiles or
 * UpdateActiveProfile, which choose the visible records for the SIM, restore a selection and bring
 * the active profile preference and the table into line. The form is the working copy:
 * DisplayProfile fills it from a record, Validations judges it, and FillProfileData turns it back
 * into a record for the shared list. EditMode, NewProfile and EditedProfileID tie the form to its
 * record. InitWithGUIObjects has to run before anything else, because it sets the list, the
 * controls and the subscriptions.
 */
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"

#include "Sources/LowerPanel/Profiles/ProfileKeysWindow.h"
#include "Sources/LowerPanel/Profiles/ZQRProfileConfiguration.h"
#include "Sources/LowerPanel/Profiles/ZQR_Formatter_DNS.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Thread.h"
#include "Core/QRV_Framework_UniqueID.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Security/QRV_Security.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/ZQRGlobals.h"
#include "SubApp/ProfileEditor/QRV_Framework_ProfileValidation.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QWidget>

#include <mutex>

// The argument must be a string literal: it is joined to the prefix by the preprocessor, inside
// QStringLiteral.
#define ZQR_PROFILE_NAME(n) QStringLiteral("ZQR Profile Editor: " n)

// The order is a contract. The constants further down pick their names by position, so a name put
// in the middle shifts all later ones without a compile error; add new names at the end. The list
// also has to stay above those constants, since objects of one source file are initialised in the
// order they are written.
const QStringList ZQR_Profile_GUI = {
    ZQR_PROFILE_NAME("Active Profile Text"),
    ZQR_PROFILE_NAME("Use Profile Button"),
    ZQR_PROFILE_NAME("Profiles View"),
    ZQR_PROFILE_NAME("Profiles Dropdown"),
    ZQR_PROFILE_NAME("New Profile Button"),
    ZQR_PROFILE_NAME("Edit Profile Button"),
    ZQR_PROFILE_NAME("Delete Profile Button"),
    ZQR_PROFILE_NAME("Save Profile Changes Button"),
    ZQR_PROFILE_NAME("Discard Profile Changes Button"),
    ZQR_PROFILE_NAME("Display Name View"),
    ZQR_PROFILE_NAME("Display Name Entry"),
    ZQR_PROFILE_NAME("APN Entry"),
    ZQR_PROFILE_NAME("Ask Credentials Checkbox"),
    ZQR_PROFILE_NAME("User Entry"),
    ZQR_PROFILE_NAME("Password Entry"),
    ZQR_PROFILE_NAME("Password Entry Switch"),
    ZQR_PROFILE_NAME("Show Password"),
    ZQR_PROFILE_NAME("Password Entry Open"),
    ZQR_PROFILE_NAME("Password Entry Secure"),
    ZQR_PROFILE_NAME("Automatic DNS Checkbox"),
    ZQR_PROFILE_NAME("Manual DNS Checkbox"),
    ZQR_PROFILE_NAME("DNS Entry View"),
    ZQR_PROFILE_NAME("DNS1 Entry"),
    ZQR_PROFILE_NAME("DNS2 Entry"),
    ZQR_PROFILE_NAME("HTTP Proxy Entry"),
    ZQR_PROFILE_NAME("Proxy Mode Dropdown"),
    ZQR_PROFILE_NAME("Proxy Mode HTTP Checkbox"),
    ZQR_PROFILE_NAME("Proxy Mode PAC Checkbox"),
};

// Does not own the editor. The editor's destructor sets it back to null when it still points to
// the one that goes.
ZQR_Profile_Editor* ZQRSettings_ProfileEditor = nullptr;

// The panel is requested only for its effect, and its result is dropped; afterwards the global is
// read again. It can still be null then, so a caller has to check.
ZQR_Profile_Editor* ZQRSettings_NeededProfileEditor() {
    if (!ZQRSettings_ProfileEditor) ZQRPanelClass::Panel(QStringLiteral("Settings Panel"));
    return ZQRSettings_ProfileEditor;
}

namespace ZQRProfileEditorPrivate {

// Positions count from 0: 10 is "Display Name Entry", while 9 is the view around it. Compare each
// number with the list when either changes.
const QString kPEActiveText = ZQR_Profile_GUI.at(0);
const QString kPENew = ZQR_Profile_GUI.at(4);
const QString kPEEdit = ZQR_Profile_GUI.at(5);
const QString kPEDelete = ZQR_Profile_GUI.at(6);
const QString kPESave = ZQR_Profile_GUI.at(7);
const QString kPEDiscard = ZQR_Profile_GUI.at(8);
const QString kPEName = ZQR_Profile_GUI.at(10);
const QString kPEAPN = ZQR_Profile_GUI.at(11);
const QString kPEAskCredentials = ZQR_Profile_GUI.at(12);
const QString kPEUser = ZQR_Profile_GUI.at(13);
const QString kPEPassword = ZQR_Profile_GUI.at(14);
const QString kPEPasswordSwitch = ZQR_Profile_GUI.at(15);
const QString kPEShowPassword = ZQR_Profile_GUI.at(16);
const QString kPEPasswordOpen = ZQR_Profile_GUI.at(17);
const QString kPEPasswordSecure = ZQR_Profile_GUI.at(18);
const QString kPEAutomaticDNS = ZQR_Profile_GUI.at(19);
const QString kPEManualDNS = ZQR_Profile_GUI.at(20);
const QString kPEDNSView = ZQR_Profile_GUI.at(21);
const QString kPEDNS1 = ZQR_Profile_GUI.at(22);
const QString kPEDNS2 = ZQR_Profile_GUI.at(23);
const QString kPEProxy = ZQR_Profile_GUI.at(24);
// The names from here on are not in ZQR_Profile_GUI, so InitGUI's grab is not given them. A
// control among them that needs this editor as its target gets it by hand, as BeginSheet does for
// the sheet's buttons.
const QString kPEProxyLabel = ZQR_PROFILE_NAME("HTTP Proxy Label");
const QString kPETable = QStringLiteral("Settings Profiles List");
const QString kPESwitch = QStringLiteral("Connection Profile Switch");
const QString kPEActiveShort = QStringLiteral("Settings/Profile/Active profile");
const QString kPEReset = QStringLiteral("Settings/Profile/ResetToDefaults");
const QString kPEStatus = QStringLiteral("Lower Panel Status Info");
const QString kPESheet = QStringLiteral("Conformation Entry: Sheet");
const QString kPESheetText = QStringLiteral("Information Alert Text");
const QString kPESheetTitle = QStringLiteral("InfoRoamingTitle");
const QString kPESheetOK = QStringLiteral("Information Alert: OK Button");
const QString kPESheetYes = QStringLiteral("Information Alert: Yes Button");
const QString kPESheetNo = QStringLiteral("Information Alert: No Button");
const QString kPESheetClose = QStringLiteral("closebuttonConformationSheet");
const QString kPEModems = QStringLiteral("/Modems");
const QString kPECurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kPEConnectionProgress = QStringLiteral("QRV Connection Progress");
const QString kPEActiveColumn = QStringLiteral("Active");
const QString kPENameColumn = QStringLiteral("Profile Name");

// The values are the numbers of texts handed to QRV_Framework_GetString, so they must agree with
// the string tables and cannot be renumbered freely. TextActiveColumn is also written into a
// "STRING:79" label for the table's column.
enum ProfileEditorTexts {
    TextActiveColumn = 79,
    TextDeleteQuestion = 82,
    TextCopyPrefix = 85,
    TextCopyNumbered = 86,
    TextSaved = 256,
    TextDeleted = 257,
    TextDiscarded = 556,
    TextDuplicateName = 557,
    TextBadDNS = 558,
    TextBadProxy = 559,
    TextNoAPN = 560,
    TextNoName = 561,
    TextNothingChanged = 562,
    TextSaveChanges = 563,
    TextConnected = 564,
    TextApplicationName = -100,
    // The program's own.
    TextProfilesUnreadable = 3500,
    TextNotSaved = 3501,
    TextPasswordNotStored = 5461,
    TextNotDeleted = 3502,
    TextPasswordUnread = 3503,
    TextEditedProfileGone = 3504,
};
// Handed to the status view's timer anew with each message, together with an empty text.
constexpr double kProfileStatusSeconds = 5;
// Longest name the short label shows in full. A name of 51 characters appears as its first 50
// followed by three dots, 53 in all.
constexpr int kActiveShortLength = 50;

// Anything that is not a string, a number for example, gives a null QString, so a damaged value is
// treated like a missing one. Callers such as FindProfile tell null apart from other IDs.
QString stringOf(const QVariant& value) {
    return QRV::isString(value) ? value.toString() : QString();
}

// Null for a record without a string as its ID, which FindIndex and FindProfile refuse to look up.
QString recordIDOf(const QVariantMap& record) {
    return stringOf(record.value(QRV_Framework_Profile_ProfileID_Key));
}

// Reads the modem of the moment, not the Modem member, and gives null without a modem or before
// the SIM's value is there. Callers have to treat that as "no SIM known".
QString currentIMSI() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    return modem ? stringOf(modem->objectForKey(QRV_Framework_SIM_CIMI_Key)) : QString();
}

// No modem object counts as not connected, so editing and choosing a profile stay possible without
// a device.
bool modemIsConnected() {
    return ZQRModem && ZQRModem->IsConnected();
}

// Bridge from the plain action function the GUI helpers take to the editor's method. The cast
// drops a call whose target is null or another kind of object.
void profileEditorAction(QObject* target, QObject* sender) {
    if (auto* editor = qobject_cast<ZQR_Profile_Editor*>(target)) editor->GUIAction(sender);
}

// The rows of the table, answered by the editor.
class ZQRProfileTableModel : public QAbstractTableModel {
public:
    // The editor is also the QObject parent, so the model is deleted with it and its raw Editor
    // pointer does not outlive the editor.
    ZQRProfileTableModel(ZQR_Profile_Editor* editor) : QAbstractTableModel(editor), Editor(editor) {}
    int rowCount(const QModelIndex& parent) const override {
        return parent.isValid() ? 0 : Editor->GetProfilesCount();
    }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 2; }
    // Columns are told apart by identifier, not by position, so the answer follows the table's own
    // column description. The active mark travels in Qt::UserRole, where ZQRProfileActiveCell
    // reads it; under the display role that column stays empty.
    QVariant data(const QModelIndex& index, int role) const override {
        const QString column = identifier(index.column());
        if (column == kPENameColumn && (role == Qt::DisplayRole || role == Qt::ToolTipRole))
            return Editor->objectValue(column, index.row());
        if (column == kPEActiveColumn && role == Qt::UserRole)
            return Editor->objectValue(column, index.row());
        return QVariant();
    }
    // The model stores no rows, so there is nothing to copy: the reset makes the view ask again
    // for the count and the cells. It has to be called after records were hidden, shown, added or
    // removed, or the view works with an old row count.
    void reload() {
        beginResetModel();
        endResetModel();
    }

private:
    // A missing table or column gives a null string, which equals neither column name, and data()
    // then answers with nothing.
    QString identifier(int column) const {
        const QRV_Framework_GUI_Listview* table = Editor->ProfilesTable();
        const QRV_Framework_TableColumn* described = table ? table->column(column) : nullptr;
        return described ? described->identifier : QString();
    }
    ZQR_Profile_Editor* Editor;
};

// The "Active" column's cell: a radio button; clicking it makes the row's profile the active one.
class ZQRProfileActiveCell : public QStyledItemDelegate {
public:
    ZQRProfileActiveCell(ZQR_Profile_Editor* editor, QObject* parent)
        : QStyledItemDelegate(parent), Editor(editor) {}
    // Drawn in two steps: first the ordinary cell without text, which gives the background and the
    // selection colour, then the radio button over it.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        item.text.clear();
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
        QStyleOptionButton radio;
        // The button is drawn enabled also while a connection makes UseProfile refuse. Asking for
        // the mark leads through the model to IsRowMarkedActive, which may store nRow, so painting
        // is not free of side effects.
        radio.state = QStyle::State_Enabled |
                      (index.data(Qt::UserRole).toBool() ? QStyle::State_On : QStyle::State_Off);
        // Centres a square of the style's size. In a cell of 50 by 20 at the origin Qt's centre is
        // (24, 9); with a side of 16 the button starts at (16, 1).
        const int side = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, widget);
        radio.rect =
            QRect(option.rect.center().x() - side / 2, option.rect.center().y() - side / 2, side, side);
        style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &radio, painter, widget);
    }
    // Acts on the release of the left button inside the cell, so that pressing and then dragging
    // out changes nothing. A row that no longer has a record gives an empty ID, and the profile is
    // made active only when the selection succeeded.
    bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override {
        // This test has to come first: the cast below is valid only for a mouse event.
        if (event->type() != QEvent::MouseButtonRelease) return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton || !option.rect.contains(mouse->position().toPoint()))
            return false;
        // The row is selected by the click first; its profile becomes the active one.
        if (Editor->SelectProfileInList(Editor->FindProfileWithNr(index.row())
                                            .value_or(QVariantMap())
                                            .value(QRV_Framework_Profile_ProfileID_Key)
                                            .toString()))
            Editor->UseProfile();
        // The click counts as handled even when UseProfile refused it because of a connection; the
        // status text has told the user then.
        return true;
    }

private:
    ZQR_Profile_Editor* Editor;
};

} // namespace ZQRProfileEditorPrivate

using namespace ZQRProfileEditorPrivate;

// --- Green user --------------------------------------------------------------------------------------------

QString GetGreenUser() {
    // The user name is stored together with the SIM it was entered for. A name saved with SIM A
    // reads as null once SIM B is in, and UpdateGreenProfiles takes that as the sign to get
    // credentials again.
    const QString imsi = currentIMSI();
    if (imsi.isEmpty() || !QRV_Framework_Preferences) return QString();
    const QVariant stored = QRV_Framework_Preferences->objectForKey(ZQR_Preferences_GreenProfileConfigured);
    if (!QRV::isDictionary(stored)) return QString();
    const QVariantMap green = stored.toMap();
    if (stringOf(green.value(QStringLiteral("SIM"))) != imsi) return QString();
    return stringOf(green.value(QStringLiteral("User")));
}

// Replaces the whole entry, so one SIM is remembered at a time: saving for SIM B forgets the user
// of SIM A. Without a known SIM nothing is stored, as the entry could not be matched later.
void SetGreenUser(const QString& user) {
    const QString imsi = currentIMSI();
    if (imsi.isEmpty() || !QRV_Framework_Preferences) return;
    QRV_Framework_Preferences->setObject(
        QVariantMap{{QStringLiteral("SIM"), imsi}, {QStringLiteral("User"), user}},
        ZQR_Preferences_GreenProfileConfigured);
}

// --- Set-up ------------------------------------------------------------------------------------------------

ZQR_Profile_Editor::ZQR_Profile_Editor() = default;

// The subscriptions go first so that no notification is delivered to an editor that is half taken
// down.
ZQR_Profile_Editor::~ZQR_Profile_Editor() {
    GlobalSubscriptions.clear();
    ModemSubscriptions.clear();
    // The member is emptied before the cancel, because the query's callback ignores a result when
    // PINProtected.Query is null.
    if (const QRV_Framework_PINQueryClientRef query = std::exchange(PINProtected.Query, nullptr))
        QRV_Framework_PINWindow_QueryPIN_Cancel(query);
    // Both global pointers are cleared only when they still name this editor; one that has been
    // registered since stays in place.
    if (ZQRPanelClass::ProfileEditor() == this) ZQRPanelClass::SetProfileEditor(nullptr);
    if (ZQRSettings_ProfileEditor == this) ZQRSettings_ProfileEditor = nullptr;
    // The table belongs to the window and may live on, while the model is a child of this editor
    // and is about to be deleted. A model that someone else has set since is left alone.
    if (QRV_Framework_GUI_Listview* table = ProfilesTable(); table && table->rowsModel() == TableModel)
        table->setModel(nullptr);
}

// The order matters. The predefined profiles must be loaded before ModemChanged copies them into
// the list; the GUI objects must be set before InitGUI looks controls up; and InitSubscriptions
// must precede ModemChanged, which follows the modem only when the global subscriptions exist.
void ZQR_Profile_Editor::InitWithGUIObjects(const QRV_Framework_GUIObjectsRef& objects,
                                            ZQR_Profile_Editor_Delegate* delegate) {
    Delegate = delegate;
    ProfileList = ZQR_ProfileEditor_ProfileList::init();
    LoadDefaultProfiles();
    GUIObjects = objects;
    InitSubscriptions();
    InitGUI();
    bDeleteButtonClicked = false;
    for (const QString& name : {kPEDNS1, kPEDNS2})
        ZQR_Formatter_DNS::AddToObject(gui<QLineEdit>(name));
    // Brings the two password fields and their page into line with the "Show Password" box as the
    // window delivers it.
    SwitchPasswordEntryEditField();
    ZQRPanelClass::SetProfileEditor(this);
    // The subscriptions' first notifications repeat this; until they arrive the table is not empty and a
    // connect finds the active profile.
    ModemChanged();
}

// Leaves DefaultProfiles without a value when the file is missing or is not a list, and
// SaveDefaultProfiles then copies nothing. An empty list in the file is a valid value and simply
// has no records to copy.
void ZQR_Profile_Editor::LoadDefaultProfiles() {
    const QString path =
        QRV_Format("%@/Contents/Resources/%@", QRV_Bundle::mainBundlePath(), DefaultProfilesFile);
    // Reset before the checks, so that a failed load does not leave the list of an earlier one in
    // place.
    DefaultProfiles.reset();
    if (!QFile::exists(path)) {
        QRV_Log(QRV_Log_Error, "No predefined profiles: %@ is missing", path);
        return;
    }
    const QVariant root = QRV_PropertyList::readFile(path);
    if (!QRV::isArray(root)) {
        QRV_Log(QRV_Log_Error, "No predefined profiles: %@ is not a list of profiles", path);
        return;
    }
    DefaultProfiles = root.toList();
}

// An empty GlobalSubscriptions afterwards means "not notified", and other methods read it that
// way: ModemChanged then subscribes to no modem, and UseProfile updates the table itself.
void ZQR_Profile_Editor::InitSubscriptions() {
    GlobalSubscriptions.clear();
    if (!QRV_Framework_Thread::currentThread()) {
        QRV_Log(QRV_Log_Error, "The profile editor is not on a framework thread: it follows no modem");
        return;
    }
    if (const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_CreateNode(kPEModems))
        GlobalSubscriptions.push_back(modems->Subscribe(kPECurrentModemChanged));
    if (QRV_Framework_Preferences)
        GlobalSubscriptions.push_back(
            QRV_Framework_Preferences->Subscribe(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile));
    // From here on the notifications come to this object, in
    // QRV_Framework_Storage_NotificationFor_Value.
    QRV_Framework_DivertSubscriptions(GlobalSubscriptions, this);
}

// Connects the controls and puts the form into viewing mode. Without GUI objects it does nothing,
// and the editor still manages the list.
void ZQR_Profile_Editor::InitGUI() {
    if (!GUIObjects) return;
    QRV_Framework_GrabGUIObjects(GUIObjects->toVariantMap(), ZQR_Profile_GUI, this);
    // Both must be there by the window's description; one that is missing is logged, not fatal.
    for (const QString& name : {ZQR_Profile_GUI_CopyProfileButton, ZQR_Profile_GUI_UseProxyCheckbox}) {
        QObject* control = GUIObjects->object(name);
        if (!control) {
            // A window with the form must have them; one without the editor's form has none of its names.
            if (GUIObjects->contains(kPEName))
                QRV_Log(QRV_Log_Error, "GUI object \"%@\" does not exist", name);
            continue;
        }
        // These two names are not in ZQR_Profile_GUI, so target and action are set here one by
        // one.
        QRV_Framework_GUI_SetTarget(control, this);
        QRV_Framework_GUI_SetAction(control, &profileEditorAction);
    }
    if (QObject* name = GUIObjects->object(kPEName); name && !qobject_cast<QLineEdit*>(name))
        QRV_Log(QRV_Log_Error, "\"%@\" is no text field: the profile's name cannot be edited", kPEName);
    // A window has either the single password field or an open and a secure one; whichever hidden
    // field exists shows dots, and the open field is left as it is.
    for (const QString& name : {kPEPassword, kPEPasswordSecure})
        if (auto* entry = gui<QLineEdit>(name)) entry->setEchoMode(QLineEdit::Password);
    InitListView();
    // Comes last because it enables and disables controls according to the mode.
    SetEditMode(EditModeView);
}

// Adds the "Active" column, installs the model and sets the table to single, whole-row, read-only
// selection. A window without the table is accepted.
void ZQR_Profile_Editor::InitListView() {
    QRV_Framework_GUI_Listview* table = ProfilesTable();
    if (!table) return;
    // The column is added only when the second one is not already "Active", so a window
    // description may bring it along and a repeated call does not add it twice.
    if (table->column(1) == nullptr || table->column(1)->identifier != kPEActiveColumn) {
        const int column = table->QRV_Framework_GUI_Listview_AddColumn(
            {{QStringLiteral("Name"), kPEActiveColumn},
             {QStringLiteral("Label"), QStringLiteral("STRING:%1").arg(int(TextActiveColumn))},
             {QStringLiteral("Width"), 50}});
        table->setItemDelegateForColumn(column, new ZQRProfileActiveCell(this, table));
    }
    auto* model = new ZQRProfileTableModel(this);
    // Kept under a base class pointer. UpdateProfileList casts it back without a check, so no
    // other kind of model may be stored here.
    TableModel = model;
    table->setModel(model);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->horizontalHeader()->setStretchLastSection(false);
    // This editor is the context object, so Qt cuts the connection when the editor is destroyed,
    // even if the table lives longer.
    connect(table, &QRV_Framework_GUI_Listview::selectionDidChange, this,
            [this](QRV_Framework_GUI_Listview* view) { tableViewSelectionDidChange(view); });
}

// Null while no GUI objects are set. Windows differ in the controls they have, so a result must be
// tested before it is dereferenced. The template is defined here and can be used only in this
// source file.
template <class T> T* ZQR_Profile_Editor::gui(const QString& name) const {
    return GUIObjects ? GUIObjects->object<T>(name) : nullptr;
}

QRV_Framework_GUI_Listview* ZQR_Profile_Editor::ProfilesTable() const {
    return gui<QRV_Framework_GUI_Listview>(kPETable);
}

// A missing field reads like an empty one. Code that must know the difference has to look for the
// control itself.
QString ZQR_Profile_Editor::entryText(const QString& name) const {
    const auto* entry = gui<QLineEdit>(name);
    return entry ? entry->text() : QString();
}

void ZQR_Profile_Editor::setEntryText(const QString& name, const QString& text) {
    if (auto* entry = gui<QLineEdit>(name)) entry->setText(text);
}

void ZQR_Profile_Editor::ShowStatus(int text, bool failure) {
    ShowStatusText(QRV_Framework_GetString(text), failure);
}

// A new message replaces the one before and starts the time again, so of several in one action the
// last is what the user sees. Methods that report a result therefore do so at their end.
void ZQR_Profile_Editor::ShowStatusText(const QString& text, bool failure) {
    auto* status = gui<QRV_Framework_GUI_TextView>(kPEStatus);
    if (!status) return;
    status->setTextColor(failure ? ZQR_RedTextColor : ZQR_BlackTextColor);
    status->setString(text);
    status->SetTimer(kProfileStatusSeconds, QString());
}

// --- Storage -----------------------------------------------------------------------------------------------

void ZQR_Profile_Editor::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                     const QString& element,
                                                                     const QVariant& value) {
    // Notifications are matched by node as well as by element. One that still arrives from a modem
    // replaced in the meantime does not equal Modem and falls through without effect.
    if (!node || element.isNull()) return;
    if (node == QRV_Framework_Preferences && element == QRV_ZQR_ProfileEditor_Prefs_ActiveProfile) {
        UpdateActiveProfile();
    } else if (node == Modem && element == QRV_Framework_SIM_CIMI_Key) {
        // The SIM's number decides which predefined profiles are visible, so the whole list is
        // worked out again.
        LoadProfiles();
    } else if (node == Modem && element == kPEConnectionProgress) {
        // A connection changes no record, only what the user may do with them.
        UpdateNewEditDeleteButtons();
    } else if (node == Modem && element == QRV_Framework_SIM_PINEnabled_Key && PINProtection) {
        // The open PIN query is settled first; then the buttons follow, as PINOk depends on the
        // same value.
        PINStateChanged(value);
        // No reference to this node is kept, so it is recognised by its path.
        UpdateNewEditDeleteButtons();
    } else if (element == kPECurrentModemChanged && node->GetPath() == kPEModems) {
        ModemChanged();
    }
}

// Follows the current modem. It also runs when the same modem is reported again: the subscriptions
// are renewed and the profiles loaded, but a PIN query in progress goes on.
void ZQR_Profile_Editor::ModemChanged() {
    ModemSubscriptions.clear();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // The serial makes answers to the old question worthless: a query started with 4 finds 5 and
    // is ignored. Clearing Action also stops a run already queued by InvokePINProtectedAction,
    // which then finds nothing to do.
    if (modem != Modem) {
        // A PIN asked for the SIM that went is no proof for the one that came.
        ++PINProtected.Serial;
        if (const QRV_Framework_PINQueryClientRef query = std::exchange(PINProtected.Query, nullptr))
            QRV_Framework_PINWindow_QueryPIN_Cancel(query);
        PINProtected.Action = nullptr;
    }
    Modem = modem;
    // Without global subscriptions there is no framework thread to receive notifications, so the
    // modem is not subscribed either. The PIN state is followed only when PIN protection is on.
    if (Modem && !GlobalSubscriptions.empty()) {
        ModemSubscriptions.push_back(Modem->Subscribe(kPEConnectionProgress));
        ModemSubscriptions.push_back(Modem->Subscribe(QRV_Framework_SIM_CIMI_Key));
        if (PINProtection) ModemSubscriptions.push_back(Modem->Subscribe(QRV_Framework_SIM_PINEnabled_Key));
        QRV_Framework_DivertSubscriptions(ModemSubscriptions, this);
    }
    LoadProfiles();
}

// The hidden records are brought back before loading because SaveDefaultProfiles does nothing
// while there are any. LoadProfiles then hides again what does not suit the SIM.
void ZQR_Profile_Editor::DeviceChanged() {
    if (ProfileList->HasHiddenProfiles()) ProfileList->RestoreHiddenProfiles();
    LoadProfiles();
    UpdateNewEditDeleteButtons();
}

// --- Table rows --------------------------------------------------------------------------------------------

int ZQR_Profile_Editor::GetProfilesCount() const {
    // Counts visible records only; row numbers here are positions in that visible list.
    return ProfileList ? int(ProfileList->GetProfiles().size()) : 0;
}

// No value for a row outside the list or an entry that is not a dictionary. The table may ask with
// a row that has just gone, so callers have to handle that.
std::optional<QVariantMap> ZQR_Profile_Editor::FindProfileWithNr(int row) const {
    const QVariantList rows = ProfileList ? ProfileList->GetProfiles() : QVariantList();
    if (row < 0 || row >= rows.size() || !QRV::isDictionary(rows.at(row))) return std::nullopt;
    return rows.at(row).toMap();
}

// Position of the first visible record with this ID, or -1. A null ID is refused explicitly: Qt
// treats null and empty strings as equal, so it would otherwise match a record that has no ID.
int ZQR_Profile_Editor::FindIndex(const QString& profileID) const {
    const QVariantList rows = ProfileList ? ProfileList->GetProfiles() : QVariantList();
    for (int row = 0; row < rows.size(); ++row)
        if (!profileID.isNull() && recordIDOf(rows.at(row).toMap()) == profileID) return row;
    return -1;
}

std::optional<QVariantMap> ZQR_Profile_Editor::FindProfile(const QString& profileID) const {
    if (profileID.isNull() || !ProfileList) return std::nullopt;
    return ProfileList->FindProfile(profileID);
}

// Checks on each call that the remembered ID is still visible, since the record may have been
// hidden or deleted after it was selected. The result is null then, and LoadProfiles tests for
// exactly that.
QString ZQR_Profile_Editor::CurrentSelectedProfileID() const {
    return FindIndex(SelectedID) >= 0 ? SelectedID : QString();
}

std::optional<QVariantMap> ZQR_Profile_Editor::CurrentSelectedProfile() const {
    return FindProfile(CurrentSelectedProfileID());
}

// Selects by ID and leaves the old selection alone when the ID is null or not visible. SelectedID
// is the real selection; the table only shows it, so this works without a table too.
bool ZQR_Profile_Editor::SelectProfileInList(const QString& profileID) {
    const int row = FindIndex(profileID);
    if (profileID.isNull() || row < 0) return false;
    SelectedID = profileID;
    if (QRV_Framework_GUI_Listview* table = ProfilesTable(); table && TableModel) {
        // Keeps the table's selection signal from reaching tableViewSelectionDidChange, which
        // would treat this as a click and might reset the edit mode.
        const QSignalBlocker quiet(table);
        // A row of the list need not be the same row in the view, so it is translated by viewRow
        // before the table is touched.
        table->selectRow(table->viewRow(row));
        table->scrollTo(table->model()->index(table->viewRow(row), 0));
        table->viewport()->update();
    }
    // A load, a save or the active profile moves the selection as well as a click does.
    UpdateNewEditDeleteButtons();
    return true;
}

// Drops the selection together with the old rows; whoever calls it has to select again afterwards.
// LoadProfiles does so by saving the ID beforehand.
void ZQR_Profile_Editor::UpdateProfileList() {
    SelectedID.clear();
    if (auto* model = static_cast<ZQRProfileTableModel*>(TableModel)) model->reload();
    if (QRV_Framework_GUI_Listview* table = ProfilesTable()) {
        const QSignalBlocker quiet(table);
        table->clearSelection();
    }
    UpdateNewEditDeleteButtons();
}

// Takes over a selection made in the table. The view's row is translated back to a row of the list
// before the record is looked up.
void ZQR_Profile_Editor::tableViewSelectionDidChange(QAbstractItemView* view) {
    auto* table = qobject_cast<QRV_Framework_GUI_Listview*>(view);
    if (!table || table != ProfilesTable()) return;
    const QModelIndexList rows =
        table->selectionModel() ? table->selectionModel()->selectedRows() : QModelIndexList();
    // An emptied selection is ignored, so SelectedID keeps the last profile chosen.
    if (rows.isEmpty()) return;
    const auto record = FindProfileWithNr(table->rowsModelRow(rows.first().row()));
    if (!record) return;
    SelectedID = recordIDOf(*record);
    // Page 0 is the viewing page. While the form is open on page 1 a new selection changes the
    // buttons but does not end the editing, which stays bound to EditedProfileID.
    auto* pages = gui<QRV_Framework_SwitchView>(kPESwitch);
    if (pages && pages->intValue() == 0)
        SetEditMode(EditModeView);
    else
        UpdateNewEditDeleteButtons();
}

// Not const, because working out the active mark may update nRow.
QVariant ZQR_Profile_Editor::objectValue(const QString& column, int row) {
    const auto record = FindProfileWithNr(row);
    if (!record) return QVariant();
    if (column == kPENameColumn) return stringOf(record->value(QRV_Framework_Proflle_Name_Key));
    if (column == kPEActiveColumn) return IsRowMarkedActive(row);
    return QVariant();
}

// Decides whether a row carries the active mark and remembers its number in nRow. With the active
// profile in row 2, nRow is 2; once connected, the preference is no longer read and row 2 stays
// marked. A negative nRow marks nothing.
bool ZQR_Profile_Editor::IsRowMarkedActive(int row) {
    // While connected the marks stay where they were: the profile in use does not change.
    if (modemIsConnected()) return nRow >= 0 && row == nRow;
    const QString active =
        QRV_Framework_Preferences
            ? stringOf(QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile))
            : QString();
    const QString rowID = recordIDOf(FindProfileWithNr(row).value_or(QVariantMap()));
    // Without this test a record that has no ID would match an unset preference, since two empty
    // strings are equal.
    if (active.isEmpty() || rowID.isEmpty()) return false;
    QRV_Log(QRV_Log_Trace, "ActiveProfileID%@. RowProfileID:%@", active, rowID);
    if (active != rowID) return false;
    nRow = row;
    return true;
}

// --- Loading -----------------------------------------------------------------------------------------------

void ZQR_Profile_Editor::LoadProfiles() {
    // The selection has to be read first, because UpdatePredefinedProfiles clears it. The
    // predefined profiles are then put into the list, the visible ones chosen and a selection
    // made. UpdateActiveProfile ends the sequence, and when the active profile is visible it takes
    // the selection.
    const QString selected = CurrentSelectedProfileID();
    SaveDefaultProfiles();
    if (IsGreenProfile()) UpdateGreenProfiles();
    UpdatePredefinedProfiles();
    if (selected.isNull() || !SelectProfileInList(selected)) SelectInitialProfileID();
    UpdateActiveProfile();
}

// Copies the predefined profiles into the user's file once. It runs with each load, so its tests
// must recognise a list that already has them.
void ZQR_Profile_Editor::SaveDefaultProfiles() {
    const auto& file = ProfileList->FileList();
    if (file->ReadFailed()) {
        // A damaged file is the user's data: the predefined profiles are not copied over it.
        if (!ReadFailureReported) {
            // The failure is told once per editor, not again with each modem or SIM change. The
            // message names the set-aside copy when there is one, otherwise the file itself.
            ReadFailureReported = true;
            ShowStatusText(
                QRV_Format(QRV_Framework_GetString(TextProfilesUnreadable).toUtf8().constData(),
                           file->SetAsidePath().isEmpty() ? file->GetProfilesPath() : file->SetAsidePath()),
                true);
        }
        return;
    }
    // Hidden records are predefined ones, so they prove that the copy was made, although the
    // visible list might show none of them.
    if (!DefaultProfiles || ProfileList->HasHiddenProfiles()) return;
    // One record with an "IMSI" is enough proof. The predefined file must therefore contain at
    // least one such record, or each load would add the whole set again under new IDs.
    for (const QVariant& record : ProfileList->GetProfiles())
        if (record.toMap().contains(QRV_Framework_Proflle_IMSI_Key)) return;
    for (const QVariant& value : *DefaultProfiles) {
        if (!QRV::isDictionary(value)) continue;
        QVariantMap record = value.toMap();
        // Each copy gets a fresh ID in place of any ID in the predefined file, so that it can be
        // found, hidden and selected on its own.
        record.insert(QRV_Framework_Profile_ProfileID_Key, QRV_Framework_UniqueID());
        // A password that comes with a predefined profile goes to the secret store with the write.
        if (!ProfileList->StoreProfile(record))
            QRV_Log(QRV_Log_Error, "The predefined profile %@ was not stored completely", recordIDOf(record));
    }
}

// Chooses which predefined profiles stay visible. A green SIM keeps the one profile that suits its
// user; another SIM keeps those whose prefix matches it; if none is found, those of
// ZQRDefaultW9SIM are kept. The user's own profiles remain visible in each case.
void ZQR_Profile_Editor::UpdatePredefinedProfiles() {
    const QString imsi = currentIMSI();
    UpdateProfileList();
    QStringList ids;
    if (IsGreenSIM(imsi)) {
        ProfileList->ResetProfiles();
        QString greenID;
        if (Delegate && Delegate->ImplementsRetrieveProfileCredentials()) {
            const auto credentials = Delegate->RetrieveProfileCredentials();
            QString user = credentials ? stringOf(credentials->value(QStringLiteral("UserName"))) : QString();
            // The delegate's user name comes first and the one remembered for this SIM second.
            if (user.isEmpty()) user = GetGreenUser();
            if (!user.isEmpty()) greenID = GetGreenProfileID(user);
        }
        // The user is not known or has no matching profile, so nothing is hidden and credentials
        // are sought. When they arrive, SaveGreenUser calls this method again. It stores the user
        // before doing so, and UpdateGreenProfiles returns at once when a user is stored, which
        // ends the circle.
        if (greenID.isEmpty()) {
            UpdateProfileList();
            UpdateGreenProfiles();
            return;
        }
        ids = {greenID};
    }
    if (ids.isEmpty()) ids = GetDefaultProfilesID(imsi);
    if (ids.isEmpty()) ids = GetDefaultProfilesID(ZQRDefaultW9SIM);
    KeepDefaultProfileID(ids);
    // The table was last reset before the hiding, so it has to read the rows again.
    UpdateProfileList();
}

// Makes all records visible first, as GetProfiles would otherwise leave out those hidden for an
// earlier SIM. For the same reason the caller can ask a second time with the default SIM. The
// caller must hide again afterwards.
QStringList ZQR_Profile_Editor::GetDefaultProfilesID(const QString& imsi) {
    ProfileList->ResetProfiles();
    QStringList ids;
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QVariantMap record = value.toMap();
        const QString prefix = stringOf(record.value(QRV_Framework_Proflle_IMSI_Key));
        // Records without a prefix are the user's own and are not hidden anyway; green ones are
        // chosen by user name in UpdatePredefinedProfiles.
        if (prefix.isEmpty() || IsGreenSIM(prefix)) continue;
        if (CompareIMSI(prefix, imsi)) ids << recordIDOf(record);
    }
    return ids;
}

// Hides the predefined records whose ID is not in the list. Records without an "IMSI" are left
// alone, and an empty list hides all predefined ones. The loop runs over the list returned at its
// start, so hiding a record does not disturb it.
void ZQR_Profile_Editor::KeepDefaultProfileID(const QStringList& ids) {
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QVariantMap record = value.toMap();
        const QString id = recordIDOf(record);
        if (record.contains(QRV_Framework_Proflle_IMSI_Key) && !ids.contains(id))
            ProfileList->HideProfile(id);
    }
}

// Of the matching records the last one wins, unless one carries the default key, which ends the
// search. With matches A, B and C the result is C; if B is marked, it is B. The presence of the
// key counts, not its value.
bool ZQR_Profile_Editor::SelectProfile(const QString& imsi) {
    QString candidate;
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QVariantMap record = value.toMap();
        const QString prefix = stringOf(record.value(QRV_Framework_Proflle_IMSI_Key));
        if (prefix.isEmpty() || !CompareIMSI(prefix, imsi)) continue;
        candidate = recordIDOf(record);
        if (record.contains(ZQR_Profile_DefaultProfile_Key)) break;
    }
    if (candidate.isEmpty()) return false;
    return SelectProfileInList(candidate);
}

// Picks a profile when there is no earlier selection to restore. A green SIM tries the profile of
// the delegate's user first; if that fails, it goes on like any other SIM.
void ZQR_Profile_Editor::SelectInitialProfileID() {
    if (IsGreenProfile()) {
        if (Delegate && Delegate->ImplementsRetrieveProfileCredentials())
            if (const auto credentials = Delegate->RetrieveProfileCredentials())
                if (SelectGreenProfile(stringOf(credentials->value(QStringLiteral("UserName"))))) return;
    } else {
        // Selected first so that something is chosen even when the SIM's number is not known; a
        // better match below replaces it.
        SelectProfile(ZQRDefaultW9SIM);
    }
    const QString imsi = currentIMSI();
    if (!imsi.isEmpty() && !SelectProfile(imsi)) SelectProfile(ZQRDefaultW9SIM);
}

// --- The active profile ------------------------------------------------------------------------------------

void ZQR_Profile_Editor::UseProfile() {
    // The profile in use must not change under a running connection, so the request is refused
    // with a message.
    if (modemIsConnected()) {
        ShowStatus(TextConnected, true);
        return;
    }
    const QString id = CurrentSelectedProfileID();
    if (id.isEmpty() || !QRV_Framework_Preferences) return;
    {
        // The lock covers the comparison and the write together, so that no other thread can
        // change the preference between them.
        const std::lock_guard lock(QRV_Framework_Preferences->ElementLock());
        // Writing an unchanged value is avoided. This also ends the circle in which
        // UpdateActiveProfile calls UseProfile, whose notification calls UpdateActiveProfile
        // again: the second time the value is already there.
        if (QRV::equal(QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile),
                       id))
            return;
        QRV_Framework_Preferences->setObject(id, QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    }
    // Without a subscription (no framework thread) nobody else tells the table.
    if (GlobalSubscriptions.empty()) UpdateActiveProfile();
}

// Brings selection, labels and marks into line with the preference. When the active profile is not
// visible, an initial one is selected and, unless connected, made active; the labels are emptied
// here and get the new name when the change of the preference calls this method again.
void ZQR_Profile_Editor::UpdateActiveProfile() {
    const QString active =
        QRV_Framework_Preferences
            ? stringOf(QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile))
            : QString();
    QString name;
    if (!active.isEmpty() && SelectProfileInList(active)) {
        name =
            stringOf(CurrentSelectedProfile().value_or(QVariantMap()).value(QRV_Framework_Proflle_Name_Key));
        // The row the table marks, also before it was drawn.
        if (!modemIsConnected()) nRow = FindIndex(active);
    } else {
        SelectInitialProfileID();
        // While connected the active profile cannot change: the vanished one stays in use quietly.
        if (!modemIsConnected()) UseProfile();
    }
    if (auto* text = gui<QRV_Framework_GUI_TextView>(kPEActiveText)) text->setString(name);
    if (auto* text = gui<QRV_Framework_GUI_TextView>(kPEActiveShort))
        text->setString(
            name.size() > kActiveShortLength ? name.left(kActiveShortLength) + QStringLiteral("...") : name);
    // The marks are worked out while painting, so a repaint is enough to move the radio button.
    if (QRV_Framework_GUI_Listview* table = ProfilesTable()) table->viewport()->update();
}

// --- Green and special profiles ----------------------------------------------------------------------------

bool ZQR_Profile_Editor::IsGreenSIM(const QString& imsi) {
    // An empty number is refused before the comparison. The argument may be a SIM's number or the
    // prefix stored in a record; both uses occur here.
    return !imsi.isEmpty() && CompareIMSI(ZQRGreenSIM, imsi);
}

// Looks at the record's stored prefix, not at the SIM in the modem, so the answer stays the same
// when the SIM changes.
bool ZQR_Profile_Editor::ProfileIsGreen(const QVariantMap& profile) {
    return stringOf(profile.value(QRV_Framework_Proflle_IMSI_Key)).startsWith(ZQRGreenSIM);
}

// Prefix and name must both fit. The name cannot be changed in the form for such a record, since
// EditProfile opens it for credentials only.
bool ZQR_Profile_Editor::ProfileIsTolvek(const QVariantMap& profile) {
    return stringOf(profile.value(QRV_Framework_Proflle_IMSI_Key)).startsWith(ZQR_XOL_SIM) &&
           stringOf(profile.value(QRV_Framework_Proflle_Name_Key)) == ZQRTolvekProfileName;
}

// True when the SIM is green and a visible record matches it. Hidden records are not seen, so the
// answer can depend on what UpdatePredefinedProfiles hid before.
bool ZQR_Profile_Editor::IsGreenProfile() const {
    const QString imsi = currentIMSI();
    if (!IsGreenSIM(imsi)) return false;
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QString prefix = stringOf(value.toMap().value(QRV_Framework_Proflle_IMSI_Key));
        if (!prefix.isEmpty() && CompareIMSI(prefix, imsi)) return true;
    }
    return false;
}

// Splits green profiles into two kinds. A user name that contains ZQRGreenProfileCode gets the
// record with "Business" in its name, any other user the record without it. When several fit, the
// last one is returned; when none does, the result is null.
QString ZQR_Profile_Editor::GetGreenProfileID(const QString& user) const {
    const bool business = user.contains(ZQRGreenProfileCode);
    QString found;
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QVariantMap record = value.toMap();
        if (!IsGreenSIM(stringOf(record.value(QRV_Framework_Proflle_IMSI_Key)))) continue;
        const bool businessProfile =
            stringOf(record.value(QRV_Framework_Proflle_Name_Key)).contains(QStringLiteral("Business"));
        if (business == businessProfile) found = recordIDOf(record);
    }
    return found;
}

// Selects the profile and makes it active as well. The result speaks only of the selection: while
// connected UseProfile refuses, and this still returns true.
bool ZQR_Profile_Editor::SelectGreenProfile(const QString& user) {
    const QString id = GetGreenProfileID(user);
    if (id.isEmpty()) return false;
    const bool selected = SelectProfileInList(id);
    UseProfile();
    return selected;
}

// Gets credentials for a green SIM in three steps: a user already stored for this SIM ends it,
// then the delegate is asked, and last the user. The delegate's answer counts only when it has
// both a user name and a password.
void ZQR_Profile_Editor::UpdateGreenProfiles() {
    if (!GetGreenUser().isEmpty()) return;
    if (Delegate && Delegate->ImplementsRetrieveProfileCredentials()) {
        if (const auto credentials = Delegate->RetrieveProfileCredentials()) {
            const QString user = stringOf(credentials->value(QStringLiteral("UserName")));
            const QString password = stringOf(credentials->value(QStringLiteral("Password")));
            if (!user.isEmpty() && !password.isEmpty()) {
                SaveGreenUser(user, password);
                return;
            }
        }
    }
    OpenGreenCredentialWindow();
}

void ZQR_Profile_Editor::SaveGreenUser(const QString& user, const QString& password) {
    if (user.isEmpty() || password.isEmpty()) return;
    // The green profile becomes selected and active here, which is why the record can be taken
    // from the selection below.
    if (!SelectGreenProfile(user)) return;
    auto record = CurrentSelectedProfile();
    if (!record) return;
    // The existing GPRS dictionary is extended, not replaced, so that the APN and the other
    // settings survive.
    QVariantMap gprs = record->value(QRV_Framework_Profile_GPRS_Key).toMap();
    gprs.insert(QRV_Framework_Profile_GPRS_User_Key, user);
    gprs.insert(QRV_Framework_Profile_GPRS_Password_Key, password);
    record->insert(QRV_Framework_Profile_GPRS_Key, gprs);
    if (!ProfileList->StoreProfile(*record)) ShowStatus(TextNotSaved, true);
    // Has to come before UpdatePredefinedProfiles, which looks for the stored user and would
    // otherwise ask for credentials again. It is stored even when the write failed, so the
    // question is not repeated at each load.
    SetGreenUser(user);
    // An open form is left alone, because showing the record would overwrite what the user is
    // typing.
    if (EditMode == EditModeView) DisplayProfile(*record);
    UpdatePredefinedProfiles();
}

// Takes the answer of the credentials window. It belongs to CredentialsProfileID, which GetProfile
// set before opening the window, and not to the selection, which may have moved since. If that
// profile is no longer visible, nothing is saved.
void ZQR_Profile_Editor::SaveProfile(const QString& user, const QString& password) {
    if (user.isEmpty() || password.isEmpty()) return;
    auto record = FindProfile(CredentialsProfileID);
    if (!record) return;
    QVariantMap gprs = record->value(QRV_Framework_Profile_GPRS_Key).toMap();
    gprs.insert(QRV_Framework_Profile_GPRS_User_Key, user);
    gprs.insert(QRV_Framework_Profile_GPRS_Password_Key, password);
    record->insert(QRV_Framework_Profile_GPRS_Key, gprs);
    // The typed password takes the place of the one that could not be read, so the profile must
    // leave the unread list before it is stored.
    ProfileList->FileList()->RemoveUnreadPassword(CredentialsProfileID);
    if (!ProfileList->StoreProfile(*record)) ShowStatus(TextNotSaved, true);
    UpdatePredefinedProfiles();
    UpdateActiveProfile();
    // The user pressed connect and was asked: OK goes on with the connection.
    if (std::exchange(ConnectAfterCredentials, false) && ZQRModem && !ZQRModem->IsConnected())
        ZQRModem->PerformConnect();
}

bool ZQR_Profile_Editor::IsAskingForCredentials() const {
    return ProfileWindow && ProfileWindow->IsOpen();
}

// One window object serves both kinds of question, so the callback has to be set before each
// opening. It holds a QPointer and does nothing once the editor is gone.
void ZQR_Profile_Editor::OpenCredentialWindow() {
    if (!ProfileWindow) ProfileWindow = std::make_unique<ProfileKeysWindow>();
    const QPointer<ZQR_Profile_Editor> self(this);
    ProfileWindow->SetInvocation([self](const QString& user, const QString& password) {
        if (self) self->SaveProfile(user, password);
    });
    ProfileWindow->OpenDialog();
}

void ZQR_Profile_Editor::OpenGreenCredentialWindow() {
    // A wish to connect left over from an ordinary credentials question must not be carried out by
    // this one.
    ConnectAfterCredentials = false;
    if (!ProfileWindow) ProfileWindow = std::make_unique<ProfileKeysWindow>();
    const QPointer<ZQR_Profile_Editor> self(this);
    ProfileWindow->SetInvocation([self](const QString& user, const QString& password) {
        if (self) self->SaveGreenUser(user, password);
    });
    ProfileWindow->OpenDialog();
}

// Tells whether the user has to be asked before connecting. The profile must carry the ask mark on
// the record itself, which is not the form's check box value kept in the GPRS dictionary, and both
// user name and password must be empty. With a user name alone the answer is no.
bool ZQR_Profile_Editor::CheckCredentials(const QString& profileID) const {
    const auto record = FindProfile(profileID);
    if (!record || !record->contains(ZQR_Profile_AskCredentials_Key)) return false;
    const QVariant gprs = record->value(QRV_Framework_Profile_GPRS_Key);
    if (!QRV::isDictionary(gprs)) return false;
    return stringOf(gprs.toMap().value(QRV_Framework_Profile_GPRS_User_Key)).isEmpty() &&
           stringOf(gprs.toMap().value(QRV_Framework_Profile_GPRS_Password_Key)).isEmpty();
}

// Gives the record to connect with; a null ID stands for the active profile. No value means "do
// not connect now": either the profile is not visible or the credentials window has been opened,
// and then SaveProfile goes on once the user has answered.
std::optional<QVariantMap> ZQR_Profile_Editor::GetProfile(const QString& profileID) {
    QString id = profileID;
    if (id.isNull() && QRV_Framework_Preferences)
        id = stringOf(QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile));
    // Asked before the record is fetched, because a profile without credentials must not be
    // returned for a connection.
    if (CheckCredentials(id)) {
        CredentialsProfileID = id;
        // The modem interface asks for the active profile when the user connects.
        ConnectAfterCredentials = profileID.isNull();
        OpenCredentialWindow();
        return std::nullopt;
    }
    auto record = FindProfile(id);
    if (!record) return std::nullopt;
    if (ProfileList->FileList()->UnreadPasswords().contains(id)) {
        // The password is in the secret store but could not be read at start (a locked keyring): ask the
        // store again rather than connecting without it.
        QString error;
        const auto secret = QRV_Security::findSecret(
            _QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(), id, &error);
        if (!secret) {
            QRV_Log(QRV_Log_Error, "Not connecting with profile %@: its password cannot be read: %@", id,
                    error);
            ShowStatus(TextPasswordUnread, true);
            CredentialsProfileID = id;
            ConnectAfterCredentials = profileID.isNull();
            OpenCredentialWindow();
            return std::nullopt;
        }
        // The password is put only into the copy that is returned. The list and the form still
        // count it as unread.
        QVariantMap gprs = record->value(QRV_Framework_Profile_GPRS_Key).toMap();
        gprs.insert(QRV_Framework_Profile_GPRS_Password_Key, QString::fromUtf8(*secret));
        record->insert(QRV_Framework_Profile_GPRS_Key, gprs);
    }
    return record;
}

// --- The form ----------------------------------------------------------------------------------------------

QLineEdit* ZQR_Profile_Editor::VisiblePasswordEntry() const {
    // Windows come with either two fields under a "Show Password" box or one plain field. The
    // visible one holds the valid text, since switching clears the other. The result can be null.
    if (const auto* show = gui<QAbstractButton>(kPEShowPassword))
        return gui<QLineEdit>(show->isChecked() ? kPEPasswordOpen : kPEPasswordSecure);
    return gui<QLineEdit>(kPEPassword);
}

// The manual box decides when the window has it; a window with only the automatic box gives the
// opposite of that box. With neither, DNS counts as automatic.
bool ZQR_Profile_Editor::IsManualDNS() const {
    if (const auto* manual = gui<QAbstractButton>(kPEManualDNS)) return manual->isChecked();
    if (const auto* automatic = gui<QAbstractButton>(kPEAutomaticDNS)) return !automatic->isChecked();
    return false;
}

// Without a value it shows the selected profile; with an empty map, as CreateNewProfile passes, it
// blanks the form. The difference matters, because a blank form also empties the buffered keys
// below.
void ZQR_Profile_Editor::DisplayProfile(const std::optional<QVariantMap>& shown) {
    const QVariantMap profile = shown ? *shown : CurrentSelectedProfile().value_or(QVariantMap());
    const QVariantMap gprs = profile.value(QRV_Framework_Profile_GPRS_Key).toMap();
    setEntryText(kPEName, stringOf(profile.value(QRV_Framework_Proflle_Name_Key)));
    setEntryText(kPEAPN, stringOf(gprs.value(QRV_Framework_Profile_GPRS_APN_Key)));
    if (auto* ask = gui<QAbstractButton>(kPEAskCredentials))
        ask->setChecked(QRV::toBool(gprs.value(QRV_Framework_Profile_GPRS_AskCredentials_Key)));
    setEntryText(kPEUser, stringOf(gprs.value(QRV_Framework_Profile_GPRS_User_Key)));
    if (QLineEdit* password = VisiblePasswordEntry())
        password->setText(stringOf(gprs.value(QRV_Framework_Profile_GPRS_Password_Key)));
    const QVariant dnsValue = gprs.value(QRV_Framework_Profile_GPRS_DNS_Key);
    const QVariantList dns = QRV::isArray(dnsValue) ? dnsValue.toList() : QVariantList();
    const bool manual = !dns.isEmpty();
    // Addresses switched off by automatic DNS are stored under a second key. They are put into the
    // fields all the same, so the user finds them again on returning to manual DNS.
    const QVariantList shownDNS = gprs.contains(QRV_Framework_Profile_GPRS_DNS_Key)
                                      ? dns
                                      : gprs.value(QRV_Framework_Profile_GPRS_DisabledDNS_Key).toList();
    if (auto* box = gui<QAbstractButton>(kPEManualDNS))
        box->setChecked(manual);
    else if (auto* automatic = gui<QAbstractButton>(kPEAutomaticDNS))
        automatic->setChecked(!manual);
    // Has to follow the boxes above, as it reads them to decide whether the fields are shown.
    UpdateDNSEntryFields();
    setEntryText(kPEDNS1, stringOf(shownDNS.value(0)));
    // A list with a single address is no problem: value(1) yields an invalid variant beyond the
    // end, and the field becomes empty.
    setEntryText(kPEDNS2, stringOf(shownDNS.value(1)));
    const bool useProxy = QRV::toBool(gprs.value(ZQR_Profile_UseProxyCheckbox_Key));
    if (auto* box = gui<QAbstractButton>(ZQR_Profile_GUI_UseProxyCheckbox)) box->setChecked(useProxy);
    setEntryText(kPEProxy,
                 useProxy ? stringOf(gprs.value(QRV_Framework_Profile_GPRS_HTTPProxy_Key)) : QString());
    UpdateHTTPProxyEnabled();
    SetProtocolName(gprs);
    // The form has no controls for these four, yet FillProfileData builds the record from the
    // form. They are kept here so that saving does not lose them; without its "IMSI", a predefined
    // profile would turn into one of the user's own.
    BuffProfileIMSI = profile.value(QRV_Framework_Proflle_IMSI_Key);
    BuffProfileEditable = profile.value(ZQR_Profile_Editable_Key);
    BufProfileAskCredentials = profile.value(ZQR_Profile_AskCredentials_Key);
    BufProfileDefaultProfile = profile.value(ZQR_Profile_DefaultProfile_Key);
    UpdateNewEditDeleteButtons();
}

// Counterpart of GetProtocolValue, so both must change together. Stored 1 selects item 0, 2
// selects item 1 and 0 or no number selects item 2; another value, such as 3, also falls to item
// 0.
void ZQR_Profile_Editor::SetProtocolName(const QVariantMap& gprs) {
    auto* dropdown = gui<QComboBox>(ZQR_Profile_GUI_ProtocolDropdown);
    if (!dropdown) return;
    const QVariant value = gprs.value(QRV_Framework_Profile_GPRS_Authentication_Key);
    const qint64 authentication = QRV::isNumber(value) ? value.toLongLong() : 0;
    // The items stand for 1, 2 and 0.
    const int item = authentication == 0 ? 2 : authentication == 2 ? 1 : 0;
    dropdown->setCurrentIndex(item < dropdown->count() ? item : 0);
}

// Item 0 gives 1, item 1 gives 2, and the rest gives 0, which covers a missing dropdown and one
// without a selection.
int ZQR_Profile_Editor::GetProtocolValue() const {
    const auto* dropdown = gui<QComboBox>(ZQR_Profile_GUI_ProtocolDropdown);
    switch (dropdown ? dropdown->currentIndex() : -1) {
    case 0:
        return 1;
    case 1:
        return 2;
    default:
        return 0;
    }
}

// Builds a record from the form and the buffered keys; the caller supplies the ID in the record
// passed in. The GPRS dictionary starts empty, so a setting that is neither in the form nor added
// here is not carried over.
QVariantMap ZQR_Profile_Editor::FillProfileData(QVariantMap record) const {
    QVariantMap gprs;
    // An empty field is stored as a missing key, not as an empty string.
    const auto put = [](QVariantMap& map, const QString& key, const QString& text) {
        if (text.isEmpty())
            map.remove(key);
        else
            map.insert(key, text);
    };
    put(record, QRV_Framework_Proflle_Name_Key, entryText(kPEName));
    put(gprs, QRV_Framework_Profile_GPRS_APN_Key, entryText(kPEAPN));
    if (const auto* ask = gui<QAbstractButton>(kPEAskCredentials); ask && ask->isChecked())
        gprs.insert(QRV_Framework_Profile_GPRS_AskCredentials_Key, true);
    put(gprs, QRV_Framework_Profile_GPRS_User_Key, entryText(kPEUser));
    if (const QLineEdit* password = VisiblePasswordEntry())
        put(gprs, QRV_Framework_Profile_GPRS_Password_Key, password->text());
    // Empty fields are skipped, so an address typed only in the second field becomes the first in
    // the list.
    QVariantList dns;
    for (const QString& name : {kPEDNS1, kPEDNS2})
        if (const QString address = entryText(name); !address.isEmpty()) dns << address;
    // Exactly one of the two keys is written. The addresses go under the DNS key when manual DNS
    // is on and there is at least one; otherwise they go under the disabled key, possibly as an
    // empty list. DisplayProfile relies on that to set the boxes.
    if (!dns.isEmpty() && IsManualDNS())
        gprs.insert(QRV_Framework_Profile_GPRS_DNS_Key, dns);
    else
        gprs.insert(QRV_Framework_Profile_GPRS_DisabledDNS_Key, dns);
    const auto* useProxy = gui<QAbstractButton>(ZQR_Profile_GUI_UseProxyCheckbox);
    const bool proxyOn = useProxy && useProxy->isChecked();
    // The switch is stored in both states, the proxy text only while it is on. Saving with the
    // proxy off therefore drops the text.
    gprs.insert(ZQR_Profile_UseProxyCheckbox_Key, proxyOn);
    if (proxyOn) put(gprs, QRV_Framework_Profile_GPRS_HTTPProxy_Key, entryText(kPEProxy));
    gprs.insert(QRV_Framework_Profile_GPRS_Authentication_Key, qint64(GetProtocolValue()));
    record.insert(QRV_Framework_Profile_GPRS_Key, gprs);
    const std::pair<const QString*, const QVariant*> buffered[] = {
        {&QRV_Framework_Proflle_IMSI_Key, &BuffProfileIMSI},
        {&ZQR_Profile_Editable_Key, &BuffProfileEditable},
        {&ZQR_Profile_AskCredentials_Key, &BufProfileAskCredentials},
        {&ZQR_Profile_DefaultProfile_Key, &BufProfileDefaultProfile},
    };
    // After a blank form the buffers are invalid and nothing is added, so a new profile has no
    // "IMSI" and counts as the user's own.
    for (const auto& [key, value] : buffered)
        if (value->isValid()) record.insert(*key, *value);
    return record;
}

// --- Edit modes and buttons --------------------------------------------------------------------------------

void ZQR_Profile_Editor::SetEditMode(int mode) {
    // Stored first, because the updates at the end read it. The mode decides what can be edited;
    // which page is visible is the business of SwitchToEditMode.
    EditMode = mode;
    if (mode == EditModeCredentials) {
        if (auto* user = gui<QWidget>(kPEUser)) user->setEnabled(true);
        if (auto* show = gui<QWidget>(kPEShowPassword)) show->setEnabled(true);
        // Only the field on the visible page is enabled here. SwitchPasswordEntryEditField hands
        // that state to the other field when the user switches.
        if (QLineEdit* password = VisiblePasswordEntry()) password->setEnabled(true);
    }
    // The rest of the form follows the mode: all of it for a whole profile, nothing while viewing.
    if (mode != EditModeCredentials) {
        const bool on = mode == EditModeProfile;
        for (const QString& name : {kPEName, kPEAPN, kPEAskCredentials, kPEUser, kPEShowPassword, kPEPassword,
                                    kPEPasswordOpen, kPEPasswordSecure, kPEManualDNS, kPEAutomaticDNS,
                                    ZQR_Profile_GUI_UseProxyCheckbox, ZQR_Profile_GUI_ProtocolDropdown})
            if (auto* control = gui<QWidget>(name)) control->setEnabled(on);
    } else {
        for (const QString& name : {kPEName, kPEAPN, kPEAskCredentials, kPEManualDNS, kPEAutomaticDNS,
                                    ZQR_Profile_GUI_UseProxyCheckbox, ZQR_Profile_GUI_ProtocolDropdown})
            if (auto* control = gui<QWidget>(name)) control->setEnabled(false);
    }
    // Both updates look at whether the boxes are enabled, so they must follow the loops above.
    UpdateDNSEntryFields();
    UpdateHTTPProxyEnabled();
    UpdateNewEditDeleteButtons();
    ValidateNewProfile();
}

// Turns the page only: 1 is the form, 0 the view. On opening the form the password page is set as
// well: 0 holds the open field and 1 the secure one.
void ZQR_Profile_Editor::SwitchToEditMode(bool edit) {
    if (auto* pages = gui<QRV_Framework_SwitchView>(kPESwitch)) pages->setIntValue(edit ? 1 : 0);
    if (!edit) return;
    if (const auto* show = gui<QAbstractButton>(kPEShowPassword))
        if (auto* pages = gui<QRV_Framework_SwitchView>(kPEPasswordSwitch))
            pages->setIntValue(show->isChecked() ? 0 : 1);
}

// Moves the password to the field that the box now asks for. The box has already changed when this
// runs, so the text is in the other field.
void ZQR_Profile_Editor::SwitchPasswordEntryEditField() {
    const auto* show = gui<QAbstractButton>(kPEShowPassword);
    auto* open = gui<QLineEdit>(kPEPasswordOpen);
    auto* secure = gui<QLineEdit>(kPEPasswordSecure);
    if (!show || !open || !secure) return;
    auto* pages = gui<QRV_Framework_SwitchView>(kPEPasswordSwitch);
    QLineEdit* from = show->isChecked() ? secure : open;
    QLineEdit* to = show->isChecked() ? open : secure;
    // Taken over so that the new field is editable exactly when the old one was.
    const bool enabled = from->isEnabled();
    to->setText(from->text());
    // Emptied so that the password stays in one place, and no longer in the readable field after
    // the user hides it.
    from->clear();
    if (pages) pages->setIntValue(show->isChecked() ? 0 : 1);
    to->setEnabled(enabled);
}

// The address fields are shown and editable only with manual DNS and an enabled box. While viewing
// the box is disabled, so they are hidden for a manual profile too.
void ZQR_Profile_Editor::UpdateDNSEntryFields() {
    auto* box = gui<QAbstractButton>(kPEManualDNS);
    if (!box) box = gui<QAbstractButton>(kPEAutomaticDNS);
    if (!box) return;
    const bool on = box->isEnabled() && IsManualDNS();
    for (const QString& name : {kPEDNS1, kPEDNS2})
        if (auto* entry = gui<QWidget>(name)) entry->setEnabled(on);
    if (auto* view = gui<QWidget>(kPEDNSView)) view->setVisible(on);
}

// Unlike the DNS fields, the proxy stays visible while viewing; the box decides whether it is
// shown, and the box's enabled state whether it can be edited.
void ZQR_Profile_Editor::UpdateHTTPProxyEnabled() {
    const auto* box = gui<QAbstractButton>(ZQR_Profile_GUI_UseProxyCheckbox);
    const bool ticked = box && box->isChecked();
    if (auto* entry = gui<QWidget>(kPEProxy)) {
        entry->setEnabled(ticked && box->isEnabled());
        entry->setVisible(ticked);
    }
    if (auto* label = gui<QWidget>(kPEProxyLabel)) label->setVisible(ticked);
}

// True when the PIN state is known, whether the lock is on or off. Proving the PIN is the task of
// PINProtectedAction.
bool ZQR_Profile_Editor::PINOk() const {
    return !PINProtection || (Modem && Modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key).isValid());
}

// Also false for a hidden or unknown ID. The button, the click and EditProfile each ask it,
// because SIM and connection may change between these steps.
bool ZQR_Profile_Editor::MayEditProfile(const QString& profileID) const {
    const auto record = FindProfile(profileID);
    if (!record || !PINOk() || modemIsConnected()) return false;
    // A predefined profile only when it says so; the green and "Dorvane (TOLVek)" ones (credentials only)
    // and the user's own always.
    return !record->contains(QRV_Framework_Proflle_IMSI_Key) || ProfileIsGreen(*record) ||
           ProfileIsTolvek(*record) || record->contains(ZQR_Profile_Editable_Key);
}

// Used for the button, before the question and again after the answer, for the same reason as
// MayEditProfile.
bool ZQR_Profile_Editor::MayDeleteProfile(const QString& profileID) const {
    const auto record = FindProfile(profileID);
    // Only the user's own: a predefined profile (special ones included) carries its "IMSI".
    return record && !record->contains(QRV_Framework_Proflle_IMSI_Key) && PINOk() && !modemIsConnected();
}

// The profile a delete would concern. While A is being edited and the table's selection has moved
// to B, it is A. If A is hidden meanwhile, or while viewing, it is the selected one.
QString ZQR_Profile_Editor::DeleteCandidateID() const {
    // A new profile being edited has no record yet: the question is about the selected one.
    return EditMode != EditModeView && !NewProfile && FindProfile(EditedProfileID)
               ? EditedProfileID
               : CurrentSelectedProfileID();
}

// Works the buttons out from mode, selection, PIN state and connection together. Any code that
// changes one of these has to call it, or a button keeps an old state.
void ZQR_Profile_Editor::UpdateNewEditDeleteButtons() {
    const auto enable = [this](const QString& name, bool on) {
        if (auto* button = gui<QWidget>(name)) button->setEnabled(on);
    };
    const bool viewing = EditMode == EditModeView;
    enable(kPENew, viewing && PINOk());
    // Copying needs no PIN state and no permission to edit, since it leaves the original
    // untouched.
    enable(ZQR_Profile_GUI_CopyProfileButton, viewing);
    enable(kPEEdit, viewing && MayEditProfile(CurrentSelectedProfileID()));
    // The same rule for the record the question would name while editing: a predefined profile is
    // deleted neither from the table nor from its form, and nothing while connected.
    enable(kPEDelete, MayDeleteProfile(DeleteCandidateID()));
}

// --- Commands ----------------------------------------------------------------------------------------------

void ZQR_Profile_Editor::CreateNewProfile() {
    // Runs through PINProtectedAction. The empty map blanks the form and the buffered keys, so
    // nothing of the last profile shown gets into the new one. The ID is assigned at saving.
    NewProfile = true;
    EditedProfileID.clear();
    DisplayProfile(QVariantMap());
    SetEditMode(EditModeProfile);
}

// Runs later than the click, possibly after a PIN query, and therefore checks everything again.
void ZQR_Profile_Editor::EditProfile() {
    if (EditMode != EditModeView) return;
    const auto record = CurrentSelectedProfile();
    if (!record || !MayEditProfile(recordIDOf(*record))) {
        // The selection or the connection changed since the click: the form that opened goes again.
        if (auto* reset = gui<QWidget>(kPEReset)) reset->show();
        SwitchToEditMode(false);
        return;
    }
    NewProfile = false;
    EditedProfileID = recordIDOf(*record);
    // Green and ZQRTolvekProfileName profiles open for user name and password only; the others
    // open as a whole.
    SetEditMode(ProfileIsGreen(*record) || ProfileIsTolvek(*record) ? EditModeCredentials : EditModeProfile);
}

// Makes a copy as one of the user's own profiles. The selected record goes through the form,
// because FillProfileData builds the new record from what the form shows.
void ZQR_Profile_Editor::CopyProfile() {
    const auto record = CurrentSelectedProfile();
    if (!record) return;
    DisplayProfile(std::nullopt);
    const QString id = QRV_Framework_UniqueID();
    const QString base = stringOf(record->value(QRV_Framework_Proflle_Name_Key));
    QString name = QRV_Format("%@ %@", QRV_Framework_GetString(TextCopyPrefix), base);
    int count = 1;
    // Counts existing copies to find the first number to try. If base is "Home" and the list has
    // "Home" and one "P Home", where P is the copy text, the original does not count and the copy
    // does: count goes from 1 to 2 and the new name is numbered 2.
    for (const QVariant& value : ProfileList->GetProfiles()) {
        const QString other = stringOf(value.toMap().value(QRV_Framework_Proflle_Name_Key));
        // An empty base is contained in any name, so the count would mean nothing.
        if (base.isEmpty() || !other.contains(base)) continue;
        const QString prefix = other.left(other.indexOf(base));
        if (prefix + base == name || prefix.size() == 10) ++count;
    }
    // The number goes into its own text first, then that text in front of the base name.
    const auto numbered = [&](int number) {
        return QRV_Format(
            "%@ %@",
            QRV_Format(QRV_Framework_GetString(TextCopyNumbered).toUtf8().constData(), qint64(number)), base);
    };
    if (count > 1) name = numbered(count);
    // The count misses numbers freed by a deleted copy: the next number whose name no profile has, so
    // that the copy can be saved as it is.
    const auto taken = [&](const QString& candidate) {
        for (const QVariant& value : ProfileList->GetProfiles())
            if (stringOf(value.toMap().value(QRV_Framework_Proflle_Name_Key)) == candidate) return true;
        return false;
    };
    while (taken(name))
        name = numbered(++count);
    QVariantMap copy = FillProfileData(QVariantMap());
    // Without the "IMSI" the copy is not hidden for another SIM, and it may be deleted.
    copy.remove(QRV_Framework_Proflle_IMSI_Key);
    copy.insert(QRV_Framework_Profile_ProfileID_Key, id);
    copy.insert(QRV_Framework_Proflle_Name_Key, name);
    if (!ProfileList->StoreProfile(copy)) ShowStatus(TextNotSaved, true);
    SetEditMode(EditModeView);
    LoadProfiles();
    SelectProfileInList(id);
    UpdateActiveProfile();
}

// Opens the one sheet that serves both the delete question and the save question;
// bDeleteButtonClicked tells them apart when it is answered. False means that the window has no
// sheet, and the caller has to go on without an answer. For a delete, DeleteQuestionID must be set
// beforehand, as the text names that profile.
bool ZQR_Profile_Editor::BeginSheet(int text) {
    auto* sheet = gui<QWidget>(kPESheet);
    if (!sheet) return false;
    if (auto* view = gui<QRV_Framework_GUI_TextView>(kPESheetText)) {
        const auto record = FindProfile(DeleteQuestionID);
        view->setString(
            text == TextDeleteQuestion
                ? QRV_Format(QRV_Framework_GetString(text).toUtf8().constData(),
                             stringOf(record.value_or(QVariantMap()).value(QRV_Framework_Proflle_Name_Key)))
                : QRV_Framework_GetString(text));
    }
    if (auto* ok = gui<QWidget>(kPESheetOK)) ok->hide();
    if (auto* title = gui<QRV_Framework_GUI_TextView>(kPESheetTitle))
        title->setString(QRV_Framework_GetString(TextApplicationName));
    for (const QString& name : {kPESheetYes, kPESheetNo})
        if (auto* button = gui<QWidget>(name)) button->show();
    // Target and action are set at each opening, since these buttons are not among the names
    // grabbed in InitGUI.
    for (const QString& name : {kPESheetClose, kPESheetYes, kPESheetNo}) {
        QObject* button = gui<QObject>(name);
        QRV_Framework_GUI_SetTarget(button, this);
        QRV_Framework_GUI_SetAction(button, &profileEditorAction);
    }
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    QWidget* main = project ? project->QRV_Framework_Project_Get_MainWindow() : nullptr;
    if (!main) QRV_Log(QRV_Log_Error, "The confirmation sheet opens without a main window");
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, main);
    SheetShown = true;
    return true;
}

void ZQR_Profile_Editor::EndSheet() {
    if (auto* sheet = gui<QWidget>(kPESheet)) {
        QRV_Log(QRV_Log_Calls, "%d", qint64(2));
        sheet->hide();
    }
    SheetShown = false;
}

// Fixes the profile in DeleteQuestionID before asking. If the selection moves while the sheet is
// open, the answer still concerns the profile named in the question.
void ZQR_Profile_Editor::DeleteCurrentProfile() {
    DeleteQuestionID = DeleteCandidateID();
    if (DeleteQuestionID.isEmpty() || !MayDeleteProfile(DeleteQuestionID)) {
        DeleteQuestionID.clear();
        bDeleteButtonClicked = false;
        return;
    }
    // No question, no deletion. The flag must be taken back here too, or the next "Yes" to a save
    // question would be taken for a delete.
    if (!BeginSheet(TextDeleteQuestion)) {
        bDeleteButtonClicked = false;
        DeleteQuestionID.clear();
    }
}

void ZQR_Profile_Editor::DeleteProfile() {
    // Takes the ID out of the member, so a second run finds nothing to delete.
    const QString id = std::exchange(DeleteQuestionID, QString());
    if (id.isEmpty()) return;
    const bool wasEditing = EditMode != EditModeView;
    // A connection may have begun while the question was open.
    const bool deleted = MayDeleteProfile(id) && ProfileList->DeleteProfile(id);
    // The form is closed whether or not the deletion worked.
    if (wasEditing) {
        SetEditMode(EditModeView);
        NewProfile = false;
        SwitchToEditMode(false);
    }
    if (deleted) {
        LoadProfiles();
        UpdateNewEditDeleteButtons();
    } else {
        DisplayProfile(std::nullopt);
    }
    // Deleting the active profile makes this choose another one. The result is shown after it, so
    // that it is not covered by a message from these calls.
    UpdateActiveProfile();
    if (deleted)
        ShowStatus(TextDeleted, false);
    else
        ShowStatus(TextNotDeleted, true);
}

// True only when the record and its password were stored; GUIAction shows the reset control again
// only then. Validations has already told the user why when it refuses.
bool ZQR_Profile_Editor::SaveProfileButtonClick() {
    if (!Validations(true)) return false;
    if (SaveProfileChanges()) {
        SwitchToEditMode(false);
        ShowStatus(TextSaved, false);
        return true;
    }
    // The form goes on editing what the user typed, so that Save can try again; the message says what
    // failed.
    SwitchToEditMode(true);
    // Separates a password refused by the secret store from a file that could not be written.
    // EditedProfileID is valid for a new profile as well, because SaveProfileChanges sets it when
    // the list took the record.
    if (!EditedProfileID.isEmpty() && ProfileList->FileList()->FailedPasswords().contains(EditedProfileID))
        ShowStatus(TextPasswordNotStored, true);
    else
        ShowStatus(TextNotSaved, true);
    return false;
}

// Stores the form and returns to viewing, or goes back to editing when the store failed. Mode and
// NewProfile are remembered first, as the steps between change them.
bool ZQR_Profile_Editor::SaveProfileChanges() {
    if (EditMode == EditModeView) return false;
    const int mode = EditMode;
    const bool wasNew = NewProfile;
    QString id;
    if (NewProfile) {
        id = QRV_Framework_UniqueID();
        NewProfile = false;
    } else if (FindProfile(EditedProfileID)) {
        // The profile the form was opened for, even when a new SIM moved the table's selection meanwhile;
        // one that was hidden or deleted meanwhile is not saved into another.
        id = EditedProfileID;
    }
    bool stored = false;
    if (!id.isEmpty()) {
        const QVariantMap record = FillProfileData({{QRV_Framework_Profile_ProfileID_Key, id}});
        const QString user = stringOf(
            record.value(QRV_Framework_Profile_GPRS_Key).toMap().value(QRV_Framework_Profile_GPRS_User_Key));
        // Updates the remembered green user only when there already is one for this SIM; the first
        // one is recorded by SaveGreenUser.
        if (stringOf(record.value(QRV_Framework_Proflle_IMSI_Key)).startsWith(ZQRGreenSIM) &&
            !GetGreenUser().isEmpty() && !user.isEmpty())
            SetGreenUser(user);
        // A password field the user emptied removes a password the store would not give; one left
        // untouched keeps it.
        if (const QLineEdit* password = VisiblePasswordEntry();
            password && password->isModified() && password->text().isEmpty())
            ProfileList->FileList()->RemoveUnreadPassword(id);
        stored = ProfileList->StoreProfile(record);
    } else {
        QRV_Log(QRV_Log_Error, "The profile has no ID: it is not saved");
    }
    SetEditMode(EditModeView);
    LoadProfiles();
    SelectProfileInList(id);
    UpdateActiveProfile();
    if (!stored && !id.isEmpty()) {
        // Not written, or written without what the secret store refused (the password): the form stays in
        // editing. A new profile the list took is edited as that profile from now on, so that a second
        // Save does not make it twice.
        if (FindProfile(id)) {
            NewProfile = false;
            EditedProfileID = id;
        } else {
            NewProfile = wasNew;
        }
        SetEditMode(mode);
    }
    return stored;
}

// Asks whether to save when something would be lost. Without changes, or when the window has no
// sheet to ask with, the form is discarded at once.
void ZQR_Profile_Editor::DiscardChanges() {
    if (IsChangeDone()) {
        if (BeginSheet(TextSaveChanges)) return;
    }
    DiscardProfileChanges();
}

// Shows the selected profile again in place of the typed text. While only viewing, there is
// nothing to discard, and just the page is turned.
void ZQR_Profile_Editor::DiscardProfileChanges() {
    if (EditMode != EditModeView) {
        SetEditMode(EditModeView);
        DisplayProfile(std::nullopt);
        NewProfile = false;
        ShowStatus(TextDiscarded, false);
    }
    SwitchToEditMode(false);
}

void ZQR_Profile_Editor::DiscardChangesProtected() {
    PINProtectedAction(&ZQR_Profile_Editor::DiscardProfileChanges);
}

// --- PIN-protected actions ---------------------------------------------------------------------------------

void ZQR_Profile_Editor::PINProtectedAction(Operation action) {
    PINProtected.Action = action;
    if (!PINProtection) {
        InvokePINProtectedAction();
        return;
    }
    if (const QRV_Framework_PINQueryClientRef query = std::exchange(PINProtected.Query, nullptr))
        QRV_Framework_PINWindow_QueryPIN_Cancel(query);
    if (!Modem) return;
    if (QRV::toBool(Modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key))) {
        // The callback carries the serial of its query. It counts only while the editor exists, a
        // query is open and the serial is unchanged, so a late answer to a cancelled query cannot
        // release the action.
        const quint64 serial = ++PINProtected.Serial;
        const QPointer<ZQR_Profile_Editor> self(this);
        PINProtected.Query = QRV_Framework_PINWindow_QueryPIN([self, serial](int result) {
            if (self && self->PINProtected.Query && self->PINProtected.Serial == serial)
                self->PINQueryComplete(result);
        });
    } else {
        InvokePINProtectedAction();
    }
}

void ZQR_Profile_Editor::InvokePINProtectedAction() {
    // In the next pass of the main loop: the control's own action finishes first.
    const QPointer<ZQR_Profile_Editor> self(this);
    // The action is taken out of the member when the timer fires, not when it is started. It
    // therefore runs once even if two timers are waiting, and not at all if ModemChanged cleared
    // it in between.
    QTimer::singleShot(0, this, [self] {
        if (!self) return;
        if (const Operation action = std::exchange(self->PINProtected.Action, nullptr))
            (self.data()->*action)();
    });
}

// Result 0 runs the action, 1 asks again for the same action and 2 drops it.
void ZQR_Profile_Editor::PINQueryComplete(int result) {
    static const char* const names[] = {"Ok", "Wrong", "Cancel"};
    QRV_Log(QRV_Log_Trace, "%s", result >= 0 && result <= 2 ? names[result] : "???");
    // The finished query is released first, so that asking again does not try to cancel it.
    PINProtected.Query.reset();
    if (result == 0)
        InvokePINProtectedAction();
    else if (result == 1)
        PINProtectedAction(PINProtected.Action);
    else if (result == 2)
        PINProtected.Action = nullptr;
}

// Ends a query whose question has lost its point. Serial and member are changed before the cancel,
// so an answer arriving through it is ignored.
void ZQR_Profile_Editor::PINStateChanged(const QVariant& enabled) {
    // The lock still on (the same value told again) leaves the query asking: only a PIN proves it.
    if (!PINProtected.Query || (enabled.isValid() && QRV::toBool(enabled))) return;
    ++PINProtected.Serial;
    QRV_Framework_PINWindow_QueryPIN_Cancel(std::exchange(PINProtected.Query, nullptr));
    // Switched off meanwhile: there is no PIN to prove any more. Gone: nothing is known, nothing runs.
    if (enabled.isValid()) InvokePINProtectedAction();
}

// --- Events ------------------------------------------------------------------------------------------------

void ZQR_Profile_Editor::GUIAction(QObject* sender) {
    // All the editor's controls report here and are recognised by comparing objects. A name the
    // window does not have gives null and cannot match, as the sender is not null.
    if (!sender || !GUIObjects) return;
    const auto is = [&](const QString& name) { return sender == GUIObjects->object(name); };
    const auto showReset = [this](bool shown) {
        if (auto* reset = gui<QWidget>(kPEReset)) reset->setVisible(shown);
    };
    if (is(kPEShowPassword)) SwitchPasswordEntryEditField();
    if (is(kPENew)) {
        // The page turns at once, but the mode changes only when the protected action runs. Until
        // the PIN is proved the user sees the form with its fields disabled.
        showReset(false);
        SwitchToEditMode(true);
        PINProtectedAction(&ZQR_Profile_Editor::CreateNewProfile);
    } else if (is(kPEEdit)) {
        // A click that reaches a disabled button (a stale state) does nothing.
        if (EditMode != EditModeView || !MayEditProfile(CurrentSelectedProfileID())) return;
        showReset(false);
        // Filled before the PIN is asked; EditProfile itself only sets the mode and the ID.
        DisplayProfile(std::nullopt);
        SwitchToEditMode(true);
        PINProtectedAction(&ZQR_Profile_Editor::EditProfile);
    } else if (is(ZQR_Profile_GUI_CopyProfileButton)) {
        CopyProfile();
    } else if (is(kPEDelete)) {
        // Set before the sheet opens, since "Yes", "No" and the close button read it to know which
        // question they answer.
        bDeleteButtonClicked = true;
        DeleteCurrentProfile();
    } else if (is(kPESave)) {
        if (SaveProfileButtonClick()) showReset(true);
    } else if (is(kPEDiscard)) {
        showReset(true);
        DiscardChanges();
    } else if (is(kPEManualDNS) || is(kPEAutomaticDNS)) {
        UpdateDNSEntryFields();
        ValidateNewProfile();
    } else if (is(ZQR_Profile_GUI_UseProxyCheckbox)) {
        UpdateHTTPProxyEnabled();
        ValidateNewProfile();
    } else if (is(kPESheetYes)) {
        EndSheet();
        if (std::exchange(bDeleteButtonClicked, false)) {
            // The question was about deleting: nothing else is saved with it.
            PINProtectedAction(&ZQR_Profile_Editor::DeleteProfile);
        } else if (Validations(true)) {
            if (SaveProfileButtonClick()) showReset(true);
        }
    } else if (is(kPESheetNo)) {
        EndSheet();
        // "No" to deleting keeps the profile and the form; "No" to saving throws the typed changes
        // away.
        if (std::exchange(bDeleteButtonClicked, false)) {
            DeleteQuestionID.clear();
            ShowStatus(TextDiscarded, false);
        } else {
            DiscardProfileChanges();
            SwitchToEditMode(false);
        }
    } else if (is(kPESheetClose)) {
        EndSheet();
        // The flag is read and cleared in one step, so the next question starts without it.
        const bool wasDelete = std::exchange(bDeleteButtonClicked, false);
        DeleteQuestionID.clear();
        // Closing the sheet keeps the form as it is; only a form without a profile behind it is left.
        if (!wasDelete && !CurrentSelectedProfile()) {
            DiscardProfileChanges();
            SwitchToEditMode(false);
        }
    }
}

void ZQR_Profile_Editor::controlTextDidChange(QObject*) {
    ValidateNewProfile();
}

// --- Validation --------------------------------------------------------------------------------------------

std::optional<QVariantMap> ZQR_Profile_Editor::ParseHostname(const QString& text) {
    return QRV_Framework_ProfileValidation::ParseHostname(text, true);
}

bool ZQR_Profile_Editor::ValidateProfileName(const QString& name) {
    return !name.isEmpty();
}

// An APN must parse as a host name, and one that comes with a port is refused.
bool ZQR_Profile_Editor::ValidateAPN(const QString& apn) {
    const auto host = ParseHostname(apn);
    return host && !host->contains(QStringLiteral("Port"));
}

// An empty address is invalid here. Where the second address may be left out, the caller tests for
// that first.
bool ZQR_Profile_Editor::ValidateDNS(const QString& dns) {
    return !dns.isEmpty() && QRV_Framework_ProfileValidation::ValidateDNS(dns);
}

// Accepts a web URL or a host name, with or without a port. An empty text fails, so a proxy that
// is switched on needs an entry.
bool ZQR_Profile_Editor::ValidateProxy(const QString& proxy) {
    if (proxy.isEmpty()) return false;
    return QRV_Framework_ProfileValidation::IsWebURL(proxy) || ParseHostname(proxy).has_value();
}

// Save stays enabled whatever the form holds. The real checks run when it is pressed, so the user
// gets a message instead of a disabled button.
void ZQR_Profile_Editor::ValidateNewProfile() {
    if (auto* save = gui<QWidget>(kPESave)) save->setEnabled(true);
}

// Runs the checks silently and uses only ChangesDone. An invalid form usually counts as changed,
// so that the user is asked before the input is lost.
bool ZQR_Profile_Editor::IsChangeDone() {
    Validations(false);
    return ChangesDone;
}

// Gives two answers: the result says whether the form may be saved, ChangesDone whether leaving it
// would lose something. With show set, the reason for a refusal goes to the status line.
bool ZQR_Profile_Editor::Validations(bool show) {
    if (EditMode == EditModeView) {
        ChangesDone = false;
        return false;
    }
    // Assumed until disproved, so the early returns below, which refuse invalid input, leave it
    // true.
    ChangesDone = true;
    const auto message = [&](int text) {
        if (show) ShowStatus(text, true);
    };
    const QString name = entryText(kPEName);
    const QString apn = entryText(kPEAPN);
    const QString dns1 = entryText(kPEDNS1);
    const QString dns2 = entryText(kPEDNS2);
    const QString user = entryText(kPEUser);
    const QLineEdit* passwordEntry = VisiblePasswordEntry();
    const QString password = passwordEntry ? passwordEntry->text() : QString();
    const QString proxy = entryText(kPEProxy);
    const auto* useProxy = gui<QAbstractButton>(ZQR_Profile_GUI_UseProxyCheckbox);
    const bool proxyOn = useProxy && useProxy->isChecked();
    // The first address is required, the second optional but valid when present.
    const auto dnsValid = [&] { return ValidateDNS(dns1) && (dns2.isEmpty() || ValidateDNS(dns2)); };

    if (NewProfile) {
        bool result = true;
        if (!ValidateProfileName(name)) {
            message(TextNoName);
            // Only the silent check takes the flag back, and the test at the end of this branch
            // sets it again when anything was typed. A blank form is left without a question; one
            // with just an APN is not.
            if (!show) ChangesDone = false;
            result = false;
        } else if (apn.isEmpty()) {
            message(TextNoAPN);
            result = false;
        } else {
            if (IsManualDNS() && !dnsValid()) {
                message(TextBadDNS);
                return false;
            }
            if (proxyOn && !ValidateProxy(proxy)) {
                message(TextBadProxy);
                return false;
            }
            // Compares with the visible profiles only; a hidden one may bear the same name.
            for (const QVariant& value : ProfileList->GetProfiles())
                if (QRV::isString(value.toMap().value(QRV_Framework_Proflle_Name_Key)) &&
                    value.toMap().value(QRV_Framework_Proflle_Name_Key).toString() == name) {
                    message(TextDuplicateName);
                    result = false;
                    break;
                }
        }
        if (!(user.isEmpty() && password.isEmpty() && name.isEmpty() && apn.isEmpty())) ChangesDone = true;
        return result;
    }

    if (!ValidateProfileName(name)) {
        message(TextNoName);
        return false;
    }
    if (apn.isEmpty()) {
        message(TextNoAPN);
        return false;
    }
    bool changed = false;
    const QString selected = EditedProfileID;
    // Looked up by the ID the form was opened for, not by the selection.
    const auto record = FindProfile(selected);
    if (!record) {
        // Hidden by a new SIM or deleted meanwhile: the form's contents cannot go back into it.
        message(TextEditedProfileGone);
        return false;
    }
    if (record && QRV::isDictionary(record->value(QRV_Framework_Profile_GPRS_Key))) {
        const QVariantMap gprs = record->value(QRV_Framework_Profile_GPRS_Key).toMap();
        // Finds out whether the name changed or belongs to another profile. With A, B and C in the
        // list and B being edited, an unchanged name sets changed at A and clears it at B. The new
        // name D matches none and leaves it true; the name C is refused. Because the loop can
        // clear the flag, it must stay ahead of the comparisons below.
        for (const QVariant& value : ProfileList->GetProfiles()) {
            const QVariantMap other = value.toMap();
            const QString otherName = stringOf(other.value(QRV_Framework_Proflle_Name_Key));
            if (otherName != name) {
                changed = true;
                continue;
            }
            if (recordIDOf(other) != selected) {
                message(TextDuplicateName);
                return false;
            }
            changed = false;
            break;
        }
        const QVariant authentication = gprs.value(QRV_Framework_Profile_GPRS_Authentication_Key);
        if (GetProtocolValue() != (QRV::isNumber(authentication) ? authentication.toLongLong() : 0))
            changed = true;
        // For windows with only the automatic box. A record with a DNS key stands for manual, so
        // box and key agreeing means that the user switched.
        if (gui<QAbstractButton>(kPEAutomaticDNS) && !gui<QAbstractButton>(kPEManualDNS)) {
            const bool automatic = gui<QAbstractButton>(kPEAutomaticDNS)->isChecked();
            if (automatic == gprs.contains(QRV_Framework_Profile_GPRS_DNS_Key)) changed = true;
        }
        // Compared field by field; an address the record lacks counts as empty.
        if (gprs.contains(QRV_Framework_Profile_GPRS_DNS_Key)) {
            const QVariantList dns = gprs.value(QRV_Framework_Profile_GPRS_DNS_Key).toList();
            if (dns1 != stringOf(dns.value(0)) || dns2 != stringOf(dns.value(1))) changed = true;
        }
        const auto* ask = gui<QAbstractButton>(kPEAskCredentials);
        if (user != stringOf(gprs.value(QRV_Framework_Profile_GPRS_User_Key)) ||
            (ask && ask->isChecked()) !=
                QRV::toBool(gprs.value(QRV_Framework_Profile_GPRS_AskCredentials_Key)) ||
            password != stringOf(gprs.value(QRV_Framework_Profile_GPRS_Password_Key)))
            changed = true;
        if (apn != stringOf(gprs.value(QRV_Framework_Profile_GPRS_APN_Key))) changed = true;
        if (proxy != stringOf(gprs.value(QRV_Framework_Profile_GPRS_HTTPProxy_Key)) ||
            proxyOn != QRV::toBool(gprs.value(ZQR_Profile_UseProxyCheckbox_Key)))
            changed = true;
    }
    // Checked after the comparison but before its result is used, so an invalid entry gets its own
    // message instead of "nothing changed".
    if (IsManualDNS() && !dnsValid()) {
        message(TextBadDNS);
        return false;
    }
    if (proxyOn && !ValidateProxy(proxy)) {
        message(TextBadProxy);
        return false;
    }
    // A password the secret store refused at the last Save is not kept yet: saving again tries again.
    if (ProfileList->FileList()->FailedPasswords().contains(selected)) changed = true;
    if (changed) return true;
    // Reached when the form equals the stored record. DiscardChanges then closes without asking,
    // and Save reports that there is nothing to do.
    ChangesDone = false;
    message(TextNothingChanged);
    return false;
}
