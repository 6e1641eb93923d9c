// The operator profile tables and the phone table, read from a bundle of the test's own.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_UQEPhones.h"
#include "HTTP/QRV_Framework_ParseUQEXML.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"
#include "Text/QRV_Framework_Windows1251.h"
#include "support/TemporaryBundle.h"
#include "support/TestFiles.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QStringDecoder>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The three entries for 31026 stand in the order 7, 3, no UQE, so a result sorted by UQE can be
// told from one in file order. The entry for 24001 has neither a name nor a UQE, and its GPRS
// holds just an element the reader does not know.
const QByteArray kUQETable = R"(<?xml version="1.0" encoding="UTF-8"?>
<Networks>
    <Network IMSI="26201" UQE="7"><Name>Short Prefix</Name></Network>
    <Network IMSI="23410" UQE="20"><Name>Family Thames</Name></Network>
    <Network IMSI="2080" UQE="30"><Name>Four Only</Name></Network>
    <Network IMSI="31026" UQE="7"><Name>Seven</Name></Network>
    <Network IMSI="31026" UQE="3"><Name>Three</Name></Network>
    <Network IMSI="31026"><Name>None</Name></Network>
    <Network IMSI="24001">
        <SMS-SC>+46700000000</SMS-SC>
        <GPRS><Unknown>x</Unknown></GPRS>
    </Network>
</Networks>
)";

// 262011 extends the other table's 26201 by one digit, and 23410 appears in both tables with
// different names, so the name found shows which table answered. The empty Server between two
// filled ones has to be dropped from the DNS list.
const QByteArray kProjectTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<Networks>
    <Network IMSI="262011" UQE="3">
        <Name>Long Prefix</Name>
        <SMS-SC>+491710760000</SMS-SC>
        <GPRS>
            <APN>apn.example</APN>
            <User>u</User>
            <Password>p</Password>
            <Proxy-File>proxy.pac</Proxy-File>
            <HTTP-Proxy>proxy.example:8080</HTTP-Proxy>
            <DNS><Server>192.0.2.1</Server><Server></Server><Server>192.0.2.2</Server></DNS>
            <AskCredentials/>
        </GPRS>
    </Network>
    <Network IMSI="23410" UQE="21"><Name>Project Thames</Name></Network>
</Networks>
)";

// The two rows for Twice and Maker differ in UQE alone, which makes visible which of them
// survives. The last row has neither a model nor a UQE.
const QByteArray kPhoneTable = R"(<?xml version="1.0" encoding="UTF-8"?>
<PHONES>
    <DEVICE UQE="1001"><CGMM>K3520-QX</CGMM><CGMI>huawei</CGMI></DEVICE>
    <DEVICE UQE="1"><CGMM>Twice</CGMM><CGMI>Maker</CGMI></DEVICE>
    <DEVICE UQE="2"><CGMM>Twice</CGMM><CGMI>Maker</CGMI></DEVICE>
    <DEVICE><CGMI>OnlyMaker</CGMI></DEVICE>
</PHONES>
)";

// The tables are read once per process, so the bundle is in place before the first test runs.
class TablesEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        bundle = std::make_unique<TemporaryBundle>();
        const QString resources = bundle->path() + QStringLiteral("/Contents/Resources/");
        writeTestFile(resources + "Networks-UQE.xml", kUQETable);
        writeTestFile(resources + "Networks-Project.xml", kProjectTable);
        writeTestFile(resources + "UQEPhones.xml", kPhoneTable);
    }
    void TearDown() override { bundle.reset(); }
    // Held by pointer so that the bundle is made in SetUp, not when the environment object is
    // constructed, and can be removed in TearDown before that object goes.
    std::unique_ptr<TemporaryBundle> bundle;
};

QRV_TEST_ENVIRONMENT(TablesEnvironment);

// Reduces a lookup result to a string that can be compared. Several profiles for one prefix give
// "list", so they cannot pass for a single profile. An invalid entry and a profile without a name
// both give an empty string, so callers that care must check isValid first.
QString nameOf(const QVariant& entry) {
    if (entry.typeId() == QMetaType::QVariantList) return QStringLiteral("list");
    return entry.toMap().value(QRV_Framework_Proflle_Name_Key).toString();
}

TEST(ProfileLookup, LongestPrefixWinsAndProjectWinsTies) {
    struct Case {
        const char* imsi;
        const char* expectedName; // "" for no entry
    };
    // The second row differs from the first in its sixth digit: 262015 is in neither table, so the
    // lookup falls back to the five digits 26201. The third row shows that an IMSI no longer than
    // the prefix itself still matches.
    const Case cases[] = {
        {"262011234567890", "Long Prefix"}, // 262011 (UQE 3) beats 26201 (UQE 7)
        {"262015555555555", "Short Prefix"},
        {"26201", "Short Prefix"},
        {"2620", ""},                          // 4 characters never match
        {"234101234567890", "Project Thames"}, // the same prefix in both tables
        {"208019999999999", ""},               // a 4-character table prefix is never looked up
        {"2080", ""},
        {"999999999999999", ""},
        {"", ""},
    };
    for (int round = 0; round < 2; ++round) { // the second round answers from the cache (or misses again)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.imsi);
            const QVariant entry = QRV_Framework_GetProfile(QString::fromLatin1(c.imsi));
            // An empty expected name demands an invalid variant. Comparing names would not be
            // enough, because nameOf also gives an empty string for a profile that has no name.
            if (!*c.expectedName) {
                EXPECT_FALSE(entry.isValid());
            } else {
                ASSERT_TRUE(entry.isValid());
                EXPECT_EQ(nameOf(entry), QString::fromUtf8(c.expectedName));
            }
        }
    }
}

TEST(ProfileLookup, ProfileCarriesEveryKeyOfItsEntry) {
    // The whole map is compared, so a surplus key fails the test just as a missing one does. The
    // empty AskCredentials element turns into true, the three Server elements give two addresses,
    // and element names such as Proxy-File become keys with a space. "Source" is 3 for the project
    // table and 2 for the other one.
    const QVariantMap expected{
        {"IMSI", "262011"},
        {"UQE ID", qint64(3)},
        {"Name", "Long Prefix"},
        {"SMS-SC", "+491710760000"},
        {"Source", qint64(3)},
        {"GPRS", QVariantMap{{"APN", "apn.example"},
                             {"User", "u"},
                             {"Password", "p"},
                             {"Proxy File", "proxy.pac"},
                             {"HTTP Proxy", "proxy.example:8080"},
                             {"DNS", QVariantList{"192.0.2.1", "192.0.2.2"}},
                             {"Ask Credentials", true}}},
    };
    const QVariant entry = QRV_Framework_GetProfile("262011000000000");
    EXPECT_TRUE(QRV::equal(entry, expected)) << qPrintable(QRV::description(entry));

    // Only present keys are set; a GPRS element without known settings gives no "GPRS".
    const QVariantMap sparse{{"IMSI", "24001"}, {"SMS-SC", "+46700000000"}, {"Source", qint64(2)}};
    const QVariant other = QRV_Framework_GetProfile("240011111111111");
    EXPECT_TRUE(QRV::equal(other, sparse)) << qPrintable(QRV::description(other));
}

TEST(ProfileLookup, SharedPrefixFormsAListByAscendingUQEID) {
    // The file lists 7, 3 and no UQE; the result is 3, 7 and then the profile without a UQE, which
    // sorts last.
    const QVariant entry = QRV_Framework_GetProfile("310260000000000");
    ASSERT_EQ(entry.typeId(), QMetaType::QVariantList);
    QStringList names;
    for (const QVariant& profile : entry.toList())
        names << nameOf(profile);
    EXPECT_EQ(names, QStringList({"Three", "Seven", "None"}));
    // Callers that want one profile get the first of the list. Here that is the one with the
    // lowest UQE, so the name is "Three" and the ID is 3.
    EXPECT_EQ(QRV_Framework_DefaultProfile("310260000000000").value("Name").toString(), "Three");
    EXPECT_EQ(QRV_Framework_GetUQEID("310260000000000"), QVariant(qint64(3)));
}

// Each helper has its own sign for "nothing found": an invalid variant for the ID, a null string
// for the name and an empty map for the profile. The answer is the same whether the profile is
// absent or just lacks the key.
TEST(ProfileLookup, IdentityAndNameHelpers) {
    EXPECT_EQ(QRV_Framework_GetUQEID("262015555555555"), QVariant(qint64(7)));
    EXPECT_EQ(QRV_Framework_GetUQEName("262015555555555"), "Short Prefix");
    EXPECT_FALSE(QRV_Framework_GetUQEID("240011111111111").isValid()); // profile without "UQE ID"
    EXPECT_TRUE(QRV_Framework_GetUQEName("240011111111111").isNull()); // profile without "Name"
    EXPECT_FALSE(QRV_Framework_GetUQEID(QString()).isValid());
    EXPECT_TRUE(QRV_Framework_GetUQEName("999999999999999").isNull());
    EXPECT_TRUE(QRV_Framework_DefaultProfile("999999999999999").isEmpty());
    EXPECT_TRUE(QRV_Framework_DefaultProfile(QString()).isEmpty());
}

TEST(ProfileLookup, DefaultProfileWithoutIMSIAsksTheCurrentModem) {
    // The test expects a new thread to start without a current modem. It clears the modem again
    // before the thread ends, and join keeps the test from returning earlier.
    std::thread([] {
        EXPECT_TRUE(QRV_Framework_DefaultProfile().isEmpty()); // no current modem
        const auto modem =
            std::make_shared<QRV_Framework_Storage>("00000001", QVariantMap{{"QRV CIMI", "262011234567890"}});
        QRV_Framework_SetModem(modem);
        EXPECT_EQ(QRV_Framework_DefaultProfile().value("Name").toString(), "Long Prefix");
        // The modem stays set and just its IMSI goes. The empty profile that follows shows that
        // the IMSI is read from the node at each call and not remembered from SetModem.
        modem->removeObjectForKey("QRV CIMI");
        EXPECT_TRUE(QRV_Framework_DefaultProfile().isEmpty()); // no IMSI yet
        QRV_Framework_SetModem(nullptr);
    }).join();
}

TEST(ProfileLookup, ProjectTableIsAnsweredWhole) {
    const QVariantMap project = QRV_Framework_GetProjectProfiles();
    // 31026 and 24001 are absent because they stand in the other table alone. QVariantMap orders
    // its keys as strings, so "23410" comes before the longer "262011" at the second character, 3
    // before 6.
    EXPECT_EQ(project.keys(), QStringList({"23410", "262011"}));
}

TEST(ProfileLookup, ConcurrentLookupsAgree) {
    std::vector<std::thread> threads;
    // The threads count mismatches in one atomic instead of asserting on each lookup, so a failure
    // is reported once, with the number of wrong answers.
    std::atomic<int> wrong{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                // The number is padded to ten digits: i = 3 and n = 5 give 0000003005 and the IMSI
                // 262010000003005. With n below 200 and steps of 1000 between threads, no two
                // lookups share an IMSI, so the threads keep asking for numbers that have not been
                // asked for before.
                const QString imsi = QStringLiteral("26201%1").arg(i * 1000 + n, 10, 10, QLatin1Char('0'));
                if (nameOf(QRV_Framework_GetProfile(imsi)) !=
                    QLatin1String(imsi.startsWith("262011") ? "Long Prefix" : "Short Prefix"))
                    ++wrong;
            }
        });
    // The lambdas hold references to the counter, so every thread must be joined before it is read
    // and before it goes out of scope.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(NetworkTableFile, Windows1251TableWithCyrillicNamesParses) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Networks-UQE.xml");
    // The text is kept as Unicode here and turned into bytes below. The encoding named in the
    // declaration has to agree with those bytes, or the reader would be given a file that
    // contradicts itself.
    const QString source =
        QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n"
                          "<Networks><Network IMSI=\"25001\" UQE=\"5\"><Name>Волна Связь №1</Name>"
                          "<GPRS><APN>internet</APN><User>пользователь</User></GPRS></Network></Networks>");
    // Encode by hand with the inverse of the decoder's table.
    QByteArray cp1251;
    for (QChar c : source) {
        // Below 0x80 Windows-1251 equals ASCII, so the markup passes through unchanged.
        if (c.unicode() < 0x80) {
            cp1251 += char(c.unicode());
            continue;
        }
        bool found = false;
        // Searches the 128 high bytes for the one that decodes to this character; "В" (U+0412),
        // for example, is found at 0xC2. The undefined byte 0x98 decodes to a null string, which
        // equals no character, so the search passes over it.
        for (int b = 0x80; b < 0x100 && !found; ++b)
            if (QRV_Framework_DecodeWindows1251(QByteArray(1, char(b))) == QString(c)) {
                cp1251 += char(b);
                found = true;
            }
        // A character without a Windows-1251 byte would otherwise drop out of the file unnoticed
        // and make the later comparisons fail for a misleading reason.
        ASSERT_TRUE(found);
    }
    writeTestFile(path, cp1251);
    const QVariantMap table = _QRV_Framework_ReadNetworkTable(path, QRV_Framework_ProfileSource_UQE);
    // A prefix with one entry is stored as a map and not as a list of one, so toMap can be used
    // directly.
    const QVariantMap profile = table.value("25001").toMap();
    EXPECT_EQ(profile.value("Name").toString(), QString::fromUtf8("Волна Связь №1"));
    EXPECT_EQ(profile.value("GPRS").toMap().value("User").toString(), QString::fromUtf8("пользователь"));
}

// The three files fail in different ways: a well-formed file with another root element, one cut
// off before its closing tags, and one that does not exist. All give an empty map, so a caller
// cannot tell them apart, and the readable Network element of the broken file is not kept.
TEST(NetworkTableFile, ForeignMissingAndMalformedFilesGiveEmptyTables) {
    QTemporaryDir dir;
    writeTestFile(dir.filePath("foreign.xml"), "<Other><Network IMSI=\"26201\"/></Other>");
    writeTestFile(dir.filePath("broken.xml"), "<Networks><Network IMSI=\"26201\">");
    for (const char* name : {"foreign.xml", "broken.xml", "absent.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(_QRV_Framework_ReadNetworkTable(dir.filePath(name), QRV_Framework_ProfileSource_Project)
                        .isEmpty());
    }
}

TEST(NetworkTableFile, ShippedTablesAreWellFormed) {
    const QString resources = TestPaths::sourceDir() + QStringLiteral("/resources/");
    // The number beside each file is the source value passed to the reader, the same 2 and 3 that
    // the profiles carry under "Source".
    for (const auto& [file, source] :
         {std::pair{"Networks-UQE.xml", 2}, std::pair{"Networks-Project.xml", 3}}) {
        SCOPED_TRACE(file);
        const QVariantMap table = _QRV_Framework_ReadNetworkTable(resources + file, source);
        ASSERT_FALSE(table.isEmpty());
        for (auto it = table.cbegin(); it != table.cend(); ++it) {
            // Lookups start at five characters, so a shorter key in a shipped table could not be
            // found by any IMSI.
            EXPECT_GE(it.key().size(), 5) << qPrintable(it.key());
            // The value under a prefix is a map for one profile and a list for several. A single
            // map is wrapped in a list so that one loop checks both forms.
            const QVariantList profiles =
                it->typeId() == QMetaType::QVariantList ? it->toList() : QVariantList{*it};
            for (const QVariant& p : profiles) {
                EXPECT_FALSE(p.toMap().value("Name").toString().isEmpty());
                const QVariantMap gprs = p.toMap().value("GPRS").toMap();
                // A profile without GPRS gives an empty map in the line above, so it fails here
                // too: each shipped profile must have an access point.
                EXPECT_FALSE(gprs.value("APN").toString().isEmpty());
                // The privileged service refuses a connection whose proxy it cannot use, so a shipped
                // profile with one would never connect.
                if (gprs.contains("Proxy File")) {
                    EXPECT_TRUE(QRV_Framework_Settings_IsProxyFileURL(gprs.value("Proxy File").toString()))
                        << qPrintable(gprs.value("Proxy File").toString());
                }
                if (gprs.contains("HTTP Proxy")) {
                    // The host is checked as CreateProxyDict gives it out under "HTTPProxy",
                    // because the raw setting may carry a port, as in proxy.example:8080.
                    EXPECT_TRUE(QRV_Framework_Settings_IsProxyHost(
                        QRV_Framework_Settings_CreateProxyDict(gprs).value("HTTPProxy").toString()))
                        << qPrintable(gprs.value("HTTP Proxy").toString());
                }
            }
        }
    }
    EXPECT_FALSE(_QRV_Framework_ReadPhoneTable(resources + "UQEPhones.xml").isEmpty());
}

// A pair in the table gives its row, and a row without a UQE gives a map without "UQE ID". A pair
// that is not in the table gives 999999 together with the parts that were passed in.
TEST(PhoneTable, ListedUnlistedAndPartialPairs) {
    const QVariantMap listed = _QRV_Framework_GetUQEPhone("K3520-QX", "huawei");
    EXPECT_TRUE(
        QRV::equal(listed, QVariantMap{{"UQE ID", qint64(1001)}, {"CGMM", "K3520-QX"}, {"CGMI", "huawei"}}));

    // A missing model: key "<<none>>|<huawei>", no "CGMM", the unlisted number.
    EXPECT_EQ(_QRV_Framework_UQEPhoneKey(QString(), "huawei"), "<<none>>|<huawei>");
    const QVariantMap unlisted = _QRV_Framework_GetUQEPhone(QString(), "huawei");
    EXPECT_TRUE(QRV::equal(unlisted, QVariantMap{{"UQE ID", qint64(999999)}, {"CGMI", "huawei"}}));
    // Asking a second time for an unlisted pair must give the same answer as the first time.
    EXPECT_TRUE(QRV::equal(_QRV_Framework_GetUQEPhone(QString(), "huawei"), unlisted));

    // A table entry without a model is found by the pair with a missing model.
    EXPECT_TRUE(
        QRV::equal(_QRV_Framework_GetUQEPhone(QString(), "OnlyMaker"), QVariantMap{{"CGMI", "OnlyMaker"}}));
    // The later of two entries for one pair replaces the earlier.
    EXPECT_EQ(_QRV_Framework_GetUQEPhone("Twice", "Maker").value("UQE ID"), QVariant(qint64(2)));
    // Case matters: the table keeps what the modem reports.
    EXPECT_EQ(_QRV_Framework_GetUQEPhone("k3520-qx", "huawei").value("UQE ID"), QVariant(qint64(999999)));
}

TEST(ServerAnswer, FragmentsBecomeChildrenOfOneUQEElement) {
    // Two elements side by side are not a well-formed XML document, since there is no single root.
    // The parser supplies one named "UQE", so callers can treat fragments like any other element.
    const auto root = QRV_Framework_ParseUQEXML("<MSG>one</MSG><MSG>two</MSG>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->QRV_Framework_XML_Element_Name(), "UQE");
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetChildren("MSG").size(), 2u);
    // Text without any markup is accepted as well and becomes a text child of the same supplied
    // root.
    const auto bare = QRV_Framework_ParseUQEXML("OK");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), "OK");
}

TEST(ServerAnswer, Windows1251AndUTF8AreEachReadRight) {
    // "Привет" in Windows-1251, then the same word in UTF-8 (which is also valid Windows-1251 bytes).
    const auto cp = QRV_Framework_ParseUQEXML(QByteArray("<MSG>\xcf\xf0\xe8\xe2\xe5\xf2</MSG>"));
    // 0xCF opens a two-byte UTF-8 sequence, but 0xF0 cannot continue it. The bytes are therefore
    // not UTF-8 and have to be read as Windows-1251.
    ASSERT_TRUE(cp);
    EXPECT_EQ(cp->QRV_Framework_XML_Element_GetStringChild("MSG"), QString::fromUtf8("Привет"));
    // The six letters take twelve bytes in UTF-8. Read as Windows-1251 they would decode without
    // an error into twelve wrong characters, so valid UTF-8 must take precedence.
    const auto utf = QRV_Framework_ParseUQEXML(QString::fromUtf8("<MSG>Привет</MSG>").toUtf8());
    ASSERT_TRUE(utf);
    EXPECT_EQ(utf->QRV_Framework_XML_Element_GetStringChild("MSG"), QString::fromUtf8("Привет"));
    // 0x98 is undefined in Windows-1251 and the bytes are not UTF-8 either.
    EXPECT_FALSE(QRV_Framework_ParseUQEXML(QByteArray("<MSG>\x98\xff</MSG>")));
    // Malformed markup gives a null result, the same sign as for bytes that cannot be decoded.
    EXPECT_FALSE(QRV_Framework_ParseUQEXML("<MSG>unclosed"));
}

TEST(Windows1251, AgreesWithTheSystemCodecWhereOneExists) {
    QStringDecoder system("windows-1251");
    if (!system.isValid()) GTEST_SKIP() << "no Windows-1251 codec in this Qt build";
    for (int b = 0; b < 256; ++b) {
        // 0x98 is left out of the comparison because the system codec may treat an undefined byte
        // in its own way. What this decoder does with it is checked below.
        if (b == 0x98) continue;
        const QByteArray byte(1, char(b));
        EXPECT_EQ(QRV_Framework_DecodeWindows1251(byte), system(byte)) << b;
    }
    EXPECT_TRUE(QRV_Framework_DecodeWindows1251(QByteArray(1, char(0x98))).isNull());
    EXPECT_EQ(QRV_Framework_DecodeWindows1251(QByteArray()), QString(""));
    // A null string means failure and an empty one means empty input. Qt treats the two as equal
    // under ==, so the comparison above cannot tell them apart and isNull has to be checked as
    // well.
    EXPECT_FALSE(QRV_Framework_DecodeWindows1251(QByteArray()).isNull());
}

} // namespace
