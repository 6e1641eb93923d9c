// Filing messages into folders as the assembler thread does: by type, through the project's
// received-SMS hook, with the new-message sound; a restart after a message was filed nowhere; the folder
// list and its order; deleting folders.
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"

#include "Modules/SMS/SMSStoreTestKit.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/UI/QRV_PlatformSound.h"
#include "Project/ProjectTestKit.h"
#include "support/QtTestSupport.h"

#include <QtCore/QDir>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace {

using namespace SMSStoreTestKit;

// Stands in for the application's project. It notes the node name of each message the received
// hook is asked about and returns whatever answer the test last set. The hook can run on the
// assembler thread while the test thread sets or reads, so the mutex guards both members.
class FilingProject : public QRV_Framework_Project {
public:
    bool RespondsTo(QRV_Framework_ProjectHook hook) const override {
        // Only the received hook is claimed here; the base class decides for the others.
        if (hook == QRV_Framework_ProjectHook::SMS_CheckReceived) return true;
        return QRV_Framework_Project::RespondsTo(hook);
    }
    std::optional<QVariantMap>
    QRV_Framework_Project_SMS_CheckReceived(const QRV_Framework_StorageRef& message) override {
        std::lock_guard<std::mutex> guard(mutex);
        asked << message->GetNodeName();
        return answer;
    }
    void setAnswer(std::optional<QVariantMap> a) {
        std::lock_guard<std::mutex> guard(mutex);
        answer = std::move(a);
    }
    // Returns a copy made under the lock, so a test can compare the list while the hook may still
    // append to it.
    QStringList askedFor() {
        std::lock_guard<std::mutex> guard(mutex);
        return asked;
    }

private:
    std::mutex mutex;
    std::optional<QVariantMap> answer;
    QStringList asked;
};

// Gives a name only when the message is in exactly one folder. No folder and two folders both give
// an empty string, so a check for "Inbox" also shows that the message is nowhere else.
QString folderOf(const QString& id) {
    const auto folders = QRV_Framework_SMS_Folders::FindMessage(id);
    return folders.size() == 1 ? folders.front()->GetNodeName() : QString();
}

class SMSFolders : public ::testing::Test {
protected:
    // Built on first use and never deleted, so the tests of one process share it and no destructor
    // runs at exit.
    static ProjectTestKit<FilingProject>& kit() {
        static ProjectTestKit<FilingProject>* k = new ProjectTestKit<FilingProject>;
        return *k;
    }
    void SetUp() override {
        kit();
        // The manual clock goes in before the store loads and the assembler starts, so that sound
        // intervals and save times follow advance() from the beginning.
        QRV_Clock::install(clock);
        const QString theme = QRV_SystemPath("/usr/share/sounds/freedesktop/stereo");
        // Opening a file for writing does not create its directories, so the path is made first.
        // The absolute path is kept because sounds() counts plays by it.
        QDir().mkpath(theme);
        QFile sound(theme + "/Basso.wav");
        ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
        sound.write("RIFF....WAVE");
        basso = QFileInfo(sound.fileName()).absoluteFilePath();
        QRV_Framework_Preferences->setObject(QRV::boolean(true), QRV_Framework_Preferences_SMS_Beep);
        QRV_PlatformSound::simClearPlayedSounds();
        // The store must be loaded before the assembler registers, because registration goes
        // through the messages already present.
        loadAndStartSaving();
        registerOnAssembler();
    }
    // Unregistering runs on the assembler's own thread and so has to come before stop(). The clock
    // is taken out last, when that thread no longer runs.
    void TearDown() override {
        assembler->run([] { QRV_Framework_SMS_Folders::_Unregister(); });
        assembler->stop();
        QRV_Framework_SMS_Save::_Reset();
        QRV_Clock::install(nullptr);
    }
    void registerOnAssembler() {
        assembler = FrameworkTestThread::start();
        assembler->run([] { QRV_Framework_SMS_Folders::QRV_Framework_SMS_Folders_Register(); });
    }
    // Stores the message and waits until the assembler thread has handled its arrival.
    QString arrive(QVariantMap message) {
        const QString id = QRV_Framework_SMS_StoreMessage(message);
        assembler->drain();
        return id;
    }
    qsizetype sounds() const { return QRV_PlatformSound::simPlayedSounds().count(basso); }
    // The id must belong to a stored message. A missing element and an empty text both come back
    // as an empty string here.
    QString defaultFolder(const QString& id) {
        return QRV_Framework_SMS_GetMessage(id)->objectForKey(QRV_Framework_SMS_DefaultFolder_Key).toString();
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    std::shared_ptr<FrameworkTestThread> assembler;
    QString basso;
    // Constructed before SetUp runs, so it is already in place when the store starts saving.
    TestLogCapture log;
};

TEST_F(SMSFolders, AReceivedMessageGoesToTheInboxWithOneSound) {
    const QString id = arrive(receivedMessage("hello"));
    EXPECT_EQ(folderOf(id), "Inbox");
    EXPECT_EQ(defaultFolder(id), "Inbox");
    EXPECT_EQ(sounds(), 1);
    EXPECT_EQ(kit().project().askedFor(), QStringList{id});

    // Now 4 s after the first sound, so the count stays at 1. The next advance makes it 10 s after
    // that sound and 6 s after the silent message, beyond five seconds by either measure.
    clock->advance(4000);
    arrive(receivedMessage("second within five seconds"));
    EXPECT_EQ(sounds(), 1);
    clock->advance(6000);
    arrive(receivedMessage("later"));
    EXPECT_EQ(sounds(), 2);
}

TEST_F(SMSFolders, TheHookChoosesTheFolder) {
    kit().project().setAnswer(QVariantMap{{"FolderID", QStringLiteral("Trash")}});
    const QString trashed = arrive(receivedMessage("spam"));
    EXPECT_EQ(folderOf(trashed), "Trash");
    EXPECT_EQ(defaultFolder(trashed), "Trash");
    EXPECT_EQ(QRV_Framework_SMS_GetFolder("Trash")->stringForKey("ID"), "Trash");

    // An answer without "FolderID" leaves the choice to the message type, here the Inbox.
    kit().project().setAnswer(QVariantMap{{"Info", QStringLiteral("popup")}});
    EXPECT_EQ(folderOf(arrive(receivedMessage("no folder named"))), "Inbox");
}

TEST_F(SMSFolders, OutgoingMessagesAndDraftsAreFiledWithoutASound) {
    QVariantMap sent = typedMessage(QRV_Framework_SMS_Type_Outgoing);
    // This element is all that separates the first two rows: both are outgoing, and only the one
    // with a sent time goes to "Sent".
    sent.insert(QRV_Framework_SMS_Sent_Key, clock->now());
    struct Row {
        const char* what;
        QVariantMap message;
        const char* folder; // nullptr: none
    } rows[] = {
        {"sent", sent, "Sent"},
        {"not sent yet", typedMessage(QRV_Framework_SMS_Type_Outgoing), "Outbox"},
        {"draft", typedMessage(QRV_Framework_SMS_Type_Draft), "Draft"},
        {"unknown type", typedMessage(7), nullptr},
    };
    for (const Row& row : rows) {
        const QString id = arrive(row.message);
        EXPECT_EQ(folderOf(id), row.folder ? QString(row.folder) : QString()) << row.what;
        EXPECT_EQ(defaultFolder(id), row.folder ? QString(row.folder) : QString()) << row.what;
    }
    EXPECT_EQ(sounds(), 0);
    EXPECT_TRUE(kit().project().askedFor().isEmpty());
}

TEST_F(SMSFolders, AMessageFiledNowhereIsHandledOnceAcrossARestart) {
    // A null "FolderID" is not the same as an absent one: null files the message nowhere, absent
    // falls back to the Inbox.
    kit().project().setAnswer(QVariantMap{{"FolderID", QRV::null()}});
    const QString nowhere = arrive(receivedMessage("handled by a rule"));
    kit().project().setAnswer(std::nullopt);
    // Moves past the sound interval, so the second message sounds as well. The total of 2 below
    // therefore includes the message that was filed nowhere.
    clock->advance(10000);
    const QString inbox = arrive(receivedMessage("ordinary"));
    EXPECT_TRUE(QRV_Framework_SMS_Folders::FindMessage(nowhere).empty());
    // The raw value is examined because defaultFolder() could not tell an empty text from no
    // element at all.
    const QVariant marked =
        QRV_Framework_SMS_GetMessage(nowhere)->objectForKey(QRV_Framework_SMS_DefaultFolder_Key);
    EXPECT_TRUE(QRV::isString(marked) && marked.toString().isEmpty()) << "filed nowhere, on purpose";
    EXPECT_EQ(sounds(), 2);
    // A save the clock started may still be writing an older state: wait for this request to be taken,
    // then for the save it asked for.
    QRV_Framework_SMS_Save_Perform(0.0);
    // A delay of 0.0 makes the save due at the clock's present time, which is the time this log
    // line names.
    ASSERT_TRUE(log.waitFor(QRV_Format("save by %@", QRV::description(clock->now()))));
    QRV_Framework_SMS_Save_Wait();

    // The next start: load the file, then the assembler registers and hears of every message.
    assembler->run([] { QRV_Framework_SMS_Folders::_Unregister(); });
    assembler->stop();
    // Forgotten only after the assembler has stopped; what the checks below find has to come from
    // the saved file.
    forgetStoreInMemory();
    loadAndStartSaving();
    // Without this step the silence at start could be due to the sound interval alone.
    clock->advance(10000);
    // The project outlives the simulated restart and keeps its list, so the count is compared with
    // its value before the start.
    const int askedBefore = int(kit().project().askedFor().size());
    registerOnAssembler();
    assembler->drain();
    EXPECT_EQ(sounds(), 2) << "no sound at start";
    EXPECT_EQ(int(kit().project().askedFor().size()), askedBefore) << "the hook is not asked again";
    EXPECT_TRUE(QRV_Framework_SMS_Folders::FindMessage(nowhere).empty());
    EXPECT_EQ(folderOf(inbox), "Inbox");
}

TEST_F(SMSFolders, AMessageInNoFolderAtStartIsFiled) {
    // A draft saved before it was filed (the program ended in between).
    QVariantMap draft = typedMessage(QRV_Framework_SMS_Type_Draft);
    // With nothing registered, the stored draft is not filed on arrival. Registering again has to
    // find it.
    assembler->run([] { QRV_Framework_SMS_Folders::_Unregister(); });
    const QString id = QRV_Framework_SMS_StoreMessage(draft);
    assembler->run([] { QRV_Framework_SMS_Folders::QRV_Framework_SMS_Folders_Register(); });
    assembler->drain();
    EXPECT_EQ(folderOf(id), "Draft");
}

TEST_F(SMSFolders, ARemovedMessageLeavesEveryFolder) {
    const QString id = arrive(receivedMessage("short-lived"));
    // Puts the message in a second folder besides the Inbox, so that one removal has two entries
    // to clear.
    QRV_Framework_SMS_Folders::AddMessage_toFolder(id, "Trash");
    ASSERT_EQ(QRV_Framework_SMS_Folders::FindMessage(id).size(), 2u);
    // Only the message record is removed here. The folder entries go when the assembler handles
    // that removal, hence the drain.
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->RemoveChild(id);
    assembler->drain();
    EXPECT_TRUE(QRV_Framework_SMS_Folders::FindMessage(id).empty());
}

TEST_F(SMSFolders, TheFolderListHasTheStandardFoldersFirstThenTheUsersByName) {
    QRV_Framework_SMS_CreateStandardFolders();
    // "b" is created before "A", so creation order cannot produce the expected list.
    const auto b = QRV_Framework_SMS_CreateNewFolder();
    b->setString(QStringLiteral("b"), "Name");
    const auto a = QRV_Framework_SMS_CreateNewFolder();
    a->setString(QStringLiteral("A"), "Name");
    QStringList names;
    QStringList standard;
    for (const QVariant& entry : QRV_Framework_SMS_Folders::GetFolderList()) {
        names << entry.toMap().value("Name").toString();
        if (QRV::toBool(entry.toMap().value("Is Standard Folder")))
            standard << entry.toMap().value("ID").toString();
    }
    EXPECT_EQ(names, (QStringList{"Drafts", "Inbox", "Outbox", "Sent", "Trash", "A", "b"}));
    EXPECT_EQ(standard.size(), 5);
    EXPECT_EQ(QRV_Framework_SMS_Folders::GetFolderDisplayName(a->GetNodeName()), "A");
    EXPECT_EQ(QRV_Framework_SMS_Folders::GetFolderDisplayName("Draft"), "Drafts");
    EXPECT_TRUE(QRV_Framework_SMS_Folders::GetFolderDisplayName("missing").isNull());
}

TEST_F(SMSFolders, ApplicationDefinedFoldersKeepTheirNameWhetherOrNotTheFlagIsAskedFor) {
    QRV_Framework_SMS_DefineSpecialFolder("Operator", true, -304);
    bool standard = false;
    EXPECT_EQ(QRV_Framework_SMS_Folders::GetSpecialNameForFolder_StandardFolder("Operator", &standard),
              "Sent");
    EXPECT_TRUE(standard);
    EXPECT_EQ(QRV_Framework_SMS_Folders::GetSpecialNameForFolder_StandardFolder("Operator"), "Sent");
    // The flag is still true from the first call, so the check below shows that it is also written
    // for a folder that is not standard.
    EXPECT_EQ(QRV_Framework_SMS_Folders::GetSpecialNameForFolder_StandardFolder("1.2.3", &standard),
              "Unnamed");
    EXPECT_FALSE(standard);
}

TEST_F(SMSFolders, OnlyEmptyUserFoldersCanBeDeleted) {
    QRV_Framework_SMS_CreateStandardFolders();
    const auto full = QRV_Framework_SMS_CreateNewFolder();
    const QString id = arrive(receivedMessage("kept"));
    // The message is now in the Inbox and in this folder; being filed elsewhere too does not make
    // the folder deletable.
    QRV_Framework_SMS_Folders::AddMessage_toFolder(id, full->GetNodeName());
    const auto empty = QRV_Framework_SMS_CreateNewFolder();

    EXPECT_FALSE(QRV_Framework_SMS_DeleteFolder(full));
    // This test files nothing in "Trash", so the refusal comes from its being a standard folder,
    // not from its contents.
    EXPECT_FALSE(QRV_Framework_SMS_DeleteFolder(QRV_Framework_SMS_GetFolder("Trash")));
    EXPECT_TRUE(QRV_Framework_SMS_GetFolder(full->GetNodeName()));
    EXPECT_TRUE(QRV_Framework_SMS_GetFolder("Trash"));
    EXPECT_TRUE(QRV_Framework_SMS_DeleteFolder(empty));
    EXPECT_FALSE(QRV_Framework_SMS_GetFolder(empty->GetNodeName()));
}

TEST_F(SMSFolders, TheSoundPreference) {
    struct Row {
        const char* what;
        QVariant value;
        QString expected;
    } rows[] = {
        {"YES", QRV::boolean(true), "Basso"},         {"NO", QRV::boolean(false), QString()},
        {"a name", QStringLiteral("Glass"), "Glass"}, {"empty text", QStringLiteral(""), "Basso"},
        {"a number", QRV::number(3), QString()},      {"none", QVariant(), QString()},
    };
    // True and an empty text both give the default name, a text is returned as it is, and false, a
    // number or no value give no sound. SetUp writes the preference again for each test, so the
    // last row does not carry over.
    for (const Row& row : rows) {
        QRV_Framework_Preferences->setObject(row.value, QRV_Framework_Preferences_SMS_Beep);
        EXPECT_EQ(QRV_Framework_SMS_Folders::GetBeep(), row.expected) << row.what;
    }
}

} // namespace
