// Popup windows as their posters and users see them: which notifications open and close them, fading,
// the auto-close countdown, the mouse over a popup, growing with the text, sounds, texts from outside,
// and a screenshot (test-output/Popups/Popup.png). Time moves by hand.
#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Popups/PopupTestKit.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Platform/UI/QRV_PlatformSound.h"
#include "Platform/UI/QRV_PlatformUI.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QEnterEvent>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

#include <thread>

namespace popup_window_test {

QRV_GUI_TEST_ENVIRONMENTS();

// The popups in these tests start from these keys. The 300x80 size carries over into the expected
// content sizes of the growth test (80, and 105 when grown) and into the pixel positions of the
// screenshot test, so changing it means changing those too.
const QByteArray Skin = "<key>SkinImage</key><string>skin.png</string><key>Size</key><string>300x80</string>";

// Gives one integer entry of a plist dictionary, to be joined to Skin with +. The key goes in as
// it stands, without XML escaping, so it must hold no markup characters.
QByteArray number(const char* key, int value) {
    return "<key>" + QByteArray(key) + "</key><integer>" + QByteArray::number(value) + "</integer>";
}

// One popup takes posts that differ in name or userInfo. An action that is absent counts as
// "Open", while one that is present but not understood leaves the popup closed. Names are compared
// exactly, case included.
TEST(PopupWindow, OpensOnlyForItsNameAndTheActionsItKnows) {
    auto popup = buildPopup(QStringLiteral("Protocol.plist"), "Notice", "ProtocolPopup", Skin);
    ASSERT_TRUE(popup);
    PopupRecordingDelegate delegate;
    popup->QRV_Framework_PopupWindow_SetDelegate(&delegate);
    auto* centre = QRV_Framework_PopupNotificationManager::GetInstance();
    // Building the popup has already registered it with the notification centre; the posts below
    // rely on that.
    EXPECT_TRUE(centre->PopupWindows().contains(popup.get()));

    struct Case {
        const char* what;
        std::function<void()> post;
        bool opens;
    };
    // The integer 3 as PopupAction must count as an action that is not understood, not as an
    // absent one, or the popup would open.
    const Case cases[] = {
        {"no userInfo", [&] { centre->postNotificationName(QStringLiteral("ProtocolPopup")); }, true},
        {"userInfo without an action",
         [&] {
             postPopup(QStringLiteral("ProtocolPopup"), {{QStringLiteral("Other"), 1}});
         },
         true},
        {"\"Open\"", [&] { postPopup(QStringLiteral("ProtocolPopup"), popupAction("Open")); }, true},
        {"an unknown action", [&] { postPopup(QStringLiteral("ProtocolPopup"), popupAction("Bogus")); },
         false},
        {"an action that is no text",
         [&] {
             postPopup(QStringLiteral("ProtocolPopup"), {{QStringLiteral("PopupAction"), 3}});
         },
         false},
        {"another popup's name", [&] { centre->postNotificationName(QStringLiteral("ProtocolPopupX")); },
         false},
        {"a name in other case", [&] { centre->postNotificationName(QStringLiteral("protocolpopup")); },
         false},
    };
    for (const Case& c : cases) {
        // Each case has to start from a closed popup. The recorded calls are cleared after the
        // close, so that whatever the close reports is not taken for part of the case.
        popup->RealClose();
        delegate.calls.clear();
        c.post();
        // No events are processed between the post and this check: a post from the main thread has
        // to take effect before it returns.
        EXPECT_EQ(popup->QRV_Framework_PopupWindow_IsOpen(), c.opens) << c.what;
        EXPECT_EQ(popup->isVisible(), c.opens) << c.what;
        EXPECT_EQ(delegate.count(QStringLiteral("OnStartOpening")), c.opens ? 1 : 0) << c.what;
    }
}

TEST(PopupWindow, FadesInThenCountsDownThenFadesOut) {
    // Declared before the popup, so the hand-driven time is destroyed after it.
    PopupManualTime time;
    // The three durations differ (1 s in, 3 s waiting, 2 s out), so a phase that ran with another
    // phase's duration would show in the tick counts below.
    auto popup = buildPopup(QStringLiteral("Fades.plist"), "Notice", "FadesPopup",
                            Skin + number("FadeInDuration", 1) + number("FadeOutDuration", 2) +
                                number("AutoCloseAfterSeconds", 3));
    ASSERT_TRUE(popup);
    PopupRecordingDelegate delegate;
    popup->QRV_Framework_PopupWindow_SetDelegate(&delegate);

    postPopup(QStringLiteral("FadesPopup"), popupAction("Open"));
    EXPECT_TRUE(popup->isVisible());
    // Opening shows the window at once, fully transparent; the fade then raises the opacity tick
    // by tick.
    EXPECT_EQ(popup->opacity(), 0.0);
    int ticks = 0;
    // The limit of 30 ends the loop if the fade does not finish. The check for at most 11 ticks
    // then fails instead of the test hanging.
    while (delegate.count(QStringLiteral("OnEndOpening")) == 0 && ticks < 30) {
        time.tick();
        ++ticks;
    }
    // A plain tick is about a tenth of a second, so a fade of 1 s takes 10 ticks, or 11 if the end
    // is noticed one tick late.
    EXPECT_GE(ticks, 10);
    EXPECT_LE(ticks, 11);
    EXPECT_EQ(popup->opacity(), 1.0);
    // Equal neighbours are allowed: the opacity may stand still for a tick, but it must not drop
    // during the fade-in.
    EXPECT_TRUE(std::is_sorted(delegate.fadingIn.cbegin(), delegate.fadingIn.cend()));
    EXPECT_EQ(delegate.fadingIn.last(), 1.0f);

    // The countdown of 3 s started with the end of the fade-in; then 2 s of fading out.
    time.tick(2900);
    // The loop above stopped on the tick that reported OnEndOpening, so the countdown starts here:
    // 2900 ms are too few, and 100 more make the 3000.
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsFadingOut());
    time.tick(100);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsFadingOut());
    ticks = 0;
    while (popup->QRV_Framework_PopupWindow_IsOpen() && ticks < 40) {
        time.tick();
        ++ticks;
    }
    // 2 s of fading in steps of a tenth of a second are 20 ticks, with one more allowed as for the
    // fade-in.
    EXPECT_GE(ticks, 20);
    EXPECT_LE(ticks, 21);
    EXPECT_FALSE(popup->isVisible());
    // Read backwards the recorded values must rise, which means that the opacity does not go up
    // again while fading out.
    EXPECT_TRUE(std::is_sorted(delegate.fadingOut.crbegin(), delegate.fadingOut.crend()));

    // How many fading calls there are depends on the number of ticks, so they are taken out before
    // the order of the rest is compared. The 3 in "WindowWillClose 3" matches
    // AutoCloseAfterSeconds, and the call comes ahead of OnStartClosing.
    QStringList milestones = delegate.calls;
    milestones.removeAll(QStringLiteral("FadingIn"));
    milestones.removeAll(QStringLiteral("FadingOut"));
    EXPECT_EQ(milestones, (QStringList{QStringLiteral("OnStartOpening"), QStringLiteral("OnEndOpening"),
                                       QStringLiteral("WindowWillClose 3"), QStringLiteral("OnStartClosing"),
                                       QStringLiteral("OnEndClosing")}));
}

// "ForceClose" skips the fade-out and must also stop whatever is still running, be it a fade or
// the countdown, so that it cannot close the popup a second time.
TEST(PopupWindow, AForcedCloseDuringAFadeOrCountdownClosesOnce) {
    struct Case {
        const char* what;
        QByteArray keys;
        qint64 before; // time from the opening to the forced close
    };
    // The times fall inside the phase that the case names. In the first one the countdown ends at
    // 1000 ms and the fade-out runs until 3000, so 1500 lies within it; 500 lies within a fade-in
    // of 2000, and 1000 within a countdown of 2000.
    const Case cases[] = {
        {"during the fade-out", number("FadeOutDuration", 2) + number("AutoCloseAfterSeconds", 1), 1500},
        {"during the fade-in", number("FadeInDuration", 2) + number("AutoCloseAfterSeconds", 1), 500},
        {"during the countdown", number("AutoCloseAfterSeconds", 2) + number("FadeOutDuration", 1), 1000},
    };
    PopupManualTime time;
    for (const Case& c : cases) {
        auto popup = buildPopup(QStringLiteral("Forced.plist"), "Notice", "ForcedPopup", Skin + c.keys);
        ASSERT_TRUE(popup) << c.what;
        PopupRecordingDelegate delegate;
        popup->QRV_Framework_PopupWindow_SetDelegate(&delegate);
        postPopup(QStringLiteral("ForcedPopup"), {});
        time.tick(c.before);
        ASSERT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen()) << c.what;
        // A fade-out has already reported OnStartClosing when it began, the other phases have not.
        // The forced close must add no such call of its own, so the count is compared with this
        // one and not with a fixed number.
        const qsizetype startedClosing = delegate.count(QStringLiteral("OnStartClosing"));

        postPopup(QStringLiteral("ForcedPopup"), popupAction("ForceClose"));
        EXPECT_FALSE(popup->isVisible()) << c.what;
        EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsFadingOut()) << c.what;
        const QStringList atClose = delegate.calls;
        // The longest of the three schedules takes 3 s in all, so 6 s are enough for a timer left
        // running to show itself.
        time.tick(6000);
        // Nothing more: no late tick, no second close.
        EXPECT_EQ(delegate.calls, atClose) << c.what;
        EXPECT_EQ(delegate.count(QStringLiteral("OnEndClosing")), 1) << c.what;
        EXPECT_EQ(delegate.count(QStringLiteral("OnStartClosing")), startedClosing) << c.what;
        // An ordinary close after it finds nothing to close.
        postPopup(QStringLiteral("ForcedPopup"), popupAction("Close"));
        time.tick(3000);
        EXPECT_EQ(delegate.calls, atClose) << c.what;
    }
}

// Both actions are tried with and without the key that gives them something to wait for. Where
// there is nothing to wait for, the popup has to be closed by the time the post returns.
TEST(PopupWindow, CloseAndStartAutoCloseWithAndWithoutFadeOrAutoClose) {
    PopupManualTime time;
    struct Case {
        const char* what;
        QByteArray keys;
        const char* action;
        qint64 openAfter;   // still open this long after the action
        qint64 closedAfter; // closed this long after the action
    };
    const Case cases[] = {
        {"Close without a fade-out closes at once", {}, "Close", -1, 0},
        {"Close with a fade-out of 1 s", number("FadeOutDuration", 1), "Close", 900, 1100},
        {"StartAutoClose without auto-close acts as Close", {}, "StartAutoClose", -1, 0},
        {"StartAutoClose starts the countdown", number("AutoCloseAfterSeconds", 2), "StartAutoClose", 1900,
         2000},
    };
    for (const Case& c : cases) {
        auto popup = buildPopup(QStringLiteral("Closing.plist"), "Notice", "ClosingPopup", Skin + c.keys);
        ASSERT_TRUE(popup) << c.what;
        postPopup(QStringLiteral("ClosingPopup"), {});
        // Without auto-close nothing closes the popup by itself.
        if (!c.keys.contains("AutoClose")) time.tick(5000);
        ASSERT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen()) << c.what;
        // In the auto-close case no time has passed since the opening, so its 2000 ms count from
        // the opening as well as from this action.
        postPopup(QStringLiteral("ClosingPopup"), popupAction(c.action));
        // With -1 there is no waiting. Otherwise both times count from the action, so the second
        // tick covers just the difference: 1100 - 900 = 200 ms for the fade-out, 2000 - 1900 = 100
        // ms for the countdown.
        if (c.openAfter >= 0) {
            time.tick(c.openAfter);
            EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen()) << c.what;
            time.tick(c.closedAfter - c.openAfter);
        }
        EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsOpen()) << c.what;
        EXPECT_FALSE(popup->isVisible()) << c.what;
    }
}

// Entering a popup that is fading out brings it back to full opacity and holds it there. Leaving
// starts the fade-out anew. Entering during the countdown has no such effect.
TEST(PopupWindow, TheMouseHoldsAFadingPopupButNotItsCountdown) {
    PopupManualTime time;
    auto popup = buildPopup(QStringLiteral("Hover.plist"), "Notice", "HoverPopup",
                            Skin + number("FadeOutDuration", 1) + number("AutoCloseAfterSeconds", 2));
    ASSERT_TRUE(popup);
    // The events go straight to the popup and are handled before sendEvent returns, so no real
    // pointer is needed and the result can be checked on the next line.
    auto enter = [&] {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(popup.get(), &event);
    };
    auto leave = [&] {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(popup.get(), &event);
    };

    postPopup(QStringLiteral("HoverPopup"), {});
    // The countdown ends at 2000 ms, so at 2500 the fade-out of 1 s is about half done.
    time.tick(2500);
    ASSERT_TRUE(popup->QRV_Framework_PopupWindow_IsFadingOut());
    EXPECT_LT(popup->opacity(), 1.0);
    enter();
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsFadingOut());
    EXPECT_EQ(popup->opacity(), 1.0);
    // Longer than the countdown and the fade-out together (3 s): the hold does not run out, and
    // entering has not started a new countdown.
    time.tick(5000);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen());
    leave();
    // Leaving goes straight into a fade-out, without another countdown, and from full opacity
    // instead of the value at which the mouse stopped the first one.
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsFadingOut());
    EXPECT_EQ(popup->opacity(), 1.0);
    // The new fade-out needs its whole second; the extra 100 ms allow for one late tick.
    time.tick(1100);
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsOpen());

    // Waiting for its countdown, the popup closes with the mouse over it all the same.
    postPopup(QStringLiteral("HoverPopup"), {});
    enter();
    time.tick(2000);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsFadingOut());
}

TEST(PopupWindow, APostFromAnotherThreadIsDeliveredOnTheMainThread) {
    auto popup = buildPopup(QStringLiteral("Thread.plist"), "Notice", "ThreadPopup", Skin,
                            popupText("Body", "10,10", "280x40"));
    ASSERT_TRUE(popup);
    // These keys name no PopupTextView, so the view that takes PopupText is set by hand.
    popup->QRV_Framework_PopupWindow_SetTextView(popup->objects()->object<QWidget>(QStringLiteral("Body")));
    // Keeps the thread on which the popup calls its delegate. The base's version is not called
    // from here, so this delegate does not record the opening by name.
    struct ThreadDelegate : PopupRecordingDelegate {
        void OnStartOpening() override { openedOn = QThread::currentThread(); }
        QThread* openedOn = nullptr;
    } delegate;
    popup->QRV_Framework_PopupWindow_SetDelegate(&delegate);

    std::thread poster([] {
        postPopup(QStringLiteral("ThreadPopup"),
                  {{QStringLiteral("PopupText"), QStringLiteral("From the assembler")}});
    });
    // Once joined, the post has surely returned and the poster's own data is gone, so the text has
    // to travel with the queued notification.
    poster.join();
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsOpen()); // not before the main thread takes it up
    // Delivery waits for the main thread to process its events, which has to happen within
    // pumpUntil.
    ASSERT_TRUE(pumpUntil([&] { return popup->QRV_Framework_PopupWindow_IsOpen(); }));
    EXPECT_EQ(delegate.openedOn, QCoreApplication::instance()->thread());
    EXPECT_EQ(popup->textView()->toPlainText(), QStringLiteral("From the assembler"));
}

TEST(PopupWindow, ReopeningRestartsTheFadeTakesTheNewTextAndPlaysTheSoundAgain) {
    PopupManualTime time;
    QFile sound(GUIBundleEnvironment::bundle().resourcesPath() + QStringLiteral("/Popup Ding.wav"));
    // The popup looks up its SoundFile by name among the bundle's resources, so a file must exist
    // there. Its content does not matter, as the test compares just the recorded paths.
    ASSERT_TRUE(sound.open(QIODevice::WriteOnly));
    sound.write("RIFF....WAVE");
    sound.close();
    auto popup = buildPopup(QStringLiteral("Reopen.plist"), "Notice", "ReopenPopup",
                            Skin + number("FadeInDuration", 1) +
                                "<key>SoundFile</key><string>Popup Ding.wav</string>"
                                "<key>PopupTextView</key><string>Body</string>",
                            popupText("Body", "10,10", "280x40"));
    ASSERT_TRUE(popup);
    // The list of played sounds is shared by the whole program, so sounds from earlier tests have
    // to go first.
    QRV_PlatformSound::simClearPlayedSounds();

    postPopup(QStringLiteral("ReopenPopup"), {{QStringLiteral("PopupText"), QStringLiteral("First")}});
    time.tick(500);
    EXPECT_NEAR(popup->opacity(), 0.5, 0.01);
    const QRect placed = popup->geometry();
    // The popup is still open, half faded in. Posting again counts as a new opening: the fade
    // starts over from 0, but the window stays where it was placed.
    postPopup(QStringLiteral("ReopenPopup"), {{QStringLiteral("PopupText"), QStringLiteral("Second")}});
    EXPECT_EQ(popup->opacity(), 0.0);
    EXPECT_EQ(popup->geometry(), placed);
    EXPECT_EQ(popup->textView()->toPlainText(), QStringLiteral("Second"));
    // The same full path twice, once for each of the two openings.
    EXPECT_EQ(QRV_PlatformSound::simPlayedSounds(), QStringList(2, sound.fileName()));

    // A sound that is not among the resources leaves the popup silent.
    popup->QRV_Framework_PopupWindow_SetSoundFile(QStringLiteral("Missing.wav"));
    postPopup(QStringLiteral("ReopenPopup"), {});
    // The count stays at 2, so the third opening played nothing, neither the unknown file nor the
    // earlier one.
    EXPECT_EQ(QRV_PlatformSound::simPlayedSounds().size(), 2);
}

// AutoResizePopupText lets the text view grow with its text, by at most MaxHeightWhenResize. The
// window grows by the same amount, views with ReScaleOn grow along, and views with RelocateOn are
// shifted by it.
TEST(PopupWindow, GrowsWithItsTextUpToTheMostAndShrinksBackWhenClosed) {
    const QByteArray contents =
        popupText("Body", "10,20", "200x20") +
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Panel</string>"
        "<key>Location</key><string>0,0</string><key>Size</key><string>300x50</string>"
        "<key>ReScaleOn</key><true/></dict>"
        "<dict><key>Type</key><string>View</string><key>Name</key><string>Header</string>"
        "<key>Location</key><string>0,60</string><key>Size</key><string>300x20</string>"
        "<key>RelocateOn</key><string>yes</string></dict>";
    auto popup = buildPopup(QStringLiteral("Grow.plist"), "Notice", "GrowPopup",
                            Skin + number("MaxHeightWhenResize", 25) +
                                "<key>PopupTextView</key><string>Body</string>"
                                "<key>AutoResizePopupText</key><integer>1</integer>",
                            contents);
    ASSERT_TRUE(popup);
    auto* body = popup->textView();
    auto* panel = popup->objects()->object<QWidget>(QStringLiteral("Panel"));
    auto* header = popup->objects()->object<QWidget>(QStringLiteral("Header"));
    ASSERT_TRUE(body && panel && header);

    struct Case {
        const char* what;
        QString text;
        int grown;
    };
    // The cases build on each other: the popup stays open between them, so the third one starts
    // from the grown size. Eight lines need more than 20 + 25, so the growth stops at 25: window
    // 105, Body 45 and Panel 75 high, Header at 85.
    const Case cases[] = {
        {"a short text keeps the size", QStringLiteral("One line"), 0},
        {"a long text grows by the most", QStringLiteral("1\n2\n3\n4\n5\n6\n7\n8"), 25},
        {"a short text again shrinks back", QStringLiteral("Short"), 0},
    };
    for (const Case& c : cases) {
        postPopup(QStringLiteral("GrowPopup"), {{QStringLiteral("PopupText"), c.text}});
        EXPECT_EQ(popup->contentSize(), QSize(300, 80 + c.grown)) << c.what;
        EXPECT_EQ(QRV_Geometry::frame(body), QRectF(10, 20, 200, 20 + c.grown)) << c.what;
        EXPECT_EQ(QRV_Geometry::frame(panel), QRectF(0, 0, 300, 50 + c.grown)) << c.what;
        EXPECT_EQ(QRV_Geometry::frame(header), QRectF(0, 60 + c.grown, 300, 20)) << c.what;
        EXPECT_EQ(popup->textHeightOffset(), c.grown) << c.what;
    }
    // Grows the popup once more, so that the close has something to undo.
    postPopup(QStringLiteral("GrowPopup"), {{QStringLiteral("PopupText"), cases[1].text}});
    ASSERT_EQ(popup->contentSize(), QSize(300, 105));
    postPopup(QStringLiteral("GrowPopup"), popupAction("ForceClose"));
    // The sizes go back as part of closing, not at the next opening.
    EXPECT_EQ(popup->contentSize(), QSize(300, 80));
    EXPECT_EQ(QRV_Geometry::frame(panel), QRectF(0, 0, 300, 50));
    EXPECT_EQ(QRV_Geometry::frame(header), QRectF(0, 60, 300, 20));
}

// Where a piece of the text view's text stands, in its viewport.
QPoint pointOf(QRV_Framework_GUI_TextView* view, const QString& piece) {
    // Takes the first occurrence; the piece has to be in the document, or there is no valid
    // position to work with.
    const QTextCursor found = view->document()->find(piece);
    QTextCursor middle(view->document());
    // The middle of the piece keeps the click away from its ends, where it could land beside a
    // link.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    return view->editor()->cursorRect(middle).center();
}

TEST(PopupWindow, AMessageTextShowsAsTextAndOnlyWebLinksOpen) {
    // Holds both a link and an image that point to local files: neither may turn into more than
    // letters on the screen.
    const QString sms = QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=file:///x>");
    auto popup = buildPopup(QStringLiteral("Message.plist"), "Notice", "MessagePopup",
                            Skin + "<key>PopupTextView</key><string>Body</string>"
                                   "<key>PopupAdditionalTextView</key><string>Sender</string>",
                            popupText("Body", "10,10", "280x40") + popupText("Sender", "10,55", "280x20"));
    ASSERT_TRUE(popup);
    auto* body = popup->textView();
    auto* sender = popup->additionalTextView();
    ASSERT_TRUE(body && sender);
    // The list of opened addresses is shared by the whole program, so it must be empty before
    // clicks are counted.
    QRV_PlatformUI::simClearOpenedURLs();

    // The application's own text in bold, the message and its sender from outside as arguments.
    postPopup(QStringLiteral("MessagePopup"),
              {{QStringLiteral("PopupText"),
                QStringLiteral("HTML:") +
                    QRV_Framework_FormatHTML(QStringLiteral("%@ see <b>www.example.com</b>"), {sms})},
               {QStringLiteral("AdditionalText"),
                QStringLiteral("HTML:") + QRV_Framework_FormatHTML(QStringLiteral("From <i>%@</i>"),
                                                                   {QStringLiteral("<b>Mallory</b>")})}});
    // The clicks below need a window that is shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
    // The application's own words follow the message in the same text, so just the start is
    // compared.
    EXPECT_TRUE(body->toPlainText().startsWith(sms)) << body->toPlainText().toStdString();
    EXPECT_EQ(sender->toPlainText().trimmed(), QStringLiteral("From <b>Mallory</b>"));
    // The name takes the italics that the application's format puts around the argument, while the
    // bold tags inside the argument stay visible text and change no weight.
    const QTextCursor mallory = sender->document()->find(QStringLiteral("Mallory"));
    EXPECT_TRUE(mallory.charFormat().fontItalic());
    EXPECT_LT(mallory.charFormat().fontWeight(), QFont::Bold);
    QStringList anchors;
    for (QTextBlock block = body->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            EXPECT_FALSE(it.fragment().charFormat().isImageFormat());
            if (it.fragment().charFormat().isAnchor()) anchors << it.fragment().charFormat().anchorHref();
        }
    EXPECT_EQ(anchors, QStringList{QStringLiteral("http://www.example.com")});

    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, QStringLiteral("passwd")));
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty());
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, QStringLiteral("example")));
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), QList<QUrl>{QUrl(QStringLiteral("http://www.example.com"))});

    // A link that is no web address is not opened, however it got into the view.
    QRV_PlatformUI::simClearOpenedURLs();
    // Setting the HTML directly goes around the escaping of arguments and makes a real link to a
    // local file, so here the view itself has to refuse it.
    body->setHtml(QStringLiteral("<a href=\"file:///etc/passwd\">local file</a>"));
    QTest::mouseClick(body->viewport(), Qt::LeftButton, {}, pointOf(body, QStringLiteral("local")));
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty());

    // A plain text is shown as it is.
    postPopup(QStringLiteral("MessagePopup"), {{QStringLiteral("PopupText"), sms}});
    // Without the "HTML:" prefix the tags stay text as well, and nothing of the earlier content is
    // left.
    EXPECT_EQ(body->toPlainText(), sms);
}

TEST(PopupWindow, AScreenshotShowsTheSkinAndTheText) {
    auto popup = buildPopup(QStringLiteral("Shot.plist"), "Notice", "ShotPopup",
                            Skin + "<key>PopupTextView</key><string>Body</string>",
                            popupText("Body", "10,10", "280x60"));
    ASSERT_TRUE(popup);
    postPopup(
        QStringLiteral("ShotPopup"),
        {{QStringLiteral("PopupText"), QStringLiteral("HTML:New message from 5551234\nwww.example.com")}});
    ASSERT_TRUE(QTest::qWaitForWindowExposed(popup.get()));
    // Draws the popup into an image by itself, so other windows on the screen do not matter. The
    // positions below are image pixels and count on one pixel for each unit of the layout.
    const QImage image = popup->grab().toImage();
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/Popups");
    // Saving an image does not create folders, so the folder has to exist first.
    QDir().mkpath(folder);
    ASSERT_TRUE(image.save(folder + QStringLiteral("/Popup.png"), "PNG"));

    const QColor skin(200, 120, 80);
    // The text view ends at y = 70 and the window at 80, so y = 75 shows bare skin.
    EXPECT_EQ(image.pixelColor(150, 75), skin); // below the text
    int text = 0, link = 0;
    for (int y = 10; y < 70; ++y)
        for (int x = 10; x < 290; ++x) {
            const QColor c = image.pixelColor(x, y);
            // The skin counts as neither: its blue (80) is below its red (200), and its lightness
            // is 140. The link is asked for first, since a dark blue such as 0, 0, 150 has a
            // lightness of 75 and would otherwise count as text.
            if (c.blue() > c.red() + 40)
                ++link; // the link's colour
            else if (c.lightness() < 80)
                ++text; // dark glyphs
        }
    // Low limits on purpose of portability: they tell that text and link were drawn without
    // depending on the font or its smoothing.
    EXPECT_GT(text, 30);
    EXPECT_GT(link, 10);
}

} // namespace popup_window_test
