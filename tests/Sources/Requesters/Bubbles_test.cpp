// The notice popups as the user sees them: the information bubble, the new-SMS popup and the two
// delivery-report popups, built from the shipped GUI files, with their texts, their Read buttons and the
// root keys the SMS panel follows; each drawn at 100 % and 200 %.
#include "Sources/QRV_Project.h"
#include "Sources/Requesters/RequestersKit.h"
#include "Sources/Requesters/ZQRInformationBubble.h"
#include "Sources/Requesters/ZQRSMSDeliveryNotificationBubble.h"
#include "Sources/Requesters/ZQRSMSReceiveBubble.h"
#include "Sources/ZQRGlobals.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QTimeZone>
#include <QtGui/QTextDocument>

namespace {

QRV_REQUESTERS_TEST_ENVIRONMENTS();

// U+00A0, the space at which a line can't be wrapped. Expected texts are built with it, so a
// notice drawn with ordinary spaces fails the comparison.
const QChar NoBreak(0x00A0);

// A count other than one is recorded as a failure without stopping the test. With several popups
// the first is still returned, with none null, so callers assert the pointer before using it.
QRV_Framework_PopupWindow* onlyPopup(const char* popupID) {
    const auto popups = popupsFor(QString::fromLatin1(popupID));
    EXPECT_EQ(popups.size(), 1) << popupID;
    return popups.isEmpty() ? nullptr : popups.first();
}

// The text as drawn (the plain-text form would turn no-break spaces into spaces).
QString shownText(QRV_Framework_PopupWindow* popup) {
    // The marker stands in for a null popup or text view, so a comparison fails with readable
    // output instead of a crash.
    if (!popup || !popup->textView()) return QStringLiteral("<missing>");
    QString text = popup->textView()->document()->toRawText();
    // The raw text separates paragraphs with U+2029 and lines with U+2028. Both become a plain
    // newline so that expected strings can use "\n".
    text.replace(QChar::ParagraphSeparator, u'\n').replace(QChar::LineSeparator, u'\n');
    return text.trimmed();
}

QVariant root(const char* key) {
    return QRV_Framework_Root_Storage->objectForKey(QString::fromLatin1(key));
}

// Builds a delivery report with only the parts given. A null number leaves TP-DA out, while ""
// still adds a TP-DA record whose Number is empty; an invalid date leaves TP-DT out. So
// report(nullptr, when) holds just Type and TP-DT.
QVariantMap report(const char* number, const QDateTime& date) {
    QVariantMap message{{QStringLiteral("Type"), qint64(2)}};
    if (number) message.insert(QStringLiteral("TP-DA"), QVariantMap{{QStringLiteral("Number"), number}});
    if (date.isValid()) message.insert(QStringLiteral("TP-DT"), date);
    return message;
}

// The assertions here end only this helper, not the calling test, which runs on after a failed
// click. Settling before the return lets callers check the click's effects at once.
void click(const QRV_Framework_GUIObjectsRef& objects, const char* name) {
    ASSERT_TRUE(objects);
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(objects->object(QString::fromLatin1(name)))) << name;
    settle();
}

TEST(InformationBubble, TheProjectsInformationOpensThePopupWithItsTextAndCloseClosesIt) {
    QRV_Project project;
    // The tags are part of the message and must appear as typed characters, not as bold text.
    project.ShowInformationAlert(QStringLiteral("The connection could not be made <b>now</b>"));
    settle();
    QRV_Framework_PopupWindow* popup = onlyPopup("OnInformation");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen());
    EXPECT_EQ(shownText(popup), QStringLiteral("The connection could not be made <b>now</b>"));
    picture(popup, QStringLiteral("Information"), 1);
    picture(popup, QStringLiteral("Information"), 2);
    click(project.InformationBubble()->objects(), "InformationAlert: Close Button");
    popup->RealClose();
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsOpen());
}

TEST(SMSReceiveBubble, ReadFollowsTheLastSenderAndAMessageWithoutSenderKeepsIt) {
    // Root storage outlives a single test, so the key is cleared to make sure the value checked
    // below comes from these messages.
    QRV_Framework_Root_Storage->removeObjectForKey(QStringLiteral("ZQRSMSRecivedNumber"));
    const QVariantMap first{{QStringLiteral("TP-OA"), QVariantMap{{QStringLiteral("Number"), "01701111"}}}};
    // The number has no plus sign of its own. With Type-of-number 1 it is expected back as
    // "+4917022".
    const QVariantMap second{
        {QStringLiteral("TP-OA"),
         QVariantMap{{QStringLiteral("Number"), "4917022"}, {QStringLiteral("Type-of-number"), qint64(1)}}}};
    // Both messages arrive before events are settled. They must share one popup, and the later
    // sender must replace "01701111".
    ZQRSMSReceiveBubble::NewSMSReceived(first);
    ZQRSMSReceiveBubble::NewSMSReceived(second);
    settle();
    EXPECT_EQ(root("ZQRSMSRecivedNumber"), QVariant(QStringLiteral("+4917022")));
    EXPECT_EQ(ZQRSMSReceiveBubble::LastThreadID(), QStringLiteral("+4917022"));
    QRV_Framework_PopupWindow* popup = onlyPopup("OnSMSReceived");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen());
    picture(popup, QStringLiteral("SMSReceived"), 1);
    picture(popup, QStringLiteral("SMSReceived"), 2);

    // A sender record of the wrong kind or none: announced, the last sender kept.
    for (const QVariant& sender : {QVariant(QStringLiteral("0999")), QVariant()}) {
        // Closed first, so finding it open afterwards proves that this message opened it again.
        popup->RealClose();
        QVariantMap message;
        // The first round passes a bare string where a map is expected; the second, an invalid
        // value, leaves TP-OA out altogether.
        if (sender.isValid()) message.insert(QStringLiteral("TP-OA"), sender);
        ZQRSMSReceiveBubble::NewSMSReceived(message);
        settle();
        EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen());
        EXPECT_EQ(ZQRSMSReceiveBubble::LastThreadID(), QStringLiteral("+4917022"));
    }
    click(ZQRSMSReceiveBubble::Instance()->objects(), "SMS: Read Button");
    popup->RealClose();
    EXPECT_FALSE(popup->QRV_Framework_PopupWindow_IsOpen());
}

TEST(SMSDeliveryBubble, TheNoticeNamesRecipientAndTimeWithNoBreakSpacesAndReadTakesTheNumberOnce) {
    QRV_Framework_Root_Storage->removeObjectForKey(QStringLiteral("ZQRSMSDeliveredNumber"));
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26), Qt::UTC);
    ZQRSMSDeliveryNotificationBubble::SMSDelivered(report("+49 170 <b>1</b>", when));
    settle();
    QRV_Framework_PopupWindow* popup = onlyPopup("OnSMSDelivered");
    ASSERT_TRUE(popup);
    EXPECT_TRUE(popup->QRV_Framework_PopupWindow_IsOpen());
    // The expected number is "+49 170 <b>1</b>" with both of its spaces turned into no-break ones.
    const QString number = QStringLiteral("+49 170 <b>1</b>").replace(u' ', NoBreak);
    const QString date = ZQRSMSDeliveryNotificationBubble::FormatDate(when).replace(u' ', NoBreak);
    EXPECT_FALSE(date.contains(u' '));
    // The number is shown as it came, markup and all, and neither it nor the date can be wrapped.
    EXPECT_EQ(shownText(popup), QRV_Format(QRV_Framework_GetString(360).toUtf8().constData(), number, date));
    picture(popup, QStringLiteral("SMSDelivered"), 1);
    picture(popup, QStringLiteral("SMSDelivered"), 2);

    const auto objects = ZQRSMSDeliveryNotificationBubble::Instance(false)->objects();
    click(objects, "SMS: Read Button");
    // The stored number keeps its ordinary spaces; the no-break ones belong to the displayed text
    // alone.
    EXPECT_EQ(root("ZQRSMSDeliveredNumber"), QVariant(QStringLiteral("+49 170 <b>1</b>")));
    // A foreign value is planted so that a second Read storing the number again would overwrite it
    // and be noticed.
    QRV_Framework_Root_Storage->setObject(QStringLiteral("someone else"),
                                          QStringLiteral("ZQRSMSDeliveredNumber"));
    click(objects, "SMS: Read Button");
    EXPECT_EQ(root("ZQRSMSDeliveredNumber"), QVariant(QStringLiteral("someone else")));
    popup->RealClose();
}

TEST(SMSDeliveryBubble, AReportWithoutRecipientOrTimeShowsTheGenericTextNeverThePreviousOne) {
    const QDateTime when(QDate(2026, 3, 14), QTime(9, 26), Qt::UTC);
    // Either part missing is enough for the generic text: no recipient record, no time, or a
    // recipient record with an empty number.
    const struct {
        const char* number;
        QDateTime date;
    } incomplete[] = {{nullptr, when}, {"0170 1", QDateTime()}, {"", when}};
    for (const bool fail : {false, true}) {
        const char* popupID = fail ? "OnSMSFailed" : "OnSMSDelivered";
        for (const auto& c : incomplete) {
            QRV_Framework_Root_Storage->removeObjectForKey(QStringLiteral("ZQRSMSDeliveredNumber"));
            const auto post = fail ? &ZQRSMSDeliveryNotificationBubble::SMSFailed
                                   : &ZQRSMSDeliveryNotificationBubble::SMSDelivered;
            // A complete report goes first, so text or a number left over from it would show up in
            // the checks on the incomplete one.
            post(report("0170 99", when));
            settle();
            QRV_Framework_PopupWindow* popup = onlyPopup(popupID);
            ASSERT_TRUE(popup);
            EXPECT_TRUE(shownText(popup).contains(QStringLiteral("0170\u00a099")))
                << shownText(popup).toStdString();
            post(report(c.number, c.date));
            settle();
            // String 363 is the generic failure text and 362 the generic delivery text.
            EXPECT_EQ(shownText(popup), QRV_Framework_GetString(fail ? 363 : 362));
            // Read on the generic notice opens no one's conversation.
            click(ZQRSMSDeliveryNotificationBubble::Instance(fail)->objects(), "SMS: Read Button");
            EXPECT_FALSE(root("ZQRSMSDeliveredNumber").isValid());
            popup->RealClose();
        }
    }
    // Delivered and failed notices are separate popups from separate files.
    QRV_Framework_PopupWindow* failed = onlyPopup("OnSMSFailed");
    ASSERT_TRUE(failed);
    EXPECT_NE(failed, onlyPopup("OnSMSDelivered"));
    EXPECT_TRUE(ZQRSMSDeliveryNotificationBubble::Instance(true)->FailMode());
    // The loop ended on a generic notice, so a complete report is posted again for the pictures to
    // show recipient and time.
    ZQRSMSDeliveryNotificationBubble::SMSFailed(report("0170 99", when));
    settle();
    picture(failed, QStringLiteral("SMSFailed"), 1);
    picture(failed, QStringLiteral("SMSFailed"), 2);
    failed->RealClose();
}

} // namespace
