// The security subpanel over the simulated modem's SIM: the PIN query off and on again through the PIN
// entry sheet (a wrong PIN leaves the sheet open with the attempts left), and the PIN change (new PINs that
// differ are refused without a command; a change the modem confirms within the second never shows the
// progress text, one that takes longer does). The framework clock is a manual one, so "a second" and "five
// seconds" are the test's to decide.
#include "Sources/Settings/NetworkSettingsRig.h"

#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Settings/Options/ZQRSettingsOptionsSecurityClass.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

namespace SettingsSecurityTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

const char* const kQueryButton = "Settings/Options/Security: Pin Query Checkbox";
const char* const kChangePINButton = "Settings/Options/Security: Change PIN Button";

template <class T> T* sheetObject(const char* name) {
    const auto objects = ZQRSettingsOptionsSecurityClass::SheetObjects();
    return objects ? dynamic_cast<T*>(objects->object(QString::fromLatin1(name))) : nullptr;
}

QString formatted(int number, qint64 value) {
    return QRV_Format(text(number).toUtf8().constData(), value);
}

// Every text the status line showed, in order.
struct StatusRecorder {
    StatusRecorder() {
        line = object<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
        if (line)
            connection = QObject::connect(line, &QRV_Framework_GUI_TextView::textChanged, [this] {
                if (texts.isEmpty() || texts.last() != line->string()) texts << line->string();
            });
    }
    ~StatusRecorder() { QObject::disconnect(connection); }
    QRV_Framework_GUI_TextView* line = nullptr;
    QMetaObject::Connection connection;
    QStringList texts;
};

struct SecurityRig {
    explicit SecurityRig(const std::function<void(ModemScenario&)>& adjust = {}) : modem(adjust, false) {
        QRV_Clock::install(clock);
        // The modem interface's device state: SIM ready.
        modem.node()->setInteger(4, QStringLiteral("ZQR Device State"));
        switchModem(modem.node());
        settings.settings->MakeActive();
        click("Settings Menu: Options Button");
        settle();
    }
    ~SecurityRig() {
        if (auto* sheet = sheetObject<QWidget>("PIN Xable Entry: Sheet")) sheet->hide();
        switchModem(nullptr);
        settle();
        QRV_Clock::install(nullptr);
    }
    // Moves the framework clock on and lets the due timers fire.
    void advance(qint64 ms) {
        clock->advance(ms);
        settle();
    }
    bool requestEnded() {
        return eventually(
            [&] {
                return QRV::toInt64(modem.node()->objectForKey(QStringLiteral("ZQR Mobile Security")), -1) ==
                       0;
            },
            30000);
    }
    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
    SimulatedModem modem;
    SettingsRig settings;
};

void type(QLineEdit* field, const QString& text) {
    ASSERT_TRUE(field);
    field->clear();
    QTest::keyClicks(field, text);
}

TEST(SettingsSecurity, ThePINQueryOffAndOnThroughTheEntrySheet) {
    SecurityRig rig;
    ASSERT_TRUE(rig.modem.started);
    // The PIN lock module reads the SIM's lock: on.
    ASSERT_TRUE(eventually(
        [&] { return rig.settings.string("Settings/Options/Security: Pin Query Text") == text(143); }, 30000))
        << rig.settings.string("Settings/Options/Security: Pin Query Text").toStdString();
    ASSERT_TRUE(eventually([&] { return rig.settings.enabled(kQueryButton); }));
    EXPECT_TRUE(rig.settings.enabled(kChangePINButton));

    click(kQueryButton);
    auto* sheet = sheetObject<QWidget>("PIN Xable Entry: Sheet");
    auto* entry = sheetObject<QLineEdit>("PIN XableEntry: Entry");
    auto* ok = sheetObject<QAbstractButton>("PIN XableEntry: OK Button");
    ASSERT_TRUE(sheet && entry && ok);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(ok->isEnabled());
    // While the sheet is in use the subpanel's own controls wait.
    EXPECT_FALSE(rig.settings.enabled(kQueryButton));
    type(entry, "12a");
    EXPECT_EQ(entry->text(), QStringLiteral("12")) << "a PIN has digits only";
    EXPECT_FALSE(ok->isEnabled());

    // A wrong PIN: the sheet stays open with the attempts left; the status line stays empty.
    type(entry, "9999");
    ASSERT_TRUE(ok->isEnabled());
    StatusRecorder status;
    ok->click();
    ASSERT_TRUE(rig.modem.received("AT+CLCK=\"SC\",0,\"9999\""));
    ASSERT_TRUE(rig.requestEnded());
    settle();
    EXPECT_TRUE(sheet->isVisible());
    auto* state = sheetObject<QRV_Framework_GUI_TextView>("PIN XableState");
    ASSERT_TRUE(state);
    const QVariantMap count = rig.modem.node()->objectForKey(QStringLiteral("QRV PIN Count")).toMap();
    ASSERT_GT(QRV::toInt64(count.value("Used")), 0) << QRV::description(count).toStdString();
    // The result's note, or the sheet's own count that follows it: the attempts left either way.
    const qint64 left = QRV::toInt64(count.value("Max")) - QRV::toInt64(count.value("Used"));
    EXPECT_TRUE(state->string() == formatted(61, left) || state->string() == formatted(62, left))
        << state->string().toStdString();
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), QString());
    EXPECT_TRUE(rig.modem.sim().state().pinLockEnabled);

    // The right PIN: the query goes off, the sheet closes, the result shows in black for five seconds.
    type(entry, "1234");
    ok->click();
    ASSERT_TRUE(rig.modem.received("AT+CLCK=\"SC\",0,\"1234\""));
    ASSERT_TRUE(
        eventually([&] { return rig.settings.string("Lower Panel Status Info") == text(167); }, 30000));
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(rig.modem.sim().state().pinLockEnabled);
    EXPECT_TRUE(eventually(
        [&] { return rig.settings.string("Settings/Options/Security: Pin Query Text") == text(142); }));
    EXPECT_TRUE(rig.settings.enabled(kQueryButton));
    rig.advance(4900);
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), text(167));
    rig.advance(200);
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), QString());

    // And on again.
    click(kQueryButton);
    type(entry, "1234");
    ok->click();
    ASSERT_TRUE(rig.modem.received("AT+CLCK=\"SC\",1,\"1234\""));
    ASSERT_TRUE(
        eventually([&] { return rig.settings.string("Lower Panel Status Info") == text(166); }, 30000));
    EXPECT_TRUE(rig.modem.sim().state().pinLockEnabled);
    EXPECT_FALSE(status.texts.contains(text(163)));
    EXPECT_FALSE(status.texts.contains(text(164)));
}

QLineEdit* pinField(const char* role, bool plain = false) {
    return object<QLineEdit>(QByteArray("Settings/Options/Security: PIN change ") + role + " field" +
                             (plain ? " Normal" : ""));
}

TEST(SettingsSecurity, ChangingThePIN) {
    SecurityRig rig;
    ASSERT_TRUE(rig.modem.started);
    ASSERT_TRUE(eventually([&] { return rig.settings.enabled(kChangePINButton); }, 30000));
    click(kChangePINButton);
    EXPECT_EQ(rig.settings.page("Options Panel Switch"), 1);
    ASSERT_TRUE(
        eventually([&] { return rig.settings.enabled("Settings/Options/Security: PIN change button"); }));

    // New PINs that differ: the note shows, the button refuses in red, nothing goes to the modem.
    type(pinField("current"), "1234");
    type(pinField("new"), "5678");
    type(pinField("verify"), "5679");
    EXPECT_FALSE(rig.settings.hidden("Settings/Options/Security: PIN change mismatch"));
    rig.modem.sim().clearReceivedCommands();
    click("Settings/Options/Security: PIN change button");
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), text(187));
    settle();
    for (const QByteArray& command : rig.modem.sim().receivedCommands())
        EXPECT_FALSE(command.startsWith("AT+CPWD")) << command.constData();

    // The typed PINs go along when they are shown in plain text.
    click("Settings/Options/Security: Show Pin Query Checkbox");
    ASSERT_TRUE(pinField("new", true));
    EXPECT_EQ(pinField("new", true)->text(), QStringLiteral("5678"));
    EXPECT_FALSE(pinField("new", true)->isHidden());
    EXPECT_TRUE(pinField("new")->isHidden());

    // Confirmed within the second (the clock stands): the progress text never shows.
    type(pinField("verify", true), "5678");
    EXPECT_TRUE(rig.settings.hidden("Settings/Options/Security: PIN change mismatch"));
    StatusRecorder status;
    click("Settings/Options/Security: PIN change button");
    ASSERT_TRUE(rig.modem.received("AT+CPWD=\"SC\",\"1234\",\"5678\""));
    ASSERT_TRUE(
        eventually([&] { return rig.settings.string("Lower Panel Status Info") == text(168); }, 30000));
    rig.advance(1500);
    EXPECT_FALSE(status.texts.contains(text(165)));
    EXPECT_EQ(rig.settings.page("Options Panel Switch"), 0);
    EXPECT_EQ(rig.modem.sim().state().pin, QStringLiteral("5678"));
    EXPECT_EQ(pinField("current", true)->text(), QString());
}

TEST(SettingsSecurity, ASlowChangeShowsItsProgressAfterASecond) {
    SecurityRig rig([](ModemScenario& scenario) {
        ModemReplyRule slow;
        slow.regex = QStringLiteral("AT\\+CPWD=.*");
        slow.delayMs = 1500;
        scenario.overrides << slow;
    });
    ASSERT_TRUE(rig.modem.started);
    ASSERT_TRUE(eventually([&] { return rig.settings.enabled(kChangePINButton); }, 30000));
    click(kChangePINButton);
    ASSERT_TRUE(
        eventually([&] { return rig.settings.enabled("Settings/Options/Security: PIN change button"); }));
    type(pinField("current"), "1234");
    type(pinField("new"), "4321");
    type(pinField("verify"), "4321");
    click("Settings/Options/Security: PIN change button");
    settle();
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), QString());
    // The request runs: the form waits.
    EXPECT_FALSE(rig.settings.enabled("Settings/Options/Security: PIN change button"));
    rig.advance(1000);
    EXPECT_EQ(rig.settings.string("Lower Panel Status Info"), text(165));
    ASSERT_TRUE(
        eventually([&] { return rig.settings.string("Lower Panel Status Info") == text(168); }, 30000));
    EXPECT_EQ(rig.modem.sim().state().pin, QStringLiteral("4321"));
}

} // namespace SettingsSecurityTest
