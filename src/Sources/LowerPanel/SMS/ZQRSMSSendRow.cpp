#include "Sources/LowerPanel/SMS/ZQRSMSSendRow.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSDelete.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/LowerPanel/SMS/ZQR_Formatter_PhoneNumber.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QLineEdit>

ZQRSMSSendRow::ZQRSMSSendRow(SelectedNumberFunction selectedNumber)
    : m_SelectedNumber(std::move(selectedNumber)) {
    GrabGUIObjects({SendButton}, this);
    m_Field = ZQR_GUIObject<QLineEdit>(TextEntry);
    // Only the user's edits: a draft loaded into the field is stored already.
    if (m_Field) connect(m_Field, &QLineEdit::textEdited, this, [this] { TextDidChange(); });
    UpdateSendButton();
}

ZQRSMSSendRow::~ZQRSMSSendRow() = default;

void ZQRSMSSendRow::UpdateSendButton() {
    auto* button = ZQR_GUIObject<QWidget>(SendButton);
    if (!button) return;
    const bool selected = QRV_Framework_Root_Storage &&
                          QRV_Framework_Root_Storage->objectForKey(ZQRSMS_SelectionSMS_Changed).isValid();
    button->setEnabled(QRV_Framework_GetModem() && !ZQR_CurrentModemHasWebInterface() && m_Field &&
                       !m_Field->text().isEmpty() && selected);
}

void ZQRSMSSendRow::EnableSendForDraft() {
    if (ZQR_CurrentModemHasWebInterface()) return;
    if (auto* button = ZQR_GUIObject<QWidget>(SendButton)) button->setEnabled(true);
}

void ZQRSMSSendRow::GUIAction(QObject* sender) {
    if (!sender || sender != ZQR_GUIObject<QObject>(SendButton) || !m_Field) return;
    const QString number = m_SelectedNumber ? m_SelectedNumber() : QString();
    if (number.isEmpty()) return;
    const QVariantList recipients =
        ZQR_Formatter_PhoneNumber::NumbersForString(number).value_or(QVariantList());
    const QString text = m_Field->text();
    // The draft goes only with a message that went: a text that cannot be sent stays, and so does its draft.
    const QString draft = DraftID;
    if (!ZQRSMSPanelClass::NewSMS()->SendMessage(recipients, text)) return;
    if (!draft.isEmpty()) ZQRSMS_DeleteMessage(draft);
    m_Field->clear();
    UpdateCounter(QString());
    UpdateSendButton();
}

void ZQRSMSSendRow::TextDidChange() {
    UpdateSendButton();
    SaveDraft();
    UpdateCounter(m_Field ? m_Field->text() : QString());
}

std::optional<QVariantMap> ZQRSMSSendRow::SaveDraft() {
    const QString text = m_Field ? m_Field->text() : QString();
    const QString number = m_SelectedNumber ? m_SelectedNumber() : QString();
    if (!text.isEmpty() && !number.isEmpty()) {
        QVariantMap record{
            {QRV_Framework_SMS_UserData_Key, text},
            {QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Draft)},
            {QRV_Framework_SMS_DestinationAddress_Key, QVariantMap{{QStringLiteral("Number"), number}}},
            {QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Clock::current().now()}};
        if (!DraftID.isEmpty()) record.insert(QRV_Framework_SMS_ID_Key, DraftID);
        DraftID = QRV_Framework_SMS_StoreMessage(record);
        // The user's text and the number: only at the debug level.
        QRV_Log(QRV_Log_Calls, "Send row draft %@", record);
        return record;
    }
    if (text.isEmpty() && !DraftID.isEmpty()) {
        ZQRSMS_DeleteMessage(DraftID);
        DraftID.clear();
    }
    return std::nullopt;
}

void ZQRSMSSendRow::UpdateCounter(const QString& text) {
    // The figures of the text in the field, also while no conversation is selected to keep a draft for.
    QVariantMap record;
    if (!text.isEmpty()) record.insert(QRV_Framework_SMS_UserData_Key, text);
    SMSEncodeInfo info;
    if (!QRV_Framework_SMS_GetEncodeInfo(record, info)) return;
    if (auto* counter = ZQR_GUIObject<QRV_Framework_GUI_TextView>(TextCounter))
        counter->setString(
            ZQRSMS_FormatText(ZQRSMS_Text_Counter, qint64(info.parts), ZQRSMS_CharactersLeft(info, text)));
}

void ZQRSMSSendRow::LoadDraft(const QRV_Framework_StorageRef& draft) {
    DraftID = draft ? draft->GetNodeName() : QString();
    const QVariant text = draft ? draft->objectForKey(QRV_Framework_SMS_UserData_Key) : QVariant();
    if (m_Field) m_Field->setText(QRV::isString(text) ? text.toString() : QString());
    UpdateCounter(m_Field ? m_Field->text() : QString());
    UpdateSendButton();
}
