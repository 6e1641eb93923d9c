// Connecting with the chosen profile, over the modem simulator: the modem interface takes the profile
// editor's active profile (its APN is dialled, its user is the one the PPP peer sees); a profile that asks
// for credentials opens the credentials sheet instead, and connects after OK with what was typed, whose
// password is kept in the secret store only.
#include "Sources/Interface/InterfaceTestKit.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Modules/QRV_Framework_Module_ModemConnect.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Security/QRV_Security.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/LowerPanel/Profiles/ProfileKeysWindow.h"
#include "Sources/LowerPanel/Profiles/ZQRProfileConfiguration.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "support/ConnectTestRig.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFile>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace profile_connect_test {

// The modem and its connect thread on the simulator, the modem interface, and the profile editor with
// the built bundle's predefined profiles; the SIM is the test's.
class Scenario {
public:
    // Each step relies on the one before, so a rig that fails to start leaves node, modem and
    // editor null. A constructor can't hand a failure back through ASSERT; it records it in
    // started, which each test asserts before touching anything else.
    Scenario(ModemWindowParts& parts, ConnectTestRig& rig, const QString& imsi) : rig(rig) {
        QString error;
        started = rig.start(&error, 1);
        EXPECT_TRUE(started) << error.toStdString();
        if (!started) return;
        node = rig.node();
        // The SIM has to be in the node before the editor is built below, because the predefined
        // profile that becomes active depends on it: 262011234567890 gives "Nordwelle Mobil Data",
        // 262031012345678 gives "Elbnetz Business".
        node->setObject(imsi, QRV_Framework_SIM_CIMI_Key);
        modem = ZQRInterface::Make<ZQRModemClass>();
        // Polls for up to 10 seconds, since the modem comes up on its own thread. Registration
        // state 1 means registered in the home network. On a timeout the rest is still built, but
        // started stays false and stops the test.
        started = QTest::qWaitFor([&] { return modem->Available() && modem->GetCREG() == 1; }, 10000);
        EXPECT_TRUE(started);
        // A profile chosen earlier would otherwise remain the active one and hide the choice the
        // editor makes for this SIM.
        QRV_Framework_Preferences->removeObjectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
        // The modem interface of the main window, which the editor connects after the credentials.
        ZQRModem = modem;
        editor = std::make_unique<ZQR_Profile_Editor>();
        // The global gets only the address; this object keeps the ownership. It is set before the
        // editor is initialised.
        ZQRSettings_ProfileEditor = editor.get();
        editor->InitWithGUIObjects(GUIObjects, nullptr);
    }
    // The editor goes first, while the modem interface it connects through still exists. Removing
    // the profiles file keeps profiles stored by one test out of the next. After an early return
    // from the constructor the pointers are null and the resets do nothing.
    ~Scenario() {
        editor.reset();
        ZQRModem.reset();
        QFile::remove(QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName));
    }
    // The first profile with the name wins, and an unknown name gives an empty string, so a caller
    // that needs the profile checks for that.
    QString idOf(const QString& name) const {
        for (const QVariant& record : editor->GetProfileList()->GetProfiles())
            if (record.toMap().value("Name").toString() == name)
                return record.toMap().value("Profile ID").toString();
        return QString();
    }
    // Connects, waits for the link, and answers the connection profile the connect thread took.
    bool connect() {
        // The result says only whether progress 12 was reached within 30 seconds. It suits a
        // profile that needs no credentials; with one that asks, PerformConnect opens the sheet
        // and the wait would run out.
        modem->PerformConnect();
        return rig.waitForProgress(12, 30000);
    }
    QList<QByteArray> contextCommands() const {
        QList<QByteArray> found;
        // Keeps the commands that define a context, in the order received.
        // AT+CGDCONT=1,"IP","home.example" is kept; the query AT+CGDCONT=? is dropped by its
        // ending, and AT+CGDCONT? never matches the prefix.
        for (const QByteArray& command : rig.sim().receivedCommands())
            if (command.startsWith("AT+CGDCONT=") && !command.endsWith("=?")) found << command;
        return found;
    }

    // Held by reference: the rig is made outside the project run and has to outlive the scenario.
    ConnectTestRig& rig;
    QRV_Framework_StorageRef node;
    std::shared_ptr<ZQRModemClass> modem;
    std::unique_ptr<ZQR_Profile_Editor> editor;
    bool started = false;
};

std::unique_ptr<ConnectTestRig> makeRig() {
    auto rig = std::make_unique<ConnectTestRig>();
    // Must be set before a Scenario builds its editor, which takes the predefined profiles from
    // this bundle.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    return rig;
}

// A file that can't be opened reads as empty text, so a check that something is absent also passes
// when there is no file.
QString profilesFileText() {
    QFile file(QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace profile_connect_test

using namespace profile_connect_test;

TEST(ProfileConnect, TheActiveProfileIsTheOneDialled) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    // A failed ASSERT inside the lambda leaves only the lambda. The flag, set on its last line,
    // proves after the run that the body got to its end.
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        Scenario s(parts, *rig, QStringLiteral("262011234567890"));
        ASSERT_TRUE(s.started);
        TestLogCapture log;
        // The user's own profile, with its password, chosen as the active one.
        const QVariantMap home{{"Profile ID", "00000000000000c1"},
                               {"Name", "Home"},
                               {"GPRS", QVariantMap{{"APN", "home.example"},
                                                    {"User", "homeuser"},
                                                    {"Password", "home-secret-1"},
                                                    {"Authentication", 1}}}};
        // StoreProfile changes the list behind the editor; LoadProfiles then has the editor take
        // the new record in, so that it can be selected.
        ASSERT_TRUE(s.editor->GetProfileList()->StoreProfile(home));
        s.editor->LoadProfiles();
        // Storing a profile doesn't activate it: the SIM's predefined profile is still the active
        // one until UseProfile below.
        EXPECT_EQ(s.editor
                      ->FindProfile(
                          QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile)
                              .toString())
                      ->value("Name")
                      .toString(),
                  "Nordwelle Mobil Data");
        // UseProfile works on the selected profile, so the selection comes first.
        ASSERT_TRUE(s.editor->SelectProfileInList("00000000000000c1"));
        s.editor->UseProfile();
        ASSERT_TRUE(s.connect());
        EXPECT_EQ(s.contextCommands().size(), 1);
        // Comparing only the end leaves the context number open while fixing the type and the APN.
        EXPECT_TRUE(s.contextCommands().value(0).endsWith(",\"IP\",\"home.example\""))
            << s.contextCommands().value(0).constData();
        EXPECT_TRUE(s.rig.sim().pppFrames(1).contains("PAP AuthReq homeuser"));

        // The password is in the secret store, nowhere in "Profiles" or in the log.
        EXPECT_EQ(QRV_Security::findSecret(_QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(),
                                           "00000000000000c1"),
                  std::optional<QByteArray>("home-secret-1"));
        EXPECT_FALSE(profilesFileText().contains("home-secret-1"));
        // The user name is expected in the same text, which proves that the file was written and
        // read, and so that the missing password above means something.
        EXPECT_TRUE(profilesFileText().contains("homeuser"));
        EXPECT_EQ(log.count("home-secret-1"), 0);
        done = true;
    });
    EXPECT_TRUE(done);
}

TEST(ProfileConnect, AProfileAskingForCredentialsOpensTheSheetAndConnectsAfterOK) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        // A SIM whose predefined profile asks for a user name and password before its first use.
        Scenario s(parts, *rig, QStringLiteral("262031012345678"));
        ASSERT_TRUE(s.started);
        TestLogCapture log;
        const QString business = s.idOf("Elbnetz Business");
        ASSERT_FALSE(business.isEmpty());
        EXPECT_EQ(
            QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile).toString(),
            business);

        // Empties the status line so that the check on text 356 below judges this connection
        // attempt and not an older message.
        parts.status->setString(QString());
        s.modem->PerformConnect();
        ProfileKeysWindow* sheet = s.editor->GetProfileWindow();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->IsOpen());
        EXPECT_NE(parts.status->string(), textNumber(356)) << "the profile is there: it asks first";
        const auto objects = sheet->GetGUIObjects();
        ASSERT_TRUE(objects);
        // isHidden reports whether the widget itself was hidden, whatever the state of its
        // parents, so it tells the two titles apart.
        EXPECT_FALSE(objects->object<QWidget>("Creds Title Entry")->isHidden());
        EXPECT_TRUE(objects->object<QWidget>("XOL Creds Title Entry")->isHidden());
        EXPECT_EQ(objects->object<QLineEdit>("Profile Password Entry")->echoMode(), QLineEdit::Password);
        // The connect thread's profile key is still unset, so opening the sheet has handed nothing
        // on for connecting.
        EXPECT_FALSE(s.node->objectForKey(QRV_Framework_Connect_Profile_Key).isValid())
            << "no connection yet";

        objects->object<QLineEdit>("Profile User Name Entry")->setText("typed-user");
        objects->object<QLineEdit>("Profile Password Entry")->setText("typed-secret-2");
        // OK stores the entries, closes the sheet and carries on with the pending connection; the
        // test doesn't call PerformConnect again.
        sheet->GUIAction(objects->object("Profile: OK Button"));
        EXPECT_FALSE(sheet->IsOpen());
        const QVariantMap gprs = s.editor->FindProfile(business)->value("GPRS").toMap();
        EXPECT_EQ(gprs.value("User").toString(), "typed-user");

        // OK goes on with the connection the user asked for.
        ASSERT_TRUE(s.rig.waitForProgress(12, 30000));
        EXPECT_TRUE(s.contextCommands().value(0).endsWith(",\"IP\",\"business.elbnetz.example\""));
        QVariantMap request;
        // Keeps the last Connect request. Without one the map stays empty and the comparisons
        // below fail.
        for (const QVariant& r : s.rig.privileged->requests())
            if (r.toMap().value("Command") == "Connect") request = r.toMap();
        EXPECT_EQ(request.value("User").toString(), "typed-user");
        EXPECT_EQ(request.value("Password").toString(), "typed-secret-2");
        EXPECT_EQ(QRV_Security::findSecret(_QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(),
                                           business),
                  std::optional<QByteArray>("typed-secret-2"));
        // The password may travel in the request to the privileged side, but it must not reach the
        // profiles file or the log.
        EXPECT_FALSE(profilesFileText().contains("typed-secret-2"));
        EXPECT_EQ(log.count("typed-secret-2"), 0);
        done = true;
    });
    EXPECT_TRUE(done);
}

// Same SIM and same opening of the sheet as in the test before, but left through Cancel: the typed
// name must reach neither the profile nor the connect thread.
TEST(ProfileConnect, CancellingTheCredentialsSheetConnectsNothingAndStoresNothing) {
    ProjectTestKit<InterfaceTestProject> kit;
    ModemWindowParts parts;
    auto rig = makeRig();
    bool done = false;
    runInProject(kit, [&](InterfaceTestProject&) {
        Scenario s(parts, *rig, QStringLiteral("262031012345678"));
        ASSERT_TRUE(s.started);
        const QString business = s.idOf("Elbnetz Business");
        s.modem->PerformConnect();
        ProfileKeysWindow* sheet = s.editor->GetProfileWindow();
        ASSERT_TRUE(sheet && sheet->IsOpen());
        const auto objects = sheet->GetGUIObjects();
        objects->object<QLineEdit>("Profile User Name Entry")->setText("not-this");
        sheet->GUIAction(objects->object("Profile: Cancel Button"));
        EXPECT_FALSE(sheet->IsOpen());
        EXPECT_FALSE(s.editor->FindProfile(business)->value("GPRS").toMap().contains("User"));
        // Cancel also empties the entry, so abandoned input isn't there when the sheet is opened
        // again.
        EXPECT_TRUE(objects->object<QLineEdit>("Profile User Name Entry")->text().isEmpty());
        EXPECT_FALSE(s.node->objectForKey(QRV_Framework_Connect_Profile_Key).isValid());
        done = true;
    });
    EXPECT_TRUE(done);
}
