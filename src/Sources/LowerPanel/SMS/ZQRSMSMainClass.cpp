#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"

#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"

namespace {

ZQRSMS_ConversationListMaker& conversationListMaker() {
    static ZQRSMS_ConversationListMaker maker;
    return maker;
}

} // namespace

ZQRSMS_ConversationList::~ZQRSMS_ConversationList() = default;

void ZQRSMSMainClass::SetConversationListMaker(ZQRSMS_ConversationListMaker maker) {
    conversationListMaker() = std::move(maker);
}

ZQRSMSMainClass::ZQRSMSMainClass() {
    // The compose view first: the conversation list's first selection may already ask it to close.
    m_NewSMS = std::make_unique<ZQRNewSMSClass>(this);
    if (conversationListMaker()) m_Mailboxes = conversationListMaker()();
}

ZQRSMSMainClass::~ZQRSMSMainClass() {
    m_Mailboxes.reset();
    m_NewSMS.reset();
}

void ZQRSMSMainClass::ShowThread(const QString& thread) {
    if (m_Mailboxes) m_Mailboxes->SelectThread(thread);
}

void ZQRSMSMainClass::ShowMessage(const QString& messageID) {
    if (m_Mailboxes) m_Mailboxes->SelectThreadForMessage(messageID);
}

void ZQRSMSMainClass::UpdateContent() {
    if (m_Mailboxes) m_Mailboxes->UpdateContent();
}

void ZQRSMSMainClass::PanelInactive() {
    if (m_Mailboxes) m_Mailboxes->UnselectThread();
}
