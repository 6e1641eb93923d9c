// The send row under a conversation: a one-line text field ("SMS Main: NewSMS Text Entry"), its counter
// ("SMS Main: NewSMS Text Counter") and its Send button ("SMS: Main NewSMS Send Button"). What the user
// types is kept as a draft of the selected conversation on every keystroke (one stored message, re-stored
// under its ID) and deleted when the field is emptied; Send deletes the draft and sends the text to the
// conversation's number through the compose view. A text that cannot be sent stays in the field, and so
// does its draft.
//
// The conversation list owns the row and tells it the selected conversation's number (a function given
// at creation) and its draft (LoadDraft).
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

class QLineEdit;

class ZQRSMSSendRow : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    static inline const QString TextEntry = QStringLiteral("SMS Main: NewSMS Text Entry");
    static inline const QString SendButton = QStringLiteral("SMS: Main NewSMS Send Button");
    static inline const QString TextCounter = QStringLiteral("SMS Main: NewSMS Text Counter");

    // The number of the selected conversation's latest message; empty when none is selected.
    using SelectedNumberFunction = std::function<QString()>;

    // Routes the button and the field to the row, then UpdateSendButton.
    explicit ZQRSMSSendRow(SelectedNumberFunction selectedNumber);
    ~ZQRSMSSendRow() override;

    // Enabled exactly with a current modem that can send (not one with a web interface), a text, and a
    // selected conversation.
    void UpdateSendButton();
    // The conversation list's exception: a conversation whose latest message is a draft may send it.
    void EnableSendForDraft();
    void GUIAction(QObject* sender) override;
    // The user changed the text.
    void TextDidChange();
    // Stores the draft of the selected conversation (answers it), or deletes it when the text is empty.
    std::optional<QVariantMap> SaveDraft();
    // The counter for the text: parts and characters left.
    void UpdateCounter(const QString& text);
    // The selected conversation's draft (or none): its text into the field, without storing anything.
    void LoadDraft(const QRV_Framework_StorageRef& draft);

    QString DraftID;
    QLineEdit* Field() const { return m_Field; }

private:
    SelectedNumberFunction m_SelectedNumber;
    QLineEdit* m_Field = nullptr;
};
