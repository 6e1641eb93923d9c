// The PPP dial-up service commands: the proxy entity, the settings a "Connect" request becomes, the
// fields that are refused before anything is written, one service however often "Connect" comes, the
// modem script, "Uninstall", commit failures, and the same through the real privileged service (a
// forked application process whose peer credentials the service reads).
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetworkLinux.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "Platform/Network/QRV_PlatformPPP.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Privileged/QRV_Framework_Privileged_Connect.h"
#include "Privileged/QRV_Framework_Settings_CreateProxyDict.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include "support/PrivilegedServiceRun.h"
#include "support/TemporaryBundle.h"
#include "support/TestEnvironment.h"
#include "support/TestLogCapture.h"
#include "support/ValueAt.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A pseudo-terminal of this process, as the connection code makes one.
struct Pty {
    // -1 marks an end that was never opened. The destructor tests for >= 0 because 0 is itself a
    // valid descriptor.
    int master = -1;
    int slave = -1;
    QString path;
    // A failed open leaves the path empty instead of throwing, so users have to check it, as the
    // fixture's SetUp does.
    Pty() {
        // openpty takes no buffer length, so the array has to be large enough for the device name;
        // Linux names such as "/dev/pts/12" fit easily.
        char name[64] = {};
        if (::openpty(&master, &slave, name, nullptr, nullptr) == 0) path = QString::fromLatin1(name);
    }
    // Both ends stay open for the object's whole life. The device node goes away once the master
    // is closed, so the path may only be used while this object exists.
    ~Pty() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

TEST(PrivilegedProxy, ProxyTable) {
    // The keys expected in every row that yields a usable HTTP proxy host; such a row adds only
    // the host and, where one was readable, the port.
    const QVariantMap withHost{{"FTPPassive", 1},
                               {"HTTPEnable", 1},
                               {"ExcludeSimpleHostnames", 0},
                               {"ProxyAutoDiscoveryEnable", 0},
                               {"AppleProxyConfigurationSelected", 2}};
    // Works on a copy, so one row's additions never show up in the next. A key already present in
    // the base map is replaced.
    auto with = [&](const QVariantMap& extra) {
        QVariantMap m = withHost;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            m.insert(it.key(), it.value());
        return m;
    };
    const QVariantMap pac{
        {"FTPPassive", 1}, {"ProxyAutoConfigEnable", 1}, {"ProxyAutoConfigURLString", "http://p/x.pac"}};
    // A bad port costs only the port: "host:70000" is above 65535 and "host:80x" is no number, yet
    // both keep "host". A text without a host, ":8080", still counts as given, so the proxy file
    // beside it is ignored and only FTPPassive remains. The number 8080 counts as absent, and
    // there the proxy file is used.
    struct Case {
        QVariantMap request;
        QVariantMap expected;
    } cases[] = {
        {{{"HTTP Proxy", "host:8080"}}, with({{"HTTPProxy", "host"}, {"HTTPPort", 8080}})},
        {{{"HTTP Proxy", "host"}}, with({{"HTTPProxy", "host"}})},
        {{{"HTTP Proxy", "host:70000"}}, with({{"HTTPProxy", "host"}})},
        {{{"HTTP Proxy", "host:80x"}}, with({{"HTTPProxy", "host"}})},
        {{{"HTTP Proxy", ":8080"}, {"Proxy File", "http://p/x.pac"}}, {{"FTPPassive", 1}}},
        {{{"HTTP Proxy", "http://h:3128"}}, with({{"HTTPProxy", "h"}, {"HTTPPort", 3128}})},
        {{{"HTTP Proxy", "http://h"}}, with({{"HTTPProxy", "h"}})},
        {{{"Proxy File", "http://p/x.pac"}}, pac},
        {{{"HTTP Proxy", 8080}, {"Proxy File", "http://p/x.pac"}}, pac}, // not text: absent
        {{}, {{"FTPPassive", 1}}},
    };
    for (const auto& c : cases) {
        const QVariantMap proxies = QRV_Framework_Settings_CreateProxyDict(c.request);
        EXPECT_TRUE(QRV::equal(proxies, c.expected))
            << qPrintable(QRV::description(c.request)) << " gave " << qPrintable(QRV::description(proxies));
    }
}

// Runs requests in this process against a simulated network, with no socket or second process.
// Each test sends a request through run() or connect() and then reads the result back from the
// network object, the script file or the secret store.
class PrivilegedConnect : public testing::Test {
protected:
    // A fatal assertion here keeps the test body from running, so no test works with an empty
    // device path or unfilled command slots.
    void SetUp() override {
        ASSERT_FALSE(pty.path.isEmpty());
        // The same object is installed for the code under test and kept by the fixture, which lets
        // a test inject failures and read what was stored.
        network = std::make_shared<QRV_PlatformNetworkSim>(QRV_PlatformNetworkSim::defaultStorePath());
        QRV_PlatformNetwork::install(network);
        ASSERT_TRUE(QRV_Framework_Privileged_SetupClasses(&classSlots));
    }
    // Takes this test's network out of the global slot, so it does not stay installed once the
    // fixture is gone.
    void TearDown() override { QRV_PlatformNetwork::install(nullptr); }

    // The peer is this process itself, which also owns the fixture's pseudo-terminal. That makes
    // the default modem device acceptable, while one owned by another user is refused.
    QVariant run(const QVariantMap& request) {
        QRV_Security::Subject peer;
        peer.pid = getpid();
        peer.uid = getuid();
        peer.gid = getgid();
        return QRV_Framework_Privileged_HandleRequest(request, classSlots, peer);
    }
    // Starts from a request that is valid on its own, then lets the extra fields replace or extend
    // it. A reply that is no map turns into an empty one, so callers read "empty" as refused or
    // failed.
    QVariantMap connect(const QVariantMap& extra = {}) {
        QVariantMap request{{"Command", "Connect"}, {"Modem", pty.path}, {"Network", "Test"}};
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            request.insert(it.key(), it.value());
        return run(request).toMap();
    }
    // Reads the current preferences at each call. A missing service gives an empty map, which the
    // tests use to check for absence.
    QVariantMap service() { return valueAt(network->preferences(), "/NetworkServices/Test").toMap(); }
    QVariantList order() {
        return valueAt(network->preferences(), "/Sets/0/Network/Global/IPv4/ServiceOrder").toList();
    }
    QString script() const { return QRV_SystemPath("/Library/Modem Scripts/com.example.connecttest Script"); }
    // A missing script and an empty one both give empty bytes; tests that need the difference
    // check that the file exists.
    QByteArray readAllScript() const {
        QFile f(script());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Members are built in this order and destroyed in reverse, so the environment is in place
    // before the bundle and the terminal and outlasts both.
    TestEnvironment env;
    // The display name differs from the name on purpose: a result of "Test" cannot have come from
    // it. The identifier is also the stem of the script's file name in script().
    TemporaryBundle bundle{{{"CFBundleIdentifier", "com.example.connecttest"},
                            {"CFBundleName", "Test"},
                            {"CFBundleDisplayName", "Test Display"}}};
    Pty pty;
    std::shared_ptr<QRV_PlatformNetworkSim> network;
    std::vector<const QRV_Framework_Privileged_CommandClass*> classSlots;
};

TEST_F(PrivilegedConnect, TwoConnectsMakeOneServiceOnceInTheOrder) {
    // The count is taken first and compared as a difference, since earlier tests in the same
    // process may already have raised it.
    const int records = QRV_Framework_Privileged_Connect_RecordCount();
    const QVariantMap first = connect({{"User", "web"},
                                       {"Password", "s3cret"},
                                       {"DNS", QVariantList{"10.0.0.1"}},
                                       {"HTTP Proxy", "proxy.example.net:8080"},
                                       {"Force PAP/CHAP", 1},
                                       {"Idle Timeout", 600},
                                       {"Idle Disconnect", true},
                                       {"Override Primary", true}});
    // Carries only the command, modem and network, so any user, DNS or proxy setting found
    // afterwards would be left over from the first request.
    const QVariantMap second = connect();
    EXPECT_TRUE(QRV::equal(first, QVariantMap{{"Connection Name", "Test"}}))
        << qPrintable(QRV::description(first));
    EXPECT_TRUE(QRV::equal(second, QVariantMap{{"Connection Name", "Test"}}))
        << qPrintable(QRV::description(second));
    // The count goes up with each successful request, even when the service already exists.
    EXPECT_EQ(QRV_Framework_Privileged_Connect_RecordCount(), records + 2);
    // Appending without looking for an existing entry would give "Test" twice here.
    EXPECT_EQ(order(), QVariantList{"Test"});
    EXPECT_EQ(valueAt(network->preferences(), "/NetworkServices").toMap().keys(), QStringList{"Test"});
    // The second request's settings replaced the first's.
    EXPECT_FALSE(valueAt(service(), "/PPP/AuthName").isValid());
    EXPECT_FALSE(service().contains("DNS"));
    EXPECT_EQ(readAllScript(), QRV_Framework_Privileged_Connect_ModemScript());
}

TEST_F(PrivilegedConnect, RequestBecomesTheServiceSettings) {
    ASSERT_FALSE(connect({{"User", "web"},
                          {"Password", "s3cret"},
                          {"DNS", QVariantList{"10.0.0.1", "10.0.0.2"}},
                          {"HTTP Proxy", "proxy.example.net:8080"},
                          {"Force PAP/CHAP", 2},
                          {"Idle Timeout", 600},
                          {"Idle Disconnect", true},
                          {"Override Primary", true}})
                     .isEmpty());
    const QVariantMap s = service();
    // One input can feed several rows: "proxy.example.net:8080" is split into a host and a numeric
    // port, and the time-out of 600 appears beside a separate on/off value. Flags sent as true are
    // expected as the integer 1.
    struct Row {
        const char* path;
        QVariant value;
    } rows[] = {
        {"/UserDefinedName", "Test"},
        {"/PPP/UserDefinedName", "Test"},
        {"/PPP/AuthName", "web"},
        {"/PPP/CommRemoteAddress", "Test"},
        {"/PPP/AuthPassword", "Test"}, // the platform's reference to the secret, never the secret
        {"/PPP/AuthProtocol", QVariantList{"CHAP", "MSCHAP1", "MSCHAP2", "EAP"}},
        {"/PPP/DisconnectOnIdle", 1},
        {"/PPP/IdleReminder", 0},
        {"/PPP/DisconnectOnIdleTimer", 600},
        {"/PPP/CommRedialInterval", 5},
        {"/PPP/Logfile", QRV_SystemPath("/var/log/Kelvaro-PPP-Log")},
        {"/IPv4/ConfigMethod", "PPP"},
        {"/IPv4/OverridePrimary", 1},
        {"/Modem/ConnectionScript", "com.example.connecttest Script"},
        {"/Modem/DialMode", "WaitForDialTone"},
        {"/DNS/ServerAddresses", QVariantList{"10.0.0.1", "10.0.0.2"}},
        {"/Interface/Type", "PPP"},
        {"/Interface/SubType", "PPPSerial"},
        {"/Interface/Hardware", "Modem"},
        {"/Interface/DeviceName", pty.path},
        {"/Proxies/HTTPProxy", "proxy.example.net"},
        {"/Proxies/HTTPPort", 8080},
    };
    // Expectations rather than assertions, so one run reports every wrong path together with the
    // value found there.
    for (const auto& r : rows)
        EXPECT_TRUE(QRV::equal(valueAt(s, r.path), r.value))
            << r.path << ": " << qPrintable(QRV::description(valueAt(s, r.path)));

    // Without an idle time-out, no idle settings; without "Force PAP/CHAP", no protocol list.
    ASSERT_FALSE(connect({{"Force PAP/CHAP", 0}}).isEmpty());
    // toInt() gives 0 for a missing key as well, so these two checks accept either an absent key
    // or a stored 0. The two after them insist on absence.
    EXPECT_EQ(valueAt(service(), "/PPP/DisconnectOnIdle").toInt(), 0);
    EXPECT_EQ(valueAt(service(), "/PPP/IdleReminder").toInt(), 0);
    EXPECT_FALSE(valueAt(service(), "/PPP/DisconnectOnIdleTimer").isValid());
    EXPECT_FALSE(valueAt(service(), "/PPP/AuthProtocol").isValid());
}

TEST_F(PrivilegedConnect, UnsafeFieldsAreRefusedAndNothingChanges) {
    // A working service has to exist first; otherwise a refusal that erased or half rewrote the
    // settings would look the same as one that left them alone.
    ASSERT_FALSE(connect({{"User", "web"}}).isEmpty());
    const QVariantMap before = network->store();
    const QByteArray scriptBefore = readAllScript();
    Pty foreign;
    // Giving the device to another user needs root. The peer in run() keeps this process's own
    // uid, so the owner no longer matches the requester.
    ASSERT_EQ(::chown(QFile::encodeName(foreign.path).constData(), 4321, 4321), 0);
    // Each row spoils one field of an otherwise valid request, so the refusal can only be due to
    // that field. "/dev/pts/../../etc/passwd" starts like a terminal but resolves to /etc/passwd.
    // The device given as bytes has the right content and the wrong type. For "Force PAP/CHAP" the
    // other tests show 0, 1 and 2 accepted; these rows cover values just outside, a fraction and a
    // text.
    struct Case {
        const char* what;
        QVariantMap fields;
    } cases[] = {
        {"user with an option on a new line", {{"User", "web\nplugin x.so"}}},
        {"user with a quote", {{"User", "web\" plugin \"x.so"}}},
        {"password with a backslash", {{"Password", "a\\"}}},
        {"network with a carriage return", {{"Network", "a\rb"}}},
        {"device that is a file", {{"Modem", "/etc/passwd"}}},
        {"device with an option", {{"Modem", pty.path + " plugin x.so"}}},
        {"device climbing out", {{"Modem", "/dev/pts/../../etc/passwd"}}},
        {"device of another user", {{"Modem", foreign.path}}},
        {"device that is a number", {{"Modem", 136}}},
        {"device given as bytes", {{"Modem", pty.path.toUtf8()}}},
        {"DNS servers as one text", {{"DNS", "10.0.0.1"}}},
        {"DNS servers in a dictionary", {{"DNS", QVariantMap{{"First", "10.0.0.1"}}}}},
        {"DNS server that is no address", {{"DNS", QVariantList{"10.0.0.1\nplugin x.so"}}}},
        {"proxy host with a quote", {{"HTTP Proxy", "h\"ost:80"}}},
        {"proxy file that is no URL", {{"Proxy File", "javascript:alert(1)"}}},
        {"Force PAP/CHAP 3", {{"Force PAP/CHAP", 3}}},
        {"Force PAP/CHAP -1", {{"Force PAP/CHAP", -1}}},
        {"Force PAP/CHAP 1.5", {{"Force PAP/CHAP", 1.5}}},
        {"Force PAP/CHAP as text", {{"Force PAP/CHAP", "1"}}},
        {"negative idle time-out", {{"Idle Timeout", -5}}},
    };
    // Every row is compared with the same first snapshot, so a change made by one row also fails
    // those after it. The label tells which came first.
    for (const auto& c : cases) {
        EXPECT_TRUE(connect(c.fields).isEmpty()) << c.what;
        EXPECT_TRUE(QRV::equal(network->store(), before)) << c.what;
        EXPECT_EQ(readAllScript(), scriptBefore) << c.what;
    }
}

TEST_F(PrivilegedConnect, ThePasswordReachesNeitherTheLogNorTheConfiguration) {
    // Has to exist before the request, or messages logged during it would be missed.
    TestLogCapture log;
    ASSERT_FALSE(connect({{"User", "web"}, {"Password", "s3cret-word"}}).isEmpty());
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("s3cret-word")) << qPrintable(message);
    // Searches the raw bytes of the file, so the password is found wherever in the configuration
    // it might sit, not just under the expected key.
    QFile file(QRV_PlatformNetworkSim::defaultStorePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("s3cret-word"));
    // Shows that the password was kept and not simply dropped, which would have passed the checks
    // above. A secret that is not found becomes empty bytes and fails the comparison.
    EXPECT_EQ(QRV_Security::findSecret("Test PPP", "Test").value_or(QByteArray()), QByteArray("s3cret-word"));
}

TEST_F(PrivilegedConnect, FailedInstallLeavesNothingBehind) {
    // The failure comes at the commit, after the settings have been prepared, so nothing prepared
    // may remain visible in the preferences or as applied.
    network->setFailures({"Commit"});
    EXPECT_TRUE(connect().isEmpty());
    EXPECT_TRUE(service().isEmpty());
    EXPECT_TRUE(network->applied().isEmpty());

    // A configuration without a service order: nothing is stored.
    network->setFailures({});
    // The injected failure is cleared first, so only the missing order can make this request fail.
    // The set keeps its IPv4 dictionary but has no "ServiceOrder" in it.
    QVariantMap prefs = network->preferences();
    prefs["Sets"] = QVariantMap{
        {"0", QVariantMap{{"Network", QVariantMap{{"Global", QVariantMap{{"IPv4", QVariantMap()}}}}}}}};
    network->setStorePart("Preferences", prefs);
    EXPECT_TRUE(connect().isEmpty());
    // Compares the whole preferences, which also catches a service entry written before the
    // missing order was noticed.
    EXPECT_TRUE(QRV::equal(network->preferences(), prefs));
}

TEST_F(PrivilegedConnect, PPPIsOnlyForOurServiceOnceSetUp) {
    // pppd itself runs on the linux backend's peer files (PrivilegedPPPLinux_test.cpp).
    const QVariantMap notStarted{{"Started", false}};
    EXPECT_TRUE(QRV::equal(run({{"Command", "Start PPP"}, {"Connection Name", "Other"}}), notStarted))
        << "only the bundle's own service";
    EXPECT_TRUE(QRV::equal(run({{"Command", "Stop PPP"}, {"Connection Name", "Test"}}),
                           QVariantMap{{"Stopped", false}}));
    EXPECT_TRUE(QRV::equal(run({{"Command", "Start PPP"}, {"Connection Name", "Test"}}), notStarted))
        << "no service set up";
    // A peer file that this application's "Connect" did not write is not run either.
    const QString peer = QRV_PlatformNetworkLinux::peerPath("Test");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(peer).absolutePath()));
    QFile file(peer);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A plausible peer file that names a real terminal, so it is not turned down merely for being
    // empty or naming no device.
    file.write(pty.path.toUtf8() + "\nnoauth\n");
    file.close();
    EXPECT_TRUE(QRV::equal(run({{"Command", "Start PPP"}, {"Connection Name", "Test"}}), notStarted));
}

TEST_F(PrivilegedConnect, UninstallRemovesServiceAndScript) {
    // Nothing installed: the removal fails quietly, the reply is empty.
    EXPECT_TRUE(QRV::equal(run({{"Command", "Uninstall"}}), QVariantMap()));
    ASSERT_FALSE(connect().isEmpty());
    // Without this check, the final one could pass because the script had never been written.
    ASSERT_TRUE(QFileInfo::exists(script()));
    EXPECT_TRUE(QRV::equal(run({{"Command", "Uninstall"}}), QVariantMap()));
    EXPECT_TRUE(service().isEmpty());
    // The order is checked apart from the service: removing only the service would leave an entry
    // pointing at nothing.
    EXPECT_TRUE(order().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(script()));
}

TEST(PrivilegedConnectScript, LinesEndWithCarriageReturns) {
    const QByteArray script = QRV_Framework_Privileged_Connect_ModemScript();
    EXPECT_FALSE(script.contains('\n'));
    // Splitting gives one piece more than there are separators: eleven carriage returns make
    // twelve pieces, the last one empty. A final line without its ending would give eleven.
    const QList<QByteArray> lines = script.split('\r');
    ASSERT_EQ(lines.size(), 12); // eleven lines, each ended
    // Only the start of the two comment lines is fixed; their wording may change without breaking
    // the test.
    EXPECT_TRUE(lines[0].startsWith("! "));
    EXPECT_TRUE(lines[1].startsWith("! "));
    // Ten pieces remain after the two comments, and the last empty one is again the end of the
    // text, not a blank line.
    EXPECT_EQ(lines.mid(2), (QList<QByteArray>{"", "@ORIGINATE", "exit 0", "", "@HANGUP", "exit 0", "",
                                               "@ANSWER", "exit -6000", ""}));
}

// Through the real service: the built bundle's starter runs the application as root, which reads the
// requesting process from its socket.
TEST(PrivilegedConnectService, ConnectTwiceAndARefusedUser) {
    ASSERT_EQ(geteuid(), 0u) << "the privileged service runs as root, as the tests do here";
    // The checks below read the simulated store's file, so they mean something only when the
    // simulated network is the one in use.
    ASSERT_TRUE(QRV_PlatformIsSim());
    // Opens the file afresh at each call, so it sees what another process has written since the
    // last one.
    auto storeBytes = [] {
        QFile f(QRV_PlatformNetworkSim::defaultStorePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The body runs in the application process. Changes to captured variables would not come back
    // from there, so each result travels in the returned map and is checked afterwards in this
    // process.
    const PrivilegedServiceRun run = PrivilegedServiceRun::run([&] {
        // Opened inside the body so that the terminal belongs to the process that sends the
        // request.
        Pty pty;
        // No "Network" is given, so the name "Ambrel" expected in the replies cannot have come
        // from the request.
        const QVariantMap request{
            {"Command", "Connect"}, {"Modem", pty.path}, {"User", "web"}, {"Password", "pw"}};
        QVariantMap out;
        out.insert("First", QRV_Framework_Privileged_Execute(request));
        out.insert("Second", QRV_Framework_Privileged_Execute(request));
        // Taken after the second request, so the later comparison covers the refused one alone.
        const QByteArray store = storeBytes();
        QVariantMap refused = request;
        refused.insert("User", "web\nplugin x.so");
        out.insert("Refused", QRV_Framework_Privileged_Execute(refused));
        out.insert("Unchanged", storeBytes() == store);
        return out;
    });
    // An empty result means the body did not deliver its map; the process's output is then the
    // only clue to the reason.
    ASSERT_FALSE(run.out.isEmpty()) << run.process.standardOutput.constData()
                                    << run.process.standardError.constData();
    const QVariantMap named{{"Connection Name", "Ambrel"}};
    EXPECT_TRUE(QRV::equal(run.out.value("First"), named))
        << qPrintable(QRV::description(run.out.value("First")));
    EXPECT_TRUE(QRV::equal(run.out.value("Second"), named))
        << qPrintable(QRV::description(run.out.value("Second")));
    EXPECT_TRUE(QRV::equal(run.out.value("Refused"), QVariantMap()));
    EXPECT_TRUE(QRV::toBool(run.out.value("Unchanged")));

    // The service's configuration, as the application's own store of the same file reads it.
    QRV_PlatformNetworkSim store(QRV_PlatformNetworkSim::defaultStorePath());
    // A new object reads the file from disk, which shows that the service's changes were saved and
    // did not just live in its memory.
    EXPECT_EQ(valueAt(store.preferences(), "/Sets/0/Network/Global/IPv4/ServiceOrder").toList(),
              QVariantList{"Ambrel"});
    EXPECT_EQ(valueAt(store.preferences(), "/NetworkServices").toMap().keys(), QStringList{"Ambrel"});
    EXPECT_TRUE(QFileInfo::exists(store.modemScriptPath(QRV_Bundle::bundleIdentifier())));
}

} // namespace
