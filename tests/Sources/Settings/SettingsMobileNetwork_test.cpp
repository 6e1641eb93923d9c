// The mobile network subpanel over the modem simulator: a scan fills the operator list (only the home
// networks while roaming is not allowed), a manual choice sends that network's code and technology and the
// list marks it current, a refused choice shows the failure in red, the technology menu follows what the
// modem supports and is disabled while a connection runs; and the cells and filters of the list by table.
#include "Sources/Settings/NetworkSettingsRig.h"

#include "Core/QRV_Framework_SystemVersion.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/QRV_Framework_NetworkMode_Parse.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "Sources/LowerPanel/Settings/Connection/ZQRSettingsMobileNetworkClass.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsGroups.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "System/QRV_Framework_Launcher.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QStandardItemModel>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

namespace SettingsMobileNetworkTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace SettingsTestKit;

const char* const kManual = "Settings/Connection/Connection/Manual Button";
const char* const kAutomatic = "Settings/Connection/Connection/Automatic Button";
const char* const kApply = "Settings/Connection/Network Apply Button";
const char* const kDropdown = "Settings/Connection/Connection Dropdown";

ZQRSettingsMobileNetworkClass* subpanel(SettingsRig& rig) {
    auto* group = dynamic_cast<ZQRSettingsGroupClass*>(rig.settings->ConnectionSettings());
    if (!group) return nullptr;
    for (const auto& panel : group->Subpanels())
        if (auto* network = dynamic_cast<ZQRSettingsMobileNetworkClass*>(panel.get())) return network;
    return nullptr;
}

QRV_Framework_GUI_Listview* list() {
    return object<QRV_Framework_GUI_Listview>("Settings/Connection/Operator List");
}

QStringList column(const char* identifier) {
    QStringList cells;
    QRV_Framework_GUI_Listview* table = list();
    const int index =
        table ? table->columns().value(QString::fromLatin1(identifier)).toMap().value("Column", -1).toInt()
              : -1;
    for (int row = 0; table && index >= 0 && row < table->model()->rowCount(); ++row)
        cells << table->model()->index(row, index).data().toString();
    return cells;
}

int rowOf(const QString& name, const QString& technology) {
    const QStringList names = column("Name");
    const QStringList technologies = column("Technology");
    for (int row = 0; row < names.size(); ++row)
        if (names[row] == name && technologies[row] == technology) return row;
    return -1;
}

QString status(StatusRig& rig) {
    return rig.string("Lower Panel Status Info");
}

QColor statusColor() {
    auto* line = object<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    return line ? line->textColor() : QColor();
}

void setRoaming(bool allowed) {
    QRV_Framework_Preferences->setBool(allowed, ZQRPreferences_AllowRoaming_Key);
}

// The operators of the scenario: two home networks (4G and 2G), a second one of the country, one abroad.
void operators(ModemScenario& scenario) {
    scenario.operators = {
        {QStringLiteral("Home Net"), QStringLiteral("Home"), QStringLiteral("26201"), 2, 7},
        {QStringLiteral("Home Net"), QStringLiteral("Home"), QStringLiteral("26201"), 1, 0},
        {QStringLiteral("Second"), QStringLiteral("Second"), QStringLiteral("26202"), 1, 2},
        {QStringLiteral("Abroad"), QStringLiteral("Abroad"), QStringLiteral("23415"), 1, 7},
    };
    scenario.homeOperator = QStringLiteral("26201");
    // Registered on 2G, as the choice the tests make leaves it.
    scenario.act = 0;
    // The 4G network refuses a manual choice.
    ModemReplyRule refuse;
    refuse.command = "AT+COPS=1,2,\"26201\",7";
    refuse.result = QStringLiteral("+CME ERROR: 30");
    refuse.hasAnswer = true;
    scenario.overrides << refuse;
}

// Clicks the control once the subpanel enables it (it is disabled while a scan or a change runs).
void clickEnabled(const char* name) {
    ASSERT_TRUE(eventually(
        [&] {
            auto* widget = object<QWidget>(name);
            return widget && widget->isEnabled();
        },
        30000))
        << name;
    click(name);
}

bool listUsable() {
    return eventually([] { return list() && list()->isEnabled(); }, 30000);
}

struct NetworkRig {
    // registration: the modem's "QRV CREG" when the settings first see it (5: registered abroad).
    explicit NetworkRig(bool roaming = false, int registration = 1) : modem(operators) {
        setRoaming(roaming);
        modem.node()->setInteger(registration, QStringLiteral("QRV CREG"));
        QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_MobileNetworkTechnology_Key);
        switchModem(modem.node());
        settle();
        settings.settings->MakeActive();
        click("Settings Menu: Connection Button");
        network = subpanel(settings);
    }
    ~NetworkRig() {
        switchModem(nullptr);
        settle();
        QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_AllowRoaming_Key);
        QRV_Framework_Preferences->removeObjectForKey(ZQRPreferences_MobileNetworkTechnology_Key);
    }
    SimulatedModem modem;
    SettingsRig settings;
    ZQRSettingsMobileNetworkClass* network = nullptr;
};

TEST(SettingsMobileNetwork, AManualChoiceOverTheSimulator) {
    NetworkRig rig;
    ASSERT_TRUE(rig.modem.started);
    ASSERT_TRUE(rig.network);
    EXPECT_FALSE(rig.settings.enabled(kApply));

    // Manual: registered and roaming not allowed, the modem is held on its home network, then it scans.
    clickEnabled(kManual);
    ASSERT_TRUE(rig.modem.received("AT+COPS=?"))
        << rig.modem.sim().receivedCommands().join(" | ").toStdString();
    EXPECT_TRUE(rig.modem.received("AT+COPS=1,2,\"26201\""));
    // Only the home networks are listed, each with its technology.
    ASSERT_TRUE(eventually([&] { return column("Name").size() == 2; }))
        << column("Name").join(", ").toStdString();
    ASSERT_TRUE(listUsable());
    EXPECT_EQ(column("Technology"), QStringList({text(127), text(125)}));
    EXPECT_EQ(column("Allowed"), QStringList({text(136), text(136)}));
    EXPECT_TRUE(rig.settings.enabled("Settings/Connection/Operator List"));
    EXPECT_FALSE(rig.settings.enabled(kApply));

    // The 2G network: its code and technology go to the modem, and the list marks it current.
    const int row2G = rowOf(QStringLiteral("Home"), text(125));
    ASSERT_GE(row2G, 0);
    list()->SelectRow(row2G);
    ASSERT_TRUE(rig.settings.enabled(kApply));
    rig.modem.sim().clearReceivedCommands();
    clickEnabled(kApply);
    ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26201\",0"));
    EXPECT_TRUE(eventually([&] { return status(rig.settings) == text(132); }, 20000))
        << status(rig.settings).toStdString();
    // The operator module would read this after the change; the 2G network is the one in use.
    rig.modem.node()->setObject(QRV::number(QRV_Framework_NetworkTypeOfAcT(0)),
                                QStringLiteral("QRV Network Type"));
    rig.modem.node()->setObject(QVariantMap{{"IMSI", "26201"}, {"Display Name", "Home"}, {"Mode", 2}},
                                QStringLiteral("QRV COPS"));
    ASSERT_TRUE(eventually([&] { return status(rig.settings) == text(134); }, 30000))
        << status(rig.settings).toStdString();
    EXPECT_EQ(statusColor(), ZQR_BlackTextColor);
    // Both entries of the network are current now; the check mark stands on the one of the technology in
    // use.
    const auto marks = [&] {
        // The technology in use as the modem's reports give it (the generic simulated modem has none).
        rig.modem.node()->setObject(QRV::number(QRV_Framework_NetworkTypeOfAcT(0)),
                                    QStringLiteral("QRV Network Type"));
        const int generation = rig.network->GetCurrentNetworkProtocol();
        QStringList expected;
        for (const QString& technology : column("Technology"))
            expected << (generation >= 2 && technology == text(123 + generation)
                             ? ZQRSettingsMobileNetworkClass::CheckmarkString
                             : QString());
        return column("Active") == expected &&
               expected.contains(ZQRSettingsMobileNetworkClass::CheckmarkString);
    };
    EXPECT_TRUE(eventually(marks)) << column("Active").join(",").toStdString();
    // The report of manual mode leaves the manual choice as it is: no new selection, no new scan.
    EXPECT_EQ(rig.modem.count("AT+COPS=?"), 0);

    // The 4G network refuses: the failure shows in red and the controls stay usable.
    const int row4G = rowOf(QStringLiteral("Home"), text(127));
    ASSERT_GE(row4G, 0);
    list()->SelectRow(row4G);
    clickEnabled(kApply);
    ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26201\",7"));
    ASSERT_TRUE(eventually([&] { return status(rig.settings) == text(133); }, 30000))
        << status(rig.settings).toStdString();
    EXPECT_EQ(statusColor(), ZQR_RedTextColor);
    EXPECT_TRUE(rig.settings.enabled("Settings/Connection/Operator List"));
    EXPECT_TRUE(
        QRV_Framework_Root_Storage->objectForKey(QStringLiteral("ZQR Mobile Network Roaming")).isValid());
    QRV_Framework_Root_Storage->removeObjectForKey(QStringLiteral("ZQR Mobile Network Roaming"));
}

TEST(SettingsMobileNetwork, WithRoamingAllowedEveryNetworkIsListed) {
    NetworkRig rig(true);
    ASSERT_TRUE(rig.modem.started);
    clickEnabled(kManual);
    ASSERT_TRUE(rig.modem.received("AT+COPS=?"));
    ASSERT_TRUE(eventually([&] { return column("Name").size() == 4; }))
        << column("Name").join(", ").toStdString();
    ASSERT_TRUE(listUsable());
    EXPECT_TRUE(column("Name").contains("Abroad"));
    // Roaming allowed: no home network is forced before the scan.
    EXPECT_EQ(rig.modem.count("AT+COPS=1,2,\"26201\""), 0);
}

// Sends a selection of its own through the set-operator thread and waits until the modem has it: every
// selection asked for before has reached the modem by then (the thread sends in order).
void passMarker(NetworkRig& rig) {
    settle();
    QRV_Framework_Modem_SetOperator(rig.modem.node(), QStringLiteral("26202"), 0, false);
    ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26202\""));
}

TEST(SettingsMobileNetwork, AutomaticWithRoamingOffStaysAutomaticWhenTheModemReportsManualMode) {
    NetworkRig rig(false, 5);
    ASSERT_TRUE(rig.modem.started);
    auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio");
    ASSERT_TRUE(radio);
    // Automatic with roaming off holds the modem on its home network once it registers abroad.
    ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26201\""));
    settle();
    // The modem then reports manual mode: the choice stays automatic, the modem is neither sent elsewhere
    // nor asked to scan.
    rig.modem.node()->setObject(QVariantMap{{"IMSI", "26201"}, {"Display Name", "Home"}, {"Mode", 2}},
                                QStringLiteral("QRV COPS"));
    settle();
    QTest::qWait(300);
    settle();
    EXPECT_EQ(radio->intValue(), 0);
    EXPECT_EQ(rig.modem.count("AT+COPS=?"), 0);

    // Allowing roaming while the choice is manual is one user action: one change to automatic selection.
    clickEnabled(kManual);
    ASSERT_TRUE(rig.modem.received("AT+COPS=?"));
    ASSERT_TRUE(listUsable());
    rig.modem.sim().clearReceivedCommands();
    clickEnabled("Settings/Connection/Allow Roaming Checkbox");
    ASSERT_TRUE(rig.modem.received("AT+COPS=0"));
    EXPECT_EQ(radio->intValue(), 0);
    QTest::qWait(500);
    settle();
    EXPECT_EQ(rig.modem.count("AT+COPS=0"), 1);
}

// A technology of which the scan found no network leaves the manual list empty and says why; another
// technology fills it again.
TEST(SettingsMobileNetwork, AnEmptyListUnderOneTechnologySaysWhy) {
    NetworkRig rig;
    ASSERT_TRUE(rig.modem.started);
    // "3G only": the home networks are 4G and 2G.
    QRV_Framework_Preferences->setObject(QRV::number(3), ZQRPreferences_MobileNetworkTechnology_Key);
    settle();
    clickEnabled(kManual);
    ASSERT_TRUE(rig.modem.received("AT+COPS=?"));
    ASSERT_TRUE(eventually([&] { return status(rig.settings) == text(5462); }, 30000))
        << status(rig.settings).toStdString();
    EXPECT_EQ(column("Name"), QStringList());
    EXPECT_TRUE(rig.settings.enabled(kDropdown)) << "the technology can be changed from here";
    // Every technology: the home networks come back and the hint goes.
    QRV_Framework_Preferences->setObject(QRV::number(0), ZQRPreferences_MobileNetworkTechnology_Key);
    ASSERT_TRUE(eventually([&] { return column("Name").size() == 2; }))
        << column("Name").join(",").toStdString();
    EXPECT_NE(status(rig.settings), text(5462));
}

// Roaming off: at home the modem keeps choosing by itself (held there, it would stay tied to the home
// network abroad); registered abroad it is held on its home network, once, however many registration and
// roaming reports the start brings.
TEST(SettingsMobileNetwork, WithRoamingOffOnlyAModemAbroadIsHeldOnItsHomeNetworkAndOnce) {
    for (const int registration : {1, 5}) {
        SCOPED_TRACE(registration);
        NetworkRig rig(false, registration);
        ASSERT_TRUE(rig.modem.started);
        // The start's reports once more: registration, roaming setting, operator.
        rig.modem.node()->setInteger(registration, QStringLiteral("QRV CREG"));
        setRoaming(false);
        settle();
        EXPECT_EQ(object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio")->intValue(), 0);
        passMarker(rig);
        const int holds = rig.modem.count("AT+COPS=1,2,\"26201\"");
        EXPECT_EQ(holds, registration == 5 ? 1 : 0)
            << rig.modem.sim().receivedCommands().join(" | ").toStdString();
        EXPECT_EQ(rig.modem.count("AT+COPS=0"), 0);
    }
}

// Defaults: the operator choice goes back to automatic. On automatic already, nothing is sent; on manual
// (roaming allowed before, so the reset also turns roaming off), the modem is asked for automatic selection
// and for no manual one. The confirmation stays in the status line.
TEST(SettingsMobileNetwork, DefaultsLeaveTheChoiceAutomaticAndSendNoManualSelection) {
    EXPECT_TRUE(_QRV_Framework_SystemVersion_Init());
    QRV_Framework_Launcher::_ForgetLaunchdInfo();
    for (const bool manualBefore : {false, true}) {
        SCOPED_TRACE(manualBefore ? "manual before" : "automatic before");
        NetworkRig rig(manualBefore);
        ASSERT_TRUE(rig.modem.started);
        auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio");
        ASSERT_TRUE(radio);
        if (manualBefore) {
            clickEnabled(kManual);
            ASSERT_TRUE(rig.modem.received("AT+COPS=?"));
            ASSERT_TRUE(listUsable());
            const int row = rowOf(QStringLiteral("Second"), text(126));
            ASSERT_GE(row, 0) << column("Name").join(",").toStdString();
            list()->SelectRow(row);
            clickEnabled(kApply);
            ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26202\",2"));
            rig.modem.node()->setObject(
                QVariantMap{{"IMSI", "26202"}, {"Display Name", "Second"}, {"Mode", 2}},
                QStringLiteral("QRV COPS"));
            ASSERT_TRUE(eventually([&] { return status(rig.settings) == text(134); }, 30000))
                << status(rig.settings).toStdString();
            ASSERT_EQ(radio->intValue(), 1);
            ASSERT_EQ(boxState("Settings/Connection/Allow Roaming Checkbox"), 1);
        }
        settle();
        rig.modem.sim().clearReceivedCommands();

        click("Settings/Profile/ResetToDefaults");
        // The confirmation clears itself after five seconds, which a sanitized build on two busy cores
        // may spend in what follows: until then it must be the line's text, afterwards nothing else.
        QElapsedTimer sinceReset;
        sinceReset.start();
        EXPECT_EQ(status(rig.settings), text(76));
        const auto confirmationHolds = [&] {
            const QString line = status(rig.settings);
            return line == text(76) || (sinceReset.elapsed() >= 5000 && line.isEmpty());
        };
        settle();
        EXPECT_EQ(radio->intValue(), 0);
        EXPECT_TRUE(confirmationHolds()) << status(rig.settings).toStdString();
        if (manualBefore) {
            // Sent, and the modem's operator record read again after it.
            ASSERT_TRUE(rig.modem.received("AT+COPS=0"));
            EXPECT_TRUE(eventually([&] {
                return QRV::toInt64(rig.modem.node()->objectForKey("QRV COPS").toMap().value("Mode")) == 1;
            }));
        }
        settle();
        EXPECT_EQ(radio->intValue(), 0);
        EXPECT_TRUE(confirmationHolds())
            << "an operator text overwrote the confirmation: " << status(rig.settings).toStdString();
        passMarker(rig);
        // The marker is the only manual selection; automatic selection once, and only where it was manual.
        QList<QByteArray> selections;
        for (const QByteArray& command : rig.modem.sim().receivedCommands())
            if (command == "AT+COPS=0" || command.startsWith("AT+COPS=1,") ||
                command.startsWith("AT+COPS=4,"))
                selections << command;
        const QList<QByteArray> expected = manualBefore
                                               ? QList<QByteArray>{"AT+COPS=0", "AT+COPS=1,2,\"26202\""}
                                               : QList<QByteArray>{"AT+COPS=1,2,\"26202\""};
        EXPECT_EQ(selections, expected) << selections.join(" | ").toStdString();
        if (manualBefore) {
            EXPECT_FALSE(
                QRV_Framework_Preferences->objectForKey(ZQRPreferences_AllowRoaming_Key, true).isValid());
        }
    }
    QRV_Framework_Preferences->removeObjectForKey(QRV_Framework_Preferences_Launcher_Mode_Key);
}

// Abroad with roaming allowed and the choice automatic, the defaults turn roaming off: the modem is held on
// its home network once, without the progress texts of an operator change, so that every text the status
// line shows from the reset on is the defaults' confirmation (until it clears itself).
TEST(SettingsMobileNetwork, DefaultsThatTurnRoamingOffAbroadHoldTheModemAtHomeBehindTheirConfirmation) {
    EXPECT_TRUE(_QRV_Framework_SystemVersion_Init());
    QRV_Framework_Launcher::_ForgetLaunchdInfo();
    NetworkRig rig(true, 5);
    ASSERT_TRUE(rig.modem.started);
    ASSERT_TRUE(eventually([&] { return boxState("Settings/Connection/Allow Roaming Checkbox") == 1; }));
    // The start's automatic selection has run its course.
    ASSERT_TRUE(rig.modem.received("AT+COPS=0"));
    ASSERT_TRUE(eventually(
        [&] {
            return QRV::toInt64(
                       rig.modem.node()->objectForKey(QRV_Framework_Network_GuessedOperatorChange_Key), 0) ==
                   0;
        },
        30000));
    settle();
    rig.modem.sim().clearReceivedCommands();
    auto* line = object<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    ASSERT_TRUE(line);
    QStringList shown;
    QObject::connect(line->document(), &QTextDocument::contentsChanged, line,
                     [&] { shown << line->string(); });

    click("Settings/Profile/ResetToDefaults");
    ASSERT_TRUE(rig.modem.received("AT+COPS=1,2,\"26201\""))
        << rig.modem.sim().receivedCommands().join(" | ").toStdString();
    // The roaming setting's report, and whatever the set-operator thread reports of the hold, come before
    // the modem hears of the marker.
    passMarker(rig);
    settle();
    shown.removeAll(QString());
    shown.removeDuplicates();
    EXPECT_EQ(shown, QStringList{text(76)}) << shown.join(" | ").toStdString();
    EXPECT_EQ(rig.modem.count("AT+COPS=1,2,\"26201\""), 1);
    EXPECT_EQ(object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio")->intValue(), 0);
}

TEST(SettingsMobileNetwork, TheTechnologyMenuFollowsTheModemAndIsOffWhileConnected) {
    NetworkRig rig;
    ASSERT_TRUE(rig.modem.started);
    auto* menu = object<QComboBox>(kDropdown);
    ASSERT_TRUE(menu);
    // A modem without 4G: a stored "4G only" comes into effect as "3G first", which is stored.
    QRV_Framework_Preferences->setObject(QRV::number(1), ZQRPreferences_MobileNetworkTechnology_Key);
    rig.modem.node()->setObject(allGenerationsSupport(4 | 8), QStringLiteral("QRV Network Type Support"));
    ASSERT_TRUE(eventually([&] { return menu->currentIndex() == 2; }));
    EXPECT_TRUE(eventually([&] {
        return QRV::toInt64(
                   QRV_Framework_Preferences->objectForKey(ZQRPreferences_MobileNetworkTechnology_Key)) == 2;
    }));
    auto* items = qobject_cast<QStandardItemModel*>(menu->model());
    ASSERT_TRUE(items);
    const bool expected[] = {false, false, true, true, true, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(items->item(i)->isEnabled(), expected[i]) << i;

    // The user's choice is stored and, once the modem reports its new setting, confirmed.
    menu->setCurrentIndex(3);
    emit menu->activated(3);
    EXPECT_EQ(
        QRV::toInt64(QRV_Framework_Preferences->objectForKey(ZQRPreferences_MobileNetworkTechnology_Key)), 3);
    EXPECT_TRUE(rig.network->TechnologyChanging());
    rig.modem.node()->setObject(QRV::number(2), QRV_Framework_ModemStorage_ConfiguredTechnologyGeneration);
    ASSERT_TRUE(eventually([&] { return status(rig.settings) == text(135); }));
    EXPECT_FALSE(rig.network->TechnologyChanging());

    // A connection being made: the menu and the operator controls are disabled until it is over.
    rig.modem.node()->setObject(QRV::number(5), QRV_Framework_Connection_Progress_Key);
    ASSERT_TRUE(eventually([&] { return !rig.settings.enabled(kDropdown); }));
    for (const char* name : {kManual, kAutomatic, "Settings/Connection/Allow Roaming Checkbox",
                             "Settings/Connection/Operator List"})
        EXPECT_FALSE(rig.settings.enabled(name)) << name;
    rig.modem.node()->setObject(QRV::number(0), QRV_Framework_Connection_Progress_Key);
    ASSERT_TRUE(eventually([&] { return rig.settings.enabled(kDropdown); }));
    EXPECT_TRUE(rig.settings.enabled(kManual));
}

} // namespace SettingsMobileNetworkTest

namespace SettingsMobileNetworkTest {

TEST(SettingsMobileNetworkTable, TheSettingOfAFrameworkCode) {
    const std::pair<int, int> rows[] = {{83, 0},   {3, 1},    {90, 2}, {2, 3},   {209, 4}, {1, 5},
                                        {0x13, 0}, {0x0A, 2}, {0, -1}, {-1, -1}, {4, -1}};
    for (const auto& [code, setting] : rows)
        EXPECT_EQ(ZQRSettingsMobileNetworkClass::GetNetworkTechnologySetting(code), setting) << code;
}

TEST(SettingsMobileNetworkTable, TheListByRoamingSIMAndTechnology) {
    SettingsRig rig;
    rig.modem->setObject(allGenerationsSupport(), QStringLiteral("QRV Network Type Support"));
    switchModem(rig.modem);
    settle();
    ZQRSettingsMobileNetworkClass* network = subpanel(rig);
    ASSERT_TRUE(network);
    object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio")->setIntValue(1);
    const auto entry = [](const char* code, const char* name, int rat, int status) {
        return QVariantMap{{"IMSI", code}, {"Short Name", name}, {"RAT", rat}, {"Status", status}};
    };
    rig.modem->setObject(
        QVariantMap{{"Status", 3},
                    {"Networks", QVariantList{entry("26201", "Op", 4, 2), entry("26201", "Op", 3, 1),
                                              entry("26202", "Other", 3, 1), entry("2620", "Short", 2, 1),
                                              entry("23415", "Abroad", 2, 3), "not a record"}}},
        QStringLiteral("QRV COPS Networks"));
    struct Row {
        const char* what;
        const char* imsi;
        bool roaming;
        int technology;
        QStringList names;
    };
    const Row rows[] = {
        {"home only", "262011234567890", false, 0, {"Op", "Op"}},
        {"sub-brand SIM: the operator's networks, named for it", "262771234567890", false, 0, {"wug", "wug"}},
        {"roaming: all of them", "262011234567890", true, 0, {"Op", "Op", "Other", "Short", "Abroad"}},
        {"3G only", "262011234567890", true, 3, {"Op", "Other"}},
        {"4G only", "262011234567890", false, 1, {"Op"}},
        {"no IMSI, no roaming: none", "", false, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        if (*row.imsi)
            rig.modem->setObject(QString::fromLatin1(row.imsi), QStringLiteral("QRV CIMI"));
        else
            rig.modem->removeObjectForKey(QStringLiteral("QRV CIMI"));
        QRV_Framework_Preferences->setBool(row.roaming, ZQRPreferences_AllowRoaming_Key);
        QRV_Framework_Preferences->setObject(qint64(row.technology),
                                             ZQRPreferences_MobileNetworkTechnology_Key);
        settle();
        network->UpdateOperatorList();
        ASSERT_TRUE(list()->isEnabled());
        EXPECT_EQ(column("Name"), row.names);
    }
    // The choices' labels act as their buttons.
    auto* manualLabel = object<QRV_Framework_GUI_TextView>("Settings/Connection/Text Manual Button");
    auto* automaticLabel =
        object<QRV_Framework_GUI_TextView>("Settings/Connection/Connection/Automatic Text");
    ASSERT_TRUE(manualLabel && automaticLabel);
    auto* radio = object<QRV_Framework_RadioButtons>("Settings/Connection/Connection Radio");
    QTest::mouseClick(automaticLabel->viewport(), Qt::LeftButton);
    EXPECT_EQ(radio->intValue(), 0);
    QTest::mouseClick(manualLabel->viewport(), Qt::LeftButton);
    EXPECT_EQ(radio->intValue(), 1);
    // The cells of the roaming list: technology, the network in use, access.
    QRV_Framework_Preferences->setBool(true, ZQRPreferences_AllowRoaming_Key);
    QRV_Framework_Preferences->setObject(qint64(0), ZQRPreferences_MobileNetworkTechnology_Key);
    rig.modem->setObject(QRV::number(QRV_Framework_NetworkTypeOfAcT(7)), QStringLiteral("QRV Network Type"));
    settle();
    network->UpdateOperatorList();
    EXPECT_EQ(column("Technology"), QStringList({text(127), text(126), text(126), text(125), text(125)}));
    EXPECT_EQ(column("Active"),
              QStringList({ZQRSettingsMobileNetworkClass::CheckmarkString, "", "", "", ""}));
    EXPECT_EQ(column("Allowed"), QStringList({text(136), text(136), text(136), text(136), text(137)}));
    for (const QString& key : {ZQRPreferences_AllowRoaming_Key, ZQRPreferences_MobileNetworkTechnology_Key})
        QRV_Framework_Preferences->removeObjectForKey(key);
}

} // namespace SettingsMobileNetworkTest
