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

// Checks the popup text formatter at two levels and the phone-number formatter at a third. The
// first tests compare the markup string of formatHTML_Links in full, between a fixed Head and
// Tail. The later ones go on through QRV_Framework_FormatHTML and QRV_Framework_FormatHTMLString,
// insert the resulting fragment into a QTextDocument and read back its text, links, bold runs and
// images. The last test asks the phone-number formatter directly and then types the same texts
// into a line edit, so that the rule and its effect on the keyboard must agree.
QRV_GUI_TEST_ENVIRONMENTS();

// Every non-blank result is wrapped in this prologue and the closing tags below. The face must be
// the family that sans() sets, or each comparison built on Head fails.
const QString Head = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><font face=\"Sans\"><div>");
const QString Tail = QStringLiteral("</div></font>");

QFont sans() {
    QFont font;
    font.setFamily(QStringLiteral("Sans"));
    return font;
}

// The blank after the closing tag belongs to the expected output, so text following a link is
// written without one of its own. Address and label go in with a single arg() call, which keeps a
// %1 or %2 inside the address from being replaced in turn. Nothing is escaped here: callers pass
// the href already escaped.
QString anchor(const QString& address, const QString& label) {
    return QStringLiteral("<a href=\"%1\" target=\"_blank\">%2</a> ").arg(address, label);
}

TEST(PopupFormatter, WebAddressesBecomeAnchorsAndLinesBecomeBlocks) {
    // The body is only what stands between Head and Tail; the first field names the case when it
    // fails.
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
                QStringLiteral("https://secure.example.com/a?b=1&c=2"))},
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
        {"the application's own markup takes effect", QStringLiteral("<b>Delivered</b> to you"),
         QStringLiteral("<b>Delivered</b> to you")},
        {"an address in markup ends at its tag", QStringLiteral("at <b>www.a.org</b>!"),
         QStringLiteral("at <b>") + anchor(QStringLiteral("http://www.a.org"), QStringLiteral("www.a.org")) +
             QStringLiteral("</b>!")},
        {"an address cannot leave its attribute", QStringLiteral("http://x.org/\"onmouseover=\"alert(1)"),
         anchor(QStringLiteral("http://x.org/&quot;onmouseover=&quot;alert(1)"),
                QStringLiteral("http://x.org/\"onmouseover=\"alert(1)"))},
        {"an escaped address is read as the address it stands for",
         QStringLiteral("see https://a.org/?x=1&amp;y=&#50;"),
         QStringLiteral("see ") + anchor(QStringLiteral("https://a.org/?x=1&amp;y=2"),
                                         QStringLiteral("https://a.org/?x=1&amp;y=&#50;"))},
    };
    // The whole string is compared, so one blank too many or too few is a failure; std::string
    // makes both sides readable in the report.
    for (const Case& c : cases)
        EXPECT_EQ(formatHTML_Links(c.text, sans()).toStdString(), (Head + c.body + Tail).toStdString())
            << c.what;
}

TEST(PopupFormatter, EmptyOrBlankTextGivesNothing) {
    // A null string, an empty one and one of white space only must all give a null result, not
    // merely an empty one, and no fragment at all.
    for (const QString& text : {QString(), QString(""), QStringLiteral("  \n\t ")}) {
        EXPECT_TRUE(formatHTML_Links(text, sans()).isNull()) << text.toStdString();
        EXPECT_FALSE(QRV_Framework_FormatHTMLString(text, sans()).has_value()) << text.toStdString();
    }
}

// The quotes within the family name must come out as &quot;, since a bare one would end the face
// attribute early. Only the start of the result matters here.
TEST(PopupFormatter, AFontNameWithABlankIsQuoted) {
    QFont font;
    font.setFamily(QStringLiteral("Lucida \"Sans\" Unicode"));
    EXPECT_TRUE(formatHTML_Links(QStringLiteral("x"), font)
                    .startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                                               "<font face=\"Lucida &quot;Sans&quot; Unicode\"><div>")));
}

// What a popup shows of a text the application formats with outside arguments: its own markup takes
// effect, the arguments show character for character, and only their web addresses become links.
TEST(PopupFormatter, OutsideArgumentsShowAsTextInTheApplicationsOwnMarkup) {
    struct Case {
        const char* what;
        QString format;
        QStringList arguments;
        const char* shown;     // the document's plain text (UTF-8)
        QStringList anchors;   // the hrefs of its links
        QStringList boldTexts; // the texts in bold
    };
    // Two of the arguments carry "%@" or tags of their own: placeholders are filled once, so a
    // "%@" coming from an argument stays visible. In the shop case the href is expected unescaped,
    // because the document has already decoded the attribute, and the shown text ends in the blank
    // that follows each link.
    const Case cases[] = {
        {"a delivery report",
         QStringLiteral("Message to <b>%@</b> delivered %@"),
         {QStringLiteral("+49 170 1234567"), QStringLiteral("3 Mar 2026, 10:42")},
         "Message to +49 170 1234567 delivered 3 Mar 2026, 10:42",
         {},
         {QStringLiteral("+49 170 1234567")}},
        {"markup and a format in an argument stay text",
         QStringLiteral("From %@: %@"),
         {QStringLiteral("<b>bank</b>"), QStringLiteral("<img src=file:///x> %@ %s 100%")},
         "From <b>bank</b>: <img src=file:///x> %@ %s 100%",
         {},
         {}},
        {"an argument's address becomes a link to itself",
         QStringLiteral("Buy at %@"),
         {QStringLiteral("https://shop.example/?a=1&b=\"2\"")},
         "Buy at https://shop.example/?a=1&b=\"2\" ",
         {QStringLiteral("https://shop.example/?a=1&b=\"2\"")},
         {}},
        {"an argument's other link is text",
         QStringLiteral("%@"),
         {QStringLiteral("<a href=\"file:///etc/passwd\">x</a>")},
         "<a href=\"file:///etc/passwd\">x</a>",
         {},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto formatted =
            QRV_Framework_FormatHTMLString(QRV_Framework_FormatHTML(c.format, c.arguments), sans());
        // The optional is dereferenced below, so an empty one has to end the test here.
        ASSERT_TRUE(formatted.has_value());
        QTextDocument document;
        QTextCursor(&document).insertFragment(*formatted);
        EXPECT_EQ(document.toPlainText().toStdString(), std::string(c.shown));
        QStringList anchors, bold;
        int images = 0;
        // A fragment is a run of characters sharing one format, so walking the fragments of each
        // block finds every link, bold run and image the document really holds, whatever the
        // markup looked like.
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                if (format.isAnchor()) anchors << format.anchorHref();
                if (format.fontWeight() >= QFont::Bold) bold << it.fragment().text();
                if (format.isImageFormat()) ++images;
            }
        EXPECT_EQ(anchors, c.anchors);
        EXPECT_EQ(bold, c.boldTexts);
        EXPECT_EQ(images, 0);
    }
}

TEST(PopupFormatter, TheFormattedTextShowsMarkupAsTextAndLinksOnlyWebAddresses) {
    const auto formatted = QRV_Framework_FormatHTMLString(
        QRV_Framework_FormatHTML(
            QStringLiteral("%@"),
            {QStringLiteral("<a href=\"file:///etc/passwd\">x</a><img src=file:///x>\nwww.example.com")}),
        sans());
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

// The empty text and a lone "+" have to pass, as a number being typed goes through both.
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
    // The formatter reaches the field as its validator, which is what makes the typing check below
    // meaningful.
    ASSERT_TRUE(qobject_cast<const QRV_Framework_PhoneNumber_Formatter*>(field.validator()));
    for (const Case& c : cases) {
        EXPECT_EQ(formatter.QRV_Framework_Formatter_IsValid(QString::fromLatin1(c.text)), c.valid) << c.text;
        // What a user can type: a rejected text never reaches the field.
        field.clear();
        // Keys arrive one by one and only the offending one is refused, so later ones still land:
        // "12 34" leaves "1234" and "++1" leaves "+1". The field therefore equals the typed text
        // exactly when the text is valid.
        QTest::keyClicks(&field, QString::fromLatin1(c.text));
        EXPECT_EQ(field.text() == QString::fromLatin1(c.text), c.valid) << c.text;
    }
    // A null object must be tolerated; the call has no result to check, so getting past it is the
    // test.
    QRV_Framework_Formatter::QRV_Framework_Formatter_AddToObject<QRV_Framework_PhoneNumber_Formatter>(
        nullptr);
    // The plain formatter sets no such limit: it accepts letters and blanks, which the
    // phone-number one refuses.
    EXPECT_TRUE(QRV_Framework_Formatter().QRV_Framework_Formatter_IsValid(QStringLiteral("any text at all")));
}

} // namespace popup_formatter_test
