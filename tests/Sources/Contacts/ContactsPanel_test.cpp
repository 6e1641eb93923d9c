// The contacts panel in the shipped main window set: the folder list with its storage counts, the SIM
// folder over the modem simulator's SIM book (a contact added, changed and deleted reaches the SIM as
// AT+CPBW and is listed after the book was read again), editing rules, search and order, and the CSV
// export and import of a local folder (pictures in test-output/Contacts/).
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Globals.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/ModemModuleTestKit.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/MainWindowTestKit.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestPicture.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

#include <sys/stat.h>
#include <unistd.h>

namespace ContactsPanelTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

const QString kSimSource = QStringLiteral("SM: SIM 001010123456789");

ModemScenario simScenario(int size, const QList<ModemPhonebookEntry>& entries) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    scenario.charset = "IRA";
    ModemPhonebook sm;
    sm.name = QStringLiteral("SM");
    sm.size = size;
    sm.entries = entries;
    scenario.phonebooks = {sm};
    return scenario;
}

// Waits, running the main thread's events, until the condition holds (a generous deadline).
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return QTest::qWaitFor(
        [&] {
            // The subscriptions of the main thread deliver as its framework thread runs.
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            return condition();
        },
        milliseconds);
}

class PanelRig {
public:
    PanelRig() {
        status.project->BecomeMainThread();
        _QRV_Framework_MarkMainThread();
        QRV_Framework_SetModem(nullptr);
        ZQRContactFoldersDataSource::_Reset();
    }
    ~PanelRig() {
        panel.reset();
        QRV_Framework_Phonebook::_Reset();
        if (modem) modem->stop();
        QRV_Framework_SetModem(nullptr);
        ZQRContactFoldersDataSource::_Reset();
    }
    // The simulator's modem with its SIM ready, the phonebook thread reading its books.
    bool startModem(const ModemScenario& scenario) {
        modem = std::make_unique<ModemThreadTestRig>(scenario);
        if (!modem->start()) return false;
        const QRV_Framework_StorageRef node = modem->node();
        node->setObject(QStringLiteral("001010123456789"), QRV_Framework_SIM_CIMI_Key);
        node->setObject(QStringLiteral("350000000000001"), QRV_Framework_Modem_IMEI_Key);
        node->setObject(QRV::number(3), QRV_Framework_SIM_State_Key);
        QRV_Framework_SetModem(node);
        if (!QRV_Framework_Phonebook::Instance() && !QRV_Framework_Phonebook::QRV_Framework_Init())
            return false;
        node->setObject(modem->sim().state().charsets, QStringLiteral("CSCS"));
        return waitFor(
            [] { return QRV_Framework_Phonebook_GetInfoForSource(kSimSource).value("ID") == "SM"; });
    }
    void makePanel() {
        panel = std::make_unique<ZQRContactsPanelClass>();
        modemChanged();
    }
    // What the project does after a change of the current modem.
    void modemChanged() {
        QRV_Framework_Storage::Class_CreateNode("/Modems")->setObject(
            QStringLiteral("changed %1").arg(++changes), "Current Modem Changed");
    }
    ZQRContactsListClass* list() const { return panel->GetContactsList(); }
    QRV_Framework_GUI_Listview* folders() const { return panel->GetFolders()->ListView()->List(); }
    QString folderLabel(int row) const {
        return panel->GetFolders()
            ->ListView()
            ->data(panel->GetFolders()->ListView()->index(row, 0), Qt::DisplayRole)
            .toString();
    }
    void selectFolder(const QString& name) {
        const int row = int(ZQRContactFoldersDataSource::GetInstance()->FolderNames().indexOf(name));
        ASSERT_GE(row, 0);
        folders()->SelectRow(folders()->viewRow(row));
    }
    QStringList names() const {
        QStringList shown;
        for (const QVariant& entry : list()->ShownEntries())
            shown << ZQRContacts_EntryName(entry.toMap());
        return shown;
    }
    QRV_Framework_CollectionView_Item* item(int index) const {
        return list()->CollectionView()->itemAtIndex(index);
    }
    QRV_Framework_CollectionView_Item* itemNamed(const QString& name) const {
        for (int i = 0; i < int(list()->ShownEntries().size()); ++i)
            if (ZQRContacts_EntryName(list()->ShownEntries().at(i).toMap()) == name) return item(i);
        return nullptr;
    }
    QRV_Framework_GUI_TextView* label(QRV_Framework_CollectionView_Item* item, const char* name) const {
        return item ? dynamic_cast<QRV_Framework_GUI_TextView*>(item->GUIObjects()->object(name)) : nullptr;
    }
    QWidget* button(QRV_Framework_CollectionView_Item* item, const char* name) const {
        return item ? dynamic_cast<QWidget*>(item->GUIObjects()->object(name)) : nullptr;
    }
    void select(QRV_Framework_CollectionView_Item* item) {
        ASSERT_TRUE(item);
        list()->CollectionView()->setSelectionIndexes({int(list()->CollectionView()->items().indexOf(item))});
    }
    void click(QRV_Framework_CollectionView_Item* item, const char* name) {
        QWidget* control = button(item, name);
        ASSERT_TRUE(control) << name;
        EXPECT_TRUE(control->isVisibleTo(control->parentWidget())) << name;
        list()->GUIAction(control);
    }
    void click(const char* name) { list()->GUIAction(ZQR_GUIObject<QObject>(QString::fromLatin1(name))); }
    // The user types into a field of the item being edited.
    void type(QRV_Framework_CollectionView_Item* item, const char* name, const QString& text) {
        QRV_Framework_GUI_TextView* field = label(item, name);
        ASSERT_TRUE(field);
        ASSERT_FALSE(field->isReadOnly()) << name;
        field->setPlainText(text);
    }
    QList<QByteArray> writes() const {
        return modem_module_kit::commandsStartingWith(modem->sim(), "AT+CPBW");
    }

    StatusRig status;
    std::unique_ptr<ModemThreadTestRig> modem;
    std::unique_ptr<ZQRContactsPanelClass> panel;
    int changes = 0;
};

TEST(ContactsPanel, FoldersShowTheirCountsWithAndWithoutAModem) {
    PanelRig rig;
    rig.makePanel();
    EXPECT_TRUE(QFile::exists(QRV_Framework_UserFilePath("ContactsFolders.plist")));
    ASSERT_EQ(rig.folders()->model()->rowCount(), 3);
    EXPECT_EQ(rig.folderLabel(0), text(390) + " (0/0)");
    EXPECT_EQ(rig.folderLabel(1), text(391) + " (0/0)");
    EXPECT_EQ(rig.folderLabel(2), text(392) + " (0)");

    ASSERT_TRUE(
        rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}, {7, "0301234", -1, "Carl"}})));
    rig.modemChanged();
    EXPECT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (2/50)"; }))
        << rig.folderLabel(0).toStdString();
    // A SIM that is not ready shows nothing, whatever the book holds.
    rig.modem->node()->setObject(QRV::number(1), QRV_Framework_SIM_State_Key);
    rig.selectFolder("SIM");
    EXPECT_TRUE(rig.list()->ShownEntries().isEmpty());
    EXPECT_FALSE(rig.status.enabled("Contacts: New Contact"));
    EXPECT_TRUE(rig.status.hidden("Contacts: Import Contacts"));
    EXPECT_TRUE(rig.status.hidden("Contacts: Export Contacts"));
    EXPECT_EQ(rig.folderLabel(0), text(390) + " (0/0)");
}

TEST(ContactsPanel, ContactsAddedChangedAndDeletedReachTheSIM) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("SIM");
    EXPECT_EQ(rig.names(), QStringList{"Anna"});
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    EXPECT_TRUE(rig.status.hidden("Contacts: Import Contacts"));
    EXPECT_FALSE(rig.status.hidden("Contacts: Export Contacts"));

    // A new contact: the placeholder opens for editing; blanks typed into the number are dropped.
    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(rig.label(fresh, "Label Contact Name")->string(), text(400));
    rig.type(fresh, "Label Contact Name", "Bert");
    rig.type(fresh, "Label Contact Number", "+49 170 1234567");
    EXPECT_EQ(rig.label(fresh, "Label Contact Number")->string(), "+491701234567");
    rig.click(fresh, "Save Contact Button");
    ASSERT_TRUE(waitFor([&] { return rig.names().contains("Bert"); }));
    ASSERT_EQ(rig.writes().size(), 1);
    // The name travels in the modem's UCS2.
    EXPECT_EQ(rig.writes().first().toStdString(), "AT+CPBW=,\"+491701234567\",145,\"0042006500720074\"");
    EXPECT_EQ(rig.names(), (QStringList{"Anna", "Bert"}));
    EXPECT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (2/50)"; }));
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Root_Storage->objectForKey("ZQRContacts EntryChanged")), 1);

    // A change of the name.
    QRV_Framework_CollectionView_Item* bert = rig.itemNamed("Bert");
    rig.select(bert);
    rig.click(bert, "Modify Contact Button");
    rig.type(bert, "Label Contact Name", "Berta");
    rig.click(bert, "Save Contact Button");
    ASSERT_TRUE(waitFor([&] { return rig.names().contains("Berta"); }));
    EXPECT_EQ(rig.writes().last().toStdString(), "AT+CPBW=1,\"+491701234567\",145,\"00420065007200740061\"");
    EXPECT_EQ(rig.modem->sim().state().phonebooks.first().entries.value(1).name, "Berta");

    // A deletion asks first; only Yes deletes.
    QRV_Framework_CollectionView_Item* berta = rig.itemNamed("Berta");
    rig.select(berta);
    rig.click(berta, "Delete Contact Button");
    EXPECT_FALSE(rig.status.hidden("Conformation Entry: Sheet"));
    EXPECT_EQ(rig.status.string("Information Alert Text"), text(415));
    rig.click("Information Alert: No Button");
    EXPECT_TRUE(rig.status.hidden("Conformation Entry: Sheet"));
    EXPECT_EQ(rig.writes().size(), 2);
    rig.click(berta, "Delete Contact Button");
    rig.click("Information Alert: Yes Button");
    ASSERT_TRUE(waitFor([&] { return !rig.names().contains("Berta"); }));
    EXPECT_EQ(rig.writes().last().toStdString(), "AT+CPBW=1");
    EXPECT_EQ(rig.names(), QStringList{"Anna"});
}

TEST(ContactsPanel, AFullSIMTakesNoNewContactAndTheEngineSaysWhatItRefused) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(1, {{1, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/1)"; }));
    rig.selectFolder("SIM");
    EXPECT_FALSE(rig.status.enabled("Contacts: New Contact"));

    // A change the engine refuses (":" is no phonebook character) is reported, not shown as saved.
    QRV_Framework_CollectionView_Item* anna = rig.itemNamed("Anna");
    rig.select(anna);
    rig.click(anna, "Modify Contact Button");
    rig.type(anna, "Label Contact Number", "123:45");
    rig.click(anna, "Save Contact Button");
    EXPECT_TRUE(waitFor([&] {
        return rig.status.string("Lower Panel Status Info").startsWith(text(5301).left(10));
    })) << rig.status.string("Lower Panel Status Info").toStdString();
    EXPECT_TRUE(rig.writes().isEmpty());
}

TEST(ContactsPanel, EditingRefusesInvalidNamesAndNumbersWithTheirTexts) {
    PanelRig rig;
    rig.makePanel();
    rig.selectFolder("PC");
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    // Erasing one character of the placeholder name empties the field.
    rig.type(fresh, "Label Contact Name", text(400).chopped(1));
    EXPECT_EQ(rig.label(fresh, "Label Contact Name")->string(), "");
    rig.click(fresh, "Save Contact Button");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(587));
    rig.type(fresh, "Label Contact Name", "Dora");
    rig.click(fresh, "Save Contact Button");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(414));
    // Letters never stay in the number; ":" and ";" and a lone "+" do.
    rig.type(fresh, "Label Contact Number", "+4a9;1:2 b");
    EXPECT_EQ(rig.label(fresh, "Label Contact Number")->string(), "+49;1:2");
    rig.type(fresh, "Label Contact Number", "+");
    rig.click(fresh, "Save Contact Button");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(407));
    EXPECT_EQ(rig.names(), QStringList{"Dora"});
    const auto saved = ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(ZQRContacts_EntryNumber(saved->first().toMap()), "+");
    EXPECT_TRUE(waitFor([&] { return rig.folderLabel(2) == text(392) + " (1)"; }));

    // Delete on the placeholder cancels without asking.
    rig.click("Contacts: New Contact");
    EXPECT_EQ(rig.names().size(), 2);
    rig.click(rig.item(0), "Delete Contact Button");
    EXPECT_TRUE(rig.status.hidden("Conformation Entry: Sheet"));
    EXPECT_EQ(rig.names(), QStringList{"Dora"});
    EXPECT_EQ(rig.folderLabel(2), text(392) + " (1)");
}

TEST(ContactsPanel, SearchIgnoresCaseAndTheOrderButtonTurnsTheList) {
    PanelRig rig;
    QVariantList book;
    for (const char* name : {"anna", "Bert", "ANNETTE", "Carl"})
        book.append(ZQRContacts_MakeEntry(name, "0301"));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    rig.selectFolder("PC");
    EXPECT_EQ(rig.names(), (QStringList{"ANNETTE", "Bert", "Carl", "anna"}));
    EXPECT_FALSE(rig.status.hidden("Contacts: Import Contacts"));
    auto* search = ZQR_GUIObject<QLineEdit>("Contacts : Search entry");
    ASSERT_TRUE(search);
    search->setText("ann");
    EXPECT_EQ(rig.names(), (QStringList{"ANNETTE", "anna"}));
    EXPECT_FALSE(rig.status.enabled("Contacts: New Contact"));
    search->setText("");
    EXPECT_EQ(rig.names().size(), 4);
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    auto* order = ZQR_GUIObject<QRV_Button>("Contents:Order Button");
    ASSERT_TRUE(order);
    order->setChecked(true);
    rig.click("Contents:Order Button");
    EXPECT_EQ(rig.names(), (QStringList{"anna", "Carl", "Bert", "ANNETTE"}));
    // With no folder selected the merged view offers no new contact.
    rig.folders()->clearSelection();
    rig.list()->UpdateEntryList();
    EXPECT_FALSE(rig.status.enabled("Contacts: New Contact"));
    EXPECT_EQ(rig.names().size(), 4);
}

TEST(ContactsPanel, ExportThenImportGivesTheSameContacts) {
    PanelRig rig;
    const std::vector<std::pair<QString, QString>> contacts = {
        {"Anna \"Annie\" Berg", "+491701234567"},
        {"Berg, Carl", "0301234567"},
        {QString::fromUtf8("Zoë Ångström"), "+4930"},
        {"=SUM(A1:A2)", "123"},
    };
    QVariantList book;
    for (const auto& [name, number] : contacts)
        book.append(ZQRContacts_MakeEntry(name, number));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    rig.selectFolder("PC");
    ASSERT_EQ(rig.names().size(), 4);
    const QString file = QDir::temp().filePath("contacts.csv");
    QString askedFolder;
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString& folder) {
        askedFolder = folder;
        return file;
    };
    rig.click("Contacts: Export Contacts");
    // The user's Documents folder when there is one, else the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(askedFolder, QFileInfo(documents).isDir() ? documents : QDir::homePath());
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(412));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("\"'=SUM(A1:A2)\",\"\",\"\",\"123\"\n"));

    // Into an empty book: the same contacts; a second import adds nothing.
    QFile::remove(ZQRContacts_LocalBookPath("PC"));
    ZQRContactsListClass::LocalPhoneBooks().clear();
    rig.list()->UpdateEntryList();
    EXPECT_TRUE(rig.names().isEmpty());
    rig.click("Contacts: Import Contacts");
    QStringList expected;
    for (const auto& [name, number] : contacts)
        expected << name + "|" + number;
    const auto shown = [&] {
        QStringList found;
        for (const QVariant& entry : rig.list()->ShownEntries())
            found << ZQRContacts_EntryName(entry.toMap()) + "|" + ZQRContacts_EntryNumber(entry.toMap());
        found.sort();
        return found;
    };
    expected.sort();
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(411));
    rig.click("Contacts: Import Contacts");
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"))->size(), 4);

    // A file with Windows line ends, a duplicate line and a line without a number.
    QFile crlf(file);
    ASSERT_TRUE(crlf.open(QIODevice::WriteOnly));
    crlf.write("\"Eve\",\"\",\"\",\"555\"\r\n\"Eve\",\"\",\"\",\"555\"\r\n\"Nobody\",\"\",\"\",\"\"\r\n");
    crlf.close();
    rig.click("Contacts: Import Contacts");
    EXPECT_EQ(rig.names().count("Eve"), 1) << rig.names().join(",").toStdString();
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(5304).toUtf8().constData(), 1, 1));

    // A write that fails says so.
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) {
        return QDir::temp().filePath("no such folder/contacts.csv");
    };
    rig.click("Contacts: Export Contacts");
    EXPECT_NE(rig.status.string("Lower Panel Status Info"), text(412));
    EXPECT_TRUE(rig.status.string("Lower Panel Status Info").contains("no such folder"));
}

TEST(ContactsPanel, TheExportIsNotWrittenThroughALinkAnotherUserPlantedInASharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    PanelRig rig;
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"),
                                           QVariantList{ZQRContacts_MakeEntry("Anna", "+491701234567")}));
    rig.makePanel();
    rig.selectFolder("PC");
    ASSERT_EQ(rig.names().size(), 1);
    // Another user (nobody) planted a link to a start-up entry of the user, which does not exist yet, in a
    // folder everybody writes, under the name the user then chooses.
    QTemporaryDir dir;
    const QString autostart = dir.path() + "/autostart/planted.desktop";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/autostart"));
    const QString shared = dir.path() + "/shared";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const QString chosen = shared + "/contacts.csv";
    ASSERT_TRUE(QFile::link(autostart, chosen));
    ASSERT_EQ(::lchown(QFile::encodeName(chosen).constData(), 65534, 65534), 0);
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return chosen; };
    rig.click("Contacts: Export Contacts");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(4073).toUtf8().constData(), "contacts.csv"));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_TRUE(QFileInfo(chosen).isSymLink());
}

TEST(ContactsPanel, PicturesOfThePanelAndOfEditing) {
    PanelRig rig;
    QVariantList book;
    for (const char* name : {"Anna Berg", "Bert Ohm", "Carl Zeiss", "Dora Ek"})
        book.append(ZQRContacts_MakeEntry(QString::fromUtf8(name), "+491701234567"));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    rig.panel->MakeActive();
    rig.selectFolder("PC");
    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    rig.panel->MakeActive();
    QCoreApplication::processEvents();
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "panel", scale);
    rig.select(rig.item(1));
    rig.click(rig.item(1), "Modify Contact Button");
    QCoreApplication::processEvents();
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "editing", scale);
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

TEST(ContactsPanel, SavingAThreadsNumberOpensANewSIMContactPrefilled) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("PC");
    rig.list()->AddNewContact("Eva", "+4930123");
    EXPECT_EQ(rig.list()->SelectedFolder(), "SIM");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(rig.label(fresh, "Label Contact Name")->string(), "Eva");
    EXPECT_EQ(rig.label(fresh, "Label Contact Number")->string(), "+4930123");
    rig.click(fresh, "Save Contact Button");
    ASSERT_TRUE(waitFor([&] { return rig.names().contains("Eva"); }));
    EXPECT_EQ(rig.writes().size(), 1);
}

// The conversation list's Save Contact reaches the contacts panel through the conversations' host: the
// panel comes forward on the next pass with a new, nameless SIM contact of that number.
TEST(ContactsPanel, SaveContactInTheConversationsOpensTheContactsPanelWithANewNamelessContact) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("PC");
    ZQRSMS_Conversations::Install();
    ZQRSMS_ConversationHost::Current().AddContact(QStringLiteral("+4930123"));
    EXPECT_FALSE(ZQRContactsListClass::NewContactAdding()) << "not before the click has ended";
    ASSERT_TRUE(waitFor([&] { return rig.list()->SelectedFolder() == "SIM"; }));
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    // A nameless new contact shows the placeholder's name until one is typed.
    EXPECT_EQ(rig.label(fresh, "Label Contact Name")->string(), text(400));
    EXPECT_EQ(rig.label(fresh, "Label Contact Number")->string(), "+4930123");
    ZQRSMS_ConversationHost::Install(nullptr);
}

TEST(ContactsPanel, WithoutASIMFolderSavingAThreadsNumberDoesNothing) {
    PanelRig rig;
    QFile folders(QRV_Framework_UserFilePath("ContactsFolders.plist"));
    ASSERT_TRUE(folders.open(QIODevice::WriteOnly));
    folders.write("<?xml version=\"1.0\"?><Folders><Folder Name=\"PC\" FolderEnabled=\"NO\"/></Folders>");
    folders.close();
    rig.makePanel();
    rig.list()->AddNewContact("Eva", "+4930123");
    EXPECT_TRUE(rig.list()->SelectedFolder().isNull());
    EXPECT_TRUE(rig.list()->ShownEntries().isEmpty());
    EXPECT_FALSE(ZQRContactsListClass::NewContactAdding());
}

TEST(ContactsPanel, AnUnreadableFoldersFileIsReportedAndKept) {
    PanelRig rig;
    QFile folders(QRV_Framework_UserFilePath("ContactsFolders.plist"));
    ASSERT_TRUE(folders.open(QIODevice::WriteOnly));
    folders.write("<Folders><Folder Name=\"Work\"");
    folders.close();
    rig.makePanel();
    EXPECT_EQ(rig.folders()->model()->rowCount(), 3);
    EXPECT_TRUE(waitFor([&] {
        return rig.status.string("Lower Panel Status Info").contains(".unreadable-1");
    })) << rig.status.string("Lower Panel Status Info").toStdString();
}

TEST(ContactsPanel, ALongFolderMakesItsItemsAPageAtATimeAsItIsScrolled) {
    PanelRig rig;
    QVariantList book;
    for (int i = 0; i < 30; ++i)
        book.append(
            ZQRContacts_MakeEntry(QStringLiteral("Contact %1").arg(i, 2, 10, QLatin1Char('0')), "0301"));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    rig.panel->MakeActive();
    rig.selectFolder("PC");
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.list()->ShownEntries().size(), 30);
    EXPECT_EQ(rig.list()->CollectionView()->items().size(), ZQRContactsListClass::ItemsPerPage);
    auto* scroll = ZQR_GUIObject<QScrollArea>("Contacts List Scroll");
    ASSERT_TRUE(scroll);
    ASSERT_GT(scroll->verticalScrollBar()->maximum(), 0);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(rig.list()->CollectionView()->items().size(), 2 * ZQRContactsListClass::ItemsPerPage);
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    EXPECT_EQ(rig.list()->CollectionView()->items().size(), 30);
    EXPECT_EQ(ZQRContacts_EntryName(rig.item(29)->representedObject().toMap()), "Contact 29");
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

// On an X server of the test's own: a user adds a contact with the mouse and the keyboard.
class ContactsPanelXvfb : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")); }
};

TEST_F(ContactsPanelXvfb, AUserAddsAContactWithTheMouseAndTheKeyboard) {
    PanelRig rig;
    rig.makePanel();
    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    rig.panel->MakeActive();
    QCoreApplication::processEvents();

    // The "PC" row of the folder list, then the new-contact button.
    QRV_Framework_GUI_Listview* folders = rig.folders();
    const QRect pcRow = folders->visualRect(folders->model()->index(2, 0));
    QTest::mouseClick(folders->viewport(), Qt::LeftButton, {}, pcRow.center());
    ASSERT_EQ(rig.list()->SelectedFolder(), "PC");
    QTest::mouseClick(ZQR_GUIObject<QWidget>("Contacts: New Contact"), Qt::LeftButton);
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    QRV_Framework_GUI_TextView* name = rig.label(fresh, "Label Contact Name");
    QRV_Framework_GUI_TextView* number = rig.label(fresh, "Label Contact Number");
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5000));
    QTest::keyClick(name, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name, "Greta");
    QTest::mouseClick(number->viewport(), Qt::LeftButton);
    QTest::keyClick(number, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(number, "+49 30 1234");
    EXPECT_EQ(name->string(), "Greta");
    EXPECT_EQ(number->string(), "+49301234");
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "xvfb-editing", scale);
    QTest::mouseClick(rig.button(fresh, "Save Contact Button"), Qt::LeftButton);
    EXPECT_EQ(rig.names(), QStringList{"Greta"});
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(407));
    QCoreApplication::processEvents();
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "xvfb-saved", scale);
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

TEST(ContactsPanel, AFolderOfTheUsersOwnKeepsItsBookAndGivesItToPCWhenDeleted) {
    PanelRig rig;
    QFile folders(QRV_Framework_UserFilePath("ContactsFolders.plist"));
    ASSERT_TRUE(folders.open(QIODevice::WriteOnly));
    folders.write(
        QString::fromUtf8("<Folders><Folder Name=\"PC\" FolderEnabled=\"NO\"/><Folder Name=\"Famé/..\"/>"
                          "</Folders>")
            .toUtf8());
    folders.close();
    const QString file = ZQRContacts_LocalBookPath(QString::fromUtf8("Famé/.."));
    ASSERT_TRUE(file.endsWith("Phonebook_Fam%C3%A9%2F%2E%2E"));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(file, {ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    rig.selectFolder(QString::fromUtf8("Famé/.."));
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(rig.panel->GetFolders()->ListView()->GetStartedEditMode(), 1);
    EXPECT_FALSE(rig.status.hidden("Contacts: Import Contacts"));
    rig.list()->DeleteContactFolder(QString::fromUtf8("Famé/.."));
    EXPECT_FALSE(QFile::exists(file));
    rig.selectFolder("PC");
    EXPECT_EQ(rig.panel->GetFolders()->ListView()->GetStartedEditMode(), 3);
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"))->size(), 1);
}

} // namespace ContactsPanelTest
