/*
 * Switches the PIN query of the current modem on or off and changes its PIN. The subpanel owns a
 * controller for each of the two jobs, and both find their controls by name in the main window's
 * objects or the entry sheet's. A request checks the typed PIN, hands it to the modem with a
 * callback and marks the modem node with the operation number; the callback sets the mark back to
 * 0 and writes the result. Both controllers subscribe to the mark and disable their controls while
 * it is set. A global flag records that the entry sheet is in use.
 */
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsSecurityClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Controls/QRV_Framework_Formatter.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_Module_ModemCLCK.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QLineEdit>

// Key on the modem node: 0 or absent when idle, else the number of the running operation, 1 to 3.
const QString ZQRSecurityOperationInProgress = QStringLiteral("ZQR Mobile Security");
// Key on the modem node: each result sets it to 0, and a successful one then sets it to 1,
// whichever operation it was.
const QString ZQRSecurityChangePIN = QStringLiteral("ZQR Mobile ChangePin");
// True from a click on the query box until the sheet is cancelled, a request succeeds or the modem
// becomes unusable. While it is true, the query box is checked and disabled, and the attempts left
// are reported on the sheet and not in the panel.
bool bZQROptionsPanelDisableSecurityPanel = false;

namespace ZQRSettingsOptionsSecurityLocal {

const QString kModems = QStringLiteral("/Modems");
const QString kCurrentModemChanged = QStringLiteral("Current Modem Changed");
const QString kDeviceState = QStringLiteral("ZQR Device State");
constexpr int kDeviceReady = 4;
const QString kSheetFile = QStringLiteral("SettingsPIN.plist");

const QString kChangePINButton = QStringLiteral("Settings/Options/Security: Change PIN Button");
const QString kQueryBox = QStringLiteral("Settings/Options/Security: Pin Query Checkbox");
const QString kQueryText = QStringLiteral("Settings/Options/Security: Pin Query Text");
const QString kXableSwitch = QStringLiteral("Settings/Options/Security PIN enable/disable switch");
const QString kEnableField = QStringLiteral("Settings: Options: Security: PIN enable entry field");
const QString kDisableField = QStringLiteral("Settings: Options: Security: PIN disable entry field");
const QString kEnableButton = QStringLiteral("Settings: Options: Security: PIN enable button");
const QString kDisableButton = QStringLiteral("Settings: Options: Security: PIN disable button");
const QString kEnableCancel = QStringLiteral("Settings/Options/Security: PIN Enable Cancel button");
const QString kDisableCancel = QStringLiteral("Settings/Options/Security: PIN Disable Cancel button");
const QString kSheet = QStringLiteral("PIN Xable Entry: Sheet");
const QString kSheetEntry = QStringLiteral("PIN XableEntry: Entry");
const QString kSheetOK = QStringLiteral("PIN XableEntry: OK Button");
const QString kSheetCancel = QStringLiteral("PIN XableEntry: Cancel Button");
const QString kSheetClose = QStringLiteral("closebuttonPINXableSheet");
const QString kSheetState = QStringLiteral("PIN XableState");

const QString kCurrentField = QStringLiteral("Settings/Options/Security: PIN change current field");
const QString kNewField = QStringLiteral("Settings/Options/Security: PIN change new field");
const QString kVerifyField = QStringLiteral("Settings/Options/Security: PIN change verify field");
const QString kNormal = QStringLiteral(" Normal");
const QString kShowBox = QStringLiteral("Settings/Options/Security: Show Pin Query Checkbox");
const QString kChangeButton = QStringLiteral("Settings/Options/Security: PIN change button");
const QString kChangeCancel = QStringLiteral("Settings/Options/Security: PIN change Cancel button");
const QString kMismatch = QStringLiteral("Settings/Options/Security: PIN change mismatch");
const QString kStatusText = QStringLiteral("Settings/Options/Security: Status Text");
const QString kStatusLine = QStringLiteral("Lower Panel Status Info");

// Texts by operation (1 query on, 2 query off, 3 change).
constexpr int kStarted[] = {0, 163, 164, 165};
// The values are text ids. Entry 0 is 0, which the result path takes as no text, so operation 0
// reports nothing; operation 2 reads 167 here and 170 and 173 in the next two tables.
constexpr int kSuccess[] = {0, 166, 167, 168};
constexpr int kWrongPIN[] = {0, 169, 170, 171};
constexpr int kFailed[] = {0, 172, 173, 174};
constexpr int kAppendedAttemptsText = 60;
constexpr int kSheetAttemptsText = 61;
constexpr int kAttemptsText = 62;
constexpr int kQueryOffText = 142;
constexpr int kQueryOnText = 143;
constexpr int kMismatchText = 187;

// Holds the sheet's objects for all the helpers. The subpanel's constructor fills the reference
// and its destructor empties it, so it is null outside the subpanel's life.
QRV_Framework_GUIObjectsRef& sheetObjects() {
    static QRV_Framework_GUIObjectsRef objects;
    return objects;
}

// An object of the main window set, or else of the sheet's.
template <class T> T* securityControl(const QString& name) {
    // When both sets hold the name, the main window's object wins. A sheet object of another type
    // casts to null, the same as a missing one, so callers test for null.
    if (T* found = ZQR_GUIObject<T>(name)) return found;
    const QRV_Framework_GUIObjectsRef& sheet = sheetObjects();
    return sheet ? dynamic_cast<T*>(sheet->object(name)) : nullptr;
}

QObject* objectNamed(const QString& name) {
    return securityControl<QObject>(name);
}

void securitySetEnabled(const QString& name, bool enabled) {
    if (auto* widget = securityControl<QWidget>(name)) widget->setEnabled(enabled);
}

void securitySetBox(const QString& name, bool on) {
    if (auto* box = securityControl<QRV_Button>(name)) box->setState(on ? 1 : 0);
}

// The localized text is itself the format string, so a translation must keep a place for one
// 64-bit number. The UTF-8 copy lives until the call returns, which keeps the pointer valid.
QString securityFormat(int text, qint64 number) {
    return QRV_Format(QRV_Framework_GetString(text).toUtf8().constData(), number);
}

// The caller picks what an absent or non-numeric value means: 0 makes a missing operation mark
// read as idle, while -1 makes a missing device state read as not ready.
qint64 modemNumber(const QRV_Framework_StorageRef& modem, const QString& key, qint64 absent) {
    if (!modem) return absent;
    const QVariant value = modem->objectForKey(key);
    return QRV::isNumber(value) ? QRV::toInt64(value) : absent;
}

// "QRV PIN Count" as (used, max); what the modem reports is outside input: another kind reads as none.
std::optional<std::pair<qint64, qint64>> pinCount(const QRV_Framework_StorageRef& modem) {
    if (!modem) return std::nullopt;
    const QVariant value = modem->objectForKey(QRV_Framework_SIM_PINCount_Key);
    if (!value.isValid()) return std::nullopt;
    if (!QRV::isDictionary(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" is not a record: %@", QRV_Framework_SIM_PINCount_Key, value);
        return std::nullopt;
    }
    const QVariantMap count = value.toMap();
    const QVariant used = count.value(QStringLiteral("Used"));
    const QVariant max = count.value(QStringLiteral("Max"));
    // Both numbers are needed, since the attempts left are Max minus Used: Used 1 and Max 3 leave
    // 2.
    if (!QRV::isNumber(used) || !QRV::isNumber(max)) return std::nullopt;
    return std::make_pair(QRV::toInt64(used), QRV::toInt64(max));
}

// "QRV PIN Enabled": absent, or YES/NO; another kind is logged and reads as absent.
std::optional<bool> pinEnabled(const QRV_Framework_StorageRef& modem) {
    if (!modem) return std::nullopt;
    const QVariant value = modem->objectForKey(QRV_Framework_SIM_PINEnabled_Key);
    // Absent stays distinct from off, because UpdatePINXable disables the controls and
    // PerformXablePin sends nothing while the state is unknown.
    if (!value.isValid()) return std::nullopt;
    if (!QRV::isNumber(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" is not a number: %@", QRV_Framework_SIM_PINEnabled_Key, value);
        return std::nullopt;
    }
    return QRV::toBool(value, false);
}

QLineEdit* securityField(const QString& name) {
    return securityControl<QLineEdit>(name);
}

// Each PIN of the change form has two fields, and the one with the " Normal" suffix is in view
// when this box is at 1. A missing box selects the fields without the suffix.
bool showingPlain() {
    auto* box = securityControl<QRV_Button>(kShowBox);
    return box && box->state() == 1;
}

// The field of the set in view.
QLineEdit* fieldInView(const QString& name) {
    return securityField(showingPlain() ? name + kNormal : name);
}

// The field's text when it is a valid PIN, else null.
QString validPIN(QLineEdit* entry) {
    // A valid PIN has at least four characters, so isNull is enough for callers to tell it from a
    // refusal.
    if (!entry) return QString();
    const QString text = entry->text();
    return ZQR_IsValidPIN(text) ? text : QString();
}

class PINFormatter : public QRV_Framework_Formatter {
public:
    using QRV_Framework_Formatter::QRV_Framework_Formatter;
    using QRV_Framework_Formatter::QRV_Framework_Formatter_IsValid;
    // Partial text may be up to eight digits, including none, so that typing can begin; finished
    // text also needs four or more. "12" passes as partial and fails as finished, and "12a" fails
    // as both.
    bool QRV_Framework_Formatter_IsValid(const QString& text, bool partial) const override {
        static const QRegularExpression digits(QStringLiteral("^[0-9]{0,8}$"));
        return digits.match(text).hasMatch() && (partial || text.size() >= 4);
    }
};

void securityGrab(QRV_Framework_GUIOwner* owner, const QStringList& names) {
    // The names are tried on both sets, because a name may belong to the main window or to the
    // sheet. Either set may be null.
    for (const QRV_Framework_GUIObjectsRef& objects : {GUIObjects, sheetObjects()})
        if (objects) QRV_Framework_GrabGUIObjects(objects->toVariantMap(), names, owner);
    for (const QString& name : names)
        if (QLineEdit* entry = securityField(name))
            QRV_Framework_Formatter::QRV_Framework_Formatter_AddToObject<PINFormatter>(entry);
}

void writeStatus(const QString& name, const QString& text, const QColor& color, double clearAfter) {
    auto* view = securityControl<QRV_Framework_GUI_TextView>(name);
    if (!view) return;
    view->setTextColor(color);
    view->setString(text);
    if (clearAfter > 0) view->SetTimer(clearAfter, QString());
}

QColor defaultTextColor() {
    return GUIColors.value(QStringLiteral("Main Panel Buttons Text Inactive"), QColor(Qt::black));
}

} // namespace ZQRSettingsOptionsSecurityLocal
using namespace ZQRSettingsOptionsSecurityLocal;

bool ZQR_IsValidPIN(const QString& text) {
    // Four to eight ASCII digits: "0000" passes, "123" and "123456789" do not.
    static const QRegularExpression pin(QStringLiteral("^[0-9]{4,8}$"));
    return pin.match(text).hasMatch();
}

// --- The subpanel ----------------------------------------------------------------------------------------

ZQRSettingsOptionsSecurityClass::ZQRSettingsOptionsSecurityClass() : ZQRSettingsSubpanelClass(ViewName()) {
    // The sheet must exist before the two controllers are made, because their constructors look up
    // its controls to take their actions and add the formatters.
    if (!sheetObjects()) sheetObjects() = QRV_Framework_SkinnedGUI_Create(kSheetFile);
    if (!sheetObjects()) QRV_Log(QRV_Log_Error, "No PIN entry sheet: \"%@\" could not be built", kSheetFile);
    GrabGUIObjects({kChangePINButton});
    m_xable = std::make_unique<ZQRSettingsOptionsSecurityXablePINClass>();
    m_change = std::make_unique<ZQRSettingsOptionsSecurityChangePINClass>();
    securitySetEnabled(kChangePINButton, false);
    securitySetEnabled(kQueryBox, false);
    bZQROptionsPanelDisableSecurityPanel = false;
}

ZQRSettingsOptionsSecurityClass::~ZQRSettingsOptionsSecurityClass() {
    // The controllers go first, while the sheet they look up still exists. The sheet is hidden
    // before the reset, because afterwards its name could no longer be found.
    m_change.reset();
    m_xable.reset();
    if (QWidget* sheet = securityControl<QWidget>(kSheet)) sheet->hide();
    sheetObjects().reset();
}

QString ZQRSettingsOptionsSecurityClass::ViewName() {
    return QStringLiteral("Settings/Connection/Security Panel");
}

QRV_Framework_GUIObjectsRef ZQRSettingsOptionsSecurityClass::SheetObjects() {
    return sheetObjects();
}

void ZQRSettingsOptionsSecurityClass::GUIAction(QObject* sender) {
    if (!sender || sender != ZQR_GUIObject<QObject>(kChangePINButton)) return;
    SwitchOptionsView(1);
    // The count is shown even when no attempt has been used: Used 0 and Max 3 show 3. Without a
    // record nothing is shown.
    if (const auto count = pinCount(QRV_Framework_GetModem()))
        ShowStatus(securityFormat(kAttemptsText, count->second - count->first), ZQR_RedTextColor, 5.0);
}

void ZQRSettingsOptionsSecurityClass::ShowHelp() {
    QRV_Framework_ShowHelp(QStringLiteral("ZQRSettingsOptionsSecurity"));
}

void ZQRSettingsOptionsSecurityClass::SwitchOptionsView(int page) {
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Options Panel Switch")))
        pages->QRV_Framework_SwitchView_Display(page);
}

void ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(int operation) {
    QRV_AssertObject(operation >= 1 && operation <= 3, operation);
    // Storing the number is what locks the form: both controllers are subscribed to this key.
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem())
        modem->setObject(QRV::number(operation), ZQRSecurityOperationInProgress);
    // The progress text waits a second: a result that comes sooner replaces it unseen.
    for (const QString& name : {kStatusText, kStatusLine})
        if (auto* view = securityControl<QRV_Framework_GUI_TextView>(name)) {
            view->setTextColor(defaultTextColor());
            view->setString(QString());
            view->SetTimer(1.0, QRV_Framework_GetString(kStarted[operation]));
        }
}

void ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(const QVariant& result,
                                                                    const QRV_Framework_StorageRef& modem,
                                                                    int operation) {
    QRV_AssertObject(operation >= 0 && operation <= 3, operation);
    if (modem) {
        // Setting the mark to 0 lets the controllers enable their controls again. The change key
        // goes back to 0 so that a later 1 is a change even after an earlier success.
        modem->setObject(QRV::number(0), ZQRSecurityOperationInProgress);
        modem->setObject(QRV::number(0), ZQRSecurityChangePIN);
    }
    // 0 is success, 1 a wrong PIN and 2 another failure. A result that is not a number becomes -1
    // and matches no branch, so no text is chosen and the status is only cleared.
    const qint64 outcome = QRV::isNumber(result) ? QRV::toInt64(result) : -1;
    int text = 0;
    QColor color = ZQR_RedTextColor;
    if (outcome == 0) {
        // The sheet closes and the flag drops before the message is built, since a flag still set
        // further down would blank the text for the panel.
        ZQRSettingsOptionsSecurityXablePINClass::CloseSheet();
        bZQROptionsPanelDisableSecurityPanel = false;
        text = kSuccess[operation];
        color = ZQR_BlackTextColor;
    } else if (outcome == 1) {
        text = kWrongPIN[operation];
    } else if (outcome == 2) {
        text = kFailed[operation];
    }
    QString message = text ? QRV_Framework_GetString(text) : QString();
    if (text) {
        const auto count = pinCount(QRV_Framework_GetModem());
        // Attempts are added only once some are used. After a wrong PIN in operation 2 with Used 2
        // and Max 3, the message is text 170 followed by text 60 with the number 1, and the sheet
        // gets text 61 with the same number.
        if (count && count->first != 0) {
            const qint64 left = count->second - count->first;
            message += securityFormat(kAppendedAttemptsText, left);
            writeStatus(kSheetState, securityFormat(kSheetAttemptsText, left), color, 5.0);
            // The sheet, still open, shows the attempts left instead.
            if (bZQROptionsPanelDisableSecurityPanel) message.clear();
        }
    }
    // Written even when the message is empty, so the progress text does not remain.
    for (const QString& name : {kStatusLine, kStatusText})
        writeStatus(name, message, color, 5.0);
    // The change form sees "ZQR Mobile ChangePin" become 1 and returns to page 0.
    if (outcome == 0 && modem) modem->setObject(QRV::number(1), ZQRSecurityChangePIN);
}

// --- The PIN change --------------------------------------------------------------------------------------

ZQRSettingsOptionsSecurityChangePINClass::ZQRSettingsOptionsSecurityChangePINClass() {
    // This subscription lasts for the object's life. The ones on the modem itself are kept apart
    // in m_subscriptions, which DeviceChanged replaces for each new modem.
    m_globalSubscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(kModems)->Subscribe(kCurrentModemChanged));
    QRV_Framework_DivertSubscriptions(m_globalSubscriptions, this);
    securityGrab(this, {kCurrentField, kNewField, kVerifyField, kCurrentField + kNormal, kNewField + kNormal,
                        kVerifyField + kNormal, kChangeButton, kChangeCancel, kShowBox});
    ShowPin();
}

ZQRSettingsOptionsSecurityChangePINClass::~ZQRSettingsOptionsSecurityChangePINClass() = default;

// Moves the typed digits from the fields going out of view to the ones coming in. With the box
// just checked, "1234" goes from the unsuffixed field to its " Normal" twin, and the first is
// cleared and hidden.
void ZQRSettingsOptionsSecurityChangePINClass::ShowPin() {
    const bool plain = showingPlain();
    for (const QString& name : {kCurrentField, kNewField, kVerifyField}) {
        QLineEdit* from = securityField(plain ? name : name + kNormal);
        QLineEdit* to = securityField(plain ? name + kNormal : name);
        // An empty source is not copied, so a repeated call without a change of the box does not
        // wipe the field in view.
        if (from && to && !from->text().isEmpty()) to->setText(from->text());
        if (from) {
            from->clear();
            from->hide();
        }
        if (to) to->show();
    }
}

// Returns 0 for equal PINs, 1 for two valid but different ones and 2 when either is not valid yet.
// "1234" against "12" gives 2, so no mismatch is shown while the second is still being typed.
int ZQRSettingsOptionsSecurityChangePINClass::ComparePINs() const {
    const QString replacement = validPIN(fieldInView(kNewField));
    const QString repeated = validPIN(fieldInView(kVerifyField));
    if (replacement.isNull() || repeated.isNull()) return 2;
    return replacement == repeated ? 0 : 1;
}

void ZQRSettingsOptionsSecurityChangePINClass::UpdatePINChange() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // A modem must be present, idle and ready. The typed text plays no part in enabling the
    // button; PerformChangePIN checks it.
    const bool usable = modem && modemNumber(modem, ZQRSecurityOperationInProgress, 0) == 0 &&
                        modemNumber(modem, kDeviceState, -1) == kDeviceReady;
    securitySetEnabled(kChangeButton, usable);
    for (const QString& name : {kCurrentField, kNewField, kVerifyField})
        for (const QString& variant : {name, name + kNormal})
            securitySetEnabled(variant, usable);
    if (auto* mismatch = securityControl<QWidget>(kMismatch)) mismatch->setVisible(ComparePINs() == 1);
}

void ZQRSettingsOptionsSecurityChangePINClass::PerformChangePIN() {
    QLineEdit* fields[] = {fieldInView(kCurrentField), fieldInView(kNewField), fieldInView(kVerifyField)};
    const QString current = validPIN(fields[0]);
    const QString replacement = validPIN(fields[1]);
    const QString repeated = validPIN(fields[2]);
    if (current.isNull() || replacement.isNull() || repeated.isNull() || replacement != repeated) return;
    for (QLineEdit* entry : fields)
        entry->clear();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // The callback holds its own reference to the modem, so the result is stored on the node that
    // was asked even if another becomes current.
    QRV_Framework_Modem_ChangePIN(modem, current, replacement, [modem](const QVariant& result) {
        ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(result, modem, 3);
    });
    ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(3);
}

void ZQRSettingsOptionsSecurityChangePINClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == objectNamed(kChangeButton)) {
        QLineEdit* replacement = fieldInView(kNewField);
        QLineEdit* repeated = fieldInView(kVerifyField);
        if (replacement && repeated && replacement->text() == repeated->text())
            PerformChangePIN();
        else
            ZQRSettingsSubpanelClass::ShowStatus(QRV_Framework_GetString(kMismatchText), ZQR_RedTextColor,
                                                 5.0);
    } else if (sender == objectNamed(kChangeCancel)) {
        for (const QString& name : {kCurrentField, kNewField, kVerifyField})
            if (QLineEdit* entry = fieldInView(name)) entry->clear();
        ZQRSettingsOptionsSecurityClass::SwitchOptionsView(0);
    } else if (sender == objectNamed(kShowBox)) {
        ShowPin();
    }
}

void ZQRSettingsOptionsSecurityChangePINClass::controlTextDidChange(QObject*) {
    UpdatePINChange();
}

void ZQRSettingsOptionsSecurityChangePINClass::DeviceChanged() {
    // Dropping the old subscriptions first ends the reports of the previous modem. Without a modem
    // nothing will report, so the form is updated directly and becomes disabled.
    m_subscriptions.clear();
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem()) {
        for (const QString& key : {kDeviceState, ZQRSecurityOperationInProgress, ZQRSecurityChangePIN,
                                   QRV_Framework_SIM_PINCount_Key})
            m_subscriptions.push_back(modem->Subscribe(key));
        QRV_Framework_DivertSubscriptions(m_subscriptions, this);
    } else {
        UpdatePINChange();
    }
}

void ZQRSettingsOptionsSecurityChangePINClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (!node) return;
    if (node->GetPath() == kModems && element == kCurrentModemChanged) {
        DeviceChanged();
        return;
    }
    // A report from a modem that is no longer current must not change the form.
    if (node != QRV_Framework_GetModem()) return;
    if (element == kDeviceState || element == ZQRSecurityOperationInProgress)
        UpdatePINChange();
    else if (element == ZQRSecurityChangePIN && QRV::isNumber(value) && QRV::toInt64(value) == 1)
        ZQRSettingsOptionsSecurityClass::SwitchOptionsView(0);
}

// --- The PIN query on/off --------------------------------------------------------------------------------

ZQRSettingsOptionsSecurityXablePINClass::ZQRSettingsOptionsSecurityXablePINClass() {
    m_globalSubscriptions.push_back(
        QRV_Framework_Storage::Class_CreateNode(kModems)->Subscribe(kCurrentModemChanged));
    QRV_Framework_DivertSubscriptions(m_globalSubscriptions, this);
    securityGrab(this, {kQueryBox, kEnableField, kDisableField, kEnableButton, kDisableButton, kEnableCancel,
                        kDisableCancel, kSheetEntry, kSheetOK, kSheetCancel, kSheetClose});
    // The sheet's own close box is its Cancel.
    if (auto* sheet = securityControl<QWidget>(kSheet)) sheet->installEventFilter(this);
}

ZQRSettingsOptionsSecurityXablePINClass::~ZQRSettingsOptionsSecurityXablePINClass() = default;

void ZQRSettingsOptionsSecurityXablePINClass::OpenSheet() {
    auto* sheet = securityControl<QWidget>(kSheet);
    if (!sheet) return;
    if (QLineEdit* entry = securityField(kSheetEntry)) entry->clear();
    // Set before opening, because Qt applies a new modality to a visible window only after it is
    // hidden and shown again.
    sheet->setWindowModality(Qt::ApplicationModal);
    QRV_Framework_OpenOver(sheet, ZQR_GUIObject<QWidget>(QStringLiteral("Main Window")));
    sheet->activateWindow();
    if (QLineEdit* entry = securityField(kSheetEntry)) entry->setFocus();
}

// Also called from the result path, which has no controller at hand. The entry is emptied so that
// no PIN stays in the hidden sheet.
void ZQRSettingsOptionsSecurityXablePINClass::CloseSheet() {
    if (auto* sheet = securityControl<QWidget>(kSheet)) sheet->hide();
    if (QLineEdit* entry = securityField(kSheetEntry)) entry->clear();
}

// Sets the controls for one of three states: a request is running, the modem is ready with a known
// PIN state, or neither. The running case is tested first, because the modem may also be ready
// then.
void ZQRSettingsOptionsSecurityXablePINClass::UpdatePINXable() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    auto* pages = securityControl<QRV_Framework_SwitchView>(kXableSwitch);
    const std::optional<bool> enabled = pinEnabled(modem);
    const auto queryText = [&] {
        if (auto* text = securityControl<QRV_Framework_GUI_TextView>(kQueryText))
            text->setString(QRV_Framework_GetString(enabled.value_or(false) ? kQueryOnText : kQueryOffText));
    };
    if (modemNumber(modem, ZQRSecurityOperationInProgress, 0) != 0) {
        // A request runs: nothing to switch until it ends.
        if (pages) pages->setEnabled(false);
        // The sheet is left open here, so a wrong PIN can be entered again after the result.
        securitySetEnabled(kQueryBox, false);
        securitySetEnabled(kChangePINButton, false);
    } else if (modem && modemNumber(modem, kDeviceState, -1) == kDeviceReady && enabled) {
        if (pages) {
            pages->QRV_Framework_SwitchView_Display(*enabled ? 1 : 0);
            pages->setEnabled(true);
        }
        UpdatePINXableButton();
        // The box shows that the sheet is in use, not whether the query is on; the query text
        // tells that.
        const bool inUse = bZQROptionsPanelDisableSecurityPanel;
        securitySetEnabled(kQueryBox, !inUse);
        securitySetEnabled(kChangePINButton, !inUse);
        securitySetBox(kQueryBox, inUse);
        queryText();
    } else {
        // A sheet opened for a modem that has gone or is no longer ready is closed, and the flag
        // is cleared so that the box starts unchecked for the next one.
        CloseSheet();
        bZQROptionsPanelDisableSecurityPanel = false;
        if (pages) {
            pages->setEnabled(false);
            pages->QRV_Framework_SwitchView_Display(1);
        }
        securitySetEnabled(kQueryBox, false);
        securitySetEnabled(kChangePINButton, false);
        securitySetBox(kQueryBox, false);
        queryText();
    }
    // Delay 0 keeps the number on the sheet. Used 1 and Max 3 write 2; at Used 3 nothing is
    // written and the text stays as it was.
    if (const auto count = pinCount(modem); count && count->first < count->second)
        writeStatus(kSheetState, securityFormat(kAttemptsText, count->second - count->first),
                    ZQR_RedTextColor, 0);
}

void ZQRSettingsOptionsSecurityXablePINClass::UpdatePINXableButton() {
    securitySetEnabled(kSheetOK, !validPIN(securityField(kSheetEntry)).isNull());
}

void ZQRSettingsOptionsSecurityXablePINClass::XablePIN(bool off) {
    QLineEdit* entry = securityField(kSheetEntry);
    if (!entry) {
        QRV_Log(QRV_Log_Error, "No \"%@\"", kSheetEntry);
        return;
    }
    const QString pin = validPIN(entry);
    if (pin.isNull()) return;
    // Off is operation 2 and on is 1, the same numbers that pick the texts; the modem is given
    // true for on.
    const int operation = off ? 2 : 1;
    entry->clear();
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    QRV_Framework_Modem_ChangePINState(
        modem, operation == 1, pin, [modem, operation](const QVariant& result) {
            ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(result, modem, operation);
        });
    ZQRSettingsOptionsSecurityClass::UpdateSecurityOperationStatus(operation);
}

// The direction is the opposite of the present state: with the query on, true is passed and the
// request turns it off. An unknown state sends nothing.
void ZQRSettingsOptionsSecurityXablePINClass::PerformXablePin() {
    const std::optional<bool> enabled = pinEnabled(QRV_Framework_GetModem());
    if (!enabled) return;
    XablePIN(*enabled);
}

void ZQRSettingsOptionsSecurityXablePINClass::SwitchOptionsView(int page) {
    UpdatePINXable();
    ZQRSettingsOptionsSecurityClass::SwitchOptionsView(page);
}

void ZQRSettingsOptionsSecurityXablePINClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == objectNamed(kQueryBox)) {
        // Set before the update, which reads the flag to check the box and disable it together
        // with the change button.
        bZQROptionsPanelDisableSecurityPanel = true;
        UpdatePINXable();
        OpenSheet();
    } else if (sender == objectNamed(kSheetOK) || sender == objectNamed(kSheetEntry)) {
        // Return in the entry is its OK, when OK may be pressed.
        if (sender == objectNamed(kSheetEntry) && validPIN(securityField(kSheetEntry)).isNull()) return;
        bZQROptionsPanelDisableSecurityPanel = true;
        PerformXablePin();
        UpdatePINXable();
    } else if (sender == objectNamed(kSheetCancel) || sender == objectNamed(kSheetClose)) {
        CloseSheet();
        // Cleared before the update, so that with a ready modem the box is unchecked and enabled
        // again.
        bZQROptionsPanelDisableSecurityPanel = false;
        UpdatePINXable();
    } else if (sender == objectNamed(kDisableButton)) {
        XablePIN(true);
        SwitchOptionsView(0);
    } else if (sender == objectNamed(kEnableButton)) {
        XablePIN(false);
        SwitchOptionsView(0);
    } else if (sender == objectNamed(kDisableCancel) || sender == objectNamed(kEnableCancel)) {
        SwitchOptionsView(0);
    }
}

void ZQRSettingsOptionsSecurityXablePINClass::controlTextDidChange(QObject*) {
    UpdatePINXableButton();
}

void ZQRSettingsOptionsSecurityXablePINClass::DeviceChanged() {
    m_subscriptions.clear();
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem()) {
        for (const QString& key :
             {QRV_Framework_SIM_PINEnabled_Key, kDeviceState, ZQRSecurityOperationInProgress})
            m_subscriptions.push_back(modem->Subscribe(key));
        QRV_Framework_DivertSubscriptions(m_subscriptions, this);
    } else {
        UpdatePINXable();
    }
}

void ZQRSettingsOptionsSecurityXablePINClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant&) {
    if (!node) return;
    if (node->GetPath() == kModems && element == kCurrentModemChanged) {
        DeviceChanged();
        return;
    }
    if (node != QRV_Framework_GetModem()) return;
    // The reported value is ignored: UpdatePINXable reads all three keys again, since the state
    // depends on them together.
    if (element == kDeviceState || element == QRV_Framework_SIM_PINEnabled_Key ||
        element == ZQRSecurityOperationInProgress)
        UpdatePINXable();
}
