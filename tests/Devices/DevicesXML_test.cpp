// Device descriptions as the registry reads them from real files: watcher keys, driver-set choice, the
// quirk table and its conditions, serial-port roles, delays, malformed content, and the shipped files.
#include "Devices/QRV_Framework_Device_Base.h"
#include "Devices/QRV_Framework_Device_Common.h"
#include "Devices/QRV_Framework_Devices.h"
#include "TinyXML/QRV_Framework_XML_Document.h"

#include "support/TestFiles.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Base = QRV_Framework_Device_Base;

// EXPECT_NE only records the failure and lets the test run on, so a null root still reaches the
// caller. The XML text is printed to show which description failed to parse.
QRV_Framework_XML_ElementRef parse(const char* text) {
    auto root = QRV_Framework_XML_Document_LoadFromCString(text);
    EXPECT_NE(root, nullptr) << text;
    return root;
}

// The release number becomes four digits: two for the major part, then one for each part after it,
// with missing parts as zero, so "2.1" gives 0210 and "3" gives 0300. An empty attribute reads as
// 0000, while an absent or unreadable one ("2.x", or "2.1." with its trailing dot) leaves the
// suffix off but keeps the watcher. The ids are given once in hex and once in decimal: 4097 is
// 0x1001.
TEST(DevicesXML, WatcherKeysCarryTheReleaseNumberOnlyWhenItReads) {
    struct Case {
        const char* bcd; // nullptr: no attribute
        const char* key;
    } cases[] = {
        {"2.1", "USB 12d1:1001:0210"}, {"1.0.0", "USB 12d1:1001:0100"}, {"", "USB 12d1:1001:0000"},
        {"3", "USB 12d1:1001:0300"},   {"2.x", "USB 12d1:1001"},        {"2.1.", "USB 12d1:1001"},
        {nullptr, "USB 12d1:1001"},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the registry holds just the one description under
        // test.
        QTemporaryDir dir;
        // A null bcd drops the whole attribute, while "" writes bcdDevice="". The two cases expect
        // different keys, so they must not be merged.
        const QString bcd = c.bcd ? QStringLiteral(" bcdDevice=\"%1\"").arg(c.bcd) : QString();
        writeTestFile(dir.filePath("Devices.xml"),
                      QStringLiteral("<Devices><Device Name=\"M\"><USB Vendor=\"0x12d1\" Product=\"4097\"%1/>"
                                 "</Device></Devices>").arg(bcd).toUtf8());
        QRV_Framework_Devices registry(dir.path(), 10, 7);
        // This has to be fatal, because the next line dereferences begin(), which is not allowed
        // on an empty container.
        ASSERT_EQ(registry.Instances().size(), 1u) << (c.bcd ? c.bcd : "(none)");
        EXPECT_EQ(registry.Instances().begin()->first, QString::fromLatin1(c.key)) << (c.bcd ? c.bcd : "(none)");
    }
}

// The last two arguments end up in the parentheses. Device number 5 can exist on bus 1 and on bus
// 2 at once, so the key needs both numbers to keep two identical modems apart.
TEST(DevicesXML, InstanceKeyTellsBusesApart) {
    EXPECT_EQ(QRV_Framework_Devices::InstanceKey(0x12d1, 0x1001, 1, 5), QStringLiteral("USB 12d1:1001 (1:5)"));
    EXPECT_NE(QRV_Framework_Devices::InstanceKey(0x12d1, 0x1001, 1, 5),
              QRV_Framework_Devices::InstanceKey(0x12d1, 0x1001, 2, 5));
}

// The cases fix an order of preference: a set for exactly the running version, then a set without
// a version, then the highest lower minor version of the same major. So on 10.6 the list
// "10.4,10.5,-" gives "-", but "10.4,10.5" gives 10.5. Position in the file does not matter. Other
// majors are never used, and a version that is not exactly two numbers ("ten", "10", "10.4.1")
// drops its set from the choice.
TEST(DevicesXML, DriverSetChoiceFollowsTheSystemVersion) {
    struct Case {
        const char* versions; // comma-separated SystemVersion values, "-" for none
        quint32 major, minor;
        const char* chosen;   // the chosen set's Directory, "" for none
    } cases[] = {
        {"10.4,10.5,-", 10, 6, "-"},
        {"10.4,10.5,-", 10, 5, "10.5"},
        {"10.4,10.5", 10, 6, "10.5"},
        {"10.4,10.5", 10, 3, ""},
        {"10.5,10.4", 10, 6, "10.5"},
        {"-,10.5", 10, 6, "-"},
        {"10.5,-,10.6", 10, 6, "10.6"},
        {"ten,10,10.4.1", 10, 6, ""},
        {"9.4,11.0", 10, 6, ""},
    };
    for (const auto& c : cases) {
        QString xml = QStringLiteral("<Device Name=\"M\">");
        for (const QString& v : QString::fromLatin1(c.versions).split(',')) {
            // Directory repeats the version, or is "-" for a set without one, so the attribute
            // read back below identifies the set that was chosen.
            xml += v == "-" ? QStringLiteral("<Drivers Directory=\"-\"/>")
                            : QStringLiteral("<Drivers SystemVersion=\"%1\" Directory=\"%1\"/>").arg(v);
        }
        xml += QStringLiteral("</Device>");
        const auto device = parse(xml.toUtf8().constData());
        const auto chosen = QRV_Framework_Device_Common::ChooseDrivers(device, c.major, c.minor);
        // No chosen set gives a null QString, which compares equal to the empty string the table
        // uses for "none".
        const QString got = chosen ? chosen->QRV_Framework_XML_Element_GetAttributeValue("Directory") : QString();
        EXPECT_EQ(got, QString::fromLatin1(c.chosen)) << c.versions << " on " << c.major << "." << c.minor;
    }
}

// The folder name is the first one present of the chosen set's Directory, the device's Directory
// and the device's Name, with "." when there is none.
TEST(DevicesXML, DriverFolderFallsBackFromSetToDeviceToName) {
    QRV_Framework_Device_Common withSet(parse("<Device Name=\"N\" Directory=\"D\"><Drivers Directory=\"S\"/></Device>"),
                                        {}, 10, 7);
    // A set is chosen here but names no folder, so the fallback depends on the attribute and not
    // on whether a Drivers element exists.
    QRV_Framework_Device_Common withDevice(parse("<Device Name=\"N\" Directory=\"D\"><Drivers/></Device>"), {}, 10, 7);
    QRV_Framework_Device_Common withName(parse("<Device Name=\"N\"/>"), {}, 10, 7);
    QRV_Framework_Device_Common bare(parse("<Device/>"), {}, 10, 7);
    EXPECT_EQ(withSet.QRV_Framework_Device_Common_DriverDir(), "S");
    EXPECT_EQ(withDevice.QRV_Framework_Device_Common_DriverDir(), "D");
    EXPECT_EQ(withName.QRV_Framework_Device_Common_DriverDir(), "N");
    EXPECT_EQ(bare.QRV_Framework_Device_Common_DriverDir(), ".");
}

// A quirk under USB replaces the one of the same name under Device, while the device's other
// quirks stay in force. The Device children of a quirk are alternative conditions: one that holds
// is enough, and a quirk without any applies unconditionally.
TEST(DevicesXML, UsbQuirkOverridesDeviceQuirkAndConditionsRestrict) {
    const auto device = parse(
        "<Device Name=\"M\">"
        "<Quirks><PowerDown Post-CFUN-Delay=\"1\"/><ATD_NO_ECHO/>"
        "<CREG2_broken><Device Key=\"Modem Firmware\" Value=\"11.608\"/><Device Key=\"Modem Model\"/>"
        "<Device Key=\"Modem Revision\" Value=\"B\"/></CREG2_broken></Quirks>"
        "<USB Vendor=\"1\" Product=\"2\"><Quirks><PowerDown Post-CFUN-Delay=\"3\"/></Quirks></USB>"
        "</Device>");
    const auto usb = device->QRV_Framework_XML_Element_GetChild("USB");
    Base watcher;
    // The watcher gets its own USB element and the common part built from the whole device.
    // GetQuirks merges the quirks of both.
    watcher.QRV_Framework_Device_Init(usb, std::make_shared<QRV_Framework_Device_Common>(device, QVariantMap(), 10, 7));
    const QVariantMap quirks = watcher.QRV_Framework_Device_GetQuirks();
    // QVariantMap keeps its keys sorted, so the expected list is alphabetical. PowerDown appears
    // once although both levels define it.
    EXPECT_EQ(quirks.keys(), QStringList({"ATD_NO_ECHO", "CREG2_broken", "PowerDown"}));

    QVariantMap modem{{"Modem Firmware", "11.608"}, {"Modem Revision", 7}};
    // The lambda captures modem by reference, so the assignments further down change what later
    // checks see. A key that is not in the map gives an invalid QVariant.
    auto values = [&modem](const QString& key) { return modem.value(key); };
    const auto powerDown = Base::CheckQuirk(quirks, "PowerDown", values);
    ASSERT_NE(powerDown, nullptr);
    // The value 3 comes from the USB element; 1 would mean the device's own quirk had won.
    EXPECT_EQ(powerDown->QRV_Framework_XML_Element_GetAttributeValue("Post-CFUN-Delay"), "3");
    EXPECT_NE(Base::CheckQuirk(quirks, "ATD_NO_ECHO", values), nullptr);
    // A name missing from the table gives null, the same answer as a quirk whose conditions fail.
    EXPECT_EQ(Base::CheckQuirk(quirks, "BrokenPhonebooks", values), nullptr);
    // The firmware text alone makes this hold: there is no model in the map, and the revision is
    // the number 7, not "B".
    EXPECT_NE(Base::CheckQuirk(quirks, "CREG2_broken", values), nullptr);

    // None of the conditions holds: another firmware, a number where a text is compared.
    modem = {{"Modem Firmware", "11.609"}, {"Modem Revision", 7}};
    EXPECT_EQ(Base::CheckQuirk(quirks, "CREG2_broken", values), nullptr);
    modem = {{"Modem Revision", "B"}};
    // Now only the revision matches, which shows that a later condition counts even when the
    // firmware is unknown.
    EXPECT_NE(Base::CheckQuirk(quirks, "CREG2_broken", values), nullptr);
}

// Ports are tried in document order, and the first with a matching Match decides the role. Parent
// says how many levels above the port the property is read, with 0 as the default. Text properties
// are compared as whole-text wildcard patterns without regard to case, numeric ones by value. The
// Type is also read without regard to case, since "modem" gives PortModem.
TEST(DevicesXML, SerialPortRoleByTheFirstMatchingPort) {
    const auto device = parse(
        "<Device>"
        "<Port Type=\"modem\"><Match Property=\"Name\" Value=\"usbmodem*\"/></Port>"
        "<Port Type=\"Diagnostics\"><Match Property=\"Interface\" Value=\"2\" Parent=\"1\"/></Port>"
        "<Port Type=\"Application\"><Match Property=\"Other\" Value=\"x\"/>"
        "<Match Property=\"Interface\" Value=\"0x02\" Parent=\"1\"/>"
        "<Match Property=\"Interface\" Value=\"4\" Parent=\"2\"/></Port>"
        "</Device>");
    struct Case {
        const char* what;
        QVariantMap level0, level1, level2;
        // Interface 2 on level 1 fits both the Diagnostics and the Application port. Diagnostics
        // comes first and is not a known role, so the result is PortUnidentified and the search
        // does not go on to Application.
        Base::PortType role;
    } cases[] = {
        {"pattern without regard to case", {{"Name", "USBModem1d11"}}, {}, {}, Base::PortModem},
        {"pattern must match whole text", {{"Name", "xusbmodem1"}}, {}, {}, Base::PortUnidentified},
        {"first match of unknown type decides", {}, {{"Interface", 2}}, {}, Base::PortUnidentified},
        {"any Match of a Port, levels up", {}, {}, {{"Interface", 4}}, Base::PortApplication},
        {"property read on its own level only", {{"Interface", 4}}, {}, {}, Base::PortUnidentified},
        {"text property matched as a pattern", {}, {}, {{"Interface", "4"}}, Base::PortApplication},
        {"number must be equal", {}, {{"Interface", 3}}, {}, Base::PortUnidentified},
        {"nothing", {}, {}, {}, Base::PortUnidentified},
    };
    for (const auto& c : cases) {
        const QVariantMap levels[] = {c.level0, c.level1, c.level2};
        // This stands in for the chain of parent nodes. A level outside the three gives an invalid
        // value instead of reading past the array.
        const auto role = Base::MatchSerialPort(device, [&levels](int level, const QString& property) {
            return level >= 0 && level < 3 ? levels[level].value(property) : QVariant();
        });
        EXPECT_EQ(role, c.role) << c.what;
    }
}

// The fraction below a microsecond is cut off, not rounded: 1.0000009 s gives 1000000. 5000 s
// would be 5,000,000,000 µs, more than 32 bits hold, so it becomes 4294967295. Negative,
// unreadable and non-finite texts all give 0, so "inf" means no delay and not the longest one.
TEST(DevicesXML, DelaySecondsBecomeClampedMicroseconds) {
    struct Case {
        const char* text;
        quint32 micro;
    } cases[] = {{"0.25", 250000},  {"0", 0},           {"-1", 0},           {"1.0000009", 1000000},
                 {"abc", 0},        {"5000", 4294967295u}, {"nan", 0},        {"inf", 0}};
    for (const auto& c : cases) EXPECT_EQ(Base::DelayMicroseconds(c.text), c.micro) << c.text;
}

TEST(DevicesXML, MalformedContentIsLoggedAndSkipped) {
    QTemporaryDir dir;
    // Only the first USB element of "Good" is usable. The others lack a Product, have a Vendor
    // that is not a number, or have one that does not fit in 16 bits (0x10000). A bad element
    // costs only itself, not its device.
    writeTestFile(dir.filePath("Devices.xml"),
                  "<Devices PackageName=\"P\" PackageVersion=\"2\">"
                  "<NDIS Type=\"no\"/><NDIS Type=\"A\"><Class Name=\"C\"/></NDIS><NDIS Type=\"A\"/><NDIS/>"
                  "<Device Name=\"Good\"><USB Vendor=\"0x1\" Product=\"0x2\" NDIS=\"A\"/>"
                  "<USB Vendor=\"0x1\"/><USB Vendor=\"zz\" Product=\"1\"/><USB Vendor=\"0x10000\" Product=\"1\"/></Device>"
                  "</Devices>");
    writeTestFile(dir.filePath("Drivers/Broken/Devices.xml"), "<Devices><Device Name=\"x\"><USB");
    writeTestFile(dir.filePath("Drivers/Wrong/Devices.xml"), "<Modems><Device><USB Vendor=\"3\" Product=\"4\"/></Device></Modems>");
    // The lower-case root is accepted, so this file and the top-level one are the two descriptions
    // expected below. The Broken file is cut off, and the Wrong one has a different root element.
    writeTestFile(dir.filePath("Drivers/Other/Devices.xml"), "<devices><Device><USB Vendor=\"3\" Product=\"5\"/></Device></devices>");
    QDir().mkpath(dir.filePath("Drivers/Empty"));

    // The capture must exist before the registry, because the files are read and the messages
    // logged during construction.
    TestLogCapture log;
    QRV_Framework_Devices registry(dir.path(), 10, 7);
    EXPECT_EQ(registry.GetDevicesXML().size(), 2u);
    QStringList keys;
    for (const auto& [key, watcher] : registry.Instances()) keys << key;
    EXPECT_EQ(keys, QStringList({"USB 0001:0002", "USB 0003:0005"}));
    const QVariantList packages({QVariantMap{{"Name", "P"}, {"Version", "2"}}});
    // The second description has no package attributes and so adds no entry.
    EXPECT_EQ(registry.DriverPackages(), packages);
    // The process-wide answer follows the process-wide registry.
    EXPECT_EQ(QRV_Framework_BundledDriverInfo(), QVariantList());
    QRV_Framework_Devices::_SetShared(std::make_shared<QRV_Framework_Devices>(dir.path(), 10, 7));
    EXPECT_EQ(QRV_Framework_BundledDriverInfo(), packages);
    // The shared registry outlives this test unless it is cleared, and the check for an empty list
    // above relies on starting without one.
    QRV_Framework_Devices::_SetShared(nullptr);
    EXPECT_GE(log.count("skipped"), 4);

    const QVariantMap ndis = QRV_Framework_Devices::NDISTable(registry.GetDevicesXML().front());
    // Of the four NDIS elements only the first "A" remains: "no" has no Class, one has no Type,
    // and the repeated "A" does not disturb the entry already read.
    EXPECT_EQ(ndis, (QVariantMap{{"A", QVariantMap{{"Type", "A"}, {"Class", "C"}}}}));
    // The watcher's common part carries the same table, so it can be reached from a device without
    // going back to the file.
    EXPECT_EQ(registry.Instances().at("USB 0001:0002").device->QRV_Framework_Device_GetCommon()->NDIS(), ndis);
}

TEST(DevicesXML, NoDescriptionsGiveAnEmptyRegistryAndAnError) {
    // Without the bundle's own file no modem will ever be found: that is an error, not silence.
    QTemporaryDir dir;
    TestLogCapture log;
    QRV_Framework_Devices registry(dir.path(), 10, 7);
    EXPECT_TRUE(registry.GetDevicesXML().empty());
    EXPECT_TRUE(registry.Instances().empty());
    EXPECT_EQ(log.messages(QRV_Log_Error),
              QStringList{QString("No device descriptions at %1/Devices.xml: no modem will be recognised")
                              .arg(dir.path())});

    // So is a file that cannot be read, here one cut off inside a character; a driver folder without a
    // file of its own is ordinary.
    log.clear();
    // 0xDD opens a two-byte UTF-8 character, and the file ends before its second byte.
    writeTestFile(dir.filePath("Devices.xml"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Devices><Device Name=\"\xdd");
    QDir().mkpath(dir.filePath("Drivers/Plain"));
    QRV_Framework_Devices damaged(dir.path(), 10, 7);
    // An unreadable file does not stop construction; the registry is simply empty.
    EXPECT_TRUE(damaged.Instances().empty());
    const QStringList errors = log.messages(QRV_Log_Error);
    EXPECT_EQ(errors.filter("Unable to read device descriptions").size(), 1)
        << errors.join('\n').toStdString();
    EXPECT_TRUE(errors.filter("Drivers/Plain").isEmpty()) << errors.join('\n').toStdString();
}

// An exact release number wins. Here 0x100 finds the entry written as "1.0", 0x200 has no entry of
// its own and falls back to the one without a number, and an unknown release goes there too.
TEST(DevicesXML, FindWatcherPrefersTheReleaseNumber) {
    QTemporaryDir dir;
    writeTestFile(dir.filePath("Devices.xml"),
                  "<Devices><Device Name=\"Old\"><USB Vendor=\"1\" Product=\"2\" bcdDevice=\"1.0\"/></Device>"
                  "<Device Name=\"Any\"><USB Vendor=\"1\" Product=\"2\"/></Device></Devices>");
    QRV_Framework_Devices registry(dir.path(), 10, 7);
    // A null watcher becomes an empty name, so a failed lookup shows up as a mismatch instead of a
    // crash.
    auto name = [](const QRV_Framework_Devices::Watcher* w) {
        return w ? w->device->QRV_Framework_Device_GetCommon()->Device()->QRV_Framework_XML_Element_GetAttributeValue("Name")
                 : QString();
    };
    EXPECT_EQ(name(registry.FindWatcher(1, 2, 0x100)), "Old");
    EXPECT_EQ(name(registry.FindWatcher(1, 2, 0x200)), "Any");
    EXPECT_EQ(name(registry.FindWatcher(1, 2, std::nullopt)), "Any");
    EXPECT_EQ(registry.FindWatcher(1, 3, std::nullopt), nullptr);
}

// Every description file the project ships, in the source tree and in the built bundle, loads whole:
// every USB identity becomes a watcher and every Port has a role the watcher knows.
TEST(DevicesXML, EveryShippedDescriptionLoads) {
    int files = 0;
    for (const QString& root : {TestPaths::sourceDir() + QStringLiteral("/resources"),
                                TestPaths::bundleDir() + QStringLiteral("/Contents/Resources")}) {
        QDirIterator it(root, {"Devices.xml"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            ++files;
            QTemporaryDir dir;
            // Each file is copied to the top of a fresh folder and so loads alone, even if it was
            // shipped in a driver subfolder. The descriptions counted below can then come from no
            // other file.
            ASSERT_TRUE(QFile::copy(path, dir.filePath("Devices.xml")));
            TestLogCapture log;
            QRV_Framework_Devices registry(dir.path(), 10, 7);
            ASSERT_EQ(registry.GetDevicesXML().size(), 1u) << path.toStdString();
            int identities = 0;
            for (const auto& device : registry.GetDevicesXML().front()->QRV_Framework_XML_Element_GetChildren("Device")) {
                identities += int(device->QRV_Framework_XML_Element_GetChildren("USB").size());
                for (const auto& port : device->QRV_Framework_XML_Element_GetChildren("Port")) {
                    const QString type = port->QRV_Framework_XML_Element_GetAttributeValue("Type");
                    // This is stricter than the matching itself, which also takes "modem": shipped
                    // files must use exactly these spellings.
                    EXPECT_TRUE(type == "Modem" || type == "Application") << path.toStdString();
                }
            }
            EXPECT_GT(identities, 0) << path.toStdString();
            // Watchers are stored by key, so the counts differ if an identity was skipped and also
            // if two USB elements produce the same key.
            EXPECT_EQ(int(registry.Instances().size()), identities) << path.toStdString();
            EXPECT_EQ(log.count("skipped"), 0) << path.toStdString();
        }
    }
    // Iterating over a missing or empty folder yields nothing, so without this count the test
    // would pass without having loaded a single file.
    EXPECT_GE(files, 2);
}

// One modem shows up under two product ids, 0x1446 in storage mode and 0x1001 as a modem. Both
// must lead to the same description for the switch from one to the other to make sense.
TEST(DevicesXML, ShippedStorageModeModelSwitchesByEject) {
    QRV_Framework_Devices registry(TestPaths::sourceDir() + QStringLiteral("/resources"), 10, 7);
    const auto* storage = registry.FindWatcher(0x12d1, 0x1446, std::nullopt);
    const auto* modem = registry.FindWatcher(0x12d1, 0x1001, std::nullopt);
    ASSERT_NE(storage, nullptr);
    ASSERT_NE(modem, nullptr);
    EXPECT_TRUE(storage->device->EjectFlag());
    // This compares identity, not content: both watchers must hold the same common object, not two
    // equal ones.
    EXPECT_EQ(storage->device->QRV_Framework_Device_GetCommon(), modem->device->QRV_Framework_Device_GetCommon());
    const auto common = storage->device->QRV_Framework_Device_GetCommon();
    ASSERT_NE(common->Storage(), nullptr);
    EXPECT_EQ(common->Storage()->QRV_Framework_XML_Element_GetAttributeValue("Method"), "Eject");
    // The shipped description must also yield a driver set for the system version passed in above,
    // 10.7.
    ASSERT_NE(common->Drivers(), nullptr);
}

} // namespace
