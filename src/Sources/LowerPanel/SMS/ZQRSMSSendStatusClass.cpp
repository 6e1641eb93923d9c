/*
 * Turns the send progress that a message carries into a text and colour on the status line, and
 * keeps track of the one message that may be offered for sending again. Reports come in through
 * QRV_Framework_SMS_Sending, which also sets or clears m_uncertainID. The button's visibility
 * follows from that ID and the current modem, so ShowSendAgain can be repeated whenever either
 * changes.
 */
#include "Sources/LowerPanel/SMS/ZQRSMSSendStatusClass.h"

#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Sources/LowerPanel/SMS/ZQRSMSFunctions.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/ZQRGlobals.h"

#include <QtWidgets/QWidget>

ZQRSMSSendStatusClass::ZQRSMSSendStatusClass() = default;
ZQRSMSSendStatusClass::~ZQRSMSSendStatusClass() = default;

void ZQRSMSSendStatusClass::QRV_Framework_SMS_Sending(const QRV_Framework_StorageRef& message) {
    // Without a message the last line stays until its timer clears it or another text replaces it.
    if (!message) return;
    auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRSMS_StatusLine);
    if (!line) return;
    // A missing or malformed status record reads as an empty map and so as code 0: the line is
    // still written, with an empty state, but the colour, the timer and the offer stay as they
    // are.
    const QVariantMap status = message->objectForKey(QRV_Framework_SMS_SendStatus_Key).toMap();
    const qint64 code = QRV::toInt64(status.value(QStringLiteral("Status")), 0);
    const bool uncertain = QRV::toBool(message->objectForKey(QRV_Framework_SMS_SendUncertain_Key), false);
    QString state;
    bool final = false;
    switch (code) {
    case 1:
        line->setTextColor(ZQR_BlackTextColor);
        state = QRV_Framework_GetString(ZQRSMS_Text_Queued);
        break;
    case 2:
        line->setTextColor(ZQR_BlackTextColor);
        state = ZQRSMS_FormatText(ZQRSMS_Text_Sending, status.value(QStringLiteral("Count")),
                                  status.value(QStringLiteral("Parts")));
        break;
    case 3:
        line->setTextColor(ZQR_BlackTextColor);
        state = QRV_Framework_GetString(ZQRSMS_Text_Sent);
        final = true;
        break;
    case 4:
        line->setTextColor(ZQR_RedTextColor);
        state = QRV_Framework_GetString(uncertain ? ZQRSMS_Text_Uncertain : ZQRSMS_Text_Failed);
        final = true;
        break;
    default:
        break;
    }
    const QVariant address = message->objectForKey(QStringLiteral("TP-DA"));
    const QVariant number =
        QRV::isDictionary(address) ? address.toMap().value(QStringLiteral("Number")) : QVariant();
    line->setString(ZQRSMS_FormatText(ZQRSMS_Text_SendStatusLine, number, state));
    // Queued and sending set no timer, because a later report is expected to replace them.
    if (final) line->SetTimer(ClearDelay, QString());

    // The offer to send again belongs to the uncertain message alone, and goes with its final state.
    if (code == 4 && uncertain) {
        // There is room for one ID, so a newer uncertain message replaces an older one. Example: A
        // is uncertain and B then reports code 3; the names differ, so A's offer stays. Once A
        // itself reports code 1 after a new attempt, the offer goes.
        m_uncertainID = message->GetNodeName();
        ShowSendAgain(true);
    } else if (code != 0 && message->GetNodeName() == m_uncertainID) {
        m_uncertainID.clear();
        ShowSendAgain(false);
    }
}

void ZQRSMSSendStatusClass::SendAgain() {
    // A modem with a web interface sends nothing: the offer waits for one that can.
    if (ZQR_CurrentModemHasWebInterface()) return;
    const QString id = m_uncertainID;
    // Cleared before the send, so a second press finds an empty ID and does nothing, and an
    // uncertain result reported during the send is not wiped afterwards.
    m_uncertainID.clear();
    ShowSendAgain(false);
    // The message may have been deleted since the offer was made.
    if (id.isEmpty() || !QRV_Framework_SMS_GetMessage(id)) return;
    QRV_Log(QRV_Log_Milestone, "The user sends SMS %@ again", id);
    QRV_Framework_SMS_Send(id);
}

void ZQRSMSSendStatusClass::UpdateSendAgain() {
    ShowSendAgain(!m_uncertainID.isEmpty());
}

void ZQRSMSSendStatusClass::ShowSendAgain(bool show) {
    // A request to show can still end in a hidden button; m_uncertainID is kept, so
    // UpdateSendAgain can bring the offer back under another modem.
    if (auto* button = ZQR_GUIObject<QWidget>(ZQRSMS_SendAgainButton))
        button->setHidden(!show || ZQR_CurrentModemHasWebInterface());
}
