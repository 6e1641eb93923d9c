/*
 * Answers the conversation views through Current(), which picks the installed host or a single
 * built-in fallback. Address display, visibility and deletion do real work here with the
 * formatter, the modem and the SMS engine, and status text reaches the lower panel when its field
 * exists. A delete request is only stored until another replaces it or ClearDelete drops it. The
 * other calls write a log line or do nothing, so a host that overrides just some of them still
 * works.
 */
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationKey.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_Formatter_PhoneNumber.h"

namespace ZQRSMS_ConversationHostLocal {

// The function-local static is created on first use, so a host can be installed at any point of
// the start without depending on the order in which source files initialise their globals.
std::shared_ptr<ZQRSMS_ConversationHost>& hostInstalled() {
    static std::shared_ptr<ZQRSMS_ConversationHost> host;
    return host;
}

} // namespace ZQRSMS_ConversationHostLocal
using namespace ZQRSMS_ConversationHostLocal;

ZQRSMS_ConversationHost::~ZQRSMS_ConversationHost() = default;

// Do not keep the returned reference across an Install: replacing the host releases the shared
// pointer, which may destroy the object behind it. The fallback lives until the process ends.
ZQRSMS_ConversationHost& ZQRSMS_ConversationHost::Current() {
    static ZQRSMS_ConversationHost fallback;
    return hostInstalled() ? *hostInstalled() : fallback;
}

void ZQRSMS_ConversationHost::Install(std::shared_ptr<ZQRSMS_ConversationHost> host) {
    hostInstalled() = std::move(host);
}

QString ZQRSMS_ConversationHost::NumberForKey(const QVariantMap& message, const QString& addressKey) {
    const QString number = ZQRSMS_AddressNumber(message.value(addressKey));
    if (number.isEmpty()) return QString();
    QVariantMap address{{QRV_Framework_SMS_Address_Number_Key, number}};
    const QString shown = QRV_Framework_Formatter_PhoneNumber::StringForNumber(address, true);
    // A number the formatter gives no text for is shown as it was read, so a null result always
    // means that the address has no number.
    return shown.isEmpty() ? number : shown;
}

bool ZQRSMS_ConversationHost::CheckShowMessage(const QVariantMap& message, const QRV_Framework_StorageRef&) {
    if (QRV_Framework_GetModem()) return true;
    // The -1 stands in for a type that cannot be read, so that without a modem such a record is
    // not taken for a draft.
    return QRV::toInt64(message.value(QRV_Framework_SMS_Type_Key), -1) == QRV_Framework_SMS_Type_Draft;
}

void ZQRSMS_ConversationHost::DeleteMessage(const QString& messageID) {
    // The folder that holds the message is not looked up; the deletion is asked of each special
    // folder in turn.
    for (const QString& folder : QRV_Framework_SMS_SpecialFolders)
        QRV_Framework_SMS_DeleteMessage(messageID, folder);
}

void ZQRSMS_ConversationHost::OpenDelete(ZQRSMS_ConversationDeleteTarget* target, const QVariantMap& request,
                                         const QString& message, QWidget*) {
    // Without the panel's box the request waits for a caller that confirms it (PerformPendingDelete).
    // The question names the correspondent: only at the debug level.
    QRV_Log(QRV_Log_Calls, "Delete request without a delete box: %@", message);
    // The target is kept as a plain pointer and is not owned here.
    m_deleteTarget = target;
    m_deleteData = request;
}

void ZQRSMS_ConversationHost::ClearDelete() {
    m_deleteTarget = nullptr;
    m_deleteData.clear();
}

QVariantMap ZQRSMS_ConversationHost::GetDeleteData() {
    return m_deleteData;
}

void ZQRSMS_ConversationHost::AddNewMessage(const QString&, const QString&) {}

void ZQRSMS_ConversationHost::AddMessagesComplete() {}

void ZQRSMS_ConversationHost::AddSomeMessagesComplete() {}

bool ZQRSMS_ConversationHost::CheckNewMessage(const QString&) {
    return false;
}

void ZQRSMS_ConversationHost::ResetNewMessage(const QString&) {}

void ZQRSMS_ConversationHost::OpenReply(const QRV_Framework_StorageRef& message) {
    QRV_Log(QRV_Log_Trace, "No compose view to reply to %@", message ? message->GetNodeName() : QString());
}

void ZQRSMS_ConversationHost::OpenForward(const QRV_Framework_StorageRef& message) {
    QRV_Log(QRV_Log_Trace, "No compose view to forward %@", message ? message->GetNodeName() : QString());
}

void ZQRSMS_ConversationHost::OpenExisting(const QRV_Framework_StorageRef& message) {
    QRV_Log(QRV_Log_Trace, "No compose view to open %@", message ? message->GetNodeName() : QString());
}

void ZQRSMS_ConversationHost::LoadDraft(const QRV_Framework_StorageRef&) {}

void ZQRSMS_ConversationHost::EnableSendForDraft() {}

void ZQRSMS_ConversationHost::SelectionChanged(const QString&) {}

void ZQRSMS_ConversationHost::AddContact(const QString& number) {
    QRV_Log(QRV_Log_Calls, "No contacts page to add %@ to", number);
}

void ZQRSMS_ConversationHost::ShowStatus(const QString& text, bool failure) {
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>(QStringLiteral("Lower Panel Status Info"));
    if (!status) {
        QRV_Log(failure ? QRV_Log_Error : QRV_Log_Trace, "%@", text);
        return;
    }
    status->setString(text);
    // An invalid colour is not applied: the text then keeps the colour the field had before.
    if (failure ? ZQR_RedTextColor.isValid() : ZQR_BlackTextColor.isValid())
        status->setTextColor(failure ? ZQR_RedTextColor : ZQR_BlackTextColor);
    status->SetTimer(5.0, QString());
}
