// Saving and loading the SMS store: one write per burst of requests at the earliest deadline, blocks,
// quitting, the user file's place and modes, what survives a restart, and what happens when the file
// cannot be read or written. Time is a manual clock; the file is real, in the test's own HOME.
#include "Modules/SMS/QRV_Framework_SMS_Save.h"

#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Modules/SMS/SMSStoreTestKit.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <time.h>

namespace {

using namespace SMSStoreTestKit;

class SMSSave : public StoreTest {
protected:
    QString store(const QString& text) {
        QVariantMap message = receivedMessage(text);
        return QRV_Framework_SMS_StoreMessage(message);
    }
    // Waits until the save thread has taken n requests, so the clock moves only after they are armed.
    void waitForRequests(int n) { ASSERT_TRUE(log.waitFor("save by", 5000, n)); }
    int writes() const { return log.count("Save done"); }

    TestLogCapture log;
};

TEST_F(SMSSave, ABurstOfRequestsIsOneWriteTwoSecondsAfterTheFirst) {
    loadAndStartSaving();
    for (int i = 0; i < 10; ++i) {
        store(QRV_Format("message %d", i));
        QRV_Framework_SMS_Save_Perform(2.0);
        if (i < 9) clock->advance(100);
    }
    waitForRequests(10);
    clock->advance(1999 - 900);
    EXPECT_EQ(writes(), 0);
    EXPECT_FALSE(QFileInfo::exists(userFile()));
    clock->advance(1);
    ASSERT_TRUE(log.waitFor("Save done"));
    const QByteArray bytes = fileBytes(userFile());
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(bytes.contains(QRV_Format("message %d", i).toUtf8())) << i;

    // Nothing else was pending: the next write is the one asked for now.
    clock->advance(10000);
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("Save done", 5000, 2));
    EXPECT_EQ(log.count("performing save"), 2);
}

TEST_F(SMSSave, AnEarlierDeadlineMovesTheWriteForwardALaterOneNeverDelaysIt) {
    loadAndStartSaving();
    store("early");
    QRV_Framework_SMS_Save_Perform(2.0);
    QRV_Framework_SMS_Save_Perform(0.5);
    QRV_Framework_SMS_Save_Perform(5.0);
    waitForRequests(3);
    clock->advance(499);
    EXPECT_EQ(writes(), 0);
    clock->advance(1);
    ASSERT_TRUE(log.waitFor("Save done"));
    EXPECT_TRUE(fileBytes(userFile()).contains("early"));
}

TEST_F(SMSSave, ASaveDueDuringBlocksIsWrittenRightAfterTheLastUnblock) {
    loadAndStartSaving();
    QRV_Framework_SMS_Save_Block();
    QRV_Framework_SMS_Save_Block();
    store("half of a change");
    QRV_Framework_SMS_Save_Perform(2.0);
    waitForRequests(1);
    clock->advance(2000);
    ASSERT_TRUE(log.waitFor("save by"));
    QRV_Framework_SMS_Save_Unblock();
    EXPECT_FALSE(QFileInfo::exists(userFile())) << "one block is still active";
    store("second half");
    QRV_Framework_SMS_Save_Unblock();
    ASSERT_TRUE(log.waitFor("Save done"));
    const QByteArray bytes = fileBytes(userFile());
    EXPECT_TRUE(bytes.contains("half of a change"));
    EXPECT_TRUE(bytes.contains("second half"));
}

TEST_F(SMSSave, UnblockingWithoutABlockIsAProgrammingError) {
    EXPECT_EXIT(QRV_Framework_SMS_Save_Unblock(), ::testing::ExitedWithCode(1), "Assertion Failed");
}

TEST_F(SMSSave, QuittingASecondAfterAChangeWaitsForTheWrite) {
    loadAndStartSaving();
    store("last words");
    QRV_Framework_SMS_Save_Perform(2.0);
    waitForRequests(1);
    clock->advance(1000);
    std::atomic<bool> returned{false};
    std::thread quitting([&] {
        QRV_Framework_SMS_Save::Instance()->QRV_Frmaework_Project_WillQuit(QVariant());
        returned = true;
    });
    EXPECT_FALSE(returned.load());
    clock->advance(1000);
    quitting.join();
    EXPECT_TRUE(returned.load());
    EXPECT_EQ(writes(), 1);
    EXPECT_TRUE(fileBytes(userFile()).contains("last words"));
}

TEST_F(SMSSave, QuittingWithNothingPendingReturnsAtOnce) {
    loadAndStartSaving();
    QRV_Framework_SMS_Save::Instance()->QRV_Frmaework_Project_WillQuit(QVariant());
    EXPECT_EQ(writes(), 0);
}

TEST_F(SMSSave, TheFileIsTheUsersAlone) {
    // A folder left readable by others (an older installation) is narrowed at start.
    const QString folderPath = QFileInfo(userFile()).absolutePath();
    ASSERT_EQ(chmod(QFile::encodeName(folderPath).constData(), 0755), 0);
    loadAndStartSaving();
    store("private");
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("Save done"));
    struct stat file {
    }, folder{};
    ASSERT_EQ(stat(QFile::encodeName(userFile()).constData(), &file), 0);
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(userFile()).absolutePath()).constData(), &folder), 0);
    EXPECT_EQ(file.st_mode & 07777, 0600u);
    EXPECT_EQ(folder.st_mode & 07777, 0700u);
}

TEST_F(SMSSave, ARestartFindsWhatWasSavedAndNothingElse) {
    loadAndStartSaving();
    QVariantMap message = receivedMessage("kept");
    message.insert(QRV_Framework_SMS_SendStatus_Key, QVariantMap{{"Status", qint64(3)}});
    const QString id = QRV_Framework_SMS_StoreMessage(message);
    QVariantMap raw{{QRV_Framework_SMS_Raw_Data_Key, QByteArray("\x07\x91\x94", 3)},
                    {QRV_Framework_SMS_Raw_Source_Key, QStringLiteral("SM:001")},
                    {QRV_Framework_SMS_Raw_Index_Key, qint64(4)}};
    ASSERT_TRUE(QRV_Framework_SMS_Store_Raw(raw));
    const auto rawNode =
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)
            ->GetNode(
                QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetChildrenKeys().value(0));
    rawNode->setObject(QRV::null(), QRV_Framework_SMS_Raw_Decoded_Key);
    rawNode->setObject(clock->now().addSecs(60), QRV_Framework_SMS_Raw_DeleteTime_Key);
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders)
        ->GetNode("Inbox/" + id, true, QVariantMap{}, false);
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_IDs)
        ->setObject(QVariantMap{{"+4917", qint64(4)}}, QRV_Framework_SMS_ConcatenatedSMS_Key);
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("Save done"));

    forgetStoreInMemory();
    loadAndStartSaving();
    const auto loaded = QRV_Framework_SMS_GetMessage(id);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->stringForKey("TP-UD"), "kept");
    EXPECT_EQ(loaded->objectForKey("TP-OA").toMap().value("Number"), "+491701234567");
    EXPECT_TRUE(QRV::equal(loaded->objectForKey("Type"), 0));
    EXPECT_FALSE(loaded->objectForKey("TP-DCS").isValid()) << "not saved";
    EXPECT_FALSE(loaded->objectForKey("Send status").isValid()) << "not saved";
    EXPECT_TRUE(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders)->GetNode("Inbox/" + id));
    EXPECT_EQ(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetChildCount(), 1);
    const auto reloadedRaw =
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw)->GetNode(rawNode->GetNodeName());
    ASSERT_TRUE(reloadedRaw);
    EXPECT_EQ(reloadedRaw->objectForKey("Raw Data").toByteArray(), QByteArray("\x07\x91\x94", 3));
    EXPECT_FALSE(reloadedRaw->objectForKey("Decoded").isValid());
    EXPECT_TRUE(QRV::equal(reloadedRaw->objectForKey("Raw Delete Time"), clock->now().addSecs(60)));
    EXPECT_FALSE(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_IDs)
                     ->objectForKey("Concatenated SMS")
                     .isValid());
    // New IDs come after the loaded ones even when this start's clock is behind the last one's.
    clock->setWallClock(clock->now().addDays(-1));
    EXPECT_EQ(QRV_framework_SMS_CompareIDs(QRV_framework_SMS_CreateID(), id), 1);
}

TEST_F(SMSSave, AnUnreadableFileIsSetAsideAndTheProgramGoesOn) {
    loadAndStartSaving();
    store("a saved message that makes a long enough file to cut in half");
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("Save done"));
    const QByteArray good = fileBytes(userFile());

    struct Row {
        const char* what;
        QByteArray bytes;
    } rows[] = {
        {"truncated", good.left(good.size() / 2)},
        {"garbage", QByteArray::fromHex("00ff") + " not xml at all <<<"},
        {"another root", "<NODE Name=\"Other\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        forgetStoreInMemory();
        QDir folder(QFileInfo(userFile()).absolutePath());
        for (const QString& old : folder.entryList({"SMS.unreadable-*"}))
            folder.remove(old);
        {
            QFile file(userFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(row.bytes);
        }
        log.clear();
        loadAndStartSaving();
        const QStringList aside = folder.entryList({"SMS.unreadable-*"});
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(fileBytes(folder.filePath(aside[0])), row.bytes) << "kept as it was";
        EXPECT_EQ(log.messages(QRV_Log_Error).filter("could not be read").size(), 1);

        store("arrived after the start");
        ASSERT_TRUE(log.waitFor("save by"));
        clock->advance(2000);
        ASSERT_TRUE(log.waitFor("Save done"));
        EXPECT_TRUE(fileBytes(userFile()).contains("arrived after the start"));
    }
}

TEST_F(SMSSave, AFailedWriteIsLoggedKeptPendingAndTriedAgain) {
    loadAndStartSaving();
    // A folder in the file's place: the file cannot be replaced, whoever runs the test.
    ASSERT_TRUE(QDir().mkpath(userFile()));
    store("must not be lost");
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("not saved"));
    EXPECT_EQ(writes(), 0);

    clock->advance(qint64(QRV_Framework_SMS_Save_RetryDelay * 1000));
    ASSERT_TRUE(log.waitFor("not saved", 5000, 2)) << "tried again";
    ASSERT_TRUE(QDir(userFile()).removeRecursively());
    clock->advance(qint64(QRV_Framework_SMS_Save_RetryDelay * 1000));
    ASSERT_TRUE(log.waitFor("Save done"));
    EXPECT_TRUE(fileBytes(userFile()).contains("must not be lost"));
    QRV_Framework_SMS_Save_Wait(); // nothing pending any more
}

// A thread that asks for a save and then waits for it (the delete pass) finds it pending from the request
// on, and the wait ends with the write.
TEST_F(SMSSave, ASaveIsPendingFromItsRequestUntilItIsWritten) {
    loadAndStartSaving();
    EXPECT_TRUE(QRV_Framework_SMS_Save_Wait(0.0));
    store("waited for");
    QRV_Framework_SMS_Save_Perform(2.0);
    EXPECT_FALSE(QRV_Framework_SMS_Save_Wait(0.2));
    waitForRequests(1);
    EXPECT_FALSE(QRV_Framework_SMS_Save_Wait(0.0));
    clock->advance(2000);
    EXPECT_TRUE(QRV_Framework_SMS_Save_Wait(30.0));
    EXPECT_EQ(writes(), 1);
    EXPECT_TRUE(fileBytes(userFile()).contains("waited for"));
}

TEST_F(SMSSave, QuittingNeverReportsASaveThatDidNotHappen) {
    loadAndStartSaving();
    ASSERT_TRUE(QDir().mkpath(userFile()));
    store("unsaved");
    QRV_Framework_SMS_Save_Perform(0.0);
    ASSERT_TRUE(log.waitFor("not saved"));
    // The quit tries once more at once instead of waiting for the retry, and says it failed.
    QRV_Framework_SMS_Save::Instance()->QRV_Frmaework_Project_WillQuit(QVariant());
    EXPECT_EQ(log.count("not saved"), 2);
    EXPECT_EQ(log.count("Quitting without saving the SMS store"), 1);
    EXPECT_EQ(writes(), 0);
}

TEST_F(SMSSave, WithoutAFileNothingIsLoadedAndTheFirstSaveMakesIt) {
    EXPECT_FALSE(QFileInfo::exists(userFile()));
    loadAndStartSaving();
    EXPECT_EQ(QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount(), 0);
    EXPECT_EQ(QRV_Framework_SMS_Save::FilePath(), userFile());
    store("first");
    QRV_Framework_SMS_Save_Perform(2.0);
    waitForRequests(1);
    clock->advance(2000);
    ASSERT_TRUE(log.waitFor("Save done"));
    const QByteArray bytes = fileBytes(userFile());
    EXPECT_TRUE(bytes.contains("<NODE Name=\"SMS\""));
    EXPECT_FALSE(bytes.contains("SMS IDs"));
    EXPECT_FALSE(bytes.contains("Threads"));
}

// A save killed halfway leaves its copy of every message beside the file: the next start removes it,
// and nothing else of the folder.
TEST_F(SMSSave, TheCopyOfASaveKilledHalfwayIsRemovedAtStart) {
    const QString folder = QFileInfo(userFile()).absolutePath();
    struct Planted {
        const char* name;
        bool removed;
    } const planted[] = {
        {".SMS.Ab12Cd", true},      {"SMS.Ab12Cd", false},       {".SMS.Ab12C", false},
        {".SMS.Ab12Cd.bak", false}, {".Contacts.Ab12Cd", false}, // another file's
    };
    const struct timespec old[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
    for (const Planted& p : planted) {
        QFile file(folder + "/" + p.name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<NODE Name=\"SMS\">every message</NODE>");
        file.close();
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file.fileName()).constData(), old, 0), 0);
    }
    loadAndStartSaving();
    for (const Planted& p : planted)
        EXPECT_EQ(QFileInfo::exists(folder + "/" + p.name), !p.removed) << p.name;
}

// A write the disk holds for a while (other programs write a lot): what the store's users do meanwhile.
class SMSSaveDuringAWrite : public SMSSave {
protected:
    void SetUp() override {
        SMSSave::SetUp();
        loadAndStartSaving();
        ASSERT_TRUE(QRV_Framework_Module_SMS_Assemble::QRV_Framework_Init());
    }
    void TearDown() override {
        held.release();
        QRV_Framework_Module_SMS_Assemble::_Reset();
        SMSSave::TearDown();
    }
    // Stores a message, lets the assembler file it, asks for a save and waits until the disk holds its
    // write.
    void startHeldWrite() {
        before = store("before the write");
        ASSERT_TRUE(idle(QRV_Framework_Module_SMS_Assemble::Instance()));
        QRV_Framework_SMS_Save_Perform(0.0);
        ASSERT_TRUE(held.waitHeld());
    }
    // Waits until the thread has handled what was queued for it (the assembler files new messages and asks
    // for a save; the save thread takes the requests).
    static bool idle(const QRV_Framework_ThreadRef& thread) {
        if (!thread) return false;
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> handled = done->get_future();
        thread->QRV_Framework_Thread_Invoke([done] { done->set_value(); });
        return handled.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    }
    // Once the held write is over: every request made so far has been taken.
    static bool requestsTaken() {
        return idle(QRV_Framework_Module_SMS_Assemble::Instance()) &&
               idle(QRV_Framework_SMS_Save::Instance());
    }

    HeldWrites held;
    QString before;
};

TEST_F(SMSSaveDuringAWrite, NeitherABlockNorTheFilingOfANewMessageWaitsForTheDisk) {
    startHeldWrite();
    // As the SMS panel moves a message to the Outbox on the GUI thread.
    {
        QRV_Framework_SMS_Save_ScopedBlock block;
        store("moved under a block");
    }
    EXPECT_TRUE(held.holding()) << "the block waited for the write";

    QVariantMap outgoing = typedMessage(QRV_Framework_SMS_Type_Outgoing);
    const QString id = QRV_Framework_SMS_StoreMessage(outgoing);
    ASSERT_TRUE(idle(QRV_Framework_Module_SMS_Assemble::Instance()));
    EXPECT_TRUE(held.holding()) << "the filing waited for the write";
    const auto outbox = QRV_Framework_SMS_GetFolder(QRV_Framework_SMS_Folder_Outbox);
    EXPECT_TRUE(outbox && outbox->hasChild(id));

    held.release();
    ASSERT_TRUE(log.waitFor("Save done"));
    EXPECT_TRUE(fileBytes(userFile()).contains("before the write"));
}

TEST_F(SMSSaveDuringAWrite, WhatChangesDuringTheWriteIsWrittenByTheNextSave) {
    const QString unchanged = store("left alone");
    startHeldWrite();
    const auto changed = QRV_Framework_SMS_GetMessage(before);
    ASSERT_TRUE(changed);
    // One record changed without asking for a save (nothing may count on a request), one stored with it.
    changed->setObject(QStringLiteral("changed during the write"), QRV_Framework_SMS_UserData_Key);
    const QString added = store("stored during the write");
    QRV_Framework_SMS_Save_Perform(2.0);
    held.release();
    ASSERT_TRUE(log.waitFor("Save done"));

    // The file holds the store as it was when the write began; only the records still so are saved.
    const QByteArray first = fileBytes(userFile());
    EXPECT_TRUE(first.contains("before the write"));
    EXPECT_FALSE(first.contains("during the write"));
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(unchanged)->_DirtyElements());
    EXPECT_TRUE(changed->_DirtyElements());
    EXPECT_TRUE(QRV_Framework_SMS_GetMessage(added)->_DirtyElements());
    EXPECT_FALSE(QRV_Framework_SMS_Save_Wait(0.0)) << "the next save is pending";

    // The requests made during the write are taken once it is over; the clock brings their deadline.
    ASSERT_TRUE(requestsTaken());
    clock->advance(2000);
    ASSERT_TRUE(log.waitFor("Save done", 5000, 2));
    const QByteArray second = fileBytes(userFile());
    EXPECT_TRUE(second.contains("changed during the write"));
    EXPECT_TRUE(second.contains("stored during the write"));
    EXPECT_FALSE(changed->_DirtyElements());
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(added)->_DirtyElements());
    EXPECT_TRUE(QRV_Framework_SMS_Save_Wait(30.0))
        << "the save thread clears its pending state just after it logs the write";
}

TEST_F(SMSSaveDuringAWrite, ARecordChangedDuringTheWriteIsSavedAgainWithoutARequest) {
    startHeldWrite();
    const auto changed = QRV_Framework_SMS_GetMessage(before);
    ASSERT_TRUE(changed);
    changed->setObject(QStringLiteral("changed during the write"), QRV_Framework_SMS_UserData_Key);
    held.release();
    ASSERT_TRUE(log.waitFor("saving again"));
    EXPECT_FALSE(fileBytes(userFile()).contains("changed during the write"));
    EXPECT_FALSE(QRV_Framework_SMS_Save_Wait(0.0)) << "a quit or a delete pass waits for the next write";
    clock->advance(qint64(QRV_Framework_SMS_Save_FollowUpDelay * 1000));
    ASSERT_TRUE(log.waitFor("Save done", 5000, 2));
    EXPECT_TRUE(fileBytes(userFile()).contains("changed during the write"));
    EXPECT_TRUE(QRV_Framework_SMS_Save_Wait(30.0))
        << "the save thread clears its pending state just after it logs the write";
}

TEST_F(SMSSaveDuringAWrite, QuittingDuringTheWriteEndsWithEverythingOnDisk) {
    startHeldWrite();
    std::promise<QByteArray> fileAtTheEnd;
    std::future<QByteArray> quitReturned = fileAtTheEnd.get_future();
    std::thread quitting([&] {
        QRV_Framework_SMS_Save::Instance()->QRV_Frmaework_Project_WillQuit(QVariant());
        // What the next start finds: the process ends here.
        fileAtTheEnd.set_value(fileBytes(userFile()));
    });
    ASSERT_TRUE(log.waitFor("waiting for the SMS save"));
    // The save thread is slow to come to the request made during the write, as on a busy machine.
    std::promise<void> goOn;
    std::shared_future<void> going = goOn.get_future().share();
    QRV_Framework_SMS_Save::Instance()->QRV_Framework_Thread_Invoke([going] { going.wait(); });
    store("stored while quitting");
    QRV_Framework_SMS_Save_Perform(2.0);
    held.release();
    ASSERT_TRUE(log.waitFor("Save done"));
    EXPECT_EQ(quitReturned.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout)
        << "the quit did not wait for the change made during the write";
    goOn.set_value();
    ASSERT_TRUE(requestsTaken());
    clock->advance(2000);
    quitting.join();
    const QByteArray bytes = quitReturned.get();
    EXPECT_TRUE(bytes.contains("before the write"));
    EXPECT_TRUE(bytes.contains("stored while quitting"));
    EXPECT_EQ(writes(), 2);
}

} // namespace
