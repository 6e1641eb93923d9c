// The send status line of the SMS panel: shows, in the main window's status line, what becomes of the
// message the current modem is sending: queued, part n of m, sent (black) or failed (red). A final state
// clears after 5 seconds unless another text replaces it first.
//
// A message whose last part got no answer from the modem may have been sent: the line says so in red and
// the panel offers to send it again ("SMS: Send Again Button"); nothing sends it again by itself.
//
// Main thread only.
#pragma once

#include "SubApp/SMS/QRV_Framework_SubApp_SMS_SendStatus.h"

#include <QtCore/QString>

class ZQRSMSSendStatusClass : public QRV_Framework_SubApp_SMS_SendStatus {
public:
    ZQRSMSSendStatusClass();
    ~ZQRSMSSendStatusClass() override;

    void QRV_Framework_SMS_Sending(const QRV_Framework_StorageRef& message) override;

    // The message offered for sending again (its last attempt is uncertain), or a null string.
    const QString& UncertainMessageID() const { return m_uncertainID; }
    // Sends the uncertain message again, as the user asked; hides the offer.
    void SendAgain();
    // Shows the offer again as the current modem allows (none through a modem with a web interface).
    void UpdateSendAgain();

    static constexpr double ClearDelay = 5.0;

private:
    void ShowSendAgain(bool show);

    QString m_uncertainID;
};
