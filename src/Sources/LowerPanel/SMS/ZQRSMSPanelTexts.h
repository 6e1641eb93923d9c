// The names of the SMS panel's objects in the main window set and the numbers of its texts, named once.
#pragma once

#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QString>

inline const QString ZQRSMS_PanelView = QStringLiteral("SMS Panel");
inline const QString ZQRSMS_PanelButton = QStringLiteral("Main SMS Button");
inline const QString ZQRSMS_ButtonText = QStringLiteral("Main SMS Button Text");
inline const QString ZQRSMS_StatusLine = QStringLiteral("Lower Panel Status Info");
inline const QString ZQRSMS_ThreadScrollview = QStringLiteral("ZQRSMS ThreadDisplay Scrollview");
inline const QString ZQRSMS_MailboxesList = QStringLiteral("SMS: Mailboxes List");
inline const QString ZQRSMS_SendAgainButton = QStringLiteral("SMS: Send Again Button");
// Where the send row and the compose page's Send stand while the current modem cannot send.
inline const QString ZQRSMS_ModemNotice = QStringLiteral("SMS: Modem Notice");
inline const QString ZQRSMS_NewSMSModemNotice = QStringLiteral("SMS: NewSMS Modem Notice");

// Root keys shared with the conversation list, the contacts panel and the popups.
inline const QString ZQRSMS_SelectionSMS_Changed = QStringLiteral("ZQRSMS SelectionSMS Changed");
inline const QString ZQRSMS_EnableOnTextChanges = QStringLiteral("ZQRSMSEnableOnTextChanges");
inline const QString ZQRSMS_OpenNewSMS = QStringLiteral("ZQR Open New SMS");

enum : int {
    ZQRSMS_Text_ButtonCaption = 208,
    // The profile editor's New button has 252 too; the picker's tool tip takes a number of its own.
    ZQRSMS_Text_SelectContactsToolTip = 4526,
    ZQRSMS_Text_SendStatusLine = 295, // number, state
    ZQRSMS_Text_Queued = 296,
    ZQRSMS_Text_Sending = 297, // part, parts
    ZQRSMS_Text_Sent = 298,
    ZQRSMS_Text_Failed = 299,
    ZQRSMS_Text_Counter = 328, // parts, characters left

    // The panel's own texts.
    ZQRSMS_Text_Uncertain = 4500,   // the state of a message the modem did not confirm
    ZQRSMS_Text_SendAgain = 4501,   // the button that sends it again
    ZQRSMS_Text_NoRecipient = 4502, // compose: no number to send to
    ZQRSMS_Text_BadNumber = 4503,   // compose: a number that cannot be encoded (%@)
    ZQRSMS_Text_TooLong = 4504,     // compose: a text of more parts than a message may have
    ZQRSMS_Text_NewSMS = 4505,      // the New SMS button
    ZQRSMS_Text_To = 4506,          // the label of the recipients field
    ZQRSMS_Text_Send = 4507,        // the Send buttons
    ZQRSMS_Text_NumberPlaceholder = 4508,
    ZQRSMS_Text_TextPlaceholder = 4509,
    ZQRSMS_Text_DraftTitle = 4510, // the draft prompt
    ZQRSMS_Text_DraftMessage = 4511,
    ZQRSMS_Text_DraftSave = 4512,
    ZQRSMS_Text_DraftDiscard = 4513,
    ZQRSMS_Text_DeleteOK = 4514, // the delete box
    ZQRSMS_Text_Cancel = 4515,
    ZQRSMS_Text_CannotEncode = 4516,     // compose: a text the encoder refuses
    ZQRSMS_Text_StoreFullRequest = 4520, // the full-store popup, by mode
    ZQRSMS_Text_StoreFullDidSwitch = 4521,
    ZQRSMS_Text_StoreFullDidNotSwitch = 4522,
    ZQRSMS_Text_StoreSIM = 4523, // ... and by the stores that are full
    ZQRSMS_Text_StoreDevice = 4524,
    ZQRSMS_Text_StoreBoth = 4525,
    ZQRSMS_Text_NotANumber = 4541, // compose: a part of the recipients field that is no number (%@)
    ZQRSMS_Text_NotNumbers = 4542, // ... several (%@: the parts)
    ZQRSMS_Text_WebModem = 4560,   // a current modem with a web interface: no messages, no sending
};

// The text of that number formatted with the arguments.
template <class... A> QString ZQRSMS_FormatText(int number, const A&... args) {
    return QRV_Format(QRV_Framework_GetString(number).toUtf8().constData(), args...);
}
