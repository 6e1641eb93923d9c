/*
 * Builds stored SMS messages from raw records. A change in the raw storage, or a timer, starts a
 * pass: its first half decodes records, applies status reports, stores single-part messages and
 * files the parts of longer ones under a key; its second half joins complete groups, adds late
 * parts to a message stored without them, or stores a group incomplete once its wait is over. The
 * two halves share maps that live for one pass. A completion mark on a record keeps later passes
 * from using it twice. Status reports that arrive through a modem node take the same matching path
 * as those found among the records.
 */
#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Receive.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_LogDescription.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <QtCore/QThread>

#include <algorithm>
#include <mutex>

namespace {

// The root storage entry that publishes the running assembler: thread setup sets it and thread
// cleanup removes it.
const QString AssemblerThreadKey = QStringLiteral("SMS Assembler Thread");
// The element of a modem node that carries a pushed report. The subscription and the test in the
// notification handler both use it, so they cannot drift apart.
const QString CDSKey = QStringLiteral("QRV SMS CDS");

// Callers hold the global mutex while they read or replace the slot. Being a local static, it is
// built at first use and does not depend on the initialisation order of other files.
std::shared_ptr<QRV_Framework_Module_SMS_Assemble>& assemblerInstanceSlot() {
    static std::shared_ptr<QRV_Framework_Module_SMS_Assemble> instance;
    return instance;
}

// The decimal digits of a number, for comparing the forms one number takes ("+49170..." and
// "0049170...", or what a service centre writes back).
QString assembleDigitsOf(const QString& number) {
    QString digits;
    for (const QChar c : number)
        if (c.isDigit()) digits.append(c);
    // An international prefix of zeros goes the same way as a plus sign: "+49170" and "0049170"
    // both end as "49170". A number of zeros only ends empty.
    while (digits.startsWith(QLatin1Char('0')))
        digits.remove(0, 1);
    return digits;
}

// Compares by digits alone. "0170 1234567" becomes "1701234567" and "+49 170 1234567" becomes
// "491701234567"; the second ends with the first, so they are the same number. If either side has
// no digits, they match only when both have none.
bool assembleSameNumber(const QString& a, const QString& b) {
    const QString da = assembleDigitsOf(a);
    const QString db = assembleDigitsOf(b);
    if (da.isEmpty() || db.isEmpty()) return da == db;
    if (da == db) return true;
    // A national form against the international one: the subscriber number must agree in full.
    const QString& shorter = da.size() < db.size() ? da : db;
    const QString& longer = da.size() < db.size() ? db : da;
    // Six digits are the least for a match by ending, so a short code such as "12345" does not
    // match a long number that happens to end in it. Equal short codes have already matched above.
    return shorter.size() >= 6 && longer.endsWith(shorter);
}

// Gathers the list of recipients and the single recipient, whichever are present, and is satisfied
// by one match. A report that names no recipient rules nothing out.
bool recipientMatches(const QVariantMap& message, const QString& recipient) {
    if (recipient.isEmpty()) return true;
    QVariantList addresses = message.value(QRV_Framework_SMS_DestinationAddresses_Key).toList();
    const QVariant single = message.value(QRV_Framework_SMS_DestinationAddress_Key);
    if (QRV::isDictionary(single)) addresses.append(single);
    // A message that does not say where it went cannot be told apart: the reference decides.
    if (addresses.isEmpty()) return true;
    for (const QVariant& address : std::as_const(addresses))
        if (assembleSameNumber(address.toMap().value(QRV_Framework_SMS_Address_Number_Key).toString(),
                               recipient))
            return true;
    return false;
}

// When a part arrived: its record's "QRV Received", else the time its ID was made from.
std::optional<QDateTime> assembleArrivalOf(const QString& rawID) {
    const auto raw = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetNode(rawID);
    const QVariant received = raw ? raw->objectForKey(QRV_Framework_SMS_Raw_ReceivedTime_Key) : QVariant();
    if (QRV::isDate(received)) return received.toDateTime();
    const auto parts = QRV_Framework_SMS_ParseID(rawID);
    // Neither source gives a time. The wait for missing parts then ignores this part, and the
    // delete time is counted from now instead.
    if (!parts) return std::nullopt;
    return QDateTime::fromSecsSinceEpoch(qint64(parts->seconds), Qt::UTC);
}

// The parts' texts in order as one text: octets when every part is 8-bit data, else text in which the
// octets of an 8-bit part count as Latin-1.
QVariant assembleJoinTexts(const QVariantList& texts) {
    // An empty list does not count as data, so it joins to an empty text and not to empty octets.
    bool allData = !texts.isEmpty();
    for (const QVariant& text : texts)
        if (!QRV::isData(text)) allData = false;
    if (allData) {
        QByteArray octets;
        for (const QVariant& text : texts)
            octets.append(text.toByteArray());
        return octets;
    }
    QString joined;
    for (const QVariant& text : texts) {
        if (QRV::isString(text))
            joined.append(text.toString());
        else if (QRV::isData(text))
            joined.append(QString::fromLatin1(text.toByteArray()));
    }
    return joined;
}

// The text of one decoded part (an empty text when it has none).
QVariant assemblePartText(const QVariantMap& decoded) {
    const QVariant text = decoded.value(QRV_Framework_SMS_UserData_Key);
    return QRV::isString(text) || QRV::isData(text) ? text : QVariant(QString());
}

} // namespace

// A source ID is a store name, one separator character and an identity. For the SIM store the
// identity is the IMSI itself; for another store it is an IMEI, looked up among the modem nodes to
// find the IMSI noted there. A null result means unknown, and the status report matching then
// leaves out its IMSI check.
QString QRV_Framework_SMS_Source_IMSI(const QString& sourceID) {
    const QString store = QRV_Framework_SMS_Source_Store(sourceID);
    if (store.isNull()) return QString();
    // The extra one skips the separator: a store name of two characters puts the identity at index
    // 3.
    const QString identity = sourceID.mid(store.size() + 1);
    if (store == QRV_Framework_SMS_Store_SM) return identity;
    if (identity.isEmpty()) return QString();
    const auto modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"));
    if (!modems) return QString();
    for (const QString& name : modems->GetChildrenKeys()) {
        const auto modem = modems->GetNode(name);
        if (modem && modem->stringForKey(QRV_Framework_SMS_Modem_IMEI_Key) == identity)
            return modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key);
    }
    return QString();
}

// Part of the key that groups multipart messages. That key is also kept in incomplete messages and
// compared with new ones, so a changed format would keep late parts from finding messages stored
// before the change.
QString QRV_Framework_Module_SMS_Assemble::Address_MakeString(const QVariantMap& address) {
    // "%@" renders an absent value as "(null)".
    return QRV_Format("%@:%@:%@", address.value(QRV_Framework_SMS_Address_TypeOfNumber_Key),
                      address.value(QRV_Framework_SMS_Address_NumberingPlan_Key),
                      address.value(QRV_Framework_SMS_Address_Number_Key));
}

// Copies only the fields that are there: a field absent from the decoded map stays absent and does
// not become a null entry.
QVariantMap QRV_Framework_Module_SMS_Assemble::Decode_MakeSMS(const QVariantMap& decoded) {
    QVariantMap message;
    for (const QString& key :
         {QRV_Framework_SMS_OriginatingAddress_Key, QRV_Framework_SMS_ServiceCenterTimestamp_Key,
          QRV_Framework_SMS_UserData_Key}) {
        const auto it = decoded.constFind(key);
        if (it != decoded.constEnd()) message.insert(key, *it);
    }
    return message;
}

// The fields a message takes over from one decoded part. The text is left out on purpose, because
// each caller works it out in its own way; for a multipart message the part given here decides
// sender, time and coding scheme.
QVariantMap QRV_Framework_Module_SMS_Assemble::InitFinalSMS(const QVariantMap& decoded) {
    QVariantMap message;
    for (const QString& key :
         {QRV_Framework_SMS_ServiceCenter_Key, QRV_Framework_SMS_OriginatingAddress_Key,
          QRV_Framework_SMS_DataCodingScheme_Key, QRV_Framework_SMS_ServiceCenterTimestamp_Key}) {
        const auto it = decoded.constFind(key);
        if (it != decoded.constEnd()) message.insert(key, *it);
    }
    return message;
}

// --- The thread ----------------------------------------------------------------------------------------

bool QRV_Framework_Module_SMS_Assemble::QRV_Framework_Init() {
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // An assembler that already runs counts as success, so a repeated call is harmless.
        if (assemblerInstanceSlot()) return true;
    }
    auto assembler = std::make_shared<QRV_Framework_Module_SMS_Assemble>();
    if (!assembler->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    // Published only after the launch succeeded, so Instance() does not hand out an assembler
    // whose thread failed to start.
    assemblerInstanceSlot() = assembler;
    return true;
}

// Only enters the class in the registry; the thread starts when the registered init function is
// called.
void QRV_Framework_Module_SMS_Assemble::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Module_SMS_Assemble");
    cls.init = [](const QRV_Framework_Class&) {
        return QRV_Framework_Module_SMS_Assemble::QRV_Framework_Init();
    };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

// Null before a successful init and again after _Reset(). The returned reference keeps the object
// alive even if _Reset() runs meanwhile, but its thread may have ended by then.
std::shared_ptr<QRV_Framework_Module_SMS_Assemble> QRV_Framework_Module_SMS_Assemble::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return assemblerInstanceSlot();
}

void QRV_Framework_Module_SMS_Assemble::_Reset() {
    std::shared_ptr<QRV_Framework_Module_SMS_Assemble> assembler;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Taken out of the slot under the lock, then stopped without it: waiting with the mutex
        // held would block for ever if the thread needed that mutex in order to finish.
        assembler = std::move(assemblerInstanceSlot());
    }
    if (!assembler) return;
    assembler->QRV_Framework_Thread_Quit();
    if (QThread* system = assembler->GetSystemThread()) system->wait();
    // Undoes the registration made in the thread setup, and only after the thread has ended, so
    // the two cannot overlap.
    QRV_Framework_SMS_Folders::_Unregister();
}

bool QRV_Framework_Module_SMS_Assemble::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    Subscriptions.push_back(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->Subscribe());
    // Created and not just looked up, so there is a node to subscribe to even before a modem has
    // registered.
    const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
    Subscriptions.push_back(modems->SubscribeForChildren(CDSKey));
    QRV_Framework_SMS_Folders::QRV_Framework_SMS_Folders_Register();
    QRV_Framework_Root_Storage->setObject(QRV::wrap(shared_from_this()), AssemblerThreadKey);
    // Made last, when all that a pass needs is in place. It belongs to the thread that creates it,
    // which is why ScheduleIncomplete() posts to it and does not call it directly.
    IncompleteTimer = new QRV_ClockTimer([this] { RunPass(); });
    return true;
}

void QRV_Framework_Module_SMS_Assemble::QRV_Framework_Thread_Cleanup() {
    // Takes things down in the reverse order of the setup. The timer goes first so that it starts
    // no more passes, and the null pointer tells ScheduleIncomplete() that there is nothing left
    // to arm.
    delete IncompleteTimer;
    IncompleteTimer = nullptr;
    QRV_Framework_Root_Storage->removeObjectForKey(AssemblerThreadKey);
    Subscriptions.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Module_SMS_Assemble::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    QRV_Log(QRV_Log_Calls, "\"%@\" \"%@\"", element.isNull() ? QVariant() : QVariant(element), value);
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    if (node == raws && element.isNull()) {
        // Several notifications can stand for one change count. If three records come in before
        // the first notification is handled, the first one runs a pass over all three and the
        // other two find the same count and return. The count is noted before the pass, so a
        // record added during it still leads to another.
        const quint32 count = raws->GetChildrenChangeCount();
        if (count == PreviousRawChangeCount) return;
        PreviousRawChangeCount = count;
        RunPass();
    } else if (element == CDSKey) {
        ProcessCDSMessage(node, value);
    }
}

void QRV_Framework_Module_SMS_Assemble::RunPass() {
    // Saves wait for the pass, so the file never holds a message without the marks on its records (and
    // the block is taken before any storage lock, as the save thread takes them while holding its own).
    QRV_Framework_SMS_Save_ScopedBlock block;
    // Each pass builds its groups afresh from the records without a completion mark. Entries left
    // from before would bring back parts that have become part of a message since; clearing again
    // at the end frees the decoded parts.
    MultipartRaws.clear();
    MultipartDecoded.clear();
    ProcessRaws();
    PerformConcatenation();
    MultipartRaws.clear();
    MultipartDecoded.clear();
}

void QRV_Framework_Module_SMS_Assemble::ProcessRaws() {
    QRV_Log(QRV_Log_Calls, "");
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    // Held for the whole loop, as the children are walked in place. Messages are stored and
    // reports applied under it, so the order is raw storage first, messages second; taking them
    // the other way round elsewhere could deadlock.
    std::lock_guard<std::recursive_mutex> nodeGuard(raws->NodeLock());
    bool changed = false;
    for (const auto& [name, record] : raws->GetChildren()) {
        QVariant decoded;
        QString id;
        QString source;
        {
            std::lock_guard<std::recursive_mutex> elementGuard(record->ElementLock());
            const QVariantMap& elements = record->GetElements();
            // The part is in a stored message already. Without this test every pass would build
            // that message again.
            if (elements.contains(QRV_Framework_SMS_Raw_Completed_Key)) continue;
            // Three states matter here: an invalid value means decoding was not tried, a null
            // object means it was tried and failed, and a dictionary is the result.
            decoded = elements.value(QRV_Framework_SMS_Raw_Decoded_Key);
            id = elements.value(QRV_Framework_SMS_ID_Key).toString();
            source = elements.value(QRV_Framework_SMS_Raw_Source_Key).toString();
            if (!decoded.isValid()) {
                // Decoded in memory only: a record loaded from the file that is not part of a message
                // yet is decoded again here, so its parts still meet the ones that come later.
                const QVariant data = elements.value(QRV_Framework_SMS_Raw_Data_Key);
                const auto result =
                    QRV::isData(data) ? QRV_Framework_SMS_Decode(data.toByteArray()) : std::nullopt;
                if (result) QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_SMS_DescribeDecoded(*result));
                // Told once, here: the record stays (it is never decoded again while it does) and every
                // later pass meets it.
                if (!result)
                    QRV_Log(QRV_Log_Error, "Undecodable SMS %@ (%@)", id.isEmpty() ? name : id,
                            QRV_Framework_SMS_DescribeRaw(elements));
                decoded = result ? QVariant(*result) : QRV::null();
                // "Decoded" never reaches the file: setting it leaves the record as saved as it was, so
                // the delete thread does not take the records decoded after loading for unsaved ones.
                const bool unsaved = record->_DirtyElements();
                record->setObject(decoded, QRV_Framework_SMS_Raw_Decoded_Key);
                if (!unsaved) record->TestAndClearElementDirty();
                // Unlike the decoded form, this mark is worth saving. It is set once per record,
                // so decoding a loaded record again does not ask for another save.
                if (!QRV::toBool(elements.value(QRV_Framework_SMS_Raw_Processed_Key))) {
                    record->setObject(QRV::boolean(true), QRV_Framework_SMS_Raw_Processed_Key);
                    changed = true;
                }
            }
        }
        // A record without an ID element goes by the name of its node, so the ID lists and
        // look-ups below have something to use.
        if (id.isEmpty()) id = name;
        if (QRV::isNull(decoded)) {
            // Never becomes a message; it is kept in the file as it came, so the modem's copy may go.
            if (MarkRawDeletable(record, QString())) changed = true;
            continue;
        }
        const QVariantMap map = decoded.toMap();
        // A message reference is what tells a status report from a received message.
        if (map.contains(QRV_Framework_SMS_MessageReference_Key)) {
            QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_SMS_DescribeDecoded(map));
            // A report the modem keeps is met again at every pass: only what it changes is saved.
            bool applied = false;
            ProcessStatusReportDecoded(map, QRV_Framework_SMS_Source_IMSI(source), &applied);
            // The marking has to stand on the left: with the operands swapped, an applied report
            // would short-circuit the test and its record would get no delete time.
            if (MarkRawDeletable(record, QString()) || applied) changed = true;
            continue;
        }
        PerformConcatenationPrepare(id, map);
    }
    // One request covers all records changed in the loop.
    if (changed) QRV_Framework_SMS_Save_Perform(2.0);
}

// Sets up to two marks and returns whether either was new: the ID of the message that holds the
// part, if one is given, and the time from which the modem's copy may be deleted. An existing mark
// is not overwritten, so calling it again is harmless.
bool QRV_Framework_Module_SMS_Assemble::MarkRawDeletable(const QRV_Framework_StorageRef& raw,
                                                         const QString& completedBy, const QDateTime& from) {
    std::lock_guard<std::recursive_mutex> elementGuard(raw->ElementLock());
    bool marked = false;
    if (!completedBy.isEmpty() && !raw->GetElements().contains(QRV_Framework_SMS_Raw_Completed_Key)) {
        raw->setObject(completedBy, QRV_Framework_SMS_Raw_Completed_Key);
        marked = true;
    }
    // The first delete time stands. A report met at every pass would otherwise have its deletion
    // put off each time.
    if (raw->GetElements().contains(QRV_Framework_SMS_Raw_DeleteTime_Key)) return marked;
    const double delay =
        QRV_Framework_SMS_Delete_GetReceiveTime(raw->stringForKey(QRV_Framework_SMS_Raw_Source_Key));
    // A negative delay means that this source gets no delete time; the completion mark may still
    // be new.
    if (delay < 0) return marked;
    const QDateTime start = from.isValid() ? from : QRV_Clock::current().now();
    // The delay is in seconds: 90 counted from 12:00:00 gives 12:01:30. A start that lies days
    // back can give a time already past, which makes the copy due at once.
    raw->setObject(start.addMSecs(qint64(delay * 1000.0)), QRV_Framework_SMS_Raw_DeleteTime_Key);
    return true;
}

// A message of one part is stored right here. A part of a longer one is only filed under its key
// and slot, and PerformConcatenation() decides about it once all records have been seen.
void QRV_Framework_Module_SMS_Assemble::PerformConcatenationPrepare(const QString& id,
                                                                    const QVariantMap& decoded) {
    if (!QRV_Framework_SMS_Decoded_IsConcatenated(decoded)) {
        QVariantMap message = InitFinalSMS(decoded);
        const auto text = decoded.constFind(QRV_Framework_SMS_UserData_Key);
        if (text != decoded.constEnd()) message.insert(QRV_Framework_SMS_UserData_Key, *text);
        message.insert(QRV_Framework_SMS_Raws_Key, QVariantList{id});
        message.insert(QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Received));
        StoreNewSMS(std::move(message));
        return;
    }
    const QVariant sender = decoded.value(QRV_Framework_SMS_OriginatingAddress_Key);
    // Without a sender the part cannot be told from another sender's part with the same reference,
    // so it is not filed.
    if (!QRV::isDictionary(sender)) return;
    const QVariantMap element = QRV_Framework_SMS_UDH_ConcatenationElement(
        decoded.value(QRV_Framework_SMS_UserDataHeader_Key).toMap());
    const qint64 reference = QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_ReferenceNumber_Key), -1);
    const qint64 segments = QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_MaxSegments_Key), 0);
    const qint64 segment = QRV::toInt64(element.value(QRV_Framework_SMS_UDH_00_CurrentSegment_Key), 0);
    // Segments count from 1, and this check keeps the slot index below within the vector: segment
    // 3 of 3 uses index 2, while segment 0 or 4 of 3 is turned away. A missing reference reads as
    // -1 and fails here too.
    if (reference < 0 || segments < 2 || segment < 1 || segment > segments) return;
    // Reference 42 in three parts gives "42:3:" followed by the sender. As the number of parts
    // belongs to the key, all parts under one key agree on the size of the vector.
    const QString key =
        QRV_Format("%@:%u:%@", reference, quint32(segments), Address_MakeString(sender.toMap()));
    std::vector<QString>& segmentIDs = MultipartRaws[key];
    // An empty string marks a part that has not come.
    if (segmentIDs.empty()) segmentIDs.resize(std::size_t(segments));
    QString& slot = segmentIDs[std::size_t(segment - 1)];
    // Another record already holds this slot. The first one met keeps it, and the other stays
    // without a completion mark, so a later pass files it anew once the first belongs to a
    // message. The set of reported keys keeps the log to one line per slot.
    if (!slot.isEmpty() && slot != id) {
        if (Reported.insert(QRV_Format("duplicate %@/%lld", key, segment)).second)
            QRV_Log(QRV_Log_Error, "Duplicate part of multipart SMS %@: part %lld came as %@ and as %@",
                    QRV_Framework_SMS_DescribeMultipartKey(key), segment, slot, id);
        return;
    }
    slot = id;
    MultipartDecoded[id] = decoded;
}

void QRV_Framework_Module_SMS_Assemble::PerformConcatenation() {
    // One time for the whole pass, so all groups are measured against the same moment.
    const QDateTime now = QRV_Clock::current().now();
    std::optional<QDateTime> nextDue;
    for (const auto& [key, segmentIDs] : MultipartRaws) {
        bool complete = true;
        std::vector<QVariantMap> parts;
        for (const QString& id : segmentIDs) {
            if (id.isEmpty()) {
                complete = false;
                break;
            }
            parts.push_back(MultipartDecoded[id]);
        }
        if (!complete) {
            // Tried before any waiting: parts that come after their message was stored incomplete
            // would otherwise wait on their own and end as a second message.
            if (JoinLateParts(key, segmentIDs)) continue;
            std::optional<QDateTime> first;
            for (const QString& id : segmentIDs) {
                if (id.isEmpty()) continue;
                const auto arrived = assembleArrivalOf(id);
                // The earliest arrival starts the wait, so a part that comes later does not
                // prolong it. Parts that came on Monday and Wednesday are both counted from
                // Monday.
                if (arrived && (!first || *arrived < *first)) first = arrived;
            }
            // When no part has a known arrival, the wait is counted from this pass.
            const QDateTime due = (first ? *first : now).addDays(QRV_Framework_SMS_IncompleteAfterDays);
            if (due <= now)
                StoreIncompleteSMS(key, segmentIDs);
            else if (!nextDue || due < *nextDue)
                nextDue = due;
            continue;
        }
        QRV_Log(QRV_Log_Trace, "%@", QStringList(segmentIDs.begin(), segmentIDs.end()));
        std::optional<QVariantMap> message = ConcatenateMessage(parts);
        if (!message) {
            if (Reported.insert(QStringLiteral("unjoinable ") + key).second)
                QRV_Log(QRV_Log_Error, "Unable to concatenate the parts %@ of multipart SMS %@",
                        QStringList(segmentIDs.begin(), segmentIDs.end()),
                        QRV_Framework_SMS_DescribeMultipartKey(key));
            continue;
        }
        // The IDs stand in segment order. JoinLateParts() relies on that order when it fits new
        // parts between old ones.
        message->insert(QRV_Framework_SMS_Raws_Key,
                        QVariant(QStringList(segmentIDs.begin(), segmentIDs.end())).toList());
        message->insert(QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Received));
        QRV_Log(QRV_Log_Trace, "-> %@", QRV_Framework_SMS_DescribeDecoded(*message));
        StoreNewSMS(std::move(*message));
    }
    // Called after every pass, also with no time at all, which stops a timer set for a group that
    // has since been completed.
    ScheduleIncomplete(nextDue);
}

void QRV_Framework_Module_SMS_Assemble::ScheduleIncomplete(const std::optional<QDateTime>& due) {
    // The timer is also the context object of the posted call, so Qt drops the call if the timer
    // is deleted before it runs.
    QRV_ClockTimer* timer = IncompleteTimer;
    if (!timer) return;
    // A pass may run on another thread (the benchmark's): the timer is armed on its own.
    QMetaObject::invokeMethod(timer, [timer, due] {
        if (!due) {
            timer->stop();
            return;
        }
        const QRV_Clock& clock = QRV_Clock::current();
        // Turns a time of day into one on the monotonic clock: due in 5 seconds at a monotonic
        // 100000 gives 105000. A time already past is taken as zero and fires at once. Should the
        // wall clock be changed meanwhile, the pass that follows works out the due time again and
        // sets the timer anew.
        timer->startAt(clock.monotonicMs() + std::max<qint64>(0, clock.now().msecsTo(*due)));
    });
}

void QRV_Framework_Module_SMS_Assemble::StoreIncompleteSMS(const QString& key,
                                                           const std::vector<QString>& segmentIDs) {
    // Two lists on purpose. This one has an entry for every segment, empty where a part is
    // missing, so a late part can be put in by index. The other has only the parts that came, as
    // an empty text among them would turn a message of pure octets into text. Parts "a" and "c" of
    // three give texts "a", "", "c", missing 2 and the user data "ac".
    QVariantList texts;
    QVariantList present;
    QVariantList missing;
    QStringList rawIDs;
    std::optional<QVariantMap> first;
    for (std::size_t i = 0; i < segmentIDs.size(); ++i) {
        const QString& id = segmentIDs[i];
        if (id.isEmpty()) {
            texts.append(QString());
            missing.append(qint64(i + 1));
            continue;
        }
        const QVariantMap& decoded = MultipartDecoded[id];
        // The lowest segment present supplies sender, time and coding scheme, which need not be
        // segment 1.
        if (!first) first = decoded;
        texts.append(assemblePartText(decoded));
        present.append(texts.last());
        rawIDs.append(id);
    }
    if (!first) return;
    QVariantMap message = InitFinalSMS(*first);
    message.insert(QRV_Framework_SMS_UserData_Key, assembleJoinTexts(present));
    message.insert(QRV_Framework_SMS_Raws_Key, QVariant(rawIDs).toList());
    message.insert(QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Received));
    // These three entries are what JoinLateParts() searches and updates, and what it removes once
    // the last part has come.
    message.insert(QRV_Framework_SMS_MissingParts_Key, missing);
    message.insert(QRV_Framework_SMS_MultipartKey_Key, key);
    message.insert(QRV_Framework_SMS_PartTexts_Key, texts);
    QRV_Log(QRV_Log_Milestone, "Parts %@ of SMS %@ did not come; storing the others", QVariant(missing),
            QRV_Framework_SMS_DescribeMultipartKey(key));
    // The parts waited for days: their time in the modem counts from their arrival, and nothing else
    // asks for the pass that takes them out of it.
    const auto rawNode = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    QStringList sources;
    for (const QString& id : rawIDs) {
        const auto raw = rawNode->GetNode(id);
        if (!raw) continue;
        // Has to come before StoreNewSMS(), which marks the same records without a start time: the
        // delete time set here from the arrival then stands, and the later call only adds the
        // completion mark.
        MarkRawDeletable(raw, QString(), assembleArrivalOf(id).value_or(QDateTime()));
        const QString source = raw->stringForKey(QRV_Framework_SMS_Raw_Source_Key);
        if (!source.isEmpty() && !sources.contains(source)) sources.append(source);
    }
    // The message is stored before the modems are asked to delete, so its text is kept before the
    // copies go.
    StoreNewSMS(std::move(message));
    if (const auto modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"))) {
        for (const QString& name : modems->GetChildrenKeys()) {
            const auto modem = modems->GetNode(name);
            if (!modem) continue;
            // Only a modem with a store among the sources of these parts is asked to delete.
            const bool holds = std::any_of(
                QRV_Framework_SMS_Store.begin(), QRV_Framework_SMS_Store.end(), [&](const QString& store) {
                    return sources.contains(QRV_Framework_SMS_Source_ID(modem, store));
                });
            if (holds) QRV_Framework_SMS_Delete_PerformDelete(modem);
        }
    }
}

// Looks for a message stored incomplete under the same key that lacks all the parts now present,
// and fills them in. The message keeps its ID and its other fields. False means that no such
// message exists and the group goes on waiting.
bool QRV_Framework_Module_SMS_Assemble::JoinLateParts(const QString& key,
                                                      const std::vector<QString>& segmentIDs) {
    // The numbers, counted from 1, of the parts this group has.
    QList<qint64> arriving;
    for (std::size_t i = 0; i < segmentIDs.size(); ++i)
        if (!segmentIDs[i].isEmpty()) arriving.append(qint64(i + 1));
    // Read before the messages are locked: "Raw Messages" is locked before them elsewhere.
    const auto rawNode = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    QStringList arrivingSources;
    for (const QString& id : segmentIDs) {
        const auto raw = id.isEmpty() ? nullptr : rawNode->GetNode(id);
        const QString source = raw ? raw->stringForKey(QRV_Framework_SMS_Raw_Source_Key) : QString();
        if (!source.isEmpty() && !arrivingSources.contains(source)) arrivingSources.append(source);
    }
    QString messageID;
    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    {
        std::lock_guard<std::recursive_mutex> nodeGuard(messages->NodeLock());
        for (const auto& [name, message] : messages->GetChildren()) {
            std::lock_guard<std::recursive_mutex> elementGuard(message->ElementLock());
            const QVariantMap& elements = message->GetElements();
            if (elements.value(QRV_Framework_SMS_MultipartKey_Key).toString() != key) continue;
            QVariantList missing = elements.value(QRV_Framework_SMS_MissingParts_Key).toList();
            QVariantList texts = elements.value(QRV_Framework_SMS_PartTexts_Key).toList();
            // The part texts are read and written by segment index below, so their number has to
            // agree with the slots.
            if (texts.size() != qsizetype(segmentIDs.size())) continue;
            // Only the parts it still misses: another message of the same reference has the others.
            const auto misses = [&](qint64 segment) {
                return std::any_of(missing.begin(), missing.end(),
                                   [&](const QVariant& m) { return QRV::equal(m, segment); });
            };
            // A message that misses 2 and 3 takes an arriving 2, but not a group of 1 and 2,
            // because it has its own part 1 already.
            if (!std::all_of(arriving.begin(), arriving.end(), misses)) continue;

            const QStringList oldRaws = elements.value(QRV_Framework_SMS_Raws_Key).toStringList();
            QStringList raws;
            // Walks the old IDs, which are in segment order but have no gaps for missing parts.
            // With four parts, 2 and 4 missing and old IDs A and C, an arriving B for segment 2
            // gives A, B, C; the text is joined from segments 1 to 3, and 4 stays missing.
            qsizetype next = 0;
            QVariantList present;
            for (std::size_t i = 0; i < segmentIDs.size(); ++i) {
                const qint64 segment = qint64(i + 1);
                if (arriving.contains(segment)) {
                    texts[qsizetype(i)] = assemblePartText(MultipartDecoded[segmentIDs[i]]);
                    raws.append(segmentIDs[i]);
                    present.append(texts[qsizetype(i)]);
                } else if (!misses(segment)) {
                    if (next < oldRaws.size()) raws.append(oldRaws[next++]);
                    present.append(texts[qsizetype(i)]);
                }
            }
            // Old IDs beyond the parts counted as present are kept at the end, so the message does
            // not lose track of a record.
            while (next < oldRaws.size())
                raws.append(oldRaws[next++]);
            // Shortened only now: the loop above asks this same list which parts were missing
            // before the new ones came.
            missing.erase(
                std::remove_if(missing.begin(), missing.end(),
                               [&](const QVariant& m) { return arriving.contains(QRV::toInt64(m)); }),
                missing.end());
            QStringList sources = elements.value(QRV_Framework_SMS_Sources_Key).toStringList();
            // Late parts may have come from another store or modem, so their sources are added to
            // the ones already known.
            for (const QString& source : std::as_const(arrivingSources))
                if (!sources.contains(source)) sources.append(source);
            message->setObject(assembleJoinTexts(present), QRV_Framework_SMS_UserData_Key);
            message->setObject(QVariant(raws).toList(), QRV_Framework_SMS_Raws_Key);
            if (!sources.isEmpty())
                message->setObject(QVariant(sources).toList(), QRV_Framework_SMS_Sources_Key);
            // The message is whole. Without its key it looks like any other, and a later group
            // with the same reference no longer finds it.
            if (missing.isEmpty()) {
                message->removeObjectForKey(QRV_Framework_SMS_MissingParts_Key);
                message->removeObjectForKey(QRV_Framework_SMS_MultipartKey_Key);
                message->removeObjectForKey(QRV_Framework_SMS_PartTexts_Key);
            } else {
                message->setObject(missing, QRV_Framework_SMS_MissingParts_Key);
                message->setObject(texts, QRV_Framework_SMS_PartTexts_Key);
            }
            messageID = name;
            break;
        }
    }
    if (messageID.isEmpty()) return false;
    // The records are marked after the locks on the messages are released, which keeps to the
    // order of raw records before messages. They now name the joined message, so the next pass
    // skips them.
    for (const QString& id : segmentIDs)
        if (!id.isEmpty())
            if (const auto raw = rawNode->GetNode(id)) MarkRawDeletable(raw, messageID);
    QRV_Log(QRV_Log_Milestone, "Late parts %@ joined SMS %@",
            QVariant(QVariantList(arriving.begin(), arriving.end())), messageID);
    QRV_Framework_SMS_Save_Perform(2.0);
    return true;
}

// Joins the parts, given in segment order, into one message with the fields of the first. Parts
// that share a usable alphabet are joined as bits and decoded together; others are joined as texts
// already decoded.
std::optional<QVariantMap>
QRV_Framework_Module_SMS_Assemble::ConcatenateMessage(const std::vector<QVariantMap>& parts) {
    if (parts.empty()) return std::nullopt;
    QVariantMap message = InitFinalSMS(parts.front());
    std::vector<int> alphabets;
    for (const QVariantMap& part : parts)
        alphabets.push_back(QRV_Framework_SMS_AlphabetForDCS(
            unsigned(QRV::toInt64(part.value(QRV_Framework_SMS_DataCodingScheme_Key)))));
    // A negative value means an alphabet whose bits cannot be joined, so it rules this way out
    // even when all parts share it.
    const bool oneAlphabet =
        alphabets.front() >= 0 &&
        std::all_of(alphabets.begin(), alphabets.end(), [&](int a) { return a == alphabets.front(); });
    if (oneAlphabet) {
        // The parts' bits joined: a character whose codes a sender split between two parts (a GSM escape
        // and its code) comes out whole.
        auto buffer = QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithSize(4096);
        for (const QVariantMap& part : parts) {
            const auto bits =
                QRV::objectAs<QRV_Framework_SMS_BitBuffer>(part.value(QRV_Framework_SMS_UserDataBits_Key));
            if (!bits) continue; // a part without text
            // The buffer belongs to the decoded part, which can be used again by a later pass, and
            // its position is part of its state. It is put back to the start before and after the
            // copy, so neither use depends on the other.
            bits->SetBitIndex(0);
            buffer->QRV_Framework_SMS_BitBuffer_Append(*bits, bits->BitCount());
            bits->SetBitIndex(0);
        }
        // After the appends the position equals the number of bits written, so it has to be read
        // before the rewind. Two parts of 153 characters at 7 bits give 1071 bits each and 2142 in
        // all.
        const quint32 total = buffer->BitIndex();
        buffer->SetBitIndex(0);
        if (total == 0) {
            // Nothing to decode: alphabet 1, 8-bit data, gives empty octets and the others an
            // empty text, so the kind of value still fits the alphabet.
            message.insert(QRV_Framework_SMS_UserData_Key,
                           alphabets.front() == 1 ? QVariant(QByteArray()) : QVariant(QString()));
        } else if (const auto text = QRV_Framework_SMS_BitBuffer_DecodePayloadWithAlphabet(
                       *buffer, alphabets.front(), total)) {
            // If the decoding gives nothing, the message has no user data entry, which differs
            // from an empty text.
            message.insert(QRV_Framework_SMS_UserData_Key, *text);
        }
        return message;
    }
    // Parts of different alphabets (a sender's own mix, or a part that is compressed): each part's own
    // text, joined; octets of an 8-bit part count as Latin-1 text beside the others.
    QString text;
    for (const QVariantMap& part : parts) {
        const QVariant value = part.value(QRV_Framework_SMS_UserData_Key);
        if (QRV::isString(value))
            text.append(value.toString());
        else if (QRV::isData(value))
            text.append(QString::fromLatin1(value.toByteArray()));
    }
    message.insert(QRV_Framework_SMS_UserData_Key, text);
    return message;
}

// The common end for single, complete and incomplete messages. It works on its own copy, adds an
// ID and the sources of the parts, stores the message and then marks its raw records.
QString QRV_Framework_Module_SMS_Assemble::StoreNewSMS(QVariantMap message) {
    // The ID is needed first, because it is also the completion mark on each record.
    const QString id = QRV_Framework_SMS_AddID(message);
    const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
    const QStringList rawIDs = message.value(QRV_Framework_SMS_Raws_Key).toStringList();
    QStringList sources;
    for (const QString& rawID : rawIDs) {
        const auto raw = raws->GetNode(rawID);
        if (!raw) continue;
        const QString source = raw->stringForKey(QRV_Framework_SMS_Raw_Source_Key);
        // Parts of one message can lie in different stores; each source is listed once, in the
        // order of the parts.
        if (!source.isEmpty() && !sources.contains(source)) sources.append(source);
    }
    // Arrays of the property-list kind, as the file keeps them.
    if (!sources.isEmpty()) message.insert(QRV_Framework_SMS_Sources_Key, QVariant(sources).toList());
    // Stored before its records are marked: a record marked first would count as done while no
    // message held its text.
    QRV_Framework_SMS_StoreMessage(message);
    for (const QString& rawID : rawIDs)
        if (const auto raw = raws->GetNode(rawID)) MarkRawDeletable(raw, id);
    QRV_Log(QRV_Log_Milestone, "Stored new SMS: %@", id);
    QRV_Framework_SMS_Save_Perform(2.0);
    return id;
}

// Returns whether the map is a status report at all, not whether a message was found for it; the
// optional flag tells whether a message changed. A report that fits no message is thus still a
// valid one.
bool QRV_Framework_Module_SMS_Assemble::ProcessStatusReportDecoded(const QVariantMap& decoded,
                                                                   const QString& imsi, bool* changed) {
    if (changed) *changed = false;
    const QVariant referenceValue = decoded.value(QRV_Framework_SMS_MessageReference_Key);
    if (!QRV::isNumber(referenceValue)) return false;
    const QVariant statusValue = decoded.value(QRV_Framework_SMS_ReportStatus_Key);
    // A report without a status has nothing to apply, but it is still a report.
    if (!QRV::isNumber(statusValue)) return true;
    const qint64 status = QRV::toInt64(statusValue);
    // The service centre is still trying.
    if (status >= 32 && status <= 63) return true;
    const qint64 reference = QRV::toInt64(referenceValue);
    // Status 0 to 31 means the message reached its end, and from 64 on it failed. With references
    // 12 and 13, a report for 13 with status 0 leaves 12 and -1, and with status 70 it leaves 12
    // and -2. As real references are not negative, the same report finds nothing the second time.
    const qint64 replacement = status <= 31 ? -1 : -2;
    const QString recipient = decoded.value(QRV_Framework_SMS_DestinationAddress_Key)
                                  .toMap()
                                  .value(QRV_Framework_SMS_Address_Number_Key)
                                  .toString();
    const QVariant discharge = decoded.value(QRV_Framework_SMS_DischargeTimestamp_Key);
    // References run from 0 to 255 and come round again: only a message sent lately can be meant.
    const QDateTime oldest = QRV_Clock::current().now().addDays(-QRV_Framework_SMS_StatusReportMaxAgeDays);

    const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
    std::lock_guard<std::recursive_mutex> nodeGuard(messages->NodeLock());
    // The search does not stop at a match: each outgoing message that passes all the tests below
    // takes the report.
    for (const auto& [name, message] : messages->GetChildren()) {
        std::lock_guard<std::recursive_mutex> elementGuard(message->ElementLock());
        const QVariantMap& elements = message->GetElements();
        if (!QRV::equal(elements.value(QRV_Framework_SMS_Type_Key), qint64(QRV_Framework_SMS_Type_Outgoing)))
            continue;
        const QVariant referencesValue = elements.value(QRV_Framework_SMS_MessageReferences_Key);
        if (!QRV::isArray(referencesValue)) continue;
        QVariantList references = referencesValue.toList();
        // A message sent in several parts has one reference for each, and a report settles a
        // single entry. The list is a copy, so the change counts only once it is written back.
        const auto found = std::find_if(references.begin(), references.end(),
                                        [&](const QVariant& r) { return QRV::equal(r, reference); });
        if (found == references.end()) continue;
        const QString sentWith = elements.value(QRV_Framework_SMS_Send_IMSI).toString();
        // Two SIMs can use the same reference at the same time. The check needs both identities;
        // if one is unknown, the other tests decide.
        if (!imsi.isEmpty() && !sentWith.isEmpty() && sentWith != imsi) continue;
        if (!recipientMatches(elements, recipient)) continue;
        const QVariant sent = elements.value(QRV_Framework_SMS_Sent_Key);
        // A message without a sent date is not ruled out by age.
        if (QRV::isDate(sent) && sent.toDateTime() < oldest) continue;
        *found = replacement;
        message->setObject(references, QRV_Framework_SMS_MessageReferences_Key);
        if (changed) *changed = true;
        if (QRV::isDate(discharge)) {
            const QVariant previous = elements.value(QRV_Framework_SMS_DischargeTimestamp_Key);
            // The latest time wins, whatever order the reports come in: 10:05 stays when a report
            // with 10:03 follows.
            if (!QRV::isDate(previous) || previous.toDateTime() < discharge.toDateTime())
                message->setObject(discharge, QRV_Framework_SMS_DischargeTimestamp_Key);
        }
    }
    return true;
}

// Handles one pushed report: decode it, apply it, remove the element and acknowledge. The IMSI
// comes straight from the modem node, so no source ID has to be resolved.
void QRV_Framework_Module_SMS_Assemble::ProcessCDSMessage(const QRV_Framework_StorageRef& modem,
                                                          const QVariant& value) {
    // A value that is not a dictionary carries no report; nothing is removed or acknowledged for
    // it.
    if (!QRV::isDictionary(value) || !modem) return;
    const QVariant data = value.toMap().value(QRV_Framework_SMS_Raw_Data_Key);
    const auto decoded = QRV::isData(data) ? QRV_Framework_SMS_Decode(data.toByteArray()) : std::nullopt;
    if (decoded) QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_SMS_DescribeDecoded(*decoded));
    if (!decoded ||
        !ProcessStatusReportDecoded(*decoded, modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key)))
        QRV_Log(QRV_Log_Error, "Not a status report (%@)", QRV_Framework_SMS_DescribeRaw(value.toMap()));
    else
        QRV_Framework_SMS_Save_Perform(2.0);
    // Removed whether or not the report could be used, so it does not stay on the node as if it
    // were still to be handled.
    modem->removeObjectForKey(CDSKey);
    // Stays in force until the function returns, so it covers the acknowledgement below, which is
    // sent for an unreadable report as well.
    QRV_Framework_ScopedModem scoped(modem);
    QRV_Framework_SMS_AcknowledgeDelivery(modem);
}
