// The hidden key chord and the configuration window, driven by real key events offscreen: the events go
// in through the window system interface, as a keyboard's would, and reach the application object's hook.
#include "DebuggerTestKit.h"

#include "Debugging/_QRV_Framework_Debugging_Chord.h"
#include "Debugging/_QRV_Framework_Debugging_Config.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtGui/QKeyEvent>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

QRV_TEST_ENVIRONMENT(DebuggerTestKit::Environment);

// Tokens: "+k" press, "-k" release, "*k" auto-repeated press, "~k" auto-repeated release, "+S" / "-S"
// the Shift key. Upper-case letters are typed with Shift held.
void play(QWindow* window, const QString& sequence, bool shift = false) {
    for (const QString& token : sequence.split(' ', Qt::SkipEmptyParts)) {
        const QChar action = token.at(0);
        const QString what = token.mid(1);
        const bool press = action == '+' || action == '*';
        const bool repeat = action == '*' || action == '~';
        if (what == "S") {
            shift = press;
            QTest::simulateEvent(window, press, Qt::Key_Shift, press ? Qt::ShiftModifier : Qt::NoModifier,
                                 QString(), false);
            continue;
        }
        const int key = Qt::Key_A + (what.at(0).toLower().unicode() - 'a');
        QTest::simulateEvent(window, press, key, shift ? Qt::ShiftModifier : Qt::NoModifier, what, repeat);
    }
}

bool configurationShown() {
    const _QRV_Framework_Debugging_Config* config = _QRV_Framework_Debugging_Config::Existing();
    return config && config->Window() && config->Window()->isVisible();
}

class Chord : public ::testing::Test {
protected:
    void SetUp() override {
        DebuggerTestKit::reset();
        QRV_Framework_Debugger::QRV_Framework_Init(); // hooks the chord into the application object
        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        field = new QLineEdit(window.get());
        layout->addWidget(field);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        window->activateWindow();
        field->setFocus();
        hideConfiguration();
    }
    void TearDown() override { DebuggerTestKit::reset(); }

    static void hideConfiguration() {
        if (_QRV_Framework_Debugging_Config* config = _QRV_Framework_Debugging_Config::Existing())
            config->Window()->hide();
    }

    std::unique_ptr<QWidget> window;
    QLineEdit* field = nullptr;
};

TEST_F(Chord, OnlyTheThreeLettersHeldTogetherOpenTheWindow) {
    struct Case {
        const char* keys;
        bool opens;
    } cases[] = {
        {"+k -k +q -q +p -p", false}, // one after another
        {"+k +q +p -p -q -k", true},
        {"+k +q +p -k -q -p", true},
        {"+k +q +p -q -k -p", true},
        {"+k +q +x +p -p -q -k", false},            // a fourth key in between
        {"+k +q +p +x -x -p -q -k", false},         // a fourth key after all three
        {"+k +q -q +p -p -k", false},               // released before all three were down
        {"+q +k +p -p -k -q", false},               // the wrong order
        {"+k +q +p -p -q -z -k", false},            // another key released
        {"+k *k +q *q ~q *q +p *p -k -q -p", true}, // repeats change nothing
        {"+K +Q +P -P -Q -K", true},                // with Shift, held
        {"+S +K +Q +P -P -Q -K -S", true},
    };
    for (const Case& c : cases) {
        play(window->windowHandle(), "+x -x"); // a fresh start after whatever the last case left
        play(window->windowHandle(), c.keys);
        EXPECT_EQ(configurationShown(), c.opens) << c.keys;
        hideConfiguration();
    }
    // The keys still reached the focused field: the chord takes nothing away from the application.
    EXPECT_TRUE(field->text().contains("kqp")) << qPrintable(field->text());
}

TEST_F(Chord, KeysSentStraightToAWidgetCountOnce) {
    for (const char* letter : {"k", "q", "p"})
        QTest::keyPress(field, Qt::Key(Qt::Key_A + (letter[0] - 'a')), Qt::NoModifier);
    for (const char* letter : {"q", "p", "k"})
        QTest::keyRelease(field, Qt::Key(Qt::Key_A + (letter[0] - 'a')), Qt::NoModifier);
    EXPECT_TRUE(configurationShown());
}

TEST(ChordDetector, ReadsTheLettersFromTextOrKeyCodes) {
    _QRV_Framework_Debugging_Chord chord("abc");
    const auto press = [&](int key, const QString& text, bool repeat = false) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text, repeat);
        return chord.handleEvent(&event);
    };
    const auto release = [&](int key, const QString& text) {
        QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier, text);
        return chord.handleEvent(&event);
    };
    EXPECT_FALSE(press(Qt::Key_A, "a"));
    EXPECT_FALSE(press(Qt::Key_B, "B"));
    EXPECT_FALSE(press(Qt::Key_C, "c"));
    EXPECT_EQ(chord.state(), 0x87);
    QEvent other(QEvent::MouseButtonPress);
    EXPECT_FALSE(chord.handleEvent(&other));
    EXPECT_EQ(chord.state(), 0x87);
    EXPECT_FALSE(release(Qt::Key_A, QString())); // no text on release: the key code tells
    EXPECT_FALSE(release(Qt::Key_C, "c"));
    EXPECT_TRUE(release(Qt::Key_B, "b"));
    EXPECT_EQ(chord.state(), 0);
    // Two characters from one key are no letter of the chord.
    EXPECT_FALSE(press(Qt::Key_A, "ab"));
    EXPECT_EQ(chord.state(), 0);
}

// --- The configuration window ------------------------------------------------------------------------------

class Configuration : public Chord {
protected:
    _QRV_Framework_Debugging_Config* open() {
        play(window->windowHandle(), "+k +q +p -p -q -k");
        EXPECT_TRUE(configurationShown());
        return _QRV_Framework_Debugging_Config::Existing();
    }
    static QVariant stored(const QString& key) {
        return QRV_UserDefaults::standard().persistentObjectForKey(key);
    }
    static std::optional<QByteArray> storedCode() {
        return QRV_Security::findSecret(QRV_Framework_Debugger::DebugCodeService(),
                                        QRV_Framework_Debugger::DebugCodeAccount());
    }
};

TEST_F(Configuration, TheWindowAndItsTexts) {
    _QRV_Framework_Debugging_Config* config = open();
    ASSERT_TRUE(config);
    EXPECT_EQ(config->Window()->windowTitle(), DebuggerTestKit::BuildID);
    EXPECT_EQ(config->Window()->size(), QSize(300, 150));
    QStringList labels;
    for (const QLabel* label : config->Window()->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("Note: settings will only take effect after restarting the applicatioin"));
    EXPECT_TRUE(labels.contains("Code:"));
    EXPECT_EQ(config->DebugCheckbox()->text(), "Enable testing features");
    EXPECT_EQ(config->Password()->placeholderText(), "Password");
    EXPECT_EQ(config->Password()->echoMode(), QLineEdit::Password);
    QStringList items;
    for (int i = 0; i < config->LogDropdown()->count(); ++i)
        items << config->LogDropdown()->itemText(i);
    EXPECT_EQ(items, (QStringList{"No logging", "Log milestones and AT commands", "Log everything"}));

    // Closing keeps it: the next chord shows the same window.
    QWidget* shown = config->Window();
    shown->close();
    EXPECT_FALSE(configurationShown());
    EXPECT_EQ(open()->Window(), shown);
}

TEST_F(Configuration, TheLogChoiceShowsAndSetsTheLogMask) {
    struct Case {
        QVariant value;
        int index;
    } cases[] = {{QVariant(), 0}, {qint64(12), 1}, {qint64(0), 2}, {qint64(5), 2}, {QString("12"), 2}};
    for (const Case& c : cases) {
        QRV_UserDefaults::standard().setObject(c.value, _QRV_Framework_Logging_State_Key);
        EXPECT_EQ(open()->LogDropdown()->currentIndex(), c.index) << qPrintable(QRV::description(c.value));
        hideConfiguration();
    }

    QRV_UserDefaults::standard().removeObject(_QRV_Framework_Logging_State_Key);
    QComboBox* choice = open()->LogDropdown();
    choice->setFocus();
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_TRUE(QRV::equal(stored(_QRV_Framework_Logging_State_Key), qint64(12)));
    QTest::keyClick(choice, Qt::Key_Down);
    EXPECT_TRUE(QRV::equal(stored(_QRV_Framework_Logging_State_Key), qint64(0)));
    QTest::keyClick(choice, Qt::Key_Home);
    EXPECT_FALSE(stored(_QRV_Framework_Logging_State_Key).isValid());
}

TEST_F(Configuration, TestingFeaturesAndTheDebugCode) {
    QRV_UserDefaults::standard().setObject(false, _QRV_Framework_Debugging_Enabled_Key);
    QRV_UserDefaults::standard().setObject(QString("old code"), _QRV_Framework_Debugging_Password_Key);
    _QRV_Framework_Debugging_Config* config = open();
    // Present but NO: the box is off and the field shows the code left by an earlier version, disabled.
    EXPECT_FALSE(config->DebugCheckbox()->isChecked());
    EXPECT_FALSE(config->Password()->isEnabled());
    EXPECT_EQ(config->Password()->text(), "old code");

    QTest::mouseClick(config->DebugCheckbox(), Qt::LeftButton);
    EXPECT_TRUE(QRV::equal(stored(_QRV_Framework_Debugging_Enabled_Key), true));
    ASSERT_TRUE(config->Password()->isEnabled());

    config->Password()->setFocus();
    config->Password()->selectAll();
    QTest::keyClicks(config->Password(), DebuggerTestKit::Code);
    EXPECT_EQ(storedCode(), DebuggerTestKit::Code.toUtf8());
    EXPECT_FALSE(stored(_QRV_Framework_Debugging_Password_Key).isValid()); // the old place is cleared
    EXPECT_TRUE(QRV_Framework_Debugger::_Create()->IsAuthorized());        // at the next start

    QTest::mouseClick(config->DebugCheckbox(), Qt::LeftButton);
    EXPECT_FALSE(stored(_QRV_Framework_Debugging_Enabled_Key).isValid());
    EXPECT_FALSE(config->Password()->isEnabled());
    EXPECT_EQ(storedCode(), DebuggerTestKit::Code.toUtf8()); // switching off keeps the code

    QTest::mouseClick(config->DebugCheckbox(), Qt::LeftButton);
    config->Password()->selectAll();
    QTest::keyClick(config->Password(), Qt::Key_Backspace);
    EXPECT_FALSE(storedCode().has_value());
}

} // namespace
