// What the web-interface modules read from the device's answers, by tables of answers as the device
// writes them (parsed by the same XML reader the transport uses); no device involved.
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTPProfile_Parse.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Parse.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Wraps the given child elements in a response root and parses them, so a table row needs to state
// only what differs between answers. The case of no answer does not pass through here: the tests
// hand a null element straight to the function they check.
QRV_Framework_XML_ElementRef answer(const char* children) {
    // The leading QByteArray makes each plus a concatenation; two plain C strings cannot be added.
    return QRV_Framework_XML_Document_LoadFromCString(
        QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response>") + children + "</response>");
}

TEST(HuaweiHTTPParse, SimStateGivesThePINState) {
    struct Case {
        const char* children; // nullptr: no answer
        int cpin;
    };
    // Two device values can share one result: 255 and 258 both give 1. The result 0 covers four
    // different inputs: text that is no number, an empty element, an answer without SimState, and
    // no answer at all.
    const Case cases[] = {
        {"<SimState>255</SimState>", 1}, {"<SimState>257</SimState>", 2},     {"<SimState>260</SimState>", 3},
        {"<SimState>261</SimState>", 4}, {"<SimState>258</SimState>", 1},     {"<SimState>x</SimState>", 0},
        {"<SimState></SimState>", 0},    {"<SimPinTimes>3</SimPinTimes>", 0}, {nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children ? c.children : "no answer");
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_CPINState(c.children ? answer(c.children) : nullptr), c.cpin);
    }
}

TEST(HuaweiHTTPParse, CountersStayWithinTheirMaximum) {
    struct Case {
        const char* children;
        std::optional<int> used; // of 3 PIN tries; nothing: no record
    };
    // The device reports tries left, while the record holds tries used, so used is 3 minus the
    // value, held between 0 and 3. One left gives 2 used; 5 left would give -2 and becomes 0; -2
    // left would give 5 and becomes 3. An empty element, or an answer that holds only another
    // counter, gives no record instead of a count of 0.
    const Case cases[] = {
        {"<SimPinTimes>3</SimPinTimes>", 0},
        {"<SimPinTimes>1</SimPinTimes>", 2},
        {"<SimPinTimes>0</SimPinTimes>", 3},
        {"<SimPinTimes>5</SimPinTimes>", 0},
        {"<SimPinTimes>-2</SimPinTimes>", 3},
        {"<SimPinTimes></SimPinTimes>", std::nullopt},
        {"<SimPukTimes>10</SimPukTimes>", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        const auto record = QRV_Framework_HuaweiHTTP_PINCount(answer(c.children), "SimPinTimes", 3);
        // Both sides must agree on whether there is a record before either is dereferenced below.
        // A mismatch ends the whole test here, so the later rows are not run.
        ASSERT_EQ(record.has_value(), c.used.has_value());
        if (!record) continue;
        // The extra parentheses keep the macro from splitting the braced map at its commas.
        // Comparing whole maps also fails on a key that is not expected.
        EXPECT_EQ(*record, (QVariantMap{{"Max", 3}, {"Used", *c.used}}));
    }
}

TEST(HuaweiHTTPParse, RegistrationFromCircuitAndPacketStates) {
    struct Case {
        int cs, ps, creg;
    };
    // A zero on one side yields to the other side, so 0,3 gives 3 and 4,0 gives 4. Two different
    // nonzero states give 2, as 1,5 does. Equal states are kept, as with 5,5, but 7,7 gives 2
    // although both sides agree, and so does 0,9.
    const Case cases[] = {{1, 0, 1}, {0, 1, 1}, {1, 5, 2}, {0, 0, 0}, {7, 7, 2},
                          {5, 5, 5}, {0, 3, 3}, {4, 0, 4}, {0, 9, 2}, {3, 3, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cs << "," << c.ps);
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_CombinedState(c.cs, c.ps), c.creg);
        // The same pair goes once more through an XML answer, so reading the two elements and
        // combining the numbers must lead to one result.
        const QByteArray children = "<csstate>" + QByteArray::number(c.cs) + "</csstate><psstate>" +
                                    QByteArray::number(c.ps) + "</psstate>";
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_CREGState(answer(children.constData())), c.creg);
    }
    // No answer gives -1, which keeps it apart from the 0 of a device that reports 0 for both
    // states.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_CREGState(nullptr), -1);
}

TEST(HuaweiHTTPParse, RegistrationFromTheOperatorAndTheIMSI) {
    struct Case {
        const char* numeric;
        const char* imsi;
        int creg;
    };
    // The result is 1 when the IMSI begins with the operator's number and 5 when it does not; an
    // IMSI that is empty or shorter than the number also gives 5. The four-digit number 2620 gives
    // 2 even though the IMSI begins with those digits, so the number itself is judged before the
    // comparison counts.
    const Case cases[] = {{"26201", "262011234567890", 1},
                          {"26201", "262021234567890", 5},
                          {"2620", "262011234567890", 2},
                          {"26201", "2620", 5},
                          {"26201", "", 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.numeric) + " " + c.imsi);
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_CREGFromCOPS(c.numeric, c.imsi), c.creg);
    }
}

TEST(HuaweiHTTPParse, OperatorRecord) {
    // State has no counterpart in the record, and a key made from it would fail the map
    // comparison. Rat 2 becomes Protocol 16, the entry at index 2 of the table further down.
    EXPECT_EQ(
        *QRV_Framework_HuaweiHTTP_Operator(answer("<State>0</State><FullName>Simulated Net</FullName>"
                                                  "<ShortName>SimNet</ShortName><Numeric>26201</Numeric>"
                                                  "<Rat>2</Rat>")),
        (QVariantMap{
            {"Name", "Simulated Net"}, {"Short Name", "SimNet"}, {"IMSI", "26201"}, {"Protocol", 16}}));
    // Absent or empty values and an unknown technology leave their keys out.
    EXPECT_EQ(*QRV_Framework_HuaweiHTTP_Operator(
                  answer("<FullName></FullName><Numeric>26201</Numeric><Rat>8</Rat>")),
              (QVariantMap{{"IMSI", "26201"}}));
    // Without an answer there is no record at all, unlike the sparse answer above, which still
    // gives a record with the one key it could fill.
    EXPECT_FALSE(QRV_Framework_HuaweiHTTP_Operator(nullptr));

    // The index is the device's Rat value and the entry is the expected protocol, so the order
    // matters: Rat 3 gives 4 and Rat 7 gives 30. The 8 used above is the first value past the end.
    const int protocols[] = {2, 3, 16, 4, 17, 18, 19, 30};
    for (int rat = 0; rat < 8; ++rat)
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_Protocol(QString::number(rat)), protocols[rat]);
    EXPECT_FALSE(QRV_Framework_HuaweiHTTP_Protocol("-1"));
    EXPECT_FALSE(QRV_Framework_HuaweiHTTP_Protocol(""));
}

TEST(HuaweiHTTPParse, SignalStrengthIsAShareOfOne) {
    struct Case {
        const char* children;
        std::optional<double> percent;
    };
    // The value is divided by 100 and held between 0 and 1: 45 gives 0.45, 120 gives 1.0 and -5
    // gives 0.0. An empty or absent element gives nothing, so 0.0 remains a real reading.
    const Case cases[] = {{"<SignalStrength>120</SignalStrength>", 1.0},
                          {"<SignalStrength>-5</SignalStrength>", 0.0},
                          {"<SignalStrength>45</SignalStrength>", 0.45},
                          {"<SignalStrength></SignalStrength>", std::nullopt},
                          {"<SignalIcon>3</SignalIcon>", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.children);
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_SignalPercent(answer(c.children)), c.percent);
    }
}

TEST(HuaweiHTTPParse, NetworkType) {
    // The index is the device's network type, from 0 to 12, and the entry is the expected result;
    // 8 gives 24 and 9 gives 20.
    const int types[] = {0, 2, 3, 4, 16, 17, 18, 19, 24, 20, 9, 10, 11};
    for (int value = 0; value < 13; ++value)
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_NetworkTypeOf(value), types[value]);
    // Values on either side of the table give 1, a number that no entry of the table uses, so an
    // unknown type stays distinct from the 0 that stands at index 0.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_NetworkTypeOf(13), 1);
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_NetworkTypeOf(-1), 1);

    // This operator record is the fallback; its 17 differs from the 20 expected for type 9, so the
    // result shows which source was used.
    const QVariantMap hsdpa{{"Protocol", 17}};
    // A type given by the device wins over the operator record: 9 gives 20, not 17.
    EXPECT_EQ(
        QRV_Framework_HuaweiHTTP_NetworkType(answer("<CurrentNetworkType>9</CurrentNetworkType>"), hsdpa),
        20);
    // An empty value leaves the operator's technology.
    EXPECT_EQ(
        QRV_Framework_HuaweiHTTP_NetworkType(answer("<CurrentNetworkType></CurrentNetworkType>"), hsdpa), 17);
    // With neither a type nor an operator record the result is 0.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_NetworkType(answer("<CurrentNetworkType></CurrentNetworkType>"),
                                                   std::nullopt),
              0);
    // No answer gives no result even though the operator record could supply 17; the fallback
    // applies only to an answer that was received.
    EXPECT_FALSE(QRV_Framework_HuaweiHTTP_NetworkType(nullptr, hsdpa));
}

// --- Profiles ----------------------------------------------------------------------------------------------

QRV_Framework_HuaweiHTTP_Profiles profileList(const char* profiles) {
    // The callers use the returned list after this local has gone, so the list must keep its
    // elements alive by itself.
    const auto response = answer((QByteArray("<Profiles>") + profiles + "</Profiles>").constData());
    return response->QRV_Framework_XML_Element_GetChild("Profiles")
        ->QRV_Framework_XML_Element_GetChildren("Profile");
}

QString childText(const QRV_Framework_XML_ElementRef& element, const char* name) {
    return element->QRV_Framework_XML_Element_GetStringChild(name);
}

const QVariantMap kInternet{{"Name", "Web"},
                            {"GPRS", QVariantMap{{"APN", "internet"}, {"User", "u"}, {"Password", "p"}}}};

TEST(HuaweiHTTPProfileParse, ProfileElementInTheDeviceOrder) {
    QString error;
    const auto element = QRV_Framework_HuaweiHTTP_CreateProfile(kInternet, "262011234567890", &error);
    ASSERT_TRUE(element) << error.toStdString();
    QStringList names, texts;
    for (const auto& child : element->QRV_Framework_XML_Element_GetChildren()) {
        names << child->QRV_Framework_XML_Element_Name();
        texts << childText(element, child->QRV_Framework_XML_Element_Name().toLatin1().constData());
    }
    // The list comparison checks position as well as spelling, so moving an element in the created
    // profile fails here.
    EXPECT_EQ(names, QStringList({"IsValid", "Name", "ApnIsStatic", "ApnName", "DailupNum", "Username",
                                  "Password", "AuthMode", "IpIsStatic", "DnsIsStatic", "ReadOnly"}));
    // Four texts come from kInternet: Web, internet, u and p. The other seven are filled in
    // although that profile has no key for them.
    EXPECT_EQ(texts, QStringList({"1", "Web", "1", "internet", "*99#", "u", "p", "0", "0", "0", "0"}));
}

TEST(HuaweiHTTPProfileParse, NamesAndLengths) {
    struct Case {
        const char* name;
        QVariantMap profile;
        QString imsi;
        const char* deviceName; // nullptr: refused
    };
    // The lengths sit around the limit of 32: exactly at it, one above it, and well beyond it.
    const QString forty(40, QLatin1Char('n')), thirtyTwo(32, QLatin1Char('n')), longAPN(33, QLatin1Char('a'));
    // An overlong name is cut to fit, while an overlong user, APN or password refuses the whole
    // profile. Without a name, the IMSI after "QRV " serves as one, and "Unknown" is used when the
    // IMSI is empty too.
    const Case cases[] = {
        {"own name", kInternet, "262011234567890", "Web"},
        {"nameless with an IMSI", QVariantMap{{"GPRS", QVariantMap{{"APN", "internet"}}}}, "262011234567890",
         "QRV 262011234567890"},
        {"nameless without an IMSI", QVariantMap{{"GPRS", QVariantMap{{"APN", "internet"}}}}, "", "Unknown"},
        {"name of 32", QVariantMap{{"Name", thirtyTwo}}, "", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"name of 40: cut", QVariantMap{{"Name", forty}}, "", "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        // 31 letters and a character of two UTF-16 units: the cut keeps no half of it.
        {"name cut before a character of two units",
         QVariantMap{{"Name", QString(31, QLatin1Char('n')) + QString::fromUtf8("\xF0\x9F\x93\xB6x")}}, "",
         "nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn"},
        {"user of 33", QVariantMap{{"Name", "x"}, {"GPRS", QVariantMap{{"User", longAPN}}}}, "", nullptr},
        {"APN of 33", QVariantMap{{"Name", "x"}, {"GPRS", QVariantMap{{"APN", longAPN}}}}, "", nullptr},
        {"password of 33", QVariantMap{{"Name", "x"}, {"GPRS", QVariantMap{{"Password", longAPN}}}}, "",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto element = QRV_Framework_HuaweiHTTP_CreateProfile(c.profile, c.imsi, &error);
        if (!c.deviceName) {
            EXPECT_FALSE(element);
            // A refusal must also tell the limit in its error text; a null element alone is not
            // enough.
            EXPECT_TRUE(error.contains("at most 32")) << error.toStdString();
            continue;
        }
        ASSERT_TRUE(element);
        EXPECT_EQ(childText(element, "Name"), QString::fromLatin1(c.deviceName));
    }
}

TEST(HuaweiHTTPProfileParse, FindingProfiles) {
    // Each entry carries one special condition: 1 is read-only, 2 is marked as not valid, 4 has no
    // ReadOnly element, and the last has index 0.
    const auto profiles = profileList(
        "<Profile><Index>1</Index><IsValid>1</IsValid><Name>Web</Name><ApnName>internet</"
        "ApnName><ReadOnly>1</ReadOnly></Profile>"
        "<Profile><Index>2</Index><IsValid>0</IsValid><Name>Old</Name><ApnName>wap</ApnName><ReadOnly>0</"
        "ReadOnly></Profile>"
        "<Profile><Index>4</Index><IsValid>1</IsValid><Name>Web</Name><ApnName>internet</ApnName></Profile>"
        "<Profile><Index>0</Index><Name>Broken</Name></Profile>");
    const auto indices = QRV_Framework_HuaweiHTTP_FindProfileIndices(profiles);
    // Index 0 is left out as no usable place, while 2 is listed in spite of its IsValid of 0.
    EXPECT_EQ(indices.all, QList<int>({1, 2, 4}));
    // A profile without a ReadOnly element counts as writable, which is why 4 is here.
    EXPECT_EQ(indices.writable, QList<int>({2, 4}));
    // The free index is the lowest gap: 1 and 2 are taken, so 3 is given although 4 is in use.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FreeIndex(indices), 3);

    // Writable profiles only: the read-only "Web" at 1 is passed over.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindProfile(profiles, "Name", "Web"), 4);
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindProfile(profiles, "IsValid", "0"), 2);
    // The name is present, but its profile has index 0, which is also the result for nothing
    // found.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindProfile(profiles, "Name", "Broken"), 0);

    // An exact match needs every element of the new profile with the same text; the read-only one counts.
    const auto web = std::make_shared<QRV_Framework_XML_Element>("Profile");
    // Only the first pair names its type, so that the type of the list can be deduced and the
    // others convert to it.
    for (const auto& [name, text] : {std::pair{"IsValid", "1"}, {"Name", "Web"}, {"ApnName", "internet"}}) {
        auto child = std::make_shared<QRV_Framework_XML_Element>(name);
        // The text is a child node of its element, the form in which parsed profiles are compared
        // with this one.
        child->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Text>(text));
        web->QRV_Framework_XML_Element_AddChild(child);
    }
    // Profiles 1 and 4 both match all three elements; the first in the list is returned.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindExactProfile(profiles, web), 1);
    // An empty element still has to be present on the other side. No profile in the list has a
    // Username, so adding one without text turns the match into 0.
    web->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Element>("Username"));
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindExactProfile(profiles, web), 0);
}

TEST(HuaweiHTTPProfileParse, ASameAPNProfileCountsOnlyWithTheSameCredentials) {
    // Profiles 1 and 5 have the same APN and credentials and differ only in ReadOnly, so a result
    // of 5 shows that the read-only one was passed over.
    const auto profiles = profileList(
        "<Profile><Index>1</Index><ApnName>internet</ApnName><Username>u</Username><Password>p</Password>"
        "<ReadOnly>1</ReadOnly></Profile>"
        "<Profile><Index>2</Index><ApnName>internet</ApnName><Username>mine</Username><Password>p</Password>"
        "</Profile>"
        "<Profile><Index>3</Index><ApnName>internet</ApnName><Username>u</Username></Profile>"
        "<Profile><Index>5</Index><ApnName>internet</ApnName><Username>u</Username><Password>p</Password>"
        "</Profile>"
        "<Profile><Index>6</Index><ApnName>open</ApnName><Username/><Password/></Profile>");
    struct Case {
        const char *apn, *user, *password;
        int index;
    };
    const Case cases[] = {
        {"internet", "u", "p", 5},     // 1 is read-only, 2 has another user, 3 no password at all
        {"internet", "u", "other", 0}, // another password: nobody's to overwrite
        {"internet", "mine", "p", 2},  {"open", "", "", 6}, // empty elements are empty credentials
        {"elsewhere", "u", "p", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.apn << "/" << c.user << "/" << c.password);
        QString error;
        // No profile in the list is called "Ours", so a match can rest only on the APN and the
        // credentials, not on the name.
        const auto element = QRV_Framework_HuaweiHTTP_CreateProfile(
            QVariantMap{{"Name", "Ours"},
                        {"GPRS", QVariantMap{{"APN", c.apn}, {"User", c.user}, {"Password", c.password}}}},
            QString(), &error);
        ASSERT_TRUE(element) << error.toStdString();
        EXPECT_EQ(QRV_Framework_HuaweiHTTP_FindSameAPNProfile(profiles, element), c.index);
    }
}

} // namespace
