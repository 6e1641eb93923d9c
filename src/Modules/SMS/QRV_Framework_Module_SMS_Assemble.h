// The SMS assembler: one framework thread for the process that turns the raw PDUs the receive threads put
// into "Raw Messages" into messages in "Messages". Each pass (a change of the raw records' child list)
// decodes every record that has no decoded form in memory, applies status reports to the outgoing
// messages they confirm, stores single parts at once and joins the parts of a concatenated message once
// all of them are there. The folders file new messages on this thread. Status reports a modem hands over
// directly ("QRV SMS CDS" of a modem node) are applied and acknowledged with "AT+CNMA" (in phase 2+, as
// the receive thread acknowledges messages).
//
// No message is lost: a raw record gets its delete time ("Raw Delete Time", after which the delete thread
// may remove the PDU from the modem) only when it has become part of a stored message, is a status report
// that was applied, or cannot be decoded. A part of an incomplete message gets none while it waits for
// the others (see below). Records loaded from the user file that are not part of a message are decoded
// again, so parts that arrived before a restart are joined with those that arrive after it.
//
// A pass asks for a save only when it changed what the file holds. A status report stays in "Raw
// Messages" until its PDU is deleted from the modem and is applied again at every pass; once applied it
// changes nothing more, so the file is not rewritten for it.
//
// Parts of a message whose other parts never come would stay in the modem for ever and fill its store:
// QRV_Framework_SMS_IncompleteAfterDays after the first of them arrived, what came is stored as a message
// marked incomplete, which lets the parts go. A timer of the thread runs a pass when that time comes.
//
// Locks: a pass holds the node lock of "Raw Messages" and takes each record's element lock; saves are
// blocked while a new message and the marks on its records are written, so the file never holds one
// without the other.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QRV_ClockTimer;

// A status report matches an outgoing message only when that message was sent within this many days.
inline constexpr int QRV_Framework_SMS_StatusReportMaxAgeDays = 7;
// The parts of a message whose other parts have not come this many days after the first one arrived
// become a message of their own, marked incomplete ("QRV Missing Parts"), so the user can read them and
// their PDUs may leave the modem; a part that comes later still joins that message.
inline constexpr int QRV_Framework_SMS_IncompleteAfterDays = 3;

class QRV_Framework_Module_SMS_Assemble : public QRV_Framework_Thread {
public:
    // "<type of number>:<numbering plan>:<number>" of an SMSAddress, the sender as text by which the
    // parts of one sender are grouped; a missing value is written as "(null)".
    static QString Address_MakeString(const QVariantMap& address);
    // A new dictionary with the decoded record's "TP-OA", "TP-SCTS" and "TP-UD" (those it has).
    static QVariantMap Decode_MakeSMS(const QVariantMap& decoded);
    // The message of a decoded record: its "Service Center", "TP-OA", "TP-DCS" and "TP-SCTS" (those it has).
    static QVariantMap InitFinalSMS(const QVariantMap& decoded);

    // Creates and launches the one instance; YES when it runs (or ran already).
    static bool QRV_Framework_Init();
    static void RegisterClass();
    static std::shared_ptr<QRV_Framework_Module_SMS_Assemble> Instance();
    // Tests: ends the thread and forgets the instance.
    static void _Reset();

    bool QRV_Framework_Thread_Setup() override;
    void QRV_Framework_Thread_Cleanup() override;
    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value) override;

    // One pass over "Raw Messages" (any thread; the benchmark runs it directly).
    void RunPass();

    // Applies a decoded status report to the outgoing messages sent through the SIM (imsi; a null text
    // when not known) whose "Message References" hold its reference and whose recipient is the report's.
    // Answers NO for a record that is not a status report; changed (when given) tells whether it updated
    // a message.
    static bool ProcessStatusReportDecoded(const QVariantMap& decoded, const QString& imsi,
                                           bool* changed = nullptr);
    // Joins the parts (decoded records in segment order) into one message; nothing when a part lacks its
    // text or bits.
    static std::optional<QVariantMap> ConcatenateMessage(const std::vector<QVariantMap>& parts);

private:
    void ProcessRaws();
    void PerformConcatenationPrepare(const QString& id, const QVariantMap& decoded);
    void PerformConcatenation();
    void ProcessCDSMessage(const QRV_Framework_StorageRef& modem, const QVariant& value);
    static QString StoreNewSMS(QVariantMap message);
    // The parts present (IDs by segment, empty where one is missing) as a message marked incomplete.
    void StoreIncompleteSMS(const QString& key, const std::vector<QString>& segmentIDs);
    // Adds parts that came late to the incomplete message of the same join key that misses them; YES
    // when there was one.
    bool JoinLateParts(const QString& key, const std::vector<QString>& segmentIDs);
    // Arms the timer for the earliest time an incomplete message falls due (none: stops it).
    void ScheduleIncomplete(const std::optional<QDateTime>& due);
    // YES when it set "Completed" or the delete time. The delete time counts from the given time (a null
    // one: now).
    static bool MarkRawDeletable(const QRV_Framework_StorageRef& raw, const QString& completedBy,
                                 const QDateTime& from = QDateTime());

    quint32 PreviousRawChangeCount = 0xFFFFFFFFu;
    std::vector<QRV_Framework_Storage_SubscriptionRef> Subscriptions;
    // During one pass: the parts of each concatenated message by join key, one slot per segment.
    std::map<QString, std::vector<QString>> MultipartRaws;
    std::map<QString, QVariantMap> MultipartDecoded;
    // What was told of once already, as the records that caused it are met again at every pass while
    // they stay: a part (join key and segment) with a second, different copy; a message (join key) whose
    // parts could not be joined.
    std::set<QString> Reported;
    // Runs a pass when the parts of an incomplete message fall due (made on the thread at set-up).
    QRV_ClockTimer* IncompleteTimer = nullptr;
};

// The IMSI of the SIM a record's source names: the SIM store's own, else that of the modem whose IMEI the
// device or status-report store names (a null text when no such modem is present).
QString QRV_Framework_SMS_Source_IMSI(const QString& sourceID);
