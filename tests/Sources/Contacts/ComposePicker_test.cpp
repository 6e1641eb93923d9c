// The contact picker in the SMS panel's compose view of the built bundle: typing a number shows the
// contacts that hold it below the recipients field, choosing one fills it in, and the contacts button opens
// the picker sheet over the main window (pictures in test-output/Contacts/).
#include "Core/QRV_Framework_Globals.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Sources/LowerPanel/Contacts/ZQRContactFolders.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsPanelClass.h"
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"
#include "Sources/SMS/SMSPanelTestKit.h"
#include "support/TestPicture.h"

#include <QtTest/QTest>

namespace ComposePickerTest {

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

using namespace SMSPanelTestKit;

TEST(ComposePicker, TheComposeViewOffersContactsAndOpensTheSheet) {
    PanelRig rig;
    QVariantList book;
    for (const auto& [name, number] : std::vector<std::pair<const char*, const char*>>{
             {"Anna Berg", "01701234567"}, {"Bert Ohm", "+491701234999"}, {"Carl Ek", "030555"}}) {
        QVariantMap entry = ZQRContacts_MakeEntry(QString::fromUtf8(name), number);
        entry.insert("Source", "PC");
        book.append(entry);
    }
    ZQRContactsListClass::LocalPhoneBooks().insert("PC", book);
    ZQRSMSRecipientPicker::Install(rig.compose());
    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
    window->Open();
    rig.panel->MakeActive();
    rig.compose()->OpenNewSMS();
    settle();

    QLineEdit* field = rig.compose()->NumberField();
    ASSERT_TRUE(field);
    auto* popover = ZQR_GUIObject<QWidget>("New SMS:Contacts Selection View");
    ASSERT_TRUE(popover);
    EXPECT_TRUE(popover->isHidden());
    QTest::keyClicks(field, "1701");
    settle();
    EXPECT_FALSE(popover->isHidden());
    auto* list = ZQR_GUIObject<QRV_Framework_CollectionView>("New SMS:Select Contacts");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items().size(), 2);
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "compose-suggestions", scale);
    list->setSelectionIndexes({1});
    EXPECT_TRUE(waitFor([&] { return field->text() == "+491701234999"; })) << field->text().toStdString();
    EXPECT_TRUE(popover->isHidden());

    // The contacts button opens the sheet with the field's recipient checked.
    QObject* button = GUIObjects->object("SMS: Open SelectContacts");
    ASSERT_TRUE(button);
    QTest::mouseClick(qobject_cast<QWidget*>(button), Qt::LeftButton);
    settle();
    QWidget* sheet = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->objectName() == "Contacts All Selection Window") sheet = top;
    if (!sheet)
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top != window && top->findChild<QRV_Framework_CollectionView*>())
                sheet = top;
    ASSERT_TRUE(sheet);
    for (int scale : {1, 2})
        TestPicture(sheet, "Contacts", "compose-sheet", scale);
}

} // namespace ComposePickerTest

namespace ComposePickerTest {

TEST(ComposePicker, WritingAnSMSToAContactOpensTheComposeViewWithItsNumber) {
    PanelRig rig;
    _QRV_Framework_MarkMainThread();
    ZQRContactFoldersDataSource::_Reset();
    QVariantList book{ZQRContacts_MakeEntry("Anna Berg", "01701234567")};
    ASSERT_TRUE(ZQRContacts_WriteLocalBook(ZQRContacts_LocalBookPath("PC"), book));
    auto contacts = std::make_unique<ZQRContactsPanelClass>();
    settle();
    QRV_Framework_GUI_Listview* folders = contacts->GetFolders()->ListView()->List();
    folders->SelectRow(
        folders->viewRow(int(ZQRContactFoldersDataSource::GetInstance()->FolderNames().indexOf("PC"))));
    ZQRContactsListClass* list = contacts->GetContactsList();
    QRV_Framework_CollectionView_Item* anna = list->CollectionView()->itemAtIndex(0);
    ASSERT_TRUE(anna);
    auto* sms = dynamic_cast<QWidget*>(anna->GUIObjects()->object("SMS Contact Button"));
    ASSERT_TRUE(sms);
    ASSERT_FALSE(sms->isHidden());
    list->GUIAction(sms);
    settle();
    EXPECT_TRUE(rig.panel->IsActive());
    EXPECT_EQ(rig.compose()->NumberField()->text(), "01701234567");
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Root_Storage->objectForKey("ZQR Open New SMS")), 1);
    EXPECT_TRUE(waitFor([&] { return rig.compose()->IsOpen; }));
    contacts.reset();
}

} // namespace ComposePickerTest
