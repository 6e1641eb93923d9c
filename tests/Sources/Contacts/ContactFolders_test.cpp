// The contact folders file and the local books' file names: the defaults at the first start, the reading
// rules, a damaged file kept aside instead of overwritten, and folder names that never act as paths.
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <gtest/gtest.h>

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so a check against
// expected bytes fails in both cases instead of crashing.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The bundle names the user's folder.
void userFolderEnvironment() {
    ensureCoreApplication();
    // The bundle path is set before the application info is initialised, because the user's folder
    // depends on it. Callers ask for QRV_Framework_UserFilePath() after this function.
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    _QRV_Framework_MarkMainThread();
}

// Returns void because ASSERT_TRUE needs that. A failed open leaves this helper but not the
// calling test. WriteOnly truncates, so earlier content is replaced, and the destructor of the
// local QFile flushes and closes it before a test reads the path again.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Gives a test a data source without state from the test before. The source is a shared instance,
// so it is reset when the rig is made and again when it goes.
struct FoldersRig {
    FoldersRig() {
        userFolderEnvironment();
        ZQRContactFoldersDataSource::_Reset();
        folder = QRV_Framework_UserFilePath();
        path = QDir(folder).filePath("ContactsFolders.plist");
    }
    ~FoldersRig() { ZQRContactFoldersDataSource::_Reset(); }
    // Loading is separate from the constructor so that a test can first put its own file at path.
    // The pointer belongs to the data source class, and the destructor's _Reset() ends its use.
    ZQRContactFoldersDataSource* load() {
        ZQRContactFoldersDataSource* source = ZQRContactFoldersDataSource::GetInstance();
        source->Load();
        return source;
    }
    QString folder;
    QString path;
};

} // namespace

TEST(ContactFolders, FirstStartWritesTheThreeDefaultFolders) {
    FoldersRig rig;
    ZQRContactFoldersDataSource* source = rig.load();
    EXPECT_EQ(source->FolderNames(), (QStringList{"SIM", "Device", "PC"}));
    // Load() alone must have written this file, as the test never calls Save(). The comparison is
    // byte for byte, so indentation, attribute order and the final line feed count too.
    EXPECT_EQ(readAll(rig.path), QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Folders>\n"
                                            "    <Folder Name=\"SIM\" FolderEnabled=\"NO\" />\n"
                                            "    <Folder Name=\"Device\" FolderEnabled=\"NO\" />\n"
                                            "    <Folder Name=\"PC\" FolderEnabled=\"NO\" />\n"
                                            "</Folders>\n"));
    // "ALL", a name that exists and no name are refused and change nothing.
    EXPECT_FALSE(source->InsertContactFolder("ALL"));
    EXPECT_FALSE(source->InsertContactFolder("PC"));
    EXPECT_FALSE(source->InsertContactFolder(QString()));
    EXPECT_EQ(source->Count(), 3);
}

TEST(ContactFolders, ReadingSkipsAllAndNamelessFoldersAndSavesMissingStatesAsYes) {
    FoldersRig rig;
    // Five folders go in and three come out: "ALL" and the one without a name are dropped. The
    // root is called Anything to show that its name does not matter, and &#xE9; must be decoded to
    // é.
    writeAll(rig.path, "<?xml version=\"1.0\"?><Anything><Folder Name=\"ALL\"/><Folder FolderEnabled=\"NO\"/>"
                       "<Folder Name=\"SIM\" FolderEnabled=\"NO\"/><Folder Name=\"Work\"/>"
                       "<Folder Name=\"Fam&#xE9;\" FolderEnabled=\"YES\"/></Anything>");
    ZQRContactFoldersDataSource* source = rig.load();
    EXPECT_EQ(source->FolderNames(), (QStringList{"SIM", "Work", QString::fromUtf8("Famé")}));
    // Work has no FolderEnabled attribute. The YES is already there in memory after loading, and
    // the save below writes it out.
    EXPECT_EQ(source->GetContactFolderForName("Work").value("FolderEnabled").toString(), "YES");
    ASSERT_TRUE(source->Save());
    EXPECT_TRUE(readAll(rig.path).contains("<Folder Name=\"Work\" FolderEnabled=\"YES\" />"));
    // unsigned(-1) is 4294967295, far past the three folders. Such an index must give an empty
    // map, not an access outside the list.
    EXPECT_TRUE(source->GetContactFolderForIndex(unsigned(-1)).isEmpty());
}

TEST(ContactFolders, AnUnreadableFileIsKeptAsideNotReplaced) {
    FoldersRig rig;
    // The text stops inside the Folder element, so it is not well-formed XML, although the name
    // Work can still be seen in it.
    const QByteArray damaged = "<?xml version=\"1.0\"?><Folders><Folder Name=\"Work\"";
    writeAll(rig.path, damaged);
    writeAll(QDir(rig.folder).filePath("Phonebook_Work"), "<plist><array/></plist>");
    ZQRContactFoldersDataSource* source = rig.load();
    // Nothing is salvaged from the damaged text: Work is missing and the list is that of a first
    // start.
    EXPECT_EQ(source->FolderNames(), (QStringList{"SIM", "Device", "PC"}));
    ASSERT_FALSE(source->SetAsidePath().isEmpty());
    EXPECT_EQ(readAll(source->SetAsidePath()), damaged);
    // The book of a folder that has dropped out of the list stays on disk, so its contacts are not
    // lost with the damaged list.
    EXPECT_TRUE(QFile::exists(QDir(rig.folder).filePath("Phonebook_Work")));
}

TEST(ContactFolders, FolderNamesNeverActAsPaths) {
    userFolderEnvironment();
    const QString folder = QRV_Framework_UserFilePath();
    struct Row {
        QString name;
        QString file;
    };
    // Letters, digits, blanks, "-" and "_" stay as they are. Other characters become % and two hex
    // digits for each UTF-8 byte, so é (C3 A9) gives %C3%A9. The percent sign is encoded as well,
    // as %25; otherwise the folders "Famé" and "Fam%C3%A9" would share one file.
    const Row rows[] = {
        {"PC", "Phonebook_PC"},
        {"My Work-2_x", "Phonebook_My Work-2_x"},
        {"../../etc/passwd", "Phonebook_%2E%2E%2F%2E%2E%2Fetc%2Fpasswd"},
        {"a\\b", "Phonebook_a%5Cb"},
        {QString::fromUtf8("Famé"), "Phonebook_Fam%C3%A9"},
        {"Fam%C3%A9", "Phonebook_Fam%25C3%25A9"},
        {QString::fromUtf8("王"), "Phonebook_%E7%8E%8B"},
    };
    QSet<QString> files;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const QString path = ZQRContacts_LocalBookPath(row.name, folder);
        EXPECT_EQ(QFileInfo(path).fileName(), row.file);
        // The file must lie directly in the user's folder. A slash or ".." let through would
        // change this parent path.
        EXPECT_EQ(QFileInfo(path).absolutePath(), QDir(folder).absolutePath());
        files.insert(path);
    }
    // Two names mapped to one file would leave the set smaller than the seven rows.
    EXPECT_EQ(files.size(), int(std::size(rows)));
    // With the prefix this would be a name of 310 characters, more than the 255 that common file
    // systems take. The answer is a null path and not a shortened name, which two long names could
    // share.
    EXPECT_TRUE(ZQRContacts_LocalBookPath(QString(300, 'x'), folder).isNull());
    EXPECT_TRUE(ZQRContacts_LocalBookPath(QString(), folder).isNull());
}

TEST(ContactFolders, LocalBooksReadNamelessContactsAndKeepNoOtherRecordsBack) {
    userFolderEnvironment();
    const QString path = ZQRContacts_LocalBookPath("PC");
    // The outer Number holds a dictionary, and the phone number is the string under Number inside
    // it. Anna has no Contact ID here.
    const QByteArray anna =
        "<dict><key>Name</key><string>Anna</string><key>Number</key><dict><key>Number</key>"
        "<string>+4930</string></dict></dict>";
    const QByteArray numberOnly =
        "<dict><key>Number</key><dict><key>Number</key><string>+4931</string></dict></dict>";
    writeAll(path, "<plist version=\"1.0\"><array>" + anna + numberOnly + "</array></plist>");
    // Starts as true so that the check below proves that a good read clears it.
    bool damaged = true;
    const std::optional<QVariantList> book = ZQRContacts_ReadLocalBook(path, &damaged);
    ASSERT_TRUE(book);
    EXPECT_FALSE(damaged);
    // A number without a name is a contact without a name.
    ASSERT_EQ(book->size(), 2);
    const QVariantMap first = book->first().toMap();
    EXPECT_EQ(ZQRContacts_EntryName(first), "Anna");
    // The file held no ID, so the reader has made one.
    EXPECT_FALSE(first.value("Contact ID").toString().isEmpty());
    EXPECT_FALSE(book->at(1).toMap().contains("Name"));
    EXPECT_EQ(ZQRContacts_EntryNumber(book->at(1).toMap()), "+4931");
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(path, *book));
    // The ID made at the first read must have been written with the book. If a new one were made
    // at each read, the two would differ.
    EXPECT_EQ(ZQRContacts_ReadLocalBook(path)->first().toMap().value("Contact ID"),
              first.value("Contact ID"));
    EXPECT_EQ(ZQRContacts_ReadLocalBook(path)->size(), 2);
    // Contacts are private, so the written book must be readable neither by the group nor by
    // others.
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());

    // Records that are no contact make the book one that cannot be read: the list keeps it aside whole
    // instead of writing the others back without them.
    const char* others[] = {
        "<string>not a contact</string>",
        ("<dict><key>Name</key><integer>5</integer><key>Number</key><dict><key>Number</key>"
         "<string>+4932</string></dict></dict>"),
        "<dict><key>Name</key><string>No number</string></dict>",
        "<dict><key>Name</key><string>Wrong number</string><key>Number</key><string>+4933</string></dict>",
    };
    // The bad record follows Anna, who is valid, so a refusal can come only from the second
    // record. A missing name is accepted above, but a name that is an integer is not, nor is a
    // missing number or one given as a plain string.
    for (const char* other : others) {
        SCOPED_TRACE(other);
        writeAll(path, "<plist version=\"1.0\"><array>" + anna + other + "</array></plist>");
        // Set back each time, because the round before left it true.
        damaged = false;
        EXPECT_FALSE(ZQRContacts_ReadLocalBook(path, &damaged));
        EXPECT_TRUE(damaged);
    }
    writeAll(path, "garbage");
    EXPECT_FALSE(ZQRContacts_ReadLocalBook(path));
}

// A book is written in libplist's own XML form, byte for byte, and read to what libplist reads of it,
// whichever way its bytes go: a text the one-pass printer does not take (a lone surrogate) is printed by
// libplist, and a hand-made book (no prolog, above) is read by it.
TEST(ContactFolders, LocalBooksAreLibplistsOwnFormAndReadAsLibplistReadsThem) {
    userFolderEnvironment();
    const QString path = ZQRContacts_LocalBookPath("PC");
    // Plain text, markup characters, characters of several bytes, blanks with line ends, and a
    // lone surrogate. The surrogate stands last, so the first four books are written without it.
    const QString names[] = {"Anna", "<b>&amp; \"Q\" 'x'</b>", QString::fromUtf8("Żółw 😀"),
                             "  two\r\nlines\t", QString(QChar(0xD800)) + "x"};
    QVariantList entries;
    // The list grows by one name a round and the whole book is written again, so a failure is
    // traced to the name just added.
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QVariantMap entry = ZQRContacts_MakeEntry(name, "+4930 123");
        entry.insert("Source", "PC");
        entry.insert("Contact ID", ZQRContacts_NewContactID());
        entries.append(entry);
        ASSERT_TRUE(ZQRContacts_WriteLocalBook(path, entries));
        const QByteArray bytes = readAll(path);
        EXPECT_EQ(bytes.toStdString(),
                  QRV_PropertyList::toData(entries, QRV_PropertyList::Format::XML).toStdString());
        const std::optional<QVariantList> book = ZQRContacts_ReadLocalBook(path);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->size(), entries.size());
        // The measure is what libplist reads from these bytes, not the entries written: a lone
        // surrogate has no valid UTF-8 form, so that name need not come back unchanged.
        EXPECT_TRUE(QRV::equal(QVariant(*book), QRV_PropertyList::fromData(bytes)));
    }
}
