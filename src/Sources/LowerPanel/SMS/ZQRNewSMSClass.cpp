/*
 * Runs the page on which a text message is written, and turns its number and text fields into
 * stored drafts or sent messages. The reply, forward and existing-draft openers fill the fields
 * first and then call OpenNewSMS, which shows the page and places the cursor. Sending and saving
 * read the fields back, build one record per recipient with CreateSMS and store each through
 * SaveMessage. DraftID ties the page to a stored message and must stay set until CreateSMS has
 * read it. Whether there are recipients is shared through root storage under
 * ZQRSMS_EnableOnTextChanges, which the Send button's state depends on.
 */
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "GUI_Old/Toolkit/QRV_ScrollView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_IsCGMI.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

namespace {

const QString kRequestStatusReports = QStringLiteral("ZQR SMS Request Status Reports");
const QString kServiceCenter = QStringLiteral("ZQR SMS Service Center");
// Used at two levels: a recipient's "Number" holds an address record, and that record's own
// "Number" holds the number as a string. GetNumbers unwraps the outer level, SetNumber reads the
// inner one.
const QString kNumber = QStringLiteral("Number");
// The delay before a page opened for an existing draft shows: the conversation list finishes its
// selection first.
constexpr int kOpenExistingDelayMs = 100;
constexpr int kNewSMSDelayMs = 100;
constexpr double kStatusClearDelay = 5.0;

// Modems whose service centre setting must not be overridden: they answer an explicit centre with an
// error, so the send module chooses.
bool IsDLinkDevice() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    // Read for the trace line only; the answer comes from the two QRV_Framework_IsCGMI calls.
    const QString cgmi = modem ? modem->stringForKey(QStringLiteral("QRV CGMI")) : QString();
    QRV_Log(QRV_Log_Trace, "IsDLinkDevice - CGMI - %@", cgmi);
    return QRV_Framework_IsCGMI(modem, QStringLiteral("MTK1")) ||
           QRV_Framework_IsCGMI(modem, QStringLiteral("D_Link"));
}

// An empty result leaves the centre to the send module. It is returned when the preference is
// missing, not a string or empty, and for the modems IsDLinkDevice recognises, whatever the
// preference says.
QString serviceCenter() {
    const QVariant preference =
        QRV_Framework_Preferences ? QRV_Framework_Preferences->objectForKey(kServiceCenter) : QVariant();
    if (!QRV::isString(preference) || preference.toString().isEmpty()) return QString();
    if (IsDLinkDevice()) return QString();
    return preference.toString();
}

// Copies a stored message into the plain map the openers work on: its node name as the ID, both
// addresses and the text. A null message gives an empty map, so the page opens with empty fields.
QVariantMap recordOf(const QRV_Framework_StorageRef& message) {
    QVariantMap record;
    if (!message) return record;
    record.insert(QRV_Framework_SMS_ID_Key, message->GetNodeName());
    for (const QString& key : {QRV_Framework_SMS_OriginatingAddress_Key,
                               QRV_Framework_SMS_DestinationAddress_Key, QRV_Framework_SMS_UserData_Key}) {
        const QVariant value = message->objectForKey(key);
        // A value the message does not have leaves its key out, so the openers see an invalid
        // value for it.
        if (value.isValid()) record.insert(key, value);
    }
    return record;
}

} // namespace

ZQRNewSMS_ContactPicker::~ZQRNewSMS_ContactPicker() = default;

namespace {

// The debugger's row of the text's encoding figures, made once per process when there is a debugger.
QPointer<QLabel>& debuggingInfo() {
    // The QPointer turns null when Qt deletes the label, so the test in UpdateSMSCounter also
    // holds after the debugger's row has gone.
    static QPointer<QLabel> label;
    return label;
}

void InstallDebugging() {
    static bool installed = false;
    if (installed) return;
    const auto debugger = QRV_Framework_Debugger::Debugger();
    if (!debugger) return;
    // Set only once a debugger was found: a page made before that leaves it false, and the next
    // page made tries again.
    installed = true;
    debuggingInfo() = debugger->AddTextview(QStringLiteral("Edited message stats:"), 250);
}

ZQRNewSMS_ContactPickerMaker& contactPickerMaker() {
    // Made on first use, so it is ready whenever SetContactPickerMaker is called, even before
    // there is a page.
    static ZQRNewSMS_ContactPickerMaker maker;
    return maker;
}

} // namespace

void ZQRNewSMSClass::SetContactPickerMaker(ZQRNewSMS_ContactPickerMaker maker) {
    // The constructor reads the maker once, so a new one affects only pages made afterwards.
    // SetContactPicker changes the picker of an existing page.
    contactPickerMaker() = std::move(maker);
}

ZQRNewSMSClass::ZQRNewSMSClass(ZQRSMSMainClass* main) : m_Main(main) {
    InstallDebugging();
    InitGUI();
    // After the recipients field has its formatter: the picker's controller takes the field over.
    if (contactPickerMaker()) m_ContactPicker = contactPickerMaker()(this);
    m_SaveDraftMessageWindow = std::make_unique<ZQRSMSSaveDraftMessageWindow>(this);
    // Comes last because a notification can lead to LeavePage, which uses m_SaveDraftMessageWindow
    // without testing it.
    MakeSubscriptions();
}

ZQRNewSMSClass::~ZQRNewSMSClass() {
    // Done while the members still exist, so that no storage notification reaches a page that is
    // half destroyed.
    Subscriptions.clear();
}

void ZQRNewSMSClass::InitGUI() {
    // Brings page and members into the closed state before anything is connected.
    ZQRSMSCloseNewSMS();
    GrabGUIObjects({SendButton, SelectContactsButton, NewSMSButton}, this);
    m_NumberField = ZQR_GUIObject<QLineEdit>(NumberEntry);
    m_TextField = ZQR_GUIObject<QTextEdit>(TextEntry);
    if (m_NumberField) {
        m_Formatter = ZQR_Formatter_PhoneNumber::SetFormatter(m_NumberField);
        m_Formatter->DisablePhonebook();
        // QLineEdit emits textChanged for setText too, so numbers filled in by code update the
        // flag and the warning just as typing does.
        connect(m_NumberField, &QLineEdit::textChanged, this, [this](const QString& text) {
            SetEnableOnTextChanges(!text.isEmpty());
            ShowNotNumbers();
        });
    }
    if (m_TextField) {
        // Pasted text loses its formatting on the way in; the message is taken with toPlainText
        // anyway.
        m_TextField->setAcceptRichText(false);
        // Framed like the recipients field above it (a sunken groove loses its lower edge on white).
        for (QWidget* parent = m_TextField->parentWidget(); parent; parent = parent->parentWidget()) {
            // The text view may sit several widgets deep, so the search climbs and stops at the
            // nearest enclosing scroll view.
            if (auto* scroll = qobject_cast<QRV_ScrollView*>(parent)) {
                scroll->setBorderType(QRV_ScrollView::BezelBorder);
                break;
            }
        }
        // The flag in root storage tells only about recipients, so the button has to be worked out
        // again whenever the text changes.
        connect(m_TextField, &QTextEdit::textChanged, this, [this] {
            UpdateSMSCounter();
            UpdateSendButtonEnable();
        });
    }
    if (auto* send = ZQR_GUIObject<QWidget>(SendButton)) send->setEnabled(false);
    if (auto* contacts = ZQR_GUIObject<QWidget>(SelectContactsButton))
        contacts->setToolTip(QRV_Framework_GetString(ZQRSMS_Text_SelectContactsToolTip));
}

void ZQRNewSMSClass::MakeSubscriptions() {
    // Dropping the old ones first keeps a second call from having each notification handled twice.
    Subscriptions.clear();
    if (!QRV_Framework_Root_Storage) return;
    for (const QString& key : {ZQRSMS_SelectionSMS_Changed, ZQRSMS_OpenNewSMS, ZQRSMS_EnableOnTextChanges})
        Subscriptions.push_back(QRV_Framework_DivertSubscription_Selector(
            QRV_Framework_Root_Storage->Subscribe(key), this, &ZQRNewSMSClass::Notification));
}

void ZQRNewSMSClass::Notification(const QRV_Framework_StorageRef&, const QString& key,
                                  const QVariant& value) {
    if (key == ZQRSMS_SelectionSMS_Changed) {
        LeavePage();
    } else if (key == ZQRSMS_OpenNewSMS) {
        // Only the number 1 opens the page; 0, a missing value or another type is ignored.
        if (QRV::isNumber(value) && QRV::toInt64(value, 0) == 1) OpenNewSMS();
    } else if (key == ZQRSMS_EnableOnTextChanges) {
        // Reads the flag and does not write it, so a change made elsewhere reaches the button
        // without causing a further notification from here.
        UpdateSendButtonEnable();
    }
}

// --- Opening and closing -----------------------------------------------------------------------------------

void ZQRNewSMSClass::OpenNewSMS() {
    // Looks at the raw text, not at parsed numbers: "abc" counts as recipients here and is caught
    // when the user presses Send.
    const bool hasRecipients = m_NumberField && !m_NumberField->text().isEmpty();
    SetEnableOnTextChanges(hasRecipients);
    UpdateSMSCounter();
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(PanelSwitchView))
        pages->QRV_Framework_SwitchView_Display(1);
    // Until this point a page that was closed still counts as closed, so LeavePage ignores
    // selection changes that arrive while it is being filled and shown.
    IsOpen = true;
    // The user goes on where something is missing.
    if (hasRecipients && m_TextField)
        m_TextField->setFocus();
    else if (m_NumberField)
        m_NumberField->setFocus();
}

void ZQRNewSMSClass::ZQRSMSCloseNewSMS() {
    ClearDraftID();
    if (auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(PanelSwitchView))
        pages->QRV_Framework_SwitchView_Display(0);
    IsOpen = false;
}

QVariant ZQRNewSMSClass::CheckedAddress(const QVariant& address, const QString& messageID,
                                        const QString& key) {
    // Missing and null values pass unchanged because SetNumber empties the field for anything that
    // is no dictionary. A bare string, for example, is logged and replaced by an invalid value.
    if (!address.isValid() || QRV::isNull(address) || QRV::isDictionary(address)) return address;
    // A message from outside with an odd address: logged without content, and the page opens without it.
    QRV_Log(QRV_Log_Error, "SMS %@: %@ is no address record and is ignored", messageID, key);
    return QVariant();
}

void ZQRNewSMSClass::OpenReply(const QVariantMap& message) {
    SetContent(QVariant());
    SetNumber(CheckedAddress(message.value(QRV_Framework_SMS_OriginatingAddress_Key),
                             message.value(QRV_Framework_SMS_ID_Key).toString(),
                             QRV_Framework_SMS_OriginatingAddress_Key));
    // Must follow SetNumber: OpenNewSMS looks at the number field to choose the focus, so a reply
    // with a known sender starts in the text field.
    OpenNewSMS();
}

void ZQRNewSMSClass::OpenReply(const QRV_Framework_StorageRef& message) {
    OpenReply(recordOf(message));
}

void ZQRNewSMSClass::OpenForward(const QVariantMap& message) {
    SetContent(message.value(QRV_Framework_SMS_UserData_Key));
    // The old recipients are removed on purpose, so OpenNewSMS puts the cursor into the empty
    // number field.
    SetNumber(QVariant());
    OpenNewSMS();
}

void ZQRNewSMSClass::OpenForward(const QRV_Framework_StorageRef& message) {
    OpenForward(recordOf(message));
}

void ZQRNewSMSClass::OpenExisting(const QVariantMap& draft) {
    SetContent(draft.value(QRV_Framework_SMS_UserData_Key));
    SetNumber(CheckedAddress(draft.value(QRV_Framework_SMS_DestinationAddress_Key),
                             draft.value(QRV_Framework_SMS_ID_Key).toString(),
                             QRV_Framework_SMS_DestinationAddress_Key));
    const QVariant id = draft.value(QRV_Framework_SMS_ID_Key);
    // Kept so that the first record built from this page carries the draft's ID. An ID that is no
    // string counts as none, and the text is then stored like a new message.
    DraftID = QRV::isString(id) ? id.toString() : QString();
    // With the page as the timer's context, Qt drops the call if the page is destroyed during the
    // delay.
    QTimer::singleShot(kOpenExistingDelayMs, this, [this] { OpenNewSMS(); });
}

void ZQRNewSMSClass::OpenExisting(const QRV_Framework_StorageRef& draft) {
    OpenExisting(recordOf(draft));
}

void ZQRNewSMSClass::OpenNewWithNumber(const QVariantMap& address) {
    QRV_Log(QRV_Log_Calls, "OpenNewWithNumber %@", address);
    // Only fills the fields; showing the page is a separate step, through OpenNewSMS or the
    // notification that calls it.
    SetContent(QVariant());
    SetNumber(address);
}

void ZQRNewSMSClass::Open() {
    UpdateSMSCounter();
    if (auto* view = ZQR_GUIObject<QWidget>(NewSMSView)) view->show();
}

// Expects an address record. Anything else, or a record whose "Number" is no string, empties the
// field.
void ZQRNewSMSClass::SetNumber(const QVariant& address) {
    QString number;
    if (QRV::isDictionary(address)) {
        const QVariant text = address.toMap().value(kNumber);
        if (QRV::isString(text)) number = text.toString();
    }
    if (m_NumberField) m_NumberField->setText(number);
    // Needed besides the textChanged handler, which stays silent when the new text equals the old
    // one.
    SetEnableOnTextChanges(!number.isEmpty());
}

void ZQRNewSMSClass::SetRecipients(const QVariantList& recipients) {
    // The formatter writes the whole list as one text, which Recipients later parses back into a
    // list.
    const QString text = ZQR_Formatter_PhoneNumber::StringForNumbers(recipients);
    if (m_NumberField) m_NumberField->setText(text);
    SetEnableOnTextChanges(!text.isEmpty());
}

void ZQRNewSMSClass::SetContent(const QVariant& text) {
    // A value that is no string empties the field. setPlainText also resets the undo history, so
    // Undo cannot bring back the previous message's text.
    if (m_TextField) m_TextField->setPlainText(QRV::isString(text) ? text.toString() : QString());
}

void ZQRNewSMSClass::ZQRPhonebookSelectedEntry(const QVariantMap& entry) {
    // The entry's "Number" is itself an address record, which is the form SetNumber takes.
    SetNumber(entry.value(kNumber));
}

void ZQRNewSMSClass::SetContactPicker(std::unique_ptr<ZQRNewSMS_ContactPicker> picker) {
    m_ContactPicker = std::move(picker);
}

void ZQRNewSMSClass::SetEnableOnTextChanges(bool enable) {
    if (!QRV_Framework_Root_Storage) return;
    const QVariant value = QRV::number(enable ? 1 : 0);
    // Writing only a real change spares the subscribers a notification for each typed character:
    // from "1" to "12" the flag stays 1 and nothing is written.
    if (!QRV::equal(QRV_Framework_Root_Storage->objectForKey(ZQRSMS_EnableOnTextChanges), value))
        QRV_Framework_Root_Storage->setObject(value, ZQRSMS_EnableOnTextChanges);
    // Runs even when the flag did not change, because the text or the modem may have.
    UpdateSendButtonEnable();
}

// --- Building, sending, saving -----------------------------------------------------------------------------

QVariantList ZQRNewSMSClass::Recipients() const {
    if (!m_NumberField || !m_Formatter) return {};
    QVariant list;
    // A field that cannot be parsed gives an empty list, the same as an empty field. Callers that
    // must tell the two apart use NotNumbersMessage.
    if (!m_Formatter->getObjectValue(&list, m_NumberField->text())) return {};
    return list.toList();
}

QString ZQRNewSMSClass::Text() const {
    return m_TextField ? m_TextField->toPlainText() : QString();
}

QVariantList ZQRNewSMSClass::GetNumbers(const QVariantList& recipients) {
    QVariantList numbers;
    for (const QVariant& element : recipients) {
        if (!QRV::isDictionary(element)) continue;
        // A dictionary without "Number" still adds an invalid entry, which CreateOneSMS turns into
        // a record without a destination.
        numbers.append(element.toMap().value(kNumber));
    }
    return numbers;
}

QVariantMap ZQRNewSMSClass::CreateOneSMS(const QVariant& address, const QString& text) {
    QVariantMap record;
    // Absent parts are left out and not stored as empty values, so a missing destination can be
    // recognised by its missing key.
    if (QRV::isDictionary(address)) record.insert(QRV_Framework_SMS_DestinationAddress_Key, address);
    if (!text.isEmpty()) record.insert(QRV_Framework_SMS_UserData_Key, text);
    record.insert(QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Clock::current().now());
    return record;
}

QVariantList ZQRNewSMSClass::CreateSMS(const QVariantList& recipients, const QString& text) const {
    QVariantList records;
    const QVariantList numbers = GetNumbers(recipients);
    // The result has at least one record, even without recipients. A draft can therefore be kept
    // without a number, and the callers may use first() without a test.
    if (numbers.isEmpty()) {
        records.append(CreateOneSMS(QVariant(), text));
    } else {
        for (const QVariant& number : numbers)
            records.append(CreateOneSMS(number, text));
    }
    // One stored message can continue only one record. With draft "D7" and three recipients, the
    // first record gets "D7" and the other two have no ID.
    if (!DraftID.isEmpty()) {
        QVariantMap first = records.first().toMap();
        first.insert(QRV_Framework_SMS_ID_Key, DraftID);
        records[0] = first;
    }
    return records;
}

void ZQRNewSMSClass::SaveMessage(QVariantMap& record) {
    ClearDraftID();
    // DraftID doubles as the return value: it now names the message just stored, whether the
    // record brought an ID or not, and SendMessage picks it up from here.
    DraftID = QRV_Framework_SMS_StoreMessage(record);
}

bool ZQRNewSMSClass::SendMessage(const QVariantList& recipients, const QString& text) {
    // Nothing goes through a modem with a web interface: nothing is stored as outgoing, and the text stays.
    if (ZQR_CurrentModemHasWebInterface()) {
        ShowFailure(QRV_Framework_GetString(ZQRSMS_Text_WebModem));
        return false;
    }
    // Reads DraftID, so it has to run before the first SaveMessage changes it.
    QVariantList records = CreateSMS(recipients, text);
    const bool statusReports =
        QRV_Framework_Preferences &&
        QRV::toBool(QRV_Framework_Preferences->objectForKey(kRequestStatusReports), false);
    // Every record is encoded before any is stored: a message goes to all its recipients or, when one of
    // them cannot take it, to none, and the page keeps the text.
    for (QVariant& entry : records) {
        QVariantMap record = entry.toMap();
        record.insert(QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Outgoing));
        if (!QRV_Framework_SMS_Encode(record, statusReports)) {
            const QVariant address = record.value(QRV_Framework_SMS_DestinationAddress_Key);
            QByteArray octets;
            SMSEncodeInfo info;
            // Finds the reason to show, in order: no address, a number that cannot be encoded,
            // then the text. With 3 parts the text is reported as not encodable, with 256 as too
            // long; failing to get the figures also counts as too long.
            if (!QRV::isDictionary(address))
                ShowFailure(QRV_Framework_GetString(ZQRSMS_Text_NoRecipient));
            else if (QRV_Framework_SMS_EncodeNumber(address.toMap(), octets) == 0)
                ShowFailure(ZQRSMS_FormatText(ZQRSMS_Text_BadNumber, address.toMap().value(kNumber)));
            else if (QRV_Framework_SMS_GetEncodeInfo(record, info) && info.parts <= 255)
                ShowFailure(QRV_Framework_GetString(ZQRSMS_Text_CannotEncode));
            else
                ShowFailure(QRV_Framework_GetString(ZQRSMS_Text_TooLong));
            QRV_Log(QRV_Log_Milestone, "An SMS of %d recipients cannot be encoded and is not sent",
                    int(records.size()));
            // Nothing has been stored yet and DraftID is untouched, so the next attempt still
            // continues the same draft.
            return false;
        }
        // The loop worked on a copy; without this the storing loop below would miss the type and
        // any change the encoding made.
        entry = record;
    }
    // Asked once, so all recipients of this message go through the same centre.
    const QString centre = serviceCenter();
    for (QVariant& entry : records) {
        QVariantMap record = entry.toMap();
        SaveMessage(record);
        const QString id = DraftID;
        {
            // The inner braces end this block before the save is requested. Outbox is added before
            // Draft is removed, so the message is at no moment without a folder.
            QRV_Framework_SMS_Save_ScopedBlock block;
            QRV_Framework_SMS_Folders::AddMessage_toFolder(id, QRV_Framework_SMS_Folder_Outbox);
            QRV_Framework_SMS_Folders::RemoveMessage_fromFolder(id, QRV_Framework_SMS_Folder_Draft);
        }
        QRV_Framework_SMS_Save_Perform(2.0);
        // The send module gets only the ID, so the message has to be in the storage by now.
        QRV_Framework_SMS_Send(id, centre);
        // A leftover ID would make the next message written here take over the record of the one
        // just sent.
        ClearDraftID();
    }
    const QVariant first = records.first().toMap().value(QRV_Framework_SMS_DestinationAddress_Key);
    // With several recipients, the conversation of the first one is shown.
    if (QRV::isDictionary(first)) ShowThread(first.toMap().value(kNumber).toString());
    return true;
}

void ZQRNewSMSClass::ZQRSMSSaveDraftMessage() {
    const QString text = Text();
    // Without text nothing is stored, even if numbers were entered; the page closes either way.
    if (!text.isEmpty()) {
        // The list is built once, before the loop, so the DraftID changes made by SaveMessage do
        // not reach the later records. Three recipients give three drafts.
        for (const QVariant& entry : CreateSMS(Recipients(), text)) {
            QVariantMap record = entry.toMap();
            record.insert(QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Draft));
            // Drafts hold the user's text and numbers: only at the debug level.
            QRV_Log(QRV_Log_Calls, "Saving draft %@", record);
            SaveMessage(record);
            QRV_Framework_SMS_Save_Perform(2.0);
        }
        if (m_Main) m_Main->UpdateContent();
    }
    ZQRSMSCloseNewSMS();
}

// Stricter than ZQRSMSSaveDraftMessage, which needs only text: leaving the page by a selection
// change keeps a draft only if a recipient can be parsed as well.
bool ZQRNewSMSClass::CanSaveDraft() const {
    return !Text().isEmpty() && !Recipients().isEmpty();
}

void ZQRNewSMSClass::LeavePage() {
    // Selection changes arrive whether or not the page is in use; without this test, text left in
    // the fields of a closed page would be offered for saving again.
    if (!IsOpen) return;
    // IsOpen stays true on this path until ZQRSMSCloseNewSMS runs. If text or recipients are
    // missing, the page closes at once and nothing is stored.
    if (CanSaveDraft())
        m_SaveDraftMessageWindow->SaveToDraft();
    else
        ZQRSMSCloseNewSMS();
}

// --- Counter and Send button -------------------------------------------------------------------------------

void ZQRNewSMSClass::UpdateSMSCounter() {
    // The cost of a text does not depend on its recipients: the record of the text alone answers it.
    const QString text = Text();
    const QVariantMap record = CreateOneSMS(QVariant(), text);
    SMSEncodeInfo info;
    // When the figures cannot be computed, the previous counter stays on screen.
    if (!QRV_Framework_SMS_GetEncodeInfo(record, info)) return;
    if (auto* counter = ZQR_GUIObject<QRV_Framework_GUI_TextView>(StatusDisplay))
        counter->setString(
            ZQRSMS_FormatText(ZQRSMS_Text_Counter, qint64(info.parts), ZQRSMS_CharactersLeft(info, text)));
    if (QLabel* debugging = debuggingInfo()) {
        const char* alphabet = info.alphabet == 0 ? "GSM" : (info.alphabet == 2 ? "Unicode" : "???");
        // For example, 2 parts with length 170 and capacity 306 in alphabet 0 without
        // compatibility show as "GSM, NFC: 2 (170/306)".
        debugging->setText(QRV_Format("%s, %s: %u (%u/%u)", alphabet, info.compatibility ? "NFKC" : "NFC",
                                      info.parts, info.length, info.capacity));
    }
}

void ZQRNewSMSClass::UpdateSendButtonEnable() {
    auto* send = ZQR_GUIObject<QWidget>(SendButton);
    if (!send) return;
    const bool recipients =
        QRV_Framework_Root_Storage &&
        QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQRSMS_EnableOnTextChanges), 0) != 0;
    // The recipients flag only says that the field is not empty, so the button can be on while the
    // field holds something that is no number; GUIAction checks that before sending.
    send->setEnabled(QRV_Framework_GetModem() && !ZQR_CurrentModemHasWebInterface() && recipients &&
                     !Text().isEmpty());
}

void ZQRNewSMSClass::GUIAction(QObject* sender) {
    // ZQR_GUIObject may give null for a button the window does not have, and a null sender would
    // then match it.
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(SendButton)) {
        // A part of the field that is no number is never dropped quietly: nothing is sent until it is put
        // right.
        const QString notNumbers = NotNumbersMessage();
        // The page closes only after SendMessage succeeded; in the other cases the fields stay for
        // correction.
        if (!notNumbers.isEmpty())
            ShowFailure(notNumbers);
        else if (SendMessage(Recipients(), Text()))
            ZQRSMSCloseNewSMS();
    } else if (sender == ZQR_GUIObject<QObject>(NewSMSButton)) {
        if (m_NumberField) m_NumberField->clear();
        if (m_TextField) m_TextField->clear();
        if (auto* selection = ZQR_GUIObject<QWidget>(ContactsSelectionView)) selection->hide();
        ShowThread(QString());
        // ShowThread may change the selection, and LeavePage would then close a page that is
        // already open, its fields being empty by now. Opening after the delay lets the page show
        // last.
        QTimer::singleShot(kNewSMSDelayMs, this, [this] { OpenNewSMS(); });
    } else if (sender == ZQR_GUIObject<QObject>(SelectContactsButton)) {
        if (m_ContactPicker) m_ContactPicker->OpenSelectContactsWindow();
    }
}

void ZQRNewSMSClass::ShowFailure(const QString& text) {
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_StatusLine);
    if (!line) return;
    line->setTextColor(ZQR_RedTextColor);
    line->setString(text);
    // The failure text gives way to an empty line after the delay, unlike the warning of
    // ShowNotNumbers, which sets no timer.
    line->SetTimer(kStatusClearDelay, QString());
}

// An empty result means there is nothing to complain about, or no number field; GUIAction takes it
// as leave to send.
QString ZQRNewSMSClass::NotNumbersMessage() const {
    if (!m_NumberField) return QString();
    return ZQR_Formatter_PhoneNumber::NotNumbersMessage(
        ZQR_Formatter_PhoneNumber::NotNumbers(m_NumberField->text()));
}

void ZQRNewSMSClass::ShowNotNumbers() {
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_StatusLine);
    if (!line) return;
    const QString message = NotNumbersMessage();
    if (!message.isEmpty()) {
        // Stays while the field holds the part: the user sees it until it is put right.
        line->setTextColor(ZQR_RedTextColor);
        line->setString(message);
        // Remembered so that the branch below can tell this warning from a text another method has
        // put on the line.
        m_ShownNotNumbers = message;
    } else if (!m_ShownNotNumbers.isEmpty()) {
        // Only our own message goes: a send's status line that came since stays.
        if (line->string() == m_ShownNotNumbers) line->setString(QString());
        // Forgotten even if another text had replaced the warning, so that a later status line is
        // not mistaken for it.
        m_ShownNotNumbers.clear();
    }
}

void ZQRNewSMSClass::ShowThread(const QString& thread) {
    // An empty thread is passed on as well; the New button uses it to show no conversation.
    if (m_Main) m_Main->ShowThread(thread);
}
