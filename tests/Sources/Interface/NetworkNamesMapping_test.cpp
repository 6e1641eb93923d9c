// SIM-dependent network names: the IMSI prefix test, the first fitting entry of a table, tables that are
// missing or malformed, and the table the bundle ships.
#include "Sources/Interface/NetworkNamesMapping.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// An invalid QVariant leaves its key out of the dictionary, which is how a row without "SIM" is
// made. Valid values keep their type, so a qint64 is handed to the property list writer as a
// number and not as text.
QVariantMap entry(const QVariant& network, const QVariant& sim, const QVariant& name) {
    QVariantMap map;
    if (network.isValid()) map.insert("Network", network);
    if (sim.isValid()) map.insert("SIM", sim);
    if (name.isValid()) map.insert("DisplayName", name);
    return map;
}

// Owns a temporary directory that QTemporaryDir deletes on destruction, so the object must outlive
// every read of the paths it returns.
class MappingFile {
public:
    QString write(const QVariant& table) {
        const QString path = m_dir.filePath("NetworkNamesMaps.plist");
        EXPECT_TRUE(QRV_PropertyList::writeFile(path, table));
        return path;
    }
    // Bypasses the property list writer, which could not produce broken XML. The QFile closes as
    // it leaves scope, so the bytes are flushed before the caller uses the path.
    QString writeBytes(const QByteArray& bytes) {
        const QString path = m_dir.filePath("NetworkNamesMaps.plist");
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // Nothing here creates a file of this name, so the path lies in an existing directory but
    // opens nothing.
    QString missing() const { return m_dir.filePath("absent.plist"); }

private:
    QTemporaryDir m_dir;
};

} // namespace

// Two conditions must both hold: the prefix has five characters or more, and the IMSI starts with
// it. "2620" against "2620" matches fully yet fails on length, while "2620155" against
// "262011234567890" is long enough but differs at the sixth character, 5 against 1.
TEST(CompareIMSI, IsAPrefixTestOfAtLeastFiveCharacters) {
    const struct {
        const char* prefix; // nullptr: a null text
        const char* imsi;
        bool fits;
    } cases[] = {
        {"26201", "262011234567890", true},           // MCC and a two-digit MNC
        {"310260", "310260123456789", true},          // a three-digit MNC
        {"2620155", "262015512345678", true},         // a sub-brand's longer prefix
        {"262011234567890", "262011234567890", true}, // the whole IMSI
        {"26201", "26201", true},                     // an IMSI of exactly five characters
        {"2620", "262011234567890", false},           // four characters name no operator
        {"2620", "2620", false},
        {"26202", "262011234567890", false},
        {"2620155", "262011234567890", false}, // longer than what the IMSI shares
        {"262011234567890", "26201", false},   // the IMSI is shorter than the prefix
        {"26201", "2620", false},
        {"", "262011234567890", false},
        {"26201", "", false},
        {" 26201", "262011234567890", false}, // compared as it stands, blanks included
        {"26201", " 262011234567890", false},
        {nullptr, "262011234567890", false},
        {"26201", nullptr, false},
    };
    for (const auto& c : cases) {
        // A null text and an empty one are separate rows of the table, so nullptr becomes a null
        // QString and "" an empty one.
        const QString prefix = c.prefix ? QString::fromLatin1(c.prefix) : QString();
        const QString imsi = c.imsi ? QString::fromLatin1(c.imsi) : QString();
        EXPECT_EQ(CompareIMSI(prefix, imsi), c.fits) << "prefix \"" << (c.prefix ? c.prefix : "<null>")
                                                     << "\", IMSI \"" << (c.imsi ? c.imsi : "<null>") << "\"";
    }
}

TEST(NetworkNamesMapping, TheFirstFittingEntryWins) {
    MappingFile file;
    // Order decides, not prefix length: IMSI 262015512345678 fits both "2620155" and "26201", and
    // gets "Sub-brand" only because that row stands first. A longer prefix therefore has to
    // precede the shorter one it extends.
    const QString path = file.write(QVariantList{
        entry("26201", QVariant(), "Without SIM"), // never fits
        entry("26201", "2620155", "Sub-brand"), entry("26201", "26201", "Home"),
        entry("26201", "26201", "Shadowed"), // the earlier entry wins
        entry("26203", "26201", "Partner"),
        entry(qint64(26207), "26201", "Numeric network"), // "Network" is compared as a text
        QStringLiteral("not a dictionary"),               // skipped
        entry("26208", "2620", "Short prefix"),           // never fits
    });
    const NetworkNamesMapping mapping(path);
    ASSERT_TRUE(mapping.hasMapping());
    // Network and SIM are matched independently: "Partner" needs network 26203 together with a
    // 26201 SIM, so a 26203 SIM on that same network gets no name. Network 26207 finds nothing
    // because its row holds a number.
    const struct {
        const char* network;
        const char* sim;
        const char* name; // nullptr: none
    } cases[] = {
        {"26201", "262015512345678", "Sub-brand"}, {"26201", "262011234567890", "Home"},
        {"26203", "262011234567890", "Partner"},   {"26203", "262031234567890", nullptr},
        {"2620", "262011234567890", nullptr}, // the network is compared exactly
        {"262011", "262011234567890", nullptr},    {"26207", "262011234567890", nullptr},
        {"26208", "262081234567890", nullptr},     {"26202", "262011234567890", nullptr},
    };
    for (const auto& c : cases) {
        const QString name = mapping.GetMappingName_SIM(c.network, c.sim);
        // No match is reported as a null text, which isNull() tells apart from a name that is
        // merely empty.
        if (c.name)
            EXPECT_EQ(name, QString::fromLatin1(c.name)) << c.network << " " << c.sim;
        else
            EXPECT_TRUE(name.isNull()) << c.network << " " << c.sim << ": " << name.toStdString();
    }
    EXPECT_TRUE(mapping.GetMappingName_SIM(QString(), "262011234567890").isNull());
    EXPECT_TRUE(mapping.GetMappingName_SIM("26201", QString()).isNull());
}

TEST(NetworkNamesMapping, AMissingOrMalformedTableAnswersNothing) {
    MappingFile file;
    const QString paths[] = {file.missing(), file.writeBytes("<plist><array><dict><key>Network"),
                             file.write(QVariantMap{{"Network", "26201"}})};
    for (const QString& path : paths) {
        const NetworkNamesMapping mapping(path);
        // Without a usable table the lookup still answers, with a null text, so callers need not
        // ask hasMapping() first.
        EXPECT_FALSE(mapping.hasMapping());
        EXPECT_TRUE(mapping.GetMappingName_SIM("26201", "262011234567890").isNull());
    }
}

TEST(NetworkNamesMapping, TheShippedTableIsWellFormed) {
    const NetworkNamesMapping mapping(TestPaths::bundleDir() + "/Contents/Resources/NetworkNamesMaps.plist");
    ASSERT_TRUE(mapping.hasMapping());
    // The raw table is read as well, because the mapping passes over unusable rows silently and
    // would not reveal them.
    const QVariant table =
        QRV_PropertyList::readFile(TestPaths::bundleDir() + "/Contents/Resources/NetworkNamesMaps.plist");
    // A network code is three MCC digits plus two or three of MNC. The SIM prefix starts at the
    // five characters CompareIMSI demands and ends at 15, the full length of an IMSI.
    const QRegularExpression network("^[0-9]{5,6}$"), sim("^[0-9]{5,15}$");
    // toList() is also empty for anything that is not an array, and the loop below would then pass
    // without checking a row.
    ASSERT_FALSE(table.toList().isEmpty());
    for (const QVariant& row : table.toList()) {
        // A row that is not a dictionary becomes an empty map, whose empty texts fail the checks
        // below.
        const QVariantMap map = row.toMap();
        EXPECT_TRUE(network.match(map.value("Network").toString()).hasMatch())
            << map.value("Network").toString().toStdString();
        EXPECT_TRUE(sim.match(map.value("SIM").toString()).hasMatch())
            << map.value("SIM").toString().toStdString();
        EXPECT_FALSE(map.value("DisplayName").toString().trimmed().isEmpty());
    }
    // The simulated modem's SIM on its home network keeps the name the network sends; a sub-brand SIM
    // there gets the operator's own.
    EXPECT_TRUE(mapping.GetMappingName_SIM("26201", "262011234567890").isNull());
    EXPECT_EQ(mapping.GetMappingName_SIM("26201", "262015512345678"), QStringLiteral("Nordwelle Go"));
}

TEST(NetworkNamesMapping, TheSharedTableIsTheBundles) {
    // The static lookup takes no path, so the main bundle has to be set before the first call.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    EXPECT_EQ(NetworkNamesMapping::NameForNetwork_SIM("26203", "262031012345678"),
              QStringLiteral("Elbnetz Business"));
    // Same network as above but a SIM starting with 26201: the IMSI alone changes the name.
    EXPECT_EQ(NetworkNamesMapping::NameForNetwork_SIM("26203", "262011234567890"),
              QStringLiteral("Nordwelle Partner"));
    EXPECT_TRUE(NetworkNamesMapping::NameForNetwork_SIM("26202", "262011234567890").isNull());
}
