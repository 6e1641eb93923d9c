/*
 * Sends outgoing messages part by part as PDUs with "AT+CMGS", on a thread of its own. Work
 * arrives either as a command queued by QRV_Framework_SMS_Send or through a change of SIM state or
 * registration on a modem node, which makes TryOutboxSends go through the outbox. Both paths meet
 * in SendWithModem, which makes the modem the current one and lets SendMessage, SendMessagePart
 * and TrySendMessagePart work downwards from message to part to a single attempt with one service
 * centre. Progress lives in the message's node (parts left, references, SIM, uncertain mark), so a
 * later attempt goes on where the last one ended. The three part results steer everything: only a
 * refusal lets another centre be tried, as a part of unknown fate could otherwise arrive twice.
 */
#include "Modules/SMS/QRV_Framework_Module_SMS_Send.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Modules/QRV_Framework_Network_Keys.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_WaitDevice.h"
#include "Modules/SMS/QRV_Framework_Module_CSCA.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Parse.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QThread>

#include <algorithm>
#include <atomic>

namespace {

const QString SendSMSCommand = QStringLiteral("Send SMS");
const QString SendSMS_MessageID = QStringLiteral("Message ID");
const QString SendSMS_Modem = QStringLiteral("Modem");
const QString SendReply_MessageKey = QStringLiteral("Message");
const QString SendStatus_Status = QStringLiteral("Status");
const QString SendStatus_Parts = QStringLiteral("Parts");
const QString SendStatus_Count = QStringLiteral("Count");

// Atomic because SetTimeouts may be called on another thread than the one sending; the values are
// read anew at each use. The first bounds a single "AT+CMGS", the second both the wait for the SMS
// function and the query of the modem's service centre.
std::atomic<double> sendTimeoutSeconds{120.0};
std::atomic<double> waitTimeoutSeconds{60.0};

// The slot is read and written with QRV_Framework_GlobalMutex held, by Init, Instance and _Reset
// alike; a new user must take it too.
std::shared_ptr<QRV_Framework_Module_SMS_Send>& sendInstanceSlot() {
    static std::shared_ptr<QRV_Framework_Module_SMS_Send> instance;
    return instance;
}

// Waits until the current modem's SMS function answers, giving up after the time-out or when the modem goes.
bool waitForSMSReady() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return false;
    const auto deadline = QRV_Clock::current().now().addMSecs(qint64(waitTimeoutSeconds.load() * 1000.0));
    for (;;) {
        // Asked before the deadline is looked at, so even a time-out of 0 gives the modem one
        // chance to answer.
        if (QRV_Framework_WaitDevice_SMS(false)) return true;
        if (QRV_Clock::current().now() >= deadline) return false;
        if (!QRV_Framework_Modem_PauseOneSecond(modem)) return false;
    }
}

// Registration states of "+CREG": 1 is the home network, 5 is roaming. Others, such as 2
// (searching) or 3 (denied), do not count, and the message waits in the outbox.
bool isRegistered(const QRV_Framework_StorageRef& modem) {
    const QVariant creg = modem->objectForKey(QRV_Framework_Network_CREG_Key);
    return QRV::equal(creg, 1) || QRV::equal(creg, 5);
}

// The preference's name is itself a format that takes the IMSI, so each SIM has its own remembered
// centre.
QString serviceCenterPreferenceKey(const QString& imsi) {
    return QRV_Format(QRV_Framework_Preferences_SMS_ServiceCenter.toUtf8().constData(), imsi);
}

} // namespace

// Replaces the whole status dictionary, so progress figures vanish with the next status that has
// none. "Parts" is the total and "Count" the part being sent, from 1: the second of three parts
// gives Parts 3, Count 2.
void SetMessageStatus(const QRV_Framework_StorageRef& message, int status, int parts, int count) {
    QRV_Assert(message);
    QVariantMap value{{SendStatus_Status, qint64(status)}};
    if (parts > 0) {
        value.insert(SendStatus_Parts, qint64(parts));
        value.insert(SendStatus_Count, qint64(count));
    }
    message->setObject(value, QRV_Framework_SMS_SendStatus_Key);
}

// Runs on the caller's thread and sends nothing itself: it marks the message and queues a command.
// The message must exist. One that has its sent time is only marked done again, so asking twice
// does not send twice.
void QRV_Framework_SMS_Send(const QString& messageID, const QString& serviceCenter) {
    const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(messageID);
    QRV_AssertObject(message != nullptr, messageID);
    if (message->objectForKey(QRV_Framework_SMS_Sent_Key).isValid()) {
        SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Done);
        return;
    }
    SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Queued);
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const auto sender = QRV_Framework_Module_SMS_Send::Instance();
    if (!modem || !sender) {
        SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Failure);
        return;
    }
    // Kept in the message, not in the command, because SendWithModem reads it from there; outbox
    // attempts made later therefore use the same centre.
    if (!serviceCenter.isEmpty()) message->setObject(serviceCenter, QRV_Framework_SMS_Send_ServiceCenter);
    // The user asks again: a part whose fate was unknown may go once more.
    message->removeObjectForKey(QRV_Framework_SMS_SendUncertain_Key);
    // The modem travels with the command, since the current modem belongs to the calling thread
    // and the sender thread has to make it current for itself.
    sender->QRV_Framework_Thread_RunCommandWithoutReply({{QStringLiteral("Command"), SendSMSCommand},
                                                         {SendSMS_MessageID, messageID},
                                                         {SendSMS_Modem, QRV::wrap(modem)}});
}

bool QRV_Framework_Module_SMS_Send::QRV_Framework_Init() {
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        if (sendInstanceSlot()) return true;
    }
    auto sender = std::make_shared<QRV_Framework_Module_SMS_Send>();
    // Launched with the mutex free and put into the slot only after it started, so Instance never
    // hands out a sender whose launch failed.
    if (!sender->QRV_Framework_Thread_Launch()) return false;
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    sendInstanceSlot() = sender;
    return true;
}

void QRV_Framework_Module_SMS_Send::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Module_SMS_Send");
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Module_SMS_Send::QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}

std::shared_ptr<QRV_Framework_Module_SMS_Send> QRV_Framework_Module_SMS_Send::Instance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    return sendInstanceSlot();
}

void QRV_Framework_Module_SMS_Send::_Reset() {
    std::shared_ptr<QRV_Framework_Module_SMS_Send> sender;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        // Taken out of the slot first, so Instance answers null from here on, while the local
        // reference keeps the object alive until its thread has ended. The wait below runs without
        // the mutex: the thread could not finish if it needed a mutex held here.
        sender = std::move(sendInstanceSlot());
    }
    if (!sender) return;
    sender->QRV_Framework_Thread_Quit();
    if (QThread* system = sender->GetSystemThread()) system->wait();
}

void QRV_Framework_Module_SMS_Send::SetTimeouts(double sendSeconds, double waitSeconds) {
    sendTimeoutSeconds = sendSeconds;
    waitTimeoutSeconds = waitSeconds;
}

bool QRV_Framework_Module_SMS_Send::QRV_Framework_Thread_Setup() {
    if (!QRV_Framework_Thread::QRV_Framework_Thread_Setup()) return false;
    // Created rather than looked up, so the subscriptions can be made before any modem is present.
    // A change of any of the three keys in a child is an occasion to try the outbox; whether the
    // modem can send is decided there.
    const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
    for (const QString& key :
         {QRV_Framework_SIM_State_Key, QRV_Framework_Network_CREG_Key, QRV_Framework_Network_CREGCell_Key})
        Subscriptions.push_back(modems->SubscribeForChildren(key));
    return true;
}

void QRV_Framework_Module_SMS_Send::QRV_Framework_Thread_Cleanup() {
    Subscriptions.clear();
    QRV_Framework_Thread::QRV_Framework_Thread_Cleanup();
}

void QRV_Framework_Module_SMS_Send::QRV_Framework_Storage_NotificationFor_Value(
    const QRV_Framework_StorageRef& node, const QString& element, const QVariant& value) {
    // The message service is selected anew once the SIM is ready again (the modem may have been reset).
    if (element == QRV_Framework_SIM_State_Key && !QRV::equal(value, QRV_Framework_SIM_State_Ready))
        std::erase_if(ServiceSelected, [&](const std::weak_ptr<QRV_Framework_Storage>& selected) {
            // The list holds weak references, so it keeps no modem node alive; entries whose node
            // has gone are dropped along with the one that changed.
            const QRV_Framework_StorageRef held = selected.lock();
            return !held || held == node;
        });
    if (node) TryOutboxSends(node);
}

bool QRV_Framework_Module_SMS_Send::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    // The base class gets the package first, for the commands it knows itself; NO at the end means
    // that neither knew it.
    if (QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package)) return true;
    const QVariantMap command = QRV_Framework_Thread_PackageCommand(package);
    if (!QRV::equal(command.value(QStringLiteral("Command")), SendSMSCommand)) return false;
    const QString id = command.value(SendSMS_MessageID).toString();
    const auto modem = QRV::objectAs<QRV_Framework_Storage>(command.value(SendSMS_Modem));
    const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(id);
    // The sent time is looked at again because an outbox pass may have sent the message while the
    // command was queued. CheckMessageCIMI stands last because it can bind the message to the SIM,
    // which must not happen when nothing would be sent.
    if (message && modem && !message->objectForKey(QRV_Framework_SMS_Sent_Key).isValid() &&
        CheckMessageCIMI(message, modem))
        SendWithModem(message, id, modem);
    // Answered whether or not anything was sent. The reply carries just the message's node (null
    // when it no longer exists); the outcome is in the node's send status.
    QRV_Framework_Thread_SendReply(
        QVariantMap{{SendReply_MessageKey, message ? QRV::wrap(message) : QVariant()}}, package);
    return true;
}

// Builds what is typed at the modem's prompt: service centre, then TPDU, in hex, ended by Ctrl-Z.
// Answers nothing when the centre's number cannot be encoded or the text gets too long, which the
// caller treats as a refusal.
std::optional<QByteArray> QRV_Framework_Module_SMS_Send::MakeSendText(const QByteArray& tpdu,
                                                                      const QVariantMap& serviceCenter) {
    // A centre length of 0 tells the modem to use the centre stored in it; this prefix stays when
    // the default centre is asked for.
    QByteArray prefix(1, '\0');
    if (serviceCenter.value(QRV_Framework_SMS_Address_Number_Key).toString() !=
        QRV_Framework_SMS_DefaultServiceCenter) {
        QByteArray octets;
        if (QRV_Framework_SMS_EncodeNumber(serviceCenter, octets) == 0) return std::nullopt;
        // TS 27.005 counts the octets of type and digits where the TP address counts the digits.
        const int digits = quint8(octets[0]);
        // Two digits share an octet and the type takes one more: 11 digits give (11 + 1) / 2 + 1 =
        // 7, and 12 digits give 7 as well.
        octets[0] = char((digits + 1) / 2 + 1);
        prefix = octets;
    }
    QByteArray text = (prefix + tpdu).toHex().toUpper();
    // Hex text has an even length, so at most 510 characters pass, which is 255 octets including
    // the service centre. The Ctrl-Z is appended afterwards and not counted.
    if (text.size() > 511) return std::nullopt;
    text.append('\x1A');
    return text;
}

// One attempt with one centre. Refused means the part did not go out and may be tried elsewhere;
// Uncertain means it may have gone out. The reference is assigned only for Sent, and callers must
// still allow for its being absent.
QRV_Framework_Module_SMS_Send::PartResult
QRV_Framework_Module_SMS_Send::TrySendMessagePart(const QByteArray& tpdu, const QVariantMap& serviceCenter,
                                                  std::optional<int>& reference) {
    QRV_Log(QRV_Log_Calls, "%@", serviceCenter);
    // Waits for the SMS function before the modem lock is taken, as the wait can last as long as
    // the whole time-out and would keep the modem's other threads out.
    if (!QRV_Framework_GetModem_Thread() || !waitForSMSReady()) return PartResult::Refused;
    const std::optional<QByteArray> text = MakeSendText(tpdu, serviceCenter);
    if (!text) {
        QRV_Log(QRV_Log_Error, "Service centre cannot be encoded: %@", serviceCenter);
        return PartResult::Refused;
    }
    QRV_Framework_ATReply reply;
    {
        // Held from here to the reply, so that no other thread's command comes between choosing
        // PDU mode and the send that relies on it.
        QRV_Framework_Modem_ScopedLock lock;
        // Once per modem while its SIM stays ready, not before every part.
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        const bool selected = std::any_of(
            ServiceSelected.begin(), ServiceSelected.end(),
            [&](const std::weak_ptr<QRV_Framework_Storage>& node) { return node.lock() == modem; });
        // Any reply counts, a refusal included, so a modem without phase 2+ is not asked before
        // each part. Without a reply the modem is not listed and the next part asks again.
        if (!selected && QRV_Framework_Modem_Send("AT+CSMS=1").hasReply()) ServiceSelected.push_back(modem);
        QRV_Framework_Modem_Send("AT+CMGF=0");
        // Both scoped objects must outlive the command below: the first supplies the PDU when the
        // modem prompts with "> ", the second gives this one command its longer wait and ends with
        // the block.
        QRV_Framework_Modem_ScopedModemPrompt prompt("> ", *text);
        QRV_Framework_Modem_ScopedTimeout timeout(sendTimeoutSeconds.load());
        // The length counts the octets of the TPDU alone, without the service centre and not in
        // hex characters: a TPDU of 20 octets behind an 8-octet centre is 56 characters of text,
        // yet is announced as 20.
        reply = QRV_Framework_Modem_Send(QRV_Format("AT+CMGS=%d", int(tpdu.size())).toLatin1());
    }
    if (reply.isOK()) {
        reference = QRV_Framework_SMS_ParseCMGS(reply.informationLines());
        return PartResult::Sent;
    }
    if (!reply.hasReply() || reply.finalLine() == "TIMEOUT") {
        QRV_Log(QRV_Log_Error, "No answer to the SMS: it may have been sent");
        return PartResult::Uncertain;
    }
    return PartResult::Refused;
}

// The centre the profile of the current modem's SIM names; nothing when there is no modem, IMSI,
// profile or number.
std::optional<QVariantMap> QRV_Framework_Module_SMS_Send::QueryProfileSC() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    const QString imsi = modem ? modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key) : QString();
    if (imsi.isNull()) return std::nullopt;
    const QVariant profile = QRV_Framework_GetProfile(imsi);
    if (!QRV::isDictionary(profile)) return std::nullopt;
    const QString number = profile.toMap().value(QRV_Framework_Proflle_ServiceCenter_Key).toString();
    if (number.isEmpty()) return std::nullopt;
    return QVariantMap{{QRV_Framework_SMS_Address_Number_Key, number}};
}

// Looks in the modem's node first, then in the preferences under the SIM's IMSI. What the
// preferences give is copied to the node, so the next part finds it there.
std::optional<QVariantMap> QRV_Framework_Module_SMS_Send::RememberedServiceCenter() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return std::nullopt;
    const QVariant record = modem->objectForKey(QRV_Framework_SMS_Modem_ServiceCenter_Key);
    if (QRV::isDictionary(record)) return record.toMap();
    const QString imsi = modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key);
    if (imsi.isNull() || !QRV_Framework_Preferences) return std::nullopt;
    const QVariant saved = QRV_Framework_Preferences->objectForKey(serviceCenterPreferenceKey(imsi));
    if (!QRV::isDictionary(saved) ||
        !QRV::isString(saved.toMap().value(QRV_Framework_SMS_Address_Number_Key)))
        return std::nullopt;
    modem->setObject(saved, QRV_Framework_SMS_Modem_ServiceCenter_Key);
    return saved.toMap();
}

// Stored twice: in the node for the parts that follow, in the preferences for a later start.
// Without an IMSI only the node gets it.
void QRV_Framework_Module_SMS_Send::RememberServiceCenter(const QVariantMap& record) {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    modem->setObject(record, QRV_Framework_SMS_Modem_ServiceCenter_Key);
    const QString imsi = modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key);
    if (!imsi.isNull() && QRV_Framework_Preferences)
        QRV_Framework_Preferences->setObject(record, serviceCenterPreferenceKey(imsi));
}

// Both copies have to go; with the preference left, RememberedServiceCenter would bring the
// refused centre straight back.
void QRV_Framework_Module_SMS_Send::ForgetServiceCenter() {
    const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
    if (!modem) return;
    modem->removeObjectForKey(QRV_Framework_SMS_Modem_ServiceCenter_Key);
    const QString imsi = modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key);
    if (!imsi.isNull() && QRV_Framework_Preferences)
        QRV_Framework_Preferences->removeObjectForKey(serviceCenterPreferenceKey(imsi));
}

// A centre given with the message is used alone, with no fallback and without being remembered.
// Otherwise the order is the remembered centre, the one the modem reports, the modem's default and
// the profile's, and the first result other than a refusal ends the search.
QRV_Framework_Module_SMS_Send::PartResult
QRV_Framework_Module_SMS_Send::SendMessagePart(const QByteArray& tpdu, const QString& givenServiceCenter,
                                               std::optional<int>& reference) {
    if (!givenServiceCenter.isEmpty())
        return TrySendMessagePart(tpdu, {{QRV_Framework_SMS_Address_Number_Key, givenServiceCenter}},
                                  reference);
    std::optional<QVariantMap> failed;
    if (const std::optional<QVariantMap> remembered = RememberedServiceCenter()) {
        const PartResult result = TrySendMessagePart(tpdu, *remembered, reference);
        if (result != PartResult::Refused) return result;
        // The centre may have changed (another SIM contract, a number taken out of service): look again.
        QRV_Log(QRV_Log_Milestone, "Service centre %@ failed; trying the others", *remembered);
        ForgetServiceCenter();
        failed = remembered;
    }
    // Functions rather than values, so a source is asked only when those before it did not help;
    // the first one queries the modem and may take the whole wait time-out.
    std::vector<std::function<std::optional<QVariantMap>()>> chain = {
        [] { return QRV_Framework_Module_CSCA::QueryCSCA(waitTimeoutSeconds.load()); },
        [] {
            return std::optional<QVariantMap>(
                QVariantMap{{QRV_Framework_SMS_Address_Number_Key, QRV_Framework_SMS_DefaultServiceCenter}});
        },
        [] { return QueryProfileSC(); },
    };
    for (const auto& next : chain) {
        const std::optional<QVariantMap> record = next();
        // Passes over a source that has nothing, or that names the same record as the remembered
        // centre refused a moment ago.
        if (!record || (failed && QRV::equal(*record, *failed))) continue;
        const PartResult result = TrySendMessagePart(tpdu, *record, reference);
        // Only a centre that took a part is remembered. That may be the default entry too, which
        // then comes first for the next part.
        if (result == PartResult::Sent) RememberServiceCenter(*record);
        if (result != PartResult::Refused) return result;
    }
    return PartResult::Refused;
}

// Sends the parts still left, in order, and stops at the first that fails. A sent part becomes an
// empty entry: if the second of three is refused, the list is left as empty, 2, 3 and the next
// call starts with part 2. A message without a parts list fails; one whose entries are all empty
// counts as sent.
bool QRV_Framework_Module_SMS_Send::SendMessage(const QRV_Framework_StorageRef& message,
                                                const QString& givenServiceCenter) {
    const QVariant partsValue = message->objectForKey(QRV_Framework_SMS_SendParts_Key);
    bool sent = false;
    if (QRV::isArray(partsValue)) {
        QVariantList parts = partsValue.toList();
        const int count = int(parts.size());
        sent = true;
        for (int i = 0; i < count; ++i) {
            const QByteArray tpdu = parts[i].toByteArray();
            if (tpdu.isEmpty()) continue;
            SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Sending, count, i + 1);
            std::optional<int> reference;
            const PartResult result = SendMessagePart(tpdu, givenServiceCenter, reference);
            if (result == PartResult::Sent) {
                const QVariant references = message->objectForKey(QRV_Framework_SMS_MessageReferences_Key);
                // The references let the assembler match status reports to this message. They are
                // collected only when the message already has a list for them and the modem named
                // one.
                if (QRV::isArray(references) && reference) {
                    QVariantList list = references.toList();
                    list.append(qint64(*reference));
                    message->setObject(list, QRV_Framework_SMS_MessageReferences_Key);
                }
                // Emptied, stored and a save requested before the next part is tried, so that
                // neither a later failure nor a restart makes this part go out again.
                parts[i] = QByteArray();
                message->setObject(parts, QRV_Framework_SMS_SendParts_Key);
                QRV_Framework_SMS_Save_Perform(2.0);
                continue;
            }
            // Makes TryOutboxSends leave the message alone, since repeating the part could deliver
            // it twice. Only a new request through QRV_Framework_SMS_Send takes the mark away.
            if (result == PartResult::Uncertain)
                message->setObject(QRV::boolean(true), QRV_Framework_SMS_SendUncertain_Key);
            sent = false;
            break;
        }
    }
    if (sent) {
        // The presence of this time is what marks a message as sent for the request, the queued
        // command and the outbox pass.
        message->setObject(QRV_Clock::current().now(), QRV_Framework_SMS_Sent_Key);
        SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Done);
        message->removeObjectForKey(QRV_Framework_SMS_SendFailCount_Key);
    } else {
        SetMessageStatus(message, QRV_Framework_SMS_SendStatus_Failure);
        // Counts failed attempts at the message, not failed parts; a success removes the count.
        message->setObject(QRV::toInt64(message->objectForKey(QRV_Framework_SMS_SendFailCount_Key)) + 1,
                           QRV_Framework_SMS_SendFailCount_Key);
    }
    return sent;
}

// More than a check: a message not yet bound to a SIM is bound to this modem's and the answer is
// YES. From then on only that SIM may send it, so all its parts come from the same subscriber. A
// modem whose IMSI is not known gets NO.
bool QRV_Framework_Module_SMS_Send::CheckMessageCIMI(const QRV_Framework_StorageRef& message,
                                                     const QRV_Framework_StorageRef& modem) {
    const QString imsi = modem ? modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key) : QString();
    if (imsi.isEmpty()) return false;
    const QVariant bound = message->objectForKey(QRV_Framework_SMS_Send_IMSI);
    if (!QRV::isString(bound)) {
        message->setObject(imsi, QRV_Framework_SMS_Send_IMSI);
        QRV_Framework_SMS_Save_Perform(2.0);
        return true;
    }
    return bound.toString() == imsi;
}

QRV_Framework_StorageRef QRV_Framework_Module_SMS_Send::FindModemForSIM(const QString& imsi) {
    const auto modems = QRV_Framework_Storage::Class_GetNode(QStringLiteral("/Modems"));
    if (!modems) return nullptr;
    QStringList names = modems->GetChildrenKeys();
    std::sort(names.begin(), names.end());
    // Goes through the sorted names from the end, so if two nodes carry the same IMSI, the one
    // whose name sorts last is chosen whatever order the children come in.
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        const auto modem = modems->GetNode(*it);
        if (modem && modem->stringForKey(QRV_Framework_SMS_Modem_IMSI_Key) == imsi) return modem;
    }
    return nullptr;
}

// The common path of queued commands and outbox passes. The modem's node shows the message's ID
// while the attempt runs, and the ID is removed whatever the outcome.
bool QRV_Framework_Module_SMS_Send::SendWithModem(const QRV_Framework_StorageRef& message,
                                                  const QString& messageID,
                                                  const QRV_Framework_StorageRef& modem) {
    modem->setObject(messageID, QRV_Framework_SMS_Modem_SendingSMS_Key);
    bool sent = false;
    {
        // The functions below take the modem from QRV_Framework_GetModem, so it has to be the
        // current one for the whole attempt.
        QRV_Framework_ScopedModem scoped(modem);
        sent = SendMessage(message, message->stringForKey(QRV_Framework_SMS_Send_ServiceCenter));
    }
    modem->removeObjectForKey(QRV_Framework_SMS_Modem_SendingSMS_Key);
    if (sent) {
        message->setObject(QRV_Framework_SMS_Folder_Sent, QRV_Framework_SMS_DefaultFolder_Key);
        // Holds saves back while the message changes folders, so the file does not catch it
        // halfway. Adding before removing means the message is in at least one folder throughout.
        // The block ends before the save below is requested.
        QRV_Framework_SMS_Save_ScopedBlock block;
        QRV_Framework_SMS_Folders::AddMessage_toFolder(messageID, QRV_Framework_SMS_Folder_Sent);
        QRV_Framework_SMS_Folders::RemoveMessage_fromFolder(messageID, QRV_Framework_SMS_Folder_Outbox);
    }
    // Also after a failure, because the fail count, the uncertain mark and the parts already sent
    // have to be kept.
    QRV_Framework_SMS_Save_Perform(2.0);
    return sent;
}

// With a modem, tries the messages bound to its SIM and those not bound yet. With a null one, each
// bound message goes to the modem that holds its SIM, and unbound messages are left alone.
void QRV_Framework_Module_SMS_Send::TryOutboxSends(const QRV_Framework_StorageRef& modem) {
    QRV_Log(QRV_Log_Trace, "%@", modem ? QVariant(modem->GetNodeName()) : QVariant());
    const auto outbox = QRV_Framework_SMS_GetFolder(QRV_Framework_SMS_Folder_Outbox);
    if (!outbox) return;
    QStringList ids = outbox->GetChildrenKeys();
    // Oldest first: a reply must not reach its recipient before the message it answers.
    std::sort(ids.begin(), ids.end(),
              [](const QString& a, const QString& b) { return QRV_framework_SMS_CompareIDs(a, b) < 0; });
    // Modems already found in this pass, by IMSI, which spares searching the modem nodes for every
    // message of the same SIM. An IMSI without a modem is not entered.
    std::map<QString, QRV_Framework_StorageRef> modems;
    for (const QString& id : ids) {
        const QRV_Framework_StorageRef message = QRV_Framework_SMS_GetMessage(id);
        if (!message || message->objectForKey(QRV_Framework_SMS_Sent_Key).isValid() ||
            QRV::toBool(message->objectForKey(QRV_Framework_SMS_SendUncertain_Key)))
            continue;
        QRV_Framework_StorageRef target;
        const QString imsi = message->stringForKey(QRV_Framework_SMS_Send_IMSI);
        if (!imsi.isEmpty()) {
            if (const auto found = modems.find(imsi); found != modems.end()) {
                target = found->second;
            } else if (!modem) {
                target = FindModemForSIM(imsi);
            } else if (CheckMessageCIMI(message, modem)) {
                target = modem;
            }
            if (target) modems[imsi] = target;
        } else if (modem && CheckMessageCIMI(message, modem)) {
            // By now the message is bound to this modem's SIM, so later passes will not give it to
            // another.
            target = modem;
        }
        // Looked at for each message and not once per pass, as a send can take minutes and the SIM
        // or the network may be lost meanwhile. A message passed over here stays in the outbox.
        if (!target ||
            !QRV::equal(target->objectForKey(QRV_Framework_SIM_State_Key), QRV_Framework_SIM_State_Ready) ||
            !isRegistered(target))
            continue;
        // The result is not needed: a failure does not hold up the messages after it, and a
        // refused message is tried again at a later pass.
        SendWithModem(message, id, target);
    }
}
