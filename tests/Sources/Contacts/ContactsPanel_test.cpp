// The contacts panel in the shipped main window set: the folder list with its storage counts, the SIM
// folder over the modem simulator's SIM book (a contact added, changed and deleted reaches the SIM as
// AT+CPBW and is listed after the book was read again), editing rules, search and order, and the CSV
// export and import of a local folder (pictures in test-output/Contacts/).
#include "AT/QRV_Framework_Modem.h"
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
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_Conversations.h"
#include "Sources/MainWindowTestKit.h"
#include "support/ModemThreadTestRig.h"
#include "support/PlantedLink.h"
#include "support/TestPicture.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <thread>

namespace ContactsPanelTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

const QString kSimSource = QStringLiteral("SM: SIM 001010123456789");

ModemScenario simScenario(int size, const QList<ModemPhonebookEntry>& entries, bool readOnly = false) {
    ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
    scenario.charsets = {"IRA", "GSM", "UCS2"};
    scenario.charset = "IRA";
    ModemPhonebook sm;
    sm.name = QStringLiteral("SM");
    sm.size = size;
    sm.entries = entries;
    sm.readOnly = readOnly;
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

// Runs act while no file of more than a byte can be written (as on a full disk).
void whileNoFileCanBeWritten(const std::function<void()>& act) {
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit none = old;
    none.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
    act();
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, signal);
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
        return startModemReading(scenario) && waitFor([] {
                   return QRV_Framework_Phonebook_GetInfoForSource(kSimSource).value("ID") == "SM";
               });
    }
    // As startModem, without waiting for the books to be read.
    bool startModemReading(const ModemScenario& scenario) {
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
        return true;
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
    // The user's folders file as given, before the panel reads it.
    static bool writeFolders(const QByteArray& content) {
        QFile folders(QRV_Framework_UserFilePath("ContactsFolders.plist"));
        return folders.open(QIODevice::WriteOnly) && folders.write(content) == content.size();
    }
    // The main window shown in its extended view with the panel active, after the window is exposed when
    // the case needs its geometry; nullptr when there is no window or it was not shown.
    QRV_Framework_MultipartWindow* openInWindow(bool waitUntilExposed = false) {
        auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
        if (!window) return nullptr;
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        if (waitUntilExposed && !QTest::qWaitForWindowExposed(window)) return nullptr;
        panel->MakeActive();
        return window;
    }
    // The panel in the shown extended window with the folder picked: the list's scroll view.
    QScrollArea* showFolder(const QString& name) {
        if (!openInWindow()) return nullptr;
        selectFolder(name);
        QCoreApplication::processEvents();
        return ZQR_GUIObject<QScrollArea>("Contacts List Scroll");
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
    // The import button; the import runs on a thread of its own: waits until it has ended.
    void importFile() {
        click("Contacts: Import Contacts");
        ASSERT_TRUE(waitFor([&] { return !list()->IsImporting(); }, 120000));
    }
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
    EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info") == text(407); }));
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
    EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info") == text(408); }));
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
    EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info") == text(403); }));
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
    // The export suggests a file name of its own in the user's Documents folder when there is one, else
    // in the home folder.
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(askedFolder,
              QDir(QFileInfo(documents).isDir() ? documents : QDir::homePath()).filePath("Contacts.csv"));
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), QRV_Format(text(5340).toUtf8().constData(), 4));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray bytes = written.readAll();
    EXPECT_TRUE(bytes.contains("\"'=SUM(A1:A2)\",\"\",\"\",\"123\"\n"));

    // Into an empty book: the same contacts; a second import adds nothing.
    QFile::remove(ZQRContacts_LocalBookPath("PC"));
    ZQRContactsListClass::LocalPhoneBooks().clear();
    rig.list()->UpdateEntryList();
    EXPECT_TRUE(rig.names().isEmpty());
    rig.importFile();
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
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), QRV_Format(text(5342).toUtf8().constData(), 4));
    rig.importFile();
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"))->size(), 4);

    // A file with Windows line ends, a duplicate line and a line without a number.
    QFile crlf(file);
    ASSERT_TRUE(crlf.open(QIODevice::WriteOnly));
    crlf.write("\"Eve\",\"\",\"\",\"555\"\r\n\"Eve\",\"\",\"\",\"555\"\r\n\"Nobody\",\"\",\"\",\"\"\r\n");
    crlf.close();
    rig.importFile();
    EXPECT_EQ(rig.names().count("Eve"), 1) << rig.names().join(",").toStdString();
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(5304).toUtf8().constData(), 1, 1));

    // A write that fails says so.
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) {
        return QDir::temp().filePath("no such folder/contacts.csv");
    };
    rig.click("Contacts: Export Contacts");
    EXPECT_FALSE(rig.status.string("Lower Panel Status Info").contains("exported"));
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
    const PlantedLinkPlace place;
    ASSERT_TRUE(place.ok());
    const QString chosen = place.inShared("contacts.csv");
    ASSERT_TRUE(place.plant("contacts.csv"));
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return chosen; };
    rig.click("Contacts: Export Contacts");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(4073).toUtf8().constData(), "contacts.csv"));
    EXPECT_FALSE(QFileInfo::exists(place.autostart()));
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
    auto* window = rig.openInWindow();
    ASSERT_TRUE(window);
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
    ASSERT_TRUE(PanelRig::writeFolders(
        "<?xml version=\"1.0\"?><Folders><Folder Name=\"PC\" FolderEnabled=\"NO\"/></Folders>"));
    rig.makePanel();
    rig.list()->AddNewContact("Eva", "+4930123");
    EXPECT_TRUE(rig.list()->SelectedFolder().isNull());
    EXPECT_TRUE(rig.list()->ShownEntries().isEmpty());
    EXPECT_FALSE(ZQRContactsListClass::NewContactAdding());
}

TEST(ContactsPanel, AnUnreadableFoldersFileIsReportedAndKept) {
    PanelRig rig;
    ASSERT_TRUE(PanelRig::writeFolders("<Folders><Folder Name=\"Work\""));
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
    QScrollArea* scroll = rig.showFolder("PC");
    ASSERT_TRUE(scroll);
    EXPECT_EQ(rig.list()->ShownEntries().size(), 30);
    EXPECT_EQ(rig.list()->CollectionView()->items().size(), ZQRContactsListClass::ItemsPerPage);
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
    auto* window = rig.openInWindow(true);
    ASSERT_TRUE(window);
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
    // The name is typed at once: it replaces the placeholder.
    QTest::keyClicks(name->editor(), "Greta");
    QTest::mouseClick(number->viewport(), Qt::LeftButton);
    QTest::keyClick(number->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(number->editor(), "+49 30 1234");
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
    ASSERT_TRUE(PanelRig::writeFolders(
        QString::fromUtf8("<Folders><Folder Name=\"PC\" FolderEnabled=\"NO\"/><Folder Name=\"Famé/..\"/>"
                          "</Folders>")
            .toUtf8()));
    const QString file = ZQRContacts_LocalBookPath(QString::fromUtf8("Famé/.."));
    ASSERT_TRUE(file.endsWith("Phonebook_Fam%C3%A9%2F%2E%2E"));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(file, {ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    rig.selectFolder(QString::fromUtf8("Famé/.."));
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(rig.panel->GetFolders()->ListView()->GetStartedEditMode(), 1);
    EXPECT_FALSE(rig.status.hidden("Contacts: Import Contacts"));
    // While "PC" cannot take the contacts, the folder keeps them, on disk and here.
    whileNoFileCanBeWritten([&] { rig.list()->DeleteContactFolder(QString::fromUtf8("Famé/..")); });
    EXPECT_TRUE(QFile::exists(file));
    EXPECT_EQ(ZQRContacts_ReadLocalBook(file)->size(), 1);
    EXPECT_TRUE(ZQRContactsListClass::LocalPhoneBooks().value("PC").toList().isEmpty());
    rig.list()->DeleteContactFolder(QString::fromUtf8("Famé/.."));
    EXPECT_FALSE(QFile::exists(file));
    rig.selectFolder("PC");
    EXPECT_EQ(rig.panel->GetFolders()->ListView()->GetStartedEditMode(), 3);
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"))->size(), 1);
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A book that cannot be read is moved aside and the user is told, on start and when the folder is shown;
// the contact saved next goes into a new book and the damaged one stays as it was.
TEST(ContactsPanel, ADamagedBookIsKeptAsideToldAndNeverOverwritten) {
    PanelRig rig;
    const QString book = ZQRContacts_LocalBookPath("PC");
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist><array><dict><key>Name</key><string>Ida";
    ASSERT_TRUE(writeBytes(book, damaged));
    rig.makePanel();
    const QString aside = book + ".unreadable-1";
    EXPECT_EQ(fileBytes(aside), damaged);
    EXPECT_FALSE(QFile::exists(book));
    EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info").contains(aside); }))
        << rig.status.string("Lower Panel Status Info").toStdString();
    rig.status.string("Lower Panel Status Info");
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    ASSERT_TRUE(status);
    status->setString(QString());
    // Showing the folder says it again.
    rig.selectFolder("PC");
    EXPECT_TRUE(rig.names().isEmpty());
    EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info").contains(aside); }));

    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    rig.type(fresh, "Label Contact Name", "Dora");
    rig.type(fresh, "Label Contact Number", "0301");
    rig.click(fresh, "Save Contact Button");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(407));
    EXPECT_EQ(fileBytes(aside), damaged);
    const auto saved = ZQRContacts_ReadLocalBook(book);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(ZQRContacts_EntryName(saved->first().toMap()), "Dora");

    // A second damaged book at the next start takes the next free name.
    rig.panel.reset();
    ASSERT_TRUE(writeBytes(book, damaged));
    rig.makePanel();
    EXPECT_EQ(fileBytes(book + ".unreadable-2"), damaged);
    EXPECT_EQ(fileBytes(aside), damaged);
}

// The old book stays, in the file and in the list, unless the new one was written and read back whole:
// here the disk takes no file of the new book's size (a file size limit, as a full disk would).
TEST(ContactsPanel, AnImportWhoseBookCannotBeWrittenIsRefusedAndTheOldBookIsIntact) {
    PanelRig rig;
    const QString book = ZQRContacts_LocalBookPath("PC");
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(book, {ZQRContacts_MakeEntry("Ida", "0301")}));
    const QByteArray before = fileBytes(book);
    rig.makePanel();
    rig.selectFolder("PC");
    ASSERT_EQ(rig.names(), QStringList{"Ida"});
    const QString file = QDir::temp().filePath("many.csv");
    QByteArray many;
    for (int i = 0; i < 200; ++i)
        many += QRV_Format("\"Contact %d\",,,\"+4930%d\"\n", i, i).toUtf8();
    ASSERT_TRUE(writeBytes(file, many));
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return file; };
    {
        struct rlimit old {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
        const auto signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = std::max<rlim_t>(16 * 1024, rlim_t(before.size()));
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        rig.importFile();
        ::setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, signal);
    }
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(5319).toUtf8().constData(), book));
    EXPECT_EQ(fileBytes(book), before);
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(QDir(QFileInfo(book).absolutePath()).entryList({".Phonebook_PC.*"}, QDir::Files | QDir::Hidden),
              QStringList());
    // The same file imports once the disk takes it.
    rig.importFile();
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), QRV_Format(text(5342).toUtf8().constData(), 200));
    EXPECT_EQ(ZQRContacts_ReadLocalBook(book)->size(), 201);
}

// What an import did not take it says, and a malformed file leaves the folder as it was.
TEST(ContactsPanel, AnImportSaysWhatItDidNotTake) {
    PanelRig rig;
    const QString book = ZQRContacts_LocalBookPath("PC");
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(book, {ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    rig.selectFolder("PC");
    const QString file = QDir::temp().filePath("import.csv");
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return file; };
    const auto status = [&] { return rig.status.string("Lower Panel Status Info"); };
    const QByteArray before = fileBytes(book);

    struct Row {
        const char* what;
        QByteArray content;
        QString said;
    };
    const Row rows[] = {
        {"closing quote missing", "\"Anna\",,,\"0302\"\n\"Bob,,,0303\n\"Carl\",,,\"0304\"\n",
         QRV_Format(text(5315).toUtf8().constData(), 2)},
        {"all duplicates", "\"Ida\",,,\"0301\"\r\n\"Ida\",,,\"0301\"\r\n",
         QRV_Format(text(5317).toUtf8().constData(), 2)},
        {"not UTF-8", "\"Ida\xff\",,,\"0301\"\n", text(5303)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(writeBytes(file, row.content));
        rig.importFile();
        EXPECT_EQ(status(), row.said);
        EXPECT_EQ(rig.names(), QStringList{"Ida"});
        EXPECT_EQ(fileBytes(book), before);
    }

    // A file over the bound is not read at all.
    {
        QFile large(file);
        ASSERT_TRUE(large.open(QIODevice::WriteOnly));
        ASSERT_TRUE(large.resize(64 * 1024 * 1024 + 1));
    }
    rig.importFile();
    EXPECT_EQ(status(), QRV_Format(text(5316).toUtf8().constData(), 64));
    EXPECT_EQ(fileBytes(book), before);

    // A 64 KB name is cut to what a contact holds, and the list shows it on one line.
    const QString longName = QString(64 * 1024, QLatin1Char('N'));
    ASSERT_TRUE(writeBytes(file, "\"" + longName.toUtf8() + "\",,,\"0305\"\n"));
    rig.importFile();
    EXPECT_EQ(status(), text(5349));
    const auto saved = ZQRContacts_ReadLocalBook(book);
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 2);
    EXPECT_EQ(ZQRContacts_EntryName(saved->first().toMap()), "Ida");
    EXPECT_EQ(ZQRContacts_EntryName(saved->last().toMap()), longName.left(ZQRContacts_MaxNameLength));

    // More contacts than a folder holds: as many as fit are taken, and the rest are counted.
    QByteArray many;
    for (int i = 0; i < ZQRContacts_MaxBookEntries; ++i)
        many += QRV_Format("C%d,,,%d\n", i, 1000000 + i).toUtf8();
    ASSERT_TRUE(writeBytes(file, many));
    rig.importFile();
    EXPECT_EQ(status(), QRV_Format(text(5318).toUtf8().constData(), int(ZQRContacts_MaxBookEntries) - 2, 2,
                                   int(ZQRContacts_MaxBookEntries)));
    const auto full = ZQRContacts_ReadLocalBook(book);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->size(), ZQRContacts_MaxBookEntries);
}

// A name longer than a line is elided in the list, shown whole for editing, and cut at reading to what
// a contact holds.
TEST(ContactsPanel, ALongNameTakesOneLineOfTheList) {
    PanelRig rig;
    const QString longName = QStringLiteral("Anna ") + QString(128 * 1024, QLatin1Char('x'));
    ASSERT_TRUE(
        ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), {ZQRContacts_MakeEntry(longName, "0301"),
                                                                     ZQRContacts_MakeEntry("Bert", "0302")}));
    rig.makePanel();
    auto* window = rig.openInWindow();
    ASSERT_TRUE(window);
    QElapsedTimer clock;
    clock.start();
    rig.selectFolder("PC");
    QCoreApplication::processEvents();
    EXPECT_LT(clock.elapsed(), 2000);
    ASSERT_EQ(rig.names().size(), 2);
    const QString bounded = longName.left(ZQRContacts_MaxNameLength);
    EXPECT_EQ(rig.names().first(), bounded);
    QRV_Framework_GUI_TextView* name = rig.label(rig.item(0), "Label Contact Name");
    ASSERT_TRUE(name);
    EXPECT_TRUE(name->string().startsWith("Anna x"));
    EXPECT_TRUE(name->string().endsWith(QChar(0x2026))) << name->string().toStdString();
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->string()), name->viewport()->width());
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "long-name", scale);
    rig.select(rig.item(0));
    rig.click(rig.item(0), "Modify Contact Button");
    EXPECT_EQ(name->string(), bounded);
    // Saving what the field holds keeps the whole name.
    rig.click(rig.item(0), "Save Contact Button");
    EXPECT_EQ(
        ZQRContacts_EntryName(ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"))->first().toMap()),
        bounded);
}

// Tab moves between the fields of a contact and Return saves it: neither becomes part of the name.
TEST(ContactsPanel, TabAndReturnInTheNameFieldMoveAndSave) {
    PanelRig rig;
    rig.makePanel();
    rig.selectFolder("PC");
    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    QRV_Framework_GUI_TextView* name = rig.label(fresh, "Label Contact Name");
    QRV_Framework_GUI_TextView* number = rig.label(fresh, "Label Contact Number");
    rig.type(fresh, "Label Contact Name", "Eva");
    name->editor()->moveCursor(QTextCursor::End);
    QTest::keyClick(name->editor(), Qt::Key_Tab);
    QTest::keyClicks(number->editor(), "0301234");
    QTest::keyClick(name->editor(), Qt::Key_Return);
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(407));
    EXPECT_EQ(rig.names(), QStringList{"Eva"});
    const auto saved = ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->size(), 1);
    EXPECT_EQ(ZQRContacts_EntryName(saved->first().toMap()), "Eva");
    EXPECT_EQ(ZQRContacts_EntryNumber(saved->first().toMap()), "0301234");
    // Pasted line ends and tabs are blanks.
    rig.select(rig.item(0));
    rig.click(rig.item(0), "Modify Contact Button");
    rig.type(rig.item(0), "Label Contact Name", "Eva\tMaria\n");
    EXPECT_EQ(rig.label(rig.item(0), "Label Contact Name")->string(), "Eva Maria ");
}

// Every new search shows its first hits, however far the list was scrolled.
TEST(ContactsPanel, ANewSearchShowsTheTopOfTheList) {
    PanelRig rig;
    QVariantList book;
    for (int i = 0; i < 30; ++i)
        book.append(ZQRContacts_MakeEntry(QStringLiteral("Contact %1").arg(i, 2, 10, QLatin1Char('0')),
                                          QStringLiteral("03%1").arg(i)));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    QScrollArea* scroll = rig.showFolder("PC");
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    bar->setValue(bar->maximum());
    ASSERT_GT(bar->value(), 0);
    auto* search = ZQR_GUIObject<QLineEdit>("Contacts : Search entry");
    ASSERT_TRUE(search);
    for (const char* text : {"Contact 2", "Contact 1", "Contact"}) {
        SCOPED_TRACE(text);
        search->setText(text);
        QCoreApplication::processEvents();
        EXPECT_EQ(bar->value(), 0);
        ASSERT_FALSE(rig.names().isEmpty());
        bar->setValue(bar->maximum());
    }
}

// Scrolled far down a long folder, the user picks another one: its list starts at its top, with its
// first page of items in sight, and scrolls no further than its items (it used to stay scrolled where
// the longer list had been, past the new first page, and showed nothing).
TEST(ContactsPanel, AnotherFolderPickedFarDownALongListShowsItsTop) {
    PanelRig rig;
    ASSERT_TRUE(PanelRig::writeFolders("<Folders><Folder Name=\"PC\"/><Folder Name=\"Work\"/></Folders>"));
    for (const char* folder : {"PC", "Work"}) {
        QVariantList book;
        for (int i = 0; i < 60; ++i)
            book.append(
                ZQRContacts_MakeEntry(QStringLiteral("%1 %2").arg(folder).arg(i, 2, 10, QLatin1Char('0')),
                                      QStringLiteral("03%1").arg(i)));
        ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath(folder), book));
    }
    rig.makePanel();
    QScrollArea* scroll = rig.showFolder("PC");
    ASSERT_TRUE(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    for (int page = 0; page < 6; ++page)
        bar->setValue(bar->maximum());
    ASSERT_EQ(rig.list()->CollectionView()->items().size(), 60);
    bar->setValue(bar->maximum() / 2);
    ASSERT_GT(bar->value(), 0);

    rig.selectFolder("Work");
    QCoreApplication::processEvents();
    EXPECT_EQ(bar->value(), 0);
    const QList<QRV_Framework_CollectionView_Item*> items = rig.list()->CollectionView()->items();
    ASSERT_EQ(items.size(), ZQRContactsListClass::ItemsPerPage);
    for (int i = 0; i < items.size(); ++i)
        EXPECT_EQ(ZQRContacts_EntryName(items.at(i)->representedObject().toMap()),
                  QStringLiteral("Work %1").arg(i, 2, 10, QLatin1Char('0')));
    // What the user sees: the first item's view stands at the top of the visible part of the list.
    QWidget* first = items.first()->view();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->isVisibleTo(scroll->viewport()));
    const QRect shown = QRect(first->mapTo(scroll->viewport(), QPoint(0, 0)), first->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(shown))
        << shown.y() << " against a viewport of height " << scroll->viewport()->height();
    // Scrolled down again, the list ends at the new folder's last item made (not in the empty space a
    // longer list left) and makes its next page.
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.list()->CollectionView()->items().size(), 2 * ZQRContactsListClass::ItemsPerPage);
    QRV_Framework_CollectionView_Item* lastOfPage = rig.item(ZQRContactsListClass::ItemsPerPage - 1);
    ASSERT_TRUE(lastOfPage && lastOfPage->view());
    const QRect lastShown(lastOfPage->view()->mapTo(scroll->viewport(), QPoint(0, 0)),
                          lastOfPage->view()->size());
    EXPECT_TRUE(scroll->viewport()->rect().intersects(lastShown))
        << lastShown.y() << " against a viewport of height " << scroll->viewport()->height();
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

// A user types a new SIM contact with the keyboard only: the name, Tab, the number into the field that
// still shows its placeholder, Return. The "+" typed first makes it an international number.
TEST_F(ContactsPanelXvfb, ANewSIMContactTypedWithThePlusKeepsIt) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    auto* window = rig.openInWindow(true);
    ASSERT_TRUE(window);
    rig.selectFolder("SIM");
    QCoreApplication::processEvents();
    QTest::mouseClick(ZQR_GUIObject<QWidget>("Contacts: New Contact"), Qt::LeftButton);
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    QRV_Framework_GUI_TextView* name = rig.label(fresh, "Label Contact Name");
    QRV_Framework_GUI_TextView* number = rig.label(fresh, "Label Contact Number");
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5000));
    QTest::keyClick(name->editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(name->editor(), "Eva");
    QTest::keyClick(name->editor(), Qt::Key_Tab);
    ASSERT_TRUE(QTest::qWaitFor([&] { return number->hasFocus(); }, 5000));
    EXPECT_EQ(name->string(), "Eva");
    // A click at the end of the placeholder, then the number as it is written.
    QTest::mouseClick(number->viewport(), Qt::LeftButton, {},
                      number->viewport()->rect().bottomRight() - QPoint(2, 2));
    QTest::keyClicks(number->editor(), "+49 170 1234567");
    EXPECT_EQ(number->string(), "+491701234567");
    QTest::keyClick(number->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return rig.names().contains("Eva"); }));
    ASSERT_EQ(rig.writes().size(), 1);
    EXPECT_EQ(rig.writes().first().toStdString(), "AT+CPBW=,\"+491701234567\",145,\"004500760061\"");
}

// The delete question opens over the list next to the row it asks about, and the pencil edits at the
// first click.
TEST_F(ContactsPanelXvfb, ThePencilEditsAtOnceAndTheDeleteQuestionOpensNearItsRow) {
    PanelRig rig;
    QVariantList book;
    for (int i = 0; i < 8; ++i)
        book.append(
            ZQRContacts_MakeEntry(QStringLiteral("Contact %1").arg(i), QStringLiteral("030%1").arg(i)));
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    rig.makePanel();
    auto* window = rig.openInWindow(true);
    ASSERT_TRUE(window);
    rig.selectFolder("PC");
    QCoreApplication::processEvents();

    QRV_Framework_CollectionView_Item* row = rig.item(3);
    ASSERT_TRUE(row && row->view());
    QTest::mouseClick(row->view(), Qt::LeftButton, {}, QPoint(10, row->view()->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return row->isSelected(); }, 5000));
    QWidget* pencil = rig.button(row, "Modify Contact Button");
    ASSERT_TRUE(pencil);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pencil->isVisible(); }, 5000));
    QTest::mouseClick(pencil, Qt::LeftButton);
    QRV_Framework_GUI_TextView* name = rig.label(row, "Label Contact Name");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !name->isReadOnly() && name->hasFocus(); }, 5000));
    QCoreApplication::processEvents();
    // Editing shows the save mark in the pencil's place.
    EXPECT_TRUE(pencil->isHidden());
    EXPECT_FALSE(rig.button(row, "Save Contact Button")->isHidden());
    EXPECT_EQ(name->string(), "Contact 3");

    QWidget* trash = rig.button(row, "Delete Contact Button");
    ASSERT_TRUE(trash && trash->isVisible());
    QTest::mouseClick(trash, Qt::LeftButton);
    auto* sheet = ZQR_GUIObject<QWidget>("Conformation Entry: Sheet");
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet->isVisible(); }, 5000));
    QCoreApplication::processEvents();
    const QRect rowRect(row->view()->mapToGlobal(QPoint(0, 0)), row->view()->size());
    const QRect sheetRect = sheet->frameGeometry();
    auto* scroll = ZQR_GUIObject<QScrollArea>("Contacts List Scroll");
    ASSERT_TRUE(scroll);
    const QRect listRect(scroll->viewport()->mapToGlobal(QPoint(0, 0)), scroll->viewport()->size());
    // Just below or just above the row, and centred over the list.
    const int gap =
        std::min(std::abs(sheetRect.top() - rowRect.bottom()), std::abs(rowRect.top() - sheetRect.bottom()));
    EXPECT_LE(gap, 24) << "row " << rowRect.top() << "-" << rowRect.bottom() << ", question "
                       << sheetRect.top() << "-" << sheetRect.bottom();
    EXPECT_LE(std::abs(sheetRect.center().x() - listRect.center().x()), 24);
    EXPECT_TRUE(window->frameGeometry().contains(sheetRect)) << "within the window";
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "xvfb-delete-question", scale);
    rig.click("Information Alert: No Button");
}

} // namespace ContactsPanelTest
namespace ContactsPanelTest {

// The status line at the window's bottom edge shows a whole error text of two lines, and is one line
// again for a short text.
TEST(ContactsPanel, AnErrorTextIsNotCutOffAtTheWindowsEdge) {
    PanelRig rig;
    rig.makePanel();
    auto* window = rig.openInWindow();
    ASSERT_TRUE(window);
    rig.selectFolder("PC");
    QCoreApplication::processEvents();
    auto* status = ZQR_GUIObject<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
    ASSERT_TRUE(status);
    const QRect placed = status->geometry();
    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    rig.type(fresh, "Label Contact Name", "Dora");
    rig.click(fresh, "Save Contact Button");
    QCoreApplication::processEvents();
    ASSERT_EQ(status->string(), text(414));
    ASSERT_GT(status->document()->size().height(), placed.height()) << "the text takes two lines";
    EXPECT_GE(status->viewport()->height(), int(status->document()->size().height()));
    EXPECT_EQ(status->geometry().bottom(), placed.bottom());
    EXPECT_TRUE(status->parentWidget()->rect().contains(status->geometry()));
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "error-text", scale);
    rig.type(fresh, "Label Contact Number", "0301");
    rig.click(fresh, "Save Contact Button");
    ASSERT_EQ(status->string(), text(407));
    EXPECT_EQ(status->geometry(), placed);
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

// An SMS on its way out as the SMS engine sends one: the modem is held from AT+CMGS until its answer,
// which this modem gives only after the delay (a network slow to take the message).
class SMSWaitingForItsAnswer {
public:
    SMSWaitingForItsAnswer(ModemThreadTestRig& modem, int answerAfterMs) : m_modem(modem) {
        ModemReplyRule slow;
        slow.regex = QStringLiteral("[0-9A-F]+");
        slow.promptText = true;
        slow.delayMs = answerAfterMs;
        slow.times = 1;
        modem.sim().addRule(slow);
        m_client = modem.makeClient();
        m_thread = std::thread([this] {
            m_client->run([this] {
                // "hi" to +49170123456: 15 octets after the (empty) service centre.
                const QByteArray pdu = "0001000B919471103254F6000002C834";
                QRV_Framework_Modem_ScopedLock lock;
                QRV_Framework_Modem_Send("AT+CMGF=0");
                QRV_Framework_Modem_ScopedModemPrompt prompt("> ", pdu + '\x1A');
                QRV_Framework_Modem_ScopedTimeout timeout(120.0);
                m_sent = QRV_Framework_Modem_Send("AT+CMGS=15").isOK();
            });
            m_answered = true;
        });
    }
    ~SMSWaitingForItsAnswer() {
        if (m_thread.joinable()) m_thread.join();
        m_client->stop();
    }
    // The message's text has reached the modem, which holds its answer back.
    bool atTheModem() {
        return waitFor([&] { return m_modem.sim().receivedCommands().contains("AT+CMGS=15"); });
    }
    bool answered() const { return m_answered; }
    bool sent() const { return m_sent; }

private:
    ModemThreadTestRig& m_modem;
    std::shared_ptr<FrameworkTestThread> m_client;
    std::thread m_thread;
    std::atomic<bool> m_answered{false};
    std::atomic<bool> m_sent{false};
};

// Every text the status line shows, with the number of AT+CPBW the SIM had received at that moment.
class StatusLog {
public:
    explicit StatusLog(PanelRig& rig) {
        auto* line = ZQR_GUIObject<QRV_Framework_GUI_TextView>("Lower Panel Status Info");
        EXPECT_TRUE(line);
        if (!line) return;
        QObject::connect(line, &QRV_Framework_GUI_TextView::textChanged, &m_context, [this, line, &rig] {
            said.append({line->string(), rig.modem ? int(rig.writes().size()) : 0});
        });
    }
    bool saw(const QString& text) const {
        return std::any_of(said.begin(), said.end(), [&](const auto& entry) { return entry.first == text; });
    }
    QList<std::pair<QString, int>> said;

private:
    QObject m_context;
};

constexpr int kSlowSMSAnswerMs = 6000;

// A new SIM contact "Bert" saved while an SMS waits for its answer.
void saveWhileAnSMSWaits(PanelRig& rig, SMSWaitingForItsAnswer& sms) {
    ASSERT_TRUE(sms.atTheModem());
    rig.click("Contacts: New Contact");
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    rig.type(fresh, "Label Contact Name", "Bert");
    rig.type(fresh, "Label Contact Number", "+491701234567");
    rig.click(fresh, "Save Contact Button");
    ASSERT_FALSE(sms.answered()) << "the modem answered the SMS before the contact was saved";
}

TEST(ContactsPanel, ASIMContactSavedWhileAnSMSWaitsForItsAnswerIsSavedOnlyOnceTheSIMHasAnswered) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("SIM");
    StatusLog log(rig);
    SMSWaitingForItsAnswer sms(*rig.modem, kSlowSMSAnswerMs);
    saveWhileAnSMSWaits(rig, sms);
    // While the modem holds the SMS's answer, the contact is being saved: nothing reached the SIM.
    EXPECT_TRUE(waitFor([&] { return log.saw(text(406)) || sms.answered(); }));
    EXPECT_FALSE(sms.answered());
    EXPECT_TRUE(rig.writes().isEmpty());
    EXPECT_FALSE(log.saw(text(407)));

    ASSERT_TRUE(waitFor([&] { return log.saw(text(407)); }, 120000));
    EXPECT_TRUE(sms.answered());
    EXPECT_TRUE(sms.sent());
    // "Saved" came after the SIM had taken the write, never before.
    for (const auto& [said, writes] : log.said)
        if (said == text(407)) {
            EXPECT_EQ(writes, 1);
        }
    ASSERT_EQ(rig.writes().size(), 1);
    EXPECT_EQ(rig.writes().first().toStdString(), "AT+CPBW=,\"+491701234567\",145,\"0042006500720074\"");
    EXPECT_TRUE(waitFor([&] { return rig.names().contains("Bert"); }));
    EXPECT_EQ(rig.list()->UnansweredChanges(), 0);
}

TEST(ContactsPanel, QuittingWhileASIMWriteWaitsForTheModemWaitsForItsAnswer) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("SIM");
    SMSWaitingForItsAnswer sms(*rig.modem, kSlowSMSAnswerMs);
    saveWhileAnSMSWaits(rig, sms);
    ASSERT_EQ(rig.list()->UnansweredChanges(), 1);
    EXPECT_EQ(rig.status.project->applicationShouldTerminate(nullptr), QRV_Framework_TerminateLater);
    EXPECT_TRUE(waitFor([&] {
        return rig.status.string("Lower Panel Status Info") ==
               QRV_Format(text(5345).toUtf8().constData(), "Bert");
    }));
    EXPECT_EQ(rig.status.project->CurrentQuitStatus(), QRV_Framework_TerminateLater);
    // Once the SIM has the contact, nothing holds the quit.
    ASSERT_TRUE(waitFor([&] { return rig.list()->UnansweredChanges() == 0; }, 120000));
    EXPECT_EQ(rig.writes().size(), 1);
    EXPECT_EQ(rig.status.project->CurrentQuitStatus(), QRV_Framework_TerminateNow);
}

// A read-only SIM book refuses every write (+CME ERROR: 3): no change is ever called done.
TEST(ContactsPanel, ChangesTheSIMRefusesAreNeverCalledSavedOrDeleted) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}}, true)));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    rig.selectFolder("SIM");
    struct Row {
        const char* what;
        std::function<void()> act;
        int refused; // the text that begins the refusal
        int done;    // the text that must never show
    };
    const Row rows[] = {
        {"a new contact",
         [&] {
             rig.click("Contacts: New Contact");
             QRV_Framework_CollectionView_Item* fresh = rig.item(0);
             ASSERT_TRUE(fresh);
             rig.type(fresh, "Label Contact Name", "Bert");
             rig.type(fresh, "Label Contact Number", "0301");
             rig.click(fresh, "Save Contact Button");
         },
         5301, 407},
        {"a changed name",
         [&] {
             QRV_Framework_CollectionView_Item* anna = rig.itemNamed("Anna");
             rig.select(anna);
             rig.click(anna, "Modify Contact Button");
             rig.type(anna, "Label Contact Name", "Annabel");
             rig.click(anna, "Save Contact Button");
         },
         5301, 408},
        {"a deletion",
         [&] {
             QRV_Framework_CollectionView_Item* anna = rig.itemNamed("Anna");
             rig.select(anna);
             rig.click(anna, "Delete Contact Button");
             rig.click("Information Alert: Yes Button");
         },
         5343, 403},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusLog log(rig);
        const qsizetype writes = rig.writes().size();
        row.act();
        const QString refused = text(row.refused).left(text(row.refused).indexOf("%@"));
        EXPECT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info").startsWith(refused); }))
            << rig.status.string("Lower Panel Status Info").toStdString();
        EXPECT_EQ(rig.writes().size(), writes + 1);
        EXPECT_FALSE(log.saw(text(row.done)));
        EXPECT_EQ(rig.names(), QStringList{"Anna"});
        EXPECT_EQ(rig.list()->UnansweredChanges(), 0);
    }
}

// A local book the disk does not take: a deleted or changed contact stays as the file has it, and the
// panel says it was not done.
TEST(ContactsPanel, ALocalChangeTheDiskRefusesLeavesTheContactAsTheFileHasIt) {
    PanelRig rig;
    const QString book = ZQRContacts_LocalBookPath("PC");
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(
        book, {ZQRContacts_MakeEntry("Carl", "0302"), ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    rig.selectFolder("PC");
    ASSERT_EQ(rig.names(), (QStringList{"Carl", "Ida"}));
    QFile original(book);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray before = original.readAll();
    original.close();
    struct Row {
        const char* what;
        std::function<void()> act;
        int refused;
        int done;
    };
    const Row rows[] = {
        {"a deletion",
         [&] {
             QRV_Framework_CollectionView_Item* ida = rig.itemNamed("Ida");
             rig.select(ida);
             rig.click(ida, "Delete Contact Button");
             rig.click("Information Alert: Yes Button");
         },
         5343, 403},
        {"a changed name",
         [&] {
             QRV_Framework_CollectionView_Item* ida = rig.itemNamed("Ida");
             rig.select(ida);
             rig.click(ida, "Modify Contact Button");
             rig.type(ida, "Label Contact Name", "Idabel");
             rig.click(ida, "Save Contact Button");
         },
         5301, 408},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatusLog log(rig);
        whileNoFileCanBeWritten(row.act);
        EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
                  QRV_Format(text(row.refused).toUtf8().constData(), book));
        EXPECT_FALSE(log.saw(text(row.done)));
        EXPECT_EQ(rig.names(), (QStringList{"Carl", "Ida"}));
        EXPECT_EQ(ZQRContacts_EntryName(
                      ZQRContactsListClass::LocalPhoneBooks().value("PC").toList().last().toMap()),
                  "Ida");
        QFile after(book);
        ASSERT_TRUE(after.open(QIODevice::ReadOnly));
        EXPECT_EQ(after.readAll(), before);
    }
    // A later change that is written leaves the refused ones out.
    QRV_Framework_CollectionView_Item* carl = rig.itemNamed("Carl");
    rig.select(carl);
    rig.click(carl, "Modify Contact Button");
    rig.type(carl, "Label Contact Name", "Carla");
    rig.click(carl, "Save Contact Button");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(408));
    const auto saved = ZQRContacts_ReadLocalBook(book);
    ASSERT_TRUE(saved);
    QStringList names;
    for (const QVariant& entry : *saved)
        names << ZQRContacts_EntryName(entry.toMap());
    names.sort();
    EXPECT_EQ(names, (QStringList{"Carla", "Ida"}));
}

// Opening the panel selects the folder whose contacts it lists, so that adding a contact and the rows'
// actions work at once.
void expectTheOpenedPanelShows(PanelRig& rig, const QString& folder, const QString& first) {
    EXPECT_TRUE(rig.list()->SelectedFolder().isNull());
    auto* window = rig.openInWindow();
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.list()->SelectedFolder(), folder);
    EXPECT_EQ(rig.names().value(0), first);
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    QRV_Framework_CollectionView_Item* row = rig.item(0);
    ASSERT_TRUE(row);
    for (const char* name : {"Modify Contact Button", "Delete Contact Button", "SMS Contact Button"})
        EXPECT_TRUE(rig.button(row, name)->isVisibleTo(rig.button(row, name)->parentWidget())) << name;
    EXPECT_EQ(rig.panel->GetFolders()->ListView()->GetStartedEditMode(), 3);
    // Opened again, it keeps the folder the user chose.
    rig.selectFolder("Device");
    rig.panel->MakeActive();
    EXPECT_EQ(rig.list()->SelectedFolder(), "Device");
}

TEST(ContactsPanel, OpenedWithTheSIMReadyThePanelSelectsTheSIMFolder) {
    PanelRig rig;
    ASSERT_TRUE(
        ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), {ZQRContacts_MakeEntry("Ida", "0301")}));
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    expectTheOpenedPanelShows(rig, "SIM", "Anna");
}

// A modem with a SIM book of two and a device book of one, as it is read at start-up: its first "AT+CPBR"
// range is answered only when the test lets it go (answerNow), so the books are filed after the panel
// or the picker looked at them.
ModemScenario booksHeldBack() {
    ModemScenario scenario = simScenario(50, {{3, "+15551234567", -1, "Anna"}, {7, "0301234", -1, "Carl"}});
    ModemPhonebook device;
    device.name = QStringLiteral("ME");
    device.size = 100;
    device.entries = {{1, "+4930555", -1, "Dora"}};
    scenario.phonebooks.append(device);
    ModemReplyRule hold;
    hold.regex = QStringLiteral(R"(AT\+CPBR=\d+,\d+)");
    // Within the AT engine's time-out, far beyond any test.
    hold.delayMs = 150000;
    hold.times = 1;
    scenario.overrides.append(hold);
    return scenario;
}

bool aBookReadIsHeldBack(PanelRig& rig) {
    return waitFor([&] {
        for (const QByteArray& line : rig.modem->sim().receivedCommands())
            if (line.startsWith("AT+CPBR=") && line.contains(',')) return true;
        return false;
    });
}

TEST(ContactsPanel, BooksReadAfterThePanelOpenedFillTheirFoldersAndCounts) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModemReading(booksHeldBack()));
    const auto release = qScopeGuard([&] { rig.modem->sim().answerNow(); });
    ASSERT_TRUE(aBookReadIsHeldBack(rig));
    rig.makePanel();
    auto* window = rig.openInWindow();
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    // The SIM is ready, its book not yet read.
    ASSERT_EQ(rig.list()->SelectedFolder(), "SIM");
    EXPECT_TRUE(rig.names().isEmpty());
    EXPECT_EQ(rig.folderLabel(0), text(390) + " (0/0)");

    rig.modem->sim().answerNow();
    EXPECT_TRUE(waitFor([&] {
        return rig.names() == QStringList({"Anna", "Carl"});
    })) << rig.names().join(',').toStdString();
    EXPECT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (2/50)"; }))
        << rig.folderLabel(0).toStdString();
    EXPECT_EQ(rig.folderLabel(1), text(391) + " (1/100)");
    // The selected folder shows its rows, and a contact can be added to it.
    ASSERT_TRUE(rig.item(1));
    EXPECT_EQ(rig.label(rig.item(0), "Label Contact Name")->string(), "Anna");
    EXPECT_EQ(rig.label(rig.item(1), "Label Contact Name")->string(), "Carl");
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    rig.selectFolder("Device");
    EXPECT_EQ(rig.names(), QStringList{"Dora"});
}

TEST(ContactsPanel, TheRecipientPickerOffersBooksReadAfterItWasMade) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModemReading(booksHeldBack()));
    const auto release = qScopeGuard([&] { rig.modem->sim().answerNow(); });
    ASSERT_TRUE(aBookReadIsHeldBack(rig));
    // The sheet's source popup, and its list without a view; no contacts panel.
    ZQRContactsListClass::LocalPhoneBooks().insert("PC", QVariantList{ZQRContacts_MakeEntry("Ida", "0301")});
    QComboBox source;
    source.addItems({text(395), text(390), text(391), text(392)});
    ZQRSMSSelectContacts picker(nullptr, &source, QString(), QString(), QString());
    rig.modemChanged();
    const auto offered = [&] {
        QStringList names;
        for (const QVariant& entry : picker.Offered())
            names << ZQRContacts_EntryName(entry.toMap());
        names.sort();
        return names;
    };
    EXPECT_TRUE(waitFor([&] { return offered() == QStringList{"Ida"}; }))
        << offered().join(',').toStdString();

    rig.modem->sim().answerNow();
    EXPECT_TRUE(waitFor([&] {
        return offered() == QStringList({"Anna", "Carl", "Dora", "Ida"});
    })) << offered().join(',').toStdString();
    const struct {
        int title;
        QStringList names;
    } rows[] = {
        {390, {"Anna", "Carl"}}, {391, {"Dora"}}, {392, {"Ida"}}, {395, {"Anna", "Carl", "Dora", "Ida"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        source.setCurrentText(text(row.title));
        picker.SearchContacts(QString());
        EXPECT_EQ(offered(), row.names);
    }
}

// Another SIM in the modem: until its book is read, the SIM folder shows and counts none of the contacts
// of the SIM before it.
TEST(ContactsPanel, AnotherSIMShowsNoneOfTheFormerSIMsContactsBeforeItsBookIsRead) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    rig.selectFolder("SIM");
    ASSERT_TRUE(waitFor([&] { return rig.names() == QStringList{"Anna"}; }));
    ASSERT_EQ(rig.folderLabel(0), text(390) + " (1/50)");
    // The phonebook thread reads the books again when the character set is next reported: not here.
    rig.modem->node()->setObject(QStringLiteral("001010999999999"), QRV_Framework_SIM_CIMI_Key);
    rig.modemChanged();
    EXPECT_TRUE(waitFor([&] { return rig.names().isEmpty(); })) << rig.names().join(',').toStdString();
    EXPECT_EQ(rig.folderLabel(0), text(390) + " (0/0)");
    // Nor does the recipient picker offer them: only the computer's own.
    ZQRContactsListClass::LocalPhoneBooks().insert("PC", QVariantList{ZQRContacts_MakeEntry("Ida", "0301")});
    ZQRSMSSelectContacts picker(nullptr, nullptr, QString(), QString(), QString());
    const auto offered = [&] {
        QStringList names;
        for (const QVariant& entry : picker.Offered())
            names << ZQRContacts_EntryName(entry.toMap());
        return names;
    };
    EXPECT_TRUE(waitFor([&] { return !offered().isEmpty(); }));
    EXPECT_EQ(offered(), QStringList{"Ida"});
}

TEST(ContactsPanel, OpenedWithoutAModemThePanelSelectsThePCFolder) {
    PanelRig rig;
    ASSERT_TRUE(
        ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), {ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    expectTheOpenedPanelShows(rig, "PC", "Ida");
}

TEST(ContactsPanel, TheExportSaysHowManyContactsItWroteAndThatTheSearchChoseThem) {
    PanelRig rig;
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"),
                                           {ZQRContacts_MakeEntry("Anna Berg", "0301"),
                                            ZQRContacts_MakeEntry("Anton Ek", "0302"),
                                            ZQRContacts_MakeEntry("Carl Zeiss", "0303")}));
    rig.makePanel();
    rig.selectFolder("PC");
    const QString file = QDir::temp().filePath("exported.csv");
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return file; };
    auto* search = ZQR_GUIObject<QLineEdit>("Contacts : Search entry");
    ASSERT_TRUE(search);
    const auto format = [](int number, auto... values) {
        return QRV_Format(text(number).toUtf8().constData(), values...);
    };
    struct Row {
        QString search;
        int lines;
        QString said;
    };
    const Row rows[] = {
        {"", 3, format(5340, 3)},
        {"an", 2, format(5341, 2, "an")},
        {"ZEISS", 1, format(5348, "ZEISS")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.search.toStdString());
        search->setText(row.search);
        rig.click("Contacts: Export Contacts");
        EXPECT_EQ(rig.status.string("Lower Panel Status Info"), row.said);
        QFile written(file);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll().count('\n'), row.lines);
    }
    // A new contact not saved yet is not exported: one contact is.
    search->clear();
    ASSERT_TRUE(
        ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), {ZQRContacts_MakeEntry("Ida", "0301")}));
    ZQRContactsListClass::LocalPhoneBooks().insert(
        "PC", *ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC")));
    ZQRContactsListClass::LocalPhoneBooksChanged();
    rig.list()->UpdateEntryList();
    rig.click("Contacts: New Contact");
    ASSERT_EQ(rig.names().size(), 2);
    rig.click("Contacts: Export Contacts");
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(5347));
    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), "\"Ida\",\"\",\"\",\"0301\"\n");
    // Only the new contact: nothing to export, and no file asked for.
    rig.click(rig.item(0), "Delete Contact Button");
    QFile::remove(ZQRContacts_LocalBookPath("PC"));
    ZQRContactsListClass::LocalPhoneBooks().remove("PC");
    ZQRContactsListClass::LocalPhoneBooksChanged();
    rig.list()->UpdateEntryList();
    rig.click("Contacts: New Contact");
    ASSERT_EQ(rig.names().size(), 1);
    bool asked = false;
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) {
        asked = true;
        return file;
    };
    rig.click("Contacts: Export Contacts");
    EXPECT_FALSE(asked);
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(413));
}

// 30 MB of contact lines (more than a folder holds): the window's thread keeps answering while the file
// is read and the book written, a progress window shows how far the import has come, and a quit waits
// for the book.
TEST(ContactsPanel, ALargeImportKeepsTheWindowAnsweringAndShowsHowFarItHasCome) {
    PanelRig rig;
    rig.makePanel();
    ASSERT_TRUE(rig.showFolder("PC"));
    const QString file = QDir::temp().filePath("large.csv");
    qint64 lines = 0;
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block;
        for (qint64 written = 0; written < 30'000'000; written += block.size()) {
            block.clear();
            for (int i = 0; i < 10'000; ++i, ++lines)
                block += QRV_Format("\"Contact %07d\",\"\",\"\",\"+49170%07d\"\n", lines, lines).toUtf8();
            ASSERT_EQ(out.write(block), block.size());
        }
    }
    // A timer of the window's thread: the longest it had to wait.
    QElapsedTimer since;
    qint64 longest = 0;
    int ticks = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, since.restart());
        ++ticks;
    });
    auto* panel = ZQR_GUIObject<QWidget>("Contacts Panel");
    ASSERT_TRUE(panel);
    int shownProgress = -1;
    bool panelTookInput = false;
    since.start();
    tick.start();
    ASSERT_TRUE(rig.list()->DoLoad(file));
    EXPECT_EQ(rig.status.project->applicationShouldTerminate(nullptr), QRV_Framework_TerminateLater);
    ASSERT_TRUE(waitFor(
        [&] {
            if (panel->isEnabled() && rig.list()->IsImporting()) panelTookInput = true;
            for (QWidget* window : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(window);
                    progress && progress->isVisible())
                    shownProgress = std::max(shownProgress, progress->value());
            return !rig.list()->IsImporting();
        },
        300000));
    // The tick after the import's end, which measures the end's own work.
    const int after = ticks;
    ASSERT_TRUE(waitFor([&] { return ticks > after; }));
    tick.stop();
    // Done on the window's thread, the import held it for seconds (the book written and read back, here
    // under the sanitizers); now it only shows the list's first page at the end (about 70 ms here). The
    // rest of the bound is room for a loaded machine, whose other processes delay the timer as well.
    std::cout << "longest wait of the window's timer: " << longest << " ms\n";
    EXPECT_LT(longest, 500);
    EXPECT_GT(shownProgress, 0);
    EXPECT_FALSE(panelTookInput);
    EXPECT_TRUE(panel->isEnabled());
    for (QWidget* window : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<QProgressDialog*>(window) && window->isVisible());
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"),
              QRV_Format(text(5318).toUtf8().constData(), int(ZQRContacts_MaxBookEntries),
                         int(lines - ZQRContacts_MaxBookEntries), int(ZQRContacts_MaxBookEntries)));
    EXPECT_EQ(rig.list()->CurrentPhonebookEntryList().size(), ZQRContacts_MaxBookEntries);
    const auto book = ZQRContacts_ReadLocalBook(ZQRContacts_LocalBookPath("PC"));
    ASSERT_TRUE(book);
    EXPECT_EQ(book->size(), ZQRContacts_MaxBookEntries);
    EXPECT_EQ(rig.status.project->CurrentQuitStatus(), QRV_Framework_TerminateNow);
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

// On an X server: the panel opened with the SIM ready shows the SIM folder selected; a contact saved
// while an SMS holds the modem says it is being saved until the SIM has it (pictures of the display).
TEST_F(ContactsPanelXvfb, OpenedOnTheSIMAContactSavedWhileAnSMSWaitsSaysSavingUntilTheSIMHasIt) {
    PanelRig rig;
    ASSERT_TRUE(rig.startModem(simScenario(50, {{3, "+15551234567", -1, "Anna"}})));
    rig.makePanel();
    ASSERT_TRUE(waitFor([&] { return rig.folderLabel(0) == text(390) + " (1/50)"; }));
    auto* window = rig.openInWindow(true);
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    EXPECT_EQ(rig.list()->SelectedFolder(), "SIM");
    EXPECT_TRUE(ZQR_GUIObject<QWidget>("Contacts: New Contact")->isEnabled());
    TestDisplayPicture(window, "Contacts", "xvfb-opened");

    SMSWaitingForItsAnswer sms(*rig.modem, kSlowSMSAnswerMs);
    ASSERT_TRUE(sms.atTheModem());
    QTest::mouseClick(ZQR_GUIObject<QWidget>("Contacts: New Contact"), Qt::LeftButton);
    QRV_Framework_CollectionView_Item* fresh = rig.item(0);
    ASSERT_TRUE(fresh);
    QRV_Framework_GUI_TextView* name = rig.label(fresh, "Label Contact Name");
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }, 5000));
    QTest::keyClicks(name->editor(), "Bert");
    QTest::keyClick(name->editor(), Qt::Key_Tab);
    QRV_Framework_GUI_TextView* number = rig.label(fresh, "Label Contact Number");
    ASSERT_TRUE(QTest::qWaitFor([&] { return number->hasFocus(); }, 5000));
    QTest::keyClicks(number->editor(), "+491701234567");
    QTest::keyClick(number->editor(), Qt::Key_Return);
    ASSERT_FALSE(sms.answered()) << "the modem answered the SMS before the contact was saved";
    ASSERT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info") == text(406); }));
    EXPECT_TRUE(rig.writes().isEmpty());
    TestDisplayPicture(window, "Contacts", "xvfb-sim-saving");
    ASSERT_TRUE(waitFor([&] { return rig.status.string("Lower Panel Status Info") == text(407); }, 120000));
    EXPECT_EQ(rig.writes().size(), 1);
    ASSERT_TRUE(waitFor([&] { return rig.names().contains("Bert"); }));
    QCoreApplication::processEvents();
    TestDisplayPicture(window, "Contacts", "xvfb-sim-saved");
}

// On an X server: a large import shows its progress in a window of its own while the panel waits.
TEST_F(ContactsPanelXvfb, ALargeImportShowsItsProgressOverTheWindow) {
    PanelRig rig;
    rig.makePanel();
    auto* window = rig.openInWindow(true);
    ASSERT_TRUE(window);
    QCoreApplication::processEvents();
    ASSERT_EQ(rig.list()->SelectedFolder(), "PC");
    const QString file = QDir::temp().filePath("large.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; block.size() < 20'000'000; ++i)
            block += QRV_Format("\"Contact %07d\",\"\",\"\",\"+49170%07d\"\n", i, i).toUtf8();
        ASSERT_EQ(out.write(block), block.size());
    }
    ZQRContactsListClass::FileRequesterHook() = [&](bool, const QString&, const QString&) { return file; };
    QTest::mouseClick(ZQR_GUIObject<QWidget>("Contacts: Import Contacts"), Qt::LeftButton);
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(top);
                    dialog && dialog->isVisible() && dialog->value() > 0)
                    progress = dialog;
            return progress || !rig.list()->IsImporting();
        },
        120000));
    ASSERT_TRUE(progress) << "the import ended before its progress was shown";
    EXPECT_FALSE(ZQR_GUIObject<QWidget>("Contacts Panel")->isEnabled());
    EXPECT_EQ(progress->parentWidget(), window);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(progress));
    QCoreApplication::processEvents();
    // Over the window it belongs to.
    EXPECT_TRUE(window->frameGeometry().contains(progress->frameGeometry().center()));
    TestDisplayPicture(window, "Contacts", "xvfb-importing");
    TestDisplayPicture(progress, "Contacts", "xvfb-import-progress");
    ASSERT_TRUE(waitFor([&] { return !rig.list()->IsImporting(); }, 300000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(ZQR_GUIObject<QWidget>("Contacts Panel")->isEnabled());
    TestDisplayPicture(window, "Contacts", "xvfb-imported");
}

} // namespace ContactsPanelTest

namespace ContactsPanelTest {

// Stopped while the file is read, an import writes nothing: the folder is as it was.
TEST(ContactsPanel, ALargeImportStoppedFromItsProgressWindowLeavesTheFolderAsItWas) {
    PanelRig rig;
    const QString book = ZQRContacts_LocalBookPath("PC");
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(book, {ZQRContacts_MakeEntry("Ida", "0301")}));
    rig.makePanel();
    rig.selectFolder("PC");
    const QByteArray before = fileBytes(book);
    const QString file = QDir::temp().filePath("large.csv");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block;
        for (int i = 0; block.size() < 60'000'000; ++i)
            block += QRV_Format("\"Contact %07d\",\"\",\"\",\"+49170%07d\"\n", i, i).toUtf8();
        ASSERT_EQ(out.write(block), block.size());
    }
    ASSERT_TRUE(rig.list()->DoLoad(file));
    QProgressDialog* progress = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QProgressDialog*>(top); dialog && dialog->isVisible())
                    progress = dialog;
            return progress || !rig.list()->IsImporting();
        },
        120000));
    ASSERT_TRUE(progress) << "the import ended before its progress was shown";
    ASSERT_TRUE(progress->findChild<QPushButton*>());
    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !rig.list()->IsImporting(); }, 300000));
    EXPECT_EQ(rig.status.string("Lower Panel Status Info"), text(5320));
    EXPECT_EQ(rig.names(), QStringList{"Ida"});
    EXPECT_EQ(fileBytes(book), before);
}

} // namespace ContactsPanelTest
