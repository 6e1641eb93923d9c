// What the tests of the SMS engine over the simulated modem share: PDUs built here (without the codec
// under test), and a rig with the SMS store loading and saving into the test's own HOME, the assembler
// and delete threads, and an AT modem whose receive thread and combined modules run as the modem start
// would launch them.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Devices/QRV_Framework_Thread_Device_Base.h"
#include "Modules/SMS/QRV_Framework_Module_CPMS.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Receive.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Modules/SMS/SMSStoreTestKit.h"
#include "support/ModemModulesTestRig.h"
#include "support/StorageElements.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <atomic>
#include <functional>
#include <memory>

namespace SMSModemTestKit {

inline const QString kIMSI = QStringLiteral("262011234567890");
inline const QString kIMEI = QStringLiteral("351234567890123");

inline QByteArray hexOctet(int value) {
    return QByteArray::number(value, 16).rightJustified(2, '0').toUpper();
}

// An SMS-DELIVER from +4917012345 in UCS2 (or 8-bit data with dcs 4), as one part or as part seq of
// total with concatenation reference ref. No service-centre address ("00").
inline QByteArray deliverPdu(const QString& text, int ref = -1, int total = 1, int seq = 1, int dcs = 8,
                             const QByteArray& sender = "0A919471103254") {
    QByteArray ud;
    if (dcs == 8) {
        for (const QChar c : text) {
            ud.append(char(c.unicode() >> 8));
            ud.append(char(c.unicode() & 0xFF));
        }
    } else {
        ud = text.toLatin1();
    }
    QByteArray header;
    if (ref >= 0) header = QByteArray::fromHex("050003") + char(ref) + char(total) + char(seq);
    const QByteArray first = ref >= 0 ? "40" : "00";
    return "00" + first + sender + "00" + hexOctet(dcs) + "32105221000040" +
           hexOctet(int(header.size() + ud.size())) + (header + ud).toHex().toUpper();
}

inline ModemScenario smsScenario() {
    ModemScenario s = ModemThreadTestRig::twoPortScenario();
    s.smsStorages = {
        {QStringLiteral("SM"), 20, 1}, {QStringLiteral("ME"), 100, 1}, {QStringLiteral("SR"), 10, 1}};
    s.imsi = kIMSI;
    return s;
}

inline int childCount(int index) {
    return QRV_Framework_SMS_GetStorage(index)->GetChildCount();
}

// The bound of a wait, only ever reached by a test that fails: a wait ends with what it waits for. It
// leaves room for a loaded machine, where an assembler pass or a filing waits for a save's write to reach
// the disk (several seconds when other programs write a lot).
inline constexpr int kWaitBoundMs = 60000;

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitBoundMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

// Whether every record of the store has reached the user file.
inline bool everythingSaved() {
    for (const int index : {QRV_Framework_SMS_Storage_Raw, QRV_Framework_SMS_Storage_Messages}) {
        const auto node = QRV_Framework_SMS_GetStorage(index);
        for (const QString& name : node->GetChildrenKeys())
            if (const auto child = node->GetNode(name); child && child->_DirtyElements()) return false;
    }
    return true;
}

// Writes the store now and waits for the write (and for one asked for meanwhile); NO when one failed.
inline bool saveNow() {
    QRV_Framework_SMS_Save_Perform(0.0);
    return QRV_Framework_SMS_Save_Wait(120.0) && waitUntil(everythingSaved);
}

// Waits until the thread has handled everything queued for it so far.
inline bool handledQueue(const QRV_Framework_ThreadRef& thread) {
    if (!thread) return false;
    const auto done = std::make_shared<std::atomic<bool>>(false);
    thread->QRV_Framework_Thread_Invoke([done] { *done = true; });
    return waitUntil([&] { return done->load(); }, 2 * kWaitBoundMs);
}

// Whether the message is filed in the folder once the assembler, which files new messages, has handled
// what was queued for it (a message stored before the call has been announced to it).
inline bool filedIn(const QString& folder, const QString& id) {
    if (!handledQueue(QRV_Framework_Module_SMS_Assemble::Instance())) return false;
    const auto node = QRV_Framework_SMS_GetFolder(folder);
    return node && node->hasChild(id);
}

// Whether the outgoing message is filed for sending once the assembler has handled what was queued for it:
// in the Outbox, or already in "Sent" (the send thread files it there before it takes it out of the
// Outbox) when a registration or SIM change the send thread had still to handle sent it at once.
inline bool filedForSending(const QString& id) {
    if (filedIn(QRV_Framework_SMS_Folder_Outbox, id)) return true;
    const auto sent = QRV_Framework_SMS_GetFolder(QRV_Framework_SMS_Folder_Sent);
    return sent && sent->hasChild(id);
}

class SMSModemTest : public ::testing::Test {
protected:
    void SetUp() override {
        SMSStoreTestKit::startFramework();
        QRV_Framework_Module_CPMS::RegisterModule();
        SMSStoreTestKit::loadAndStartSaving();
        ASSERT_TRUE(QRV_Framework_Module_SMS_Assemble::QRV_Framework_Init());
        ASSERT_TRUE(QRV_Framework_SMS_Delete::QRV_Framework_Init());
    }
    void TearDown() override {
        stopModem();
        QRV_Framework_SMS_Delete::_Reset();
        QRV_Framework_Module_SMS_Assemble::_Reset();
        QRV_Framework_SMS_Save::_Reset();
    }

    // Starts the modem with its combined thread, sets the identities and the SIM ready, and starts the
    // receive thread; waits until its set-up has read the stores.
    void startModem(const ModemScenario& scenario = smsScenario()) {
        rig = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        ASSERT_TRUE(rig->start(&error)) << error.toStdString();
        rig->node()->setObject(kIMEI, QStringLiteral("QRV IMEI"));
        receive = QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Module_SMS_Receive>(
                QStringLiteral("QRV_Framework_Module_SMS_Receive")),
            rig->modem().record());
        ASSERT_TRUE(receive);
        // As modem initialisation ends: the SIM modules find the SIM ready and read its IMSI.
        rig->node()->setBool(true, QStringLiteral("Initialized"));
        ASSERT_TRUE(rig->waitFor(QStringLiteral("QRV SIM"), qint64(3)));
        ASSERT_TRUE(rig->waitFor(QStringLiteral("QRV CIMI"), kIMSI));
        // The set-up reads "SR" last: once that read has begun, the receive thread is through its set-up
        // when it has handled what it had before.
        ASSERT_TRUE(waitUntil([&] { return rig->sim().receivedCommands().contains("AT+CPMS=\"SR\""); }))
            << rig->sim().receivedCommands().join(' ').left(3000).toStdString();
        ASSERT_TRUE(idle(receive));
        // The set-up ends with a delete pass: a test starts once it is over.
        ASSERT_TRUE(idle(QRV_Framework_SMS_Delete::Instance()));
    }
    // Waits until the thread has handled everything queued for it so far.
    static bool idle(const QRV_Framework_ThreadRef& thread) { return handledQueue(thread); }
    void stopModem() {
        if (receive) {
            receive->QRV_Framework_Thread_Quit();
            if (QThread* system = receive->GetSystemThread()) system->wait();
            receive.reset();
        }
        if (rig) rig->stop();
        rig.reset();
    }
    // A restart of the program: the store is saved, everything ends, and the file is loaded again. Without
    // receiving, the modem gets no receive thread again (and so no delete pass of its set-up).
    void restartProgram(bool receiving = true) {
        ASSERT_TRUE(saveNow());
        if (receive) {
            receive->QRV_Framework_Thread_Quit();
            if (QThread* system = receive->GetSystemThread()) system->wait();
            receive.reset();
        }
        QRV_Framework_SMS_Delete::_Reset();
        QRV_Framework_Module_SMS_Assemble::_Reset();
        SMSStoreTestKit::forgetStoreInMemory();
        SMSStoreTestKit::loadAndStartSaving();
        ASSERT_TRUE(QRV_Framework_Module_SMS_Assemble::QRV_Framework_Init());
        ASSERT_TRUE(QRV_Framework_SMS_Delete::QRV_Framework_Init());
        if (!receiving) return;
        receive = QRV_Framework_Thread_Device_Base::QRV_Framework_DeviceThread_LaunchClass_onDevice(
            QRV_Framework_Thread_Device_Base::MakeClass<QRV_Framework_Module_SMS_Receive>(
                QStringLiteral("QRV_Framework_Module_SMS_Receive")),
            rig->modem().record());
        ASSERT_TRUE(receive);
    }
    // A delete pass over the modem, run to its end (as the delete thread runs it, on a thread of its own).
    void deletePass() {
        ASSERT_TRUE(saveNow());
        auto client = rig->modem().makeClient();
        const QRV_Framework_StorageRef node = rig->node();
        client->run([node] { QRV_Framework_SMS_Delete::PerformDeletes(node); });
        client->stop();
    }
    // One pass of the assembler, run on its own thread to its end.
    bool assemblerPass() {
        const auto assembler = QRV_Framework_Module_SMS_Assemble::Instance();
        const auto done = std::make_shared<std::atomic<bool>>(false);
        assembler->QRV_Framework_Thread_Invoke([self = assembler.get(), done] {
            self->RunPass();
            *done = true;
        });
        return waitUntil([&] { return done->load(); }, 2 * kWaitBoundMs);
    }
    // The raw record of the modem store's location, or nothing.
    QRV_Framework_StorageRef rawAt(const QString& store, int index) {
        const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
        for (const QString& name : raws->GetChildrenKeys()) {
            const auto raw = raws->GetNode(name);
            if (raw && raw->stringForKey("Source").startsWith(store + ":") &&
                QRV::equal(raw->objectForKey("Store Index"), qint64(index)))
                return raw;
        }
        return nullptr;
    }
    QList<QVariantMap> messages() {
        QList<QVariantMap> found;
        const auto node = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
        for (const QString& name : node->GetChildrenKeys())
            found.append(ElementsOf(node->GetNode(name)));
        return found;
    }
    QList<QByteArray> commandsWithPrefix(const QByteArray& prefix) {
        return rig->commandsStartingWith(prefix);
    }
    bool simHolds(const QString& store, int index) {
        const auto state = rig->sim().state();
        const auto* storage = state.smsStorage(store);
        return storage && storage->isValidIndex(index) && storage->location(index).used;
    }

    std::unique_ptr<ModemModulesTestRig> rig;
    QRV_Framework_ThreadRef receive;
};

} // namespace SMSModemTestKit
