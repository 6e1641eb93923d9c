// The modem character set over the modem simulator: the names the modem offers (its "AT+CSCS=?" list,
// kept in the node as "CSCS"), the best of them, and "AT+CSCS=" reaching the modem.
#include "Modules/QRV_Framework_Encoding.h"
#include "Text/QRV_Framework_ParseList.h"

#include "AT/QRV_Framework_Modem.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemThreadTestRig.h"

#include <gtest/gtest.h>

namespace {

// What a modem's start-up does with the list: the text between the parentheses of "+CSCS: (...)".
std::optional<QSet<QString>> queryOfferedSets() {
    const auto lines = QRV_Framework_Modem_RunCommand_Response("AT+CSCS=?", 1);
    if (!lines) return std::nullopt;
    const QByteArray line = lines->first();
    const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
    if (!line.startsWith("+CSCS:") || open < 0 || close < open) return std::nullopt;
    return QRV_Framework_ParseList(QString::fromLatin1(line.mid(open + 1, close - open - 1)));
}

struct Row {
    const char* what;
    QStringList offered;     // the simulated modem's sets
    int best;                // the choice
    QString selected;        // the modem's set afterwards
};

TEST(ModemCharacterSet, TheBestOfferedSetIsChosenAndSelectedOnTheModem) {
    const Row rows[] = {
        {"all three and one more", {"GSM", "IRA", "UCS2", "HEX"}, QRV_Framework_Encoding_UCS2, "UCS2"},
        {"no UCS2", {"IRA", "GSM", "8859-1"}, QRV_Framework_Encoding_GSM, "GSM"},
        {"only IRA", {"IRA", "PCCP437"}, QRV_Framework_Encoding_IRA, "IRA"},
        {"none of the three", {"8859-1", "HEX"}, QRV_Framework_Encoding_None, "8859-1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.charsets = row.offered;
        scenario.charset = row.offered.first();
        ModemThreadTestRig rig(scenario);
        QString error;
        ASSERT_TRUE(rig.start(&error)) << error.toStdString();
        auto client = rig.makeClient();
        int best = -1;
        bool selectedOk = false;
        client->run([&] {
            const auto offered = queryOfferedSets();
            ASSERT_TRUE(offered.has_value());
            QRV_Framework_GetModem()->setObject(QRV_Framework_Encoding_SetValue(*offered), QStringLiteral("CSCS"));
            best = QRV_Framework_SelectBestEncoding();
            if (best != QRV_Framework_Encoding_None) selectedOk = QRV_Framework_Modem_SetEncoding(best);
        });
        client->stop();
        EXPECT_EQ(best, row.best);
        EXPECT_EQ(selectedOk, row.best != QRV_Framework_Encoding_None);
        EXPECT_EQ(rig.sim().state().charset, row.selected);
        // The node's set is the modem's list, in a stable order.
        QStringList expected = row.offered;
        expected.sort();
        EXPECT_EQ(rig.node()->objectForKey(QStringLiteral("CSCS")).toStringList(), expected);
        rig.stop();
    }
}

TEST(ModemCharacterSet, ASetTheModemRefusesIsAFailure) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {QStringLiteral("GSM"), QStringLiteral("IRA")};
    ModemThreadTestRig rig(scenario);
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    auto client = rig.makeClient();
    bool ucs2 = true, gsm = false;
    client->run([&] {
        ucs2 = QRV_Framework_Modem_SetEncoding(QRV_Framework_Encoding_UCS2);
        gsm = QRV_Framework_Modem_SetEncoding(QRV_Framework_Encoding_GSM);
    });
    client->stop();
    EXPECT_FALSE(ucs2);
    EXPECT_TRUE(gsm);
    EXPECT_EQ(rig.sim().state().charset, QStringLiteral("GSM"));
    rig.stop();
}

TEST(ModemCharacterSet, NoListOrNoModemMeansNoSet) {
    ModemThreadTestRig rig;
    QString error;
    ASSERT_TRUE(rig.start(&error)) << error.toStdString();
    // The node without "CSCS", asked by node from another thread.
    EXPECT_EQ(QRV_Framework_SelectBestEncoding(rig.node()), QRV_Framework_Encoding_None);
    // A thread without a current modem.
    EXPECT_EQ(QRV_Framework_SelectBestEncoding(), QRV_Framework_Encoding_None);
    rig.stop();
}

} // namespace
