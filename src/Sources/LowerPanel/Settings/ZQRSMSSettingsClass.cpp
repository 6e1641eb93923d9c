/*
 * Shows the SIM's service centre number and keeps the delivery report and validity choices in the
 * preferences. A user's change goes through GUIAction into the preferences; a changed preference
 * or modem record arrives through the storage notification, which refreshes just the control
 * concerned. The number flows one way, from the modem's record to the entry and to the
 * preferences. Widgets are looked up by name at each use, and a missing one is skipped.
 */
#include "Sources/LowerPanel/Settings/ZQRSMSSettingsClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace ZQRSMSSettingsClassLocal {

const QString kSMSButton = QStringLiteral("Settings Menu: SMS Button");
const QString kValidity = QStringLiteral("Settings/SMS/Validity Dropdown");
const QString kReports = QStringLiteral("ZQR SMS Settings: Delivery Reports Checkbox");
const QString kNumber = QStringLiteral("ZQR SMS Settings: SCNumber Entry");
const QString kNumberNote = QStringLiteral("ZQR SMS Settings: SCNumber Note");
constexpr int kSCNumberFromSIMText = 5463;
constexpr int kSCNumberNoneText = 5464;
const QString kCSCA = QStringLiteral("QRV CSCA");
constexpr int kDaysText = 198;
constexpr int kHoursText = 199;
constexpr int kHourText = 200;

} // namespace ZQRSMSSettingsClassLocal
using namespace ZQRSMSSettingsClassLocal;

ZQRSMSSettingsClass::ZQRSMSSettingsClass()
    : ZQRSettingsSubpanelClass(ViewName(), kSMSButton, 0, Follows::Modem) {
    GrabGUIObjects({kValidity, kReports});
    LoadValidityPeriodDropdown();
    if (auto* number = ZQR_GUIObject<QWidget>(kNumber)) number->setEnabled(false);
    // The panel starts in the state for a missing number; UpdateSCNumber replaces the text once a
    // modem has reported one.
    ShowSCNumberNote(false);
    // Messages leave without a validity period (the encoder writes none), so a choice of one would
    // promise what does not happen: it is kept as a setting but not offered.
    for (const QString& name : {kValidity, QStringLiteral("Settings/SMS/Validity Label")})
        if (auto* widget = ZQR_GUIObject<QWidget>(name)) widget->hide();
    SubscribePreferences({ZQR_SMS_Preference_RequestStatusReports, ZQRPreferences_SMS_Validity_Period_Key});
}

ZQRSMSSettingsClass::~ZQRSMSSettingsClass() = default;

QString ZQRSMSSettingsClass::ViewName() {
    return QStringLiteral("Settings SMS Subpanel");
}

// The position in this list is what the preference stores, so the order must not change: index 0
// is 1 hour, 1 to 23 are 2 to 24 hours, and 24 to 29 are 2 to 7 days. Numbers are padded to two
// digits, as in "01".
QStringList ZQRSMSSettingsClass::ValidityItems() {
    QStringList items;
    const auto item = [](int number, int unit) {
        return QStringLiteral("%1 %2")
            .arg(number, 2, 10, QLatin1Char('0'))
            .arg(QRV_Framework_GetString(unit));
    };
    items << item(1, kHourText);
    for (int hours = 2; hours <= 24; ++hours)
        items << item(hours, kHoursText);
    for (int days = 2; days <= 7; ++days)
        items << item(days, kDaysText);
    return items;
}

void ZQRSMSSettingsClass::PanelButtonPressed() {
    ZQRSettings_ShowResetButton();
    MakeActive();
    // The number is read afresh whenever the button is pressed, so the entry shows the record as
    // it is at that moment.
    UpdateSCNumber();
}

void ZQRSMSSettingsClass::GUIAction(QObject* sender) {
    if (!sender || !QRV_Framework_Preferences) return;
    if (sender == ZQR_GUIObject<QObject>(kReports)) {
        // State 1 is the ticked box; any other state is stored as off.
        if (auto* box = qobject_cast<QRV_Button*>(sender))
            QRV_Framework_Preferences->setBool(box->state() == 1, ZQR_SMS_Preference_RequestStatusReports);
    } else if (sender == ZQR_GUIObject<QObject>(kValidity)) {
        // A dropdown without a selection has index -1, which must not reach the preference as a
        // choice.
        if (auto* menu = qobject_cast<QComboBox*>(sender); menu && menu->currentIndex() >= 0)
            QRV_Framework_Preferences->setObject(QRV::number(menu->currentIndex()),
                                                 ZQRPreferences_SMS_Validity_Period_Key);
    }
}

void ZQRSMSSettingsClass::LoadValidityPeriodDropdown() {
    auto* menu = ZQR_GUIObject<QComboBox>(kValidity);
    if (!menu) return;
    // Clearing and refilling moves the current index. With signals on, listeners could take these
    // passing values for a choice by the user and overwrite the very preference that is about to
    // be read.
    const QSignalBlocker quiet(menu);
    menu->clear();
    menu->addItems(ValidityItems());
    const qint64 index =
        QRV_Framework_Preferences
            ? QRV::toInt64(QRV_Framework_Preferences->objectForKey(ZQRPreferences_SMS_Validity_Period_Key), 0)
            : 0;
    // A stored index outside the list, such as 30 or -1, selects nothing rather than a wrong item;
    // the preference itself is not corrected.
    menu->setCurrentIndex(index >= 0 && index < menu->count() ? int(index) : -1);
}

void ZQRSMSSettingsClass::UpdateSCNumber() {
    auto* entry = ZQR_GUIObject<QLineEdit>(kNumber);
    // The entry and note are reset before the checks, so that each early return below leaves the
    // state for a missing number and not the number of an earlier SIM.
    if (entry) entry->clear();
    ShowSCNumberNote(false);
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    const QVariant record = modem->objectForKey(kCSCA);
    if (!record.isValid()) return;
    // What the modem reports is outside input: a record of another kind is logged and passed over.
    if (!QRV::isDictionary(record)) {
        QRV_Log(QRV_Log_Error, "\"%@\" is not a record: %@", kCSCA, record);
        return;
    }
    const QVariant number = record.toMap().value(QStringLiteral("Number"));
    if (!QRV::isString(number) || number.toString().isEmpty()) return;
    // Only a non-empty number gets this far, so the stored service centre keeps its last value
    // while the modem is absent or has none to report.
    if (QRV_Framework_Preferences)
        QRV_Framework_Preferences->setObject(number, ZQRPreferencesSMSServiceCenter);
    if (entry) entry->setText(number.toString());
    ShowSCNumberNote(true);
}

void ZQRSMSSettingsClass::ShowSCNumberNote(bool shown) {
    // The entry is never typed into (the number is the SIM's): the note and the tooltip say so, and
    // without a number where it comes from.
    const QString why = QRV_Framework_GetString(shown ? kSCNumberFromSIMText : kSCNumberNoneText);
    if (auto* note = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kNumberNote)) note->setString(why);
    if (auto* entry = ZQR_GUIObject<QWidget>(kNumber)) entry->setToolTip(why);
}

void ZQRSMSSettingsClass::DeviceChanged() {
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem()) SubscribeModem(modem, {kCSCA});
}

void ZQRSMSSettingsClass::QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                                      const QString& element,
                                                                      const QVariant&) {
    // The test for a null node matters: without a modem, a null node would compare equal to the
    // null current modem.
    if (node && node == QRV_Framework_GetModem() && element == kCSCA) {
        UpdateSCNumber();
    } else if (node == QRV_Framework_Preferences && element == ZQR_SMS_Preference_RequestStatusReports) {
        SetCheckbox_fromPreferences(kReports, element);
    } else if (node == QRV_Framework_Preferences && element == ZQRPreferences_SMS_Validity_Period_Key) {
        LoadValidityPeriodDropdown();
    }
}
