// Special messages of the operator: the rule table of "SpecialContacts.plist", the links found in a text
// and which of them may be opened, and the data-limit alert with the new-SMS popup after it, reached
// through the project's received-SMS hook from another thread as the SMS engine calls it.
#include "Sources/Advertisement/ZQRAdvertisementPanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/RequestersKit.h"
#include "Sources/Requesters/ZQRSMSReceiveBubble.h"
#include "Sources/Requesters/ZQRSpecialSMS.h"
#include "Sources/ZQRGlobals.h"
#include "support/QtTestSupport.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_Embedded_WebView.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Network/QRV_HTTPClient.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "support/TestCertificates.h"
#include "support/TestHttpServer.h"

#include <QtCore/QTemporaryDir>

#include <thread>

namespace {

// Checks the special-message code at two levels. The rule and link tests call ZQRSpecialSMS
// directly, with tables parsed from inline XML and with plain strings. The DataLimitAlert tests
// send a message through HookRig: it is stored in a node, the project's hook runs on a second
// thread, the main thread then processes what was queued, and the test reads the alert, the link
// and the recorded popup events. Those tests share process-wide state, namely ZQRMain, the root
// storage, the list of opened URLs and the bundle's files, so what a test changes there can reach
// the next one.
QRV_REQUESTERS_TEST_ENVIRONMENTS();

// An invalid variant leaves its key out altogether, which is how the cases express a missing
// sender or text. An empty map is still a valid variant, so passing one gives a message whose
// sender record exists but holds no number.
QVariantMap sms(const QVariant& sender, const QVariant& text) {
    QVariantMap message{{QStringLiteral("Type"), qint64(0)}};
    if (sender.isValid()) message.insert(QStringLiteral("TP-OA"), sender);
    if (text.isValid()) message.insert(QStringLiteral("TP-UD"), text);
    return message;
}

// The sender is a nested dictionary, not a string; the rules compare its "Number" entry.
QVariantMap from(const char* number) {
    return {{QStringLiteral("Number"), QString::fromLatin1(number)},
            {QStringLiteral("Type-of-number"), qint64(2)}};
}

// The file is closed before parsing so that its content is on disk. The folder vanishes on return,
// so the table must have read all it needs by then. The result is null when the XML yields no
// rule.
std::unique_ptr<ZQRSpecialSMS> tableOf(const QByteArray& xml) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("rules.xml")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml);
    file.close();
    return ZQRSpecialSMS::InitWithFile(file.fileName());
}

// Usable rules keep their order in the file and dropped ones take no index: the rule for 555 is 1,
// the roaming rule 2 and the one for 777 is 3. Within a rule one fitting sender and one fitting
// expression are enough, but a kind that is present must fit. Letter case is ignored, so "DATA
// limit" fits "data.*limit".
TEST(SpecialSMSRules, EachMatchNeedsItsSenderAndItsTextAndBadPartsAreLeftOut) {
    const auto table = tableOf(R"xml(<SpecialContacts>
        <Match><Originating-Address Number="12345"/><Originating-Address Number="+4917"/>
               <Content Regex="data.*limit"/><Content Regex="volume (used|exhausted)"/></Match>
        <Match><Originating-Address Number="555"/></Match>
        <Match><Content Regex="^roaming"/></Match>
        <Match><Originating-Address Number="777"/><Content Regex=""/></Match>
        <Match><Unknown/></Match>
        <Match><Content Regex="(unclosed"/></Match>
    </SpecialContacts>)xml");
    // The table is dereferenced from here on, so a null one must end the test.
    ASSERT_TRUE(table);
    // The element without a usable part and the expression that does not compile give no rule.
    EXPECT_EQ(table->Rules().size(), 4u);

    struct Case {
        const char* what;
        QVariantMap message;
        int rule; // index of the rule that fits, -1 for none
    };
    const QVariant noText;
    const Case cases[] = {
        {"sender and expression", sms(from("12345"), "Your DATA limit is reached"), 0},
        {"second expression, second sender", sms(from("+4917"), "volume exhausted"), 0},
        {"right text, other sender", sms(from("999"), "Your data limit is reached"), -1},
        {"sender only rule, any text", sms(from("555"), "hello"), 1},
        {"sender only rule, no text", sms(from("555"), noText), 1},
        {"content only rule, any sender", sms(from("1"), "Roaming charges apply"), 2},
        {"empty expression fits every text", sms(from("777"), "anything at all"), 3},
        {"empty expression needs a text", sms(from("777"), noText), -1},
        {"a number within a number is not the number", sms(from("123456"), "data limit"), -1},
        {"sender record that is not a dictionary", sms(QStringLiteral("12345"), "data limit"), -1},
        {"sender record without a number", sms(QVariantMap{}, "data limit"), -1},
        {"no sender at all", sms(noText, "data limit"), -1},
        {"text that is not a string", sms(from("12345"), QByteArray("data limit")), -1},
    };
    for (const Case& c : cases) {
        const QVariantMap* rule = table->MatchSMS(c.message);
        // MatchSMS answers a pointer into the vector behind Rules(), not a copy, so subtracting
        // the start gives the index. The rule for 555 lies one element past the start and gives 1.
        const int index = rule ? int(rule - table->Rules().data()) : -1;
        EXPECT_EQ(index, c.rule) << c.what;
    }
}

// A file that cannot be read, one whose only match has no usable part and one with broken XML all
// give null, so a caller needs a single check. The last line loads the shipped table by its bare
// name.
TEST(SpecialSMSRules, AMissingOrEmptyFileGivesNoTable) {
    EXPECT_FALSE(ZQRSpecialSMS::InitWithFile(QStringLiteral("/nonexistent/SpecialContacts.plist")));
    EXPECT_FALSE(tableOf("<SpecialContacts><Match/></SpecialContacts>"));
    EXPECT_FALSE(tableOf("<SpecialContacts><Match>"));
    EXPECT_TRUE(ZQRSpecialSMS::InitWithTable(QStringLiteral("SpecialContacts.plist")));
}

TEST(SpecialSMSLinks, TheFirstMarkerInOrderDecidesAndTheLinkEndsAtWhiteSpaceOrTheEnd) {
    const struct {
        const char* text;
        const char* link; // nullptr: none
    } cases[] = {
        {"Your data limit is reached. Buy at www.shop.example. Thanks", "www.shop.example"},
        {"see https://a.example/x and http://b.example/y", "http://b.example/y"},
        {"https://a.example/x or www.b.example", "https://a.example/x"},
        {"www.b.example then https://a.example/x", "https://a.example/x"},
        {"Buy at www.shop.example", "www.shop.example"},
        {"Buy at www.shop.example.", "www.shop.example"},
        {"Buy at www.shop.example\nThanks", "www.shop.example"},
        {"Buy at\thttp://shop.example/a.b.\tnow", "http://shop.example/a.b"},
        {"Buy at www.shop.example\u00a0today", "www.shop.example"},
        {"only one stop goes: www.shop.example.. ok", "www.shop.example."},
        {"no link here", nullptr},
        {"HTTP://SHOUTED.example", nullptr},
    };
    for (const auto& c : cases) {
        // Read as UTF-8 because one text holds a no-break space, which must end a link like any
        // other white space.
        const QString link = ZQRSpecialSMS::GetURLIfPresentinSMS(QString::fromUtf8(c.text));
        if (c.link)
            EXPECT_EQ(link, QString::fromUtf8(c.link)) << c.text;
        else
            EXPECT_TRUE(link.isNull()) << c.text;
    }
}

TEST(SpecialSMSLinks, ParseStringAndRemovingTheLink) {
    const struct {
        const char *text, *start, *end, *result;
    } cases[] = {
        {"a www.x.y b", "www.", " ", "www.x.y"},
        {"a www.x.y", "www.", " ", ""},
        {"a www.x.y", "www.", "", "www.x.y"},
        {"a www.x.y b", "", " ", "a"},
        {"abc", "", "", "abc"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZQRSpecialSMS::parseString_From_To(c.text, c.start, c.end), QString::fromLatin1(c.result))
            << c.text;
    EXPECT_TRUE(ZQRSpecialSMS::parseString_From_To("abc", "x", " ").isEmpty());
    // Every occurrence goes, but only the link itself: the blanks around the first one stay, hence
    // two in a row, and so does the full stop after the second.
    EXPECT_EQ(ZQRSpecialSMS::GetContentRemovingTheLink("go www.a.b or www.a.b.", "www.a.b"),
              QStringLiteral("go  or ."));
}

TEST(SpecialSMSLinks, OnlyWebPagesOfTheOperatorsDomainsMayBeOpened) {
    const QStringList domains{QStringLiteral("shop.example")};
    const struct {
        const char* link;
        const char* url; // "" for refused
    } cases[] = {
        {"www.shop.example", "http://www.shop.example"},
        {"https://shop.example/buy?x=1", "https://shop.example/buy?x=1"},
        {"http://SHOP.example/x", "http://shop.example/x"},
        {"http://evil.example", ""},
        {"http://shop.example.evil.example/", ""},
        {"http://badshop.example/", ""},
        {"http://user@shop.example/", ""},
        {"javascript:alert(1)", ""},
        {"file:///etc/passwd", ""},
        {"ftp://shop.example/", ""},
        {"www", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ZQRSpecialSMS::OpenableURL(c.link, domains).toString(), QString::fromLatin1(c.url))
            << c.link;
    // An empty list allows nothing, rather than everything.
    EXPECT_TRUE(ZQRSpecialSMS::OpenableURL("http://shop.example/", {}).isEmpty());
    EXPECT_EQ(ZQRSpecialSMS::AllowedDomains(), domains);
}

// The project with the shipped rules, as the SMS engine reaches it.
class HookRig {
public:
    HookRig() {
        // Must come before the first message: the filter made here holds the rules and the alert's
        // objects, and object() uses it without a null check.
        project->InitSMSFilter();
        // A plain pointer that owns nothing; the destructor clears it before the project member is
        // released.
        ZQRMain = project.get();
        // The list is process-wide and would otherwise still hold pages opened by an earlier test.
        QRV_PlatformUI::simClearOpenedURLs();
        QRV_Framework_PopupNotificationManager::GetInstance()->addObserver(
            &observer,
            [this](const QRV_Framework_PopupNotification&) {
                // Noting whether the alert is already visible turns the event text into a check of
                // the order: "popup after alert" can only be recorded if the alert was shown
                // first.
                QWidget* alert = window();
                events << (alert && alert->isVisible() ? QStringLiteral("popup after alert")
                                                       : QStringLiteral("popup"));
            },
            QStringLiteral("OnSMSReceived"));
    }
    ~HookRig() {
        // The callback captures this rig, so it must be gone before the rig is. It is removed
        // first, so closing the alert cannot add events either.
        QRV_Framework_PopupNotificationManager::GetInstance()->removeObserver(&observer);
        if (QWidget* alert = window()) alert->close();
        ZQRMain = nullptr;
    }
    // Calls the hook from a thread of its own, as the assembler does, and lets the main thread run.
    void receive(const QVariantMap& elements) {
        // The running number gives each message of a rig a node of its own, beginning with "/Hook
        // Test/1".
        const auto node =
            QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Hook Test/%1").arg(++count));
        node->setObjects(elements);
        // Starts out holding an empty map, so that an empty optional afterwards can only come from
        // the hook's own answer.
        std::optional<QVariantMap> answer{QVariantMap{}};
        std::thread assembler([&] { answer = project->QRV_Framework_Project_SMS_CheckReceived(node); });
        // The main thread is blocked until the hook returns, so a hook that waited for the main
        // thread would hang here. Window work has to be queued instead, and settle() runs it
        // afterwards. The join also keeps the captured locals alive long enough.
        assembler.join();
        EXPECT_FALSE(answer) << "the message is filed in the Inbox";
        settle();
    }
    QWidget* window() const {
        const auto& objects = project->SMSFilter ? project->SMSFilter->DataLimitObjects() : nullptr;
        // Null as long as no alert has been built, so tests check the window before they use
        // object() or text().
        return objects ? objects->object<QWidget>(QStringLiteral("DataLimit Alert Window")) : nullptr;
    }
    QWidget* object(const char* name) const {
        return project->SMSFilter->DataLimitObjects()->object<QWidget>(QString::fromLatin1(name));
    }
    QString text() const {
        auto* view = qobject_cast<QRV_Framework_GUI_TextView*>(object("DataLimit Alert Text"));
        // The placeholder makes a missing view show up as a failed comparison instead of a crash.
        return view ? view->string() : QStringLiteral("<missing>");
    }

    std::shared_ptr<MainWindowTestKit::TestProject> project =
        std::make_shared<MainWindowTestKit::TestProject>();
    QObject observer;
    QStringList events;
    int count = 0;
};

const char* const Example = "Your data limit is reached. Buy at www.shop.example. Thanks";

TEST(DataLimitAlert, TheOperatorsNoticeShowsItsTextWithoutTheLinkAndBuyOpensThePage) {
    HookRig rig;
    ASSERT_TRUE(rig.project->SMSFilter);
    rig.receive(sms(from("12345"), Example));
    ASSERT_TRUE(rig.window());
    EXPECT_TRUE(rig.window()->isVisible());
    // The full stop after the link is not part of it, so it stays behind when the link is cut out.
    EXPECT_EQ(rig.text(), QStringLiteral("Your data limit is reached. Buy at . Thanks"));
    EXPECT_EQ(rig.project->SMSFilter->LinkToOpen(), QStringLiteral("www.shop.example"));
    // The link is also written to the root storage, not only kept in the filter.
    EXPECT_EQ(QRV_Framework_Root_Storage->objectForKey(QStringLiteral("ZQR LinkToOpenForSpecialSMS")),
              QVariant(QStringLiteral("www.shop.example")));
    EXPECT_FALSE(rig.object("DataLimit Alert: Buy Button")->isHidden());
    EXPECT_FALSE(rig.object("DataLimit Alert: Ok Button")->isHidden());
    EXPECT_EQ(rig.events, QStringList{QStringLiteral("popup after alert")});
    // The popup still takes note of the sender when an alert was shown before it.
    EXPECT_EQ(ZQRSMSReceiveBubble::LastThreadID(), QStringLiteral("12345"));
    picture(rig.window(), QStringLiteral("DataLimit"), 1);
    picture(rig.window(), QStringLiteral("DataLimit"), 2);

    // Without a main window showing the web panel, the page opens in the user's browser.
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.object("DataLimit Alert: Buy Button")));
    settle();
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl(QStringLiteral("http://www.shop.example"))});
    EXPECT_FALSE(rig.window()->isVisible());

    // The same words from another sender are an ordinary message.
    rig.receive(sms(from("999"), Example));
    // The alert built for the first message still exists, so what counts is that it stays hidden,
    // not that it is null.
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("popup after alert"), QStringLiteral("popup")}));
    EXPECT_EQ(ZQRSMSReceiveBubble::LastThreadID(), QStringLiteral("999"));
}

// All five texts fit the data-limit rule, so the alert appears each time. What differs is the
// link: without an openable one the text is shown uncut, Buy is hidden and nothing is kept to
// open.
TEST(DataLimitAlert, ALinkThatIsNoOperatorPageStaysTextAndIsNeverOpened) {
    HookRig rig;
    const char* const texts[] = {
        "Data limit reached javascript:alert(1) now",
        "Data limit reached file:///etc/passwd",
        "Data limit reached, buy at http://evil.example/buy",
        "Data limit reached, buy at www.shop.example.evil.example now",
        "Data limit reached, buy at http://shop.example@evil.example/",
    };
    for (const char* text : texts) {
        rig.receive(sms(from("12345"), text));
        ASSERT_TRUE(rig.window()) << text;
        EXPECT_TRUE(rig.window()->isVisible()) << text;
        EXPECT_EQ(rig.text(), QString::fromLatin1(text));
        EXPECT_TRUE(rig.object("DataLimit Alert: Buy Button")->isHidden()) << text;
        EXPECT_TRUE(rig.project->SMSFilter->LinkToOpen().isEmpty()) << text;
        // Called directly because the hidden button cannot be clicked; even then no page may open.
        rig.project->SMSFilter->OnBuyButtonclicked();
        settle();
        EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty()) << text;
    }
    // A notice with the link last in the text still offers it; Ok closes the alert.
    rig.receive(sms(from("12345"), "Data limit reached: https://shop.example/more"));
    EXPECT_EQ(rig.project->SMSFilter->LinkToOpen(), QStringLiteral("https://shop.example/more"));
    // The rounds before left the button hidden, so this also shows that each message sets its
    // state anew.
    EXPECT_FALSE(rig.object("DataLimit Alert: Buy Button")->isHidden());
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.object("DataLimit Alert: Ok Button")));
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty());
}

// With the main window in its extended view, Buy opens the page in the sliding panel (as a phone's browser
// asks for it, not in the mini view) instead of the user's browser. The panel shows the operator's https
// pages only: the shop serves https with a certificate of the test's own, which this process trusts.
TEST(DataLimitAlert, BuyInTheExtendedViewOpensThePageInTheSlidingPanel) {
    TestHttpServer shop;
    QString error;
    const TestCertificates certificates = TestCertificates::make();
    ASSERT_TRUE(certificates.isValid());
    ASSERT_TRUE(shop.setTls(certificates.chainPem(), certificates.leafKeyPem, &error)) << error.toStdString();
    ASSERT_TRUE(shop.start(&error)) << error.toStdString();
    // The authority has to be known before the panel's first fetch, or the test's certificate
    // would be refused.
    QRV_HTTPClient_AddTrustedAuthorities(QRV_HTTPClient_CertificatesFromPEM(certificates.caPem));
    shop.route("GET", "/more",
               TestHttpServer::Response::text(200, "<html><body>More data</body></html>", "text/html"));
    const QString links = RequestersBundleEnvironment::bundle().resourcesPath() + "/SpecialSMSLinks.plist";
    ASSERT_TRUE(QRV_PropertyList::writeFile(links, QVariantMap{{"Domains", QVariantList{"127.0.0.1"}}}));
    HookRig rig;
    GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
    ASSERT_TRUE(GUIObjects);
    GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
    QRV_Framework_MultipartWindow* window = QRV_Project::MainWindow();
    ASSERT_TRUE(window);
    // The view is chosen before the window opens; it decides whether Buy uses the panel or the
    // user's browser.
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ZQRAdvertisementPanelClass* panel = rig.project->MakeAdvertisementPanel();
    // The framework's thread queue and Qt's event queue are separate, and work in one may post to
    // the other, so both are served in turn over several rounds. Without a framework thread only
    // Qt's events run.
    const auto process = [] {
        for (int i = 0; i < 5; ++i) {
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            QCoreApplication::processEvents();
        }
    };
    process();

    const QString page = shop.url(QStringLiteral("/more")).toString();
    rig.receive(sms(from("12345"), "Data limit reached: " + page));
    process();
    ASSERT_TRUE(rig.window() && rig.window()->isVisible());
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(rig.object("DataLimit Alert: Buy Button")));
    process();
    EXPECT_FALSE(rig.window()->isVisible());
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty());
    EXPECT_TRUE(panel->MainPanelOpened());
    auto* webView = ZQR_GUIObject<QRV_Framework_Embedded_WebView>(QStringLiteral("Web Browser View"));
    ASSERT_TRUE(webView);
    // Asks for visibility relative to the main window, so the result does not depend on whether
    // that window itself is on screen.
    EXPECT_TRUE(webView->isVisibleTo(window));
    EXPECT_EQ(webView->customUserAgent(), QStringLiteral("Mozilla/5.0 (Linux; U; Android 2.3.3)"));
    EXPECT_EQ(QRV_Framework_Root_Storage->objectForKey(QStringLiteral("ZQR LinkToOpenForSpecialSMS")),
              QVariant(page));
    // The fallback of -1 tells a value that was never stored apart from a stored 0.
    EXPECT_EQ(
        QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(QStringLiteral("ZQR ShowWebViewInMiniVersion")),
                     -1),
        0);
    // The first https fetch of the process reads the system's authorities, which a sanitized build on busy
    // cores can take many seconds over: the wait is for the request itself. The page is loaded from this
    // thread's event loop, so the wait keeps it running.
    EXPECT_TRUE(pumpUntil(
        [&] {
            // Serves the framework's queue as well on each check, which waiting on Qt's events
            // alone would not do.
            process();
            return shop.requestCount() >= 1;
        },
        std::chrono::seconds(90)))
        << "the page is fetched for the panel";

    // The panel is released while the GUI objects it works with still exist; only then are they
    // dropped.
    rig.project->ReleaseAdvertisementPanel();
    GUIObjects.reset();
    QFile::remove(links);
    // Other tests use the same bundle, and the one on allowed domains expects exactly the shipped
    // list.
    RequestersBundleEnvironment::copy(TestPaths::sourceDir() + "/resources/SpecialSMSLinks.plist", links);
}

TEST(DataLimitAlert, AMessageWithoutTextOrAWrongSenderRecordOnlyShowsThePopup) {
    HookRig rig;
    rig.receive(sms(from("12345"), QVariant()));
    rig.receive(sms(QStringLiteral("12345"), Example));
    // Neither message may build an alert, so the window can be null here and is tested before its
    // visibility.
    EXPECT_FALSE(rig.window() && rig.window()->isVisible());
    // Both messages are still announced: failing to fit a rule suppresses the alert, not the
    // popup.
    EXPECT_EQ(rig.events, (QStringList{QStringLiteral("popup"), QStringLiteral("popup")}));
}

} // namespace
