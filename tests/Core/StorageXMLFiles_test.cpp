// Storage XML files: what a saved subtree looks like on disk, what comes back when it is loaded, and
// when the dirty flags say that a save is still due.
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_StorageFileExtensions.h"
#include "Core/QRV_Framework_Storage_Load.h"
#include "Core/QRV_Framework_Storage_Save.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "TinyXML/QRV_Framework_XML_Document.h"
#include "support/FrameworkTestThread.h"
#include "support/StorageElements.h"
#include "support/TemporaryBundle.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using Save = QRV_Framework_Storage_Save;
using Load = QRV_Framework_Storage_Load;

// The keys that both "Store" nodes are declared to save. A key outside this list, such as
// "Unsaved" in the shape test below, stays out of the file.
const QStringList kKeys = {"Text", "Number", "Flag", "Date", "List", "Record", "Bytes", "Object", "Other"};

// The static local runs its initializer on the first call and keeps the result, so the save
// entries are declared once per process and a failed start makes later calls fail too, with no
// second try. The function returns void because ASSERT_TRUE needs that.
void setUpFilesTreeOnce() {
    static const bool done = [] {
        ensureCoreApplication();
        // Never deleted, so the bundle stays in place until the process ends, for whichever tests
        // run later.
        static TemporaryBundle* bundle = new TemporaryBundle();
        (void)bundle;
        QRV_Framework_Thread::QRV_Framework_Init();
        if (!QRV_Framework_Storage::QRV_Framework_Init()) return false;
        // "/Store" and "/Copy/Store" save kKeys; every child of a store saves "Body"; the child "Folders"
        // is declared with no keys, so it is written with its own saved children only.
        for (const QStringList& path : {QStringList{"Store"}, QStringList{"Copy", "Store"}}) {
            // Both trees get the same declarations, so that a file saved from one can be loaded
            // into the other and the two compared.
            QRV_Framework_Storage_SaveInfo_SaveElements(kKeys, path);
            // A null QString as the last path part is the wildcard: it stands for a child of any
            // name. The entry for "Folders" names its child outright and therefore wins over it.
            QRV_Framework_Storage_SaveInfo_SaveElements({"Body"}, path + QStringList{QString()});
            QRV_Framework_Storage_SaveInfo_SaveElements({}, path + QStringList{"Folders"});
            // Needed because a wildcard covers a single level. Without this entry a node such as
            // "/Store/Folders/Mine" would have no declaration and would be left out of the file.
            QRV_Framework_Storage_SaveInfo_SaveElements({"Body"}, path + QStringList{"Folders", QString()});
        }
        return true;
    }();
    ASSERT_TRUE(done);
}

bool dirty(const QRV_Framework_StorageRef& node) {
    return node->_DirtyElements();
}

// Gives each test a fresh pair of nodes and a fresh temporary folder. Tests save from "store" and
// usually load into "copy", so a value found in "copy" must have passed through the file.
class StorageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        setUpFilesTreeOnce();
        // Nodes are reached by path through static calls and outlive a test's fixture. Removing
        // them before creating them keeps elements and dirty flags of an earlier test out of this
        // one; "/Copy" goes as a whole because some tests add siblings there.
        QRV_Framework_Storage::Class_RemoveNode("/Store");
        QRV_Framework_Storage::Class_RemoveNode("/Copy");
        store = QRV_Framework_Storage::Class_CreateNode("/Store");
        // The last part of the path has to be "Store" again: a load compares the root's Name in
        // the file with the name of the target node and refuses another one.
        copy = QRV_Framework_Storage::Class_CreateNode("/Copy/Store");
        // Just a path. The file does not exist until a test saves to it or calls writeFile.
        file = dir.filePath("Store.xml");
    }
    void TearDown() override {
        QRV_Framework_Storage::Class_RemoveNode("/Store");
        QRV_Framework_Storage::Class_RemoveNode("/Copy");
    }

    // The saved file parsed back, and the "ELEMENT" of a key in its root.
    QRV_Framework_XML_ElementRef savedRoot() {
        // EXPECT is used here because the ASSERT macros return without a value and would not
        // compile in a function that returns something.
        EXPECT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
        auto root = QRV_Framework_XML_Document_LoadFromFile(file);
        EXPECT_TRUE(root);
        return root;
    }
    // Looks at direct children of the given node and returns the first match, or nullptr if the
    // key was not written. Tests use the null result to tell the two cases apart.
    static QRV_Framework_XML_ElementRef elementNamed(const QRV_Framework_XML_ElementRef& node,
                                                     const QString& key) {
        for (const auto& e : node->QRV_Framework_XML_Element_GetChildren("ELEMENT"))
            if (e->QRV_Framework_XML_Element_GetAttributeValue("Name") == key) return e;
        return nullptr;
    }
    QVariant roundTrip(const QVariant& value) {
        store->setObject(value, "Text");
        EXPECT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
        // A load merges into the target and keeps what the file lacks. Without this removal, a
        // value left by an earlier call could pass for one that was just loaded.
        copy->removeObjectForKey("Text");
        EXPECT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
        return copy->objectForKey("Text");
    }
    // Replaces the whole file. The QFile closes and flushes when it goes out of scope, so the
    // bytes are on disk before the caller starts a load.
    void writeFile(const QByteArray& bytes) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QRV_Framework_StorageRef store;
    QRV_Framework_StorageRef copy;
    // Deleted together with its contents when the fixture ends, so no test finds a file written by
    // another.
    QTemporaryDir dir;
    QString file;
};

TEST_F(StorageFiles, ShortStringsAreAttributesLongerOnesAndLineFeedsAreStringChildren) {
    struct Case {
        const char* what;
        QString value;
        // True expects a "String" attribute and no STRING child, false the reverse. Checking both
        // sides also catches an element that carries the two forms at once.
        bool attribute;
    };
    // The limit is 32 QString units, neither characters nor bytes: the emoji takes two units, so
    // 16 of them make 32 and still fit in an attribute, although they are 64 bytes in UTF-8. A
    // line feed forces the child form at any length, a carriage return does not.
    const Case cases[] = {
        {"32 units", QString(32, QLatin1Char('x')), true},
        {"33 units", QString(33, QLatin1Char('x')), false},
        {"32 units of UTF-16 (16 surrogate pairs)", QString::fromUtf8("😀").repeated(16), true},
        {"a line feed", "a\nb", false},
        {"a carriage return stays short", "a\rb", true},
        {"empty", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->setObject(c.value, "Text");
        const auto element = elementNamed(savedRoot(), "Text");
        ASSERT_TRUE(element);
        EXPECT_EQ(element->QRV_Framework_XML_Element_GetAttribute("String") != nullptr, c.attribute);
        EXPECT_EQ(element->QRV_Framework_XML_Element_GetChild("STRING") != nullptr, !c.attribute);
        // The form's attribute comes before "Name".
        const auto& attributes = element->QRV_Framework_XML_Element_Attributes();
        EXPECT_EQ(attributes.back()->QRV_Framework_XML_Attribute_Name(), "Name");
        EXPECT_EQ(roundTrip(c.value), QVariant(c.value));
    }
}

TEST_F(StorageFiles, StringsKeepEveryBlank) {
    const QString lines = "first line\nsecond line";
    // The values cover both forms: "  two  spaces  " has 15 units and becomes an attribute, the
    // longer ones and those with a line feed become STRING children, where plain text would lose
    // blanks on reading. "&#x41;" would come back as "A" if its ampersand were not escaped.
    const QString cases[] = {
        "  two  spaces  ",
        "  leading blanks of a message longer than thirty-two units",
        "trailing blanks of a message longer than thirty-two units   ",
        "runs   of    blanks inside a message longer than thirty-two units",
        "  blanks\nand a line feed  ",
        "  blanks, a line feed\nand a carriage return\r\n  ",
        "  blanks and the CDATA end ]]> inside a long message  ",
        "tabs\tand\ttabs  and a &#x41; that is text, not a reference, in a long message",
        lines,
    };
    for (const QString& value : cases) {
        SCOPED_TRACE(value.toStdString());
        const QVariant back = roundTrip(value);
        EXPECT_EQ(back.typeId(), QMetaType::QString);
        EXPECT_EQ(back.toString().toStdString(), value.toStdString());
    }
}

TEST_F(StorageFiles, OldFilesWithCondensedTextsLoadAsBefore) {
    // Written as the earlier writer did: plain texts, blanks and all, which the reader condenses.
    writeFile("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<NODE Name=\"Store\" BuildID=\"OLD\" DumpTime=\"2011-03-05 13:02:11 +0000\" Path=\"/Store\">\n"
              "    <ELEMENT Name=\"Text\">\n"
              "        <STRING>  two  spaces in an old file that was long  </STRING>\n"
              "    </ELEMENT>\n"
              "    <ELEMENT String=\"  short  \" Name=\"Other\" />\n"
              "</NODE>\n");
    EXPECT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, store));
    // Condensing drops the blanks at both ends and shrinks each run inside to one. It applies to
    // the text of a STRING child; the attribute checked next keeps its blanks.
    EXPECT_EQ(store->stringForKey("Text"), "two spaces in an old file that was long");
    EXPECT_EQ(store->stringForKey("Other"), "  short  ");
}

TEST_F(StorageFiles, NumbersDatesAndPropertyListsRoundTrip) {
    // The 750 milliseconds are there to be lost: the file holds 13:02:11, so the date that comes
    // back is 750 ms earlier.
    const QDateTime when(QDate(2011, 3, 5), QTime(13, 2, 11, 750), Qt::UTC);
    const QVariantMap record{{"a", QVariantMap{{"b", 1}}}, {"list", QVariantList{"x", 2.5, true}}};
    store->setObjects({{"Number", qint64(5)},
                       {"Flag", true},
                       {"Other", 2.5},
                       {"Date", when},
                       {"List", QVariantList{"one", 2, QVariantList{}}},
                       {"Record", record},
                       {"Bytes", QByteArray("\x00\x01\xff", 3)}});
    const auto root = savedRoot();
    EXPECT_EQ(elementNamed(root, "Number")->QRV_Framework_XML_Element_GetAttributeValue("Number"), "5");
    // A bool has no form of its own at the top level of a node. It is written as the number 1 and
    // comes back as the real 1.0, not as true.
    EXPECT_EQ(elementNamed(root, "Flag")->QRV_Framework_XML_Element_GetAttributeValue("Number"), "1");
    EXPECT_EQ(elementNamed(root, "Other")->QRV_Framework_XML_Element_GetAttributeValue("Number"), "2.5");
    EXPECT_EQ(elementNamed(root, "Date")->QRV_Framework_XML_Element_GetAttributeValue("Date"),
              "2011-03-05 13:02:11 +0000");
    EXPECT_TRUE(elementNamed(root, "Record")->QRV_Framework_XML_Element_GetChild("PROPERTY-LIST"));

    ASSERT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
    const QVariantMap back = ElementsOf(copy);
    EXPECT_EQ(back.value("Number").typeId(), QMetaType::Double); // numbers always come back as reals
    EXPECT_EQ(back.value("Number").toDouble(), 5.0);
    EXPECT_EQ(back.value("Flag").toDouble(), 1.0);
    EXPECT_EQ(back.value("Other").toDouble(), 2.5);
    EXPECT_EQ(back.value("Date").toDateTime(), when.addMSecs(-750)); // to the whole second
    EXPECT_TRUE(QRV::equal(back.value("List"), QVariantList{"one", 2, QVariantList{}}));
    EXPECT_TRUE(QRV::equal(back.value("Record"), record));
    // The length is given explicitly because the first byte is zero; a QByteArray made from the
    // bare literal would end there and be empty.
    EXPECT_EQ(back.value("Bytes").toByteArray(), QByteArray("\x00\x01\xff", 3));
}

TEST_F(StorageFiles, SavedFileHasTheDocumentedShape) {
    // DumpTime is taken from the installed clock, so a fixed time makes the output comparable byte
    // for byte.
    auto clock = std::make_shared<QRV_ManualClock>(QDateTime(QDate(2011, 3, 5), QTime(13, 2, 11), Qt::UTC));
    QRV_Clock::install(clock);
    store->setObjects({{"Text", "hi"}, {"Number", 7}, {"Unsaved", "not declared"}});
    store->CreateNode("Inbox")->setObjects({{"Body", "a message\nwith two lines"}, {"Unsaved", 1}});
    store->CreateNode("Folders")->CreateNode("Mine")->setObject("x", "Body");
    const auto bytes = Save::QRV_Framework_Storage_MakeXML(store, true);
    // Comes before the first ASSERT, which would leave the test on failure and let the stopped
    // clock reach the tests after it.
    QRV_Clock::install(nullptr);
    ASSERT_TRUE(bytes.has_value());
    // Elements come before child nodes, and each group is in name order: "Folders" precedes
    // "Inbox" although it was created later. The Body of "Inbox" has 24 units, so its line feed
    // alone makes it a STRING child, with the feed written as a reference. Both "Unsaved" values
    // are absent because no entry names them.
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<NODE Name=\"Store\" BuildID=\"\" DumpTime=\"2011-03-05 13:02:11 +0000\" Path=\"/Store\">\n"
        "    <ELEMENT Number=\"7\" Name=\"Number\" />\n"
        "    <ELEMENT String=\"hi\" Name=\"Text\" />\n"
        "    <NODE Name=\"Folders\">\n"
        "        <NODE Name=\"Mine\">\n"
        "            <ELEMENT String=\"x\" Name=\"Body\" />\n"
        "        </NODE>\n"
        "    </NODE>\n"
        "    <NODE Name=\"Inbox\">\n"
        "        <ELEMENT Name=\"Body\">\n"
        "            <STRING>a message&#x0A;with two lines</STRING>\n"
        "        </ELEMENT>\n"
        "    </NODE>\n"
        "</NODE>\n";
    EXPECT_EQ(*bytes, expected);
}

TEST_F(StorageFiles, UnsupportedValuesBecomeACommentAndTheRestIsSaved) {
    store->setObjects({{"Object", QRV::fromObject(std::make_shared<QRV_Object>())}, {"Text", "kept"}});
    const auto bytes = Save::QRV_Framework_Storage_MakeXML(store, true);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_TRUE(bytes->contains("<!--Unsupported datatype for element \"Object\"-->"));
    EXPECT_TRUE(bytes->contains("Name=\"Text\""));
    // The second argument decides whether the comment is written. Either way the key is skipped
    // and the call still yields bytes, so the returned value does not tell that something was left
    // out.
    const auto quiet = Save::QRV_Framework_Storage_MakeXML(store, false);
    ASSERT_TRUE(quiet.has_value());
    EXPECT_FALSE(quiet->contains("Unsupported"));
}

// An absent file is no error: the answer is true and the node keeps its elements. That differs
// from a file that exists but cannot be parsed, which answers false.
TEST_F(StorageFiles, MissingFileLoadsAsSuccessWithNoChange) {
    store->setObject("before", "Text");
    EXPECT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(dir.filePath("absent.xml"), store));
    EXPECT_TRUE(QRV::equal(ElementsOf(store), QVariantMap{{"Text", "before"}}));
}

TEST_F(StorageFiles, RootOfAnotherNameLoadsNothing) {
    store->setObject("x", "Text");
    ASSERT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
    const auto other = QRV_Framework_Storage::Class_CreateNode("/Copy/Other");
    // The root in the file is named "Store" and the target "Other", so the load stops before it
    // takes any element. A root without a Name, tried next, is treated the same way.
    EXPECT_FALSE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, other));
    EXPECT_TRUE(ElementsOf(other).isEmpty());

    writeFile("<NODE><ELEMENT String=\"x\" Name=\"Text\"/></NODE>"); // no root Name at all
    EXPECT_FALSE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
    EXPECT_TRUE(ElementsOf(copy).isEmpty());

    writeFile("<NODE Name=\"Store\"><ELEMENT String="); // malformed
    EXPECT_FALSE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
}

TEST_F(StorageFiles, BadItemsAreSkippedTheRestLoadsAndTheAnswerIsNo) {
    struct Case {
        const char* what;
        const char* body;
        // The expected answer of the load: false as soon as one item was dropped, even though the
        // remaining items are in the node.
        bool complete;
    };
    // A number must be readable to its end, so "12abc" is refused and not taken as 12. A child's
    // name must be a single path part. A repeated name is no error: the second NODE adds to the
    // first.
    const Case cases[] = {
        {"ELEMENT without Name", "<ELEMENT String=\"lost\"/>", false},
        {"ELEMENT with an empty Name", "<ELEMENT String=\"lost\" Name=\"\"/>", false},
        {"ELEMENT without a value", "<ELEMENT Name=\"Other\"/>", false},
        {"ELEMENT with an unreadable number", "<ELEMENT Number=\"12abc\" Name=\"Other\"/>", false},
        {"NODE without Name", "<NODE><ELEMENT String=\"x\" Name=\"Body\"/></NODE>", false},
        {"NODE named like a path", "<NODE Name=\"/Modems\"><ELEMENT String=\"x\" Name=\"Body\"/></NODE>",
         false},
        {"NODE named with a slash", "<NODE Name=\"a/b\"/>", false},
        {"the same NODE twice merges",
         "<NODE Name=\"Twice\"><ELEMENT String=\"1\" Name=\"Body\"/></NODE>"
         "<NODE Name=\"Twice\"><ELEMENT String=\"2\" Name=\"Other\"/></NODE>",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loads merge, so each case needs an empty node. The reference has to be fetched again
        // too, since the old one belongs to the removed node.
        QRV_Framework_Storage::Class_RemoveNode("/Copy/Store");
        copy = QRV_Framework_Storage::Class_CreateNode("/Copy/Store");
        // The good element follows the bad item, so it is found only if the reader carries on past
        // what it skipped.
        writeFile(QByteArray("<NODE Name=\"Store\">") + c.body +
                  "<ELEMENT String=\"loaded\" Name=\"Text\"/></NODE>");
        EXPECT_EQ(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy), c.complete);
        EXPECT_EQ(copy->stringForKey("Text"), "loaded");
        // "/Modems" must not be followed as an absolute path out of the target, and "a/b" must not
        // create a child "a" on the way.
        EXPECT_FALSE(QRV_Framework_Storage::Class_GetNode("/Modems/Body"));
        EXPECT_FALSE(copy->hasChild("a"));
    }
    // Reads what the last pass of the loop left in "copy", so the merge case has to stay at the
    // end of the table.
    const auto twice = copy->GetNode("Twice");
    ASSERT_TRUE(twice);
    EXPECT_TRUE(QRV::equal(ElementsOf(twice), QVariantMap{{"Body", "1"}, {"Other", "2"}}));
}

// The type comes from the attribute that wins: with both present, "12" stays text and does not
// become the real 12.0.
TEST_F(StorageFiles, StringAttributeWinsOverNumber) {
    writeFile("<NODE Name=\"Store\"><ELEMENT String=\"12\" Number=\"12\" Name=\"Text\"/></NODE>");
    EXPECT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
    EXPECT_EQ(copy->objectForKey("Text").typeId(), QMetaType::QString);
}

TEST_F(StorageFiles, LoadingMergesAndNotifiesSubscribers) {
    store->setObjects({{"Text", "from file"}});
    store->CreateNode("Inbox")->setObject("body", "Body");
    ASSERT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));

    // "Text" is also in the file and gets overwritten, "Number" is not and has to survive. Setting
    // them also marks the node dirty, which gives the later check on the flag its meaning.
    copy->setObjects({{"Text", "old"}, {"Number", 3}});
    auto subscriber = FrameworkTestThread::start();
    QRV_Framework_Storage_SubscriptionRef elements, children;
    subscriber->run([&] {
        // Subscribing with a null name covers elements of any name; the call without an argument
        // covers added child nodes. Both are made on the subscriber's thread, where the
        // notifications are then collected.
        elements = copy->Subscribe(QString());
        children = copy->Subscribe();
    });
    // Discards what arrived before the load, so the notifications examined below stem from the
    // load itself.
    subscriber->drain();
    subscriber->clearNotifications();

    ASSERT_TRUE(Load::QRV_Framework_Storage_LoadXMLfromFile(file, copy));
    EXPECT_EQ(copy->stringForKey("Text"), "from file");
    EXPECT_EQ(copy->integerForKey("Number"), 3); // not in the file: kept
    ASSERT_TRUE(copy->GetNode("Inbox"));
    EXPECT_EQ(copy->GetNode("Inbox")->stringForKey("Body"), "body");
    // A load leaves the flag clear, even though "Number" was set by hand before it and is not in
    // the file.
    EXPECT_FALSE(dirty(copy));
    EXPECT_FALSE(dirty(copy->GetNode("Inbox")));

    ASSERT_TRUE(subscriber->waitForNotifications(2));
    subscriber->drain();
    // The order of the notifications is not relied on: the loop looks for each one anywhere in the
    // list. A change of children has a null element name and carries a map with "Added Nodes".
    bool toldText = false, toldInbox = false;
    for (const auto& n : subscriber->notifications()) {
        if (n.element == "Text" && n.value.toString() == "from file") toldText = true;
        if (n.element.isNull() && n.value.toMap().value("Added Nodes").toMap().contains("Inbox"))
            toldInbox = true;
    }
    EXPECT_TRUE(toldText);
    EXPECT_TRUE(toldInbox);
    // The subscriptions are released on the thread that made them, and before that thread stops.
    subscriber->run([&] {
        elements.reset();
        children.reset();
    });
    subscriber->stop();
}

TEST_F(StorageFiles, DirtyFlagsClearOnlyOnceTheFileIsWritten) {
    store->setObject("one", "Text");
    const auto inbox = store->CreateNode("Inbox");
    inbox->setObject("m", "Body");
    ASSERT_TRUE(dirty(store));

    // A failed write leaves every flag set, so the next save tries again.
    EXPECT_FALSE(Save::QRV_Framework_Storage_SaveXML(store, dir.filePath("no-such-folder/Store.xml"), true));
    EXPECT_TRUE(dirty(store));
    EXPECT_TRUE(dirty(inbox));
    EXPECT_FALSE(QFile::exists(dir.filePath("no-such-folder/Store.xml")));

    EXPECT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
    EXPECT_FALSE(dirty(store));
    EXPECT_FALSE(dirty(inbox));

    // Making the bytes alone clears nothing; a change after them keeps its node dirty.
    store->setObject("two", "Text");
    // The snapshot remembers which state the bytes hold. MarkSaved later clears the flag of a node
    // only if it has not changed since, so a change made between building the bytes and writing
    // them is not lost.
    Save::Snapshot snapshot;
    ASSERT_TRUE(Save::QRV_Framework_Storage_MakeXML(store, true, &snapshot).has_value());
    EXPECT_TRUE(dirty(store));
    inbox->setObject("m", "Body");     // the same value: nothing to write again
    store->setObject("three", "Text"); // a new value the bytes do not hold
    // The bytes hold "two" while the node now holds "three", so its flag must stay. "Inbox" was
    // clean after the save above, and setting an equal value did not raise its flag.
    Save::QRV_Framework_Storage_MarkSaved(snapshot);
    EXPECT_TRUE(dirty(store));
    EXPECT_FALSE(dirty(inbox));
}

TEST_F(StorageFiles, SavedFilesAreTheUsersAloneWhateverTheEarlierMode) {
    store->setObject("+491701234567", "Text");
    // A new file, made under the widest umask, and one an earlier version left readable by all.
    const mode_t umaskBefore = ::umask(0);
    EXPECT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
    ::umask(umaskBefore);
    // 0 stands for the file just created, which is checked as it is. The other two modes are first
    // put on the existing file, which is then saved over.
    for (const mode_t earlier : {mode_t(0), mode_t(0644), mode_t(0666)}) {
        SCOPED_TRACE(earlier);
        if (earlier) {
            ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), earlier), 0);
            // A different value on each pass, "420" for 0644 and "438" for 0666, so that each save
            // has a change to write.
            store->setObject(QString::number(earlier), "Text");
            EXPECT_TRUE(Save::QRV_Framework_Storage_SaveXML(store, file, true));
        }
        struct stat info {};
        ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
        // The mask removes the file type bits and keeps the permissions with the setuid, setgid
        // and sticky bits. What remains must be exactly read and write for the owner.
        EXPECT_EQ(info.st_mode & 07777, 0600u);
    }
}

TEST_F(StorageFiles, NodeWithoutSaveEntryMakesNothing) {
    // "/Copy/Store" and nodes below it are declared, a sibling is not. Without an entry no bytes
    // are made, no file appears and the flag stays set.
    const auto loose = QRV_Framework_Storage::Class_CreateNode("/Copy/Loose");
    loose->setObject("x", "Text");
    EXPECT_FALSE(Save::QRV_Framework_Storage_MakeXML(loose, true).has_value());
    EXPECT_FALSE(Save::QRV_Framework_Storage_SaveXML(loose, file, true));
    EXPECT_TRUE(dirty(loose));
    EXPECT_FALSE(QFile::exists(file));
}

// Works on save entries alone and needs no storage nodes, hence no fixture. The entries are shared
// by the whole process, so it declares its own under "InfoTest", apart from the trees used above.
TEST(StorageSaveInfo, LookupTakesSpecificEntriesBeforeTheWildcard) {
    const auto entry = QRV_Framework_Storage_SaveInfo_SaveElements({"A"}, {"InfoTest", "Specific"});
    QRV_Framework_Storage_SaveInfo_SaveElements({"B"}, {"InfoTest", QString()});
    EXPECT_EQ(QRV_Framework_Storage_SaveInfo::Class_ReadNode({"InfoTest", "Specific"}), entry);
    EXPECT_TRUE(entry->QRV_Framework_Storage_SaveInfo_CheckElement("A"));
    // The specific entry replaces the wildcard for that path; their keys are not combined.
    EXPECT_FALSE(entry->QRV_Framework_Storage_SaveInfo_CheckElement("B"));
    const auto any = QRV_Framework_Storage_SaveInfo::Class_ReadNode({"InfoTest", "Whatever"});
    ASSERT_TRUE(any);
    EXPECT_TRUE(any->QRV_Framework_Storage_SaveInfo_CheckElement("B"));
    // The wildcard stands for exactly one level, so a path one part longer finds nothing.
    EXPECT_FALSE(QRV_Framework_Storage_SaveInfo::Class_ReadNode({"InfoTest", "Whatever", "Deeper"}));
    EXPECT_FALSE(QRV_Framework_Storage_SaveInfo::Class_ReadNode({"NotDeclared"}));
    EXPECT_EQ(QRV_Framework_Storage_SaveInfo::Class_ReadNode({}), QRV_Framework_Storage_SaveInfo::Root());
    // Declaring again adds keys to the same entry.
    EXPECT_EQ(QRV_Framework_Storage_SaveInfo_SaveElements({"C"}, {"InfoTest", "Specific"}), entry);
    EXPECT_TRUE(entry->QRV_Framework_Storage_SaveInfo_CheckElement("A"));
    EXPECT_TRUE(entry->QRV_Framework_Storage_SaveInfo_CheckElement("C"));
}

// The offset is subtracted to reach UTC: 15:32:11 +0230 and 08:02:11 -0500 are both 13:02:11. Text
// that does not fit gives an invalid QDateTime: a missing offset, a "T" between date and time,
// month 13, or an offset of 24 hours.
TEST(StorageDates, DumpTimeFormReadsAnyOffset) {
    const QDateTime utc(QDate(2011, 3, 5), QTime(13, 2, 11), Qt::UTC);
    EXPECT_EQ(_QRV_Framework_Storage_DateText(utc), "2011-03-05 13:02:11 +0000");
    EXPECT_EQ(_QRV_Framework_Storage_ParseDate("2011-03-05 13:02:11 +0000"), utc);
    EXPECT_EQ(_QRV_Framework_Storage_ParseDate("2011-03-05 15:32:11 +0230"), utc);
    EXPECT_EQ(_QRV_Framework_Storage_ParseDate("2011-03-05 08:02:11 -0500"), utc);
    for (const char* bad : {"2011-03-05 13:02:11", "2011-03-05T13:02:11 +0000", "2011-13-05 13:02:11 +0000",
                            "2011-03-05 13:02:11 +2400", "yesterday"})
        EXPECT_FALSE(_QRV_Framework_Storage_ParseDate(bad).isValid()) << bad;
}

} // namespace
