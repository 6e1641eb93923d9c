// The framework's profile editor window offscreen, built from the shipped "ProfileEditor.plist" on a bundle
// of the test's own: it lists the predefined and the stored profiles, refuses invalid entries (the save
// button stays disabled, the reason is shown, nothing is written), saves a valid edit through the shared
// list with the password in the secret store and not in the file, keeps the password field masked, and
// draws a picture of itself.
#include "SubApp/ProfileEditor/QRV_Framework_Profile_Editor.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "RefusingSecretStore.h"

#include "support/QtTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestFileEnvironment.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace profile_editor_window_test {

// Widgets can be created only once a QApplication exists, so the environment sets one up for the
// whole test program rather than for single tests.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QApplication>);

using List = _QRV_Framework_ProfileEditor_ProfileList;

using Store = RefusingSecretStore;

// QFile::copy neither creates missing folders nor overwrites an existing target, so the folder is
// made and an old copy removed first. The assertion is fatal for this helper alone: the caller
// carries on, with the test already marked as failed.
void copyFile(const QString& from, const QString& to) {
    QDir().mkpath(QFileInfo(to).path());
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << from.toStdString();
}

// The objects in the window's property list carry a common prefix, which is added here so that
// tests can use the short form: "Window" becomes "QRV Profile Editor: Window".
QString name(const char* shortName) {
    return QStringLiteral("QRV Profile Editor: ") + QLatin1String(shortName);
}

// GoogleTest builds a new fixture for every test, so each one starts with its own bundle, secret
// store and editor. The tests work the window through its named controls and then compare up to
// three places that have to agree: what the widgets show, what the profiles file holds and what
// the secret store holds.
class ProfileEditorWindow : public ::testing::Test {
protected:
    // The order matters: the bundle is filled before it becomes the main bundle, and the
    // framework's parts are initialised after that, so that they start on the test's resources.
    // The secret store is replaced before any profile list is made, which keeps test passwords out
    // of the real one.
    void SetUp() override {
        bundle = env.makeBundle({{"CFBundleName", "Profile Test"}});
        const QString source = TestPaths::sourceDir() + "/resources/";
        const QString resources = bundle + "/Contents/Resources/";
        copyFile(source + "GUI/ProfileEditor.plist", resources + "GUI/ProfileEditor.plist");
        copyFile(source + "en.lproj/Strings", resources + "en.lproj/Strings");
        copyFile(source + "Networks-Project.xml", resources + "Networks-Project.xml");
        for (const char* picture : {"checkbox-on.png", "checkbox-off.png"})
            copyFile(source + "Images/" + picture, resources + "Images/" + picture);
        QRV_Bundle::setMainBundlePath(bundle);
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        QRV_Security::installBackend(store);
        path = QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName);
        ASSERT_TRUE(path.startsWith(env.root())) << "the profiles file stays in the test's folders";
    }
    // The editor goes first, while the test's secret store is still installed, so that nothing it
    // does on closing can reach another store. GoogleTest runs this also after a failed SetUp;
    // resetting an empty editor pointer does no harm then.
    void TearDown() override {
        editor.reset();
        QRV_Security::installBackend(nullptr);
    }

    // Profiles stored before the window opens (the list is let go, so the window reads the file).
    void storeProfiles(const QVariantList& records) {
        // StoreProfile takes the same way as a save from the window: a "Password" inside the
        // "GPRS" map ends up in the secret store. Tests can therefore rely on held secrets before
        // the window has been opened.
        auto list = List::init();
        for (const QVariant& record : records)
            ASSERT_TRUE(list->StoreProfile(record.toMap()));
    }
    // Stored profiles and preferences have to be in place before this call, because the window
    // reads them while opening. Tests that need a delegate call OpenWindow themselves and put the
    // result into the same member, so TearDown closes it in either case.
    void open() {
        editor = QRV_Framework_Profile_Editor::OpenWindow();
        ASSERT_TRUE(editor);
        ASSERT_TRUE(window()->isVisible());
    }
    // The default type is enough for checks that any widget answers, such as isEnabled and
    // isVisible; a caller that needs more names the widget class itself.
    template <class T = QWidget> T* control(const char* shortName) const {
        return editor->GetGUIObjects()->object<T>(name(shortName));
    }
    QWidget* window() const { return control("Window"); }
    QLineEdit* field(const char* shortName) const { return control<QLineEdit>(shortName); }
    QComboBox* profiles() const { return control<QComboBox>("Profiles Dropdown"); }
    void click(const char* shortName) {
        auto* button = control<QAbstractButton>(shortName);
        ASSERT_TRUE(button) << shortName;
        // QAbstractButton::click does nothing on a disabled button. Without this check a test
        // would run on as if the command had been carried out and fail later at a place that says
        // little.
        ASSERT_TRUE(button->isEnabled()) << shortName;
        button->click();
        // New, Edit and Delete run on the next pass of the main loop.
        QCoreApplication::processEvents();
    }
    // Typed as the user types it: the old text selected and replaced key by key.
    void type(const char* shortName, const QString& text) {
        QLineEdit* entry = field(shortName);
        ASSERT_TRUE(entry) << shortName;
        ASSERT_TRUE(entry->isEnabled()) << shortName;
        // The key events go through the same editing path as a user's keys, whereas setText would
        // not emit textEdited. Deleting the selection as a step of its own makes an empty text
        // work too: keyClicks then sends nothing, and the field is left empty.
        entry->selectAll();
        QTest::keyClick(entry, Qt::Key_Delete);
        QTest::keyClicks(entry, text);
    }
    QStringList dropdownTitles() const {
        QStringList titles;
        for (int i = 0; i < profiles()->count(); ++i)
            titles << profiles()->itemText(i);
        return titles;
    }
    // The raw bytes are searched instead of the parsed list, so a password would be found under
    // whatever key or nesting it was written. A file that can't be opened gives an empty array, in
    // which no search finds anything; a check for absence means something only where the file is
    // known to exist.
    QByteArray fileBytes() const {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString secret(const QString& id) const {
        return QString::fromUtf8(store->held(List::PasswordServiceName(), id).value_or("<none>"));
    }
    // Builds a record in the shape in which the list stores it: ID and name at the top, the
    // connection settings, password included, in the nested "GPRS" map.
    static QVariantMap record(const QString& id, const QString& profileName, const QVariantMap& gprs) {
        return {{"Profile ID", id}, {"Name", profileName}, {"GPRS", gprs}};
    }
    // A missing control gives a text of its own instead of an empty one, so that a check for an
    // empty status fails when the control was not found at all.
    QString statusText() const {
        auto* status = control<QRV_Framework_GUI_TextView>("Status Text");
        return status ? status->string() : QStringLiteral("<no status text>");
    }

    // Members are destroyed in reverse order of declaration. The environment with the test's
    // folders stands first and so outlives everything declared below it.
    TestEnvironment env;
    QString bundle;
    QString path;
    // The fixture keeps its own reference to the store it installs, so a test can switch refuse
    // and refuseReads while the window is using it and look at the held secrets afterwards.
    std::shared_ptr<Store> store = std::make_shared<Store>();
    std::unique_ptr<QRV_Framework_Profile_Editor> editor;
};

TEST_F(ProfileEditorWindow, ShowsThePredefinedAndTheStoredProfilesWithTheirFields) {
    storeProfiles(
        {record("00000000000000a1", "Work",
                {{"APN", "work.example"},
                 {"User", "anna"},
                 {"Password", "s3cret"},
                 {"DNS", QVariantList{"192.0.2.53", "192.0.2.54"}},
                 {"HTTP Proxy", "proxy.example:3128"}}),
         record("00000000000000a2", "", {{"APN", "home"}, {"Proxy File", "http://wpad.example/p.pac"}})});
    open();

    const QStringList titles = dropdownTitles();
    // The number of predefined profiles depends on the shipped table, so it is asked for and not
    // written down. It is also the index of the first user profile: with 5 predefined ones at 0 to
    // 4, "Work" is at 5 and the nameless one at 6.
    const int predefined = int(editor->Applicationprofiles().size());
    ASSERT_EQ(titles.size(), predefined + 2);
    EXPECT_EQ(titles.mid(predefined), (QStringList{"Work", "Untitled Profile"}))
        << "the user's profiles follow the predefined ones; a nameless one is listed as untitled";
    // The prefix is what marks a predefined profile's ID, as opposed to the plain IDs that the
    // stored records above carry.
    for (const QVariant& value : editor->Applicationprofiles())
        EXPECT_TRUE(value.toMap().value("Profile ID").toString().startsWith("QRV ID: Default "));

    profiles()->setCurrentIndex(predefined);
    // Setting the index from code does not emit the combo box's activated signal, which Qt keeps
    // for choices made by the user. The test therefore hands the drop-down to GUIAction itself;
    // the other tests do the same after each change of index.
    editor->GUIAction(profiles());
    EXPECT_EQ(field("APN Entry")->text(), "work.example");
    EXPECT_EQ(field("User Entry")->text(), "anna");
    EXPECT_EQ(field("Password Entry")->text(), "s3cret") << "read back from the secret store";
    EXPECT_EQ(field("Password Entry")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(control<QAbstractButton>("Manual DNS Checkbox")->isChecked());
    EXPECT_EQ(field("DNS1 Entry")->text(), "192.0.2.53");
    EXPECT_EQ(field("DNS2 Entry")->text(), "192.0.2.54");
    // The record holds one "HTTP Proxy" string, which the window splits at the colon:
    // "proxy.example:3128" becomes the host in one entry and 3128 in the other. Mode 0 stands for
    // this host and port form, mode 1 for the address of a configuration file.
    EXPECT_EQ(field("Proxy Entry")->text(), "proxy.example");
    EXPECT_EQ(field("Proxy Port Entry")->text(), "3128");
    EXPECT_EQ(control<QComboBox>("Proxy Mode Dropdown")->currentIndex(), 0);
    EXPECT_FALSE(field("APN Entry")->isEnabled()) << "read only outside edit mode";
    EXPECT_TRUE(control("Edit Profile Button")->isEnabled());
    EXPECT_TRUE(control("Delete Profile Button")->isEnabled());

    profiles()->setCurrentIndex(predefined + 1);
    editor->GUIAction(profiles());
    EXPECT_EQ(field("Proxy Entry")->text(), "http://wpad.example/p.pac");
    EXPECT_EQ(control<QComboBox>("Proxy Mode Dropdown")->currentIndex(), 1);
    // This record has no "DNS" list, so the box is off and the view with the address entries is
    // hidden. The profile shown just before had two addresses, so this also proves that they do
    // not linger.
    EXPECT_FALSE(control<QAbstractButton>("Manual DNS Checkbox")->isChecked());
    EXPECT_FALSE(control("DNS Entry View")->isVisible());

    // Index 0 is a predefined profile only if the table supplied one; with an empty table it would
    // be "Work", which may be edited.
    if (predefined > 0) {
        profiles()->setCurrentIndex(0);
        editor->GUIAction(profiles());
        EXPECT_FALSE(control("Edit Profile Button")->isEnabled()) << "predefined profiles are not edited";
        EXPECT_FALSE(control("Delete Profile Button")->isEnabled());
    }
}

// Each faulty entry keeps the save button disabled, names its reason, and a save stores nothing.
TEST_F(ProfileEditorWindow, RefusesInvalidEntriesWithTheReasonAndSavesNothing) {
    // One faulty entry per row. An empty string leaves its field empty, an empty dns1 also leaves
    // the DNS box alone, and reason is a fragment that the shown message has to contain, not the
    // whole message.
    struct Case {
        const char* what;
        const char* apn;
        const char* dns1;
        const char* proxy;
        const char* port;
        int proxyMode;
        const char* reason;
    };
    const Case cases[] = {
        {"empty APN", "", "", "", "", 0, "APN"},
        {"APN with a leading dot", ".internet", "", "", "", 0, "APN"},
        {"APN with two dots in a row", "web..example", "", "", "", 0, "APN"},
        {"APN with a blank", "my apn", "", "", "", 0, "APN"},
        {"DNS 0.0.0.0", "internet", "0.0.0.0", "", "", 0, "DNS"},
        {"DNS part above 255", "internet", "192.0.2.256", "", "", 0, "DNS"},
        {"DNS with a trailing blank", "internet", "192.0.2.1 ", "", "", 0, "DNS"},
        {"DNS of three numbers", "internet", "192.0.2", "", "", 0, "DNS"},
        {"proxy port in the host entry", "internet", "", "proxy.example:3128", "", 0, "proxy"},
        {"proxy port with letters", "internet", "", "proxy.example", "31a", 0, "proxy"},
        {"proxy port above 65535", "internet", "", "proxy.example", "65536", 0, "proxy"},
        {"a port without a proxy", "internet", "", "", "8080", 0, "proxy"},
        {"PAC file that is no web address", "internet", "", "wpad.example/p.pac", "", 1,
         "configuration file"},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row begins with a new profile, and the previous one was discarded at the end of its
        // pass, so no entry is carried over from one row to the next.
        click("New Profile Button");
        ASSERT_TRUE(editor->IsEditMode());
        type("Display Name Entry", "Faulty");
        type("APN Entry", QString::fromUtf8(c.apn));
        auto* manual = control<QAbstractButton>("Manual DNS Checkbox");
        // The address entry has to be enabled before type() accepts it, so manual DNS is switched
        // on first. Rows without an address keep DNS automatic and have their fault somewhere
        // else.
        if (*c.dns1) {
            manual->click();
            ASSERT_TRUE(manual->isChecked());
            type("DNS1 Entry", QString::fromUtf8(c.dns1));
        }
        auto* mode = control<QComboBox>("Proxy Mode Dropdown");
        // The mode is chosen before the text is typed, so the proxy entry is judged by the rule
        // for that mode: "wpad.example/p.pac" is refused in mode 1 as the address of a
        // configuration file.
        mode->setCurrentIndex(c.proxyMode);
        editor->GUIAction(mode);
        type("Proxy Entry", QString::fromUtf8(c.proxy));
        type("Proxy Port Entry", QString::fromUtf8(c.port));

        EXPECT_FALSE(control("Save Profile Changes Button")->isEnabled());
        EXPECT_TRUE(statusText().contains(QLatin1String(c.reason))) << statusText().toStdString();
        EXPECT_EQ(statusText(), editor->InvalidReason());
        EXPECT_FALSE(editor->SaveProfileChanges()) << "a save that goes around the button is refused too";
        EXPECT_TRUE(editor->IsEditMode());
        // This test stores no profiles beforehand, so the file must not exist at all. The next
        // check covers the shared list in memory, which could hold the faulty profile even though
        // no file was written.
        EXPECT_FALSE(QFileInfo::exists(path)) << "nothing was written";
        EXPECT_TRUE(List::init()->GetProfiles().isEmpty());
        // Leaving edit mode is what makes the next pass possible: click() insists that the button
        // for a new profile is enabled.
        click("Discard Profile Changes Button");
    }
    EXPECT_EQ(statusText(), "") << "outside edit mode nothing is shown as faulty";
}

TEST_F(ProfileEditorWindow, SavesAValidEditThroughTheSharedListWithThePasswordInTheSecretStore) {
    open();
    // Counted before anything is added, so that the checks after saving and after deleting do not
    // depend on how many predefined profiles there are.
    const int before = profiles()->count();
    click("New Profile Button");
    EXPECT_FALSE(control("Save Profile Changes Button")->isEnabled()) << "a new profile has no APN yet";
    type("Display Name Entry", "Travel");
    type("APN Entry", "web.travel.example");
    type("User Entry", "bob");
    type("Password Entry", "pa55 word");
    control<QAbstractButton>("Manual DNS Checkbox")->click();
    type("DNS1 Entry", "198.51.100.7");
    type("Proxy Entry", "cache.example");
    type("Proxy Port Entry", "3128");
    EXPECT_EQ(statusText(), "");
    click("Save Profile Changes Button");

    EXPECT_FALSE(editor->IsEditMode());
    ASSERT_EQ(profiles()->count(), before + 1);
    EXPECT_EQ(profiles()->currentText(), "Travel") << "the saved profile stays selected";
    // A new profile's ID is not typed in anywhere; it is read from the editor after saving and
    // then has to match in the file, the secret store and the shared list.
    const QString id = editor->CurrentSelectedProfileID();
    ASSERT_FALSE(id.isEmpty());

    // The file is parsed afresh from disk, independent of the editor and the list. It holds the
    // one saved profile, which shows that the predefined ones are not written into it.
    const QVariantList file = QRV_PropertyList::readFile(path).toList();
    ASSERT_EQ(file.size(), 1);
    const QVariantMap stored = file.at(0).toMap();
    EXPECT_EQ(stored.value("Profile ID"), id);
    EXPECT_EQ(stored.value("Name"), "Travel");
    const QVariantMap gprs = stored.value("GPRS").toMap();
    EXPECT_EQ(gprs.value("APN"), "web.travel.example");
    EXPECT_EQ(gprs.value("User"), "bob");
    // Only the first address was typed, so the list has one element and no empty second one. The
    // two proxy entries are joined again with a colon: "cache.example" and 3128 become
    // "cache.example:3128".
    EXPECT_EQ(gprs.value("DNS").toStringList(), QStringList{"198.51.100.7"});
    EXPECT_EQ(gprs.value("HTTP Proxy"), "cache.example:3128");
    EXPECT_FALSE(gprs.contains("Password"));
    // The part before the blank is searched for, so a password that was cut off or encoded at the
    // blank would be found as well.
    EXPECT_FALSE(fileBytes().contains("pa55")) << "the password never reaches the file";
    EXPECT_EQ(secret(id), "pa55 word");
    EXPECT_EQ(List::init()->FindProfile(id)->value("GPRS").toMap().value("Password"), "pa55 word")
        << "the editor saved into the one shared list";

    // Editing it again replaces the record in place; switching DNS back to automatic keeps the address
    // under "Disabled DNS".
    click("Edit Profile Button");
    type("APN Entry", "internet");
    control<QAbstractButton>("Manual DNS Checkbox")->click();
    click("Save Profile Changes Button");
    const QVariantList again = QRV_PropertyList::readFile(path).toList();
    ASSERT_EQ(again.size(), 1);
    const QVariantMap gprs2 = again.at(0).toMap().value("GPRS").toMap();
    EXPECT_EQ(gprs2.value("APN"), "internet");
    EXPECT_FALSE(gprs2.contains("DNS"));
    EXPECT_EQ(gprs2.value("Disabled DNS").toStringList(), QStringList{"198.51.100.7"});
    // The password entry was not touched in this edit, and the secret has to survive the save
    // unchanged.
    EXPECT_EQ(secret(id), "pa55 word");

    // Deleting has to clear all three places: the record in the file, the secret under its ID and
    // the entry in the drop-down.
    click("Delete Profile Button");
    EXPECT_TRUE(QRV_PropertyList::readFile(path).toList().isEmpty());
    EXPECT_EQ(secret(id), "<none>");
    EXPECT_EQ(profiles()->count(), before);
}

// "Use This Profile" makes the selected profile the active one (preference "QRV Active Profile") and the
// window names it; a stored choice is shown when the window opens.
TEST_F(ProfileEditorWindow, UseProfileMakesTheSelectedProfileTheActiveOne) {
    storeProfiles({record("00000000000000d1", "Work", {{"APN", "work"}}),
                   record("00000000000000d2", "Home", {{"APN", "home"}})});
    ASSERT_TRUE(QRV_Framework_Preferences);
    // The preference holds the profile's ID, not its name, and is set before the window opens
    // because the stored choice is shown on opening. The second record is taken, so a window that
    // simply showed the first one would fail.
    QRV_Framework_Preferences->setObject(QStringLiteral("00000000000000d2"), "QRV Active Profile");
    open();
    auto* active = control<QRV_Framework_GUI_TextView>("Active Profile Text");
    ASSERT_TRUE(active);
    EXPECT_EQ(active->string(), "Home");

    // Selecting a profile and making it active are two steps: the preference and the text change
    // with the click on the button below.
    profiles()->setCurrentIndex(profiles()->findText("Work"));
    editor->GUIAction(profiles());
    click("Use Profile Button");
    EXPECT_EQ(QRV_Framework_Preferences->objectForKey("QRV Active Profile").toString(), "00000000000000d1");
    EXPECT_EQ(active->string(), "Work");

    click("Edit Profile Button");
    EXPECT_FALSE(control("Use Profile Button")->isEnabled()) << "no switching while editing";
}

// A password the secret store refuses is neither dropped nor written to the file: the record is saved
// without it, the password stays in the shared list, and the window says so.
TEST_F(ProfileEditorWindow, APasswordTheSecretStoreRefusesIsKeptAndReported) {
    open();
    // Refusal starts after the window has opened, so what is tested is the write on saving and not
    // the reading at start.
    store->refuse = true;
    click("New Profile Button");
    type("Display Name Entry", "Locked");
    type("APN Entry", "internet");
    type("Password Entry", "keepme");
    click("Save Profile Changes Button");
    const QString id = editor->CurrentSelectedProfileID();
    ASSERT_EQ(profiles()->currentText(), "Locked");
    EXPECT_EQ(editor->FailedPasswords(), QStringList{id});
    EXPECT_TRUE(statusText().contains("secret store")) << statusText().toStdString();
    // The refused password does not hold up the rest of the record, which is written without it.
    EXPECT_EQ(QRV_PropertyList::readFile(path).toList().size(), 1);
    EXPECT_FALSE(fileBytes().contains("keepme"));
    // The password now exists in memory alone. This call gets the list the window is using, not a
    // new one read from the file, which could not supply it.
    EXPECT_EQ(List::init()->FindProfile(id)->value("GPRS").toMap().value("Password"), "keepme");

    store->refuse = false;
    // Nothing is changed in this edit: saving again is enough to offer the password kept in the
    // list to the store once more.
    click("Edit Profile Button");
    click("Save Profile Changes Button");
    EXPECT_EQ(secret(id), "keepme") << "the next save stores it";
    EXPECT_TRUE(editor->FailedPasswords().isEmpty());
    EXPECT_EQ(statusText(), "");
}

// A locked secret store at start: the window says the password could not be read, saving another
// profile or this one's other fields keeps every stored password, and only emptying the field removes it.
TEST_F(ProfileEditorWindow, APasswordTheSecretStoreWouldNotGiveStaysStored) {
    storeProfiles({record("00000000000000e1", "Office", {{"APN", "office"}, {"Password", "office-pw"}}),
                   record("00000000000000e2", "Travel", {{"APN", "travel"}, {"Password", "travel-pw"}})});
    // Set after the records were stored and before the window opens: the store holds both
    // passwords but gives neither of them out. It stays set to the end of the test, so the removal
    // below also has to work without reading.
    store->refuseReads = true;
    open();
    EXPECT_EQ(editor->UnreadPasswords(), QStringList({"00000000000000e1", "00000000000000e2"}));
    profiles()->setCurrentIndex(profiles()->findText("Office"));
    editor->GUIAction(profiles());
    // The entry is empty although a password is stored. An empty entry must therefore not be taken
    // for a removal by itself, which is what the following saves check.
    EXPECT_EQ(field("Password Entry")->text(), "");
    EXPECT_TRUE(statusText().contains("could not be read")) << statusText().toStdString();

    // Another profile saved.
    click("New Profile Button");
    type("Display Name Entry", "Home");
    type("APN Entry", "home");
    click("Save Profile Changes Button");
    EXPECT_EQ(secret("00000000000000e1"), "office-pw");
    EXPECT_EQ(secret("00000000000000e2"), "travel-pw");

    // The profile itself saved with another APN, its password field untouched.
    profiles()->setCurrentIndex(profiles()->findText("Office"));
    editor->GUIAction(profiles());
    click("Edit Profile Button");
    type("APN Entry", "office2");
    click("Save Profile Changes Button");
    EXPECT_EQ(secret("00000000000000e1"), "office-pw");
    // Both passwords end in "-pw", so one search covers the two of them.
    EXPECT_FALSE(fileBytes().contains("-pw"));

    // The user empties the field: that is a removal.
    profiles()->setCurrentIndex(profiles()->findText("Travel"));
    editor->GUIAction(profiles());
    click("Edit Profile Button");
    // The entry is empty already because the password could not be read, and deleting from an
    // empty field changes nothing. Typing a character first makes the emptying a real edit, which
    // is how the editor can tell a removal from an untouched entry.
    type("Password Entry", "x");
    type("Password Entry", "");
    click("Save Profile Changes Button");
    EXPECT_EQ(secret("00000000000000e2"), "<none>");
    EXPECT_EQ(secret("00000000000000e1"), "office-pw");
    EXPECT_EQ(statusText(), "") << "no password left to read";
}

// The password is masked in every state, also when shown read only and while it is typed.
TEST_F(ProfileEditorWindow, ThePasswordFieldIsMasked) {
    storeProfiles({record("00000000000000b1", "Office", {{"APN", "office"}, {"Password", "topsecret"}})});
    open();
    QLineEdit* password = field("Password Entry");
    ASSERT_TRUE(password);
    profiles()->setCurrentIndex(profiles()->findText("Office"));
    editor->GUIAction(profiles());
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // displayText is what the widget paints, while text() would give the real password even in a
    // masked field. The check for "top" also rules out a mask that leaves the beginning readable.
    EXPECT_NE(password->displayText(), "topsecret");
    EXPECT_FALSE(password->displayText().contains("top"));
    click("Edit Profile Button");
    // The key is sent directly and not through type(), which would replace the content; here the
    // new character joins the password already loaded.
    QTest::keyClicks(password, "X");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(password->displayText().contains("X"));
}

// Without a modem every profile of the project's table is offered; a profile without a name is listed
// under text -300 and its ID ends in ":" and that text; a prefix with several profiles offers each.
TEST_F(ProfileEditorWindow, PredefinedProfilesWithoutANameAreListedUnderTheStandInText) {
    // SetUp copied the shipped table into the bundle; it is overwritten there before the window
    // opens, so the expected titles and IDs depend on these four rows alone.
    QFile table(bundle + "/Contents/Resources/Networks-Project.xml");
    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    table.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<Networks>
    <Network IMSI="26201" UQE="1"><Name>Alpha</Name><GPRS><APN>alpha</APN></GPRS></Network>
    <Network IMSI="26205"><GPRS><APN>nameless</APN></GPRS></Network>
    <Network IMSI="26207" UQE="4"><Name>Beta</Name><GPRS><APN>beta</APN></GPRS></Network>
    <Network IMSI="26207" UQE="3"><GPRS><APN>beta.other</APN></GPRS></Network>
</Networks>
)");
    // Closing writes out what is still buffered; the window reads the table through a file handle
    // of its own.
    table.close();
    open();
    const QString standIn = QRV_Framework_GetString(-300);
    ASSERT_FALSE(standIn.isEmpty());
    // The table gives the two rows of 26207 with UQE 4 before UQE 3, and the drop-down shows them
    // the other way round: the nameless one with 3 comes before "Beta" with 4.
    EXPECT_EQ(dropdownTitles(), (QStringList{"Alpha", standIn, standIn, "Beta"}));
    QStringList ids;
    // The drop-down keeps each profile's ID as item data. That is what tells the two entries with
    // the same title apart: one ID contains 26205, the other 26207.
    for (int i = 0; i < profiles()->count(); ++i)
        ids << profiles()->itemData(i).toString();
    EXPECT_EQ(ids, (QStringList{"QRV ID: Default 26201:Alpha", "QRV ID: Default 26205:" + standIn,
                                "QRV ID: Default 26207:" + standIn, "QRV ID: Default 26207:Beta"}));

    // Chosen by index because the title occurs twice; index 1 is the row for 26205 with the APN
    // "nameless".
    profiles()->setCurrentIndex(1);
    editor->GUIAction(profiles());
    EXPECT_EQ(field("Display Name Entry")->text(), standIn);
    EXPECT_EQ(field("APN Entry")->text(), "nameless");
}

// What the delegate is told: each rebuilt drop-down, each proxy mode set or chosen, and after every
// validation whether the name typed in is already another profile's.
class RecordingDelegate : public QRV_Framework_Profile_Editor_Protocol {
public:
    void QRV_Framework_Profile_Editor_DidUpdateDropdown(QRV_Framework_Profile_Editor* editor) override {
        dropdownEditors << editor;
    }
    void QRV_Framework_Profile_Editor_DidChangeProxyEntryMode(
        QRV_Framework_ProfileValidation::ProxyMode mode) override {
        // The numbers are the same as the indexes of the proxy mode drop-down, so the tests can
        // compare them with what they selected there.
        modes << int(mode);
    }
    void QRV_Framework_Profile_Editor_hasDuplicateProfileName(QRV_Framework_Profile_Editor* editor,
                                                              bool duplicate) override {
        // Both lists grow in the same call, so their last elements belong to one report: which
        // editor sent it and what it said.
        duplicateEditors << editor;
        duplicates << duplicate;
    }
    QList<QRV_Framework_Profile_Editor*> dropdownEditors;
    QList<int> modes;
    QList<QRV_Framework_Profile_Editor*> duplicateEditors;
    QList<bool> duplicates;
};

TEST_F(ProfileEditorWindow, TheDelegateHearsOfReloadsAndProxyModes) {
    storeProfiles(
        {record("00000000000000e1", "Work", {{"APN", "work"}}),
         record("00000000000000e2", "Cafe", {{"APN", "cafe"}, {"Proxy File", "http://wpad/p.pac"}})});
    RecordingDelegate delegate;
    editor = QRV_Framework_Profile_Editor::OpenWindow(&delegate);
    ASSERT_TRUE(editor);
    // How often the list is rebuilt while opening is left open, as long as it happens at least
    // once. From then on the count is exact: one LoadProfiles, one report.
    ASSERT_FALSE(delegate.dropdownEditors.isEmpty());
    EXPECT_EQ(delegate.dropdownEditors.last(), editor.get());
    const qsizetype reloads = delegate.dropdownEditors.size();
    editor->LoadProfiles();
    EXPECT_EQ(delegate.dropdownEditors.size(), reloads + 1);

    // Showing a profile sets its mode.
    delegate.modes.clear();
    profiles()->setCurrentIndex(profiles()->findText("Cafe"));
    editor->GUIAction(profiles());
    EXPECT_EQ(delegate.modes, QList<int>{1});
    profiles()->setCurrentIndex(profiles()->findText("Work"));
    editor->GUIAction(profiles());
    EXPECT_EQ(delegate.modes, (QList<int>{1, 0}));

    // The user chooses a mode in the drop-down while editing.
    click("Edit Profile Button");
    // Cleared after entering edit mode, so that a mode reported on the way there is not counted as
    // a choice. Exactly two reports for two choices also shows that changing the index alone
    // reports nothing.
    delegate.modes.clear();
    auto* mode = control<QComboBox>("Proxy Mode Dropdown");
    mode->setCurrentIndex(1);
    editor->GUIAction(mode);
    mode->setCurrentIndex(0);
    editor->GUIAction(mode);
    EXPECT_EQ(delegate.modes, (QList<int>{1, 0}));
}

// The duplicate-name flag: the name as it would be stored, compared exactly with every other profile's;
// the profile being edited does not count against itself, but for a new profile the one selected before
// is just another profile. Saving is never blocked by it.
TEST_F(ProfileEditorWindow, TheDelegateIsToldWhetherTheNameIsTaken) {
    struct Row {
        const char* what;
        const char* editing; // the user profile edited; nullptr: a new profile
        const char* typed;
        bool duplicate;
    };
    const Row rows[] = {
        {"a new profile named like a predefined one", nullptr, "Nordwelle Mobil Data", true},
        {"a new profile named like the selected user profile", nullptr, "Work", true},
        {"a new profile with a name of its own", nullptr, "Travel", false},
        {"a new profile without a name", nullptr, "", false},
        {"letter case makes another name", nullptr, "work", false},
        {"the blank after the name is not stored", nullptr, "Home ", true},
        {"an edit keeping its own name", "Work", "Work", false},
        {"an edit taking another user profile's name", "Work", "Home", true},
        {"an edit taking a predefined profile's name", "Home", "Elbnetz Business", true},
    };
    storeProfiles({record("00000000000000e1", "Work", {{"APN", "work"}}),
                   record("00000000000000e2", "Home", {{"APN", "home"}})});
    RecordingDelegate delegate;
    editor = QRV_Framework_Profile_Editor::OpenWindow(&delegate);
    ASSERT_TRUE(editor);
    // Two of the rows use names from the shipped table, so the predefined profiles have to be
    // loaded for the expected flags to hold.
    ASSERT_TRUE(editor->Applicationprofiles().size() >= 2) << "the shipped project table";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Rows for a new profile start with "Work" selected. The second row needs this: it shows
        // that the profile selected before counts as another one.
        profiles()->setCurrentIndex(profiles()->findText(row.editing ? row.editing : "Work"));
        editor->GUIAction(profiles());
        click(row.editing ? "Edit Profile Button" : "New Profile Button");
        ASSERT_TRUE(editor->IsEditMode());
        // The APN comes first, so that the last validation is the one for the name and a missing
        // APN can't disable the save button. The name is validated while it is typed: "Hom" is no
        // duplicate, "Home" is, and "Home " still is, and the checks look at the last report.
        type("APN Entry", "internet");
        type("Display Name Entry", QString::fromUtf8(row.typed));
        ASSERT_FALSE(delegate.duplicates.isEmpty());
        EXPECT_EQ(delegate.duplicates.last(), row.duplicate);
        EXPECT_EQ(delegate.duplicateEditors.last(), editor.get());
        EXPECT_EQ(editor->CheckDuplicateName(), row.duplicate);
        EXPECT_TRUE(control("Save Profile Changes Button")->isEnabled()) << "a duplicate name is no fault";
        click("Discard Profile Changes Button");
        EXPECT_FALSE(delegate.duplicates.last()) << "outside edit mode nothing is a duplicate";
    }

    // A duplicate is saved like any other name.
    click("New Profile Button");
    type("APN Entry", "internet");
    type("Display Name Entry", "Home");
    EXPECT_TRUE(delegate.duplicates.last());
    click("Save Profile Changes Button");
    int homes = 0;
    // Each comparison adds 1 when the names are equal. One "Home" was stored at the start and one
    // was just saved, which makes 2: the new profile neither replaced the old one nor was renamed.
    for (const QVariant& stored : QRV_PropertyList::readFile(path).toList())
        homes += stored.toMap().value("Name") == QVariant("Home");
    EXPECT_EQ(homes, 2);
}

// Without PIN protection New, Edit and Delete run on the next pass of the main loop, not inside the
// button's own action.
TEST_F(ProfileEditorWindow, WithoutPINProtectionTheCommandsRunOnTheNextPass) {
    storeProfiles({record("00000000000000e1", "Work", {{"APN", "work"}})});
    open();
    ASSERT_FALSE(editor->IsPINProtected());
    profiles()->setCurrentIndex(profiles()->findText("Work"));
    editor->GUIAction(profiles());
    // done tells whether the command has taken effect. It is asked twice, directly after the click
    // and after the main loop has run, and has to change from false to true.
    struct Row {
        const char* button;
        std::function<bool()> done;
    };
    // The order matters: "Delete" comes last because it removes the profile the other rows work
    // on. An empty APN tells a new profile from the edited one, which shows "work".
    const Row rows[] = {
        {"New Profile Button", [&] { return editor->IsEditMode() && field("APN Entry")->text().isEmpty(); }},
        {"Edit Profile Button", [&] { return editor->IsEditMode() && field("APN Entry")->text() == "work"; }},
        {"Delete Profile Button", [&] { return profiles()->findText("Work") < 0; }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.button);
        // The rows for New and Edit leave the window in edit mode. It has to be left before the
        // next row, as the command buttons are needed again and done must start out false.
        if (editor->IsEditMode()) click("Discard Profile Changes Button");
        auto* button = control<QAbstractButton>(row.button);
        ASSERT_TRUE(button->isEnabled());
        // The button is clicked directly, because the fixture's click() runs the main loop itself
        // and would hide the moment between the click and the command.
        button->click();
        EXPECT_FALSE(row.done()) << "not inside the click";
        EXPECT_TRUE(editor->HasPendingAction());
        QCoreApplication::processEvents();
        EXPECT_TRUE(row.done());
        EXPECT_FALSE(editor->HasPendingAction());
    }
    EXPECT_TRUE(QRV_PropertyList::readFile(path).toList().isEmpty());
}

// The window's picture: written to $QRV_PROFILE_EDITOR_SCREENSHOT when given (to look at), else a
// temporary file; "-edit" before the suffix for the window in edit mode.
TEST_F(ProfileEditorWindow, Screenshot) {
    storeProfiles({record("00000000000000c1", "Work",
                          {{"APN", "work.example"},
                           {"User", "anna"},
                           {"Password", "s3cret"},
                           {"DNS", QVariantList{"192.0.2.53", "192.0.2.54"}},
                           {"HTTP Proxy", "proxy.example:3128"}})});
    open();
    profiles()->setCurrentIndex(profiles()->findText("Work"));
    editor->GUIAction(profiles());
    QCoreApplication::processEvents();
    // The folder and its content are deleted when this object goes out of scope, so a picture
    // outlasts the test only if the environment variable names a place for it.
    QTemporaryDir dir;
    const QString shotPath = qEnvironmentVariableIsSet("QRV_PROFILE_EDITOR_SCREENSHOT")
                                 ? qEnvironmentVariable("QRV_PROFILE_EDITOR_SCREENSHOT")
                                 : dir.filePath("profile-editor.png");
    // The second name is made by replacing the suffix: "profile-editor.png" becomes
    // "profile-editor-edit.png". A path given in the variable therefore needs to contain ".png",
    // or both names would be the same.
    for (const QString& file : {shotPath, QString(shotPath).replace(".png", "-edit.png")}) {
        if (file != shotPath) {
            click("Edit Profile Button");
            // The last part, 300, is above 255, so the second picture shows edit mode with an
            // entry that is refused.
            type("DNS2 Entry", "192.0.2.300");
            QCoreApplication::processEvents();
        }
        const QImage shot = window()->grab().toImage();
        ASSERT_TRUE(shot.save(file));
        // grab() renders in device pixels while the window's size is in logical ones: a window of
        // 400 by 300 at a ratio of 2 gives a picture of 800 by 600.
        EXPECT_EQ(shot.size(), (window()->size().toSizeF() * window()->devicePixelRatioF()).toSize());
        QSet<QRgb> colours;
        // Every third pixel in both directions, about one in nine, is enough to tell a drawn
        // window from a blank one: an empty surface would give one colour or very few, far from
        // the more than 20 asked for.
        for (int y = 0; y < shot.height(); y += 3)
            for (int x = 0; x < shot.width(); x += 3)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 20);
    }
}

} // namespace profile_editor_window_test
