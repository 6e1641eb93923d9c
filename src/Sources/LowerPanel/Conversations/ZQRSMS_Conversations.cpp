/*
 * Connects the conversation code to the SMS panel in both directions. Requests from the list and
 * the bubbles arrive at a host object, which passes them to the panel's free functions, the
 * compose view, the send row or the contacts panel. The conversation list object owns the send row
 * and the mailbox list, and shares the row with the host through one static guarded pointer.
 * Install must run before a list is made, because making the list can already call the host with a
 * draft.
 */
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"

#include "GUI_Old/Views/QRV_Framework_CollectionView.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ThreadDisplay.h"
#include "Sources/LowerPanel/Conversations/ZQR_SMS_MailboxList.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSDelete.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSNewMessageTable.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendRow.h"
#include "Sources/ZQRGlobals.h"
#include "Sources/ZQRPanelClass.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QScrollArea>

namespace ZQRSMS_ConversationsLocal {

const QString kConvSMSPanel = QStringLiteral("SMS Panel");
const QString kConvMailboxesList = QStringLiteral("SMS: Mailboxes List");
const QString kConvThreadScrollview = QStringLiteral("ZQRSMS ThreadDisplay Scrollview");

// The send row under the conversation, while the panel's conversation list lives.
QPointer<ZQRSMSSendRow>& convSendRow() {
    // The guarded pointer turns null by itself when the row is deleted, so host calls that arrive
    // without a list do nothing.
    static QPointer<ZQRSMSSendRow> row;
    return row;
}

// The delete box's target for a conversation request: hands the confirmed request on.
class ConvDeleteForward : public ZQRSMS_DeleteProtocol {
public:
    void ZQRSMS_Delete_Perform(const QVariantMap& request) override {
        if (target) target->ZQRSMS_Delete_Perform(request);
    }
    // Not owned. Each OpenDelete overwrites it, so a confirmed request goes to the target that was
    // opened last.
    ZQRSMS_ConversationDeleteTarget* target = nullptr;
};

class ConvPanelHost : public ZQRSMS_ConversationHost {
public:
    QString NumberForKey(const QVariantMap& message, const QString& addressKey) override {
        return ZQRSMS_NumberForKey(message, addressKey);
    }
    // With a storage node the panel's own rule decides; with the record alone the base class does.
    bool CheckShowMessage(const QVariantMap& message, const QRV_Framework_StorageRef& node) override {
        return node ? ZQRSMS_CheckShowMessage(node)
                    : ZQRSMS_ConversationHost::CheckShowMessage(message, node);
    }
    void DeleteMessage(const QString& messageID) override { ZQRSMS_DeleteMessage(messageID); }
    void OpenDelete(ZQRSMS_ConversationDeleteTarget* target, const QVariantMap& request,
                    const QString& message, QWidget* anchor) override {
        // The box gets the address of a member, not of a local, so the forwarder is still there
        // when the confirmation comes after this call has returned.
        m_forward.target = target;
        ZQRSMS_OpenDelete(&m_forward, request, message, anchor);
    }
    void ClearDelete() override { ZQRSMS_ClearDelete(); }
    QVariantMap GetDeleteData() override { return ZQRSMS_GetDeleteData(); }
    void AddNewMessage(const QString& messageID, const QString& threadKey) override {
        ZQRSMS_AddNewMessage(messageID, threadKey);
    }
    void AddMessagesComplete() override { ZQRSMS_AddMessagesComplete(); }
    void AddSomeMessagesComplete() override { ZQRSMS_AddSomeMessagesComplete(); }
    bool CheckNewMessage(const QString& threadKey) override { return ZQRSMS_CheckNewMessage(threadKey); }
    void ResetNewMessage(const QString& threadKey) override { ZQRSMS_ResetNewMessage(threadKey); }
    void OpenReply(const QRV_Framework_StorageRef& message) override {
        if (ZQRNewSMSClass* compose = Compose()) compose->OpenReply(message);
    }
    void OpenForward(const QRV_Framework_StorageRef& message) override {
        if (ZQRNewSMSClass* compose = Compose()) compose->OpenForward(message);
    }
    void OpenExisting(const QRV_Framework_StorageRef& message) override {
        if (ZQRNewSMSClass* compose = Compose()) compose->OpenExisting(message);
    }
    void LoadDraft(const QRV_Framework_StorageRef& draftOrNull) override {
        if (convSendRow()) convSendRow()->LoadDraft(draftOrNull);
    }
    void EnableSendForDraft() override {
        if (convSendRow()) convSendRow()->EnableSendForDraft();
    }
    // The argument is not needed: the row was given its own callback for the selected number.
    void SelectionChanged(const QString&) override {
        if (convSendRow()) convSendRow()->UpdateSendButton();
    }
    // The contacts panel comes forward on the next pass of the run loop with a new contact of that number
    // and no name, so the list's own click has ended before another panel takes the area.
    void AddContact(const QString& number) override {
        QPointer<ZQRPanelClass> panel = ZQRPanelClass::Panel(QStringLiteral("Contacts Panel"));
        // A missing panel, or one of another class under that name, leaves the request to the base
        // class.
        if (!qobject_cast<ZQRContactsPanelClass*>(panel.data())) {
            ZQRSMS_ConversationHost::AddContact(number);
            return;
        }
        // The panel is the timer's context object, so the call is dropped if the panel is
        // destroyed first. The number is captured by value because the caller's string may be gone
        // by then.
        QTimer::singleShot(0, panel.data(), [panel, number] {
            auto* contacts = qobject_cast<ZQRContactsPanelClass*>(panel.data());
            if (!contacts || !contacts->GetContactsList()) return;
            contacts->MakeActive();
            contacts->GetContactsList()->AddNewContact(QString(), number);
        });
    }

private:
    // The compose view, while the SMS panel exists.
    static ZQRNewSMSClass* Compose() {
        // The panel is looked up first, so the compose view is not asked for without an SMS panel.
        return ZQRPanelClass::Panels().value(kConvSMSPanel) ? ZQRSMSPanelClass::NewSMS() : nullptr;
    }
    ConvDeleteForward m_forward;
};

// The SMS panel's conversation list: the list and the view on the main window's objects.
class ConvPanelConversationList : public ZQRSMS_ConversationList {
public:
    ConvPanelConversationList() {
        auto* scroll = ZQR_GUIObject<QScrollArea>(kConvThreadScrollview);
        ZQRSMS_ThreadDisplay* view = scroll ? ZQRSMS_ThreadDisplay::InitWithScrollview(scroll) : nullptr;
        // The row first: the list's first selection already hands it a draft.
        m_row = std::make_unique<ZQRSMSSendRow>(
            [this] { return m_list ? m_list->GetSelectedNumber() : QString(); });
        // Published before the list is made, since LoadDraft reaches the row only through this
        // pointer. Until the list's construction returns, m_list is null and the row's callback
        // answers with a null number.
        convSendRow() = m_row.get();
        m_list.reset(ZQR_SMS_MailboxList::InitWithCollectionView(
            ZQR_GUIObject<QRV_Framework_CollectionView>(kConvMailboxesList), view));
    }
    ~ConvPanelConversationList() override {
        // The list goes first, while the row it may still call through the host exists. The row's
        // callback then finds m_list null and returns no number.
        m_list.reset();
        m_row.reset();
    }
    // m_list is used unchecked here and below: it is set at the end of the constructor and reset
    // only in the destructor.
    void SelectThread(const QString& thread) override { m_list->SelectThread(thread); }
    void SelectThreadForMessage(const QString& messageID) override {
        m_list->SelectThreadForMessage(messageID);
    }
    void UnselectThread() override { m_list->UnselectThread(); }
    void UpdateContent() override { m_list->UpdateContent(); }

private:
    std::unique_ptr<ZQRSMSSendRow> m_row;
    std::unique_ptr<ZQR_SMS_MailboxList> m_list;
};

} // namespace ZQRSMS_ConversationsLocal
using namespace ZQRSMS_ConversationsLocal;

void ZQRSMS_Conversations::Install() {
    ZQRSMS_ConversationHost::Install(std::make_shared<ConvPanelHost>());
    ZQRSMSMainClass::SetConversationListMaker([] { return std::make_shared<ConvPanelConversationList>(); });
}
