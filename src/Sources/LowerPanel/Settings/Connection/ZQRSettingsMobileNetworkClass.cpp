/*
 * Lets the user choose the network technology and how the operator is selected, and passes these
 * choices to the current modem. Actions of the controls store a preference or send a selection
 * request; the modem's answers arrive as storage notifications, which update the controls, the
 * operator list and the shared status line. The list is rebuilt from the modem's scan record,
 * filtered by roaming and technology. The last request is remembered per modem so that repeated
 * reports do not send it again. DeviceChanged has to run for a new modem, since it makes the
 * subscriptions.
 */
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileNetworkClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_ModemSetOperator.h"
#include "Modules/QRV_Framework_Module_ModemCOPS.h"
#include "Modules/QRV_Framework_NetworkMode_Parse.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Sources/Interface/NetworkNamesMapping.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/Interface/ZQROperatorCodes.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsTransfer.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QMouseEvent>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>

const QString ZQRSettingsMobileNetworkClass::CheckmarkString = QString(QChar(0x2713));

namespace ZQRSettingsMobileNetworkLocal {

const QString kRadio = QStringLiteral("Settings/Connection/Connection Radio");
const QString kDropdown = QStringLiteral("Settings/Connection/Connection Dropdown");
const QString kList = QStringLiteral("Settings/Connection/Operator List");
const QString kApply = QStringLiteral("Settings/Connection/Network Apply Button");
const QString kAllowRoamingBox = QStringLiteral("Settings/Connection/Allow Roaming Checkbox");
// The single buttons and labels of the radio group, which EnableManualSearch switches one by one;
// EnableRoamingControls switches the group as a whole through kRadio.
const char* const kRadioBlock[] = {
    "Settings/Connection/Connection/Automatic Button",
    "Settings/Connection/Connection/Automatic Text",
    "Settings/Connection/Connection/Manual Button",
    "Settings/Connection/Text Manual Button",
};

// Label first, then the button it stands for. The constructor installs the event filter on the
// labels and eventFilter uses the same pairs to find the button.
const std::pair<const char*, const char*> kRadioLabels[] = {
    {"Settings/Connection/Connection/Automatic Text", "Settings/Connection/Connection/Automatic Button"},
    {"Settings/Connection/Text Manual Button", "Settings/Connection/Connection/Manual Button"},
};

const QString kCOPS = QStringLiteral("QRV COPS");
const QString kCREG = QStringLiteral("QRV CREG");
const QString kNetworkType = QStringLiteral("QRV Network Type");
const QString kMobileNetworkRoaming = QStringLiteral("ZQR Mobile Network Roaming");

constexpr int kTechnologyTexts[] = {125, 126, 127}; // "RAT" 2, 3, 4
constexpr int kScanningText = 131;
constexpr int kChangingText = 132;
constexpr int kChangeFailedText = 133;
constexpr int kChangedText = 134;
constexpr int kNoNetworkOfTechnology = 5462;
constexpr int kTechnologySetText = 135;
constexpr int kAllowedText = 136;
constexpr int kNotAllowedText = 137;

constexpr int kScanRunning = 1;
constexpr int kScanComplete = 3;
constexpr int kNetworkCurrent = 2;
constexpr qint64 kManualChoiceSeconds = 60;

QRV_Framework_StorageRef networkCurrentModem() {
    return QRV_Framework_GetModem();
}

// What the modem publishes is outside input: a value of the wrong kind is logged and reads as absent.
QVariantMap networkRecord(const QRV_Framework_StorageRef& node, const QString& key) {
    if (!node) return {};
    const QVariant value = node->objectForKey(key);
    if (!value.isValid()) return {};
    if (!QRV::isDictionary(value)) {
        QRV_Log(QRV_Log_Error, "\"%@\" is not a record: %@", key, value);
        return {};
    }
    return value.toMap();
}

// A missing node, a missing value and a value of another kind all give the caller's fallback.
// Callers pass one that matches none of their cases, such as -1 for the SIM state or 0 for a set
// of bits.
qint64 networkNumber(const QRV_Framework_StorageRef& node, const QString& key, qint64 absent) {
    if (!node) return absent;
    const QVariant value = node->objectForKey(key);
    return QRV::isNumber(value) ? QRV::toInt64(value) : absent;
}

qint64 networkNumber(const QVariantMap& map, const QString& key, qint64 absent) {
    const QVariant value = map.value(key);
    return QRV::isNumber(value) ? QRV::toInt64(value) : absent;
}

QString networkText(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return QRV::isString(value) ? value.toString() : QString();
}

// Without preferences, or without a stored value, roaming counts as not allowed.
bool networkAllowRoaming() {
    return QRV_Framework_Preferences &&
           QRV::toBool(QRV_Framework_Preferences->objectForKey(ZQRPreferences_AllowRoaming_Key), false);
}

QString networkIMSI(const QRV_Framework_StorageRef& modem) {
    if (!modem) return QString();
    const QVariant value = modem->objectForKey(QRV_Framework_SIM_CIMI_Key);
    return QRV::isString(value) ? value.toString() : QString();
}

// The radio group is tried first because it is enabled through its own setEnabled. A name with no
// object behind it is passed over, since both casts of a null pointer give null.
void networkSetEnabled(const QString& name, bool enabled) {
    QObject* object = ZQR_GUIObject<QObject>(name);
    if (auto* radio = qobject_cast<QRV_Framework_RadioButtons*>(object))
        radio->setEnabled(enabled);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setEnabled(enabled);
}

} // namespace ZQRSettingsMobileNetworkLocal
using namespace ZQRSettingsMobileNetworkLocal;

// --- The list's model ------------------------------------------------------------------------------------

int ZQROperatorListModel::rowCount(const QModelIndex& parent) const {
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_panel->Operators().size());
}

int ZQROperatorListModel::columnCount(const QModelIndex& parent) const {
    // The columns belong to the list view, so without the view the model reports none.
    const auto* list = ZQR_GUIObject<QRV_Framework_GUI_Listview>(kList);
    return parent.isValid() || !list ? 0 : int(list->columns().size());
}

QVariant ZQROperatorListModel::data(const QModelIndex& index, int role) const {
    const auto* list = ZQR_GUIObject<QRV_Framework_GUI_Listview>(kList);
    if (!index.isValid() || !list || role != Qt::DisplayRole) return QVariant();
    const QRV_Framework_TableColumn* column = list->column(index.column());
    return column ? m_panel->ObjectValue(column->identifier, index.row()) : QVariant();
}

void ZQROperatorListModel::Redraw() {
    // For values that changed while the rows stayed the same; a changed set of rows needs Reload.
    // The guard keeps an empty table from making indexes with row or column -1.
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// --- The subpanel ----------------------------------------------------------------------------------------

ZQRSettingsMobileNetworkClass::ZQRSettingsMobileNetworkClass()
    : ZQRSettingsSubpanelClass(ViewName(), QString(), 0, Follows::Modem), m_model(this) {
    GrabGUIObjects({kRadio, kApply, kDropdown, kList});
    if (QRV_Framework_GUI_Listview* list = List()) {
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->verticalHeader()->hide();
    }
    // The choices' labels stand beside their buttons: a click on one is a click on its button.
    for (const auto& [label, button] : kRadioLabels)
        if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(label))) {
            // Both the view and its viewport must accept the mouse, because a scrolling view gets
            // its mouse events on the viewport. That is also where the filter is installed.
            text->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            text->viewport()->setAttribute(Qt::WA_TransparentForMouseEvents, false);
            text->viewport()->setCursor(Qt::PointingHandCursor);
            text->viewport()->installEventFilter(this);
        }
    // Starts from the automatic choice. The mode is then run by an explicit call, because
    // GUIAction would ignore the radio without a modem whose SIM is ready.
    if (auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio)) radio->setIntValue(0);
    ModeChanged();
}

bool ZQRSettingsMobileNetworkClass::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        for (const auto& [label, button] : kRadioLabels) {
            auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(label));
            auto* radio = ZQR_GUIObject<QAbstractButton>(QString::fromLatin1(button));
            if (!text || watched != text->viewport() || !radio) continue;
            // As with a real button, a press that is dragged off the label and released outside
            // does nothing. The release is consumed in either case, so the text view does not
            // handle it as well.
            if (mouse->button() == Qt::LeftButton &&
                text->viewport()->rect().contains(mouse->position().toPoint()) && radio->isEnabled() &&
                text->isEnabled())
                radio->click();
            return true;
        }
    }
    return ZQRSettingsSubpanelClass::eventFilter(watched, event);
}

ZQRSettingsMobileNetworkClass::~ZQRSettingsMobileNetworkClass() {
    // The model is a member and goes away with this object, so a list still showing it must let go
    // of it first. A list that has been given another model is left alone.
    if (QRV_Framework_GUI_Listview* list = List(); list && list->rowsModel() == &m_model)
        list->setModel(nullptr);
}

QString ZQRSettingsMobileNetworkClass::ViewName() {
    return QStringLiteral("Settings/Connection/Connection Panel");
}

QRV_Framework_GUI_Listview* ZQRSettingsMobileNetworkClass::List() const {
    return ZQR_GUIObject<QRV_Framework_GUI_Listview>(kList);
}

int ZQRSettingsMobileNetworkClass::RadioValue() const {
    auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio);
    // 0 is automatic and 1 is manual; -1, for a missing group, matches neither, so the mode
    // branches do nothing.
    return radio ? radio->intValue() : -1;
}

void ZQRSettingsMobileNetworkClass::PanelActive() {
    UpdateTechnologyCombo();
    ZQRSettingsSubpanelClass::PanelActive();
}

void ZQRSettingsMobileNetworkClass::GUIAction(QObject* sender) {
    if (!sender) return;
    QRV_Log(QRV_Log_GUI, "%@", sender->objectName());
    if (sender == ZQR_GUIObject<QObject>(kRadio)) {
        const QRV_Framework_StorageRef modem = networkCurrentModem();
        // Raised by ResetOperatorChoice around its change of the radio. This path skips the SIM
        // check and leaves the time of the user's choice unset, so a report from the modem may
        // move the radio at once.
        if (m_quietModeChange) {
            ModeChanged(true);
        } else if (modem &&
                   networkNumber(modem, QRV_Framework_SIM_State_Key, -1) == QRV_Framework_SIM_State_Ready) {
            // Noted before the requests go out: until the modem follows, its reports still show
            // the old mode, and COPSChanged must not turn the radio back because of them.
            m_manualOperatorModeChange = QDateTime::currentDateTimeUtc();
            ModeChanged();
        }
    } else if (sender == ZQR_GUIObject<QObject>(kApply)) {
        ApplyOperatorChange();
    } else if (sender == ZQR_GUIObject<QObject>(kDropdown)) {
        m_manualOperatorModeChange = QDateTime();
        ApplyTechnologyChange();
    }
}

// --- Technology ------------------------------------------------------------------------------------------

void ZQRSettingsMobileNetworkClass::ApplyTechnologyChange() {
    auto* menu = ZQR_GUIObject<QComboBox>(kDropdown);
    if (!menu || menu->currentIndex() < 0 || menu->currentIndex() > 5 || !QRV_Framework_Preferences) return;
    // Set before the setting is stored, so that a report arriving during the store already finds
    // it. The modem is not addressed here; ConfiguredTechnologyChanged lowers the flag when the
    // modem reports the new configuration.
    m_technologyChanging = true;
    QRV_Framework_Preferences->setObject(QRV::number(menu->currentIndex()),
                                         ZQRPreferences_MobileNetworkTechnology_Key);
}

void ZQRSettingsMobileNetworkClass::UpdateTechnologyCombo() {
    UpdateTechnologyCombo(ZQRPreferences_GetNetworkTechnologySetting());
}

void ZQRSettingsMobileNetworkClass::UpdateTechnologyCombo(int index) {
    auto* menu = ZQR_GUIObject<QComboBox>(kDropdown);
    if (!menu) return;
    const int before = menu->currentIndex();
    // A setting outside 0 to 5, or beyond the menu's entries, clears the choice.
    // ApplyTechnologyChange then returns early at index -1, so no invalid setting is stored.
    menu->setCurrentIndex(index >= 0 && index <= 5 && index < menu->count() ? index : -1);
    // The setting in effect differs from the stored one (the modem lacks its generations): store it.
    if (menu->currentIndex() != before) {
        m_manualOperatorModeChange = QDateTime();
        ApplyTechnologyChange();
    }
}

void ZQRSettingsMobileNetworkClass::SupportedNetworkTechnologyChange() {
    const QVariantMap support =
        networkRecord(networkCurrentModem(), QRV_Framework_Modem_NetworkTechnology_Support);
    auto* menu = ZQR_GUIObject<QComboBox>(kDropdown);
    auto* items = menu ? qobject_cast<QStandardItemModel*>(menu->model()) : nullptr;
    // Without a support record the entries stay as they were. A record without usable bits reads
    // as 0, and as no mask matches then, the six entries are disabled.
    if (!support.isEmpty() && items) {
        const QVariant generation = support.value(QRV_Framework_Modem_NetworkTechnology_Support_Generation);
        const qint64 bits =
            QRV::isDictionary(generation)
                ? networkNumber(generation.toMap(), QRV_Framework_Modem_NetworkTechnology_Support_Bits, 0)
                : 0;
        for (int i = 0; i < 6 && i < items->rowCount(); ++i)
            if (QStandardItem* item = items->item(i))
                item->setEnabled((bits & ZQR_NetworkTechnologySupport[i]) != 0);
    }
    // Runs even when no entry changed, because the setting in effect depends on what the modem
    // supports.
    UpdateTechnologyCombo();
}

void ZQRSettingsMobileNetworkClass::ConfiguredTechnologyChanged() {
    // The modem may report its configuration without a change made here; the confirmation is shown
    // just for a pending one, and once.
    if (!m_technologyChanging) return;
    m_technologyChanging = false;
    ShowStatus(QRV_Framework_GetString(kTechnologySetText), ZQR_BlackTextColor, 5.0);
    if (CurrentInterface && CurrentInterface->InterfaceType() == ZQRInterface::TypeModem) {
        if (auto* modem = dynamic_cast<ZQRModemClass*>(CurrentInterface.get())) {
            const QString name = modem->NetworkProtocolName();
            // A null name means there is nothing to show, so both views keep their text.
            if (!name.isNull())
                for (const char* view : {"Network Protocol Text", "Mini Network Protocol Text"})
                    if (auto* networkText =
                            ZQR_GUIObject<QRV_Framework_GUI_TextView>(QString::fromLatin1(view)))
                        networkText->setString(name);
        }
    }
}

int ZQRSettingsMobileNetworkClass::GetNetworkTechnologySetting(int code) {
    return ZQR_FrameworkModeToNetworkModeSetting(code);
}

// --- Operators -------------------------------------------------------------------------------------------

QString ZQRSettingsMobileNetworkClass::HomeCode() {
    const QString cimi = networkIMSI(networkCurrentModem());
    // The network code is taken as the first five digits: an IMSI starting 123456 gives "12345". A
    // shorter IMSI gives a null string, which callers test before filtering by it.
    if (cimi.size() < 5) return QString();
    const QString code = cimi.left(5);
    // For this one code another is used in its place, so the result can differ from the start of
    // the IMSI; ApplyOperatorChange makes the same replacement for a chosen network.
    return code == ZQRWuGSIM ? ZQR_W9_IMSI : code;
}

bool ZQRSettingsMobileNetworkClass::LastRequestWas(const QRV_Framework_StorageRef& modem,
                                                   Request request) const {
    // The modem is held weakly, so remembering a request does not keep it alive. The test for a
    // null modem comes first, as otherwise an expired entry would equal it.
    return modem && m_lastRequest.first.lock() == modem && m_lastRequest.second == request;
}

void ZQRSettingsMobileNetworkClass::RememberRequest(const QRV_Framework_StorageRef& modem, Request request) {
    // A single slot: a request to another modem replaces the entry, and Request::None makes the
    // next request go out whatever was sent before.
    m_lastRequest = {modem, request};
}

bool ZQRSettingsMobileNetworkClass::ModemReportsManualMode(const QRV_Framework_StorageRef& modem) const {
    const qint64 mode = networkNumber(networkRecord(modem, kCOPS), QRV_Framework_Operator_Mode_Key, 0);
    // Bit 1 stands for automatic and bit 2 for manual, and automatic wins: 2 answers yes, while 3,
    // 0 and a missing record answer no. COPSChanged reads the bits in the same order.
    return !(mode & 1) && (mode & 2);
}

void ZQRSettingsMobileNetworkClass::SelectHomeNetwork(const QRV_Framework_StorageRef& modem,
                                                      const QString& context, bool guessing) {
    // The automatic choice holds the modem once: the registration and roaming reports that follow it
    // would otherwise send the same selection again and again.
    if (RadioValue() == 0 && LastRequestWas(modem, Request::Home)) return;
    const QString cimi = networkIMSI(modem);
    QRV_Log(QRV_Log_Trace, "%@-IMSI = %@", context, cimi.left(5));
    const QString home = HomeCode();
    if (home != cimi.left(5)) QRV_Log(QRV_Log_Trace, "%@-SetOperator to IMSI = %@", context, home);
    // Under the automatic choice the entry stops repeats and lets COPSChanged recognise the
    // modem's manual mode as this hold. Under the manual choice nothing is remembered, so a later
    // call sends again.
    RememberRequest(modem, RadioValue() == 0 ? Request::Home : Request::None);
    QRV_Framework_Modem_SetOperator(modem, home, 0, guessing);
}

void ZQRSettingsMobileNetworkClass::SelectAutomatic(const QRV_Framework_StorageRef& modem, bool guessing) {
    // The empty operator code asks the modem to choose by itself. The roaming path of ModeChanged
    // has already remembered this request when its callback runs, which is why
    // QueuedOperatorAutomatic calls the modem directly; through here the request would be dropped
    // as a repeat.
    if (LastRequestWas(modem, Request::Automatic)) return;
    RememberRequest(modem, Request::Automatic);
    QRV_Framework_Modem_SetOperator(modem, QString(), 0, guessing);
}

void ZQRSettingsMobileNetworkClass::ModeChanged(bool quiet) {
    const QRV_Framework_StorageRef modem = networkCurrentModem();
    const bool roaming = networkAllowRoaming();
    // A quiet change sends the same requests, but without having its progress announced on the
    // status line.
    const bool guessing = !quiet;
    if (RadioValue() == 0) {
        // Locked while the requests are made. OperatorStatusUpdate at the end decides anew and
        // releases the controls when no scan or change is running.
        EnableRoamingControls(false);
        // Without an IMSI the home network is unknown and the modem is left alone. Registration 5
        // means abroad, 1 at home. Example: a modem at 5 is held at home; when it reports 1 later
        // and the mode is run again, the hold is released; at 1 without an earlier hold or manual
        // mode nothing is sent.
        if (!roaming && !networkIMSI(modem).isEmpty()) {
            // Roaming not allowed: the modem chooses by itself while it is at home and is held on its home
            // network once it registers abroad. Held at home as well, it would stay tied to the home
            // network abroad, even after the user allows roaming there.
            if (networkNumber(modem, kCREG, -1) == 5)
                SelectHomeNetwork(modem, QStringLiteral("ModeChange"), guessing);
            else if (ModemReportsManualMode(modem) || LastRequestWas(modem, Request::Home))
                SelectAutomatic(modem, guessing);
        } else if (roaming && modem) {
            RememberRequest(modem, Request::Automatic);
            // The answer can come after this panel is gone, so the callback reaches it through a
            // guarded pointer. The operator request waits for the technology to be configured.
            QPointer<ZQRSettingsMobileNetworkClass> self(this);
            QRV_Framework_Modem_ConfigureNetworkTechnologyGeneration_BadHack(
                modem, ZQR_NetworkModeSettingToFrameworkMode(ZQRPreferences_GetNetworkTechnologySetting()),
                [self, modem, guessing](const QVariant&) {
                    if (self) self->QueuedOperatorAutomatic(modem, guessing);
                });
        }
    } else if (RadioValue() == 1) {
        // The user now chooses the network, so what was sent for the automatic choice must neither
        // suppress a later request nor make a manual report look automatic.
        RememberRequest(modem, Request::None);
        EnableRoamingControls(false);
        const qint64 registration = networkNumber(modem, kCREG, -1);
        // Just a registered modem, at home (1) or abroad (5), is sent to its home network; one
        // still searching is left alone.
        if (!roaming && modem && (registration == 1 || registration == 5) && !networkIMSI(modem).isEmpty())
            SelectHomeNetwork(modem, QStringLiteral("ModeChange"), guessing);
        RescanOperatorsMaybe();
    }
    // The order matters: the list must be rebuilt before the status is worked out, because
    // OperatorStatusUpdate reads m_technologyHidAll. The Apply button comes last, when the
    // selection and the controls have settled.
    UpdateTechnologyCombo();
    DeselectOperator();
    UpdateOperatorList();
    OperatorStatusUpdate();
    UpdateOperatorApplyButton();
}

void ZQRSettingsMobileNetworkClass::ResetOperatorChoice() {
    // Ends the time in which the user's choice outweighs the modem's reports.
    m_manualOperatorModeChange = QDateTime();
    auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio);
    if (!radio) return;
    if (radio->intValue() == 0) {
        // Already automatic, but the defaults may have turned roaming off: what that asks of the modem (a
        // modem abroad held at home) is sent now and quietly, so the roaming setting's later report finds
        // it done and shows no progress over the defaults' confirmation. Nothing is sent when nothing
        // changed.
        const QRV_Framework_StorageRef modem = networkCurrentModem();
        if (modem && networkNumber(modem, QRV_Framework_SIM_State_Key, -1) == QRV_Framework_SIM_State_Ready)
            ModeChanged(true);
        return;
    }
    // The radio raises its action as for a click; the flag makes that action the quiet one.
    m_quietModeChange = true;
    radio->setIntValue(0);
    m_quietModeChange = false;
}

void ZQRSettingsMobileNetworkClass::ResetTechnologyChoice() {
    // The menu follows the removed setting now, so its later notification changes nothing; the modem's
    // report of the new setting then shows no text of its own over the defaults' confirmation.
    UpdateTechnologyCombo();
    // Has to follow the menu update, which may have raised the flag through ApplyTechnologyChange.
    m_technologyChanging = false;
}

void ZQRSettingsMobileNetworkClass::QueuedOperatorAutomatic(const QRV_Framework_StorageRef& modem,
                                                            bool guessing) {
    // Configuring the technology takes time, and the user may have switched modems meanwhile; the
    // former modem is then sent nothing.
    if (modem && modem == networkCurrentModem())
        QRV_Framework_Modem_SetOperator(modem, QString(), 0, guessing);
}

void ZQRSettingsMobileNetworkClass::RescanOperatorsMaybe() {
    const QRV_Framework_StorageRef modem = networkCurrentModem();
    // Callers need not check first: without a modem, in automatic mode or with the panel not
    // active, no scan is started.
    if (!IsActive() || RadioValue() != 1 || !modem) return;
    // Every time, whatever the age of the last scan: the networks in reach change as the user travels.
    QRV_Framework_Modem_UpdateNetworks(modem);
}

QVariantMap ZQRSettingsMobileNetworkClass::ScanRecord() const {
    return networkRecord(networkCurrentModem(), QRV_Framework_Network_COPSNetworks_Key);
}

void ZQRSettingsMobileNetworkClass::UpdateOperatorList() {
    m_operators.clear();
    const QVariantMap scan = ScanRecord();
    QVariantList networks;
    const QVariant listed = scan.value(QRV_Framework_NetworkScan_Networks_Key);
    // A scan that is running or did not complete gives no networks, so the list is emptied instead
    // of showing the earlier result.
    if (networkNumber(scan, QRV_Framework_NetworkScan_Status_Key, -1) == kScanComplete &&
        QRV::isArray(listed))
        for (const QVariant& network : listed.toList()) {
            if (QRV::isDictionary(network))
                networks << network;
            else
                QRV_Log(QRV_Log_Error, "A scanned network is not a record: %@", network);
        }
    // Works on this copy of the scan and before the filters, so the marks are right whichever
    // networks remain.
    MarkActiveOperator(networks);
    if (networkAllowRoaming()) {
        m_operators = networks;
    } else if (const QString home = HomeCode(); !home.isNull()) {
        // Compared as a prefix, because listed codes can be longer than the five digits of the
        // home code: home "12345" keeps "12345" and "123456" and drops "12399". Without a home
        // code the list stays empty.
        for (const QVariant& network : std::as_const(networks))
            if (networkText(network.toMap(), QStringLiteral("IMSI")).startsWith(home)) m_operators << network;
    }
    int onlyRAT = 0;
    // Settings 1, 3 and 5 each allow a single technology and map to the RAT values 4, 3 and 2; the
    // others leave the list unfiltered.
    switch (ZQRPreferences_GetNetworkTechnologySetting()) {
    case 1:
        onlyRAT = 4;
        break;
    case 3:
        onlyRAT = 3;
        break;
    case 5:
        onlyRAT = 2;
        break;
    default:
        break;
    }
    const bool anyBeforeTechnology = !m_operators.isEmpty();
    if (onlyRAT != 0)
        m_operators.removeIf([onlyRAT](const QVariant& network) {
            // A network that reports no RAT reads as 0 and is dropped under a single-technology
            // setting.
            return networkNumber(network.toMap(), QRV_Framework_Operator_RAT_Key, 0) != onlyRAT;
        });
    // True when the technology filter alone emptied the list. Example: three networks with RAT 2
    // under setting 1 set it, while a scan that found nothing, or nothing of the home network,
    // does not.
    m_technologyHidAll = anyBeforeTechnology && m_operators.isEmpty();
    // A selected row is a position in m_operators, which now holds other networks; kept, it could
    // make Apply send the wrong one.
    DeselectOperator();
    m_model.Reload();
}

void ZQRSettingsMobileNetworkClass::DeselectOperator() {
    QRV_Framework_GUI_Listview* list = List();
    if (!list) return;
    list->clearSelection();
    // Called directly because clearing an empty selection raises no signal, and the Apply button
    // also depends on the radio.
    tableViewSelectionDidChange(list);
}

QVariant ZQRSettingsMobileNetworkClass::ObjectValue(const QString& column, int row) const {
    QRV_Framework_GUI_Listview* list = List();
    // A disabled list shows blank rows. This is why the methods that enable or disable it redraw
    // the model afterwards.
    if (!list || !list->isEnabled() || row < 0 || row >= m_operators.size()) return QVariant();
    const QVariantMap network = m_operators.at(row).toMap();
    const QString code = networkText(network, QStringLiteral("IMSI"));
    const qint64 rat = networkNumber(network, QRV_Framework_Operator_RAT_Key, 0);
    if (column == QLatin1String("Name")) {
        QString name;
        const QRV_Framework_StorageRef modem = networkCurrentModem();
        const QString cimi = networkIMSI(modem);
        // The first name that is not empty wins: the application's mapping, the scan's short name,
        // its display name. The rule for the special SIM comes last and replaces whatever was
        // found.
        if (modem) name = NetworkNamesMapping::NameForNetwork_SIM(code, cimi);
        if (name.isEmpty()) name = networkText(network, QStringLiteral("Short Name"));
        if (name.isEmpty()) name = networkText(network, QRV_Framework_Operator_DisplayName_Key);
        if (cimi.left(5) == ZQRWuGSIM && code.startsWith(ZQR_W9_IMSI)) name = QStringLiteral("wug");
        return name;
    }
    if (column == QLatin1String("Technology"))
        return rat >= 2 && rat <= 4 ? QRV_Framework_GetString(kTechnologyTexts[rat - 2]) : QString();
    const qint64 status = networkNumber(network, QRV_Framework_Operator_Status_Key, 0);
    // MarkActiveOperator marks by network, whatever the technology, so one network can have
    // several rows with the current status. Comparing the RAT leaves the check mark on the row in
    // use: with the modem on 3, the row with RAT 2 gets none.
    if (column == QLatin1String("Active"))
        return status == kNetworkCurrent && rat == GetCurrentNetworkProtocol() ? CheckmarkString : QString();
    if (column == QLatin1String("Allowed"))
        return QRV_Framework_GetString(status == 1 || status == 2 ? kAllowedText : kNotAllowedText);
    return QVariant();
}

void ZQRSettingsMobileNetworkClass::UpdateActiveOperator() {
    const QVariantMap current = networkRecord(networkCurrentModem(), kCOPS);
    const QString code = networkText(current, QStringLiteral("IMSI"));
    const QString name = networkText(current, QRV_Framework_Operator_DisplayName_Key);
    // A report with neither code nor name keeps the operator remembered before.
    if (code.isEmpty() && name.isEmpty()) return;
    // Remembered for the lists made from the scan from now on (the scan record itself is the modem's).
    m_activeOperator = {code, name};
    MarkActiveOperator(m_operators);
    // The marks change values but not the rows, so a redraw is enough and the selection survives.
    m_model.Redraw();
}

void ZQRSettingsMobileNetworkClass::MarkActiveOperator(QVariantList& networks) const {
    const auto& [currentCode, currentName] = m_activeOperator;
    // With no operator known yet, the status values of the scan stand.
    if (currentCode.isEmpty() && currentName.isEmpty()) return;
    for (QVariant& entry : networks) {
        QVariantMap network = entry.toMap();
        // By the network code where both have one: a scan's short name and the operator's display name of
        // the same network often differ. By name otherwise.
        const QString code = networkText(network, QStringLiteral("IMSI"));
        bool same = false;
        if (!code.isEmpty() && !currentCode.isEmpty()) {
            same = code == currentCode;
        } else {
            QString name = networkText(network, QRV_Framework_Operator_DisplayName_Key);
            if (name.isEmpty()) name = networkText(network, QStringLiteral("Short Name"));
            // With no name to compare, the entry keeps its status; it is neither marked nor
            // unmarked.
            if (name.isEmpty() || currentName.isEmpty()) continue;
            same = name == currentName;
        }
        // The status is moved, not just added. Example: the scan has A at 2 and B at 1, and the
        // modem is now on B; B becomes 2 and A falls back to 1, which still reads as allowed.
        if (same)
            network.insert(QRV_Framework_Operator_Status_Key, QRV::number(kNetworkCurrent));
        else if (networkNumber(network, QRV_Framework_Operator_Status_Key, 0) == kNetworkCurrent)
            network.insert(QRV_Framework_Operator_Status_Key, QRV::number(1));
        // The map is a copy of the entry and has to be written back.
        entry = network;
    }
}

void ZQRSettingsMobileNetworkClass::OperatorStatusUpdate() {
    const QRV_Framework_StorageRef modem = networkCurrentModem();
    int textNumber = 0;
    QColor color = ZQR_BlackTextColor;
    if (modem) {
        // A running scan goes before an operator change, and both go before the hint about an
        // empty list; one text is shown at a time.
        if (networkNumber(ScanRecord(), QRV_Framework_NetworkScan_Status_Key, -1) == kScanRunning) {
            textNumber = kScanningText;
            EnableRoamingControls(false);
        } else {
            switch (networkNumber(modem, QRV_Framework_Network_GuessedOperatorChange_Key, 0)) {
            case 1:
            case 2:
                textNumber = kChangingText;
                EnableRoamingControls(false);
                break;
            case 3:
                textNumber = kChangedText;
                // First the operator, then the list: UpdateOperatorList marks its networks from
                // the operator remembered here.
                UpdateActiveOperator();
                UpdateOperatorList();
                EnableRoamingControls(true);
                break;
            case 4:
                textNumber = kChangeFailedText;
                color = ZQR_RedTextColor;
                EnableRoamingControls(true);
                if (QRV_Framework_Root_Storage)
                    QRV_Framework_Root_Storage->setObject(QRV::number(1), kMobileNetworkRoaming);
                break;
            default:
                break;
            }
        }
        // An empty list under a single technology says why: the scan found networks, none of that one.
        if (textNumber == 0 && RadioValue() == 1 && m_technologyHidAll) {
            textNumber = kNoNetworkOfTechnology;
            EnableRoamingControls(true);
        }
    }
    if (textNumber == 0) {
        EnableRoamingControls(true);
        // Only a text of this subpanel's is taken away: the status line is shared (the settings' reset
        // confirmation, the other panels' messages).
        auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSettings_StatusLine);
        // The line is recognised by comparing its text with this panel's five messages; a new
        // message of this panel has to be added to the loop, or it will not be cleared.
        const QString shown = line ? line->string() : QString();
        bool ours = false;
        for (int text :
             {kScanningText, kChangingText, kChangeFailedText, kChangedText, kNoNetworkOfTechnology})
            ours = ours || shown == QRV_Framework_GetString(text);
        if (ours) ShowStatus(QString(), color);
        return;
    }
    ShowStatus(QRV_Framework_GetString(textNumber), color);
}

void ZQRSettingsMobileNetworkClass::COPSChanged() {
    const QVariantMap cops = networkRecord(networkCurrentModem(), kCOPS);
    if (cops.isEmpty()) return;
    const qint64 mode = networkNumber(cops, QRV_Framework_Operator_Mode_Key, 0);
    int reported = -1;
    // Translates the mode bits into a radio value: 1 and 3 give 0 (automatic), 2 gives 1 (manual).
    // With neither bit the report says nothing about the mode and is ignored.
    if (mode & 1)
        reported = 0;
    else if (mode & 2)
        reported = 1;
    if (reported < 0) return;
    // The manual selection that holds the modem on its home network stands for the automatic choice.
    if (reported == 1 && RadioValue() == 0 && !networkAllowRoaming() &&
        LastRequestWas(networkCurrentModem(), Request::Home))
        reported = 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Example: the user picks manual and the modem still reports automatic 20 seconds later; the
    // radio stays. If it reports automatic after 61 seconds, the choice has expired and the radio
    // follows the modem. A report that agrees with the radio ends the waiting at once.
    if (m_manualOperatorModeChange.isValid() && m_manualOperatorModeChange.secsTo(now) > kManualChoiceSeconds)
        m_manualOperatorModeChange = QDateTime();
    if (RadioValue() == reported) {
        m_manualOperatorModeChange = QDateTime();
    } else if (!m_manualOperatorModeChange.isValid()) {
        if (auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio)) radio->setIntValue(reported);
    }
}

void ZQRSettingsMobileNetworkClass::ApplyOperatorChange() {
    QRV_Framework_GUI_Listview* list = List();
    if (!list || !list->selectionModel()) return;
    const QModelIndexList rows = list->selectionModel()->selectedRows();
    // The Apply button is enabled for one selected row, but the selection is read again here, as
    // are the row's bounds, because the list may have been rebuilt.
    if (rows.size() != 1) return;
    // The view's row is translated into the model's row, which is the index into m_operators.
    const int row = list->rowsModelRow(rows.first().row());
    if (row < 0 || row >= m_operators.size()) return;
    const QVariantMap network = m_operators.at(row).toMap();
    QString code = networkText(network, QStringLiteral("IMSI")).left(5);
    if (code.isEmpty()) return;
    QRV_Log(QRV_Log_Trace, "ApplyOperatorChange-IMSI = %@", code);
    if (code == ZQRWuGSIM) {
        code = ZQR_W9_IMSI;
        QRV_Log(QRV_Log_Trace, "ApplyOperatorChange-SetOperator to IMSI = %@", code);
    }
    // A hand-picked network ends the earlier request; otherwise a later return to the automatic
    // choice would be dropped as already sent.
    RememberRequest(networkCurrentModem(), Request::None);
    QRV_Framework_Modem_SetOperator(networkCurrentModem(), code,
                                    int(networkNumber(network, QRV_Framework_Operator_RAT_Key, 0)), true);
}

void ZQRSettingsMobileNetworkClass::UpdateOperatorApplyButton() {
    QRV_Framework_GUI_Listview* list = List();
    const int selected =
        list && list->selectionModel() ? int(list->selectionModel()->selectedRows().size()) : 0;
    // Needs the manual choice and exactly one selected network. It is worked out afresh on each
    // call, so it can be called after any change of either.
    networkSetEnabled(kApply, RadioValue() == 1 && selected == 1);
}

void ZQRSettingsMobileNetworkClass::EnableRoamingControls(bool enable) {
    const int state = GetConnectionState();
    // A connection in progress or established overrides the caller: with a state other than 0 or
    // -1 the controls are disabled even when asked to be enabled.
    if (state != 0 && state != -1) enable = false;
    // The reset button follows the scan alone, not the argument or the connection state.
    networkSetEnabled(ZQRSettings_ResetButton,
                      networkNumber(ScanRecord(), QRV_Framework_NetworkScan_Status_Key, -1) != kScanRunning);
    if (!enable) {
        for (const QString& name : {kList, kDropdown, kRadio, kAllowRoamingBox})
            networkSetEnabled(name, false);
    } else if (networkCurrentModem()) {
        const bool manual = RadioValue() == 1;
        // The operator list is usable under the manual choice alone, while the menu and the radio
        // stay usable in both modes.
        networkSetEnabled(kList, manual);
        for (const QString& name : {kDropdown, kRadio, kAllowRoamingBox})
            networkSetEnabled(name, true);
    } else {
        for (const QString& name : {kList, kDropdown, kRadio})
            networkSetEnabled(name, false);
        // Roaming is a stored preference and can be set without a modem; the other controls need
        // one.
        networkSetEnabled(kAllowRoamingBox, true);
    }
    m_model.Redraw();
}

void ZQRSettingsMobileNetworkClass::EnableManualSearch(bool enable) {
    networkSetEnabled(ZQRSettings_ResetButton,
                      networkNumber(ScanRecord(), QRV_Framework_NetworkScan_Status_Key, -1) != kScanRunning);
    // Used when the modem or its connection state changes. Enabling covers the whole block, but
    // the Apply button is left to its own rule; disabling switches it off directly.
    for (const char* name : kRadioBlock)
        networkSetEnabled(QString::fromLatin1(name), enable);
    for (const QString& name : {kAllowRoamingBox, kDropdown, kList})
        networkSetEnabled(name, enable);
    if (enable)
        UpdateOperatorApplyButton();
    else
        networkSetEnabled(kApply, false);
    m_model.Redraw();
}

int ZQRSettingsMobileNetworkClass::GetConnectionState() const {
    // No modem and no report read as 0, which callers treat like -1, as not connected.
    return int(networkNumber(networkCurrentModem(), QRV_Framework_Connection_Progress_Key, 0));
}

int ZQRSettingsMobileNetworkClass::NetworkProtocol() const {
    return int(networkNumber(networkCurrentModem(), kNetworkType, 0));
}

int ZQRSettingsMobileNetworkClass::GetCurrentNetworkProtocol() const {
    // Reduces the finer display values to the scale of a scanned network's RAT, so ObjectValue can
    // compare the two: 7 gives 3, 12 gives 4, and values outside 2 to 12 give 0.
    const int display = QRV_Framework_GetNetworkCommonDisplay(NetworkProtocol());
    if (display >= 2 && display <= 5) return 2;
    if (display >= 6 && display <= 10) return 3;
    if (display == 11 || display == 12) return 4;
    return 0;
}

QAbstractItemModel* ZQRSettingsMobileNetworkClass::tableViewDataSource(QAbstractItemView* view) {
    return view && view == List() ? &m_model : nullptr;
}

void ZQRSettingsMobileNetworkClass::tableViewSelectionDidChange(QAbstractItemView* view) {
    if (view && view == List()) UpdateOperatorApplyButton();
}

// --- Modem and preferences -------------------------------------------------------------------------------

void ZQRSettingsMobileNetworkClass::DeviceChanged() {
    // A pending technology change and the remembered operator belong to the former modem. The last
    // request needs no clearing here, because LastRequestWas compares the modem as well.
    m_technologyChanging = false;
    m_activeOperator = {};
    const QRV_Framework_StorageRef modem = networkCurrentModem();
    if (modem) {
        SubscribeModem(
            modem, {kCOPS, kCREG, QRV_Framework_SIM_State_Key, QRV_Framework_Network_COPSNetworks_Key,
                    QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration,
                    QRV_Framework_Network_GuessedOperatorChange_Key, QRV_Framework_Connection_Progress_Key,
                    QRV_Framework_Modem_NetworkTechnology_Support});
        // The preferences are followed along with the modem's own keys, so without a modem this
        // method subscribes to neither.
        SubscribeModem(QRV_Framework_Preferences,
                       {ZQRPreferences_AllowRoaming_Key, ZQRPreferences_MobileNetworkTechnology_Key});
    }
    EnableManualSearch(modem != nullptr);
}

void ZQRSettingsMobileNetworkClass::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    if (!node) return;
    if (node == QRV_Framework_Preferences) {
        if (element == ZQRPreferences_MobileNetworkTechnology_Key) {
            UpdateTechnologyCombo();
            // The list shows the networks of the chosen technology: another choice shows others.
            UpdateOperatorList();
            OperatorStatusUpdate();
        } else if (element == ZQRPreferences_AllowRoaming_Key) {
            const QRV_Framework_StorageRef modem = networkCurrentModem();
            // Without a ready SIM there is no operator selection to change, so the new roaming
            // setting is not acted on here.
            if (!modem ||
                networkNumber(modem, QRV_Framework_SIM_State_Key, -1) != QRV_Framework_SIM_State_Ready)
                return;
            auto* radio = ZQR_GUIObject<QRV_Framework_RadioButtons>(kRadio);
            const int before = RadioValue();
            // Allowing roaming returns the radio to automatic; forbidding it leaves the radio and
            // runs the mode again, which may hold the modem at home.
            if (networkAllowRoaming() && radio) radio->setIntValue(0);
            // A radio that changed raised its action, which ran the mode change: once per change.
            if (RadioValue() == before) ModeChanged();
        }
        return;
    }
    // Reports of a modem that is no longer the current one must not change the controls.
    if (node != networkCurrentModem()) return;
    if (element == QRV_Framework_SIM_State_Key) {
        // A SIM that starts again (a modem reset, a PIN entered anew) comes back with the modem's own
        // selection: what was asked of it before holds no more.
        if (networkNumber(node, QRV_Framework_SIM_State_Key, -1) != QRV_Framework_SIM_State_Ready)
            RememberRequest(node, Request::None);
        RescanOperatorsMaybe();
    } else if (element == kCREG) {
        if (ZQRModem) ZQRModem->ForceWUGNotRoaming();
        // The modem has registered abroad while roaming is not allowed. Under the automatic choice
        // ModeChanged sends the home selection once; further reports with 5 find it remembered and
        // send nothing.
        if (!networkAllowRoaming() && networkNumber(node, kCREG, -1) == 5) ModeChanged();
    } else if (element == QRV_Framework_Network_COPSNetworks_Key) {
        UpdateOperatorList();
        OperatorStatusUpdate();
    } else if (element == QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration) {
        // The confirmation comes first and lowers the flag. The menu update may then store a
        // differing setting and raise it again, which has to survive for the next report.
        ConfiguredTechnologyChanged();
        UpdateTechnologyCombo();
    } else if (element == QRV_Framework_Network_GuessedOperatorChange_Key) {
        OperatorStatusUpdate();
    } else if (element == QRV_Framework_Connection_Progress_Key) {
        const qint64 progress = QRV::isNumber(value) ? QRV::toInt64(value) : 0;
        // 0 and -1 mean no connection; a removed or malformed value reads as 0, so the controls
        // are not left locked.
        EnableManualSearch(progress == 0 || progress == -1);
    } else if (element == QRV_Framework_Modem_NetworkTechnology_Support) {
        SupportedNetworkTechnologyChange();
    } else if (element == kCOPS) {
        COPSChanged();
    }
}

QVariantMap ZQRSettingsMobileNetworkClass::Settings_Store() {
    // The technology is the one setting of this panel that is exported; the operator mode is not,
    // as it is a state of the modem. Settings_Load must use the same key.
    return ZQRSettings_StoreKeys({ZQRPreferences_MobileNetworkTechnology_Key});
}

bool ZQRSettingsMobileNetworkClass::Settings_Load(const QVariantMap& settings, const QVariant&) {
    return ZQRSettings_LoadKeys(settings, {ZQRPreferences_MobileNetworkTechnology_Key});
}
