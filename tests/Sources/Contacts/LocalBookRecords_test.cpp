// A local book as the user's file holds it, through the contacts panel: a contact without a name is listed
// and written back with the next saved contact, a record that is no contact keeps the book aside whole
// (the user is told where), and neither is logged with its number.
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "support/TestLogCapture.h"

#include <QtCore/QFile>
#include <QtTest/QTest>

namespace LocalBookRecordsTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

// A file that cannot be opened gives the marker text instead of an empty array, so a missing copy
// fails a comparison with a value that shows why.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// WriteOnly replaces what the file held. A short write counts as failure, and the file is closed
// on return, so the panel reads the book complete.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The records go between the array tags unescaped, so a caller passes whole dict elements; none
// gives an empty book.
QByteArray book(const QByteArray& records) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><array>" + records +
           "</array></plist>\n";
}

const QByteArray kAnna = "<dict><key>Name</key><string>Anna</string><key>Number</key><dict><key>Number</key>"
                         "<string>+4930111</string></dict></dict>";

// The book file must be written before showPC(), which builds the panel and selects the folder.
// Until then panel is null, and list(), numbers() and saveNewContact() must not be called.
class BookRig {
public:
    BookRig() {
        status.project->BecomeMainThread();
        _QRV_Framework_MarkMainThread();
        QRV_Framework_SetModem(nullptr);
        // The folder source is one shared instance, so it is reset before and after each rig;
        // otherwise folders read by one test could reach the next.
        ZQRContactFoldersDataSource::_Reset();
    }
    ~BookRig() {
        // As a member the panel would outlive this body, so it is destroyed by hand before the
        // source it shows is reset.
        panel.reset();
        ZQRContactFoldersDataSource::_Reset();
    }
    ZQRContactsListClass* list() const { return panel->GetContactsList(); }
    void showPC() {
        panel = std::make_unique<ZQRContactsPanelClass>();
        // indexOf gives -1 when there is no such folder, which the assertion catches before the
        // row is used.
        const int row = int(ZQRContactFoldersDataSource::GetInstance()->FolderNames().indexOf("PC"));
        ASSERT_GE(row, 0);
        QRV_Framework_GUI_Listview* folders = panel->GetFolders()->ListView()->List();
        // The index counts rows of the source, while SelectRow takes a row of the view, hence the
        // conversion.
        folders->SelectRow(folders->viewRow(row));
    }
    QStringList numbers() const {
        QStringList shown;
        for (const QVariant& entry : list()->ShownEntries())
            shown << ZQRContacts_EntryNumber(entry.toMap());
        // Sorted, so that the tests do not depend on the order in which the list shows its
        // entries.
        shown.sort();
        return shown;
    }
    // The user adds a contact with the new-contact button and saves it.
    void saveNewContact(const QString& name, const QString& number) {
        // The action is chosen by the object passed in, here the button itself. The new entry is
        // then expected as the first item.
        list()->GUIAction(ZQR_GUIObject<QObject>(QStringLiteral("Contacts: New Contact")));
        QRV_Framework_CollectionView_Item* fresh = list()->CollectionView()->itemAtIndex(0);
        ASSERT_TRUE(fresh);
        // The spelled-out pair fixes the element type of the list; the second entry is converted
        // to it.
        for (const auto& [field, text] :
             {std::pair{"Label Contact Name", name}, {"Label Contact Number", number}}) {
            auto* view = dynamic_cast<QRV_Framework_GUI_TextView*>(fresh->GUIObjects()->object(field));
            ASSERT_TRUE(view) << field;
            view->setPlainText(text);
        }
        auto* save = dynamic_cast<QWidget*>(fresh->GUIObjects()->object("Save Contact Button"));
        ASSERT_TRUE(save);
        list()->GUIAction(save);
    }
    QString statusLine() { return status.string("Lower Panel Status Info"); }

    // Declared before the panel, so it is built first and destroyed last.
    StatusRig status;
    std::unique_ptr<ZQRContactsPanelClass> panel;
};

TEST(ContactsLocalBook, AContactWithoutANameIsListedAndOutlivesTheNextSave) {
    BookRig rig;
    const QString path = ZQRContacts_LocalBookPath("PC");
    const QByteArray nameless =
        "<dict><key>Number</key><dict><key>Number</key><string>+4930222</string></dict></dict>";
    ASSERT_TRUE(writeBytes(path, book(kAnna + nameless)));
    // The capture starts before the panel reads the book, so messages about reading are checked as
    // well as those about saving.
    TestLogCapture log;
    rig.showPC();
    EXPECT_EQ(rig.numbers(), (QStringList{"+4930111", "+4930222"}));

    rig.saveNewContact("Dora", "+4930333");
    EXPECT_EQ(rig.statusLine(), text(407));
    // Read back from the disk, not from the list: an entry kept in memory but left out of the file
    // would fail here.
    const std::optional<QVariantList> saved = ZQRContacts_ReadLocalBook(path);
    ASSERT_TRUE(saved);
    QStringList numbers;
    for (const QVariant& entry : *saved)
        numbers << ZQRContacts_EntryNumber(entry.toMap());
    numbers.sort();
    EXPECT_EQ(numbers, (QStringList{"+4930111", "+4930222", "+4930333"}));
    EXPECT_FALSE(QFile::exists(path + ".unreadable-1"));
    // All three numbers begin with these digits, so one search covers them.
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("+4930")) << message.toStdString();
}

TEST(ContactsLocalBook, ABookWithARecordThatIsNoContactIsKeptAsideWholeAndTold) {
    BookRig rig;
    const QString path = ZQRContacts_LocalBookPath("PC");
    // A name that is no text: its number must not be lost with it.
    const QByteArray odd = "<dict><key>Name</key><integer>7</integer><key>Number</key><dict><key>Number</key>"
                           "<string>+4930444</string></dict></dict>";
    const QByteArray original = book(kAnna + odd);
    ASSERT_TRUE(writeBytes(path, original));
    TestLogCapture log;
    rig.showPC();
    const QString aside = path + ".unreadable-1";
    EXPECT_EQ(fileBytes(aside), original);
    // The copy is expected as soon as the folder is shown, but the status line may follow later,
    // so it is waited for, up to 30 seconds.
    EXPECT_TRUE(QTest::qWaitFor([&] { return rig.statusLine().contains(aside); }, 30000))
        << rig.statusLine().toStdString();
    // Records count from 1: Anna is record 1, the odd one record 2. The message names the kinds of
    // the values, not the values.
    EXPECT_TRUE(log.count("record 2 is no contact (name: number, number: dictionary holding text)") > 0)
        << log.messages().join('\n').toStdString();

    rig.saveNewContact("Dora", "+4930333");
    EXPECT_EQ(fileBytes(aside), original);
    const std::optional<QVariantList> saved = ZQRContacts_ReadLocalBook(path);
    ASSERT_TRUE(saved);
    // Anna is not carried over: her record went aside with the whole book, so the new file starts
    // with Dora alone.
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(ZQRContacts_EntryName(saved->first().toMap()), "Dora");
    for (const QString& message : log.messages())
        EXPECT_FALSE(message.contains("+4930111") || message.contains("+4930444")) << message.toStdString();
}

} // namespace LocalBookRecordsTest
