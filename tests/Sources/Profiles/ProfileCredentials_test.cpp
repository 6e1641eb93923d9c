// Where credentials come from: the green SIMs' DSL user from the recovery plug-in, else the user
// remembered for the SIM, else the credentials sheet, whose OK stores them in the green profile that fits
// the user (business or not) and remembers the user for this SIM only; the partner network's SIM sees
// the sheet's other title; the recovery plug-in is looked for lazily and loaded only from a folder no
// one but root can write.
#include "Sources/Profiles/ProfilesTestKit.h"

#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace ProfileCredentialsTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;

// Shares its first six digits, 262019, with the second green SIM that the first test switches to.
const QString kGreenSIM = QStringLiteral("262019012345678");

// The plug-in of the tests: a recovery file with the credentials it is given.
struct SimRecovery {
    // One state is shared by reference between the test, the plug-in and its file, so the test can
    // read back what happened. The member order matters: the rows further down fill it by
    // position, as in {"u", "p", false} for user, password and loads.
    QString user, password;
    bool loads = true;
    int opened = 0;
    QString accessCode = {};
};

// Answers from the shared state at the time of each call; the state has to outlive the file.
class SimRecoveryFile : public M2RecoveryFile {
public:
    explicit SimRecoveryFile(SimRecovery& state) : State(state) {}
    bool load() override { return State.loads; }
    QString dslUsername() override { return State.user; }
    QString dslPassword() override { return State.password; }
    SimRecovery& State;
};

class SimRecoveryPlugin : public M2RecoveryPlugin {
public:
    explicit SimRecoveryPlugin(SimRecovery& state) : State(state) {}
    std::unique_ptr<M2RecoveryFile> initWithPin(const QString& accessCode) override {
        // Notes the code the caller passed, for the test to compare. A file object is returned
        // even when loads is false; that failure shows only in load().
        State.accessCode = accessCode;
        return std::make_unique<SimRecoveryFile>(State);
    }
    SimRecovery& State;
};

// Replaces the opener for the lifetime of the object and puts an empty one back at the end. The
// opener keeps the bare state pointer, so declare this after the state: it is then destroyed
// first.
class RecoveryInstalled {
public:
    RecoveryInstalled(SimRecovery* state, bool present = true) {
        M2Recovery_InstallOpener(
            [state, present](const QString&, bool* found) -> std::unique_ptr<M2RecoveryPlugin> {
                *found = present;
                // With no plug-in, found is false and the result null, and opened isn't raised: it
                // counts only plug-ins really handed out.
                if (!present) return nullptr;
                ++state->opened;
                return std::make_unique<SimRecoveryPlugin>(*state);
            });
    }
    ~RecoveryInstalled() { M2Recovery_InstallOpener({}); }
};

// Fills both entries and presses OK, replacing whatever they held; empty strings stand for a user
// who types nothing.
void typeIntoSheet(ProfileKeysWindow* sheet, const QString& user, const QString& password) {
    const auto objects = sheet->GetGUIObjects();
    objects->object<QLineEdit>("Profile User Name Entry")->setText(user);
    objects->object<QLineEdit>("Profile Password Entry")->setText(password);
    sheet->GUIAction(objects->object("Profile: OK Button"));
}

TEST(ProfileCredentials, AGreenSIMWithoutCredentialsAsksAndTheUserChoosesTheGreenProfile) {
    SimRecovery recovery;
    RecoveryInstalled installed(&recovery, false);
    EditorRig rig(kGreenSIM);
    // Removed after the rig is made but before it starts, so the editor starts without stored
    // profiles.
    QFile::remove(profilesPath());
    rig.start();
    ProfileKeysWindow* sheet = rig.editor->GetProfileWindow();
    ASSERT_TRUE(sheet && sheet->IsOpen()) << "no remembered user, no plug-in: the user is asked";

    // The ending decides the profile: a name carrying ZQRGreenProfileCode leads to the business
    // one, while "private-user" in the next test leads to "Nordwelle DSL Mobil".
    const QString user = "someone" + ZQRGreenProfileCode;
    typeIntoSheet(sheet, user, "green-secret-5");
    rig.settle();
    const QString business = rig.idOf("Nordwelle DSL Mobil Business");
    ASSERT_FALSE(business.isEmpty());
    EXPECT_EQ(rig.activeID(), business);
    EXPECT_EQ(rig.tableNames(), QStringList({"Nordwelle DSL Mobil Business"}))
        << "the only green profile shown";
    const QVariantMap gprs = rig.editor->FindProfile(business)->value("GPRS").toMap();
    EXPECT_EQ(gprs.value("User").toString(), user);
    EXPECT_EQ(gprs.value("Password").toString(), "green-secret-5");
    EXPECT_EQ(GetGreenUser(), user);
    // The remembered entry pairs the user with the SIM's number, which is what lets GetGreenUser
    // turn it down for a different SIM.
    const QVariantMap remembered =
        QRV_Framework_Preferences->objectForKey(ZQR_Preferences_GreenProfileConfigured).toMap();
    EXPECT_EQ(remembered.value("SIM").toString(), kGreenSIM);
    EXPECT_FALSE(remembered.contains("Password")) << "the password is kept in the profile's secret item only";

    // Another green SIM: the remembered user is not its user.
    rig.modem->setObject(QStringLiteral("262019099999999"), QRV_Framework_SIM_CIMI_Key);
    EXPECT_TRUE(GetGreenUser().isEmpty());
}

TEST(ProfileCredentials, ThePluginsCredentialsChooseTheGreenProfileWithoutAsking) {
    SimRecovery recovery{"private-user", "plugin-secret-6"};
    RecoveryInstalled installed(&recovery);
    EditorRig rig(kGreenSIM);
    QFile::remove(profilesPath());
    rig.start();
    // The window may not have been created at all, so a null pointer counts as not asked too.
    EXPECT_TRUE(!rig.editor->GetProfileWindow() || !rig.editor->GetProfileWindow()->IsOpen());
    const QString green = rig.idOf("Nordwelle DSL Mobil");
    EXPECT_EQ(rig.activeID(), green);
    EXPECT_EQ(rig.tableNames(), QStringList({"Nordwelle DSL Mobil"}));
    EXPECT_EQ(rig.editor->FindProfile(green)->value("GPRS").toMap().value("User").toString(), "private-user");
    // Exactly one opening during the whole start, however often credentials were needed.
    EXPECT_EQ(recovery.opened, 1) << "the plug-in is loaded once";
    EXPECT_EQ(recovery.accessCode, M2RecoveryClass::AccessCode());
    EXPECT_EQ(M2RecoveryClass::AccessCode().size(), 36);
}

TEST(ProfileCredentials, OnlyBothCredentialsOfThePluginCount) {
    // Each row but the first breaks one condition: an empty password, an empty user, a file whose
    // load() fails, or no plug-in at all. Half an answer, such as user "u" with no password, must
    // count as none.
    const struct {
        const char* what;
        SimRecovery recovery;
        bool present;
        bool answered;
    } rows[] = {
        {"both", {"u", "p"}, true, true},         {"no password", {"u", ""}, true, false},
        {"no user", {"", "p"}, true, false},      {"the file does not load", {"u", "p", false}, true, false},
        {"no plug-in", {"u", "p"}, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The rows are const while the installed opener writes to the state, so each row works on
        // its own copy.
        SimRecovery recovery = row.recovery;
        RecoveryInstalled installed(&recovery, row.present);
        EditorRig rig(QStringLiteral("262011234567890"));
        QFile::remove(profilesPath());
        rig.start();
        EXPECT_EQ(rig.subpanel->RetrieveProfileCredentials().has_value(), row.answered);
    }
}

TEST(ProfileCredentials, APluginFolderAnyoneButRootCanWriteIsRefused) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile library(folder.path() + "/D2UvidizivEru.so");
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    // The content can't be loaded as a library, so a null result alone would prove little; the log
    // count below shows that the refusal itself took place.
    library.write("not a library");
    library.close();
    bool found = false;
    EXPECT_FALSE(M2Recovery_OpenLinux(folder.path() + "/missing", &found));
    EXPECT_FALSE(found) << "a missing folder is looked for again later";

    // QTemporaryDir creates its folder for the owner alone, so it has to be opened to everyone
    // explicitly.
    ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0777), 0);
    TestLogCapture log;
    EXPECT_FALSE(M2Recovery_OpenLinux(folder.path(), &found));
    // Found but refused is a different answer from missing: the result is null both times, and
    // only this flag tells them apart.
    EXPECT_TRUE(found);
    EXPECT_EQ(log.count("Recovery plug-in refused"), 1);
    // Giving a file to another user takes root's rights, and only as root are the files created
    // here root's own, so these cases run for root only.
    if (::geteuid() == 0) {
        // Root-owned but not root's alone: still refused; owned by another user: refused.
        ASSERT_EQ(::chmod(folder.path().toLocal8Bit().constData(), 0755), 0);
        ASSERT_EQ(::chmod(library.fileName().toLocal8Bit().constData(), 0666), 0);
        EXPECT_FALSE(M2Recovery_OpenLinux(folder.path(), &found));
        // The mode is put back to 0644 first, so that the owner is the only thing left to refuse.
        ASSERT_EQ(::chmod(library.fileName().toLocal8Bit().constData(), 0644), 0);
        ASSERT_EQ(::chown(library.fileName().toLocal8Bit().constData(), 65534, 65534), 0);
        EXPECT_FALSE(M2Recovery_OpenLinux(folder.path(), &found));
        // The count is cumulative: one refusal for the 0777 folder, one for the 0666 library and
        // one for its foreign owner.
        EXPECT_EQ(log.count("Recovery plug-in refused"), 3);
    }
}

TEST(ProfileCredentials, ThePartnerNetworksSIMSeesTheOtherTitle) {
    EditorRig rig(QStringLiteral("262091234567890"));
    QFile::remove(profilesPath());
    rig.start();
    rig.editor->GetProfileList()->StoreProfile(QVariantMap{{"Profile ID", "00000000000000f1"},
                                                           {"Name", "Ask"},
                                                           {"AskCredentials", true},
                                                           {"GPRS", QVariantMap{{"APN", "ask.example"}}}});
    // The record asks for credentials and has no user, so GetProfile returns nothing yet and opens
    // the sheet instead.
    EXPECT_FALSE(rig.editor->GetProfile("00000000000000f1"));
    ProfileKeysWindow* sheet = rig.editor->GetProfileWindow();
    ASSERT_TRUE(sheet && sheet->IsOpen());
    EXPECT_FALSE(sheet->GetGUIObjects()->object<QWidget>("XOL Creds Title Entry")->isHidden());
    EXPECT_TRUE(sheet->GetGUIObjects()->object<QWidget>("Creds Title Entry")->isHidden());
    // Opening it again while it is open does nothing; the last completion is the one that runs.
    EXPECT_FALSE(rig.editor->GetProfile("00000000000000f1"));
    // OK with both entries empty: the profile must not gain a User key, not even an empty one.
    typeIntoSheet(sheet, "", "");
    EXPECT_FALSE(rig.editor->FindProfile("00000000000000f1")->value("GPRS").toMap().contains("User"))
        << "empty entries store nothing";
    // The special profile: editable for its credentials only, never deletable.
    ASSERT_TRUE(rig.editor->SelectProfileInList(rig.idOf(ZQRTolvekProfileName)));
    rig.editor->SetEditMode(ZQR_Profile_Editor::EditModeView);
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Edit Profile Button"));
    EXPECT_FALSE(rig.enabled("ZQR Profile Editor: Delete Profile Button"));
    // The same button leads to a narrower mode here: for this profile it opens the credentials
    // only, not the whole record.
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    EXPECT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeCredentials);
}

TEST(ProfileCredentials, UnsavedChangesAreAskedAboutBeforeThePanelIsLeft) {
    EditorRig rig;
    QFile::remove(profilesPath());
    rig.start();
    EXPECT_EQ(ZQRPanelClass::ProfileEditor(), rig.editor) << "the editor registered with the panels";
    // Checked before any edit as the baseline, so that the true result at the end can only come
    // from what the test changes.
    EXPECT_FALSE(rig.editor->IsChangeDone());
    ASSERT_TRUE(rig.editor->SelectProfileInList(rig.idOf("Nordwelle Mobil Web")));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    // Changing one entry is enough, and nothing is saved: the difference lies in the entry alone
    // when IsChangeDone is asked.
    rig.entry("APN Entry")->setText("other.nordwelle.example");
    EXPECT_TRUE(rig.editor->IsChangeDone());
}

} // namespace ProfileCredentialsTest
