// The debugger as testers and modules see it: options that read as unset without a debugger, privileged
// options only with the right debug code, rows that store what the tester sets (in the user defaults
// file, at once), the window's layout, and a screenshot of it.
#include "DebuggerTestKit.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Platform/Foundation/QRV_PropertyList.h"

#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <thread>

namespace {

// Registers the shared environment, which builds the test bundles and the application object
// before any test runs. The fixture's reset() reads the bundle path from it, and widgets cannot be
// made without the application object.
QRV_TEST_ENVIRONMENT(DebuggerTestKit::Environment);

// The debugger, the user defaults, the secret store and the main bundle path are shared by the
// whole process, so each test clears them before it starts and again when it ends. A test that
// stores a debug code therefore cannot authorize the next one.
class Debugger : public ::testing::Test {
protected:
    void SetUp() override { DebuggerTestKit::reset(); }
    void TearDown() override { DebuggerTestKit::reset(); }

    // Stores all options as one map under a single key. A failed ASSERT here leaves only this
    // helper, not the calling test, which then goes on without the settings.
    static void storeSettings(const QVariantMap& settings) {
        ASSERT_TRUE(QRV_UserDefaults::standard().setObject(settings, _QRV_Framework_Debugging_Settings_Key));
    }
    // The settings as the user defaults file on disk holds them.
    static QVariant settingsOnDisk() {
        // Reads the file itself instead of asking the defaults object, so a value held only in
        // memory does not pass. A missing key gives an invalid QVariant.
        return QRV_PropertyList::readFile(QRV_UserDefaults::standard().filePath())
            .toMap()
            .value(_QRV_Framework_Debugging_Settings_Key);
    }
    // Puts the code under the same service and account that the debugger uses, as UTF-8 bytes. The
    // tests call it before _Create(), so the code is in place when the debugger is made.
    static void storeCode(const QString& code) {
        ASSERT_TRUE(QRV_Security::storeSecret(QRV_Framework_Debugger::DebugCodeService(),
                                              QRV_Framework_Debugger::DebugCodeAccount(), code.toUtf8()));
    }
    static std::shared_ptr<QRV_Framework_Debugger> shownDebugger() {
        // _Create() is called directly, so the enabling default, which reset() removed, is not
        // needed. The wait lets the window appear before tests send it clicks and keys. It is an
        // EXPECT because an ASSERT cannot be used in a function that returns a value.
        std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::_Create();
        debugger->OpenWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(debugger->Window()));
        return debugger;
    }
};

// One flag and one text of each kind, so both typed getters have a stored value that they could
// wrongly return. The "Privileged: " prefix in the key is all that sets the second pair apart.
const QVariantMap StoredOptions{{"Plain Flag", true},
                                {"Plain Name", "value"},
                                {"Privileged: Flag", true},
                                {"Privileged: Name", "secret"}};

TEST_F(Debugger, WithoutADebuggerEveryOptionReadsAsUnset) {
    storeSettings(StoredOptions);
    // The set-up reports success although it makes no debugger: a missing default is an ordinary
    // state, not an error.
    ASSERT_TRUE(QRV_Framework_Debugger::QRV_Framework_Init()); // "Kelvaro-Debug" is absent
    ASSERT_EQ(QRV_Framework_Debugger::Debugger(), nullptr);
    // Each key goes through all three getters, also the one that does not fit its type, and each
    // has its own unset answer: false, a null string or an invalid QVariant.
    for (const QString& key : StoredOptions.keys()) {
        EXPECT_FALSE(QRV_Framework_Debugger_GetBool(key)) << qPrintable(key);
        EXPECT_TRUE(QRV_Framework_Debugger_GetString(key).isNull()) << qPrintable(key);
        EXPECT_FALSE(QRV_Framework_Debugger_Get(key).isValid()) << qPrintable(key);
    }
    EXPECT_EQ(QRV_Framework_Debugger::AuthorizedDebugger(), nullptr);
}

TEST_F(Debugger, TheSetUpMakesItWheneverTheDefaultIsPresentEvenNO) {
    storeSettings(StoredOptions);
    // reset() removed this key, so storing false is what makes it present. A set-up that tested
    // the value instead of its presence would make no debugger here.
    QRV_UserDefaults::standard().setObject(false, _QRV_Framework_Debugging_Enabled_Key);
    // The set-up is reached by its registered name and not by a direct call, so this also checks
    // that the class table's entry leads to the debugger.
    QRV_Framework_Debugger::RegisterClass();
    const QRV_Framework_ClassRef cls = QRV_Framework_ClassRegistry::Find("QRV_Framework_Debugger");
    ASSERT_TRUE(cls);
    ASSERT_TRUE(cls->init(*cls));
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::Debugger();
    ASSERT_TRUE(debugger);
    EXPECT_TRUE(QRV_Framework_Debugger_GetBool("Plain Flag"));
    EXPECT_EQ(QRV_Framework_Debugger_GetString("Plain Name"), "value");
    EXPECT_FALSE(QRV_Framework_Debugger_GetBool("Plain Name")); // text is no truth
    // Nor does a flag turn into text: the getter gives a null string, not "true".
    EXPECT_TRUE(QRV_Framework_Debugger_GetString("Plain Flag").isNull());
    EXPECT_FALSE(QRV_Framework_Debugger_Get(QString()).isValid());

    // A second set-up keeps the one debugger; start-up's "OpenWindow" shows it.
    ASSERT_TRUE(cls->init(*cls));
    EXPECT_EQ(QRV_Framework_Debugger::Debugger(), debugger);
    cls->perform("OpenWindow");
    EXPECT_TRUE(debugger->Window()->isVisible());
    EXPECT_EQ(debugger->Window()->windowTitle(), DebuggerTestKit::BuildID + " Debugging Options");
}

TEST_F(Debugger, UnauthorizedPrivilegedOptionsReadNilAndHaveNoRow) {
    storeSettings(StoredOptions);
    const std::shared_ptr<QRV_Framework_Debugger> debugger = shownDebugger();
    ASSERT_FALSE(debugger->IsAuthorized());
    // A debugger exists at this point, yet this accessor gives null, so callers can use it to ask
    // for existence and authorization in one step.
    EXPECT_EQ(QRV_Framework_Debugger::AuthorizedDebugger(), nullptr);
    EXPECT_FALSE(QRV_Framework_Debugger_Get("Privileged: Flag").isValid());
    EXPECT_FALSE(QRV_Framework_Debugger_GetBool("Privileged: Flag"));
    EXPECT_TRUE(QRV_Framework_Debugger_GetString("Privileged: Name").isNull());
    EXPECT_TRUE(QRV_Framework_Debugger_GetBool("Plain Flag"));

    // A refused row must leave no trace. The dropdown and the text entry answer nullptr, which
    // callers have to expect. For the checkbox the unchanged size and the empty child list are the
    // evidence, and they also rule out a label left without its control.
    const QSize before = debugger->Window()->size();
    debugger->AddCheckbox("Flag", "Privileged: Flag");
    EXPECT_EQ(debugger->AddDropdown("Mode", "Privileged: Mode", 100, {}), nullptr);
    EXPECT_EQ(debugger->AddTextentry("Name", "Privileged: Name", 100), nullptr);
    EXPECT_EQ(debugger->Window()->size(), before);
    EXPECT_TRUE(debugger->Window()->findChildren<QWidget*>().isEmpty());
    // Setting such an option without authorization still stores it; reading it stays nil.
    debugger->QRV_Framework_Debugger_Set(false, "Privileged: Flag");
    EXPECT_FALSE(QRV_Framework_Debugger_Get("Privileged: Flag").isValid());
}

TEST_F(Debugger, OnlyTheRightDebugCodeAuthorizes) {
    struct Case {
        const char* secret;        // in the secret store, or nullptr
        const char* oldPreference; // "Kelvaro-Debug-Password", or nullptr
        bool authorized;
    } cases[] = {
        {"open sesame", nullptr, true},  {"open sesame ", nullptr, false},
        {"Open sesame", nullptr, false}, {"", nullptr, false},
        {nullptr, "open sesame", true},  {"wrong", "open sesame", false}, // the store comes first
        {nullptr, nullptr, false},
    };
    storeSettings(StoredOptions);
    for (const Case& c : cases) {
        // Without this, a row would inherit the previous one's secret: the fifth row stores none,
        // and would find the empty secret of the fourth in the store, ahead of its earlier
        // preference. It also removes the settings, so they are stored again.
        DebuggerTestKit::reset();
        storeSettings(StoredOptions);
        // Tests the pointer, not the text: "" is stored as an empty secret, while nullptr leaves
        // the store without one.
        if (c.secret) storeCode(c.secret);
        if (c.oldPreference)
            QRV_UserDefaults::standard().setObject(QString(c.oldPreference),
                                                   _QRV_Framework_Debugging_Password_Key);
        const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::_Create();
        // Names the table row in a failure message. The "-" stands in for nullptr, from which a
        // std::string must not be built.
        const std::string row =
            std::string(c.secret ? c.secret : "-") + " / " + (c.oldPreference ? c.oldPreference : "-");
        // Four views of the same decision have to agree: the debugger's own answer, the static
        // accessor, the reading of a privileged option and the window title, which is set even
        // though the window was never opened.
        EXPECT_EQ(debugger->IsAuthorized(), c.authorized) << row;
        EXPECT_EQ(QRV_Framework_Debugger::AuthorizedDebugger() != nullptr, c.authorized) << row;
        EXPECT_EQ(QRV_Framework_Debugger_GetBool("Privileged: Flag"), c.authorized) << row;
        EXPECT_EQ(debugger->Window()->windowTitle().endsWith(" (authorized)"), c.authorized) << row;
    }
}

// A secret store that refuses everything, as one that is not available does.
class UnavailableSecretStore : public QRV_Security::Backend {
public:
    // This call has no error text to fill in, so the answer alone carries the failure.
    QRV_Security::Answer authorize(const QString&, const QRV_Security::Subject&, bool) override {
        return QRV_Security::Answer::Failed;
    }
    bool runAsAdministrator(const QString&, const QList<QStringList>&, QString* error) override {
        // The error pointer is optional, here and in the overrides below, so it is tested before
        // it is written to.
        if (error) *error = "not available";
        return false;
    }
    bool storeSecret(const QString&, const QString&, const QByteArray&, QString* error) override {
        if (error) *error = "not available";
        return false;
    }
    std::optional<QByteArray> findSecret(const QString&, const QString&, QString* error) override {
        if (error) *error = "not available";
        return std::nullopt;
    }
    bool removeSecret(const QString&, const QString&, QString* error) override {
        if (error) *error = "not available";
        return false;
    }
};

TEST_F(Debugger, TheEarlierCodeStaysUntilTheSecretStoreHoldsTheNewOne) {
    QRV_UserDefaults::standard().setObject(DebuggerTestKit::Code, _QRV_Framework_Debugging_Password_Key);
    QRV_Security::installBackend(std::make_shared<UnavailableSecretStore>());
    // The text differs from the earlier code, so an overwritten preference would show below. This
    // is an EXPECT because leaving the test here would keep the refusing store installed for the
    // tests that follow.
    EXPECT_FALSE(QRV_Framework_Debugger::StoreDebugCode("another code"));
    // Brings back a working store before anything else is checked. The second StoreDebugCode()
    // below depends on it, and so does the removal of the secret in reset().
    QRV_Security::installBackend(nullptr);
    EXPECT_EQ(QRV_UserDefaults::standard().objectForKey(_QRV_Framework_Debugging_Password_Key).toString(),
              DebuggerTestKit::Code);
    EXPECT_TRUE(QRV_Framework_Debugger::_Create()->IsAuthorized());

    // A store that works takes the code; only then the earlier one goes.
    EXPECT_TRUE(QRV_Framework_Debugger::StoreDebugCode(DebuggerTestKit::Code));
    EXPECT_FALSE(QRV_UserDefaults::standard().objectForKey(_QRV_Framework_Debugging_Password_Key).isValid());
    // The preference is gone by now, so the authorization can only come from the secret store.
    EXPECT_TRUE(QRV_Framework_Debugger::_Create()->IsAuthorized());
}

TEST_F(Debugger, AuthorizedPrivilegedOptionsGetRows) {
    storeCode(DebuggerTestKit::Code);
    storeSettings(StoredOptions);
    const std::shared_ptr<QRV_Framework_Debugger> debugger = shownDebugger();
    ASSERT_TRUE(debugger->IsAuthorized());
    EXPECT_EQ(debugger->Window()->windowTitle(),
              DebuggerTestKit::BuildID + " Debugging Options (authorized)");
    debugger->AddCheckbox("Flag", "Privileged: Flag");
    QLineEdit* name = debugger->AddTextentry("Name", "Privileged: Name", 100);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "secret");
    EXPECT_TRUE(debugger->Window()->findChild<QCheckBox*>()->isChecked());
    // An empty window is 20 high and each row adds 25, so two rows give 70.
    EXPECT_EQ(debugger->Window()->height(), 20 + 2 * 25);
}

TEST_F(Debugger, ABundleWithoutAProperDigestAuthorizesNobody) {
    storeCode(DebuggerTestKit::Code);
    // No digest at all, data one byte short of the 16 of an MD5 digest, and 16 characters that are
    // text instead of data. The stored code is right in each round, so only the digest can cause
    // the refusal.
    for (const QVariant& digest :
         {QVariant(), QVariant(QByteArray(15, 'x')), QVariant(QString("0123456789abcdef"))}) {
        QVariantMap info = DebuggerTestKit::bundleInfo(false);
        if (digest.isValid()) {
            info.insert("QRV Debug Code Digest", digest);
        } else {
            // bundleInfo() puts in a valid digest, so the case without one has to take it out.
            info.remove("QRV Debug Code Digest");
        }
        // Gives each round a bundle of its own, Digest1 to Digest3, so that none meets the
        // information of an earlier one.
        static int n = 0;
        QRV_Bundle::setMainBundlePath(
            DebuggerTestKit::environment->makeBundle(info, QString("Digest%1").arg(++n)));
        EXPECT_FALSE(QRV_Framework_Debugger::CodeIsAuthorized(DebuggerTestKit::Code))
            << qPrintable(QRV::description(digest));
        EXPECT_FALSE(QRV_Framework_Debugger::_Create()->IsAuthorized());
    }
    QRV_Bundle::setMainBundlePath(DebuggerTestKit::environment->bundle);
    // The counter-check: the same code passes as soon as the bundle has a proper digest.
    EXPECT_TRUE(QRV_Framework_Debugger::CodeIsAuthorized(DebuggerTestKit::Code));
}

TEST_F(Debugger, RowsStoreWhatTheTesterSets) {
    storeSettings({{"Operator Name", "Kelvaro"}});
    const std::shared_ptr<QRV_Framework_Debugger> debugger = shownDebugger();
    QStringList actions;
    // Each action receives its control as a plain QObject and notes what it finds there. The list
    // is compared as a whole at the end, so an extra, missing or misplaced call fails the test.
    debugger->AddCheckbox("Verbose", "Verbose", [&](QObject* control) {
        actions << QString("checkbox ") + control->metaObject()->className();
    });
    QLineEdit* name = debugger->AddTextentry("Operator", "Operator Name", 120, [&](QObject* control) {
        actions << "field " + qobject_cast<QLineEdit*>(control)->text();
    });
    QComboBox* mode = debugger->AddDropdown("Mode", "Mode", 150, [&](QObject* control) {
        actions << "popup " + QString::number(qobject_cast<QComboBox*>(control)->currentIndex());
    });
    ASSERT_TRUE(name && mode);
    // Filling the dropdown makes its first item current, yet the list at the end has no "popup 0":
    // only the tester's choice runs the action.
    mode->addItems({"Automatic", "Forced"});
    EXPECT_EQ(name->text(), "Kelvaro");

    auto* checkbox = debugger->Window()->findChild<QCheckBox*>();
    ASSERT_TRUE(checkbox);
    QTest::mouseClick(checkbox, Qt::LeftButton);
    // Nothing saves or waits between the click and this reading. The operator's name is still
    // there, so a row changes its own key and keeps the rest of the map.
    EXPECT_EQ(settingsOnDisk().toMap(), (QVariantMap{{"Operator Name", "Kelvaro"}, {"Verbose", true}}));
    EXPECT_TRUE(QRV_Framework_Debugger_GetBool("Verbose"));

    name->setFocus();
    name->selectAll();
    // Clearing is an edit of its own and runs the action with an empty text. The two letters then
    // run it once each, with "a" and "ab".
    QTest::keyClick(name, Qt::Key_Backspace);
    QTest::keyClicks(name, "ab");
    EXPECT_EQ(QRV_Framework_Debugger_GetString("Operator Name"), "ab");

    mode->setFocus();
    QTest::keyClick(mode, Qt::Key_Down);
    EXPECT_FALSE(QRV_Framework_Debugger_Get("Mode").isValid()); // the caller stores choices itself

    QTest::mouseClick(checkbox, Qt::LeftButton);
    // Unchecking removes the option instead of storing false, which is what lets the setting
    // become empty below.
    EXPECT_FALSE(QRV_Framework_Debugger_Get("Verbose").isValid());
    name->selectAll();
    QTest::keyClick(name, Qt::Key_Backspace);
    // Clearing the field removed its option, and with the last option the whole setting went.
    EXPECT_FALSE(QRV_UserDefaults::standard().objectForKey(_QRV_Framework_Debugging_Settings_Key).isValid());
    EXPECT_FALSE(settingsOnDisk().isValid());

    // In order: the box checked, the field cleared, "a" and "b" typed, the second dropdown item
    // chosen, the box unchecked, the field cleared again.
    EXPECT_EQ(actions, (QStringList{"checkbox QCheckBox", "field ", "field a", "field ab", "popup 1",
                                    "checkbox QCheckBox", "field "}));
}

TEST_F(Debugger, RowsStackUpwardsAndEntriesCanShareARow) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = shownDebugger();
    QWidget* window = debugger->Window();
    EXPECT_EQ(window->size(), QSize(600, 20));
    debugger->AddCheckbox("First", "First");
    QLineEdit* second = debugger->AddTextentry("Second", "Second", 100);
    // Passing an earlier entry as the last argument puts this one in that entry's row, so the four
    // controls make three rows and a height of 20 + 3 * 25 = 95.
    QLineEdit* beside = debugger->AddTextentry("Beside", "Beside", 80, {}, second);
    QLabel* status = debugger->AddTextview("Status", 200);
    ASSERT_TRUE(second && beside && status);
    EXPECT_EQ(window->size(), QSize(600, 20 + 3 * 25));

    const QWidget* first = window->findChild<QCheckBox*>();
    // Qt counts y downwards from the top, so the larger y is the lower row.
    EXPECT_GT(first->y(), second->y()); // the first row is the lowest
    EXPECT_GT(second->y(), status->y());
    EXPECT_EQ(beside->y(), second->y());
    // Only a minimum, because the label "Beside: " also has to fit between the two fields, and its
    // width depends on the font.
    EXPECT_GE(beside->x(), second->x() + second->width() + 10);
    EXPECT_EQ(first->x(), 10);
    EXPECT_EQ(window->height() - (first->y() + first->height()), 10);
    EXPECT_EQ(second->size(), QSize(100, 22));
    EXPECT_EQ(status->height(), 16);
    status->setText("Registered");
    EXPECT_TRUE(status->textInteractionFlags() & Qt::TextSelectableByMouse);
    const QStringList labels = [&] {
        QStringList texts;
        // The status view is a QLabel too, so it is left out to keep only the captions, to which
        // the window has added a colon and a space.
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label != status) texts << label->text();
        return texts;
    }();
    EXPECT_TRUE(labels.contains("Second: ") && labels.contains("Beside: ") && labels.contains("Status: "))
        << qPrintable(labels.join("|"));
}

TEST_F(Debugger, OptionsAreReadFromOtherThreads) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = QRV_Framework_Debugger::_Create();
    debugger->QRV_Framework_Debugger_Set(QString("on"), "Thread Option");
    QString seen;
    // The main thread waits in join() and handles no events, so a getter that needed its event
    // loop would hang here. The join also makes it safe to read the result afterwards.
    std::thread reader([&] { seen = QRV_Framework_Debugger_GetString("Thread Option"); });
    reader.join();
    EXPECT_EQ(seen, "on");
}

TEST_F(Debugger, AScreenshotOfTheWindowWithThreeRows) {
    const std::shared_ptr<QRV_Framework_Debugger> debugger = shownDebugger();
    debugger->AddCheckbox("LAN plugged", "LAN plugged");
    QComboBox* detect = debugger->AddDropdown("Internet available", "Internet Detect", 225, {});
    detect->addItems({"Detect", "Always", "Never"});
    debugger->AddTextentry("AT command", "AT Command", 300);
    // Lets pending layout and paint events run before the window is grabbed.
    QTest::qWait(50);

    // Written and read back as a file, as a person taking the screenshot would get it; the test's own
    // folder, so parallel and repeated runs never share it.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath("debugger-window.png");
    ASSERT_TRUE(debugger->Window()->grab().save(path, "PNG"));
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size() / image.devicePixelRatio(), QSize(600, 95));
    // Something was drawn in each row: the background alone has one or two colours.
    const int rowHeight = image.height() * 25 / 95;
    for (int row = 0; row < 3; ++row) {
        QSet<QRgb> colours;
        // Skips the margin of 10 at the top: in an image 95 high the rows start at 10, 35 and 60.
        const int top = image.height() * 10 / 95 + row * rowHeight;
        for (int y = top; y < top + rowHeight && y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 8) << "row " << row;
    }
    EXPECT_GT(QFileInfo(path).size(), 1000);
}

} // namespace
