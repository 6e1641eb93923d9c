// The recovering parser for device answers: broken markup that modems send is read as far as it makes
// sense, well-formed answers give the very tree TinyXML's loader gives, and nothing in an answer makes the
// parser reach out or expand entities.
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "TinyXML/QRV_Framework_XML_RecoveringParser.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The tree as one line: name[attr=value]{children} with texts quoted.
QString shape(const QRV_Framework_XML_ElementRef& element) {
    // A failed load becomes a string of its own, so the comparison reports it instead of
    // dereferencing null.
    if (!element) return QStringLiteral("(none)");
    QString out = element->QRV_Framework_XML_Element_Name();
    for (const auto& attribute : element->QRV_Framework_XML_Element_Attributes())
        out += QStringLiteral("[%1=%2]").arg(attribute->QRV_Framework_XML_Attribute_Name(),
                                             attribute->QRV_Framework_XML_Attribute_Value());
    // No braces means no children at all, so an element e prints as e, and one holding an empty
    // text as e{""}.
    if (element->QRV_Framework_XML_Element_Children().empty()) return out;
    out += QLatin1Char('{');
    for (const auto& child : element->QRV_Framework_XML_Element_Children()) {
        // Recurses into elements and quotes texts, in document order; child nodes of other kinds
        // add nothing to the line. A root r with a=1, the text "hi" and an empty e gives
        // r[a=1]{"hi"e}.
        if (auto e = std::dynamic_pointer_cast<QRV_Framework_XML_Element>(child))
            out += shape(e);
        else if (auto t = std::dynamic_pointer_cast<QRV_Framework_XML_Text>(child))
            out += QLatin1Char('"') + t->QRV_Framework_XML_Text_Text() + QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

// Converts to UTF-8, which matches the expected trees in the table and which gtest prints readably
// when a comparison fails.
std::string shapeOf(const QRV_Framework_XML_ElementRef& element) {
    return shape(element).toStdString();
}

TEST(XMLRecoveringParser, BrokenAnswersOfDevicesAreReadAsFarAsTheyGo) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* tree;       // UTF-8
        bool logged;            // the fault is logged
        bool asTinyXML = false; // TinyXML's loader reads the same tree
    };
    // In the broken rows, a tag cut off before its ">" still gives an empty element, and a wrong
    // end tag closes the element that is open, so psstate stays a sibling of csstate. A byte that
    // is not valid UTF-8 is read as Latin-1 (0xE9 gives é), while the valid pair C3 A9 stays one
    // é. Declared Latin-1 is no fault and logs nothing.
    const Case cases[] = {
        {"well-formed",
         "<?xml version=\"1.0\" "
         "encoding=\"UTF-8\"?>\r\n<response>\r\n<SimState>257</SimState>\r\n</response>\r\n",
         "response{SimState{\"257\"}}", false, true},
        {"unclosed root", "<response><SimState>257</SimState><SimPinTimes>3</SimPinTimes>",
         "response{SimState{\"257\"}SimPinTimes{\"3\"}}", true},
        {"unclosed root cut inside a child", "<response><SimState>257</SimState><SimPin",
         "response{SimState{\"257\"}SimPin}", true},
        {"mismatched end tag", "<response><csstate>1</cstate><psstate>0</psstate></response>",
         "response{csstate{\"1\"}psstate{\"0\"}}", true},
        {"one Latin-1 byte in a UTF-8 answer",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><response><FullName>Caf\xe9 Net</FullName>"
         "<Numeric>26201</Numeric></response>",
         "response{FullName{\"Café Net\"}Numeric{\"26201\"}}", true},
        {"Latin-1 byte without a declaration", "<response><ShortName>\xc4rzte\xe9</ShortName></response>",
         "response{ShortName{\"Ärzteé\"}}", true},
        {"declared Latin-1",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><response><n>\xe9</n></response>",
         "response{n{\"é\"}}", false},
        {"real UTF-8 stays UTF-8", "<response><n>Caf\xc3\xa9</n></response>", "response{n{\"Café\"}}", false,
         true},
        {"blanks condensed, attributes kept", "<r a=\"1\" b=\" x \">\n  two   words \n<e/>\n</r>",
         "r[a=1][b= x ]{\"two words\"e}", false, true},
        {"CDATA verbatim", "<r><![CDATA[ <a> & b ]]></r>", "r{\" <a> & b \"}", false, true},
        {"comment and processing instruction left out", "<r><!-- c --><?pi x?><e>1</e></r>", "r{e{\"1\"}}",
         false, true},
        {"text after the root", "<response>OK</response>trailing junk", "response{\"OK\"}", true},
        {"references", "<r><c>&amp;&#65; &lt;</c></r>", "r{c{\"&A <\"}}", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each row and before the load, so that errors from one row are not counted
        // against the next.
        TestLogCapture log;
        const QRV_Framework_XML_ElementRef root = QRV_Framework_XML_Document_LoadRecovering(c.bytes);
        EXPECT_EQ(shapeOf(root), std::string(c.tree));
        // Checks both directions: a broken answer must log at least one error and a sound one
        // none. It runs before the comparison below, so messages from TinyXML's loader cannot
        // affect it.
        EXPECT_EQ(!log.messages(QRV_Log_Error).isEmpty(), c.logged)
            << log.messages().join("\n").toStdString();
        if (c.asTinyXML) {
            EXPECT_EQ(shapeOf(root), shapeOf(QRV_Framework_XML_Document_LoadFromCString(c.bytes)));
        }
    }
}

TEST(XMLRecoveringParser, WhatHasNoRootElementGivesNothingAndIsLogged) {
    // These are no bytes at all, plain text, a lone comment, and a UTF-16 byte order mark followed
    // by half a character.
    for (const QByteArray& bytes :
         {QByteArray(), QByteArray("Service Unavailable"), QByteArray("<!-- -->"), QByteArray("\xff\xfe<")}) {
        SCOPED_TRACE(bytes.toStdString());
        TestLogCapture log;
        EXPECT_FALSE(QRV_Framework_XML_Document_LoadRecovering(bytes));
        // Stricter than the table above: exactly one error for each failed load, neither silence
        // nor a series of follow-up messages.
        EXPECT_EQ(log.messages(QRV_Log_Error).size(), 1) << log.messages().join("\n").toStdString();
    }
}

TEST(XMLRecoveringParser, EntitiesAreNeitherExpandedNorFetched) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString secret = dir.filePath("secret.txt");
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SECRET");
    // Closing flushes the word to disk. Were the file still empty, its absence from the tree would
    // prove nothing.
    file.close();

    // An external entity naming a local file, and a doubling chain that expanded would be 2^30 bytes.
    QByteArray laughs = "<!ENTITY l0 \"lol\">";
    // Each entity names the one before it twice: l1 stands for two copies of lol, l2 for four, and
    // l30 for 2^30.
    for (int i = 1; i <= 30; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;\">").arg(i).arg(i - 1).toUtf8();
    // The chain is used both in an attribute value and in element content, since the two are
    // separate places where a parser may expand entities.
    const QByteArray answer = "<?xml version=\"1.0\"?><!DOCTYPE response [<!ENTITY file SYSTEM \"file://" +
                              secret.toUtf8() + "\">" + laughs +
                              "]><response><a>&file;</a><b v=\"&l30;\">&l30;</b><c>&#65;</c></response>";
    const QRV_Framework_XML_ElementRef root = QRV_Framework_XML_Document_LoadRecovering(answer);
    ASSERT_TRUE(root);
    const std::string tree = shapeOf(root);
    EXPECT_EQ(tree.find("SECRET"), std::string::npos) << tree;
    EXPECT_EQ(tree.find("lol"), std::string::npos) << tree;
    // Character references are still resolved, 65 being A, and the parser gets past the refused
    // entities to the elements after them.
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetStringChild("c"), "A") << tree;
}

TEST(XMLRecoveringParser, DeepNestingEndsWithoutExhaustingTheStack) {
    QByteArray hostile;
    for (int i = 0; i < 200000; ++i)
        hostile += "<a>";
    const QRV_Framework_XML_ElementRef root = QRV_Framework_XML_Document_LoadRecovering(hostile);
    int depth = 0;
    // Walks down the single chain of a elements and counts its levels. A null root counts as 0, so
    // giving nothing satisfies the bound as well as a tree cut at the limit.
    for (QRV_Framework_XML_ElementRef e = root; e; e = e->QRV_Framework_XML_Element_GetChild("a"))
        ++depth;
    EXPECT_LE(depth, QRV_Framework_XML_MaximumDepth);
}

} // namespace
