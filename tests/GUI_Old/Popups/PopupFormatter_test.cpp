// Web addresses in popup texts become links, everything else of the text stays text; and the
// phone-number formatter's typing rule.
#include "GUI_Old/Controls/QRV_Framework_Formatter.h"
#include "GUI_Old/Controls/QRV_Framework_Formatter_HTML.h"
#include "GUI_Old/GUIBuildKit.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace popup_formatter_test {

QRV_GUI_TEST_ENVIRONMENTS();

const QString Head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><font face=\"Sans\"><div>");
const QString Tail = QStringLiteral("</div></font>");

QFont sans() {
    QFont font;
    font.setFamily(QStringLiteral("Sans"));
    return font;
}

QString anchor(const QString& address, const QString& label) {
    return QStringLiteral("<a href=\"%1\" target=\"_blank\">%2</a> ").arg(address, label);
}

TEST(PopupFormatter, WebAddressesBecomeAnchorsAndLinesBecomeBlocks) {
    struct Case {
        const char* what;
        QString text;
        QString body;
    };
    const Case cases[] = {
        {"www. gets http:// in front, the label stays as written",
         QStringLiteral("Visit www.example.com today"),
         QStringLiteral("Visit ") +
             anchor(QStringLiteral("http://www.example.com"), QStringLiteral("www.example.com")) +
             QStringLiteral("today")},
        {"lines but the last are blocks", QStringLiteral("first line\nsecond line"),
         QStringLiteral("<div>first line</div>second line")},
        {"a prefix in capitals is still a link", QStringLiteral("see HTTP://Example.com/x"),
         QStringLiteral("see ") +
             anchor(QStringLiteral("HTTP://Example.com/x"), QStringLiteral("HTTP://Example.com/x"))},
        {"https is a link", QStringLiteral("https://secure.example.com/a?b=1&c=2"),
         anchor(QStringLiteral("https://secure.example.com/a?b=1&amp;c=2"),
                QStringLiteral("https://secure.example.com/a?b=1&amp;c=2"))},
        {"a leading bare prefix is an anchor of its own", QStringLiteral("http:// and more"),
         anchor(QStringLiteral("http://"), QStringLiteral("http://")) + QStringLiteral("and more")},
        {"a bare prefix later in the text too", QStringLiteral("go to http:// now"),
         QStringLiteral("go to ") + anchor(QStringLiteral("http://"), QStringLiteral("http://")) +
             QStringLiteral("now")},
        {"a line feed after a link shows", QStringLiteral("www.a.org\nnext"),
         anchor(QStringLiteral("http://www.a.org"), QStringLiteral("<div>www.a.org</div>")) +
             QStringLiteral("next")},
        {"white space before a piece is passed over", QStringLiteral("   lead"), QStringLiteral("lead")},
        {"the nearest of the prefixes wins", QStringLiteral("a www.x.org b http://y.org"),
         QStringLiteral("a ") + anchor(QStringLiteral("http://www.x.org"), QStringLiteral("www.x.org")) +
             QStringLiteral("b ") + anchor(QStringLiteral("http://y.org"), QStringLiteral("http://y.org"))},
        // An address that is not http or https stays text: "WWW." is not made into one.
        {"WWW. in capitals is no web address", QStringLiteral("at WWW.Example.com"),
         QStringLiteral("at WWW.Example.com ")},
        {"markup of the text stays text", QStringLiteral("<b>bold</b> & \"quoted\""),
         QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; &quot;quoted&quot;")},
        {"an address cannot leave its attribute", QStringLiteral("http://x.org/\"onmouseover=\"alert(1)"),
         anchor(QStringLiteral("http://x.org/&quot;onmouseover=&quot;alert(1)"),
                QStringLiteral("http://x.org/&quot;onmouseover=&quot;alert(1)"))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(formatHTML_Links(c.text, sans()), Head + c.body + Tail) << c.what;
}

TEST(PopupFormatter, EmptyOrBlankTextGivesNothing) {
    for (const QString& text : {QString(), QString(""), QStringLiteral("  \n\t ")}) {
        EXPECT_TRUE(formatHTML_Links(text, sans()).isNull()) << text.toStdString();
        EXPECT_FALSE(QRV_Framework_FormatHTMLString(text, sans()).has_value()) << text.toStdString();
    }
}

TEST(PopupFormatter, AFontNameWithABlankIsQuoted) {
    QFont font;
    font.setFamily(QStringLiteral("Lucida \"Sans\" Unicode"));
    EXPECT_TRUE(formatHTML_Links(QStringLiteral("x"), font)
                    .startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                               "<font face=\"Lucida &quot;Sans&quot; Unicode\"><div>")));
}

TEST(PopupFormatter, TheFormattedTextShowsMarkupAsTextAndLinksOnlyWebAddresses) {
    const auto formatted = QRV_Framework_FormatHTMLString(
        QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=file:///x>\nwww.example.com"), sans());
    ASSERT_TRUE(formatted.has_value());
    QTextDocument document;
    QTextCursor(&document).insertFragment(*formatted);
    EXPECT_EQ(document.toPlainText().toStdString(),
              "<a href=\"file:///etc/passwd\">x</a><img src=file:///x>\nwww.example.com ");
    QStringList anchors;
    int images = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.isAnchor()) anchors << format.anchorHref();
            if (format.isImageFormat()) ++images;
        }
    EXPECT_EQ(anchors, QStringList{QStringLiteral("http://www.example.com")});
    EXPECT_EQ(images, 0);
}

TEST(PopupFormatter, PhoneNumbersAreDigitsWithALeadingPlus) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"", true},       {"+", true},    {"0123456789", true}, {"+49301234", true},
                          {"12 34", false}, {"++1", false}, {"1+2", false},       {"12a", false}};
    const QRV_Framework_PhoneNumber_Formatter formatter;
    QLineEdit field;
    QRV_Framework_Formatter::QRV_Framework_Formatter_AddToObject<QRV_Framework_PhoneNumber_Formatter>(&field);
    ASSERT_TRUE(qobject_cast<const QRV_Framework_PhoneNumber_Formatter*>(field.validator()));
    for (const Case& c : cases) {
        EXPECT_EQ(formatter.QRV_Framework_Formatter_IsValid(QString::fromLatin1(c.text)), c.valid) << c.text;
        // What a user can type: a rejected text never reaches the field.
        field.clear();
        QTest::keyClicks(&field, QString::fromLatin1(c.text));
        EXPECT_EQ(field.text() == QString::fromLatin1(c.text), c.valid) << c.text;
    }
    QRV_Framework_Formatter::QRV_Framework_Formatter_AddToObject<QRV_Framework_PhoneNumber_Formatter>(
        nullptr);
    EXPECT_TRUE(QRV_Framework_Formatter().QRV_Framework_Formatter_IsValid(QStringLiteral("any text at all")));
}

} // namespace popup_formatter_test
