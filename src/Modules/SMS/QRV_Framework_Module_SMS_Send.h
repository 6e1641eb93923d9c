// The SMS send thread: one framework thread for the process that sends the outgoing messages of "Outbox".
// A message is bound to the SIM of its first attempt ("QRV Send IMSI") and goes only through a modem with
// that SIM that is registered; its parts ("Send Parts", SMS-SUBMIT TPDUs) go one by one with "AT+CMGS" in
// PDU mode, each under the modem lock from "AT+CSMS=1" to the answer. A part that was sent is emptied, so a
// later attempt resumes with the first part not yet sent. The message reference of each part is kept for
// the delivery reports; a sent message moves from "Outbox" to "Sent". Messages that could not be sent are
// tried again whenever a modem's SIM state, registration or cell changes, in the order they were written.
//
// The service centre: a number given with the message, else the one that last carried a message with this
// SIM (remembered in the modem node and in the preferences), else the SIM's own, the modem's default and
// the operator profile's, in this order. A remembered centre that the network refuses is forgotten and the
// chain tried again.
//
// A part whose "AT+CMGS" got no answer may have been sent: it is not sent again by itself (the message is
// marked "QRV Send Uncertain" and waits for the user to send it again); an error answer means it was not
// sent, and it is tried again.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

inline const QString QRV_Framework_SMS_SendUncertain_Key = QStringLiteral("QRV Send Uncertain");
inline const QString QRV_Framework_SMS_Modem_ServiceCenter_Key = QStringLiteral("SMS Service Center");
inline const QString QRV_Framework_SMS_DefaultServiceCenter = QStringLiteral("QRV Default");
// The preference that remembers, per IMSI, the service centre that carried a message last.
inline const QString QRV_Framework_Preferences_SMS_ServiceCenter =
    QStringLiteral("QRV SMS Service Center: %@");

enum : int {
    QRV_Framework_SMS_SendStatus_Queued = 1,
    QRV_Framework_SMS_SendStatus_Sending = 2,
    QRV_Framework_SMS_SendStatus_Done = 3,
    QRV_Framework_SMS_SendStatus_Failure = 4,
};

class QRV_Framework_Module_SMS_Send : public QRV_Framework_Thread {
public:
    // The outcome of one part through one service centre.
    enum class PartResult { Sent, Refused, Uncertain };

    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Module_SMS_Send> Instance();
    // Tests: ends the thread and forgets the instance.
    static void _Reset();
    // How long "AT+CMGS" and the waits for the modem may take (seconds); tests shorten them.
    static void SetTimeouts(double sendSeconds, double waitSeconds);

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // "Send Parts" as "AT+CMGS" takes it: the service-centre prefix ("00" for the modem's own, or the
    // TS 27.005 form of the number) and the TPDU in upper-case hexadecimal, then Ctrl-Z. Nothing when the
    // number cannot be encoded.
    static std::optional<QByteArray> MakeSendText(const QByteArray& tpdu, const QVariantMap& serviceCenter);

    // Steps on the calling thread's current modem.
    PartResult TrySendMessagePart(const QByteArray& tpdu, const QVariantMap& serviceCenter,
                                  std::optional<int>& reference);
    PartResult SendMessagePart(const QByteArray& tpdu, const QString& givenServiceCenter,
                               std::optional<int>& reference);
    bool SendMessage(const QRV_Framework_StorageRef& message, const QString& givenServiceCenter);
    static bool CheckMessageCIMI(const QRV_Framework_StorageRef& message,
                                 const QRV_Framework_StorageRef& modem);
    static QRV_Framework_StorageRef FindModemForSIM(const QString& imsi);
    void TryOutboxSends(const QRV_Framework_StorageRef& modem);

private:
    static std::optional<QVariantMap> QueryProfileSC();
    void RememberServiceCenter(const QVariantMap& record);
    void ForgetServiceCenter();
    std::optional<QVariantMap> RememberedServiceCenter();
    bool SendWithModem(const QRV_Framework_StorageRef& message, const QString& messageID,
                       const QRV_Framework_StorageRef& modem);

    QRV_Framework_Storage_SubscriptionSet Subscriptions;
    // The modems told "AT+CSMS=1" since their SIM was last ready (on the send thread only).
    std::vector<std::weak_ptr<QRV_Framework_Storage>> ServiceSelected;
};

// Sets "Send status" of the message (a node of "Messages"): {"Status"} and, with parts above 0, "Parts" and
// "Count".
void SetMessageStatus(const QRV_Framework_StorageRef& message, int status, int parts = 0, int count = 0);

// Queues the message for sending through the calling thread's current modem (the service-centre number, when
// given, is kept with it). An unknown ID is a programming error; a message sent already gets status 3.
void QRV_Framework_SMS_Send(const QString& messageID, const QString& serviceCenter = QString());
