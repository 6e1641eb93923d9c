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

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtTest/QTest>
#include <QtWidgets/QTextEdit>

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

namespace ComposePickerTest {

// The compose page of the shipped main window with its contact picker and one contact whose number holds
// "111", shown with the SMS panel active.
class SuggestionsRig {
public:
    SuggestionsRig() {
        QVariantMap entry = ZQRContacts_MakeEntry(QStringLiteral("Anna SIM"), QStringLiteral("+491111234"));
        entry.insert("Source", "PC");
        ZQRContactsListClass::LocalPhoneBooks().insert("PC", QVariantList{entry});
        ZQRSMSRecipientPicker::Install(rig.compose());
        window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
        if (!window) return;
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        rig.panel->MakeActive();
        rig.compose()->OpenNewSMS();
        settle();
        field = rig.compose()->NumberField();
        message = rig.compose()->TextField();
        popover = ZQR_GUIObject<QWidget>("New SMS:Contacts Selection View");
    }
    ~SuggestionsRig() { ZQRContactsListClass::LocalPhoneBooks().remove("PC"); }
    bool ready() const { return window && field && message && popover; }
    bool shown() const { return popover->isVisible(); }
    // Where a widget stands on the window, in the window's pixels.
    QRect onWindow(const QWidget* widget) const {
        return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size());
    }
    // A click through the window at a point of the widget: it reaches whatever stands there on top.
    void clickThroughWindow(const QWidget* widget, QPoint at) {
        QTest::mouseClick(window->windowHandle(), Qt::LeftButton, {}, widget->mapTo(window, at));
        settle();
    }

    PanelRig rig;
    QRV_Framework_MultipartWindow* window = nullptr;
    QLineEdit* field = nullptr;
    QTextEdit* message = nullptr;
    QWidget* popover = nullptr;
};

TEST(ComposeSuggestions, TheListStandsClearOfTheMessageBoxAndAClickThereKeepsWhatWasTyped) {
    SuggestionsRig s;
    ASSERT_TRUE(s.ready());
    s.field->setFocus();
    QTest::keyClicks(s.field, "111");
    settle();
    ASSERT_TRUE(s.shown());
    // It covers neither the field nor the message box below it.
    EXPECT_FALSE(s.onWindow(s.popover).intersects(s.onWindow(s.message)));
    EXPECT_FALSE(s.onWindow(s.popover).intersects(s.onWindow(s.field)));
    EXPECT_TRUE(QRect(QPoint(0, 0), s.window->size()).contains(s.onWindow(s.popover)));
    // Only as tall as its one contact needs, and that contact shows whole.
    auto* list = ZQR_GUIObject<QRV_Framework_CollectionView>("New SMS:Select Contacts");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items().size(), 1);
    QWidget* item = list->items().first()->view();
    ASSERT_TRUE(item);
    EXPECT_LT(s.popover->height(), 2 * item->height());
    EXPECT_TRUE(s.onWindow(s.popover).contains(s.onWindow(item)));
    for (int scale : {1, 2})
        TestPicture(s.window, "Contacts", "compose-suggestions-111", scale);

    // Where the user clicks into the message box, the box takes the click.
    s.clickThroughWindow(s.message->viewport(), s.message->viewport()->rect().center());
    EXPECT_FALSE(s.shown());
    EXPECT_EQ(s.field->text(), "111");
    EXPECT_TRUE(s.message->hasFocus());
    QTest::keyClicks(s.message, "See you");
    EXPECT_EQ(s.message->toPlainText(), "See you");
    EXPECT_EQ(s.field->text(), "111");
    const QVariantList recipients{QVariantMap{{"Number", "111"}}};
    EXPECT_EQ(ZQRNewSMSClass::GetNumbers(s.rig.compose()->Recipients()), recipients);
}

TEST(ComposeSuggestions, EscapeAndAClickElsewhereCloseTheListAndKeepWhatWasTyped) {
    SuggestionsRig s;
    ASSERT_TRUE(s.ready());
    s.field->setFocus();
    QTest::keyClicks(s.field, "111");
    settle();
    ASSERT_TRUE(s.shown());
    QTest::keyClick(s.field, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(s.shown());
    EXPECT_EQ(s.field->text(), "111");
    EXPECT_TRUE(s.field->hasFocus());

    // Typing on opens it again; a click on the panel's heading (no control) closes it.
    QTest::keyClicks(s.field, "1");
    settle();
    ASSERT_TRUE(s.shown());
    auto* title = ZQR_GUIObject<QWidget>("SMS Panel Title");
    ASSERT_TRUE(title);
    s.clickThroughWindow(title, QPoint(2, title->height() / 2));
    EXPECT_FALSE(s.shown());
    EXPECT_EQ(s.field->text(), "1111");

    // A click on the field itself leaves it open; a click on the contact takes it.
    QTest::keyClick(s.field, Qt::Key_Backspace);
    settle();
    ASSERT_TRUE(s.shown());
    s.clickThroughWindow(s.field, QPoint(4, 4));
    EXPECT_TRUE(s.shown());
    auto* list = ZQR_GUIObject<QRV_Framework_CollectionView>("New SMS:Select Contacts");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->items().size(), 1);
    QWidget* item = list->items().first()->view();
    ASSERT_TRUE(item);
    s.clickThroughWindow(item, QPoint(item->width() / 2, item->height() / 2));
    EXPECT_TRUE(waitFor([&] { return s.field->text() == "+491111234"; })) << s.field->text().toStdString();
    EXPECT_FALSE(s.shown());
}

TEST(ComposeSuggestions, LettersInTheFieldLookNothingUpAndAreNamed) {
    SuggestionsRig s;
    ASSERT_TRUE(s.ready());
    s.field->setFocus();
    QTest::keyClicks(s.field, "111,abc");
    settle();
    EXPECT_EQ(s.field->text(), "111,abc");
    EXPECT_FALSE(s.shown());
    EXPECT_EQ(s.rig.string(ZQRSMS_StatusLine),
              ZQRSMS_FormatText(ZQRSMS_Text_NotANumber, QStringLiteral("“abc”")));
}

// Real keys and clicks of an X server's test extension (xdotool), as a user's keyboard and mouse make them.
class ComposeSuggestionsXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"))
            << "run with --gtest_filter=*Xvfb.*";
        ASSERT_FALSE(QStandardPaths::findExecutable("xdotool").isEmpty()) << "xdotool is not installed";
    }
    static bool xdotool(const QStringList& arguments) {
        return QProcess::execute(QStringLiteral("xdotool"), arguments) == 0;
    }
    // A click at the middle of the widget where the display shows it.
    static bool click(const QWidget* widget, QPoint at) {
        const QPoint global = widget->mapToGlobal(at) * widget->devicePixelRatio();
        return xdotool(
            {"mousemove", "--sync", QString::number(global.x()), QString::number(global.y()), "click", "1"});
    }
    static bool type(const QString& text) { return xdotool({"type", "--delay", "30", text}); }
};

TEST_F(ComposeSuggestionsXvfb, TypedNumberAClickIntoTheMessageBoxAndTypedTextAllStay) {
    SuggestionsRig s;
    ASSERT_TRUE(s.ready());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.window));
    s.window->activateWindow();
    ASSERT_TRUE(click(s.field, QPoint(10, s.field->height() / 2)));
    ASSERT_TRUE(waitFor([&] { return s.field->hasFocus(); }));
    ASSERT_TRUE(type("111"));
    ASSERT_TRUE(waitFor([&] { return s.field->text() == "111" && s.shown(); }))
        << s.field->text().toStdString();
    for (int scale : {1, 2})
        TestPicture(s.window, "Contacts", "xvfb-compose-suggestions-111", scale);
    TestDisplayPicture(s.window, "Contacts", "xvfb-compose-suggestions-111");

    // Where a user clicks to start writing: the middle of the box.
    ASSERT_TRUE(click(s.message->viewport(), s.message->viewport()->rect().center()));
    ASSERT_TRUE(waitFor([&] { return s.message->hasFocus(); }));
    EXPECT_FALSE(s.shown());
    ASSERT_TRUE(type("See you at eight"));
    EXPECT_TRUE(waitFor([&] { return s.message->toPlainText() == "See you at eight"; }))
        << s.message->toPlainText().toStdString();
    EXPECT_EQ(s.field->text(), "111");
    for (int scale : {1, 2})
        TestPicture(s.window, "Contacts", "xvfb-compose-typed", scale);
    TestDisplayPicture(s.window, "Contacts", "xvfb-compose-typed");

    // Back in the field: one more digit opens the list again, Escape closes it and the digits stay.
    ASSERT_TRUE(click(s.field, QPoint(s.field->width() - 10, s.field->height() / 2)));
    ASSERT_TRUE(waitFor([&] { return s.field->hasFocus(); }));
    ASSERT_TRUE(xdotool({"key", "End"}));
    ASSERT_TRUE(type("1"));
    ASSERT_TRUE(waitFor([&] { return s.field->text() == "1111" && s.shown(); }))
        << s.field->text().toStdString();
    ASSERT_TRUE(xdotool({"key", "Escape"}));
    EXPECT_TRUE(waitFor([&] { return !s.shown(); }));
    EXPECT_EQ(s.field->text(), "1111");
    EXPECT_EQ(s.message->toPlainText(), "See you at eight");
}

} // namespace ComposePickerTest
