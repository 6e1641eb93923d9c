// The contacts panel with a modem that has a built-in web interface as the current modem: its phonebooks
// are not read, so its SIM and device folders say so over their empty list and offer no new contact,
// import or export; the computer's own folders work as before, and so do the folders of an AT modem.
// Pictures at 100 % and 200 % in test-output/Contacts/.
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook.h"
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Modules/QRV_Framework_Modem_Keys.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"
#include "Sources/MainWindowTestKit.h"
#include "support/ModemThreadTestRig.h"
#include "support/TestPicture.h"
#include "support/WebModemRig.h"

#include <QtTest/QTest>

namespace ContactsWebModemTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

const char* const kNotice = "Contacts: Modem Notice";
const char* const kPickerNotice = "ContactsAll: Modem Notice";

class Rig {
public:
    Rig() {
        WebModemRig::SetUpClasses(false);
        status.project->BecomeMainThread();
        _QRV_Framework_MarkMainThread();
        ZQRContactFoldersDataSource::_Reset();
    }
    ~Rig() {
        panel.reset();
        makeCurrent(nullptr);
        QRV_Framework_Phonebook::_Reset();
        if (atModem) atModem->stop();
        web.reset();
        ZQRContactFoldersDataSource::_Reset();
    }
    // The simulator's AT modem with a SIM book of one contact, its SIM ready, the phonebook thread
    // reading it, made the current modem.
    bool plugATModem() {
        ModemScenario scenario = ModemThreadTestRig::twoPortScenario();
        scenario.charsets = {"IRA", "GSM", "UCS2"};
        scenario.charset = "IRA";
        ModemPhonebook sm;
        sm.name = QStringLiteral("SM");
        sm.size = 50;
        sm.entries = {{3, "+15551234567", -1, "Anna"}};
        scenario.phonebooks = {sm};
        atModem = std::make_unique<ModemThreadTestRig>(scenario);
        if (!atModem->start()) return false;
        const QRV_Framework_StorageRef node = atModem->node();
        node->setObject(QStringLiteral("001010123456789"), QRV_Framework_SIM_CIMI_Key);
        node->setObject(QStringLiteral("350000000000001"), QRV_Framework_Modem_IMEI_Key);
        node->setObject(QRV::number(3), QRV_Framework_SIM_State_Key);
        makeCurrent(node);
        if (!QRV_Framework_Phonebook::Instance() && !QRV_Framework_Phonebook::QRV_Framework_Init())
            return false;
        node->setObject(atModem->sim().state().charsets, QStringLiteral("CSCS"));
        return true;
    }
    // What the project does when the current modem changes.
    void makeCurrent(const QRV_Framework_StorageRef& modem) {
        QRV_Framework_SetModem(modem);
        const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
        if (modem)
            modems->setString(modem->GetPath(), QStringLiteral("Current Modem"));
        else
            modems->removeObjectForKey(QStringLiteral("Current Modem"));
        modems->setObject(QStringLiteral("changed %1").arg(++changes),
                          QStringLiteral("Current Modem Changed"));
    }
    // The web-interface modem plugged in and started by the modem start, its SIM ready as its SIM module
    // reports it, made the current modem.
    bool plugWebModem() {
        web = std::make_unique<WebModemRig>();
        if (!web->start() || !webEventually([&] { return web->node() && web->thread(); })) return false;
        web->node()->setObject(QRV::number(3), QRV_Framework_SIM_State_Key);
        makeCurrent(web->node());
        return true;
    }
    // The panel in the shown extended window, active.
    void showPanel() {
        panel = std::make_unique<ZQRContactsPanelClass>();
        auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
        ASSERT_TRUE(window);
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        panel->MakeActive();
        settle();
    }
    void selectFolder(const QString& name) {
        const int row = int(ZQRContactFoldersDataSource::GetInstance()->FolderNames().indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        QRV_Framework_GUI_Listview* folders = panel->GetFolders()->ListView()->List();
        folders->SelectRow(folders->viewRow(row));
        settle();
    }
    // The main thread's subscriptions report as its framework thread runs.
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
        }
    }
    QString notice() { return status.string(kNotice); }
    // The recipient picker's sheet over the shown main window, opened for the field.
    std::unique_ptr<ZQRSMSSelectAllContacts> openPicker(QLineEdit* field) {
        QFile file(TestPaths::sourceDir() + "/resources/GUI/LowerPanel/SMS/ContactsAllSelection.plist");
        if (!file.open(QIODevice::ReadOnly)) return nullptr;
        GUIBundleEnvironment::bundle().writeGUI("LowerPanel/SMS/ContactsAllSelection.plist", file.readAll());
        auto sheet = std::make_unique<ZQRSMSSelectAllContacts>(field);
        sheet->OpenSelectContactsWindow();
        settle();
        if (!sheet->GUIObjects() || !sheet->GUIObjects()->object(kPickerNotice)) return nullptr;
        return sheet;
    }
    // The user picks the source of that title in the sheet's popup.
    static void pickSource(ZQRSMSSelectAllContacts& sheet, int title) {
        auto* source = sheet.GUIObjects()->object<QComboBox>("ContactsAll: SourceSelection");
        ASSERT_TRUE(source);
        source->setCurrentText(QRV_Framework_GetString(title));
        ASSERT_EQ(source->currentText(), QRV_Framework_GetString(title));
        sheet.GUIAction(source);
        settle();
    }

    StatusRig status;
    std::unique_ptr<WebModemRig> web;
    std::unique_ptr<ModemThreadTestRig> atModem;
    std::unique_ptr<ZQRContactsPanelClass> panel;
    int changes = 0;
};

TEST(ContactsWebModem, TheModemFoldersSayTheirBooksAreNotReadAndOfferNoChange) {
    Rig rig;
    ASSERT_TRUE(rig.plugWebModem());
    rig.showPanel();
    const QString text = QRV_Framework_GetString(4561);
    ASSERT_FALSE(text.isEmpty());
    // The panel opens on the SIM's folder, the SIM being ready, and says at once that it is not read.
    ASSERT_EQ(rig.panel->GetContactsList()->SelectedFolder(), QStringLiteral("SIM"));
    EXPECT_TRUE(rig.panel->GetContactsList()->ShownEntries().isEmpty());
    EXPECT_FALSE(rig.status.hidden(kNotice));
    EXPECT_EQ(rig.notice(), text);
    for (const char* folder : {"SIM", "Device"}) {
        SCOPED_TRACE(folder);
        rig.selectFolder(QString::fromLatin1(folder));
        EXPECT_FALSE(rig.status.hidden(kNotice));
        EXPECT_EQ(rig.notice(), text);
        EXPECT_TRUE(rig.panel->GetContactsList()->ShownEntries().isEmpty());
        EXPECT_FALSE(rig.status.enabled("Contacts: New Contact"));
        EXPECT_TRUE(rig.status.hidden("Contacts: Import Contacts"));
        EXPECT_TRUE(rig.status.hidden("Contacts: Export Contacts"));
    }
    rig.selectFolder("SIM");
    for (int scale : {1, 2})
        TestPicture(ZQR_GUIObject<QWidget>("Main Window"), QStringLiteral("Contacts"),
                    QStringLiteral("WebModemSIM"), scale);
    // The computer's own folder is the user's, whatever the modem; with none picked, its contacts show
    // without the notice over them.
    rig.selectFolder("PC");
    EXPECT_TRUE(rig.status.hidden(kNotice));
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    ZQRContactsListClass::LocalPhoneBooks().insert(
        QStringLiteral("PC"),
        QVariantList{ZQRContacts_MakeEntry(QStringLiteral("Bea"), QStringLiteral("+4930123"))});
    ZQRContactsListClass::LocalPhoneBooksChanged();
    rig.panel->GetFolders()->ListView()->List()->selectionModel()->clearSelection();
    Rig::settle();
    ASSERT_TRUE(rig.panel->GetContactsList()->SelectedFolder().isNull());
    EXPECT_EQ(rig.panel->GetContactsList()->ShownEntries().size(), 1);
    EXPECT_TRUE(rig.status.hidden(kNotice));
}

// An AT modem plugged in after the web-interface modem has its SIM folder as before: its contacts, no
// notice, a new contact offered.
TEST(ContactsWebModem, AnATModemAfterTheWebModemHasItsSIMFolderBack) {
    Rig rig;
    ASSERT_TRUE(rig.plugWebModem());
    rig.showPanel();
    rig.selectFolder("SIM");
    ASSERT_FALSE(rig.status.hidden(kNotice));
    // The web-interface modem goes, an AT modem comes.
    ASSERT_TRUE(rig.web->unplug());
    rig.makeCurrent(nullptr);
    ASSERT_TRUE(rig.plugATModem());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            Rig::settle();
            return QRV_Framework_Phonebook_GetInfoForSource(QStringLiteral("SM: SIM 001010123456789"))
                       .value("ID") == "SM";
        },
        30000));
    // The SIM's book, read after the modem was announced, is listed without another announcement.
    const auto names = [&] {
        QStringList shown;
        for (const QVariant& entry : rig.panel->GetContactsList()->ShownEntries())
            shown << ZQRContacts_EntryName(entry.toMap());
        return shown;
    };
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            Rig::settle();
            return names() == QStringList{"Anna"};
        },
        30000))
        << names().join(',').toStdString();
    EXPECT_TRUE(rig.status.hidden(kNotice));
    EXPECT_TRUE(rig.status.enabled("Contacts: New Contact"));
    // The recipient picker's SIM source offers the contact, without the notice.
    QLineEdit field;
    const std::unique_ptr<ZQRSMSSelectAllContacts> sheet = rig.openPicker(&field);
    ASSERT_TRUE(sheet);
    rig.pickSource(*sheet, 390);
    ASSERT_EQ(sheet->SelectContacts()->Offered().size(), 1);
    EXPECT_EQ(ZQRContacts_EntryName(sheet->SelectContacts()->Offered().first().toMap()), "Anna");
    EXPECT_TRUE(sheet->GUIObjects()->object<QWidget>(kPickerNotice)->isHidden());
}

// The recipient picker (SMS compose: recipients from the contacts) says for the modem's sources what the
// contacts panel says, and offers nothing there; the computer's contacts are offered as ever.
TEST(ContactsWebModem, TheRecipientPickerSaysTheModemSourcesAreNotReadAndOffersNothingThere) {
    Rig rig;
    ASSERT_TRUE(rig.plugWebModem());
    rig.showPanel();
    ZQRContactsListClass::LocalPhoneBooks().insert(
        QStringLiteral("PC"),
        QVariantList{ZQRContacts_MakeEntry(QStringLiteral("Bea"), QStringLiteral("+4930123"))});
    ZQRContactsListClass::LocalPhoneBooksChanged();
    QLineEdit field;
    const std::unique_ptr<ZQRSMSSelectAllContacts> sheet = rig.openPicker(&field);
    ASSERT_TRUE(sheet);
    auto* notice = dynamic_cast<QRV_Framework_GUI_TextView*>(sheet->GUIObjects()->object(kPickerNotice));
    ASSERT_TRUE(notice);
    const struct {
        int title;
        bool notice;
        QStringList offered;
    } rows[] = {{390, true, {}}, {391, true, {}}, {392, false, {"Bea"}}, {395, false, {"Bea"}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.title);
        rig.pickSource(*sheet, row.title);
        EXPECT_EQ(!notice->isHidden(), row.notice);
        EXPECT_EQ(notice->string(), QRV_Framework_GetString(4561));
        QStringList offered;
        for (const QVariant& entry : sheet->SelectContacts()->Offered())
            offered << ZQRContacts_EntryName(entry.toMap());
        EXPECT_EQ(offered, row.offered);
        if (row.title == 390)
            for (int scale : {1, 2})
                TestPicture(sheet->GUIObjects()->object<QWidget>("Contacts All Selection Window"),
                            QStringLiteral("Contacts"), QStringLiteral("WebModemPicker"), scale);
    }
    // With no contact of the computer's either, all contacts say why the list is empty.
    ZQRContactsListClass::LocalPhoneBooks().remove(QStringLiteral("PC"));
    ZQRContactsListClass::LocalPhoneBooksChanged();
    rig.pickSource(*sheet, 395);
    EXPECT_TRUE(sheet->SelectContacts()->Offered().isEmpty());
    EXPECT_FALSE(notice->isHidden());
}

} // namespace ContactsWebModemTest
