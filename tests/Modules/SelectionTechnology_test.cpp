// The technology preference around an operator selection, end to end: the set-operator thread and the
// combined thread with the operator and technology modules, all registered as the program registers them,
// over a simulated modem whose manual selection with an access technology narrows its generation setting.
// What the modem was sent, in order, shows when the preference was read and whether it was put back.
#include "Devices/QRV_Framework_Thread_Device_Combined_AT.h"
#include "Modules/QRV_Framework_ModemNetworkModeConfiguration.h"
#include "Modules/QRV_Framework_ModemSetOperator.h"
#include "Modules/QRV_Framework_Module_ModemCOPS.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Modules/QRV_Framework_Technology_Keys.h"
#include "support/ModemThreadTestRig.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

#include <gtest/gtest.h>

namespace selection_technology_test {

const QString kConfigured = QStringLiteral("QRV Configured Technology Generation");

// All of GSM, WCDMA and LTE, so a Huawei order names all three.
QVariantMap allGenerationsSupport() {
    auto group = [](int mask, int bits) {
        return QVariantMap{{QStringLiteral("Mask"), mask}, {QStringLiteral("Bits"), bits}};
    };
    return {{QStringLiteral("Technology"), group(148, 148)}, {QStringLiteral("Generation"), group(28, 28)}};
}

template <class Predicate> bool eventually(Predicate predicate, int timeoutMs = 30000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

// A modem of one personality with the SIM ready, its combined thread and its set-operator thread.
class SelectionRig {
public:
    // Starts all and waits until the configuration module has read the modem's setting.
    bool start(const QString& personality, const std::function<void(ModemTechnology&)>& setting,
               qint64 configured) {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        if (!ModemScenario::withPersonality(personality, &scenario)) return false;
        scenario.operators = {
            {QStringLiteral("Home Net"), QStringLiteral("Home"), QStringLiteral("23410"), 2, 2},
            {QStringLiteral("Other"), QStringLiteral("Other"), QStringLiteral("23415"), 1, 7}};
        setting(scenario.technology);
        rig = std::make_unique<ModemThreadTestRig>(scenario);
        QString error;
        if (!rig->start(&error)) {
            ADD_FAILURE() << error.toStdString();
            return false;
        }
        rig->node()->setObject(allGenerationsSupport(), QStringLiteral("QRV Network Type Support"));
        rig->node()->setInteger(3, QRV_Framework_SIM_State_Key);

        QRV_Framework_Operator_RegisterModules();
        QRV_Framework_Technology_RegisterClasses();
        combined = std::make_shared<QRV_Framework_Thread_Device_Combined_AT>(rig->record());
        if (!combined->QRV_Framework_Thread_Launch()) return false;
        if (!eventually([&] { return node()->objectForKey(kConfigured).toLongLong() == configured; })) {
            ADD_FAILURE() << "configured: " << node()->objectForKey(kConfigured).toLongLong();
            return false;
        }
        setOperator = std::make_shared<_QRV_Framework_ModemSetOperator>(rig->record());
        if (!setOperator->QRV_Framework_Thread_Launch()) return false;
        rig->sim().clearReceivedCommands();
        return true;
    }
    ~SelectionRig() {
        for (const QRV_Framework_ThreadRef& thread :
             {QRV_Framework_ThreadRef(setOperator), QRV_Framework_ThreadRef(combined)})
            if (thread) {
                thread->QRV_Framework_Thread_Quit();
                thread->GetSystemThread()->wait(60000);
            }
        if (rig) rig->stop();
    }

    const QRV_Framework_StorageRef& node() const { return rig->node(); }
    ModemTechnology simulated() const { return rig->sim().state().technology; }
    // Selects without guessing and waits until the set-operator thread is done with the request (the hooks
    // make it wait for the combined thread).
    void select(const QString& code, int generation) {
        QRV_Framework_Modem_SetOperator(node(), code, generation, false);
        setOperator->PerformSelector([] {}, true);
    }
    // The commands the modem received that begin with the prefix, and the selection commands, in order.
    QList<QByteArray> sent(const QByteArray& prefix) const {
        QList<QByteArray> found;
        for (const QByteArray& command : rig->sim().receivedCommands())
            if (command.startsWith(prefix) || command.startsWith("AT+COPS=0") ||
                command.startsWith("AT+COPS=1,"))
                found.append(command);
        return found;
    }

private:
    std::unique_ptr<ModemThreadTestRig> rig;
    std::shared_ptr<QRV_Framework_Thread_Device_Combined_AT> combined;
    std::shared_ptr<_QRV_Framework_ModemSetOperator> setOperator;
};

TEST(SelectionTechnology, AManualSelectionThatNarrowedTheSettingIsUndone) {
    const QByteArray huaweiWrite = "AT^SYSCFGEX=\"030201\",3fffffff,2,4,7fffffffffffffff,,";
    const struct {
        const char* personality;
        std::function<void(ModemTechnology&)> setting;
        qint64 configured; // 4G/3G/2G in both
        QString code;
        int generation;
        QByteArray prefix;
        QList<QByteArray> expected;
    } rows[] = {
        {"huawei",
         [](ModemTechnology& t) { t.acquisitionOrder = QStringLiteral("030201"); },
         83,
         QStringLiteral("23415"),
         3,
         "AT^SYSCFGEX",
         {"AT^SYSCFGEX?", "AT+COPS=1,2,\"23415\",2", "AT^SYSCFGEX?", huaweiWrite, "AT^SYSCFGEX?"}},
        {"alcatel",
         [](ModemTechnology& t) {
             t.mode = 3;
             t.preference = 1;
         },
         83,
         QStringLiteral("23415"),
         2,
         "AT+SYSSEL",
         {"AT+SYSSEL?", "AT+COPS=1,2,\"23415\",0", "AT+SYSSEL?", "AT+SYSSEL=,3,1,0", "AT+SYSSEL?"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.personality);
        SelectionRig modem;
        ASSERT_TRUE(modem.start(QString::fromLatin1(row.personality), row.setting, row.configured));
        modem.select(row.code, row.generation);
        EXPECT_EQ(modem.sent(row.prefix), row.expected);
        EXPECT_EQ(modem.node()->objectForKey(kConfigured).toLongLong(), row.configured);
        const ModemTechnology after = modem.simulated();
        if (QLatin1String(row.personality) == QLatin1String("huawei"))
            EXPECT_EQ(after.acquisitionOrder, QStringLiteral("030201"));
        else
            EXPECT_EQ(std::pair(after.mode, after.preference), std::pair(3, 1));
    }
}

TEST(SelectionTechnology, AZTEModemInManualSelectionKeepsTheNarrowedSetting) {
    SelectionRig modem;
    ASSERT_TRUE(modem.start(
        QStringLiteral("zte"), [](ModemTechnology&) {}, -1)); // automatic: "+ZSNT: 0,0,0"
    modem.select(QStringLiteral("23415"), 3);
    // Read before the selection, then again twice: by the hook, and into the node, with no write between.
    EXPECT_EQ(modem.sent("AT+ZSNT"),
              (QList<QByteArray>{"AT+ZSNT?", "AT+COPS=1,2,\"23415\",2", "AT+ZSNT?", "AT+ZSNT?"}));
    EXPECT_EQ(modem.node()->objectForKey(kConfigured).toLongLong(), 2); // 3G only
    EXPECT_EQ(modem.simulated().mode, 2);
    EXPECT_EQ(
        modem.node()->objectForKey(QStringLiteral("QRV COPS")).toMap().value(QStringLiteral("Mode")).toInt(),
        2);
}

TEST(SelectionTechnology, AnAutomaticSelectionLeavesAnUnchangedSettingAlone) {
    SelectionRig modem;
    ASSERT_TRUE(modem.start(
        QStringLiteral("huawei"), [](ModemTechnology& t) { t.acquisitionOrder = QStringLiteral("0201"); },
        10));
    modem.select(QString(), 0);
    EXPECT_EQ(modem.sent("AT^SYSCFGEX"), (QList<QByteArray>{"AT^SYSCFGEX?", "AT+COPS=0", "AT^SYSCFGEX?"}));
    EXPECT_EQ(modem.simulated().acquisitionOrder, QStringLiteral("0201"));
    EXPECT_EQ(modem.node()->objectForKey(kConfigured).toLongLong(), 10);
}

} // namespace selection_technology_test
