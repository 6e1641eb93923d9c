// The main view object of the SMS panel: owns the compose view and holds the conversation list (which
// keeps the conversation view it shows in). The panel and the popups reach the conversations through it.
//
// The conversation list belongs to another part of the program: the project installs its maker
// (SetConversationListMaker) before the SMS panel is made; without one the panel has the compose view
// only and the conversation requests do nothing.
//
// Main thread only.
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

class ZQRNewSMSClass;

// What the SMS panel asks of its conversation list.
class ZQRSMS_ConversationList {
public:
    virtual ~ZQRSMS_ConversationList();
    // Selects the conversation of the number (or contact name); a null string deselects.
    virtual void SelectThread(const QString& thread) = 0;
    // Selects the conversation of the message's correspondent; a null ID selects the first conversation
    // 0.2 seconds later.
    virtual void SelectThreadForMessage(const QString& messageID) = 0;
    virtual void UnselectThread() = 0;
    // Reloads the conversations from the SMS store.
    virtual void UpdateContent() = 0;
};
using ZQRSMS_ConversationListMaker = std::function<std::shared_ptr<ZQRSMS_ConversationList>()>;

class ZQRSMSMainClass {
public:
    ZQRSMSMainClass();
    ~ZQRSMSMainClass();

    static void SetConversationListMaker(ZQRSMS_ConversationListMaker maker);

    ZQRNewSMSClass* NewSMS() const { return m_NewSMS.get(); }
    ZQRSMS_ConversationList* MailboxList() const { return m_Mailboxes.get(); }

    void ShowThread(const QString& thread);
    void ShowMessage(const QString& messageID);
    void UpdateContent();
    void PanelActive() {}
    void PanelInactive();

private:
    std::unique_ptr<ZQRNewSMSClass> m_NewSMS;
    std::shared_ptr<ZQRSMS_ConversationList> m_Mailboxes;
};
