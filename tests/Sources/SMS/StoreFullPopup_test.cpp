// The full-message-store popup of the SMS engine over the simulated modem, worded by the application:
// a full SIM store names the SIM and offers the other store; after the switch the text says where new
// messages go; both stores full says so without an offer.
#include "Sources/SMS/SMSPanelTestKit.h"

#include "Modules/SMS/QRV_Framework_Module_CPMS.h"
#include "Modules/SMS/QRV_Framework_SMS_MessageStoreMonitor.h"
#include "support/ModemModulesTestRig.h"

using namespace SMSPanelTestKit;

// These tests drive the store-full alert from simulated modem to visible window. A scenario fixes
// each store's capacity and contents, and StoreFullRig registers the two modules, starts the modem
// and sets its node's "Initialized" flag. After that the tests only poll the monitor's window set
// by widget name, because the alert appears some time after the rig is built. Wording is compared
// through numbered texts.
QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

// Every stored message shares this one PDU, as the tests depend on how many locations are taken
// and compare no message content.
const QByteArray kStoredPdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";

// SIM store "SM" of 20 locations with simUsed messages, device store "ME" of 100 with deviceUsed; new
// messages go to the SIM.
ModemScenario storeScenario(int simUsed, int deviceUsed) {
    ModemScenario s = ModemThreadTestRig::twoPortScenario();
    // storeScenario(20, 3) takes all 20 SIM locations and leaves 97 of the 100 device locations
    // free.
    s.smsStorages = {{QStringLiteral("SM"), 20, 1}, {QStringLiteral("ME"), 100, 1}};
    s.smsMemories = {QStringLiteral("SM"), QStringLiteral("SM"), QStringLiteral("SM")};
    // Locations count from 1, so i = 19 fills location 20, the last one of the SIM store.
    for (int i = 0; i < simUsed; ++i)
        s.smsMessages.append({QStringLiteral("SM"), i + 1, 1, kStoredPdu});
    for (int i = 0; i < deviceUsed; ++i)
        s.smsMessages.append({QStringLiteral("ME"), i + 1, 1, kStoredPdu});
    return s;
}

class StoreFullRig {
public:
    explicit StoreFullRig(const ModemScenario& scenario) {
        QRV_Framework_Module_CPMS::RegisterModule();
        QRV_Framework_SMS_MessageStoreMonitor::RegisterModule();
        modem = std::make_unique<ModemModulesTestRig>(scenario);
        QString error;
        // A constructor cannot use ASSERT_TRUE, which returns from the function; a failed start is
        // recorded here and the test goes on to its own waits.
        EXPECT_TRUE(modem->start(&error)) << error.toStdString();
        modem->node()->setBool(true, QStringLiteral("Initialized"));
    }
    ~StoreFullRig() {
        // The modem stops before the remaining events are worked off, and the monitor is reset
        // last, so that its state does not carry over into the next test.
        if (modem) modem->stop();
        settle();
        QRV_Framework_SMS_MessageStoreMonitor::_Reset();
    }
    // A missing window set or view yields "<missing>", so a comparison fails with readable text
    // instead of following a null pointer.
    QString string(const char* name) {
        const auto set = QRV_Framework_SMS_MessageStoreMonitor::WindowSet();
        auto* view = set ? set->object<QRV_Framework_GUI_TextView>(QString::fromLatin1(name)) : nullptr;
        return view ? view->string() : QStringLiteral("<missing>");
    }
    // A widget that does not exist yet counts as not shown, which lets waitFor() poll this before
    // the window set is there. isVisible() also requires the widget's parents to be shown.
    bool shown(const char* name) {
        const auto set = QRV_Framework_SMS_MessageStoreMonitor::WindowSet();
        auto* widget = set ? set->object<QWidget>(QString::fromLatin1(name)) : nullptr;
        return widget && widget->isVisible();
    }

    // Declared before the modem, the panel is constructed first and destroyed after it.
    PanelRig panel;
    std::unique_ptr<ModemModulesTestRig> modem;
};

} // namespace

TEST(SMSStoreFullPopupOverModem, AFullSIMStoreIsNamedAndTheSwitchIsTold) {
    StoreFullRig rig(storeScenario(20, 3));
    // Once this holds, the window set exists; the lines below dereference WindowSet() without
    // checking it.
    ASSERT_TRUE(waitFor([&] { return rig.shown("Alert Window"); }));
    EXPECT_EQ(rig.string("Alert Title Text"), text(4523));
    EXPECT_EQ(rig.string("Alert Text"), text(4520));
    EXPECT_TRUE(rig.shown("Switch Button"));
    for (int scale : {1, 2})
        TestPicture(QRV_Framework_SMS_MessageStoreMonitor::WindowSet()->object<QWidget>("Alert Window"),
                    QStringLiteral("SMS"), QStringLiteral("store-full"), scale);

    auto* button =
        QRV_Framework_SMS_MessageStoreMonitor::WindowSet()->object<QAbstractButton>("Switch Button");
    ASSERT_TRUE(button);
    button->click();
    // The new wording need not be there when click() returns, so it is awaited; the button is
    // checked only afterwards.
    EXPECT_TRUE(waitFor([&] { return rig.string("Alert Text") == text(4521); }))
        << rig.string("Alert Text").toStdString();
    EXPECT_FALSE(rig.shown("Switch Button"));
}

TEST(SMSStoreFullPopupOverModem, BothStoresFullSaysSoWithoutAnOffer) {
    ModemScenario scenario = storeScenario(20, 0);
    // The device store shrinks from 100 locations to 2, and the messages at 1 and 2 fill it.
    // Passing 0 for deviceUsed above keeps those locations from being taken twice.
    scenario.smsStorages = {{QStringLiteral("SM"), 20, 1}, {QStringLiteral("ME"), 2, 1}};
    scenario.smsMessages.append({QStringLiteral("ME"), 1, 1, kStoredPdu});
    scenario.smsMessages.append({QStringLiteral("ME"), 2, 1, kStoredPdu});
    StoreFullRig rig(scenario);
    ASSERT_TRUE(waitFor([&] { return rig.shown("Alert Window"); }));
    // The title gets its own wait, since the window may become visible before this wording is in
    // place.
    EXPECT_TRUE(waitFor([&] { return rig.string("Alert Title Text") == text(4525); }))
        << rig.string("Alert Title Text").toStdString();
    EXPECT_EQ(rig.string("Alert Text"), text(4522));
    EXPECT_FALSE(rig.shown("Switch Button"));
}
