// The profile form: how a record is shown and built back, the copy names, the checks before a save and
// the change detection, and deleting and discarding through the confirmation sheet.
#include "Sources/Profiles/ProfilesTestKit.h"
#include "SubApp/ProfileEditor/RefusingSecretStore.h"

#include "Platform/Foundation/QRV_Format.h"

namespace ProfileFormTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;

// Builds a record in the shape these tests write to the profiles file. The default "GPRS" holds
// just an APN, so a profile made with it passes the form's check for a missing APN, and a test
// that saves it meets the one fault it typed itself.
QVariantMap userProfile(const char* id, const char* name,
                        const QVariantMap& gprs = {{"APN", "home.example"}}) {
    return {{"Profile ID", id}, {"Name", name}, {"GPRS", gprs}};
}

// A round trip: a record is shown, some controls are changed, and the record built from the
// controls must match the expected one. As in the other tests with a rig, the profiles file is
// written before start(), so the editor comes up with those profiles already there.
TEST(ProfileForm, ShowsARecordAndBuildsItBack) {
    EditorRig rig;
    writeProfilesFile({});
    rig.start();
    ZQR_Profile_Editor& editor = *rig.editor;
    const struct Row {
        const char* what;
        QVariantMap shown; // the record shown
        QVariantMap typed; // controls changed after showing: name → text or bool
        QVariantMap gprs;  // "GPRS" of the record built back
        QVariantMap top;   // top-level keys besides "GPRS" expected in it
    } rows[] = {
        {"every field",
         {{"Name", "Full"},
          {"GPRS", QVariantMap{{"APN", "a.example"},
                               {"User", "u"},
                               {"Password", "p"},
                               {"Ask Credentials", true},
                               {"DNS", QVariantList{"10.0.0.1", "10.0.0.2"}},
                               {"ZQR Profile UseProxyCheckbox", true},
                               {"HTTP Proxy", "proxy:8080"},
                               {"Authentication", 2}}}},
         {},
         {{"APN", "a.example"},
          {"User", "u"},
          {"Password", "p"},
          {"Ask Credentials", true},
          {"DNS", QVariantList{"10.0.0.1", "10.0.0.2"}},
          {"ZQR Profile UseProxyCheckbox", true},
          {"HTTP Proxy", "proxy:8080"},
          {"Authentication", 2}},
         {{"Name", "Full"}}},
        {"empty texts leave their keys out; the use-proxy value and authentication are always written",
         {{"GPRS", QVariantMap{}}},
         {},
         {{"Disabled DNS", QVariantList{}}, {"ZQR Profile UseProxyCheckbox", false}, {"Authentication", 0}},
         {}},
        {"a proxy without its tick is neither shown nor written",
         {{"Name", "P"},
          {"GPRS",
           QVariantMap{{"APN", "a"}, {"HTTP Proxy", "proxy:8080"}, {"ZQR Profile UseProxyCheckbox", false}}}},
         {},
         {{"APN", "a"},
          {"Disabled DNS", QVariantList{}},
          {"ZQR Profile UseProxyCheckbox", false},
          {"Authentication", 0}},
         {{"Name", "P"}}},
        {"automatic DNS keeps a typed server as disabled",
         {{"Name", "D"}, {"GPRS", QVariantMap{{"APN", "a"}}}},
         {{"DNS1 Entry", "192.0.2.1"}},
         {{"APN", "a"},
          {"Disabled DNS", QVariantList{"192.0.2.1"}},
          {"ZQR Profile UseProxyCheckbox", false},
          {"Authentication", 0}},
         {{"Name", "D"}}},
        {"manual DNS without servers",
         {{"Name", "M"}, {"GPRS", QVariantMap{{"APN", "a"}}}},
         {{"Manual DNS Checkbox", true}},
         {{"APN", "a"},
          {"Disabled DNS", QVariantList{}},
          {"ZQR Profile UseProxyCheckbox", false},
          {"Authentication", 0}},
         {{"Name", "M"}}},
        {"authentication 1 and the predefined keys survive",
         {{"Name", "Pre"},
          {"IMSI", "26201"},
          {"Editable", true},
          {"AskCredentials", true},
          {"DefaultProfile", true},
          {"GPRS",
           QVariantMap{{"APN", "a"}, {"Authentication", 1}, {"Disabled DNS", QVariantList{"192.0.2.9"}}}}},
         {},
         {{"APN", "a"},
          {"Authentication", 1},
          {"Disabled DNS", QVariantList{"192.0.2.9"}},
          {"ZQR Profile UseProxyCheckbox", false}},
         {{"Name", "Pre"},
          {"IMSI", "26201"},
          {"Editable", true},
          {"AskCredentials", true},
          {"DefaultProfile", true}}},
    };
    // Two DNS servers shown first: a record without any empties both entries.
    editor.DisplayProfile(rows[0].shown);
    // The rows share one editor on purpose: the second row's empty "GPRS" comes right after the
    // full record, so a text, tick or server left over from the record before would turn up in the
    // built one and fail the comparison.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        editor.DisplayProfile(row.shown);
        // A key in "typed" may name a line edit or a check box. The line edit is tried first, and
        // the value is then read as text or as bool to suit. A name that fits neither is passed
        // over without a failure, so a misspelt key shows up just as a wrong record below.
        for (auto it = row.typed.begin(); it != row.typed.end(); ++it) {
            if (auto* entry = rig.entry(it.key().toLatin1().constData()))
                entry->setText(it.value().toString());
            else if (auto* box = rig.box(it.key().toLatin1().constData()))
                box->setChecked(it.value().toBool());
        }
        // The argument is empty, so whatever comes back was carried by the form. In the last row
        // "IMSI", "Editable", "AskCredentials" and "DefaultProfile" return this way:
        // DisplayProfile() has to keep them for FillProfileData(), or saving a predefined profile
        // would strip them.
        const QVariantMap built = editor.FillProfileData({});
        QVariantMap expected = row.top;
        expected.insert("GPRS", row.gprs);
        // The whole record is compared instead of single keys, because several rows are about keys
        // that must be absent, such as "HTTP Proxy" when the use-proxy value is false.
        EXPECT_TRUE(QRV::equal(built, expected)) << QRV::description(built).toStdString();
    }
    // Authentication's dropdown: items stand for 1, 2 and 0.
    auto* dropdown = rig.control<QComboBox>("Protocol dropdown");
    ASSERT_NE(dropdown, nullptr);
    // Each pair is the stored value and the item it selects: 0 is the third item, 1 the first, 2
    // the second. The value 7 stands for no item and falls back to the first.
    for (const auto& [value, item] :
         std::initializer_list<std::pair<int, int>>{{0, 2}, {1, 0}, {2, 1}, {7, 0}}) {
        editor.SetProtocolName({{"Authentication", value}});
        EXPECT_EQ(dropdown->currentIndex(), item) << value;
    }
    // The loop ended on 7, which left the first item selected, and that item stands for 1. Getting
    // 0 here shows that a record without "Authentication" selects the item for 0 instead of
    // keeping the earlier choice.
    editor.SetProtocolName({});
    EXPECT_EQ(editor.GetProtocolValue(), 0);
}

// The number in a copy's name is the count of existing copies plus one, and the first copy has a
// wording of its own without a number. The test walks through the first copy, the second, the
// fourth and then the case where the counted number is already taken.
TEST(ProfileForm, CopiesAreNamedByHowManyCopiesExist) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    const QString home = rig.idOf("Home");
    const QString first = text(85) + " Home";
    const QString second = QRV_Format(text(86).toUtf8().constData(), qint64(2)) + " Home";
    // "Home" is selected again by its ID before each of its copies. The button copies the selected
    // profile, and a selection left on an earlier copy would give the next name another base.
    ASSERT_TRUE(rig.editor->SelectProfileInList(home));
    rig.click("ZQR Profile Editor: Copy Profile Button");
    EXPECT_FALSE(rig.idOf(first).isEmpty()) << rig.tableNames().join(",").toStdString();
    ASSERT_TRUE(rig.editor->SelectProfileInList(home));
    rig.click("ZQR Profile Editor: Copy Profile Button");
    EXPECT_FALSE(rig.idOf(second).isEmpty()) << rig.tableNames().join(",").toStdString();
    // A name with exactly ten characters before the base counts as a copy too.
    rig.editor->GetProfileList()->StoreProfile(userProfile("00000000000000a2", "0123456789Home"));
    ASSERT_TRUE(rig.editor->SelectProfileInList(home));
    rig.click("ZQR Profile Editor: Copy Profile Button");
    // Three names now count as copies of "Home": the first copy, the second copy and
    // "0123456789Home". The next one is therefore number 4, and number 3 is skipped.
    const QString fourth = QRV_Format(text(86).toUtf8().constData(), qint64(4)) + " Home";
    EXPECT_FALSE(rig.idOf(fourth).isEmpty()) << rig.tableNames().join(",").toStdString();
    // A deleted copy frees its place in the count, not its number: the next copy still gets a name no
    // profile has, and the form saves it as it is.
    ASSERT_TRUE(rig.editor->GetProfileList()->DeleteProfile(rig.idOf(first)));
    // The delete went straight to the list behind the editor and not through the Delete button, so
    // the editor has to load the profiles again before the table is used.
    rig.editor->LoadProfiles();
    ASSERT_TRUE(rig.editor->SelectProfileInList(home));
    rig.click("ZQR Profile Editor: Copy Profile Button");
    // After the delete three copies remain: number 2, "0123456789Home" and number 4. Counting
    // gives 4 again, which is taken, so the name must move on to 5.
    const QString fifth = QRV_Format(text(86).toUtf8().constData(), qint64(5)) + " Home";
    ASSERT_FALSE(rig.idOf(fifth).isEmpty()) << rig.tableNames().join(",").toStdString();
    QStringList names = rig.tableNames();
    // Removing duplicates shortens the list if two rows share a name, so equal sizes mean that the
    // names in the table are unique.
    names.removeDuplicates();
    EXPECT_EQ(names.size(), rig.tableNames().size()) << rig.tableNames().join(",").toStdString();
    ASSERT_TRUE(rig.editor->SelectProfileInList(rig.idOf(fifth)));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    ASSERT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
    // A save without a change is turned down, so the APN is altered. The name stays as the copy
    // made it, and the status below then shows that it does not clash with another profile.
    rig.entry("APN Entry")->setText("copy.example");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(256)) << "the copy saves under its own name";
    // A copy of a predefined profile is the user's own: no "IMSI", shown for every SIM.
    const QString data = rig.idOf("Nordwelle Mobil Data");
    // This profile is not in the file written above. It is one of the predefined ones the editor
    // shows for the rig's SIM, which is why its record carries an "IMSI" that the copy has to
    // drop.
    ASSERT_TRUE(rig.editor->SelectProfileInList(data));
    rig.click("ZQR Profile Editor: Copy Profile Button");
    const auto copy = rig.editor->FindProfile(rig.idOf(text(85) + " Nordwelle Mobil Data"));
    ASSERT_TRUE(copy);
    EXPECT_FALSE(copy->contains("IMSI"));
    EXPECT_TRUE(copy->contains("DefaultProfile"));
}

TEST(ProfileForm, TheHostAPNDNSAndProxyChecks) {
    const struct {
        QString text;
        bool host, apn, dns, proxy;
    } rows[] = {
        {"internet", true, true, false, true},
        {"web.example.net", true, true, false, true},
        {"proxy.example:3128", true, false, false, true},
        {"-leading", true, true, false, true},
        {"", false, false, false, false},
        {".internet", false, false, false, false},
        {"internet.", false, false, false, false},
        {"a..b", false, false, false, false},
        {"host:", false, false, false, false},
        {"host:0", false, false, false, false},
        {"host:65536", false, false, false, false},
        {"host:65535", true, false, false, true},
        {"in ternet", false, false, false, false},
        {"a/b", false, false, false, false},
        {"user@host", false, false, false, false},
        {"10.0.0.1", true, true, true, true},
        {"0.0.0.0", true, true, false, true},
        {"10.0.0", true, true, false, true},
        {"10.0.0.1.5", true, true, false, true},
        {"10.0.0.256", true, true, false, true},
        {"10.0.0.1 ", false, false, false, false},
        {"http://proxy.example/path", false, false, false, true},
        {"https://proxy.example", false, false, false, true},
        {"ftp://proxy.example", false, false, false, false},
        {"http://", false, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(ZQR_Profile_Editor::ParseHostname(row.text).has_value(), row.host);
        EXPECT_EQ(ZQR_Profile_Editor::ValidateAPN(row.text), row.apn);
        EXPECT_EQ(ZQR_Profile_Editor::ValidateDNS(row.text), row.dns);
        EXPECT_EQ(ZQR_Profile_Editor::ValidateProxy(row.text), row.proxy);
    }
    // A successful parse hands back the two halves apart: "proxy.example:3128" becomes "Host" =
    // "proxy.example" and "Port" = 3128, without the colon in either.
    const auto port = ZQR_Profile_Editor::ParseHostname("proxy.example:3128");
    ASSERT_TRUE(port);
    EXPECT_EQ(port->value("Host").toString(), "proxy.example");
    EXPECT_EQ(port->value("Port").toLongLong(), 3128);
}

TEST(ProfileForm, TheDNSEntriesTakeOnlyDigitsAndDots) {
    EditorRig rig;
    writeProfilesFile({});
    rig.start();
    QLineEdit* dns = rig.entry("DNS1 Entry");
    ASSERT_NE(dns, nullptr);
    // A disabled line edit takes no typing, so the entry is switched on directly here and not by
    // way of the manual DNS box.
    dns->setEnabled(true);
    dns->setFocus();
    dns->clear();
    // The text is sent as key presses because a line edit filters typing, while setText() goes
    // past its validator. The "a", the "-" and the space are dropped one by one, so "19a2.0-2. 1"
    // ends as "192.02.1". The filter looks at characters alone; whether the result is an address
    // is checked at save.
    QTest::keyClicks(dns, "19a2.0-2. 1");
    EXPECT_EQ(dns->text(), "192.02.1");
}

// Walks one edit session through the reasons a save can be refused, then to a save that works.
// After each refusal in the table the editor must still be in EditModeProfile, so the user can
// correct the field and press Save again.
TEST(ProfileForm, SavingChecksTheFormAndSaysWhy) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home"), userProfile("00000000000000a2", "Work")});
    rig.start();
    ZQR_Profile_Editor& editor = *rig.editor;
    // "Home" is edited while "Work" also exists, which gives the step with a name clash another
    // profile to run into.
    ASSERT_TRUE(editor.SelectProfileInList("00000000000000a1"));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    ASSERT_EQ(editor.GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
    EXPECT_EQ(rig.page("Connection Profile Switch"), 1);
    const struct {
        const char* what;
        const char* field;
        QString text;
        int message; // 0: saved
    } steps[] = {
        {"nothing changed", nullptr, {}, 562},
        {"the name of another profile", "Display Name Entry", "Work", 557},
        {"no name", "Display Name Entry", "", 561},
        {"no APN", "APN Entry", "", 560},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // Puts the stored values of the edited profile back into the form, so each step has a
        // single fault. Without it the empty name from the third step would still be there when
        // the fourth one empties the APN.
        editor.DisplayProfile(std::nullopt);
        if (step.field) rig.entry(step.field)->setText(step.text);
        rig.click("ZQR Profile Editor: Save Profile Changes Button");
        EXPECT_EQ(rig.status(), text(step.message));
        EXPECT_EQ(editor.GetEditMode(), ZQR_Profile_Editor::EditModeProfile) << "the form stays open";
    }
    editor.DisplayProfile(std::nullopt);
    rig.box("Manual DNS Checkbox")->setChecked(true);
    // setChecked() does not emit clicked(), so the DNS entries are brought in line with the box by
    // an explicit call.
    editor.UpdateDNSEntryFields();
    // Digits and dots alone get past the typing filter, but 256 is above 255, so this reaches the
    // DNS check at save and is refused there.
    rig.entry("DNS1 Entry")->setText("10.0.0.256");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(558));
    // The DNS fault is corrected before the proxy is broken, so the next message can come from the
    // proxy check alone. The "ftp" scheme is what makes this proxy invalid.
    rig.entry("DNS1 Entry")->setText("10.0.0.1");
    rig.box("Use Proxy Checkbox")->setChecked(true);
    rig.entry("HTTP Proxy Entry")->setText("ftp://proxy.example");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(559));
    rig.entry("HTTP Proxy Entry")->setText("proxy.example:8080");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(256));
    EXPECT_EQ(editor.GetEditMode(), ZQR_Profile_Editor::EditModeView);
    EXPECT_EQ(rig.page("Connection Profile Switch"), 0);
    const QVariantMap gprs = editor.FindProfile("00000000000000a1")->value("GPRS").toMap();
    // Manual DNS with a valid server is stored under "DNS". The second entry was left empty and
    // adds no empty string to the list.
    EXPECT_EQ(gprs.value("DNS").toList(), QVariantList{"10.0.0.1"});
    EXPECT_EQ(gprs.value("HTTP Proxy").toString(), "proxy.example:8080");
}

// Change detection for a profile that has no stored record to compare with: the untouched empty
// form counts as unchanged, so leaving it loses nothing.
TEST(ProfileForm, ANewProfileCountsAsChangedOnceSomethingIsTyped) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    rig.clickAndRun("ZQR Profile Editor: New Profile Button");
    ASSERT_TRUE(rig.editor->IsNewProfile());
    EXPECT_FALSE(rig.editor->IsChangeDone());
    // The user name is not needed for a save, yet typing it is enough to count as a change.
    rig.entry("User Entry")->setText("someone");
    EXPECT_TRUE(rig.editor->IsChangeDone());
    // Saved with a name and an APN: a record of its own, with a fresh ID.
    rig.entry("Display Name Entry")->setText("Travel");
    rig.entry("APN Entry")->setText("travel.example");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(256));
    EXPECT_FALSE(rig.idOf("Travel").isEmpty());
    EXPECT_FALSE(rig.editor->IsChangeDone()) << "viewing again";
}

// A secret store that refuses the password at Save (a locked keyring): the form goes back to editing what
// was typed and says why; once the store takes it, the same Save keeps the profile once.
TEST(ProfileForm, APasswordTheSecretStoreRefusesLeavesTheFormEditing) {
    // The test keeps its own pointer to the store it installs, so it can switch the refusal on and
    // off while the editor is using it.
    auto store = std::make_shared<RefusingSecretStore>();
    QRV_Security::installBackend(store);
    {
        // The rig lives in an inner block so that the editor is gone before the store is taken out
        // at the end of the test.
        EditorRig rig;
        writeProfilesFile({userProfile("00000000000000a1", "Home")});
        rig.start();
        rig.clickAndRun("ZQR Profile Editor: New Profile Button");
        rig.entry("Display Name Entry")->setText("Travel");
        rig.entry("APN Entry")->setText("travel.example");
        rig.entry("User Entry")->setText("someone");
        // The password has a hidden and a readable entry, and which one is in use depends on Show
        // Password. Asking the editor for the visible one keeps the test independent of that
        // choice.
        QLineEdit* password = rig.editor->VisiblePasswordEntry();
        ASSERT_TRUE(password);
        password->setText("secret-5");
        // Refusal starts right before Save, so opening and filling the form ran with a working
        // store and the failure belongs to the save.
        store->refuse = true;
        rig.click("ZQR Profile Editor: Save Profile Changes Button");
        EXPECT_EQ(rig.status(), text(5461));
        EXPECT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
        EXPECT_EQ(rig.page("Connection Profile Switch"), 1) << "the form is shown";
        // Being in edit mode is not enough: the entries and the Save button must also be usable
        // again, otherwise the user could not retry without losing what was typed.
        for (const char* field : {"Display Name Entry", "APN Entry", "User Entry"})
            EXPECT_TRUE(rig.entry(field)->isEnabled()) << field;
        EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Save Profile Changes Button"));
        EXPECT_EQ(rig.entry("Display Name Entry")->text(), "Travel");
        EXPECT_EQ(rig.editor->VisiblePasswordEntry()->text(), "secret-5");

        // The store takes it now: the same Save succeeds, and the profile exists once.
        store->refuse = false;
        rig.click("ZQR Profile Editor: Save Profile Changes Button");
        EXPECT_EQ(rig.status(), text(256));
        EXPECT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeView);
        // A count of one shows that the refused save left no record behind that the second save
        // would then have doubled.
        EXPECT_EQ(rig.tableNames().count("Travel"), 1) << rig.tableNames().join(",").toStdString();
        // The password is held in the store under the service name and the ID of the new profile,
        // so this also checks that it was filed under the ID that "Travel" finally got.
        EXPECT_EQ(
            store->held(_QRV_Framework_ProfileEditor_ProfileList::PasswordServiceName(), rig.idOf("Travel")),
            std::optional<QByteArray>("secret-5"));
    }
    // The installed store outlives the rig, so it is removed here to keep it out of the tests that
    // run afterwards.
    QRV_Security::installBackend(nullptr);
}

// Two profiles are in play at once: "Work" is selected in the list while the form holds the
// unsaved "Fresh". Delete must act on the one the question names, the selected "Work", and must
// not store the form on the way.
TEST(ProfileForm, DeleteWhileANewProfileIsEditedDeletesTheProfileTheQuestionNamed) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home"), userProfile("00000000000000a2", "Work")});
    rig.start();
    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000a2"));
    rig.clickAndRun("ZQR Profile Editor: New Profile Button");
    rig.entry("Display Name Entry")->setText("Fresh");
    rig.entry("APN Entry")->setText("fresh.example");
    rig.click("ZQR Profile Editor: Delete Profile Button");
    EXPECT_EQ(rig.string("Information Alert Text"),
              QRV_Format(text(82).toUtf8().constData(), QStringLiteral("Work")));
    rig.clickAndRun("Information Alert: Yes Button");
    // The delete is not finished when the click returns. qWaitFor() keeps the event loop running
    // and gives the row up to five seconds to disappear.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.idOf("Work").isEmpty(); }, 5000));
    EXPECT_TRUE(rig.idOf("Fresh").isEmpty()) << "the delete question saved nothing";
    EXPECT_FALSE(rig.idOf("Home").isEmpty());
    EXPECT_EQ(rig.status(), text(257));
    // The file is read as well as the table, since a row can be gone from view while its record is
    // still stored.
    QStringList stored = namesOf(readProfilesFile());
    EXPECT_FALSE(stored.contains("Work"));
    EXPECT_FALSE(stored.contains("Fresh"));
}

// The delete question and the discard question share the same Yes button. If closing the first one
// left its delete pending, the Yes to the later question would carry it out and remove "Home".
TEST(ProfileForm, ClosingTheDeleteQuestionDeletesNothingLater) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000a1"));
    rig.click("ZQR Profile Editor: Delete Profile Button");
    rig.status();
    // Dismisses the sheet by its close button, so the delete question ends without a Yes or a No.
    rig.clickAndRun("closebuttonConformationSheet");
    EXPECT_NE(rig.status(), text(556)) << "nothing was discarded";
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    rig.entry("APN Entry")->setText("changed.example");
    rig.click("ZQR Profile Editor: Discard Profile Changes Button");
    // This Yes answers the discard question, where it means saving the changes. The new APN in the
    // stored record shows that the answer went to the right question.
    rig.clickAndRun("Information Alert: Yes Button");
    EXPECT_FALSE(rig.idOf("Home").isEmpty()) << "the later Yes saved, it did not delete";
    EXPECT_EQ(rig.editor->FindProfile("00000000000000a1")->value("GPRS").toMap().value("APN").toString(),
              "changed.example");
}

// Two conditions decide the buttons. A predefined profile can at most be edited, and just if it is
// marked for that; the user's own profile allows both, but loses both while the modem is
// connected. Copy and New stay available throughout.
TEST(ProfileForm, PredefinedProfilesAreNeverDeletableAndEditableOnlyWhenMarked) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    auto modem = std::make_shared<FakeModem>();
    ZQRModem = modem;
    const struct {
        const char* name;
        bool connected, edit, remove;
    } rows[] = {
        {"Home", false, true, true},
        {"Nordwelle Mobil Data", false, false, false},
        {"Nordwelle Mobil Web", false, true, false},
        {"Home", true, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        modem->state = row.connected ? ZQRInterface::Connected : ZQRInterface::Disconnected;
        ASSERT_TRUE(rig.editor->SelectProfileInList(rig.idOf(row.name)));
        // Set after the modem state and the selection, so that the buttons are worked out from
        // this row's values and not from those of the row before.
        rig.editor->SetEditMode(ZQR_Profile_Editor::EditModeView);
        EXPECT_EQ(rig.enabled("ZQR Profile Editor: Edit Profile Button"), row.edit);
        EXPECT_EQ(rig.enabled("ZQR Profile Editor: Delete Profile Button"), row.remove);
        EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Copy Profile Button"));
        EXPECT_TRUE(rig.enabled("ZQR Profile Editor: New Profile Button"));
    }
}

// The selection moves without a click: a save, a new SIM and a new active profile each select a row of
// their own, and Edit and Delete follow that row, not the one clicked before.
TEST(ProfileForm, EditAndDeleteFollowTheRowASaveOrAReloadSelects) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    // The first row depends on this: "Nordwelle Mobil Data" is the active profile, and the
    // selection jumps to it when "Home" is saved.
    ASSERT_EQ(rig.activeName(), "Nordwelle Mobil Data");
    // Each row moves the selection by a different route and names the profile that must then be
    // selected, with the buttons that suit it. An ASSERT that fails inside one of these functions
    // leaves just that function, so the checks on the row still run after it.
    const struct {
        const char* how;
        std::function<void()> move;
        const char* selected;
        bool edit, remove;
    } rows[] = {
        {"a save selects the active operator profile",
         [&] {
             rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
             ASSERT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
             // Ticking this box gives the save something to store; without a change it would be
             // refused and the selection would not move.
             rig.box("Ask Credentials Checkbox")->setChecked(true);
             rig.click("ZQR Profile Editor: Save Profile Changes Button");
             ASSERT_EQ(rig.status(), text(256));
         },
         "Nordwelle Mobil Data", false, false},
        {"the active profile chosen elsewhere",
         [&] {
             QRV_Framework_Preferences->setObject(rig.idOf("Nordwelle Mobil Web"),
                                                  QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
             rig.settle();
         },
         "Nordwelle Mobil Web", true, false},
        {"a new SIM's reload selects its own profile",
         [&] {
             rig.modem->setObject(QStringLiteral("262031012345678"), QRV_Framework_SIM_CIMI_Key);
             // A SIM change gets two rounds of settle() in these tests, while a change of the
             // active profile alone gets one.
             rig.settle();
             rig.settle();
         },
         "Elbnetz Business", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.how);
        // The user's own profile is selected by a click: both buttons are on.
        QRV_Framework_GUI_Listview* table = rig.editor->ProfilesTable();
        ASSERT_NE(table, nullptr);
        // The row number is looked up anew because the set of predefined profiles in the table
        // depends on the SIM.
        table->selectRow(rig.tableNames().indexOf("Home"));
        ASSERT_EQ(rig.editor->CurrentSelectedProfileID(), "00000000000000a1");
        // Both buttons must be on before the move, or finding one off afterwards would prove
        // nothing.
        ASSERT_TRUE(rig.enabled("ZQR Profile Editor: Edit Profile Button"));
        ASSERT_TRUE(rig.enabled("ZQR Profile Editor: Delete Profile Button"));
        row.move();
        EXPECT_EQ(nameOf(rig.editor->CurrentSelectedProfile().value_or(QVariantMap())), row.selected);
        EXPECT_EQ(rig.enabled("ZQR Profile Editor: Edit Profile Button"), row.edit);
        EXPECT_EQ(rig.enabled("ZQR Profile Editor: Delete Profile Button"), row.remove);
        // A Delete that reaches the editor all the same asks nothing and deletes nothing.
        const QStringList stored = namesOf(readProfilesFile());
        rig.click("ZQR Profile Editor: Delete Profile Button");
        EXPECT_TRUE(rig.hidden("Conformation Entry: Sheet"));
        // Yes is pressed although no question is showing. Had the Delete click been remembered,
        // this would carry it out, and the names in the file would differ.
        rig.clickAndRun("Information Alert: Yes Button");
        EXPECT_EQ(namesOf(readProfilesFile()), stored);
        EXPECT_EQ(nameOf(rig.editor->CurrentSelectedProfile().value_or(QVariantMap())), row.selected);
        // Puts back the starting SIM and active profile, which the second and third rows change,
        // so the rows do not depend on each other.
        rig.modem->setObject(kOperatorSIM, QRV_Framework_SIM_CIMI_Key);
        QRV_Framework_Preferences->setObject(rig.idOf("Nordwelle Mobil Data"),
                                             QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
        rig.settle();
        rig.settle();
    }

    // And back: the user's own profile made active elsewhere turns both buttons on.
    QRV_Framework_Preferences->setObject(QStringLiteral("00000000000000a1"),
                                         QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    rig.settle();
    EXPECT_EQ(rig.editor->CurrentSelectedProfileID(), "00000000000000a1");
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Edit Profile Button"));
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Delete Profile Button"));
}

// While a predefined profile is edited, its form's Delete is off as well: it is not deleted that way.
TEST(ProfileForm, AnEditedPredefinedProfileCannotBeDeletedFromItsForm) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    ASSERT_TRUE(rig.editor->SelectProfileInList(rig.idOf("Nordwelle Mobil Web")));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    ASSERT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
    EXPECT_FALSE(rig.enabled("ZQR Profile Editor: Delete Profile Button"));
    // The click is sent although the button is off, to show that the editor itself turns the
    // delete down and does not rely on the button's state.
    rig.click("ZQR Profile Editor: Delete Profile Button");
    EXPECT_TRUE(rig.hidden("Conformation Entry: Sheet"));
    rig.clickAndRun("Information Alert: Yes Button");
    EXPECT_FALSE(rig.idOf("Nordwelle Mobil Web").isEmpty());
    // Leaves the form of the predefined profile before another one is selected. Nothing was typed
    // in it, so there is no change to keep.
    rig.clickAndRun("ZQR Profile Editor: Discard Profile Changes Button");

    // The user's own profile in its form: Delete asks and deletes it.
    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000a1"));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: Delete Profile Button"));
    rig.click("ZQR Profile Editor: Delete Profile Button");
    // The counterpart to the hidden sheet above: the same click does open the question for a
    // profile that may be deleted, so the earlier check was able to fail.
    EXPECT_FALSE(rig.hidden("Conformation Entry: Sheet"));
    rig.clickAndRun("Information Alert: Yes Button");
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.idOf("Home").isEmpty(); }, 5000));
}

} // namespace ProfileFormTest

namespace ProfileFormTest {

// The profile being edited and the selected row can drift apart when a new SIM reloads the table.
// Save has to go to the profile the form was opened for, and has to be refused if that profile is
// no longer shown.
TEST(ProfileForm, AProfileBeingEditedIsSavedIntoItselfWhenTheSIMChangesMeanwhile) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home")});
    rig.start();
    // The ID is taken while this SIM's profiles are listed and is used again in the second half,
    // after the SIM has changed and changed back.
    const QString web = rig.idOf("Nordwelle Mobil Web");
    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000a1"));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    rig.entry("APN Entry")->setText("edited.example");
    // Another SIM: the table shows other predefined profiles and selects its default one.
    rig.modem->setObject(QStringLiteral("262031012345678"), QRV_Framework_SIM_CIMI_Key);
    rig.settle();
    rig.settle();
    // The selection must really have left "Home", otherwise a save that wrongly follows the
    // selection would pass unnoticed.
    ASSERT_NE(rig.editor->CurrentSelectedProfileID(), "00000000000000a1");
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    EXPECT_EQ(rig.status(), text(256));
    EXPECT_EQ(rig.editor->FindProfile("00000000000000a1")->value("GPRS").toMap().value("APN").toString(),
              "edited.example");
    EXPECT_EQ(rig.editor->FindProfile(rig.idOf("Elbnetz Business"))->value("Name").toString(),
              "Elbnetz Business")
        << "the newly selected profile is untouched";

    // A predefined profile that the new SIM hides while it is edited is not saved into another.
    rig.modem->setObject(kOperatorSIM, QRV_Framework_SIM_CIMI_Key);
    rig.settle();
    rig.settle();
    ASSERT_TRUE(rig.editor->SelectProfileInList(web));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    ASSERT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
    rig.entry("Display Name Entry")->setText("Renamed");
    rig.modem->setObject(QStringLiteral("262031012345678"), QRV_Framework_SIM_CIMI_Key);
    rig.settle();
    rig.settle();
    // Read after the SIM change has settled, so the comparison covers what Save does and not what
    // the reload may have written.
    const QVariantList before = readProfilesFile();
    rig.click("ZQR Profile Editor: Save Profile Changes Button");
    // The refusal has its own message, and the form stays open with the typed name. Neither the
    // hidden profile nor the newly selected one takes the name "Renamed".
    EXPECT_EQ(rig.status(), text(3504));
    EXPECT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile) << "the form stays open";
    EXPECT_TRUE(rig.idOf("Renamed").isEmpty());
    EXPECT_TRUE(QRV::equal(namesOf(readProfilesFile()), namesOf(before)));
}

// The password sits in one of two entries, the hidden one on page 1 or the readable one on page 0,
// and is moved rather than copied. With the other entry kept empty there is no second, outdated
// text that a save could pick up.
TEST(ProfileForm, ShowPasswordMovesThePasswordBetweenItsTwoEntries) {
    EditorRig rig;
    writeProfilesFile({userProfile("00000000000000a1", "Home", {{"APN", "a"}, {"Password", "pw-7"}})});
    rig.start();
    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000a1"));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    QLineEdit* secure = rig.entry("Password Entry Secure");
    QLineEdit* open = rig.entry("Password Entry Open");
    ASSERT_TRUE(secure && open);
    EXPECT_EQ(secure->text(), "pw-7");
    EXPECT_EQ(secure->echoMode(), QLineEdit::Password);
    EXPECT_EQ(rig.page("ZQR Profile Editor: Password Entry Switch"), 1);
    // The box is set first and its action sent after it, so the action finds the new state.
    rig.box("Show Password")->setChecked(true);
    rig.click("ZQR Profile Editor: Show Password");
    EXPECT_EQ(open->text(), "pw-7");
    EXPECT_TRUE(secure->text().isEmpty());
    EXPECT_EQ(rig.page("ZQR Profile Editor: Password Entry Switch"), 0);
    // Building the record must find the password in the readable entry too, or saving with Show
    // Password ticked would lose it.
    EXPECT_EQ(rig.editor->FillProfileData({}).value("GPRS").toMap().value("Password").toString(), "pw-7");
    rig.box("Show Password")->setChecked(false);
    rig.click("ZQR Profile Editor: Show Password");
    EXPECT_EQ(secure->text(), "pw-7");
    EXPECT_TRUE(open->text().isEmpty());
}

} // namespace ProfileFormTest
