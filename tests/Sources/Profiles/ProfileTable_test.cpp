// The profile table and the active profile: the predefined profiles enter "Profiles" once, after the
// user's own and with IDs of their own; the table shows the user's profiles and the predefined ones that
// fit the SIM (or the operator's own network's when none does); of several the "DefaultProfile" one
// becomes active; a damaged "Profiles" is left as it was.
#include "Sources/Profiles/ProfilesTestKit.h"

#include "Platform/Foundation/QRV_Format.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QCheckBox>

namespace ProfileTableTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;

const QVariantMap kUserProfile{
    {"Profile ID", "00000000000000aa"}, {"Name", "Home"}, {"GPRS", QVariantMap{{"APN", "home.example"}}}};

TEST(ProfileTable, FirstStartCopiesThePredefinedProfilesAfterTheUsersOwnAndShowsTheSIMsOnes) {
    EditorRig rig;
    // The file is prepared after the rig is made and before start(), here as in the tests below,
    // so that the editor finds it in this state when it starts.
    writeProfilesFile({kUserProfile});
    rig.start();

    const QVariantList file = readProfilesFile();
    const QVariantList predefined =
        QRV_PropertyList::readFile(TestPaths::sourceDir() + "/resources/DefaultProfiles.plist").toList();
    // The user's record plus the predefined ones: with the eight that the tests below count, nine
    // in all.
    ASSERT_EQ(file.size(), 1 + predefined.size());
    EXPECT_EQ(nameOf(file.first()), "Home");
    QSet<QString> ids;
    // mid(1) skips Home, which keeps the ID it came with. The others need 16 lower-case hex digits
    // each; a repeated ID would collapse in the set and make it smaller than the predefined list.
    for (const QVariant& record : file.mid(1)) {
        const QString id = record.toMap().value("Profile ID").toString();
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{16}$").match(id).hasMatch()) << id.toStdString();
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), predefined.size()) << "every predefined profile has an ID of its own";
    // The SIM of the operator's network: its two profiles after the user's; the default one is active.
    EXPECT_EQ(rig.tableNames(), QStringList({"Home", "Nordwelle Mobil Data", "Nordwelle Mobil Web"}));
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Data");
    EXPECT_EQ(rig.string("ZQR Profile Editor: Active Profile Text"), "Nordwelle Mobil Data");
    // After a start the selected row is the active profile's, not the first row, which is Home
    // here.
    EXPECT_EQ(rig.editor->CurrentSelectedProfileID(), rig.activeID());
}

TEST(ProfileTable, TheSIMChoosesWhichPredefinedProfilesShowAndWhichBecomesActive) {
    // One row for each kind of SIM. The modem flag is separate from the IMSI, so that having no
    // modem at all is a case of its own.
    const struct Row {
        const char* what;
        QString imsi;
        bool modem;
        QStringList shown;
        QString active;
    } rows[] = {
        {"the operator's SIM",
         kOperatorSIM,
         true,
         {"Nordwelle Mobil Data", "Nordwelle Mobil Web"},
         "Nordwelle Mobil Data"},
        {"a SIM of a seven-digit prefix", "262031012345678", true, {"Elbnetz Business"}, "Elbnetz Business"},
        {"a SIM that matches none: the operator's profiles",
         "999991234567890",
         true,
         {"Nordwelle Mobil Data", "Nordwelle Mobil Web"},
         "Nordwelle Mobil Data"},
        {"no modem: the operator's profiles",
         QString(),
         false,
         {"Nordwelle Mobil Data", "Nordwelle Mobil Web"},
         "Nordwelle Mobil Data"},
        {"the simulator's test network", "001011234567890", true, {"Test Network"}, "Test Network"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EditorRig rig(row.imsi, row.modem);
        // Without the file each row begins with a first start and copies the predefined records
        // afresh, so no row depends on the one before.
        QFile::remove(profilesPath());
        rig.start();
        EXPECT_EQ(rig.tableNames(), row.shown);
        EXPECT_EQ(rig.activeName(), row.active);
        // Hidden records stay in the file.
        EXPECT_EQ(readProfilesFile().size(), 8);
    }
}

TEST(ProfileTable, ANewSIMShowsItsProfilesAndTheActiveOneFollows) {
    EditorRig rig;
    QFile::remove(profilesPath());
    rig.start();
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Data");
    // The SIM is changed under a running editor by storing another IMSI in the modem's node;
    // start() is not called again.
    rig.modem->setObject(QStringLiteral("262031012345678"), QRV_Framework_SIM_CIMI_Key);
    rig.settle();
    // A second round, because the new active profile follows from the new table and may need a
    // round of its own.
    rig.settle();
    EXPECT_EQ(rig.tableNames(), QStringList({"Elbnetz Business"}));
    EXPECT_EQ(rig.activeName(), "Elbnetz Business");
    // The file is not rewritten by hiding: no record lost, none copied twice.
    EXPECT_EQ(readProfilesFile().size(), 8);
}

TEST(ProfileTable, ChoosingAnotherActiveProfileIsRefusedWhileConnectedWithText564) {
    EditorRig rig;
    QFile::remove(profilesPath());
    rig.start();
    auto modem = std::make_shared<FakeModem>();
    // The global takes the same object that the test keeps, so changing modem->state later changes
    // what the editor sees.
    ZQRModem = modem;
    const QString web = rig.idOf("Nordwelle Mobil Web");
    ASSERT_FALSE(web.isEmpty());

    modem->state = ZQRInterface::Connected;
    ASSERT_TRUE(rig.editor->SelectProfileInList(web));
    // UseProfile() takes the selected row, so the selection has to come first. Selecting is
    // allowed while connected; it is making the profile active that is refused.
    rig.editor->UseProfile();
    rig.settle();
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Data");
    EXPECT_EQ(rig.status(), text(564));
    // Guards the comparison above, which could otherwise hold with a placeholder on both sides
    // instead of the real message.
    EXPECT_NE(text(564), "???");
    // The marks stay where they were.
    EXPECT_EQ(rig.editor->objectValue("Active", 0), QVariant(true));
    EXPECT_EQ(rig.editor->objectValue("Active", 1), QVariant(false));

    modem->state = ZQRInterface::Disconnected;
    rig.editor->SelectProfileInList(web);
    rig.editor->UseProfile();
    rig.settle();
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Web");
    EXPECT_EQ(rig.editor->objectValue("Active", 1), QVariant(true));
    EXPECT_EQ(rig.editor->objectValue("Active", 0), QVariant(false));
}

TEST(ProfileTable, AnActiveProfileThatVanishedWhileConnectedIsReplacedWithoutTheConnectedText) {
    EditorRig rig;
    QFile::remove(profilesPath());
    rig.start();
    auto modem = std::make_shared<FakeModem>();
    modem->state = ZQRInterface::Connected;
    ZQRModem = modem;
    rig.string("Lower Panel Status Info");
    // Writing an ID that belongs to no record straight into the preferences leaves the editor with
    // an active profile it cannot find, without going through UseProfile().
    QRV_Framework_Preferences->setObject(QStringLiteral("0123456789abcdef"),
                                         QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    rig.settle();
    // Text 564 answers a user's refused choice. It must not appear when the editor itself has to
    // deal with a lost profile, although the modem is connected.
    EXPECT_NE(rig.status(), text(564));
}

TEST(ProfileTable, ALongActiveNameIsCutInTheSecondDisplayOnly) {
    EditorRig rig;
    // Sixty characters: the first display shows all of them, the second the first 50 and three
    // dots, 53 in all.
    const QString name = QString(60, QChar('n'));
    writeProfilesFile({QVariantMap{
        {"Profile ID", "00000000000000bb"}, {"Name", name}, {"GPRS", QVariantMap{{"APN", "a"}}}}});
    rig.start();
    // A user's profile does not become active by itself when the SIM has a default one, as the
    // first test shows with Home, so it is made active through the preferences.
    QRV_Framework_Preferences->setObject(QStringLiteral("00000000000000bb"),
                                         QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    rig.settle();
    EXPECT_EQ(rig.string("ZQR Profile Editor: Active Profile Text"), name);
    // The window set may lack the second display: the editor writes it when it is there.
    if (ZQR_GUIObject<QRV_Framework_GUI_TextView>("Settings/Profile/Active profile")) {
        EXPECT_EQ(rig.string("Settings/Profile/Active profile"), QString(50, QChar('n')) + "...");
    }
}

TEST(ProfileTable, AnUnparsableProfilesFileIsLeftAsItWasKeptAsideAndReported) {
    EditorRig rig;
    QFile::remove(profilesPath());
    QFile damaged(profilesPath());
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The list breaks off inside its first dict, with no closing tags, so it cannot be parsed.
    const QByteArray contents = "<?xml version=\"1.0\"?><plist><array><dict><key>Name</key>";
    damaged.write(contents);
    // Closed before the start, so that the whole content is on the disk when the editor reads it.
    damaged.close();
    TestLogCapture log;
    rig.start();

    QFile again(profilesPath());
    ASSERT_TRUE(again.open(QIODevice::ReadOnly));
    EXPECT_EQ(again.readAll(), contents) << "nothing was copied over it";
    QFile aside(profilesPath() + ".unreadable");
    ASSERT_TRUE(aside.open(QIODevice::ReadOnly));
    EXPECT_EQ(aside.readAll(), contents);
    // The predefined profiles are not shown from memory either: with an unreadable file the table
    // stays empty.
    EXPECT_TRUE(rig.tableNames().isEmpty());
    // The looser check prints the actual status when it fails; the next one then requires the
    // exact text 3500 with the path filled in.
    EXPECT_TRUE(rig.status().contains(profilesPath() + ".unreadable")) << rig.status().toStdString();
    EXPECT_EQ(rig.status(), QRV_Format(text(3500).toUtf8().constData(), profilesPath() + ".unreadable"));
    // The copy set aside is removed here, while the damaged file itself goes when the next test
    // clears it before its own start.
    QFile::remove(profilesPath() + ".unreadable");
}

} // namespace ProfileTableTest

namespace ProfileTableTest {

TEST(ProfileTable, AWindowWhoseNameFieldIsNoTextFieldIsLoggedAndTheEditorStillWorks) {
    EditorRig rig;
    QFile::remove(profilesPath());
    // A window description of another kind: the name is a text view, the table and two names missing.
    QWidget window;
    auto objects = std::make_shared<QRV_Framework_GUIObjects>();
    // The window is the parent of these controls and is declared before the editor, so the editor
    // is destroyed while they still exist.
    objects->insert("ZQR Profile Editor: Display Name Entry", new QRV_Framework_GUI_TextView(&window));
    objects->insert("ZQR Profile Editor: APN Entry", new QLineEdit(&window));
    TestLogCapture log;
    ZQR_Profile_Editor editor;
    // rig.start() is not called in this test: this editor does the first start itself, copying the
    // predefined profiles, and the rig is used for its surroundings and to read the active ID.
    editor.InitWithGUIObjects(objects, nullptr);
    EXPECT_EQ(log.count("is no text field"), 1);
    EXPECT_EQ(log.count("\"ZQR Profile Editor: Copy Profile Button\" does not exist"), 1);
    // Without a table the editor keeps its selection: the SIM's default profile is the active one.
    EXPECT_EQ(nameOf(editor.FindProfile(rig.activeID()).value_or(QVariantMap())), "Nordwelle Mobil Data");
    EXPECT_EQ(editor.CurrentSelectedProfileID(), rig.activeID());
}

} // namespace ProfileTableTest

namespace ProfileTableTest {

TEST(ProfileTable, ClickingARowsRadioButtonMakesItsProfileActive) {
    EditorRig rig;
    QFile::remove(profilesPath());
    rig.start();
    QRV_Framework_GUI_Listview* table = rig.editor->ProfilesTable();
    ASSERT_NE(table, nullptr);
    QWidget* group = ZQR_GUIObject<QWidget>("Settings Profile Subpanel");
    group->window()->show();
    // The rows need their real places on the screen before a click can be aimed at them, so the
    // window is exposed and the profile group brought to the front first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(group->window(), 10000));
    rig.subpanel->MakeActive();
    const int row = rig.tableNames().indexOf("Nordwelle Mobil Web");
    ASSERT_GE(row, 0);
    // Column 1 holds the radio button and column 0 the name. visualRect() answers in the
    // viewport's coordinates, so the click has to go to the viewport and not to the table.
    const QRect cell = table->visualRect(table->model()->index(row, 1));
    ASSERT_TRUE(cell.isValid());
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    rig.settle();
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Web");
    EXPECT_EQ(rig.string("ZQR Profile Editor: Active Profile Text"), "Nordwelle Mobil Web");
    EXPECT_EQ(rig.editor->objectValue("Active", row), QVariant(true));
    // A click on the name selects the row without making it active.
    const int other = rig.tableNames().indexOf("Nordwelle Mobil Data");
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(table->model()->index(other, 0)).center());
    rig.settle();
    EXPECT_EQ(rig.editor->CurrentSelectedProfileID(), rig.idOf("Nordwelle Mobil Data"));
    // The selection moved to the other row, but the active profile stayed: the two are kept apart
    // until the radio button or UseProfile() joins them.
    EXPECT_EQ(rig.activeName(), "Nordwelle Mobil Web");
}

TEST(ProfileTable, TheAlternativeControlsOfAWindowAreUsed) {
    EditorRig rig;
    QFile::remove(profilesPath());
    // One password entry and an automatic-DNS box instead of the show-password pair and the manual box.
    QWidget window;
    auto objects = std::make_shared<QRV_Framework_GUIObjects>();
    for (const char* name : {"Display Name Entry", "APN Entry", "User Entry", "Password Entry", "DNS1 Entry",
                             "DNS2 Entry", "HTTP Proxy Entry"})
        objects->insert(QStringLiteral("ZQR Profile Editor: ") + name, new QLineEdit(&window));
    auto* automatic = new QCheckBox(&window);
    objects->insert("ZQR Profile Editor: Automatic DNS Checkbox", automatic);
    ZQR_Profile_Editor editor;
    editor.InitWithGUIObjects(objects, nullptr);
    auto* password = objects->object<QLineEdit>("ZQR Profile Editor: Password Entry");
    // A new QLineEdit shows what is typed. With a single password entry it is the editor that has
    // to switch it to hidden characters.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    editor.DisplayProfile(QVariantMap{
        {"Name", "Alt"},
        {"GPRS", QVariantMap{{"APN", "a"}, {"Password", "alt-8"}, {"DNS", QVariantList{"10.0.0.9"}}}}});
    EXPECT_EQ(password->text(), "alt-8");
    EXPECT_FALSE(automatic->isChecked()) << "servers of its own: not automatic";
    // Starting from an empty record, everything in the result was read back from the controls. The
    // second DNS entry is empty and adds nothing, so the list has one server.
    QVariantMap gprs = editor.FillProfileData({}).value("GPRS").toMap();
    EXPECT_EQ(gprs.value("DNS").toList(), QVariantList{"10.0.0.9"});
    EXPECT_EQ(gprs.value("Password").toString(), "alt-8");
    automatic->setChecked(true);
    gprs = editor.FillProfileData({}).value("GPRS").toMap();
    EXPECT_FALSE(gprs.contains("DNS"));
    EXPECT_EQ(gprs.value("Disabled DNS").toList(), QVariantList{"10.0.0.9"});
}

} // namespace ProfileTableTest
