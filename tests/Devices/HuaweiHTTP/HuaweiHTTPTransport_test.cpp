// The web-interface modem thread over a simulated web-interface modem on 127.0.0.1: its start through
// the modem start, the scheduling of several senders and of a lock holder, the wait for a router, the
// answers that count and those that do not, and the time-outs that keep callers from hanging.
#include "AT/QRV_Framework_Modem.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Devices/HuaweiHTTP/QRV_Framework_Thread_HuaweiHTTP.h"
#include "support/TestLogCapture.h"
#include "support/WebModemRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace {

// A request sent from a client thread without waiting for it.
struct PendingRequest {
    // Guards the three fields below: the client thread writes them while the test thread polls
    // them through the accessors.
    std::mutex mutex;
    // Set just before the blocking call, so true means that the client thread has got as far as
    // the request, not that the modem has seen it.
    bool sent = false;
    bool done = false;
    // Null while the request is pending and also after it failed, so a null answer means failure
    // once done is true.
    QRV_Framework_XML_ElementRef answer;

    // The block keeps a plain pointer to this object, so the object has to outlive the request.
    // Tests wait for isDone() before they end, also when they expect a failure.
    void send(const std::shared_ptr<FrameworkTestThread>& client, const QString& resource) {
        client->QRV_Framework_Thread_Invoke([this, resource] {
            {
                // The lock ends with this inner scope, before the call below blocks. Held across
                // the call, it would make isSent() and isDone() hang until the answer came.
                std::lock_guard lock(mutex);
                sent = true;
            }
            QRV_Framework_XML_ElementRef root = QRV_Framework_HuaweiHTTP_RunCommand(resource);
            // answer and done change under one lock, so a reader that sees done also sees the
            // final answer.
            std::lock_guard lock(mutex);
            answer = std::move(root);
            done = true;
        });
    }
    bool isSent() {
        std::lock_guard lock(mutex);
        return sent;
    }
    bool isDone() {
        std::lock_guard lock(mutex);
        return done;
    }
    // A failed request gives a null string, which compares equal to the QString() the tests
    // expect; an answered one gives the root element's name, such as "response".
    QString answerName() {
        std::lock_guard lock(mutex);
        return answer ? answer->QRV_Framework_XML_Element_Name() : QString();
    }
};

class HuaweiHTTPTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { WebModemRig::SetUpClasses(false); }

    // The modem thread took every package sent to it so far into its own queue.
    static bool settled(const QRV_Framework_ThreadRef& thread) {
        // Polled because another thread empties the queue. Tests call this after isSent() and
        // before checking that something has not happened, so that the check does not merely run
        // ahead of the modem thread.
        return webEventually([&] { return thread->QueuedCommandCount() == 0; });
    }
};

TEST_F(HuaweiHTTPTransport, StartsOnTheConfiguredServiceAndAnswersWithTheDocument) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    ASSERT_TRUE(rig.thread());
    const QVariantList requests = rig.privileged->requests();
    // Fatal on a mismatch, because the lines below index the first entry. The start alone has to
    // cause exactly one privileged request.
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].toMap().value("Command"), QVariant("Config Ethernet"));
    EXPECT_EQ(requests[0].toMap().value("BSDName"), QVariant(WebModemRig::kInterface));

    auto client = rig.client();
    QRV_Framework_XML_ElementRef status;
    // run() returns after the block has finished, so status can be read right below. Tests that
    // need the request to stay open use PendingRequest instead.
    client->run([&] { status = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/pin/status"); });
    ASSERT_TRUE(status);
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildValue(status, "SimState"), "257");

    const auto sent = rig.modem.requests("api/pin/status");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "GET");
    // A GET carries the content type too.
    EXPECT_EQ(sent[0].header("Content-Type"), "application/xml; charset=utf-8");
    EXPECT_EQ(sent[0].header("Accept-Charset"), "utf-8");

    ASSERT_TRUE(rig.unplug());
    EXPECT_FALSE(rig.record->value("HuaweiHTTP Thread").isValid());
}

TEST_F(HuaweiHTTPTransport, PostSendsTheRequestDocument) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    // Moves the simulated device away from the SimState of 257 that it reports by default, before
    // the PIN operation is posted.
    rig.modem.set("api/pin/status", "SimState", "260");
    auto client = rig.client();
    bool accepted = false;
    client->run([&] {
        // Passing a document as second argument turns the request into a POST; the calls without
        // one go out as GET. The children are written in the order they are added, and the integer
        // 0 becomes the text "0".
        const auto request = QRV_Framework_HuaweiHTTP_MakeRequest();
        QRV_Framework_HuaweiHTTP_AddChildInteger(request, "OperateType", 0);
        QRV_Framework_HuaweiHTTP_AddChildString(request, "CurrentPin", "1234");
        accepted = QRV_Framework_HuaweiHTTP_RunCommand_OK("api/pin/operate", request);
    });
    EXPECT_TRUE(accepted);
    const auto sent = rig.modem.requests("api/pin/operate");
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].header("Content-Type"), "application/xml; charset=utf-8");
    // Makes the comparison independent of indentation: simplified() turns line breaks and runs of
    // blanks into single spaces, and replace() drops those. A body with "<request>", a line break
    // and "<OperateType>" ends up as "<request><OperateType>". The XML declaration loses its
    // spaces too, which does not matter to contains().
    const QByteArray body = sent[0].body.simplified().replace(" ", "");
    EXPECT_TRUE(body.contains("<request><OperateType>0</OperateType><CurrentPin>1234</CurrentPin></request>"))
        << body.constData();
}

TEST_F(HuaweiHTTPTransport, NoEthernetServiceMeansNoModem) {
    WebModemRig rig;
    // Has to be set before start(), which looks for the service with this interface name and finds
    // none.
    rig.record->setValue("HuaweiHTTP BSDName", QStringLiteral("not an interface"));
    EXPECT_FALSE(rig.start());
    EXPECT_FALSE(rig.thread());
    // Passes when the record holds no storage value or when no node is registered under the
    // modem's ID; it fails if a storage value is there and its node can still be found.
    EXPECT_FALSE(rig.record->value("Modem Storage").isValid() &&
                 QRV_Framework_Storage::Class_GetNode(rig.record->value("Modem ID").toString()));
}

TEST_F(HuaweiHTTPTransport, TwoSendersAreServedOneAfterTheOther) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto first = rig.client();
    auto second = rig.client();
    // Keeps the first request open at the modem, so that the second one arrives while the thread
    // is busy.
    rig.modem.setHanging("api/pin/status", true);

    PendingRequest a, b;
    a.send(first, "api/pin/status");
    // The first request must have reached the modem before the second is sent; otherwise either of
    // them could be served first and the event order below would vary.
    ASSERT_TRUE(rig.modem.waitForRequests("api/pin/status", 1));
    b.send(second, "api/device/information");
    ASSERT_TRUE(webEventually([&] { return b.isSent(); }));
    ASSERT_TRUE(settled(rig.thread()));
    EXPECT_FALSE(b.isDone());

    rig.modem.setHanging("api/pin/status", false);
    ASSERT_TRUE(webEventually([&] { return a.isDone() && b.isDone(); }));
    EXPECT_EQ(a.answerName(), "response");
    EXPECT_EQ(b.answerName(), "response");
    // The first answer comes before the second request, which shows that the two exchanges never
    // overlapped. The different resources are what tells the senders apart in this list.
    EXPECT_EQ(rig.modem.events(),
              QStringList({"request api/pin/status", "answer api/pin/status",
                           "request api/device/information", "answer api/device/information"}));
}

TEST_F(HuaweiHTTPTransport, LockHolderIsServedAlone) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto holder = rig.client();
    auto other = rig.client();
    // run() waits for the lock command to return, so the lock is held before the other client
    // sends anything. The lock belongs to the client thread that sent the command, which is why
    // the later request and the release go through holder as well.
    holder->run([] {
        QRV_Framework_GetHuaweiHTTP_Thread()->QRV_Framework_Thread_RunCommand(
            QRV_Framework_Modem_MakeLockCommandDict(true));
    });

    PendingRequest waiting;
    waiting.send(other, "api/device/information");
    ASSERT_TRUE(webEventually([&] { return waiting.isSent(); }));
    ASSERT_TRUE(settled(rig.thread()));

    QRV_Framework_XML_ElementRef mine;
    // Sent after the other client's request but served ahead of it, since the lock holder's
    // requests pass while the others wait.
    holder->run([&] { mine = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/pin/status"); });
    EXPECT_TRUE(mine);
    EXPECT_FALSE(waiting.isDone());
    EXPECT_TRUE(rig.modem.requests("api/device/information").isEmpty());

    holder->run([] {
        QRV_Framework_GetHuaweiHTTP_Thread()->QRV_Framework_Thread_RunCommand(
            QRV_Framework_Modem_MakeLockCommandDict(false));
    });
    ASSERT_TRUE(webEventually([&] { return waiting.isDone(); }));
    EXPECT_EQ(waiting.answerName(), "response");
    // The reverse of the order of sending: device information was asked for first, yet goes out
    // after the release.
    EXPECT_EQ(rig.modem.events(),
              QStringList({"request api/pin/status", "answer api/pin/status",
                           "request api/device/information", "answer api/device/information"}));
}

TEST_F(HuaweiHTTPTransport, RequestBeforeTheRouterGoesOutOnceItIsKnown) {
    // With false the rig starts without a published router, so requests have no address to go to
    // until publishRouter().
    WebModemRig rig(false);
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    PendingRequest request;
    request.send(client, "api/pin/status");
    ASSERT_TRUE(webEventually([&] { return request.isSent(); }));
    ASSERT_TRUE(settled(rig.thread()));
    EXPECT_TRUE(rig.modem.requests().isEmpty());

    rig.publishRouter();
    ASSERT_TRUE(webEventually([&] { return request.isDone(); }));
    EXPECT_EQ(request.answerName(), "response");
    // Exactly one: waiting for the router must not lead to the request being sent again.
    EXPECT_EQ(rig.modem.requests("api/pin/status").size(), 1);
}

TEST_F(HuaweiHTTPTransport, RequestWithoutRouterFailsAfterTheBound) {
    // Created before the request is sent, because its "No router yet" line is the signal that the
    // waiting time has begun.
    TestLogCapture log;
    WebModemRig rig(false);
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    auto other = rig.client();
    PendingRequest request;
    request.send(client, "api/pin/status");
    // The bound counts from the moment the modem thread takes the request up, which on a loaded machine
    // can be well after the client sent it: the clock may only move once the thread says it waits.
    ASSERT_TRUE(log.waitFor("No router yet: api/pin/status", 60000));

    // One millisecond short of the bound, so the request must still be pending afterwards.
    rig.clock->advance(QRV_Framework_Thread_HuaweiHTTP::kRouterWaitMs - 1);
    // A round trip through the modem thread's queue lets it see the clock first.
    other->run([] {
        const QRV_Framework_ThreadRef modem = QRV_Framework_GetHuaweiHTTP_Thread();
        // Lock commands are answered without a router, so they get through while the request
        // waits. Taking and releasing in a pair leaves no lock behind for the next request.
        modem->QRV_Framework_Thread_RunCommand(QRV_Framework_Modem_MakeLockCommandDict(true));
        modem->QRV_Framework_Thread_RunCommand(QRV_Framework_Modem_MakeLockCommandDict(false));
    });
    EXPECT_FALSE(request.isDone());

    // Together with the step above this is exactly kRouterWaitMs, and reaching the bound already
    // counts as expired.
    rig.clock->advance(1);
    ASSERT_TRUE(webEventually([&] { return request.isDone(); }));
    EXPECT_EQ(request.answerName(), QString());
    EXPECT_EQ(log.count("No router for api/pin/status after 60 seconds"), 1);
    EXPECT_TRUE(rig.modem.requests().isEmpty());

    // A router that comes later serves the next request at once.
    rig.publishRouter();
    QRV_Framework_XML_ElementRef answer;
    client->run([&] { answer = QRV_Framework_HuaweiHTTP_RunCommand("api/pin/status"); });
    EXPECT_TRUE(answer);
}

TEST_F(HuaweiHTTPTransport, LocksAreGrantedWhileOtherRequestsWaitForTheRouter) {
    WebModemRig rig(false);
    ASSERT_TRUE(rig.start());
    // Several senders with a request each, all waiting for the router: none of them may stand in the way
    // of another thread's lock.
    std::vector<std::shared_ptr<FrameworkTestThread>> waiting;
    // One client for each request, since a client thread is blocked inside its call until the
    // answer comes. The mutex makes PendingRequest uncopyable, hence the array and the references
    // in the loops.
    PendingRequest requests[4];
    for (PendingRequest& request : requests) {
        waiting.push_back(rig.client());
        request.send(waiting.back(), "api/pin/status");
    }
    ASSERT_TRUE(webEventually([&] {
        return std::all_of(std::begin(requests), std::end(requests), [](auto& r) { return r.isSent(); });
    }));
    auto holder = rig.client();
    std::atomic<bool> locked{false};
    // Sent without waiting, so that a lock that is not granted fails the check below instead of
    // hanging the test thread. The flag is atomic because the holder's thread sets it.
    holder->QRV_Framework_Thread_Invoke([&locked] {
        QRV_Framework_GetHuaweiHTTP_Thread()->QRV_Framework_Thread_RunCommand(
            QRV_Framework_Modem_MakeLockCommandDict(true));
        locked = true;
    });
    ASSERT_TRUE(webEventually([&] { return locked.load(); }));

    // With the router the lock holder goes first and alone; the others follow once it lets go.
    rig.publishRouter();
    QRV_Framework_XML_ElementRef mine;
    holder->run([&] { mine = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/device/information"); });
    EXPECT_TRUE(mine);
    // Counts requests for any resource: the holder's own is the single one, although four others
    // were waiting for the same router.
    EXPECT_EQ(rig.modem.requests().size(), 1);
    holder->run([] {
        QRV_Framework_GetHuaweiHTTP_Thread()->QRV_Framework_Thread_RunCommand(
            QRV_Framework_Modem_MakeLockCommandDict(false));
    });
    ASSERT_TRUE(webEventually([&] {
        return std::all_of(std::begin(requests), std::end(requests), [](auto& r) { return r.isDone(); });
    }));
    for (PendingRequest& request : requests)
        EXPECT_EQ(request.answerName(), "response");
    // Each of the four waiting requests went out once, none lost and none repeated.
    EXPECT_EQ(rig.modem.requests("api/pin/status").size(), 4);
}

TEST_F(HuaweiHTTPTransport, OnlyAResponseRootCounts) {
    struct Case {
        const char* name;
        QByteArray body; // empty: the device's own answer
        int errorCode;
        const char* root; // of RunCommand's answer; "" for none
        bool response;
        bool ok;
    };
    // Three levels are told apart: any XML root is a document, a root named "response" is a
    // response, and only the exact text "OK" inside it is an acceptance. So "Ok" is a response but
    // not OK, the HTML page is merely a document, and plain text is nothing at all.
    const Case cases[] = {
        {"error document", {}, 100002, "error", false, false},
        {"response OK", "<?xml version=\"1.0\"?><response>OK</response>", 0, "response", true, true},
        {"response not quite OK", "<response>Ok</response>", 0, "response", true, false},
        {"response with children", "<response><a>1</a></response>", 0, "response", true, false},
        {"HTML page", "<html><body>Not here</body></html>", 0, "html", false, false},
        {"no XML at all", "Service Unavailable", 0, "", false, false},
    };
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are written for each case, so nothing is left over from the one before:
        // the second case's code of 0 removes the 100002 of the first.
        rig.modem.answerRaw("api/dialup/dial", c.body);
        rig.modem.answerError("api/dialup/dial", c.errorCode);
        QRV_Framework_XML_ElementRef document, response;
        // Starts as true, so the false that five of the six cases expect can only come from the
        // call.
        bool ok = true;
        client->run([&] {
            document = QRV_Framework_HuaweiHTTP_RunCommand("api/dialup/dial");
            response = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/dialup/dial");
            ok = QRV_Framework_HuaweiHTTP_RunCommand_OK("api/dialup/dial");
        });
        EXPECT_EQ(document ? document->QRV_Framework_XML_Element_Name() : QString(),
                  QString::fromLatin1(c.root));
        EXPECT_EQ(bool(response), c.response);
        EXPECT_EQ(ok, c.ok);
    }
}

TEST_F(HuaweiHTTPTransport, FailedRequestAnswersNothingAndTheNextGoesOut) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    // Only the simulated modem stops serving; the modem thread stays up, unlike with rig.unplug(),
    // and has to take the next request without a new start.
    rig.modem.setUnplugged(true);
    // Not null beforehand, so a null afterwards shows that the call returned no answer and did not
    // just leave the variable alone.
    QRV_Framework_XML_ElementRef answer = std::make_shared<QRV_Framework_XML_Element>("sentinel");
    client->run([&] { answer = QRV_Framework_HuaweiHTTP_RunCommand("api/pin/status"); });
    EXPECT_FALSE(answer);

    rig.modem.setUnplugged(false);
    client->run([&] { answer = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/pin/status"); });
    ASSERT_TRUE(answer);
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildValue(answer, "SimPinTimes"), "3");
}

TEST_F(HuaweiHTTPTransport, UnansweredRequestTimesOut) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    auto client = rig.client();
    rig.modem.setHanging("api/pin/status", true);
    PendingRequest request;
    request.send(client, "api/pin/status");
    // The clock may move only once the request is at the modem, so that the whole time limit
    // passes while the answer is outstanding.
    ASSERT_TRUE(rig.modem.waitForRequests("api/pin/status", 1));
    ASSERT_TRUE(settled(rig.thread()));
    EXPECT_FALSE(request.isDone());

    rig.clock->advance(QRV_Framework_Thread_HuaweiHTTP::kRequestTimeoutMs);
    ASSERT_TRUE(webEventually([&] { return request.isDone(); }));
    EXPECT_EQ(request.answerName(), QString());

    QRV_Framework_XML_ElementRef answer;
    // Asks for another resource because api/pin/status is still set to hang. An answer shows that
    // the timed-out request no longer occupies the thread.
    client->run([&] { answer = QRV_Framework_HuaweiHTTP_RunCommand_Response("api/device/information"); });
    EXPECT_TRUE(answer);
}

TEST_F(HuaweiHTTPTransport, UnplugDuringARequestAnswersTheCallerAndRemovesTheNode) {
    WebModemRig rig;
    ASSERT_TRUE(rig.start());
    // Read before the unplugging, as the path is needed afterwards to check that the node is gone.
    const QString path = rig.record->value("Modem ID").toString();
    auto client = rig.client();
    rig.modem.setHanging("api/pin/status", true);
    PendingRequest inFlight, queued;
    inFlight.send(client, "api/pin/status");
    ASSERT_TRUE(rig.modem.waitForRequests("api/pin/status", 1));
    // A second client is needed because the first is blocked in its own request. This gives one
    // request open at the modem and one behind it, and the unplugging has to release both callers.
    auto other = rig.client();
    queued.send(other, "api/device/information");
    ASSERT_TRUE(webEventually([&] { return queued.isSent(); }));

    ASSERT_TRUE(rig.unplug());
    ASSERT_TRUE(webEventually([&] { return inFlight.isDone() && queued.isDone(); }));
    EXPECT_EQ(inFlight.answerName(), QString());
    EXPECT_EQ(queued.answerName(), QString());
    EXPECT_FALSE(QRV_Framework_Storage::Class_GetNode(path));
}

TEST(HuaweiHTTPResourceURL, OnlyAnAddressOfTheRouterIsRequested) {
    struct Case {
        const char* router;
        const char* resource;
        const char* url; // "" for refused
    };
    // An address is accepted with or without a port. Refused are a host name, a path or user part
    // beside the address, a port above 65535, a resource that climbs with "..", and one with a
    // query.
    const Case cases[] = {
        {"192.168.8.1", "api/pin/status", "http://192.168.8.1/api/pin/status"},
        {"127.0.0.1:8080", "api/net/current-plmn", "http://127.0.0.1:8080/api/net/current-plmn"},
        {"evil.example.com", "api/pin/status", ""},
        {"192.168.8.1/x", "api/pin/status", ""},
        {"user@192.168.8.1", "api/pin/status", ""},
        {"192.168.8.1:99999", "api/pin/status", ""},
        {"192.168.8.1", "../../etc", ""},
        {"192.168.8.1", "api/pin/status?x=1", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.router) + " " + c.resource);
        const QUrl url = QRV_Framework_Thread_HuaweiHTTP::ResourceURL(c.router, c.resource);
        // A refusal has to be an invalid URL, which is mapped to the empty string here; an
        // accepted one is compared in full.
        EXPECT_EQ(url.isValid() ? url.toString() : QString(), QString::fromLatin1(c.url));
    }
}

TEST(HuaweiHTTPChildValue, PathsOfElementNames) {
    const auto root = std::make_shared<QRV_Framework_XML_Element>("response");
    QRV_Framework_HuaweiHTTP_AddChildString(root, "SimState", "257");
    QRV_Framework_HuaweiHTTP_AddChildString(root, "Empty", "");
    // The call returns the child it adds, so an element with empty text serves as the parent for
    // the next level.
    const auto profiles = QRV_Framework_HuaweiHTTP_AddChildString(root, "Profiles", "");
    for (const char* name : {"first", "second"}) {
        const auto profile = QRV_Framework_HuaweiHTTP_AddChildString(profiles, "Profile", "");
        QRV_Framework_HuaweiHTTP_AddChildString(profile, "Name", name);
    }
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildValue(root, "SimState"), "257");
    // A missing element gives a null string and an element without text an empty one that is not
    // null. Comparing with "" would not tell them apart, hence the isNull() checks.
    EXPECT_TRUE(QRV_Framework_HuaweiHTTP_GetChildValue(root, "Missing").isNull());
    const QString empty = QRV_Framework_HuaweiHTTP_GetChildValue(root, "Empty");
    EXPECT_TRUE(!empty.isNull() && empty.isEmpty());
    // Several matches: the first.
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildValue(root, "Profiles/Profile/Name"), "first");
    EXPECT_EQ(QRV_Framework_HuaweiHTTP_GetChildren(root, "Profiles/Profile").size(), 2u);
    // Capturing starts here so that the count covers the two malformed paths below: one with an
    // empty step and one with an index in brackets, each logged once.
    TestLogCapture log;
    EXPECT_TRUE(QRV_Framework_HuaweiHTTP_GetChildren(root, "Profiles//Profile").empty());
    EXPECT_TRUE(QRV_Framework_HuaweiHTTP_GetChildValue(root, "a[1]").isNull());
    EXPECT_EQ(log.count("Not a path of element names"), 2);
    // A null root gives a null string, so the answer of a failed request can be passed in without
    // a check.
    EXPECT_TRUE(QRV_Framework_HuaweiHTTP_GetChildValue(nullptr, "SimState").isNull());
}

} // namespace
