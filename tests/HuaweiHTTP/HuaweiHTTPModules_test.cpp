// The web-interface modules over a simulated web-interface modem plugged in as the device layer does it:
// what the modem node shows after the modem start, after "Set PIN" and "Set PUK", while the network is
// polled, and what placing a connection profile writes to the device.
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_CommandPackage.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_Modules.h"
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_SetProfile.h"
#include "support/TestLogCapture.h"
#include "support/WebModemRig.h"

#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Drives the modules by writing keys such as "Initialized" and "QRV SIM" to the modem node, by
// sending commands to the threads published there, and by moving the rig's clock on to the next
// poll. Results are read back from the node, from the requests the simulated modem recorded and
// from the captured log. Values that arrive on their own are waited for, while the effects of a
// command are checked as soon as it returns. The profile tests call the placement function
// directly and compare its writes and the default profile left behind.
class HuaweiHTTPModules : public ::testing::Test {
protected:
    // Runs once for the whole suite; the rigs themselves are made anew inside the tests, so no
    // modem state passes from one to the next.
    static void SetUpTestSuite() {
        QRV_Framework_HuaweiHTTP_RegisterModules();
        WebModemRig::SetUpClasses(true);
    }

    // Starts the modem and waits until its PIN state is published.
    static QRV_Framework_StorageRef plug(WebModemRig& rig) {
        EXPECT_TRUE(rig.start());
        const QRV_Framework_StorageRef node = rig.node();
        // The node is tested first, so a missing one fails here without being used. This has to be
        // EXPECT, since ASSERT cannot be used in a function that returns a value; the caller may
        // therefore get a null node after a failure.
        EXPECT_TRUE(node && webEventually([&] { return node->objectForKey("QRV CPIN").isValid(); }));
        return node;
    }

    // Waits until the key holds the value and gives false if it does not come in time. A value
    // already there passes at once, so this proves a change only where the earlier value was
    // different.
    static bool shows(const QRV_Framework_StorageRef& node, const char* key, const QVariant& value) {
        return webEventually([&] { return QRV::equal(node->objectForKey(key), value); });
    }

    // Sends a command to the modem's "QRV PIN Thread" and waits for its answer.
    static void sendToPINThread(WebModemRig& rig, const QVariantMap& command) {
        const auto thread = QRV::objectAs<QRV_Framework_Thread>(rig.node()->objectForKey("QRV PIN Thread"));
        ASSERT_TRUE(thread);
        // Callers look at the node and the recorded requests right after this returns, so the
        // command has to be finished by then.
        rig.client()->run([&] { thread->QRV_Framework_Thread_RunCommand(command); });
    }

    // The children of a POSTed request, name=text, in order.
    static QStringList requestFields(const TestHttpServer::Request& request) {
        QStringList fields;
        // The end tag must repeat the name and the text may hold no "<", so an element with
        // children does not match and only the innermost ones are listed. From
        // <request><OperateType>0</OperateType></request> comes just "OperateType=0".
        const QRegularExpression element(QStringLiteral("<(\\w+)>([^<]*)</\\1>"));
        for (auto it = element.globalMatch(QString::fromUtf8(request.body)); it.hasNext();) {
            const auto match = it.next();
            fields << match.captured(1) + "=" + match.captured(2);
        }
        return fields;
    }
};

TEST_F(HuaweiHTTPModules, PlugPublishesIdentityCountersThenPINState) {
    WebModemRig rig;
    const auto watcher = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef all;
    // Subscribed before the modem starts, so that the very first values are seen as well, and on
    // the watcher's own thread.
    watcher->run(
        [&] { all = QRV_Framework_Storage::Class_GetNode("/Modems")->SubscribeForChildren(QString()); });

    const QRV_Framework_StorageRef node = plug(rig);
    ASSERT_TRUE(shows(node, "QRV CPIN", 2));
    // From here on the values are read without waiting: they must already be there once the PIN
    // state is published.
    EXPECT_EQ(node->objectForKey("Initialized"), QVariant(true));
    EXPECT_EQ(node->objectForKey("QRV CGMI"), QVariant("Huawei"));
    EXPECT_EQ(node->objectForKey("QRV CGMM"), QVariant("E3131"));
    EXPECT_EQ(node->objectForKey("QRV IMEI"), QVariant("863781010123456"));
    EXPECT_EQ(node->objectForKey("QRV Serial Number"), QVariant("G4PDW16A12345678"));
    EXPECT_EQ(node->objectForKey("QRV Hardware Version"), QVariant("CH2E3131SM"));
    EXPECT_EQ(node->objectForKey("QRV CGMR"), QVariant("21.158.13.00.609"));
    // The test bundle's phone table does not list the device: its record carries the names it was
    // looked up by.
    EXPECT_TRUE(QRV::equal(node->objectForKey("QRV UQE Phone"),
                           QVariantMap{{"CGMM", "E3131"}, {"CGMI", "Huawei"}, {"UQE ID", qint64(999999)}}))
        << QRV::description(node->objectForKey("QRV UQE Phone")).toStdString();
    // Used is the maximum less the tries the device says are left: 3 left of 3 gives 0.
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 0}}));
    EXPECT_EQ(node->objectForKey("QRV PUK Count"), QVariant(QVariantMap{{"Max", 10}, {"Used", 0}}));

    // A second read with one try used: the counters change, "ready" is not told again.
    rig.modem.set("api/pin/status", "SimPinTimes", "2");
    // Taking "Initialized" away and setting it again makes the modules read the PIN status anew.
    // With 2 tries left of 3, Used becomes 3 - 2 = 1.
    node->setObject(false, "Initialized");
    node->setObject(true, "Initialized");
    ASSERT_TRUE(shows(node, "QRV PIN Count", QVariantMap{{"Max", 3}, {"Used", 1}}));
    watcher->drain();

    QStringList order;
    for (const auto& notification : watcher->notifications()) {
        // Keeps the PIN state and both counters as "key=value" in the order of their arrival, so
        // that positions can be compared below.
        if (notification.element == "QRV CPIN" || notification.element.endsWith("Count"))
            order << notification.element + "=" + QRV::description(notification.value);
    }
    // The status was read twice, but the state was 2 both times, so it is announced only once.
    EXPECT_EQ(order.filter("QRV CPIN").size(), 1) << order.join(", ").toStdString();
    // indexOf finds the first match, so the counters of the first read are compared with the
    // single PIN state. Whoever wakes on "ready" can then read the counters straight away.
    EXPECT_LT(order.indexOf(QRegularExpression("QRV PIN Count.*")), order.indexOf("QRV CPIN=2"));
    EXPECT_LT(order.indexOf(QRegularExpression("QRV PUK Count.*")), order.indexOf("QRV CPIN=2"));
    all.reset();
    watcher->stop();
}

TEST_F(HuaweiHTTPModules, FailedStatusReadIsUnknownNotNoSIM) {
    WebModemRig rig;
    rig.modem.answerError("api/pin/status", WebModemSimulator::kErrorUnknown);
    rig.modem.answerError("api/device/information", WebModemSimulator::kErrorUnknown);
    const QRV_Framework_StorageRef node = plug(rig);
    // 0 stands for a state that could not be read. It must differ from the 1 seen at the end of
    // this test, which is what a device reporting no SIM gives.
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(0));
    // A failed read leaves the counter out altogether, since a made-up one would look like a real
    // number of tries.
    EXPECT_FALSE(node->objectForKey("QRV PIN Count").isValid());
    // The identity read failed; the modem counts as initialised all the same.
    EXPECT_EQ(node->objectForKey("Initialized"), QVariant(true));
    EXPECT_FALSE(node->objectForKey("QRV CGMM").isValid());
    // The record still has the maker, which is known without the identity read; only the model is
    // left out.
    EXPECT_TRUE(QRV::equal(node->objectForKey("QRV UQE Phone"),
                           QVariantMap{{"CGMI", "Huawei"}, {"UQE ID", qint64(999999)}}))
        << QRV::description(node->objectForKey("QRV UQE Phone")).toStdString();

    // Error 0 lets the simulated modem answer normally again. The next read then finds state 255
    // and the node goes from 0 to 1.
    rig.modem.answerError("api/pin/status", 0);
    rig.modem.set("api/pin/status", "SimState", "255");
    node->setObject(false, "Initialized");
    node->setObject(true, "Initialized");
    EXPECT_TRUE(shows(node, "QRV CPIN", 1));
}

TEST_F(HuaweiHTTPModules, SetPINUnlocksAndThePINStaysOutOfTheLog) {
    WebModemRig rig;
    rig.modem.set("api/pin/status", "SimState", "260");
    rig.modem.setPIN("4826", "12345678");
    const QRV_Framework_StorageRef node = plug(rig);
    // State 260 is shown as 3, the SIM waiting for its PIN.
    ASSERT_TRUE(shows(node, "QRV CPIN", 3));

    // Capturing starts after the modem is up, so the log holds the two PIN commands and not the
    // start.
    TestLogCapture log;
    // A wrong PIN first: the state must stay at 3 and one try must show as used.
    sendToPINThread(rig, QRV_Framework_MakeCommand("Set PIN", "PIN", QStringLiteral("1111")));
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(3));
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 1}}));

    sendToPINThread(rig, QRV_Framework_MakeCommand("Set PIN", "PIN", QStringLiteral("4826")));
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(2));
    // The right PIN gives the tries back, so Used falls from 1 to 0.
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 0}}));

    const auto writes = rig.modem.requests("api/pin/operate");
    ASSERT_EQ(writes.size(), 2);
    // Unlocking sends operation 0 with the PIN alone; the second recorded write is the one with
    // the right PIN.
    EXPECT_EQ(requestFields(writes[1]), QStringList({"OperateType=0", "CurrentPin=4826"}));
    // The word boundaries keep the digits from matching inside a longer number. The wrong PIN is
    // looked for too, as it may be a near miss of the real one.
    const QRegularExpression secret(QStringLiteral("\\b(4826|1111)\\b"));
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains(secret)) << message.toStdString();
    EXPECT_GT(log.count("api/pin/operate"), 0); // the exchange is logged, masked
}

TEST_F(HuaweiHTTPModules, ATechnologyChoiceIsAnsweredWithoutAnError) {
    // The application applies the user's technology choice to whichever modem is current; a web-interface
    // modem chooses its radio technology in its own settings.
    WebModemRig rig;
    const QRV_Framework_StorageRef node = plug(rig);
    const auto thread = QRV::objectAs<QRV_Framework_Thread>(node->objectForKey("QRV Combined Device Thread"));
    ASSERT_TRUE(thread);
    TestLogCapture log;
    bool answered = false;
    rig.client()->run([&] {
        // The leading zero makes 032 an octal literal, so the value sent is 3 * 8 + 2 = 26.
        thread->QRV_Framework_Thread_RunCommand(
            QRV_Framework_MakeCommand("ConfigureTechnology", "Technology", QRV::number(qint64(032))));
        answered = true;
    });
    // The flag is set only after the command has returned, so it shows that the thread took the
    // command and came back.
    EXPECT_TRUE(answered);
    EXPECT_TRUE(log.messages(QRV_Log_Error).isEmpty())
        << log.messages(QRV_Log_Error).join("\n").toStdString();
}

TEST_F(HuaweiHTTPModules, SetPUKSendsTheNewPINTwiceAndThePUK) {
    WebModemRig rig;
    rig.modem.set("api/pin/status", "SimState", "261");
    rig.modem.set("api/pin/status", "SimPinTimes", "0");
    rig.modem.set("api/pin/status", "SimPukTimes", "9");
    const QRV_Framework_StorageRef node = plug(rig);
    // State 261 is shown as 4, the SIM waiting for its PUK.
    ASSERT_TRUE(shows(node, "QRV CPIN", 4));
    // 9 tries left of 10 make one used.
    EXPECT_EQ(node->objectForKey("QRV PUK Count"), QVariant(QVariantMap{{"Max", 10}, {"Used", 1}}));

    sendToPINThread(rig, QRV_Framework_MakeCommand("Set PUK", "PUK", QStringLiteral("12345678"), "PIN",
                                                   QStringLiteral("4321")));
    const auto writes = rig.modem.requests("api/pin/operate");
    ASSERT_EQ(writes.size(), 1);
    // Operation 4 carries the new PIN in both CurrentPin and NewPin, then the PUK. The list keeps
    // the order of the elements, so that is checked as well.
    EXPECT_EQ(requestFields(writes[0]),
              QStringList({"OperateType=4", "CurrentPin=4321", "NewPin=4321", "PukCode=12345678"}));
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(2));
}

TEST_F(HuaweiHTTPModules, MalformedPINsAndPUKsNeverReachTheDevice) {
    struct Case {
        const char* what;
        QVariantMap command;
    };
    const auto setPIN = [](const QString& pin) { return QRV_Framework_MakeCommand("Set PIN", "PIN", pin); };
    const auto setPUK = [](const QString& puk, const QString& pin) {
        return QRV_Framework_MakeCommand("Set PUK", "PUK", puk, "PIN", pin);
    };
    // Each entry breaks one rule of length or digits, or leaves the PIN out. The fourth would, if
    // pasted into the request as it is, close CurrentPin and open a second OperateType holding 4,
    // the operation for a PUK. The last one has a good PUK, which shows that the PIN beside it is
    // checked too.
    const Case cases[] = {
        {"PIN of three digits", setPIN("123")},
        {"PIN of nine digits", setPIN("123456789")},
        {"PIN with a letter", setPIN("12a4")},
        {"PIN closing the element", setPIN("1234</CurrentPin><OperateType>4")},
        {"no PIN at all", QRV_Framework_MakeCommand("Set PIN")},
        {"PUK of seven digits", setPUK("1234567", "4321")},
        {"PUK with a quote", setPUK("1234567\"", "4321")},
        {"good PUK, PIN too short", setPUK("12345678", "432")},
    };
    // One rig serves all the cases, since a refused command must leave the modem just as it was,
    // still at 4.
    WebModemRig rig;
    rig.modem.set("api/pin/status", "SimState", "261");
    rig.modem.set("api/pin/status", "SimPinTimes", "0");
    const QRV_Framework_StorageRef node = plug(rig);
    ASSERT_TRUE(shows(node, "QRV CPIN", 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case, so that exactly one "refused" belongs to exactly one
        // command.
        TestLogCapture log;
        // Recorded requests pile up over the cases, so the count before the command is kept and
        // one more is expected after it.
        const qsizetype reads = rig.modem.requests("api/pin/status").size();
        sendToPINThread(rig, c.command);
        // Refused, and the state read again so that whoever asked for the PIN asks again.
        EXPECT_EQ(log.count("refused"), 1);
        EXPECT_EQ(rig.modem.requests("api/pin/status").size(), reads + 1);
        EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(4));
    }
    EXPECT_TRUE(rig.modem.requests("api/pin/operate").isEmpty());

    // A well-formed PUK still goes out.
    sendToPINThread(rig, setPUK("12345678", "4321"));
    // The list was empty after all the refusals, so the only write in it is this one.
    EXPECT_EQ(rig.modem.requests("api/pin/operate").size(), 1);
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(2));
}

TEST_F(HuaweiHTTPModules, PollingPublishesTheNetworkWhileTheSIMIsReady) {
    WebModemRig rig;
    const QRV_Framework_StorageRef node = plug(rig);
    // A ready PIN state does not start the polling by itself; that waits for "QRV SIM" to become
    // 3.
    EXPECT_TRUE(rig.modem.requests("api/net/csps_state").isEmpty());

    node->setObject(3, "QRV SIM");
    ASSERT_TRUE(shows(node, "QRV CREG", 1));
    EXPECT_EQ(node->objectForKey("QRV Original CREG"), QVariant(1));
    EXPECT_TRUE(
        shows(node, "QRV COPS",
              QVariantMap{
                  {"Name", "Simulated Net"}, {"Short Name", "SimNet"}, {"IMSI", "26201"}, {"Protocol", 16}}));
    EXPECT_TRUE(shows(node, "QRV CSQ", QVariantMap{{"Percent", 0.8}}));
    EXPECT_TRUE(shows(node, "QRV Network Type", 16));
    EXPECT_TRUE(shows(node, "QRV HuaweiHTTP Connection Status", 902));

    // The four texts are put into the modem's answers; the three numbers are what the node must
    // show after the next poll.
    struct Step {
        const char *cs, *ps, *signal, *type;
        int creg;
        double percent;
        int networkType;
    };
    // States 0 and 5 give 5, 1 and 5 give 2, and 0 and 0 give 0. The signal is a percentage held
    // between 0 and 100: 120 becomes 1.0, -5 becomes 0.0 and 45 becomes 0.45. Types 9 and 7 are
    // shown as 20 and 19.
    const Step steps[] = {
        {"0", "5", "120", "9", 5, 1.0, 20},
        {"1", "5", "-5", "", 2, 0.0, 0}, // no operator read at 2: the type falls back to 0
        {"0", "0", "45", "7", 0, 0.45, 19},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(testing::Message() << step.cs << "," << step.ps);
        rig.modem.set("api/net/csps_state", "csstate", step.cs);
        rig.modem.set("api/net/csps_state", "psstate", step.ps);
        rig.modem.set("api/monitoring/status", "SignalStrength", step.signal);
        rig.modem.set("api/monitoring/status", "CurrentNetworkType", step.type);
        // The new answers have to be in place before the clock moves, because moving it brings on
        // the poll that reads them. No real time has to pass.
        rig.clock->advance(2000);
        EXPECT_TRUE(shows(node, "QRV CREG", step.creg));
        EXPECT_TRUE(shows(node, "QRV CSQ", QVariantMap{{"Percent", step.percent}}));
        EXPECT_TRUE(shows(node, "QRV Network Type", step.networkType));
    }
    // At 0 the operator is not read, and the record goes.
    EXPECT_FALSE(node->objectForKey("QRV COPS").isValid());

    // One of the two states is registered again, so the operator is read once more and its record
    // comes back.
    rig.modem.set("api/net/csps_state", "csstate", "1");
    rig.clock->advance(2000);
    ASSERT_TRUE(
        shows(node, "QRV COPS",
              QVariantMap{
                  {"Name", "Simulated Net"}, {"Short Name", "SimNet"}, {"IMSI", "26201"}, {"Protocol", 16}}));

    // Without a ready SIM nothing the polls read stays, as with AT modems.
    node->setObject(1, "QRV SIM");
    // The keys have to be gone, not set to 0, so an invalid value is waited for. Each one may
    // disappear at its own moment.
    for (const char* key : {"QRV CREG", "QRV Original CREG", "QRV COPS", "QRV CSQ", "QRV Network Type"}) {
        SCOPED_TRACE(key);
        EXPECT_TRUE(webEventually([&] { return !node->objectForKey(key).isValid(); }));
    }
}

TEST_F(HuaweiHTTPModules, AnswersWithBrokenMarkupAreRead) {
    WebModemRig rig;
    // An unclosed root; an end tag that does not match; a Latin-1 byte in an answer that says UTF-8.
    rig.modem.answerRaw("api/pin/status",
                        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><SimState>257</SimState>"
                        "<SimPinTimes>2</SimPinTimes><SimPukTimes>10</SimPukTimes>");
    // The wrong end tag must not hide the element after it: the 1 in psstate is what gives the
    // registration state expected below.
    rig.modem.answerRaw("api/net/csps_state", "<response><csstate>0</cstate><psstate>1</psstate></response>");
    rig.modem.answerRaw(
        "api/net/current-plmn",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><FullName>T\xe9l\xe9 Net</FullName>"
        "<ShortName>TN</ShortName><Numeric>20801</Numeric><Rat>2</Rat></response>");
    const QRV_Framework_StorageRef node = plug(rig);
    // The counters and the state come from the answer whose root is never closed; 2 tries left of
    // 3 make one used.
    EXPECT_EQ(node->objectForKey("QRV CPIN"), QVariant(2));
    EXPECT_EQ(node->objectForKey("QRV PIN Count"), QVariant(QVariantMap{{"Max", 3}, {"Used", 1}}));

    node->setObject(3, "QRV SIM");
    EXPECT_TRUE(shows(node, "QRV CREG", 1));
    // The Latin-1 bytes must come out as the letters they stand for, although the answer calls
    // itself UTF-8, and the elements after them must still be read.
    EXPECT_TRUE(shows(node, "QRV COPS",
                      QVariantMap{{"Name", QString::fromUtf8("Télé Net")},
                                  {"Short Name", "TN"},
                                  {"IMSI", "20801"},
                                  {"Protocol", 16}}));
}

TEST_F(HuaweiHTTPModules, WithoutRegistrationStatesTheIMSIDecides) {
    WebModemRig rig;
    rig.modem.answerError("api/net/csps_state", WebModemSimulator::kErrorUnknown);
    const QRV_Framework_StorageRef node = plug(rig);
    // The IMSI is set before "QRV SIM", because the latter starts the polls and the first one
    // already needs something to compare with. It begins with 26201, the code of the simulated
    // network, so the state is 1.
    node->setObject(QStringLiteral("262011234567890"), "QRV Original CIMI");
    node->setObject(3, "QRV SIM");
    EXPECT_TRUE(shows(node, "QRV CREG", 1));

    // 26202 is not how the IMSI begins, so the modem counts as registered in a foreign network and
    // the state becomes 5.
    rig.modem.set("api/net/current-plmn", "Numeric", "26202");
    rig.clock->advance(2000);
    EXPECT_TRUE(shows(node, "QRV CREG", 5));

    // With neither the registration states nor the operator to go by, the state falls back to 2
    // and the old operator record must not stay.
    rig.modem.answerError("api/net/current-plmn", WebModemSimulator::kErrorUnknown);
    rig.clock->advance(2000);
    EXPECT_TRUE(shows(node, "QRV CREG", 2));
    EXPECT_TRUE(webEventually([&] { return !node->objectForKey("QRV COPS").isValid(); }));
}

// --- Profile placement
// ---------------------------------------------------------------------------------------

struct PlacementCase {
    // Put into the trace, so that a failure says which case it belongs to.
    const char* name;
    QList<WebModemSimulator::Profile> stored;
    // Index of the default profile before the call, counted from 1; 0 where nothing is stored.
    int current;
    // How many profiles the modem can hold. The cases called full store two with a limit of 2.
    int maxProfiles;
    QVariantMap profile;
    // The result expected from the placement function; where it is false, one error must be logged
    // as well.
    bool placed;
    QStringList writes; // "Modify/Index/Name" of each profile write, "SetDefault=n" of a default write
    int currentAfter;
};

// Turns the recorded profile writes into short texts in the order they were sent. A request with
// Modify 2, Index 2 and Name Web becomes "Modify 2/2/Web".
QStringList profileWrites(const WebModemSimulator& modem) {
    QStringList writes;
    const QRegularExpression field(QStringLiteral("<(\\w+)>([^<]*)</\\1>"));
    for (const auto& request : modem.requests("api/dialup/profiles")) {
        // The list is read from the same address, so anything but a POST is passed over.
        if (request.method != "POST") continue;
        QMap<QString, QString> fields;
        for (auto it = field.globalMatch(QString::fromUtf8(request.body)); it.hasNext();) {
            const auto match = it.next();
            fields.insert(match.captured(1), match.captured(2));
        }
        // A write with Modify 0 changes no profile and only names the default, so it is told by
        // that number alone.
        if (fields.value("Modify") != "0")
            writes << QStringLiteral("Modify %1/%2/%3")
                          .arg(fields.value("Modify"), fields.value("Index"), fields.value("Name"));
        else
            writes << QStringLiteral("SetDefault=%1").arg(fields.value("SetDefault"));
    }
    return writes;
}

TEST_F(HuaweiHTTPModules, ProfilePlacement) {
    using Sim = WebModemSimulator;
    // The profile most cases ask for. The nameless one below has the same APN, so that only the
    // choice of a name differs.
    const QVariantMap web{{"Name", "Web"}, {"GPRS", QVariantMap{{"APN", "internet"}}}};
    const QVariantMap nameless{{"GPRS", QVariantMap{{"APN", "internet"}}}};
    const Sim::Profile storedWeb = Sim::makeProfile(1, "Web", "internet");
    // Modify 2 changes the profile at its index and Modify 1 adds one. A writable profile of the
    // same name is changed in place; otherwise a new one is tried. On a full modem adding is tried
    // with index 0 and then with 3, one past the two stored. Only after that may a stored profile
    // be overwritten, if it is invalid or has the same APN and credentials. SetDefault follows
    // only where the placed profile is not the default yet.
    const PlacementCase cases[] = {
        {"identical profile already the default", {storedWeb}, 1, 8, web, true, {}, 1},
        {"identical profile, another default",
         {Sim::makeProfile(1, "Home", "home.apn"), Sim::makeProfile(2, "Web", "internet")},
         1,
         8,
         web,
         true,
         {"SetDefault=2"},
         2},
        {"same name, other APN: updated in place",
         {Sim::makeProfile(1, "Home", "home.apn"), Sim::makeProfile(2, "Web", "old.apn")},
         1,
         8,
         web,
         true,
         {"Modify 2/2/Web", "SetDefault=2"},
         2},
        {"same name on a read-only profile: a new one",
         {Sim::makeProfile(1, "Web", "old.apn", true)},
         1,
         8,
         web,
         true,
         {"Modify 1/0/Web", "SetDefault=2"},
         2},
        {"nameless: named after the IMSI",
         {},
         0,
         8,
         nameless,
         true,
         {"Modify 1/0/QRV 262011234567890", "SetDefault=1"},
         1},
        {"name of 40 characters: cut to 32",
         {storedWeb},
         1,
         8,
         QVariantMap{{"Name", QString(40, 'x')}, {"GPRS", QVariantMap{{"APN", "internet"}}}},
         true,
         {"Modify 1/0/" + QString(32, 'x'), "SetDefault=2"},
         2},
        {"APN of 40 characters: refused",
         {storedWeb},
         1,
         8,
         QVariantMap{{"Name", "Web"}, {"GPRS", QVariantMap{{"APN", QString(40, 'a')}}}},
         false,
         {},
         1},
        {"password of 33 characters: refused",
         {storedWeb},
         1,
         8,
         QVariantMap{{"Name", "Web"},
                     {"GPRS", QVariantMap{{"APN", "internet"}, {"Password", QString(33, 'p')}}}},
         false,
         {},
         1},
        {"full, the user's own profile of the same APN with other credentials: left alone",
         {Sim::makeProfile(1, "Home", "home.apn"),
          Sim::makeProfile(2, "Mine", "internet", false, "me", "secret")},
         1,
         2,
         web,
         false,
         {"Modify 1/0/Web", "Modify 1/3/Web"},
         1},
        {"full, a profile of the same APN and credentials: updated",
         {Sim::makeProfile(1, "Home", "home.apn"), Sim::makeProfile(2, "Old name", "internet")},
         1,
         2,
         web,
         true,
         {"Modify 1/0/Web", "Modify 1/3/Web", "Modify 2/2/Web", "SetDefault=2"},
         2},
        {"full of the user's own profiles: refused",
         {Sim::makeProfile(1, "Home", "home.apn"), Sim::makeProfile(2, "Work", "work.apn")},
         1,
         2,
         web,
         false,
         {"Modify 1/0/Web", "Modify 1/3/Web"},
         1},
        {"full, one invalid: that one is used",
         {Sim::makeProfile(1, "Home", "home.apn"), Sim::makeProfile(2, "Gone", "x", false, {}, {}, false)},
         1,
         2,
         web,
         true,
         {"Modify 1/0/Web", "Modify 1/3/Web", "Modify 2/2/Web", "SetDefault=2"},
         2},
    };
    for (const PlacementCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so the recorded writes begin empty and indexes do not depend on
        // the case before.
        WebModemRig rig;
        rig.modem.setProfiles(c.stored, c.current, c.maxProfiles);
        const QRV_Framework_StorageRef node = plug(rig);
        // The nameless profile takes its name from this value: "QRV " and the IMSI.
        node->setObject(QStringLiteral("262011234567890"), "QRV CIMI");
        TestLogCapture log;
        // Starts as the opposite of what is expected, so a call that never ran cannot pass.
        bool placed = !c.placed;
        rig.client()->run([&] { placed = QRV_Framework_HuaweiHTTP_SetProfile(c.profile); });
        EXPECT_EQ(placed, c.placed);
        EXPECT_EQ(profileWrites(rig.modem), c.writes);
        // Checked on the modem itself, since a write that was sent need not have been accepted:
        // the full modem gets add requests and still keeps its default.
        EXPECT_EQ(rig.modem.currentProfile(), c.currentAfter);
        // A refusal must be explained by one error, not by one for each failed attempt; two of
        // these cases have two refused writes behind them.
        if (!c.placed) {
            EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1) << log.messages().join("\n").toStdString();
        }
    }
}

TEST_F(HuaweiHTTPModules, NoProfileListNoPlacement) {
    WebModemRig rig;
    rig.modem.answerError("api/dialup/profiles", WebModemSimulator::kErrorUnknown);
    plug(rig);
    // Starts as true, so only a real answer from the call can turn it to false.
    bool placed = true;
    rig.client()->run([&] { placed = QRV_Framework_HuaweiHTTP_SetProfile(QVariantMap{{"Name", "Web"}}); });
    EXPECT_FALSE(placed);
    // Without the list nobody can tell which profile a write would replace, so none may be sent,
    // neither a profile nor a default.
    EXPECT_TRUE(profileWrites(rig.modem).isEmpty());
}

} // namespace
