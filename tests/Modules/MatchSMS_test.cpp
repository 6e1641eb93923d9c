// The SMS match table: rules read from XML, and which messages they recognise.
#include "Modules/QRV_Framework_MatchSMS.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

namespace {

// Each test builds a table from rules in XML and asks it which rule a made-up message meets. The
// parser handed over here reduces an action element to its "Name", so a match can be compared as a
// plain string. Most tests go on through message(), which builds the incoming message, and
// matched(), which turns the rule found into that name. The last test loads a rules file from the
// bundle without a parser and gets the action element itself back.
QRV_Framework_MatchSMSRef tableFrom(const char* xml) {
    return QRV_Framework_MatchSMS::InitWithElement(
        QRV_Framework_XML_Document_LoadFromCString(QByteArray(xml)),
        [](const QRV_Framework_XML_ElementRef& action) {
            return QVariant(action->QRV_Framework_XML_Element_GetAttributeValue("Name"));
        });
}

// A null sender or an empty source list leaves its key out altogether, so the rows without sender
// or sources test a missing value and not an empty one. The text is a variant so that a byte array
// can stand for 8-bit data.
QVariantMap message(const QVariant& text, const QString& sender, const QStringList& sources = {}) {
    QVariantMap m{{QRV_Framework_SMS_Type_Key, qint64(0)}, {QRV_Framework_SMS_UserData_Key, text}};
    if (!sender.isNull()) m.insert(QRV_Framework_SMS_OriginatingAddress_Key, QVariantMap{{"Number", sender}});
    if (!sources.isEmpty()) m.insert(QRV_Framework_SMS_Sources_Key, sources);
    return m;
}

// The action of the rule the message matches, or "-" for none.
QString matched(const QRV_Framework_MatchSMSRef& table, const QVariantMap& m) {
    // No match comes back as a null pointer. No rule in these tables has an action named "-", so
    // the fallback cannot be taken for a match.
    const QVariantMap* rule = table->MatchSMS(m);
    return rule ? rule->value(QRV_Framework_MatchSMS_Key_Action).toString() : QStringLiteral("-");
}

TEST(MatchSMS, RulesRecogniseSenderTextAndSIM) {
    // All conditions of one Match must hold together, and letter case does not matter: "HELLO"
    // meets "Hello". "no SIM" holds only if no source is a SIM, so a message from both device and
    // SIM fails it. "app-defined" takes its networks from outside this XML.
    const auto table = tableFrom(R"(<Rules>
        <Match><Content Regex="^STOP"/><Action Name="stop"/></Match>
        <Match><Originating-Address Number="01701234567"/><Action Name="national"/></Match>
        <Match><Receiving-SIM IMSI="26207"/><Content Content="Hello"/><Action Name="sim prefix"/></Match>
        <Match><Receiving-SIM IMSI="no SIM"/><Content Content="device"/><Action Name="no sim"/></Match>
        <Match><Receiving-SIM IMSI="app-defined"/><Content Content="ours"/><Action Name="operator"/></Match>
    </Rules>)");
    ASSERT_TRUE(table);
    // A source is a store prefix followed by an identity: "SM:" with the IMSI, "ME:" for the
    // device. The rule for "26207" fits simA, which goes on 262071..., but not simB with
    // 262011....
    const QStringList simA{"SM:262071234567890"};
    const QStringList simB{"SM:262011234567890"};
    const QStringList device{"ME:356938035643809"};
    struct Row {
        const char* what;
        QVariantMap message;
        const char* action;
    } rows[] = {
        {"STOP at the start, lower case, any sender and SIM", message("stop please", "+4917", simB), "stop"},
        {"STOP not at the start", message("please stop", "+4917", simB), "-"},
        {"8-bit data never matches a text", message(QByteArray("STOP"), "+4917"), "-"},
        {"national number as listed", message("x", "01701234567"), "national"},
        {"same number in international form", message("x", "+491701234567"), "-"},
        {"no sender", message("x", QString()), "-"},
        {"IMSI prefix", message("HELLO", "+49", simA), "sim prefix"},
        {"other IMSI", message("hello", "+49", simB), "-"},
        {"IMSI prefix but from the device store", message("hello", "+49", device), "-"},
        {"no sources: SIM conditions never hold", message("hello", "+49"), "-"},
        {"no SIM: device store", message("Device", "+49", device), "no sim"},
        {"no SIM: read from a SIM", message("device", "+49", simA), "-"},
        {"no SIM: device and SIM", message("device", "+49", QStringList{device[0], simA[0]}), "-"},
        {"app-defined: operator network", message("ours", "+49", {"SM:001019876543210"}), "operator"},
        {"app-defined: other network", message("ours", "+49", simA), "-"},
    };
    // Traced for "HELLO" from simA: the first rule wants STOP at the start, the second another
    // number, and the third finds both its prefix and its text, giving "sim prefix".
    for (const Row& row : rows)
        EXPECT_EQ(matched(table, row.message), row.action) << row.what;
}

TEST(MatchSMS, ConditionsThatCannotBeReadAreLeftOut) {
    const auto table = tableFrom(R"(<Rules>
        <Match><Content Regex="^A" Content="B"/><Action Name="both"/></Match>
        <Match><Content/><Originating-Address/><Receiving-SIM/><Action Name="empty"/><Action Name="second"/></Match>
    </Rules>)");
    ASSERT_TRUE(table);
    // Losing its conditions does not remove a rule: the action alone keeps it in the table.
    ASSERT_EQ(table->Rules().size(), 2u);
    EXPECT_EQ(table->Rules()[0].keys(), QStringList{"Action"}) << "both attributes: no condition";
    EXPECT_EQ(table->Rules()[1].value("Action"), "empty") << "the first action stays";
    // A rule without conditions matches every message, and as the first in the table it wins over
    // "empty", which would match too.
    EXPECT_EQ(matched(table, message("anything", "+1")), "both");
}

TEST(MatchSMS, RulesAreTriedInFileOrder) {
    const auto table = tableFrom(R"(<Rules>
        <Match><Content Regex="^a"/><Action Name="first"/></Match>
        <Match><Content Regex="^ab"/><Action Name="second"/></Match>
        <Match><Content Regex="."/><Action Name="third"/></Match>
    </Rules>)");
    ASSERT_TRUE(table);
    // "abc" meets all three expressions and the first rule is taken, not the most specific; "xyz"
    // meets only the last.
    EXPECT_EQ(matched(table, message("abc", "+1")), "first");
    EXPECT_EQ(matched(table, message("xyz", "+1")), "third");
}

TEST(MatchSMS, AFileWithoutUsableRulesGivesNoTable) {
    TestLogCapture log;
    // A table without rules is reported as null, so callers have one thing to test for.
    EXPECT_FALSE(tableFrom("<Rules/>"));
    // Here the Match has neither a readable condition nor an action, so nothing of it is left;
    // with an action it would have stayed, as in the test of unreadable conditions.
    EXPECT_FALSE(tableFrom("<Rules><Match><Content/></Match><Other/></Rules>"));
    EXPECT_FALSE(tableFrom(R"(<Rules><Match><Content Regex="(unclosed"/></Match></Rules>)"));
    // The log spans all the loads above, and only the unclosed expression adds an error of this
    // kind; empty conditions and unknown elements do not.
    EXPECT_EQ(log.messages(QRV_Log_Error).filter("Unusable expression").size(), 1);
    EXPECT_FALSE(QRV_Framework_MatchSMS::InitWithFile("/nonexistent/rules.xml"));
}

TEST(MatchSMS, TheBundlesRulesWithoutAParserKeepTheActionElement) {
    // Must come before the load, since InitWithTable is given only a file name.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    const auto table = QRV_Framework_MatchSMS::InitWithTable("SMSRules.xml");
    ASSERT_TRUE(table);
    const QVariantMap* rule = table->MatchSMS(message("Stop sending me offers", "+49"));
    ASSERT_TRUE(rule);
    // Without a parser the rule holds the XML element wrapped in a variant. The cast gives null
    // for any other content, hence the ASSERT before it is used.
    const auto action = QRV::objectAs<QRV_Framework_XML_Element>(rule->value("Action"));
    ASSERT_TRUE(action);
    EXPECT_EQ(action->QRV_Framework_XML_Element_GetAttributeValue("Kind"), "Stop");
    EXPECT_FALSE(table->MatchSMS(message("hello", "+49")));
}

} // namespace
