// Storage files printed straight from the tree and read in one pass must be the files the TinyXML
// document writes and reads: the same bytes out, the same nodes and values in, and every file the
// one-pass reader does not know left to the document.
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Load.h"
#include "Core/QRV_Framework_Storage_Save.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Core/QRV_Framework_Storage_StreamReader.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_PropertyListXML.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/FrameworkTestThread.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace StorageStreamFiles_Test {

using Save = QRV_Framework_Storage_Save;
using Load = QRV_Framework_Storage_Load;

// Only these keys are written to the file. The last one needs escaping wherever it appears as a
// name.
const QStringList kSavedKeys = {"A", "B", "C", "Nested", "With spaces & <marks>"};

void setUpTreeOnce() {
    // Runs once per process, since the save rules and the framework are shared by all tests here.
    // A failed start is remembered and fails each later test.
    static const bool done = [] {
        ensureCoreApplication();
        static TemporaryBundle* bundle = new TemporaryBundle();
        (void)bundle;
        QRV_Framework_Thread::QRV_Framework_Init();
        if (!QRV_Framework_Storage::QRV_Framework_Init()) return false;
        // "/Stream" saves kSavedKeys, as does every child and grandchild of it.
        QRV_Framework_Storage_SaveInfo_SaveElements(kSavedKeys, {"Stream"});
        // The empty component stands for any node name at that level, so test nodes can be called
        // whatever a case needs.
        QRV_Framework_Storage_SaveInfo_SaveElements(kSavedKeys, {"Stream", QString()});
        QRV_Framework_Storage_SaveInfo_SaveElements(kSavedKeys, {"Stream", QString(), QString()});
        return true;
    }();
    ASSERT_TRUE(done);
}

QString longText(const QString& core) {
    // Adds 49 units, which puts even an empty core past the 32 and 33 unit cases below. The core
    // stands first, so its leading blanks stay leading while its trailing ones become a run inside
    // the text.
    return core + QStringLiteral(" - long enough to leave the attribute form behind");
}

// Takes the UTF-16 units as they are, without checking pairs, so a test can build a lone
// surrogate, which decoding valid UTF-8 can't give.
QString fromUnits(std::initializer_list<char16_t> units) {
    QString s;
    for (const char16_t u : units)
        s.append(QChar(u));
    return s;
}

// Each test gets an empty "/Stream" node, its own temporary directory and a stopped clock. The
// helpers print the node with a chosen writer, put bytes into the file and read it with a chosen
// reader.
class StorageStream : public ::testing::Test {
protected:
    void SetUp() override {
        setUpTreeOnce();
        // Removed before it is created, so nothing left by an earlier test can get into the
        // output.
        QRV_Framework_Storage::Class_RemoveNode("/Stream");
        store = QRV_Framework_Storage::Class_CreateNode("/Stream");
        file = dir.filePath("Stream.xml");
        // One DumpTime for every writer.
        QRV_Clock::install(
            std::make_shared<QRV_ManualClock>(QDateTime(QDate(2026, 3, 5), QTime(13, 2, 11), Qt::UTC)));
    }
    void TearDown() override {
        // The stopped clock must not stay installed for tests that run after this one.
        QRV_Clock::install(nullptr);
        QRV_Framework_Storage::Class_RemoveNode("/Stream");
    }

    // Returns the bytes without touching the file. The result is empty when the chosen writer
    // can't print the tree, which callers check before using it.
    std::optional<QByteArray> make(Save::Writer writer, bool verbose = true) {
        return Save::_QRV_Framework_Storage_MakeXML(store, verbose, nullptr, writer);
    }

    void writeFile(const QByteArray& bytes) {
        // Truncating matters because the cases of a test share one file: a short file must not
        // keep the tail of a longer one before it. The file is flushed and closed when the
        // function returns.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    // Reads into a separate tree of nodes and leaves the store alone, so the results of two
    // readers can be compared. It is empty when the reader refuses the file.
    std::optional<QRV_Framework_Storage_FileNode> read(Load::Reader reader) {
        return Load::_QRV_Framework_Storage_ReadXMLFile(file, reader);
    }

    QRV_Framework_StorageRef store;
    QTemporaryDir dir;
    QString file;
};

// Printed like the document, and read back to the same value by both readers.
TEST_F(StorageStream, EveryValueKindIsPrintedAsTheDocumentPrintsIt) {
    // Ten records wrapped around the one holding the octets put the data eleven records deep,
    // where the indentation no longer grows.
    QVariantMap deep{{"data", QByteArray(40, '\x07')}};
    for (int i = 0; i < 10; ++i)
        deep = QVariantMap{{"level", deep}};
    struct Case {
        const char* what;
        QVariant value;
    };
    // The values sit on both sides of each choice of form: 32 and 33 units around the attribute's
    // limit, long texts with and without blanks to keep, and texts with "]]>" or a carriage return
    // that CDATA can't carry unchanged. Octets with a NUL are given an explicit length, which a
    // plain literal would cut short.
    const Case cases[] = {
        {"short string", QStringLiteral("hello")},
        {"empty string", QStringLiteral("")},
        {"32 units", QString(32, QLatin1Char('x'))},
        {"33 units", QString(33, QLatin1Char('x'))},
        {"line feed in a short string", QStringLiteral("a\nb")},
        {"both quotes in an attribute", QStringLiteral("say \"hi\" and 'bye'")},
        {"double quote only", QStringLiteral("a \"quoted\" word")},
        {"markup characters", QStringLiteral("<a href=\"x\">&amp;</a>")},
        {"control characters", QStringLiteral("tab\there\x01\x1f")},
        {"character reference as text", QStringLiteral("&#x41; and &#x42")},
        {"reference without end", QStringLiteral("x&#x<\"")},
        {"reference at the end", QStringLiteral("&#x")},
        {"non-ASCII and a surrogate pair", QString::fromUtf8("Привет, 世界 😀 ünïcödé")},
        {"long text", longText("plain")},
        {"long text with a line feed", longText("first\nsecond")},
        {"long text with control characters", longText("tab\tand\x02")},
        {"long text with markup", longText("<b>&\"'</b>")},
        {"blanks to keep (CDATA)", longText("  two  spaces  ")},
        {"CDATA with markup", longText("  <![CDATA[ & < > ")},
        {"CDATA end and blanks (property list)", longText("  ends ]]> here  ")},
        {"carriage return and blanks (property list)", longText("  line\r\nnext  ")},
        {"integer", qint64(42)},
        {"negative integer", -17},
        {"large integer", qint64(1) << 53},
        {"unsigned", quint64(std::numeric_limits<quint64>::max())},
        {"real", 2.5},
        {"tiny real", 1e-300},
        {"boolean", true},
        {"date", QDateTime(QDate(2011, 3, 5), QTime(13, 2, 11, 750), Qt::UTC)},
        {"old date", QDateTime(QDate(1901, 12, 31), QTime(23, 59, 59), Qt::UTC)},
        {"octets", QByteArray("\x00\x01\xff", 3)},
        {"empty octets", QByteArray()},
        {"octets over several lines", QByteArray(200, 'z')},
        {"list", QVariantList{"one", 2, true, QVariantList{}, QVariantMap{}}},
        {"empty list", QVariantList{}},
        {"record",
         QVariantMap{{"Number", "+4917"}, {"Type-of-number", 1}, {"", "empty key"}, {"k<&>", "v<&>"}}},
        {"deep record (indentation of octets stops growing)", deep},
        {"texts in a property list",
         QVariantList{"", "  blanks  ", "cr\rhere", "]]>", QString::fromUtf8("é😀")}},
        {"real in a property list", QVariantList{1.5, -0.0, 1e300}},
        {"date in a property list", QVariantList{QDateTime(QDate(2011, 3, 5), QTime(13, 2, 11), Qt::UTC)}},
        {"large unsigned in a property list", QVariantList{quint64(std::numeric_limits<quint64>::max())}},
        {"small unsigned in a property list", QVariantList{quint64(7), uint(8), short(-3)}},
        {"list of texts", QStringList{"b", "a", "  c  "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The value is written at two depths and under a plain and an escaped name, so indentation
        // and escaping of names are covered for every kind.
        store->setObject(c.value, "A");
        store->CreateNode("Child")->setObject(c.value, "With spaces & <marks>");
        const auto document = make(Save::Writer::Document);
        // The writer is named explicitly. Any could fall back to the document and hide a value the
        // printer can't handle.
        const auto stream = make(Save::Writer::Stream);
        ASSERT_TRUE(document.has_value());
        ASSERT_TRUE(stream.has_value());
        // Compared as strings so that a failure shows the differing text.
        EXPECT_EQ(stream->toStdString(), document->toStdString());

        // The bytes are equal by now, so a difference between the readers can't come from the
        // writers.
        writeFile(*stream);
        const auto viaDocument = read(Load::Reader::Document);
        const auto viaStream = read(Load::Reader::Stream);
        ASSERT_TRUE(viaDocument.has_value());
        ASSERT_TRUE(viaStream.has_value());
        EXPECT_TRUE(*viaStream == *viaDocument);
        // The root holds only "A". The second copy belongs to the child node and must not turn up
        // here.
        ASSERT_EQ(viaStream->elements.size(), 1u);
        EXPECT_EQ(viaStream->elements[0].first, "A");
        // Equal trees alone would also result if both readers lost the value, so it must be valid
        // as well.
        EXPECT_TRUE(viaStream->elements[0].second.isValid());
    }
}

// Where the printer cannot print a text as the document would, the document decides, and the bytes are
// still the document's.
TEST_F(StorageStream, TextsThePrinterLeavesToTheDocumentGiveTheDocumentsAnswer) {
    // documentPrints says whether the document can write the value at all. Where it can't, Any
    // must fail too and not produce a file of its own.
    struct Case {
        const char* what;
        QVariant value;
        bool documentPrints;
    };
    // The same kind of text can end differently by form: a lone surrogate as a plain string gives
    // no file, but inside a property list it does. The lengths 3 and 7 keep the text after the
    // NUL.
    const Case cases[] = {
        {"lone surrogate", fromUnits({'a', 0xD800, 'b'}), false},
        {"lone surrogate in a property list", QVariantList{fromUnits({0xDC00})}, true},
        {"NUL in a short text", QString::fromUtf8("a\0b", 3), true},
        {"NUL and blanks in a long text", longText(QString::fromUtf8("  a\0b  ", 7)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->setObject(c.value, "B");
        const auto document = make(Save::Writer::Document);
        // Any is used here because the point is the answer after the printer has given up,
        // whichever writer produced it.
        const auto any = make(Save::Writer::Any);
        ASSERT_EQ(document.has_value(), c.documentPrints);
        ASSERT_EQ(any.has_value(), c.documentPrints);
        if (document) {
            EXPECT_EQ(any->toStdString(), document->toStdString());
        }
    }
}

TEST_F(StorageStream, UnsavableValuesAndEmptyNodesArePrintedAsTheDocumentPrintsThem) {
    // "A" can't be saved itself, "B" is a list made unsavable by the null inside it, "C" is an
    // ordinary value, and "Not saved" isn't among the saved keys.
    store->setObjects({{"A", QRV::fromObject(std::make_shared<QRV_Object>())},
                       {"B", QVariantList{"x", QRV::null()}},
                       {"C", "kept"},
                       {"Not saved", "left out"}});
    // Three ways for a node to have nothing of its own to write: no content at all, only a child,
    // and only a value under an unsaved key.
    store->CreateNode("Empty");
    store->CreateNode("Only children")->CreateNode("Leaf");
    store->CreateNode("Only unsaved")->setObject(1, "Not saved");
    for (const bool verbose : {true, false}) {
        SCOPED_TRACE(verbose ? "verbose" : "quiet");
        const auto document = make(Save::Writer::Document, verbose);
        const auto stream = make(Save::Writer::Stream, verbose);
        ASSERT_TRUE(document.has_value());
        ASSERT_TRUE(stream.has_value());
        EXPECT_EQ(stream->toStdString(), document->toStdString());
        // The remark about an unsavable value appears in the file only when verbose is set, so
        // both settings are compared byte for byte.
        EXPECT_EQ(stream->contains("Unsupported datatype"), verbose);
    }
    // A node that writes nothing at all.
    QRV_Framework_Storage::Class_RemoveNode("/Stream");
    // A fresh node without values or children. Both writers must still return a result, and the
    // same one.
    store = QRV_Framework_Storage::Class_CreateNode("/Stream");
    const auto document = make(Save::Writer::Document);
    const auto stream = make(Save::Writer::Stream);
    ASSERT_TRUE(document && stream);
    EXPECT_EQ(stream->toStdString(), document->toStdString());
}

// Texts that look like character references are texts: they come back as they were, not as the
// characters they name.
TEST_F(StorageStream, TextsWithReferenceLikeCharactersComeBackAsTheyWere) {
    // If the ampersand weren't escaped, "&#x41;" would come back as "A". The unfinished forms
    // check that an incomplete reference isn't swallowed or run into the markup behind it, and the
    // last text adds blanks, "]]>" and a carriage return.
    const QString values[] = {"&#x41;",
                              "&#x",
                              "x&#x<\"",
                              "fish &#x and chips",
                              longText("&#x41; &#x"),
                              longText("  &#x20;  ]]> \r")};
    for (const QString& value : values) {
        SCOPED_TRACE(value.toStdString());
        store->setObject(value, "A");
        store->setObject(value, "With spaces & <marks>");
        ASSERT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
        // Both values are removed before loading, so what is found afterwards must have come from
        // the file and not from the earlier setObject.
        store->removeObjectForKey("A");
        store->removeObjectForKey("With spaces & <marks>");
        ASSERT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, store));
        EXPECT_EQ(store->objectForKey("A").toString().toStdString(), value.toStdString());
        // The same text under the escaped name, where key and value both need escaping in one
        // element.
        EXPECT_EQ(store->objectForKey("With spaces & <marks>").toString().toStdString(), value.toStdString());
        // The saved file is still in place, so both readers are also compared on it directly.
        const auto document = read(Load::Reader::Document);
        const auto stream = read(Load::Reader::Stream);
        ASSERT_TRUE(document && stream);
        EXPECT_TRUE(*stream == *document);
    }
}

TEST_F(StorageStream, ListOfTextsIsSavedAsTheListItIs) {
    // A list of strings is a different type from a list of variants. It must still be saved as a
    // list, with its items and their order kept.
    store->setObject(QStringList{"GSM", "IRA", "UCS2"}, "A");
    ASSERT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
    store->removeObjectForKey("A");
    ASSERT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, store));
    EXPECT_EQ(store->objectForKey("A").toStringList(), (QStringList{"GSM", "IRA", "UCS2"}));
}

struct FileCase {
    const char* what;
    QByteArray body;  // after the declaration
    bool streamReads; // the one-pass reader takes it (else it leaves it to the document)
};

// The one-pass reader expects this declaration. Cases that need none, or another one, spell out
// the whole file themselves.
const QByteArray kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";

QByteArray nodeFile(const QByteArray& content) {
    // Puts the content straight under the root node, so a case only states the part it is about.
    return kDeclaration + "<NODE Name=\"Stream\">\n" + content + "\n</NODE>\n";
}

QByteArray plistOf(const QByteArray& value) {
    // A complete property-list document with its own declaration and document type, as it appears
    // inside an element.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST "
           "1.0//EN\" "
           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n" +
           value + "\n</plist>\n";
}

QByteArray plistElement(const QByteArray& value) {
    // CDATA lets the inner document keep its markup unescaped, declaration included. The value
    // must therefore not contain "]]>", which would end the section early.
    return "<ELEMENT Name=\"A\"><PROPERTY-LIST><![CDATA[" + plistOf(value) + "]]></PROPERTY-LIST></ELEMENT>";
}

// Each file read by both readers gives the same tree; the loading reader gives the document's answer
// for the files the one-pass reader does not take.
void expectSameReading(
    const FileCase& c,
    const std::function<std::optional<QRV_Framework_Storage_FileNode>(Load::Reader)>& read) {
    // Names the case in every failure below, since all cases go through this one function.
    SCOPED_TRACE(c.what);
    const auto document = read(Load::Reader::Document);
    const auto stream = read(Load::Reader::Stream);
    const auto any = read(Load::Reader::Any);
    // Checked in both directions: refusing a file it should read is a failure, and so is accepting
    // one that should go to the document.
    EXPECT_EQ(stream.has_value(), c.streamReads);
    if (stream) {
        // A file the one-pass reader accepts must be one the document accepts too, with an equal
        // tree.
        ASSERT_TRUE(document.has_value());
        EXPECT_TRUE(*stream == *document);
    }
    // Any must agree with the document even on failure. For a file that both refuse there is no
    // tree to compare, hence the guard below.
    ASSERT_EQ(any.has_value(), document.has_value());
    if (any) {
        EXPECT_TRUE(*any == *document);
    }
}

TEST_F(StorageStream, SmallFilesReadAlikeByBothReaders) {
    // The rows marked true cover forms and oddities both readers must treat alike, such as blanks,
    // references, missing names and repeated children. The rows marked false are damaged files or
    // forms left to the document. Two use counted bytes: the NUL case passes 32 so the text after
    // the NUL survives, and "truncated" drops 12, which removes the root's end tag with its line
    // feeds (9) and the closing quote, slash and bracket before it (3).
    const FileCase cases[] = {
        {"every element form",
         nodeFile(
             "<ELEMENT String=\"short\" Name=\"A\" />\n<ELEMENT Number=\"7\" Name=\"B\" />\n"
             "<ELEMENT Date=\"2011-03-05 13:02:11 +0000\" Name=\"C\" />\n"
             "<ELEMENT Name=\"D\">\n<STRING>a long text&#x0A;with a line</STRING>\n</ELEMENT>\n"
             "<ELEMENT Name=\"E\">\n<STRING>\n<![CDATA[  blanks  kept  ]]>\n</STRING>\n</ELEMENT>\n" +
             plistElement(
                 "<dict>\n\t<key>Number</key>\n\t<string>+49 &lt;&amp;&gt;</string>\n\t<key>Type</key>\n\t"
                 "<integer>-1</integer>\n</dict>")),
         true},
        {"nested nodes, names with entities",
         nodeFile("<NODE Name=\"a&amp;b &lt;c&gt; &quot;d&quot; &apos;e&apos;\">\n<NODE Name=\"inner\">"
                  "<ELEMENT String=\"x\" Name=\"A\" /></NODE>\n</NODE>\n<NODE Name='single quoted'/>"),
         true},
        {"blanks condensed in texts",
         nodeFile("<ELEMENT Name=\"A\"><STRING>  two  spaces\n\tand\ttabs  </STRING></ELEMENT>"), true},
        {"blanks from references are kept",
         nodeFile("<ELEMENT Name=\"A\"><STRING>a&#x20;&#x20;b&#9;c&#x0A;</STRING></ELEMENT>"), true},
        {"a text of referenced blanks only is no text",
         nodeFile("<ELEMENT Name=\"A\"><STRING>&#x20;&#x0A;</STRING></ELEMENT>"), true},
        {"blanks in attributes are kept", nodeFile("<ELEMENT String=\"  a \t b\n\" Name=\" A \" />"), true},
        {"numeric references of every length",
         nodeFile("<ELEMENT String=\"&#65;&#x42;&#x20AC;&#x1F600;&#233;\" Name=\"A\" />"), true},
        {"non-characters are text",
         nodeFile("<ELEMENT String=\"\xef\xb7\x90 \xf0\x9f\xbf\xbe\" Name=\"A\" />"), true},
        {"comments anywhere",
         kDeclaration + "<!-- -*- xml -*- -->\n<!---->\n<NODE Name=\"Stream\"><!-- in a node -->"
                        "<ELEMENT Name=\"A\"><!-- <ELEMENT> --><STRING>x<!-- c "
                        "-->y</STRING></ELEMENT></NODE>\n<!-- after -->\n",
         true},
        {"first text of the string child wherever it stands",
         nodeFile("<ELEMENT Name=\"A\"><STRING><b>bold</b>  after  <i/>more</STRING></ELEMENT>"), true},
        {"first string and property-list children win",
         nodeFile("<ELEMENT Name=\"A\"><STRING/><STRING>second</STRING></ELEMENT>\n"
                  "<ELEMENT Name=\"B\"><PROPERTY-LIST/><PROPERTY-LIST><![CDATA[" +
                  plistOf("<string>x</string>") + "]]></PROPERTY-LIST><STRING>fallback</STRING></ELEMENT>"),
         true},
        {"string attribute wins over number and the string child",
         nodeFile("<ELEMENT Number=\"5\" String=\"\" Name=\"A\"><STRING>child</STRING></ELEMENT>"), true},
        {"unknown elements are stepped over with their content",
         nodeFile("<OTHER Name=\"x\"><NODE Name=\"hidden\"/><ELEMENT String=\"no\" Name=\"A\"/>text</OTHER>\n"
                  "<ELEMENT Name=\"B\" String=\"yes\"><NODE Name=\"ignored\"/></ELEMENT>\nloose text"),
         true},
        {"nodes and elements without names",
         nodeFile("<NODE><ELEMENT String=\"x\" Name=\"A\"/></NODE>\n<NODE Name=\"\"/>\n<NODE Name=\"a/b\"/>\n"
                  "<ELEMENT String=\"no name\" />\n<ELEMENT String=\"empty name\" Name=\"\" />\n<ELEMENT "
                  "Name=\"novalue\"/>"),
         true},
        {"numbers in many forms",
         nodeFile("<ELEMENT Number=\"-12\" Name=\"A\"/><ELEMENT Number=\"007\" Name=\"B\"/>"
                  "<ELEMENT Number=\" 5 \" Name=\"C\"/><ELEMENT Number=\"1e3\" Name=\"D\"/>"
                  "<ELEMENT Number=\"abc\" Name=\"E\"/><ELEMENT Number=\"1.5\" Name=\"F\"/>"
                  "<ELEMENT Number=\"-0\" Name=\"G\"/><ELEMENT Number=\"123456789012345678\" Name=\"H\"/>"
                  "<ELEMENT Number=\"\" Name=\"I\"/><ELEMENT Number=\"-\" Name=\"J\"/>"),
         true},
        {"dates in many forms",
         nodeFile("<ELEMENT Date=\"2011-03-05 13:02:11 +0200\" Name=\"A\"/>"
                  "<ELEMENT Date=\"2011-13-05 13:02:11 +0000\" Name=\"B\"/>"
                  "<ELEMENT Date=\" 2011-03-05 13:02:11 +0000 \" Name=\"C\"/>"
                  "<ELEMENT Date=\"2012-02-30 00:00:00 +0000\" Name=\"D\"/>"
                  "<ELEMENT Date=\"2011-03-05 24:00:00 +0000\" Name=\"E\"/>"
                  "<ELEMENT Date=\"yesterday\" Name=\"F\"/><ELEMENT Date=\"0000-01-01 00:00:00 +0000\" "
                  "Name=\"G\"/>"),
         true},
        {"property lists of every kind",
         nodeFile(plistElement(
             "<array>\n\t<true/>\n\t<false/>\n\t<integer>0</integer>\n\t<integer>"
             "-9223372036854775807</integer>\n\t<string/>\n\t<string>cr&#13;here</string>\n\t<data>\n\t"
             "AAEC/w==\n\t</data>\n\t<data>\n\t</data>\n\t<array/>\n\t<dict/>\n</array>")),
         true},
        {"property lists the one-pass reader leaves to libplist",
         nodeFile(plistElement("<array><real>1.5</real><date>2011-03-05T13:02:11Z</date><integer>"
                               "18446744073709551615</integer><integer>007</integer><!-- c --><string>&#65;"
                               "</string></array>")),
         true},
        {"a property list with a key twice",
         nodeFile(plistElement("<dict><key>a</key><integer>1</integer><key>a</key>"
                               "<integer>2</integer></dict>")),
         true},
        {"broken property lists fall to the string",
         nodeFile("<ELEMENT String=\"instead\" "
                  "Name=\"A\"><PROPERTY-LIST><![CDATA[<plist><dict>]]></PROPERTY-LIST></ELEMENT>\n"
                  "<ELEMENT Name=\"B\"><PROPERTY-LIST><![CDATA[]]></PROPERTY-LIST></ELEMENT>\n"
                  "<ELEMENT Name=\"C\"><PROPERTY-LIST>  " +
                  plistOf("<string>condensed   text</string>").replace("\n", " ").replace("<", "&lt;") +
                  "  </PROPERTY-LIST></ELEMENT>"),
         true},
        {"a node named twice",
         nodeFile("<NODE Name=\"x\"><ELEMENT String=\"1\" Name=\"A\"/></NODE>"
                  "<NODE Name=\"x\"><ELEMENT String=\"2\" Name=\"B\"/></NODE>"),
         true},
        {"end tag with blanks", nodeFile("<ELEMENT Name=\"A\"><STRING>x</STRING   ></ELEMENT\n>"), true},

        // Left to the document.
        {"byte order mark", "\xef\xbb\xbf" + nodeFile("<ELEMENT String=\"x\" Name=\"A\"/>"), false},
        {"byte order mark inside a text",
         nodeFile("<ELEMENT Name=\"A\"><STRING>a\xef\xbb\xbf  b</STRING></ELEMENT>"), false},
        {"carriage returns", nodeFile("<ELEMENT Name=\"A\">\r\n<STRING>a\rb  c</STRING></ELEMENT>"), false},
        {"NUL byte", nodeFile(QByteArray("<ELEMENT String=\"a\0b\" Name=\"A\"/>", 32)), false},
        {"no declaration", "<NODE Name=\"Stream\"><ELEMENT String=\"&#xe9;\" Name=\"A\"/></NODE>", false},
        {"another encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" ?>\n<NODE Name=\"Stream\">"
         "<ELEMENT String=\"caf\xe9\" Name=\"A\"/></NODE>",
         false},
        {"unknown entity", nodeFile("<ELEMENT String=\"a&foo;b\" Name=\"A\"/>"), false},
        {"bare ampersand in a text", nodeFile("<ELEMENT Name=\"A\"><STRING>fish & chips</STRING></ELEMENT>"),
         false},
        {"upper-case hexadecimal marker", nodeFile("<ELEMENT String=\"&#X41;\" Name=\"A\"/>"), false},
        {"reference to NUL", nodeFile("<ELEMENT String=\"a&#0;b\" Name=\"A\"/>"), false},
        {"reference to a surrogate", nodeFile("<ELEMENT String=\"a&#xD800;b\" Name=\"A\"/>"), false},
        {"reference beyond Unicode", nodeFile("<ELEMENT String=\"a&#x110000;b\" Name=\"A\"/>"), false},
        {"DTD", kDeclaration + "<!DOCTYPE x>\n<NODE Name=\"Stream\"/>", false},
        {"processing instruction", nodeFile("<?php echo 1 ?><ELEMENT String=\"x\" Name=\"A\"/>"), false},
        {"unquoted attribute", nodeFile("<ELEMENT String=x Name=\"A\"/>"), false},
        {"attribute twice", nodeFile("<ELEMENT String=\"x\" String=\"y\" Name=\"A\"/>"), false},
        {"invalid UTF-8 in a text",
         nodeFile("<ELEMENT Name=\"A\"><STRING>bad \xc3\x28 byte</STRING></ELEMENT>"), false},
        {"overlong UTF-8 in an attribute", nodeFile("<ELEMENT String=\"\xc0\xaf\" Name=\"A\"/>"), false},
        {"invalid UTF-8 in CDATA",
         nodeFile("<ELEMENT Name=\"A\"><STRING><![CDATA[\xff]]></STRING></ELEMENT>"), false},
        {"non-ASCII element name", nodeFile("<\xc3\xa9l\xc3\xa9ment/><ELEMENT String=\"x\" Name=\"A\"/>"),
         false},
        {"nested too deeply", nodeFile(QByteArray("<x>").repeated(300) + QByteArray("</x>").repeated(300)),
         false},
        {"truncated", nodeFile("<ELEMENT String=\"x\" Name=\"A\"/>").chopped(12), false},
        {"mismatched end tag", nodeFile("<ELEMENT Name=\"A\"><STRING>x</STRONG></ELEMENT>"), false},
        {"second root", nodeFile("") + "<NODE Name=\"Other\"/>\n", false},
        {"text after the root", nodeFile("") + "trailing words\n", false},
        {"unterminated comment", nodeFile("<!-- never closed"), false},
        {"unterminated CDATA", nodeFile("<ELEMENT Name=\"A\"><STRING><![CDATA[open"), false},
        {"space after the opening bracket", nodeFile("< ELEMENT String=\"x\" Name=\"A\"/>"), false},
        {"empty file", "", false},
    };
    for (const FileCase& c : cases) {
        // Each case replaces the whole file, so the order of the cases doesn't matter.
        writeFile(c.body);
        // The lambda gives the free function access to the fixture's protected reader.
        expectSameReading(c, [this](Load::Reader reader) { return read(reader); });
    }
}

// A store of thousands of records of many kinds: printed alike, read alike, and loaded back whole.
TEST_F(StorageStream, LargeGeneratedStoreRoundTrips) {
    const QDateTime base(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    // Six texts, one of them short and the others chosen for blanks, a line feed, non-ASCII
    // letters, "]]>" and markup, so the records cycle through the different forms.
    const QString texts[] = {
        QStringLiteral("short"), longText("  blanks  "),
        longText("line\nfeed"),  QString::fromUtf8("Привет, как дела? Это длинное сообщение."),
        longText("a ]]> b  "),   longText("<&>\"'\t")};
    // The remainders mix the kinds: i % 6 picks the text, i % 4 a date or a number, and i % 97
    // octets from 0 to 96 bytes long. Record 4 gets texts[4] + "4", a date 4 seconds after the
    // base, and four bytes of value 4.
    for (int i = 0; i < 3000; ++i) {
        const auto record = store->CreateNode(QStringLiteral("1700000000.%1.0").arg(i));
        record->setObjects({{"A", texts[i % 6] + QString::number(i)},
                            {"B", i % 4 == 0 ? QVariant(base.addSecs(i)) : QVariant(qint64(i) * 7919)},
                            {"C", QVariantMap{{"Number", QStringLiteral("+4917%1").arg(i)},
                                              {"Parts", QVariantList{QByteArray(i % 97, char(i))}},
                                              {"Read", i % 3 == 0}}},
                            {"Nested", QStringList{QStringLiteral("SM:%1").arg(i)}}});
        // Every tenth record gets two more levels of nodes, which makes 300 nested branches.
        if (i % 10 == 0) record->CreateNode("Folder")->CreateNode(QString::number(i));
    }
    const auto stream = make(Save::Writer::Any);
    const auto document = make(Save::Writer::Document);
    ASSERT_TRUE(stream.has_value());
    ASSERT_TRUE(document.has_value());
    // A plain comparison doesn't print two whole files on failure. It is fatal because everything
    // below relies on these bytes.
    ASSERT_TRUE(*stream == *document);
    writeFile(*stream);
    const auto viaStream = read(Load::Reader::Stream);
    const auto viaDocument = read(Load::Reader::Document);
    ASSERT_TRUE(viaStream.has_value());
    ASSERT_TRUE(viaDocument.has_value());
    // Counts the records directly under the root only. The "Folder" nodes lie inside their
    // records.
    EXPECT_EQ(viaStream->children.size(), 3000u);
    EXPECT_TRUE(*viaStream == *viaDocument);

    // The store is emptied first, so every value checked below must come from the file.
    QRV_Framework_Storage::Class_RemoveNode("/Stream");
    store = QRV_Framework_Storage::Class_CreateNode("/Stream");
    ASSERT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, store));
    EXPECT_EQ(store->GetChildCount(), 3000);
    // Record 4 is a telling sample: its text contains "]]>" and a run of blanks, and as 4 % 4 is 0
    // its "B" is a date and not a number.
    const auto record = store->GetNode("1700000000.4.0");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->objectForKey("A").toString(), texts[4] + "4");
    // The loaded value must still convert to the same instant, to the second.
    EXPECT_EQ(record->objectForKey("B").toDateTime(), base.addSecs(4));
    EXPECT_EQ(record->objectForKey("C").toMap().value("Parts").toList().value(0).toByteArray(),
              QByteArray(4, char(4)));
    EXPECT_EQ(record->objectForKey("Nested").toStringList(), QStringList{"SM:4"});
    // Saved again, the loaded store gives the same file.
    EXPECT_EQ(make(Save::Writer::Any)->toStdString(), stream->toStdString());
}

} // namespace StorageStreamFiles_Test
