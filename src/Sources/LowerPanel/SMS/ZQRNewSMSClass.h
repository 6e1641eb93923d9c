// The compose view of the SMS panel (page 1 of "SMS Panel SwitchView"): a recipients field (numbers
// separated by commas), the text, a counter of parts and characters left, and the buttons Send, New SMS
// and the contact picker's.
//
// Send stores one message per recipient (the first continues the draft being edited, under its ID),
// files each in "Outbox" and hands it to the SMS engine. A text that cannot be encoded for a recipient is
// sent to nobody: the page stays open with its text and the status line says why. Leaving the page with
// a text and a recipient keeps one draft per recipient.
//
// Other panels open it through ZQRSMSPanelClass::NewSMS(): OpenReply, OpenForward, OpenExisting,
// OpenNewWithNumber, SetRecipients; the root key "ZQR Open New SMS" set to 1 opens it as well.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSaveDraftMessageWindow.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>
#include <vector>

class QLineEdit;
class QTextEdit;
class ZQRNewSMSClass;
class ZQRSMSMainClass;
class ZQR_Formatter_PhoneNumber;

// What the contacts part attaches to the compose view: the inline picker below the recipients field, the
// field's controller and the picker sheet, kept together; the compose view asks it for the sheet.
class ZQRNewSMS_ContactPicker {
public:
    virtual ~ZQRNewSMS_ContactPicker();
    virtual void OpenSelectContactsWindow() = 0;
};
// Makes the contact picker of the compose view (called once, when the view is set up).
using ZQRNewSMS_ContactPickerMaker =
    std::function<std::unique_ptr<ZQRNewSMS_ContactPicker>(ZQRNewSMSClass* compose)>;

class ZQRNewSMSClass : public QRV_Framework_GUIOwner, public ZQRSMSSaveDraftMessageDelegate {
    Q_OBJECT
public:
    // The names of the compose page's objects in the main window set.
    static inline const QString NumberEntry = QStringLiteral("SMS: NewSMS Number Entry");
    static inline const QString TextEntry = QStringLiteral("SMS: NewSMS Text Entry");
    static inline const QString StatusDisplay = QStringLiteral("SMS: NewSMS Status Display");
    static inline const QString SendButton = QStringLiteral("SMS: NewSMS Send Button");
    static inline const QString NewSMSButton = QStringLiteral("SMS: New SMS");
    static inline const QString SelectContactsButton = QStringLiteral("SMS: Open SelectContacts");
    static inline const QString ContactsSelectionView = QStringLiteral("New SMS:Contacts Selection View");
    static inline const QString PanelSwitchView = QStringLiteral("SMS Panel SwitchView");
    static inline const QString NewSMSView = QStringLiteral("NewSMS View");

    explicit ZQRNewSMSClass(ZQRSMSMainClass* main = nullptr);
    ~ZQRNewSMSClass() override;

    // --- Opening and closing ---------------------------------------------------------------------------
    void OpenNewSMS();
    void ZQRSMSCloseNewSMS() override;
    // A reply to a received message: its sender as the recipient, an empty text.
    void OpenReply(const QRV_Framework_StorageRef& message);
    void OpenReply(const QVariantMap& message);
    // The message's text for new recipients.
    void OpenForward(const QRV_Framework_StorageRef& message);
    void OpenForward(const QVariantMap& message);
    // A stored draft, continued under its ID (the page opens 0.1 s later).
    void OpenExisting(const QRV_Framework_StorageRef& draft);
    void OpenExisting(const QVariantMap& draft);
    // Prepares a message to the address record (does not switch pages).
    void OpenNewWithNumber(const QVariantMap& address);
    void Open();
    // The address record's "Number" as the only recipient (an empty field for none).
    void SetNumber(const QVariant& address);
    // A recipient list (ZQR_Formatter_PhoneNumber) into the recipients field.
    void SetRecipients(const QVariantList& recipients);
    void SetContent(const QVariant& text);
    void ZQRPhonebookSelectedEntry(const QVariantMap& entry);
    void ClearDraftID() { DraftID.clear(); }
    void SetContactPicker(std::unique_ptr<ZQRNewSMS_ContactPicker> picker);
    // The maker the project installs before the SMS panel is made; without one the picker button does
    // nothing.
    static void SetContactPickerMaker(ZQRNewSMS_ContactPickerMaker maker);

    // --- Building, sending, saving ---------------------------------------------------------------------
    // The recipient list the field holds (empty when its text has characters that are not allowed).
    QVariantList Recipients() const;
    // What the status line says of the parts of the recipients field that are no number (null for none).
    QString NotNumbersMessage() const;
    QString Text() const;
    static QVariantList GetNumbers(const QVariantList& recipients);
    static QVariantMap CreateOneSMS(const QVariant& address, const QString& text);
    // One record per recipient; one without "TP-DA" when there is none. The first takes the draft's ID.
    QVariantList CreateSMS(const QVariantList& recipients, const QString& text) const;
    void SaveMessage(QVariantMap& record);
    // Stores, files and sends one message per recipient, then shows the conversation of the first.
    // When any record cannot be encoded nothing is sent, the status line says why and NO is answered.
    bool SendMessage(const QVariantList& recipients, const QString& text);
    void ZQRSMSSaveDraftMessage() override;
    bool CanSaveDraft() const;
    // What the page does when the selected conversation changes or the panel goes: keeps the draft (when
    // there is text and a recipient) and closes.
    void LeavePage();

    // --- Counter and Send button -----------------------------------------------------------------------
    void UpdateSMSCounter();
    void UpdateSendButtonEnable();

    void GUIAction(QObject* sender) override;
    void Notification(const QRV_Framework_StorageRef& node, const QString& key, const QVariant& value);

    bool IsOpen = false;
    QString DraftID;

    ZQRSMSSaveDraftMessageWindow* SaveDraftMessageWindow() const { return m_SaveDraftMessageWindow.get(); }
    QLineEdit* NumberField() const { return m_NumberField; }
    QTextEdit* TextField() const { return m_TextField; }

private:
    void InitGUI();
    void MakeSubscriptions();
    void SetEnableOnTextChanges(bool enable);
    void ShowFailure(const QString& text);
    // Names the parts of the recipients field that are no number on the status line while there are any.
    void ShowNotNumbers();
    void ShowThread(const QString& thread);
    static QVariant CheckedAddress(const QVariant& address, const QString& messageID, const QString& key);

    ZQRSMSMainClass* m_Main = nullptr;
    QLineEdit* m_NumberField = nullptr;
    QTextEdit* m_TextField = nullptr;
    ZQR_Formatter_PhoneNumber* m_Formatter = nullptr;
    std::unique_ptr<ZQRSMSSaveDraftMessageWindow> m_SaveDraftMessageWindow;
    std::unique_ptr<ZQRNewSMS_ContactPicker> m_ContactPicker;
    std::vector<QRV_Framework_Storage_SubscriptionRef> Subscriptions;
    QString m_ShownNotNumbers;
};
