// The XML node tree: parsing into the tree, the query helpers, and printing with TinyXML's exact bytes.
#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using ElementRef = QRV_Framework_XML_ElementRef;

ElementRef element(const QString& name) { return std::make_shared<QRV_Framework_XML_Element>(name); }

// The flag defaults to false, so a plain call makes escaped text and only a call that passes true
// makes a section that is printed verbatim.
QRV_Framework_XML_TextRef text(const QString& string, bool cdata = false) {
    return std::make_shared<QRV_Framework_XML_Text>(string, cdata);
}

// The check is EXPECT because gtest's ASSERT macros return without a value and so need a void
// function. A refused tree comes back as an empty array, which then fails the caller's comparison
// as well, instead of an empty optional being dereferenced.
QByteArray serialize(const ElementRef& root, const QRV_Framework_XML_CommentRef& comment = nullptr) {
    auto bytes = QRV_Framework_XML_Serialize(root, comment);
    EXPECT_TRUE(bytes.has_value());
    return bytes.value_or(QByteArray());
}

// Keeps order and repeats, so comparing against a list pins the sequence and the number of
// elements, not just which names occur.
QStringList names(const std::vector<ElementRef>& elements) {
    QStringList result;
    for (const auto& e : elements) result << e->QRV_Framework_XML_Element_Name();
    return result;
}

// ---- Printing: the bytes are TinyXML's printer output, pinned here byte for byte. ----

TEST(XMLSerialize, StorageShapedTreeMatchesGoldenBytes) {
    auto root = element("NODE");
    root->QRV_Framework_XML_Element_AddAttribute("Name", "SMS");
    root->QRV_Framework_XML_Element_AddAttribute("Path", "/SMS");
    auto shortString = element("ELEMENT");
    // String is added before Name here and must be printed in that order: attributes follow
    // insertion, not the alphabet.
    shortString->QRV_Framework_XML_Element_AddAttribute("String", "hi there");
    shortString->QRV_Framework_XML_Element_AddAttribute("Name", "a");
    root->QRV_Framework_XML_Element_AddChild(shortString);
    auto longString = element("ELEMENT");
    auto stringChild = element("STRING");
    // One text covers the escaping classes. The five markup characters become named entities,
    // control characters below 0x20 become two-digit hex references (0x1F gives &#x1F;), and 0x7F
    // and multi-byte UTF-8 go out raw. The blank after \x7f also ends that hex escape in the C++
    // literal.
    stringChild->QRV_Framework_XML_Element_AddChild(
        text(QString::fromUtf8("line1\nline2 <&>\"'\t\r\x1f\x7f \xc3\xa9\xf0\x9f\x93\xb1")));
    longString->QRV_Framework_XML_Element_AddChild(stringChild);
    // Name is set after the child was added and still lands in the start tag, so attributes and
    // children may be filled in either order.
    longString->QRV_Framework_XML_Element_AddAttribute("Name", "long");
    root->QRV_Framework_XML_Element_AddChild(longString);
    auto plist = element("ELEMENT");
    auto plistChild = element("PROPERTY-LIST");
    plistChild->QRV_Framework_XML_Element_AddChild(text("<plist>\n<true/>\n</plist>", true));
    plist->QRV_Framework_XML_Element_AddChild(plistChild);
    plist->QRV_Framework_XML_Element_AddAttribute("Name", "p");
    root->QRV_Framework_XML_Element_AddChild(plist);
    auto child = element("NODE");
    child->QRV_Framework_XML_Element_AddAttribute("Name", "Inbox");
    root->QRV_Framework_XML_Element_AddChild(child);

    // Each level indents by four blanks. A lone plain text stays on the line of its tags, while a
    // CDATA section takes its own line, here 12 blanks deep, keeps its raw newlines, and is
    // followed by a newline and an end tag with no indent. Elements without children close with "
    // />".
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<NODE Name=\"SMS\" Path=\"/SMS\">\n"
        "    <ELEMENT String=\"hi there\" Name=\"a\" />\n"
        "    <ELEMENT Name=\"long\">\n"
        "        <STRING>line1&#x0A;line2 &lt;&amp;&gt;&quot;&apos;&#x09;&#x0D;&#x1F;\x7f \xc3\xa9\xf0\x9f\x93\xb1</STRING>\n"
        "    </ELEMENT>\n"
        "    <ELEMENT Name=\"p\">\n"
        "        <PROPERTY-LIST>\n"
        "            <![CDATA[<plist>\n<true/>\n</plist>]]>\n"
        "</PROPERTY-LIST>\n"
        "    </ELEMENT>\n"
        "    <NODE Name=\"Inbox\" />\n"
        "</NODE>\n";
    EXPECT_EQ(serialize(root), expected);
}

TEST(XMLSerialize, CommentNodeAddsTheStandardCommentsBeforeTheRoot) {
    auto root = element("a");
    // The comment is passed beside the root, not added as its child. Passing one brings out the
    // two fixed comments as well, ahead of it; with the default null, as in the test above, none
    // of the three is printed.
    auto comment = std::make_shared<QRV_Framework_XML_Comment>("note");
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<!---*- xml -*--->\n"
        "<!--This is a machine generated and maintained file. Know what to expect before making changes-->\n"
        "<!--note-->\n"
        "<a />\n";
    EXPECT_EQ(serialize(root, comment), expected);
}

TEST(XMLSerialize, MixedContentCommentsAndAttributeQuotingMatchGoldenBytes) {
    auto root = element("r");
    // A value holding a double quote switches the delimiters to single quotes, and the quote
    // inside is still written as &quot;. Both halves are part of the pinned bytes.
    root->QRV_Framework_XML_Element_AddAttribute("q", "say \"hi\"");
    root->QRV_Framework_XML_Element_AddAttribute("k", "first");
    root->QRV_Framework_XML_Element_AddAttribute("k", "second");   // the later value wins
    auto mix = element("MIX");
    // Text next to an element sibling changes the layout: t1 follows the start tag directly, X
    // starts a new indented line, t2 follows X without a break, and the end tag gets its own line,
    // unlike the end tag after a lone text.
    mix->QRV_Framework_XML_Element_AddChild(text("t1"));
    mix->QRV_Framework_XML_Element_AddChild(element("X"));
    mix->QRV_Framework_XML_Element_AddChild(text("t2"));
    root->QRV_Framework_XML_Element_AddChild(mix);
    root->QRV_Framework_XML_Element_AddChild(std::make_shared<QRV_Framework_XML_Comment>(" c "));
    auto empty = element("E");
    // An empty text still counts as a child, so E prints as <E></E> and not as <E />.
    empty->QRV_Framework_XML_Element_AddChild(text(""));
    root->QRV_Framework_XML_Element_AddChild(empty);

    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<r q='say &quot;hi&quot;' k=\"second\">\n"
        "    <MIX>t1\n"
        "        <X />t2\n"
        "    </MIX>\n"
        "    <!-- c -->\n"
        "    <E></E>\n"
        "</r>\n";
    EXPECT_EQ(serialize(root), expected);
}

TEST(XMLSerialize, PrintsALargeTextCompletely) {
    QString big;
    // Each newline is printed as the six bytes &#x0A;. The numbers add up to 288,890 digits, "line
    // " to 300,000 bytes and the references to 360,000, so about 949,000 bytes are printed, well
    // above the 512,000 checked below.
    for (int i = 0; i < 60000; ++i) big += QStringLiteral("line %1\n").arg(i);   // well over 500 KB printed
    auto root = element("big");
    root->QRV_Framework_XML_Element_AddChild(text(big));
    const QByteArray bytes = serialize(root);
    ASSERT_GT(bytes.size(), 500 * 1024);
    // The last line and the end tag show that the tail was not cut off. Loading the bytes back
    // then catches a loss in the middle, and works only because the newlines were printed as
    // references: raw ones would be condensed to blanks on parsing.
    EXPECT_TRUE(bytes.endsWith("line 59999&#x0A;</big>\n"));
    auto back = QRV_Framework_XML_Document_LoadFromCString(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), big);
}

TEST(XMLSerialize, UnconvertibleTextAnywhereGivesNothing) {
    auto root = element("r");
    auto inner = element("i");
    // A surrogate without its partner has no UTF-8 form. It sits one level down to show that a
    // single bad text refuses the whole output, not just its own element.
    inner->QRV_Framework_XML_Element_AddChild(text(QString(QChar(0xD800))));   // a lone surrogate
    root->QRV_Framework_XML_Element_AddChild(inner);
    // Calls the serializer directly, since the helper above records a failure when no bytes come
    // back.
    EXPECT_FALSE(QRV_Framework_XML_Serialize(root).has_value());

    auto badAttribute = element("r");
    badAttribute->QRV_Framework_XML_Element_AddAttribute("a", QString(QChar(0xDC00)));
    EXPECT_FALSE(QRV_Framework_XML_Serialize(badAttribute).has_value());
}

TEST(XMLSerialize, ParsedThenPrintedAgainIsStable) {
    // The source differs from the printer's layout on purpose: no encoding, a comment before the
    // root, no indentation and <y/> without a blank. The first print therefore need not equal it;
    // only the second print must equal the first.
    const char* source = "<?xml version=\"1.0\"?>\n<!-- gone -->\n<r a=\"1 &amp; 2\"><x>t &lt; u</x><y/></r>";
    auto root = QRV_Framework_XML_Document_LoadFromCString(source);
    ASSERT_TRUE(root);
    const QByteArray once = serialize(root);
    EXPECT_FALSE(once.contains("gone"));
    auto again = QRV_Framework_XML_Document_LoadFromCString(once);
    ASSERT_TRUE(again);
    // Would fail if the indentation that the first print put between tags were parsed into text
    // nodes, because the second print would then carry them too.
    EXPECT_EQ(serialize(again), once);
    EXPECT_EQ(once,
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<r a=\"1 &amp; 2\">\n"
              "    <x>t &lt; u</x>\n"
              "    <y />\n"
              "</r>\n");
}

TEST(XMLSerialize, ParsedCDATAComesBackAsPlainText) {
    auto root = QRV_Framework_XML_Document_LoadFromCString("<r><![CDATA[a <b> & c]]></r>");
    ASSERT_TRUE(root);
    auto first = root->QRV_Framework_XML_Element_FirstText();
    ASSERT_TRUE(first);
    // The parser keeps the content of a CDATA section but not its kind, so printing escapes the
    // markup characters where the source had them raw.
    EXPECT_FALSE(first->QRV_Framework_XML_Text_IsCDATA());
    EXPECT_EQ(first->QRV_Framework_XML_Text_Text(), "a <b> & c");
    EXPECT_TRUE(serialize(root).contains("<r>a &lt;b&gt; &amp; c</r>"));
}

// ---- Queries ----

class XMLQueries : public ::testing::Test {
protected:
    // Repeated Item, a lower-case item, and Kind beside kind let the queries show whether case
    // matters. The children in order are text0, Item 1, mid, item 2, Item 3 and Empty.
    void SetUp() override {
        root = QRV_Framework_XML_Document_LoadFromString(
            "<Root Kind=\"x\" kind=\"y\">text0<Item n=\"1\"/>mid<item n=\"2\"/><Item n=\"3\">"
            "<Name>Three</Name></Item><Empty/></Root>");
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests below may
        // use root without checking it again.
        ASSERT_TRUE(root);
    }
    ElementRef root;
};

TEST_F(XMLQueries, GetChildrenAnswersOnlyElementsAndMatchesNamesExactly) {
    EXPECT_EQ(names(root->QRV_Framework_XML_Element_GetChildren()), QStringList({"Item", "item", "Item", "Empty"}));
    // The element with n="2" is named item and must not be counted, so the second match is the one
    // with n="3".
    const auto items = root->QRV_Framework_XML_Element_GetChildren("Item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0]->QRV_Framework_XML_Element_GetAttributeValue("n"), "1");
    EXPECT_EQ(items[1]->QRV_Framework_XML_Element_GetAttributeValue("n"), "3");
    EXPECT_TRUE(root->QRV_Framework_XML_Element_GetChildren("ITEM").empty());
    EXPECT_EQ(root->QRV_Framework_XML_Element_Children().size(), 6u);   // two texts among them
}

TEST_F(XMLQueries, GetChildTakesTheFirstOfRepeatedNames) {
    auto item = root->QRV_Framework_XML_Element_GetChild("Item");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->QRV_Framework_XML_Element_GetAttributeValue("n"), "1");
    EXPECT_FALSE(root->QRV_Framework_XML_Element_GetChild("Missing"));
}

TEST_F(XMLQueries, AttributesMatchExactlyAndTheFilterIgnoresCase) {
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetAttributeValue("Kind"), "x");
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetAttributeValue("kind"), "y");
    // An absent attribute gives a null string, which isNull tells apart from a string that is
    // merely empty.
    EXPECT_TRUE(root->QRV_Framework_XML_Element_GetAttributeValue("KIND").isNull());
    EXPECT_FALSE(root->QRV_Framework_XML_Element_GetAttribute("KIND"));
    const auto& attributes = root->QRV_Framework_XML_Element_Attributes();
    ASSERT_EQ(attributes.size(), 2u);
    // The filter compares whole names with case ignored: KIND matches both Kind and kind, while
    // KIN, a mere prefix, matches neither.
    EXPECT_TRUE(QRV_Framework_XML_Attribute_Filter_Name(attributes[0], "KIND"));
    EXPECT_TRUE(QRV_Framework_XML_Attribute_Filter_Name(attributes[1], "KIND"));
    EXPECT_FALSE(QRV_Framework_XML_Attribute_Filter_Name(attributes[0], "KIN"));
}

TEST_F(XMLQueries, FirstTextAndStringChild) {
    EXPECT_EQ(root->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), "text0");
    auto three = root->QRV_Framework_XML_Element_GetChildren("Item")[1];
    // Reads the text inside the named child. The result is null both when there is no such child
    // and when the child has no text, so a caller cannot tell these two apart by it.
    EXPECT_EQ(three->QRV_Framework_XML_Element_GetStringChild("Name"), "Three");
    EXPECT_TRUE(three->QRV_Framework_XML_Element_GetStringChild("Other").isNull());
    EXPECT_TRUE(root->QRV_Framework_XML_Element_GetStringChild("Empty").isNull());   // child without text

    auto later = QRV_Framework_XML_Document_LoadFromString("<a><b/>second</a>");
    ASSERT_TRUE(later);
    // The first text need not be the first child: the search passes over the element b.
    EXPECT_EQ(later->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), "second");
}

TEST(XMLElement, DescriptionNamesTheElement) {
    auto e = element("DEVICE");
    // The address in the middle changes from run to run, so only the fixed start and the name at
    // the end are compared.
    EXPECT_TRUE(e->description().endsWith(" (DEVICE)"));
    EXPECT_TRUE(e->description().startsWith("<QRV_Framework_XML_Element: 0x"));
    auto t = text("x");
    EXPECT_TRUE(t->description().startsWith("<QRV_Framework_XML_Text: 0x"));
}

// ---- Parsing: what enters the tree and what does not ----

TEST(XMLParse, InvalidUTF8TextEndsItsElementButNotTheDocument) {
    auto root = QRV_Framework_XML_Document_LoadFromCString(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><a>ok<x/>\xff\xfe<b/>after</a><c>fine</c></r>");
    ASSERT_TRUE(root);
    auto a = root->QRV_Framework_XML_Element_GetChild("a");
    ASSERT_TRUE(a);
    // The bytes FF FE cannot occur in UTF-8. What a held before them, the text ok and the element
    // x, stays; b and the text after them are dropped, and reading resumes at a's sibling c.
    EXPECT_EQ(names(a->QRV_Framework_XML_Element_GetChildren()), QStringList({"x"}));
    EXPECT_EQ(a->QRV_Framework_XML_Element_Children().size(), 2u);
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetStringChild("c"), "fine");
}

TEST(XMLParse, InvalidUTF8AttributeIsSkippedOthersKept) {
    // 0xC3 opens a two-byte sequence and needs a byte from 0x80 to 0xBF next; 0x28 is outside that
    // range, so b's value is invalid.
    auto root = QRV_Framework_XML_Document_LoadFromCString("<r a=\"1\" b=\"\xc3\x28\" c=\"3\"/>");
    ASSERT_TRUE(root);
    ASSERT_EQ(root->QRV_Framework_XML_Element_Attributes().size(), 2u);
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetAttributeValue("c"), "3");
    EXPECT_FALSE(root->QRV_Framework_XML_Element_GetAttribute("b"));
}

TEST(XMLParse, ElementWithInvalidUTF8NameIsLeftOutWithItsContent) {
    auto root = QRV_Framework_XML_Document_LoadFromCString("<r><\xe9l>x<in/></\xe9l><ok/></r>");
    ASSERT_TRUE(root);
    // The element in would be listed here if the content of the unreadable element were moved up
    // into r instead of being left out with it.
    EXPECT_EQ(names(root->QRV_Framework_XML_Element_GetChildren()), QStringList({"ok"}));
}

TEST(XMLParse, SecondTopLevelElementAndTrailingTextAreIgnored) {
    auto root = QRV_Framework_XML_Document_LoadFromCString("<a>x</a><b><c/></b>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->QRV_Framework_XML_Element_Name(), "a");
    EXPECT_TRUE(root->QRV_Framework_XML_Element_GetChildren().empty());
}

TEST(XMLParse, MalformedAndEmptyInputGiveNothing) {
    const char* cases[] = {"", "<a>", "<a></b>", "not xml at all", "<a b=\"1></a>", "<!-- only a comment -->"};
    for (const char* source : cases) {
        SCOPED_TRACE(source);
        // Each input goes through both entry points, as bytes and as a QString, because both must
        // answer with null.
        EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromCString(source));
        EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromString(QString::fromUtf8(source)));
    }
}

TEST(XMLParse, DeepNestingIsRefusedWithoutExhaustingTheStack) {
    QByteArray hostile;
    for (int i = 0; i < 200000; ++i) hostile += "<a>";
    // The input is unclosed and so malformed anyway; what matters is that the call returns at all
    // with 200,000 levels open.
    EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromCString(hostile));

    // Depth within the limit loads, self-closing tags, comments and CDATA do not count as levels.
    QByteArray fine;
    // Each round leaves just one element open. Counting b, or the <c> and <d> inside the comment
    // and the CDATA section, as open levels would carry the total past the limit, and the load
    // would be refused.
    for (int i = 0; i < QRV_Framework_XML_MaximumDepth - 1; ++i) fine += "<a x='/>'><b/><!-- <c> --><![CDATA[<d>]]>";
    for (int i = 0; i < QRV_Framework_XML_MaximumDepth - 1; ++i) fine += "</a>";
    EXPECT_TRUE(QRV_Framework_XML_Document_LoadFromCString(fine));
}

TEST(XMLParse, StringFormParsesUnicodeAsUTF8EvenWithAnotherDeclaredEncoding) {
    // A QString is already decoded, so the declared windows-1251 must not be applied to the UTF-8
    // bytes made from it, or the Cyrillic letters would come out garbled.
    auto root = QRV_Framework_XML_Document_LoadFromString(
        QString::fromUtf8("<?xml version=\"1.0\" encoding=\"windows-1251\"?><n>Привет, мир</n>"));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(),
              QString::fromUtf8("Привет, мир"));
}

TEST(XMLParse, TextBlanksAreCondensedAsTinyXMLDoesButCharacterReferencesSurvive) {
    auto root = QRV_Framework_XML_Document_LoadFromString("<s>  two  spaces &#x0A;x&#x20;</s>");
    ASSERT_TRUE(root);
    // Literal blanks shrink first: the leading two vanish and each run becomes one, giving "two
    // spaces ". The referenced newline and the referenced blank at the end are then kept as they
    // are. Attribute values, checked next, are not condensed at all.
    EXPECT_EQ(root->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), "two spaces \nx ");
    auto attribute = QRV_Framework_XML_Document_LoadFromString("<s v=\"  two  spaces  \"/>");
    ASSERT_TRUE(attribute);
    EXPECT_EQ(attribute->QRV_Framework_XML_Element_GetAttributeValue("v"), "  two  spaces  ");
}

class XMLFiles : public ::testing::Test {
protected:
    // The QFile is closed when it goes out of scope on return, so the bytes are flushed before a
    // loader opens the path.
    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Each test has its own fixture object and so its own directory, which is removed with its
    // files when the object is destroyed.
    QTemporaryDir dir;
};

TEST_F(XMLFiles, MissingFileGivesNothing) {
    EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromFile(dir.filePath("absent.xml")));
}

TEST_F(XMLFiles, MalformedFileGivesNothing) {
    EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromFile(write("bad.xml", "<a><b></a>")));
}

TEST_F(XMLFiles, LineEndsAreNormalisedAndTheFileEndsAtANul) {
    static const char raw[] = "<a><b>x&#x0D;</b><c><![CDATA[1\r\n2\r3]]></c></a>\0<junk";
    // The length is given because the data holds a NUL in the middle; a constructor that searches
    // for the end would stop there. The minus one drops the NUL that the compiler appends to the
    // literal.
    const QByteArray bytes(raw, sizeof(raw) - 1);
    auto root = QRV_Framework_XML_Document_LoadFromFile(write("crlf.xml", bytes));
    ASSERT_TRUE(root);
    // A carriage return written as a reference survives, whereas the raw CR LF and the lone CR in
    // the CDATA section both become a single newline.
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetStringChild("b"), "x\r");
    EXPECT_EQ(root->QRV_Framework_XML_Element_GetStringChild("c"), "1\n2\n3");
}

// A text whose terminating NUL is the last byte before a page that cannot be read: a parser that reads
// past the end of the text faults at once. (The XML library is not built with the address sanitizer, so
// only the page shows such a read.)
class GuardedText {
public:
    explicit GuardedText(const QByteArray& bytes) {
        m_page = std::size_t(::sysconf(_SC_PAGESIZE));
        m_base = static_cast<char*>(
            ::mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        EXPECT_NE(m_base, MAP_FAILED);
        EXPECT_EQ(::mprotect(m_base + m_page, m_page, PROT_NONE), 0);
        // With pages of 4096 bytes and a text of 10, the copy starts at offset 4085 and its NUL
        // sits at 4095, the last readable byte. The text and its NUL must fit into one page.
        m_text = m_base + m_page - (bytes.size() + 1);
        std::memcpy(m_text, bytes.constData(), std::size_t(bytes.size()) + 1);
    }
    ~GuardedText() { ::munmap(m_base, 2 * m_page); }
    // The pointer is valid only while this object lives, since the destructor unmaps the pages.
    const char* text() const { return m_text; }

private:
    std::size_t m_page = 0;
    char* m_base = nullptr;
    char* m_text = nullptr;
};

// Documents in UTF-8 that end inside a multi-byte sequence (what fuzzing the device descriptions' loader
// found, and their kin): each made the parser read past the end of its buffer. They are refused, from a
// file and from memory alike.
TEST_F(XMLFiles, ADocumentEndingInsideAUTF8SequenceIsRefused) {
    const QByteArray declared = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    const QByteArray cases[] = {
        declared + "<a>\xdd", // text
        "<a b=\"\xdd",        // attribute value
        declared + "<a b=\"\xdd",
        declared + "<a b='\xe2\x82", // a three-byte sequence cut after two
        declared + "<a>\xf4",        // a four-byte lead
        declared + "<a b=\"\xf4",
        declared + "<a>&\xf4",   // after an entity's ampersand
        declared + "<a><b>\xf4", // in a nested element
        declared + "<a>\xc3",
        "\xef\xbb\xbf<a>\xdd", // UTF-8 by its byte order mark
    };
    int n = 0;
    for (const QByteArray& bytes : cases) {
        // The trace is written in hex because the cases are not valid UTF-8.
        SCOPED_TRACE(bytes.toHex(' ').toStdString());
        EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromFile(write(QString("cut%1.xml").arg(++n), bytes)));
        // The temporary lives until the end of the full expression, so its pages stay mapped for
        // the whole load. Every case is also unclosed; it is the guard page that shows whether the
        // parser stopped at the NUL.
        EXPECT_FALSE(QRV_Framework_XML_Document_LoadFromCString(GuardedText(bytes).text()));
    }
    // A complete sequence at the very end still reads.
    auto root = QRV_Framework_XML_Document_LoadFromCString(declared + "<a>\xc3\xa9</a>");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(),
              QString::fromUtf8("\xc3\xa9"));
}

TEST_F(XMLFiles, UTF8FileWithByteOrderMarkLoads) {
    auto root = QRV_Framework_XML_Document_LoadFromFile(
        write("bom.xml", "\xef\xbb\xbf<?xml version=\"1.0\"?><n>\xc3\xa9t\xc3\xa9</n>"));
    // The mark in front of the declaration must neither fail the load nor turn up in the text.
    ASSERT_TRUE(root);
    EXPECT_EQ(root->QRV_Framework_XML_Element_FirstText()->QRV_Framework_XML_Text_Text(), QString::fromUtf8("été"));
}

} // namespace
