// The privileged service's pieces in this process: the command class table, the per-request
// authorization, the log forms of requests and log records, and the driver folder's owner and modes.
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_FixDriverPermissions.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"
#include "support/TemporaryBundle.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <mutex>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using ClassSlots = std::vector<const QRV_Framework_Privileged_CommandClass*>;

// Records every log entry of this process (whatever the mask says).
struct LogCapture {
    // Guards entries between the sink and the tests that read them. A test that reads entries
    // directly locks it first and must not call contains() meanwhile, because a std::mutex cannot
    // be locked twice by one thread.
    std::mutex mutex;
    std::vector<QRV_Framework_Log_Entry> entries;
    LogCapture() {
        // The sink holds a bare pointer to this object, so a capture must stay where it was built
        // until its destructor takes the sink out again.
        QRV_Framework_Log_SetApplicationSink([this](const QRV_Framework_Log_Entry& e) {
            std::lock_guard<std::mutex> lock(mutex);
            entries.push_back(e);
        });
    }
    // Installs an empty sink instead of putting back an earlier one, so captures are not meant to
    // be nested.
    ~LogCapture() { QRV_Framework_Log_SetApplicationSink({}); }
    // The level must match exactly, the text may stand anywhere in the message. The search covers
    // all entries since construction, including those that earlier steps of a test caused.
    bool contains(int level, const QString& text) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& e : entries)
            if (e.level == level && e.message.contains(text)) return true;
        return false;
    }
};

// Command classes registered under the names of table rows for one test, and removed afterwards.
struct ClassFixture {
    QStringList names;
    // Shared because the registered closures keep their own reference: a copy of a class that
    // outlives the fixture would still append to a valid list. The order of the lines is the order
    // in which the service called the classes.
    std::shared_ptr<QStringList> calls = std::make_shared<QStringList>();

    // The row picks the name under which the class is registered, and so its place in the walk;
    // the order of the add() calls has no say in it. Without init or refused the class leaves
    // those callbacks empty.
    void add(int row, QStringList commands, std::function<bool()> init = {},
             std::function<QVariantMap(const QVariantMap&)> refused = {}) {
        QRV_Framework_Privileged_CommandClass c;
        c.name = QString::fromLatin1(QRV_Framework_Privileged_ClassNames[row]);
        c.commands = commands;
        auto calls = this->calls;
        const QString name = c.name;
        // The wrapper is installed just for a given init, so a class without one leaves no "init"
        // line in calls. The line is written before init runs, which is why a set-up that returns
        // false is recorded too.
        if (init) {
            c.init = [calls, name, init] {
                calls->append(QStringLiteral("init ") + name);
                return init();
            };
        }
        c.process = [calls, name, commands](const QVariantMap& request) -> QVariant {
            const QString command = request.value(QStringLiteral("Command")).toString();
            // An invalid QVariant says "not my command" and lets the search go on to the next
            // class. It is returned before the call is recorded, so a "process" line means that
            // this class answered.
            if (!commands.contains(command)) return QVariant();
            calls->append(QStringLiteral("process ") + name);
            return QVariantMap{{QStringLiteral("Answered by"), name}};
        };
        // May be empty; a refusal is then answered with the general reply, "Failed" set to true.
        c.refusedReply = refused;
        QRV_Framework_Privileged_RegisterClass(c);
        names << c.name;
    }
    // The registry outlives a single test, so a name left in it would turn up in the slots of the
    // next one.
    ~ClassFixture() {
        for (const QString& n : names)
            QRV_Framework_Privileged_UnregisterClass(n);
    }
};

// Carries this process's own pid but uid 1000, although the tests run as root: the number tells
// the requester apart from the service and returns in the refusal's log line.
QRV_Security::Subject someUser() {
    QRV_Security::Subject s;
    s.pid = getpid();
    s.uid = 1000;
    s.gid = 1000;
    return s;
}

TEST(PrivilegedService, AbsentRowsAreSkippedAndANoStopsTheSetUp) {
    {
        ClassFixture f;
        // Added in the order 8, 1, 4 on purpose: the calls below list row 1 before row 8, which
        // shows that the set-up walks the table and not the order of registration.
        f.add(8, {QStringLiteral("Find Preferred WLAN Networks")}, [] { return true; });
        f.add(1, {QStringLiteral("Load Driver")}, [] { return true; });
        f.add(4, {QStringLiteral("Save Data")}); // no set-up of its own
        // The slots point to classes they do not own. Declared after the fixture, they are gone
        // before it unregisters the classes.
        ClassSlots classSlots;
        ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
        // One slot per table row, filled or not, so an index into the slots is also a row number.
        ASSERT_EQ(int(classSlots.size()), QRV_Framework_Privileged_ClassCount);
        // Row 4 was set up as well, but has no init and therefore no line here.
        EXPECT_EQ(*f.calls,
                  (QStringList{QStringLiteral("init QRV_Framework_Privileged_Driver"),
                               QStringLiteral("init QRV_Framework_Privileged_FindPreferredNetworks")}));
        EXPECT_NE(classSlots[1], nullptr);
        EXPECT_NE(classSlots[4], nullptr);
        EXPECT_EQ(classSlots[6], nullptr); // no such class: skipped
        EXPECT_EQ(classSlots[7], nullptr);
        EXPECT_EQ(classSlots[10], nullptr);
    }
    {
        ClassFixture f;
        f.add(0, {QStringLiteral("Connect")}, [] { return true; });
        // Row 0 succeeds, row 1 says no and row 9 would succeed: the failure sits in the middle so
        // that both sides of it can be checked.
        f.add(1, {QStringLiteral("Load Driver")}, [] { return false; });
        f.add(9, {QStringLiteral("Store WLAN Password")}, [] { return true; });
        ClassSlots classSlots;
        EXPECT_FALSE(QRV_Framework_Privileged_SetupClasses(&classSlots));
        // Row 9 was never set up: the NO of row 1 stopped the walk.
        EXPECT_EQ(*f.calls, (QStringList{QStringLiteral("init QRV_Framework_Privileged_Connect"),
                                         QStringLiteral("init QRV_Framework_Privileged_Driver")}));
    }
}

TEST(PrivilegedService, TheLowerRowAnswersARequestTwoClassesKnow) {
    // A refusal inherited from the environment would stop the request before any class saw it.
    unsetenv("QRV_SIM_SECURITY_DENY");
    ClassFixture f;
    // Row 5 is registered first and knows the same command, so a search in order of registration
    // would give the wrong answer here.
    f.add(5, {QStringLiteral("Connect")});
    f.add(0, {QStringLiteral("Connect")});
    ClassSlots classSlots;
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    const QVariantMap reply = QRV_Framework_Privileged_HandleRequest(
        {{QStringLiteral("Command"), QStringLiteral("Connect")}}, classSlots, someUser());
    EXPECT_EQ(reply.value(QStringLiteral("Answered by")).toString(),
              QStringLiteral("QRV_Framework_Privileged_Connect"));
    // Row 5 would have left a second line had it been asked too: the search ends at the first
    // valid answer.
    EXPECT_EQ(*f.calls, QStringList{QStringLiteral("process QRV_Framework_Privileged_Connect")});
}

TEST(PrivilegedService, ARefusedRequestGetsTheCommandsFailureReplyAndALogLine) {
    LogCapture log;
    ClassFixture f;
    // Has no reply of its own for a refusal, so this command shows the general one, while
    // "Connect" below supplies its own.
    f.add(4, {QStringLiteral("Save Data")});
    // "Connect" answers an empty dictionary on failure.
    f.add(0, {QStringLiteral("Connect")}, {}, [](const QVariantMap&) { return QVariantMap(); });
    ClassSlots classSlots;
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));

    struct Case {
        const char* deny;
        const char* command;
        QVariantMap expected; // empty "Answered by": refused
        bool refused;
    };
    const QVariantMap failed{{QStringLiteral("Failed"), true}};
    // Each right is denied once against a command that needs it and once against one that does
    // not: without the admin right "Save Data" is refused and "Connect" still answered, and the
    // network right turns this around. The last case denies everything for a command no class
    // knows. It must be refused before the classes are searched, since a permitted request without
    // an answer ends the process.
    const Case cases[] = {
        {"system.privilege.admin", "Save Data", failed, true},
        {"system.privilege.admin",
         "Connect",
         {{QStringLiteral("Answered by"), QStringLiteral("QRV_Framework_Privileged_Connect")}},
         false},
        {"system.privilege.network", "Connect", QVariantMap(), true},
        {"system.privilege.network",
         "Save Data",
         {{QStringLiteral("Answered by"), QStringLiteral("QRV_Framework_Privileged_SaveData")}},
         false},
        {"*", "No Such Command", failed, true},
    };
    for (const Case& c : cases) {
        setenv("QRV_SIM_SECURITY_DENY", c.deny, 1);
        // Cleared so that an empty list speaks for this case alone. The log is not cleared, which
        // works because each command is refused just once in the table.
        f.calls->clear();
        const QVariantMap reply = QRV_Framework_Privileged_HandleRequest(
            {{QStringLiteral("Command"), QString::fromLatin1(c.command)}}, classSlots, someUser());
        // Compares the whole reply: a refused "Connect" must return a truly empty map, not one
        // with "Failed" in it.
        EXPECT_TRUE(QRV::equal(reply, c.expected))
            << c.deny << " " << c.command << ": " << qPrintable(QRV::description(reply));
        // A refused request never reaches its class.
        EXPECT_EQ(f.calls->isEmpty(), c.refused) << c.command;
        if (c.refused) {
            EXPECT_TRUE(log.contains(
                QRV_Log_Error, QStringLiteral("Refused \"%1\" for user 1000").arg(QLatin1String(c.command))))
                << c.command;
        }
    }
    // The variable belongs to the whole process and would deny the last case's rights, here all of
    // them, in later tests.
    unsetenv("QRV_SIM_SECURITY_DENY");
}

TEST(PrivilegedService, TheSimBackendReadsItsRefusalsFromTheTestsFile) {
    // With the variable gone, the file written below is the one source of refusals in this test.
    unsetenv("QRV_SIM_SECURITY_DENY");
    ClassFixture f;
    f.add(4, {QStringLiteral("Save Data")});
    ClassSlots classSlots;
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    const QString path = QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Security.plist"));
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QRV_PropertyList::writeFile(
        path, QVariantMap{{QStringLiteral("Denied Rights"),
                           QVariantList{QStringLiteral("system.privilege.admin")}}}));
    // The same request is sent twice with the same slots, and just the file changes in between. A
    // list of denied rights kept from the first request would make the second one fail.
    const QVariantMap request{{QStringLiteral("Command"), QStringLiteral("Save Data")}};
    EXPECT_TRUE(QRV::toBool(QRV_Framework_Privileged_HandleRequest(request, classSlots, someUser())
                                .value(QStringLiteral("Failed"))));
    // Both the second half of the test and its clean-up: without the file nothing is denied.
    QFile::remove(path);
    EXPECT_FALSE(QRV_Framework_Privileged_HandleRequest(request, classSlots, someUser())
                     .contains(QStringLiteral("Failed")));
}

TEST(PrivilegedService, ARequestNoClassAnswersEndsTheServiceAfterWritingIt) {
    unsetenv("QRV_SIM_SECURITY_DENY");
    // The statement runs in a child process, so ending the service there leaves this one alive. No
    // class is registered, so all slots are null and nothing can answer. The std::exit(0) is
    // reached only if the handler returns, and its code 0 would then fail the expected 1. The text
    // is looked for in the child's standard error.
    EXPECT_EXIT(
        {
            ClassSlots classSlots;
            QRV_Framework_Privileged_SetupClasses(&classSlots);
            QRV_Framework_Privileged_HandleRequest(
                {{QStringLiteral("Command"), QStringLiteral("Nobody Knows")},
                 {QStringLiteral("Password"), QStringLiteral("hunter2")}},
                classSlots, someUser());
            std::exit(0);
        },
        testing::ExitedWithCode(1), "Nobody Knows");
}

TEST(PrivilegedService, TheTableNamesFifteenClassesAndTheTestRowNeedsTheSimSwitch) {
    EXPECT_STREQ(QRV_Framework_Privileged_ClassNames[0], "QRV_Framework_Privileged_Connect");
    EXPECT_STREQ(QRV_Framework_Privileged_ClassNames[14], "QRV_Framework_Privileged_HuaweiHTTP_Switching");
    ClassSlots classSlots;
    // No switch file exists yet, so the slots match the table exactly, without the extra row.
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    EXPECT_EQ(int(classSlots.size()), QRV_Framework_Privileged_ClassCount);

    const QString path = QRV_Framework_Privileged_SimConfigurationPath();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_TRUE(QRV_PropertyList::writeFile(path, QVariantMap{{QStringLiteral("Test Commands"), true}}));
    // Fills the same vector again. Its size afterwards is the count plus one, so the set-up starts
    // afresh and does not append to the earlier slots.
    ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    ASSERT_EQ(int(classSlots.size()), QRV_Framework_Privileged_ClassCount + 1);
    EXPECT_EQ(classSlots.back()->name, QStringLiteral("QRV_Framework_Privileged_Echo"));

    // The switch means nothing on the real platform.
    setenv("QRV_PLATFORM", "linux", 1);
    EXPECT_FALSE(QRV_Framework_Privileged_TestCommandsEnabled());
    // Set before the file is removed: the check above had the switch still on, so the platform
    // alone made the answer false. The tests that follow need the simulated platform again.
    setenv("QRV_PLATFORM", "sim", 1);
    // Left in place, the file would give later tests one slot more than the table has rows.
    QFile::remove(path);
}

TEST(PrivilegedService, RightsFollowWhatACommandTouches) {
    // The built bundle describes devices whose drivers are "option", "qcserial" and "cdc_ether".
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    struct Case {
        QVariantMap request;
        const char* right;
    };
    // Takes a QVariant, not a string, so that a module name of the wrong type can be passed as
    // well.
    auto load = [](const QVariant& kext) { return QVariantMap{{"Command", "Load Driver"}, {"Kext", kext}}; };
    // The administrator's right is the fallback: an unknown, empty or missing command ends there,
    // and so does a driver command whose module is missing, is not a string or is not described.
    // Loading and unloading follow the same rule: "option" needs the network right both ways.
    // "../option" is compared as a whole and does not count as "option".
    const Case cases[] = {
        {{{"Command", "Connect"}}, "system.privilege.network"},
        {{{"Command", "Unload Driver"}, {"Kext", "option"}}, "system.privilege.network"},
        {{{"Command", "Unload Driver"}, {"Kext", "nf_tables"}}, "system.privilege.admin"},
        {{{"Command", "Unload Driver"}, {"Kext", "e1000"}}, "system.privilege.admin"},
        {{{"Command", "Unload Driver"}}, "system.privilege.admin"},
        {{{"Command", "Reenumerate Device"}, {"Path", "/sys/devices/x"}}, "system.privilege.network"},
        {{{"Command", "Config Ethernet"}}, "system.privilege.network"},
        {{{"Command", "Store WLAN Password"}, {"SSID", "Home"}}, "system.privilege.network.settings.system"},
        {{{"Command", "Switch HuaweiHTTP"}}, "system.privilege.network"},
        {{{"Command", "Save Data"}}, "system.privilege.admin"},
        {{{"Command", "Install Update"}}, "system.privilege.admin"},
        {{{"Command", "Save Update Data"}}, "system.privilege.admin"},
        {{{"Command", "Uninstall Application"}}, "system.privilege.admin"},
        {{{"Command", "Something New"}}, "system.privilege.admin"},
        {{{"Command", ""}}, "system.privilege.admin"},
        {{}, "system.privilege.admin"},
        // A described device's driver is the user's to load; any other module is an administrator's.
        {load("option"), "system.privilege.network"},
        {load("qcserial"), "system.privilege.network"},
        {load("cdc-ether"), "system.privilege.network"}, // the kernel's "-" and "_" are one
        {load("usb_storage"), "system.privilege.admin"},
        {load("../option"), "system.privilege.admin"},
        {load(qint64(1)), "system.privilege.admin"},
        {{{"Command", "Load Driver"}}, "system.privilege.admin"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QRV_Framework_Privileged_RequiredRight(c.request), QString::fromLatin1(c.right))
            << qPrintable(QRV::description(c.request));
}

// Starts with two descriptions that both count, then spoils one by its folder's owner and the
// other by its own mode, checking each time what becomes of the modules they name.
TEST(PrivilegedService, OnlyDescriptionsThatOnlyRootCanChangeMakeAModuleTheUsers) {
    TemporaryBundle bundle;
    const QString resources = bundle.path() + QStringLiteral("/Contents/Resources");
    const QString own = resources + QStringLiteral("/Drivers/Vendor");
    ASSERT_TRUE(QDir().mkpath(own));
    // Writes the smallest description that names one driver. The ASSERT inside leaves just this
    // lambda, which must therefore return void; the test itself goes on.
    auto write = [](const QString& path, const char* kext) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<Devices><Device Name=\"X\"><USB Vendor=\"0x1234\" Product=\"0x0001\"/>"
                           "<Drivers><Driver KEXT=\"") +
                kext + "\"/></Drivers></Device></Devices>");
    };
    write(resources + QStringLiteral("/Devices.xml"), "main_serial");
    write(own + QStringLiteral("/Devices.xml"), "vendor_serial");
    // Asks anew at each call. The owner and mode change between calls while the file contents stay
    // the same, so an answer kept from before would be wrong.
    auto right = [](const char* kext) {
        return QRV_Framework_Privileged_RequiredRight({{"Command", "Load Driver"}, {"Kext", kext}});
    };
    EXPECT_EQ(right("main_serial"), QStringLiteral("system.privilege.network"));
    EXPECT_EQ(right("vendor_serial"), QStringLiteral("system.privilege.network"));
    // A description another user could have written names nothing: its module needs an administrator.
    ASSERT_EQ(chown(QFile::encodeName(own).constData(), 65534, 65534), 0);
    // Just the folder changed hands and the file in it is still root's. That is enough, because
    // the owner of a folder can replace the files in it.
    EXPECT_EQ(right("vendor_serial"), QStringLiteral("system.privilege.admin"));
    // The vendor folder spoils its own description and leaves the one above it valid.
    EXPECT_EQ(right("main_serial"), QStringLiteral("system.privilege.network"));
    // The file keeps its owner, root, but everyone may now write to it, and that alone
    // disqualifies it.
    ASSERT_EQ(chmod(QFile::encodeName(resources + QStringLiteral("/Devices.xml")).constData(), 0666), 0);
    EXPECT_EQ(right("main_serial"), QStringLiteral("system.privilege.admin"));
}

TEST(PrivilegedService, SocketRulesForTheServiceRole) {
    // Tests run as root, so only the handle decides here.
    ASSERT_EQ(geteuid(), 0u) << "this test expects to run as root, as the tests do here";
    // A connected stream pair, the one kind of handle in this test that makes the process the
    // service.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    // A stream socket of the right family that waits for connections but has no peer, so it
    // differs from the accepted one in that single point.
    const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
    const sa_family_t family = AF_UNIX; // a family alone: the kernel chooses an abstract name
    // The length covers the family field and no path, which is how Linux is asked to choose the
    // name itself.
    ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&family), sizeof family), 0);
    ASSERT_EQ(listen(listening, 1), 0);
    int datagram[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, datagram), 0);
    const int unconnected = socket(AF_UNIX, SOCK_STREAM, 0);
    struct Case {
        QByteArray handle; // empty: unset
        bool service;
    };
    // Each rejected handle breaks one condition: set, a number to its last character, open, a
    // socket, of stream type, connected. With sv[0] equal to 5, for example, "5" is accepted and
    // "5x" is not.
    const Case cases[] = {
        {QByteArray(), false},
        {QByteArray::number(sv[0]), true},
        {QByteArray::number(sv[0]) + "x", false},
        {QByteArray::number(pipeFds[0]), false}, // not a socket
        {"999", false},                          // not open
        {QByteArray::number(listening), false},
        {QByteArray::number(datagram[0]), false},
        {QByteArray::number(unconnected), false},
    };
    for (const Case& c : cases) {
        if (c.handle.isEmpty())
            unsetenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
        else
            setenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE", c.handle.constData(), 1);
        // The two answers are not opposites. Unset gives false and false, an ordinary application;
        // the connected socket gives true and false; any other handle in the table gives false and
        // true, neither service nor application.
        EXPECT_EQ(QRV_Framework_Privileged_IsServiceProcess(), c.service) << c.handle.constData();
        // A root process handed any other handle is not the application either.
        EXPECT_EQ(QRV_Framework_Privileged_MustNotRunAsApplication(), !c.handle.isEmpty() && !c.service)
            << c.handle.constData();
    }
    // Left set, it would make later checks in this process take it for something other than the
    // application.
    unsetenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE");
    // Both ends were created here, so the peer's credentials are this process's own, which gives
    // known values to compare with.
    const QRV_Security::Subject peer = QRV_Framework_Privileged_PeerOf(sv[0]);
    EXPECT_EQ(peer.pid, getpid());
    EXPECT_EQ(peer.uid, getuid());
    for (int fd : {sv[0], sv[1], pipeFds[0], pipeFds[1]})
        close(fd);
}

TEST(PrivilegedLog, PasswordsAreMaskedAtAnyDepthAndLargeDataShortened) {
    // Printed in full as hexadecimal, these 5000 bytes would take 10000 characters, far more than
    // the limit of 1000 checked below.
    const QByteArray big(5000, '\x41');
    // Passwords stand at the top level, in a map within a map, and in a map within a list, once
    // under the longer key "AuthPassword". A masking that skips lists or compares just the exact
    // key would let one of them through.
    const QVariantMap request{
        {QStringLiteral("Command"), QStringLiteral("Connect")},
        {QStringLiteral("Password"), QStringLiteral("hunter2")},
        {QStringLiteral("Settings"),
         QVariantMap{
             {QStringLiteral("PPP"), QVariantMap{{QStringLiteral("AuthPassword"), QStringLiteral("s3cret")},
                                                 {QStringLiteral("AuthName"), QStringLiteral("web")}}},
             {QStringLiteral("List"),
              QVariantList{QVariantMap{{QStringLiteral("Password"), QStringLiteral("deep")}}}}}},
        {QStringLiteral("Data"), big},
        {QStringLiteral("Small"), QByteArray("\x01\x02", 2)},
    };
    const QString text = QRV::description(QRV_Framework_Privileged_LogValue(request));
    for (const char* secret : {"hunter2", "s3cret", "deep"})
        EXPECT_FALSE(text.contains(QLatin1String(secret))) << secret;
    // The neighbour of a masked password stays readable, so the masking works by key and does not
    // blank the whole map.
    EXPECT_TRUE(text.contains(QStringLiteral("web")));
    EXPECT_TRUE(text.contains(QStringLiteral("5000 bytes")));
    EXPECT_LT(text.size(), 1000);
    // Data this short is kept and printed byte by byte instead of being replaced by its size.
    EXPECT_TRUE(text.contains(QStringLiteral("<0102>")));
}

TEST(PrivilegedLog, RecordsCarryCStringsAndWholeSecondsAndAreLoggedUnderPrivilegedProcess) {
    // As strings and a fractional time, the form in which an entry is handed over before it
    // becomes a record.
    const QVariantMap forwarded{
        {QStringLiteral("Message"), QStringLiteral("Loading driver")},
        {QStringLiteral("Entry class"), qint64(2)},
        {QStringLiteral("Time"), 1700000000.75},
        {QStringLiteral("Function name"), QStringLiteral("QRV_Framework_Privileged_Driver::load")},
        {QStringLiteral("Source line"), qint64(42)},
        {QStringLiteral("Source file"), QStringLiteral("Privileged/QRV_Framework_Privileged_Driver")}};
    const QVariantMap frame = QRV_Framework_Privileged_LogFrame(forwarded);
    ASSERT_TRUE(QRV_Framework_Privileged_IsLogFrame(frame));
    const QVariantMap record = frame.value(QStringLiteral("Logging")).toMap();
    // The path has 42 characters; length 43 takes in the terminating zero byte, which belongs to
    // the record's form of a string.
    EXPECT_EQ(record.value(QStringLiteral("Source file")).toByteArray(),
              QByteArray("Privileged/QRV_Framework_Privileged_Driver", 43));
    EXPECT_TRUE(QRV::isData(record.value(QStringLiteral("Function name"))));
    // The time becomes an integer by cutting off the fraction: 1700000000.75 gives 1700000000,
    // where rounding would give 1700000001.
    EXPECT_TRUE(QRV::equal(record.value(QStringLiteral("Time")), qint64(1700000000)));
    EXPECT_TRUE(QRV::equal(record.value(QStringLiteral("Entry class")), qint64(2)));
    // The frame survives the wire.
    EXPECT_FALSE(QRV_PropertyList::toData(frame, QRV_PropertyList::Format::Binary).isEmpty());

    // Created after the frame has been built, so that the count of two below covers the two
    // records and nothing logged earlier.
    LogCapture log;
    QRV_Framework_Privileged_LogRecord(record);
    QVariantMap odd = record;
    odd.insert(QStringLiteral("Entry class"), qint64(77)); // a level outside the table is no crash
    QRV_Framework_Privileged_LogRecord(odd);
    std::lock_guard<std::mutex> lock(log.mutex);
    ASSERT_EQ(log.entries.size(), 2u);
    const QRV_Framework_Log_Entry& e = log.entries[0];
    EXPECT_EQ(e.threadName, QStringLiteral("Privileged Process"));
    // The zero byte carried in the record is gone again, otherwise this comparison would fail.
    EXPECT_EQ(e.file, QStringLiteral("Privileged/QRV_Framework_Privileged_Driver"));
    EXPECT_EQ(e.line, 42u);
    EXPECT_EQ(e.function, QStringLiteral("QRV_Framework_Privileged_Driver::load"));
    EXPECT_EQ(e.level, 2);
    EXPECT_EQ(e.time, 1700000000.0);
    EXPECT_EQ(e.message, QStringLiteral("Loading driver"));
    // Level 77 is logged as 5; the record is neither dropped nor passed on with a level the table
    // does not have.
    EXPECT_EQ(log.entries[1].level, 5);
}

TEST(PrivilegedDrivers, RootOwnsTheDriverFolderWithTheSpecifiedModes) {
    // Giving files to user 1234 and taking them back both need root.
    ASSERT_EQ(geteuid(), 0u);
    QTemporaryDir dir;
    const QString drivers = dir.filePath(QStringLiteral("Drivers"));
    ASSERT_TRUE(QDir().mkpath(drivers + QStringLiteral("/Vendor/Sub.kext/Contents")));
    // The owner is set to 1234 in each case, so that root's ownership afterwards can only come
    // from the call under test. As in any helper with ASSERTs, a failure leaves the lambda and not
    // the test.
    auto make = [](const QString& path, mode_t mode) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
        ASSERT_EQ(chmod(QFile::encodeName(path).constData(), mode), 0);
        ASSERT_EQ(chown(QFile::encodeName(path).constData(), 1234, 1234), 0);
    };
    // Executable for its owner alone, it is expected to end at 0755, while the plist below has no
    // execute bit and goes from 0666 to 0644: the mode a file gets depends on whether it could be
    // run before.
    make(drivers + QStringLiteral("/Vendor/tool"), 0700);
    make(drivers + QStringLiteral("/Vendor/Sub.kext/Contents/Info.plist"), 0666);
    // The link's target. Its mode and owner differ from what the walk hands out, so following the
    // link would show.
    make(dir.filePath(QStringLiteral("outside")), 0600);
    ASSERT_EQ(chmod(QFile::encodeName(drivers + QStringLiteral("/Vendor")).constData(), 0777), 0);
    ASSERT_EQ(chown(QFile::encodeName(drivers + QStringLiteral("/Vendor")).constData(), 1234, 1234), 0);
    // A link to a file outside the folder: neither it nor its target may change.
    ASSERT_EQ(symlink(QFile::encodeName(dir.filePath(QStringLiteral("outside"))).constData(),
                      QFile::encodeName(drivers + QStringLiteral("/Vendor/link")).constData()),
              0);

    QRV_Framework_FixDriverPermissions_Folder(drivers);

    struct Expect {
        QString path;
        mode_t mode;
        uid_t uid;
    };
    const Expect expected[] = {
        {drivers, 0755, 0},
        {drivers + QStringLiteral("/Vendor"), 0755, 0},
        {drivers + QStringLiteral("/Vendor/tool"), 0755, 0},
        {drivers + QStringLiteral("/Vendor/Sub.kext/Contents/Info.plist"), 0644, 0},
        {dir.filePath(QStringLiteral("outside")), 0600, 1234},
    };
    for (const Expect& e : expected) {
        // stat() follows links, so the target is checked under its own path and the link itself is
        // not examined.
        struct stat st {};
        ASSERT_EQ(stat(QFile::encodeName(e.path).constData(), &st), 0) << qPrintable(e.path);
        // The mask drops the file type and keeps the permission bits together with set-user-ID,
        // set-group-ID and sticky, so none of those may be left over either.
        EXPECT_EQ(st.st_mode & 07777, e.mode) << qPrintable(e.path);
        EXPECT_EQ(st.st_uid, e.uid) << qPrintable(e.path);
        // The group is compared with the user's number, since the test gives both the same value:
        // 0 and 0, or 1234 and 1234.
        EXPECT_EQ(st.st_gid, e.uid) << qPrintable(e.path);
    }
}

// Root walks the driver folder only when no one else can move it or a folder on its way: otherwise the
// walk changes nothing at all and says why.
TEST(PrivilegedDrivers, AFolderSomeoneElseCouldReplaceIsNotWalked) {
    ASSERT_EQ(geteuid(), 0u);
    struct Case {
        const char* name;
        const char* changed; // relative to the temporary folder
        mode_t mode;
        uid_t owner;
    };
    // Owner and mode are wrong one at a time: a folder of root's that everyone may write to, then
    // folders with a harmless mode that belong to a user. Either is enough to stop the walk, above
    // the driver folder or at it.
    const Case cases[] = {
        {"the folder above is writable by everyone", "Resources", 0777, 0},
        {"the folder above belongs to a user", "Resources", 0755, 1234},
        {"the driver folder belongs to a user", "Resources/Drivers", 0755, 1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so that the owner and mode set in one do not carry over to the next.
        QTemporaryDir dir;
        const QString drivers = dir.filePath(QStringLiteral("Resources/Drivers"));
        ASSERT_TRUE(QDir().mkpath(drivers));
        const QByteArray file = QFile::encodeName(drivers + QStringLiteral("/tool"));
        {
            QFile f(QFile::decodeName(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
        // A walk would turn this file into root's with mode 0755, as the test above shows for a
        // like one, so finding 0700 and 1234 afterwards proves that it was not touched.
        ASSERT_EQ(chmod(file.constData(), 0700), 0);
        ASSERT_EQ(chown(file.constData(), 1234, 1234), 0);
        const QByteArray changed = QFile::encodeName(dir.filePath(QString::fromLatin1(c.changed)));
        ASSERT_EQ(chmod(changed.constData(), c.mode), 0);
        ASSERT_EQ(chown(changed.constData(), c.owner, c.owner), 0);

        LogCapture log;
        QRV_Framework_FixDriverPermissions_Folder(drivers);
        struct stat st {};
        ASSERT_EQ(stat(file.constData(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        std::lock_guard<std::mutex> lock(log.mutex);
        // The walk gives up with one message for the whole folder, not one per file.
        ASSERT_EQ(log.entries.size(), 1u);
        EXPECT_EQ(log.entries[0].level, QRV_Log_Error);
        // The reason after the colon differs from case to case, so just the common beginning is
        // compared.
        EXPECT_TRUE(log.entries[0].message.startsWith(QStringLiteral("The driver folder is left as it is: ")))
            << qPrintable(log.entries[0].message);
    }
}

} // namespace
