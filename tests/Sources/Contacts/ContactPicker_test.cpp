// Picking SMS recipients from the contacts: the pop-over of the recipients field offers the contacts that
// hold the digits typed and puts the chosen one in place of the number being typed; the picker sheet
// shows the field's recipients checked and writes the chosen ones back on OK; a phonebook change leaves
// the field alone (pictures in test-output/Contacts/).
#include "Core/QRV_Framework_Globals.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsListClass.h"
#include "Sources/LowerPanel/Contacts/ZQRContactsLocalBook.h"
#include "Sources/LowerPanel/Contacts/ZQRSMSSelectContacts.h"
#include "Sources/MainWindowTestKit.h"
#include "support/TestPicture.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>

namespace ContactPickerTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace MainWindowTestKit;

// Runs the framework thread's queued work before each look at the condition, while qWaitFor
// handles Qt events in between. Returns false when the time is up. The condition may be called
// many times, so it should change nothing.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 20000) {
    return QTest::qWaitFor(
        [&] {
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            return condition();
        },
        milliseconds);
}

// Work done in one round can queue more for the next, in the framework's queue or in Qt's, hence
// three rounds. It does not wait for anything that takes time; use waitFor() for that.
void settle() {
    for (int i = 0; i < 3; ++i) {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
        QCoreApplication::processEvents();
    }
}

// The arguments are pasted into the XML unescaped, so they must not contain "<" or "&".
QByteArray text(const char* name, const char* at, const char* size) {
    return QByteArray("<dict><key>Type</key><string>Text</string><key>Name</key><string>") + name +
           "</string><key>Location</key><string>" + at + "</string><key>Size</key><string>" + size +
           "</string><key>Contents</key><string></string><key>Font Size</key><string>12</string>"
           "<key>Alignment</key><string>Left</string></dict>";
}

// A stand-in for the compose page: the recipients field and the pop-over with its contact list.
QByteArray composePage() {
    // The template for one row of the contact list. The two label names must match those PickerRig
    // passes to ZQRSMSSelectContacts.
    const QByteArray item = "<dict><key>Type</key><string>View</string><key>Size</key><string>260x32</string>"
                            "<key>Contents</key><array>" +
                            text("New SMS:Label Contact Name", "6,14", "240x16") +
                            text("New SMS:Label Contact Number", "6,0", "240x14") + "</array></dict>";
    // The list leaves a margin of 4 on each side of the pop-over: 4 + 262 + 4 = 270 and 4 + 132 +
    // 4 = 140. The pop-over covers 20 to 160 vertically and the field begins at 164, so they do
    // not overlap.
    return "<dict><key>Type</key><string>Window</string><key>Name</key><string>Compose</string>"
           "<key>Size</key><string>300x200</string><key>Contents</key><array>"
           "<dict><key>Type</key><string>TextEntry</string><key>Name</key><string>SMS: NewSMS Number "
           "Entry</string>"
           "<key>Location</key><string>10,164</string><key>Size</key><string>280x26</string></dict>"
           "<dict><key>Type</key><string>View</string><key>Name</key><string>New SMS:Contacts Selection "
           "View</string>"
           "<key>Location</key><string>10,20</string><key>Size</key><string>270x140</string>"
           "<key>BackgroundColor</key><string>RGBA:255:255:255</string><key>Contents</key><array>"
           "<dict><key>Type</key><string>CollectionView</string><key>Name</key><string>New SMS:Select "
           "Contacts</string>"
           "<key>Location</key><string>4,4</string><key>Size</key><string>262x132</string><key>Item</key>" +
           item + "</dict></array></dict></array></dict>";
}

// Holds what a picker test needs: a local book of three contacts, the compose page, and the picker
// and field handler joined to it. The sheet stays empty until a test opens one.
class PickerRig {
public:
    PickerRig() {
        status.project->BecomeMainThread();
        _QRV_Framework_MarkMainThread();
        // Without a modem, the contacts the tests expect are just the three put into the local
        // book below.
        QRV_Framework_SetModem(nullptr);
        QFile sheet(TestPaths::sourceDir() + "/resources/GUI/LowerPanel/SMS/ContactsAllSelection.plist");
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly));
        // The sheet's layout is the one from the source tree, copied into the test bundle under
        // the same relative path; the compose page is built in code.
        GUIBundleEnvironment::bundle().writeGUI("LowerPanel/SMS/ContactsAllSelection.plist", sheet.readAll());
        QVariantList book;
        // The numbers are chosen for the searches: 1701234 occurs in Anna's and Bert's, 9 only in
        // Bert's, 77 in none.
        for (const auto& [name, number] : std::vector<std::pair<const char*, const char*>>{
                 {"Anna Berg", "01701234567"}, {"Bert Ohm", "+491701234999"}, {"Carl Ek", "030555"}}) {
            QVariantMap entry = ZQRContacts_MakeEntry(QString::fromUtf8(name), number);
            entry.insert("Source", "PC");
            book.append(entry);
        }
        ZQRContactsListClass::LocalPhoneBooks().insert("PC", book);
        compose = buildGUI("Compose.plist", composePage());
        field = compose->object<QLineEdit>("SMS: NewSMS Number Entry");
        popover = compose->object<QWidget>("New SMS:Contacts Selection View");
        inlinePicker = std::make_unique<ZQRSMSSelectContacts>(
            compose->object<QRV_Framework_CollectionView>("New SMS:Select Contacts"), nullptr,
            "New SMS:Label Contact Number", "New SMS:Label Contact Name", QString());
        // The handler gets a plain pointer to the picker, which the rig owns, so the picker is
        // made first and must outlive it.
        edit = std::make_unique<ZQRSMSSelectedContactsEdit>(field, inlinePicker.get(), popover);
        settle();
    }
    ~PickerRig() {
        // The handler goes before the picker it points to. The resets are explicit so that the
        // stored key is removed after these objects are gone, while status still exists.
        sheet.reset();
        edit.reset();
        inlinePicker.reset();
        // The root storage is shared beyond this rig, so an entry left here would be seen by the
        // next test.
        QRV_Framework_Root_Storage->removeObjectForKey(ZQR_SMSSelectContactsKey);
    }
    QStringList offered(ZQRSMSSelectContacts* picker) const {
        QStringList names;
        for (const QVariant& entry : picker->Offered())
            names << ZQRContacts_EntryName(entry.toMap());
        return names;
    }
    // The position in Offered() is used as the index in the collection view, so both must have the
    // same order. A name that is not offered gives -1 and fails here, but the calling test
    // continues.
    void choose(ZQRSMSSelectContacts* picker, const QString& name) {
        const QStringList names = offered(picker);
        const int index = int(names.indexOf(name));
        ASSERT_GE(index, 0) << name.toStdString();
        picker->CollectionView()->setSelectionIndexes({index});
        settle();
    }
    // Key events are used instead of setText(), because QLineEdit sends textEdited for a user's
    // typing but not for text set by code.
    void type(const QString& keys) {
        QTest::keyClicks(field, keys);
        settle();
    }

    // Declared first, so it is built before the other members and destroyed after them.
    StatusRig status;
    QRV_Framework_GUIObjectsRef compose;
    QLineEdit* field = nullptr;
    QWidget* popover = nullptr;
    std::unique_ptr<ZQRSMSSelectContacts> inlinePicker;
    std::unique_ptr<ZQRSMSSelectedContactsEdit> edit;
    std::unique_ptr<ZQRSMSSelectAllContacts> sheet;
};

TEST(ContactPicker, DigitsSharedByTwoContactsOfferBothAndChoosingReplacesOnlyTheEditedRecipient) {
    PickerRig rig;
    EXPECT_TRUE(rig.popover->isHidden());
    rig.type("1701234");
    EXPECT_EQ(rig.offered(rig.inlinePicker.get()), (QStringList{"Anna Berg", "Bert Ohm"}));
    EXPECT_FALSE(rig.popover->isHidden());
    rig.field->clear();
    rig.type("9");
    EXPECT_EQ(rig.offered(rig.inlinePicker.get()), QStringList{"Bert Ohm"});
    rig.field->clear();
    rig.type("77");
    EXPECT_TRUE(rig.popover->isHidden());

    // Two recipients; the second is being typed: choosing replaces it and keeps the first.
    rig.field->clear();
    rig.type("030555,1701234");
    // The second recipient gives 2 and the first gives 0 further down, so this value is not a
    // plain 0, 1 count of recipients.
    EXPECT_EQ(rig.edit->PosEdited(), 2);
    EXPECT_FALSE(rig.popover->isHidden());
    rig.choose(rig.inlinePicker.get(), "Anna Berg");
    EXPECT_EQ(rig.field->text(), "030555,01701234567");
    EXPECT_TRUE(rig.popover->isHidden());
    EXPECT_EQ(QRV::toInt64(QRV_Framework_Root_Storage->objectForKey(ZQRSMSEnableOnTextChanges_Key)), 1);

    // The first recipient edited: only it is replaced.
    rig.field->setCursorPosition(6);
    // The cursor stands behind the six digits of the first recipient, so this leaves
    // "03055,01701234567". Of the three contacts only Carl, 030555, holds 03055.
    QTest::keyClick(rig.field, Qt::Key_Backspace);
    settle();
    EXPECT_EQ(rig.edit->PosEdited(), 0);
    rig.choose(rig.inlinePicker.get(), "Carl Ek");
    // Carl's number brings back the deleted digit, so the text equals the earlier one and the
    // second recipient is untouched.
    EXPECT_EQ(rig.field->text(), "030555,01701234567");

    for (int scale : {1, 2}) {
        // Typed anew for each scale, so both pictures start from the same field and open pop-over.
        rig.field->clear();
        rig.type("1701");
        TestPicture(rig.compose->object<QWidget>("Compose"), "Contacts", "suggestions", scale);
    }
}

TEST(ContactPicker, APhonebookChangeLeavesTheFieldAsTheUserTypedIt) {
    PickerRig rig;
    // The second number is unfinished: 17 occurs in Anna's and Bert's numbers, so the pop-over is
    // open when the change arrives.
    rig.type("030555,17");
    // Storing a new time under this key stands for a phonebook change.
    QRV_Framework_Root_Storage->setObject(QRV_Clock::current().now(), "QRV Phonebook");
    settle();
    EXPECT_EQ(rig.field->text(), "030555,17");
    EXPECT_FALSE(rig.popover->isHidden());
}

TEST(ContactPicker, TheSheetShowsTheFieldsRecipientsAndWritesTheChosenOnesOnOK) {
    PickerRig rig;
    // 030555 is Carl's whole number, while 0301 belongs to no contact and must still count as a
    // recipient.
    rig.type("030555,0301");
    // Kept in the rig, so that its destructor removes the sheet even when an ASSERT ends the test
    // early.
    rig.sheet = std::make_unique<ZQRSMSSelectAllContacts>(rig.field);
    rig.sheet->OpenSelectContactsWindow();
    settle();
    const QRV_Framework_GUIObjectsRef& objects = rig.sheet->GUIObjects();
    ASSERT_TRUE(objects);
    auto* window = objects->object<QWidget>("Contacts All Selection Window");
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    ZQRSMSSelectContacts* picker = rig.sheet->SelectContacts();
    EXPECT_EQ(rig.offered(picker), (QStringList{"Anna Berg", "Bert Ohm", "Carl Ek"}));
    // Looks the row up at each call instead of keeping a pointer, and gives null when the checkbox
    // is not found. Before the search, 0 is Anna, 1 Bert and 2 Carl.
    const auto box = [&](int index) {
        return dynamic_cast<QRV_Button*>(picker->CollectionView()->itemAtIndex(index)->GUIObjects()->object(
            "SMS:Selected Contact Checkbox"));
    };
    ASSERT_TRUE(box(2));
    // The field's 030555 is Carl's number.
    EXPECT_TRUE(waitFor([&] { return box(2)->isChecked(); }));
    EXPECT_FALSE(box(0)->isChecked());
    auto* chosen = objects->object<QRV_Framework_CollectionView>("SMS: Selected Contacts List");
    ASSERT_TRUE(chosen);
    // The two are Carl and the bare number 0301.
    EXPECT_TRUE(waitFor([&] { return chosen->content().size() == 2; }));

    // Anna is checked, the typed 0301 taken away in the chosen list.
    box(0)->setChecked(true);
    // The box is set first and then passed to the picker's action, so the action finds the new
    // state.
    picker->GUIAction(box(0));
    EXPECT_TRUE(waitFor([&] { return chosen->content().size() == 3; }));
    // Anna was added at the end, so the typed number is still second. Its number is checked below
    // before it is removed.
    QRV_Framework_CollectionView_Item* typed = chosen->itemAtIndex(1);
    ASSERT_TRUE(typed);
    EXPECT_EQ(ZQRContacts_EntryNumber(typed->representedObject().toMap()), "0301");
    rig.sheet->SelectContacts();
    auto* remove =
        dynamic_cast<QWidget*>(typed->GUIObjects()->object("SMS Selected:Delete SMS Contact Button"));
    ASSERT_TRUE(remove);
    // The removal goes through the target set on the button itself, so this also proves that the
    // row's button is connected to an owner.
    QRV_Framework_GUIOwner* owner = qobject_cast<QRV_Framework_GUIOwner*>(QRV_Framework_GUI_Target(remove));
    ASSERT_TRUE(owner);
    owner->GUIAction(remove);
    EXPECT_TRUE(waitFor([&] { return chosen->content().size() == 2; }));

    // Searching in the sheet keeps what is chosen.
    auto* search = objects->object<QLineEdit>("SMS Contacts : Search");
    ASSERT_TRUE(search);
    QTest::keyClicks(search, "bert");
    settle();
    // Anna and Carl are now out of the offered list but remain chosen, which the text after OK
    // shows.
    EXPECT_EQ(rig.offered(picker), QStringList{"Bert Ohm"});
    for (int scale : {1, 2})
        TestPicture(window, "Contacts", "picker", scale);

    rig.sheet->GUIAction(objects->object("ContactsAll: OK Button"));
    EXPECT_FALSE(window->isVisible());
    // The order is that of choosing: Carl from the field, then Anna. The removed 0301 is gone.
    EXPECT_EQ(rig.field->text(), "030555,01701234567");

    // Cancel leaves the field alone.
    rig.sheet->OpenSelectContactsWindow();
    settle();
    // Something is changed before Cancel, since with nothing touched the field would read the same
    // after OK.
    box(0)->setChecked(false);
    picker->GUIAction(box(0));
    settle();
    rig.sheet->GUIAction(objects->object("ContactsAll: Cancel Button"));
    EXPECT_EQ(rig.field->text(), "030555,01701234567");
}

} // namespace ContactPickerTest
