// The application's profile list over the one shared list of "Profiles": records hidden in memory and
// written after the visible ones, lookups that never find a hidden record, a first start that writes
// nothing; and the passwords: a predefined profile's goes to the secret store when it is copied, and a
// password the store would not give is asked for again rather than left out of a connection.
#include "Sources/Profiles/ProfilesTestKit.h"

#include "SubApp/ProfileEditor/RefusingSecretStore.h"
#include "support/TestLogCapture.h"

namespace ProfileListTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;

QVariantMap record(const char* id, const char* name, const QVariantMap& extra = {}) {
    QVariantMap map{{"Profile ID", id}, {"Name", name}, {"GPRS", QVariantMap{{"APN", "a"}}}};
    map.insert(extra);
    return map;
}

TEST(ApplicationProfileList, HiddenRecordsAreWrittenAfterTheVisibleOnesAndComeBackThere) {
    QFile::remove(profilesPath());
    writeProfilesFile({record("0000000000000001", "One"), record("0000000000000002", "Two"),
                       record("0000000000000003", "Three"), record("0000000000000004", "Four")});
    auto list = ZQR_ProfileEditor_ProfileList::init();
    EXPECT_EQ(list, ZQR_ProfileEditor_ProfileList::init()) << "one list in the process";
    EXPECT_EQ(list->FileList(), _QRV_Framework_ProfileEditor_ProfileList::init())
        << "over the framework's list";
    ASSERT_TRUE(list->HideProfile("0000000000000002"));
    ASSERT_TRUE(list->HideProfile("0000000000000001"));
    EXPECT_TRUE(list->HasHiddenProfiles());
    EXPECT_EQ(namesOf(list->GetProfiles()), QStringList({"Three", "Four"}));
    // A hidden record is not found, hidden or deleted.
    EXPECT_FALSE(list->FindProfile("0000000000000002"));
    EXPECT_FALSE(list->HideProfile("0000000000000002"));
    EXPECT_FALSE(list->DeleteProfile("0000000000000002"));
    EXPECT_EQ(readProfilesFile().size(), 4) << "hiding and a refused delete write nothing";

    ASSERT_TRUE(list->StoreProfile(record("0000000000000005", "Five")));
    EXPECT_EQ(namesOf(readProfilesFile()), QStringList({"Three", "Four", "Five", "Two", "One"}));
    list->ResetProfiles();
    EXPECT_EQ(namesOf(list->GetProfiles()), QStringList({"Three", "Four", "Five", "Two", "One"}));
    // A record without an ID is refused, not a reason to end the program.
    TestLogCapture log;
    EXPECT_FALSE(
        list->StoreProfile(QVariantMap{{"Name", "No ID"}, {"GPRS", QVariantMap{{"Password", "no-id-9"}}}}));
    EXPECT_EQ(log.count("without \"Profile ID\""), 1);
    EXPECT_EQ(log.count("no-id-9"), 0) << "the refused record's password is not logged";
    QFile::remove(profilesPath());
}

TEST(ApplicationProfileList, AFirstStartWithoutTheFileWritesNothingUntilTheFirstStore) {
    QFile::remove(profilesPath());
    auto list = ZQR_ProfileEditor_ProfileList::init();
    EXPECT_TRUE(list->GetProfiles().isEmpty());
    EXPECT_FALSE(QFile::exists(profilesPath()));
    list->RestoreHiddenProfiles();
    EXPECT_FALSE(QFile::exists(profilesPath()));
    ASSERT_TRUE(list->StoreProfile(record("0000000000000001", "One")));
    EXPECT_EQ(namesOf(readProfilesFile()), QStringList({"One"}));
    QFile::remove(profilesPath());
}

TEST(ApplicationProfileList, APredefinedProfilesPasswordGoesToTheSecretStoreNotTheFile) {
    EditorRig rig;
    QFile::remove(profilesPath());
    GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
    const QVariantList predefined{
        QVariantMap{{"IMSI", "26201"},
                    {"Name", "With Password"},
                    {"GPRS", QVariantMap{{"APN", "a"}, {"User", "u"}, {"Password", "predefined-secret-3"}}}}};
    ASSERT_TRUE(QRV_PropertyList::writeFile(environment.bundle().resourcesPath() + "/DefaultProfiles.plist",
                                            predefined));
    rig.start();
    const QString id = rig.idOf("With Password");
    ASSERT_FALSE(id.isEmpty());
    QFile file(profilesPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("predefined-secret-3"));
    EXPECT_EQ(QRV_Security::findSecret(_QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(), id),
              std::optional<QByteArray>("predefined-secret-3"));
    EXPECT_EQ(rig.editor->FindProfile(id)->value("GPRS").toMap().value("Password").toString(),
              "predefined-secret-3");
}

TEST(ApplicationProfileList, AProfileWhosePasswordCouldNotBeReadDoesNotConnectWithoutIt) {
    auto store = std::make_shared<RefusingSecretStore>();
    QRV_Security::installBackend(store);
    {
        EditorRig rig;
        const QVariantMap locked =
            record("00000000000000d1", "Locked", {{"GPRS", QVariantMap{{"APN", "a"}, {"User", "u"}}}});
        writeProfilesFile({locked});
        ASSERT_TRUE(store->storeSecret(_QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(),
                                       "00000000000000d1", "kept-secret-4", nullptr));
        store->refuseReads = true;
        rig.start();
        QRV_Framework_Preferences->setObject(QStringLiteral("00000000000000d1"),
                                             QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
        rig.settle();
        ASSERT_EQ(rig.activeName(), "Locked");

        // Still locked: no profile to connect with, the user is told and asked.
        EXPECT_FALSE(rig.editor->GetProfile());
        EXPECT_EQ(rig.status(), text(3503));
        ASSERT_TRUE(rig.editor->GetProfileWindow());
        EXPECT_TRUE(rig.editor->GetProfileWindow()->IsOpen());
        rig.editor->GetProfileWindow()->CloseDialog();

        // Unlocked meanwhile: the password is read now and goes with the profile.
        store->refuseReads = false;
        const auto profile = rig.editor->GetProfile();
        ASSERT_TRUE(profile);
        EXPECT_EQ(profile->value("GPRS").toMap().value("Password").toString(), "kept-secret-4");
    }
    QRV_Security::installBackend(nullptr);
}

} // namespace ProfileListTest
