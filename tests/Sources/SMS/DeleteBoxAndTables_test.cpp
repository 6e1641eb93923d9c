// The delete box (one pending request, shown below the control that asked and kept inside the window),
// deleting a stored message from the standard folders, the new-message table across passes and starts,
// and the draft prompt's sheet.
#include "Sources/SMS/SMSPanelTestKit.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "Modules/SMS/QRV_Framework_SMS_Folders.h"
#include "Sources/LowerPanel/SMS/ZQRSMSDelete.h"
#include "Sources/LowerPanel/SMS/ZQRSMSNewMessageTable.h"

using namespace SMSPanelTestKit;

QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);

namespace {

class RecordingTarget : public ZQRSMS_DeleteProtocol {
public:
    void ZQRSMS_Delete_Perform(const QVariantMap& request) override { performed << request; }
    QList<QVariantMap> performed;
};

QWidget* box() {
    return ZQR_GUIObject<QWidget>(QStringLiteral("SMS Delete Confirm Box"));
}

QString storeIn(const QStringList& folders, int type = 2) {
    QVariantMap record{{"Type", qint64(type)}, {"TP-UD", "x"}};
    const QString id = QRV_Framework_SMS_StoreMessage(record);
    for (const QString& folder : folders) {
        QRV_Framework_SMS_Folders::GetFolder_Create(folder, true);
        QRV_Framework_SMS_Folders::AddMessage_toFolder(id, folder);
    }
    return id;
}

} // namespace

TEST(SMSDeleteBox, OKPerformsOnlyTheLastRequestAndCancelNone) {
    PanelRig rig;
    QWidget* window = rig.showMainWindow();
    ASSERT_TRUE(window);
    QWidget* anchor = ZQR_GUIObject<QWidget>(ZQRNewSMSClass::NewSMSButton);
    ASSERT_TRUE(anchor && box());
    RecordingTarget target;

    ZQRSMS_OpenDelete(&target, {{"Delete Thread", "first"}}, "Delete the first?", anchor);
    ZQRSMS_OpenDelete(&target, {{"Delete Thread", "second"}}, "Delete the second?", anchor);
    EXPECT_FALSE(box()->isHidden());
    EXPECT_EQ(rig.string("SMS Delete Confirm Message"), "Delete the second?");
    EXPECT_EQ(ZQRSMS_GetDeleteData().value("Delete Thread"), "second");
    // Below the anchor's lower left corner, inside the window.
    const QPoint corner = anchor->mapTo(box()->parentWidget(), QPoint(0, anchor->height()));
    EXPECT_EQ(box()->geometry().topLeft().y(), corner.y());
    EXPECT_LE(box()->geometry().right(), box()->parentWidget()->width());
    EXPECT_EQ(box()->window(), window);
    for (int scale : {1, 2})
        TestPicture(window, QStringLiteral("SMS"), QStringLiteral("delete-box"), scale);
    rig.click("SMS: Delete Confirm Ok Button");
    ASSERT_EQ(target.performed.size(), 1);
    EXPECT_EQ(target.performed.first().value("Delete Thread"), "second");
    EXPECT_TRUE(box()->isHidden());
    EXPECT_FALSE(ZQRSMS_HasPendingDelete());

    ZQRSMS_OpenDelete(&target, {{"Delete Thread", "third"}}, "Delete the third?", anchor);
    rig.click("SMS: Delete Confirm Cancel Button");
    EXPECT_EQ(target.performed.size(), 1);
    EXPECT_TRUE(box()->isHidden());
    EXPECT_TRUE(ZQRSMS_GetDeleteData().isEmpty());

    // A target that goes away takes its request along.
    {
        RecordingTarget shortLived;
        ZQRSMS_OpenDelete(&shortLived, {{"Delete Thread", "gone"}}, "?", anchor);
    }
    EXPECT_FALSE(ZQRSMS_HasPendingDelete());
    EXPECT_TRUE(box()->isHidden());
}

TEST(SMSDeleteBox, AdjustViewMovesTheViewInsideItsParentWithoutResizingIt) {
    const struct {
        QRectF frame; // y up, in the parent of 200 x 100
        QPointF origin;
    } cases[] = {
        {{20, 10, 80, 40}, {20, 10}},   // inside: stays
        {{20, -30, 80, 40}, {20, 0}},   // below the bottom edge: up
        {{20, 80, 80, 40}, {20, 60}},   // above the top edge: down
        {{150, 10, 80, 40}, {120, 10}}, // right edge: left
        {{-5, 10, 80, 40}, {0, 10}},    // left edge: right
        {{170, -20, 80, 40}, {120, 0}}, // a corner: both
        {{10, -10, 80, 140}, {10, 0}},  // taller than the parent: its bottom edge inside
    };
    for (const auto& c : cases) {
        QWidget parent;
        parent.resize(200, 100);
        auto* view = new QWidget;
        QRV_Geometry::setFrame(view, c.frame);
        QRV_Geometry::addSubview(&parent, view);
        AdjustView(view);
        const QRectF frame = QRV_Geometry::frame(view);
        EXPECT_EQ(frame.topLeft(), c.origin) << c.frame.x() << "," << c.frame.y();
        EXPECT_EQ(frame.size(), c.frame.size());
    }
}

TEST(SMSDeleteMessage, LeavesTheStandardFoldersAndTheStoreOnlyWhenNoFolderHoldsIt) {
    PanelRig rig;
    const QString sent = storeIn({"Sent"});
    const QString kept = storeIn({"Sent", "Inbox", "Holiday"});
    ZQRSMS_DeleteMessage(sent);
    EXPECT_FALSE(QRV_Framework_SMS_GetMessage(sent));
    ZQRSMS_DeleteMessage(kept);
    ASSERT_TRUE(QRV_Framework_SMS_GetMessage(kept));
    for (const QString& folder : QRV_Framework_SMS_SpecialFolders)
        EXPECT_FALSE(QRV_Framework_SMS_GetFolder(folder) &&
                     QRV_Framework_SMS_GetFolder(folder)->hasChild(kept))
            << folder.toStdString();
    EXPECT_TRUE(QRV_Framework_SMS_GetFolder("Holiday")->hasChild(kept));
}

TEST(SMSNewMessageTable, MarksStayUntilSelectedAndFollowDeletions) {
    PanelRig rig;
    const auto stored = [] {
        return QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
            ->objectForKey(ZQRSMS_NewMessageTable_Key)
            .toMap();
    };
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("1701234567"));
    // The first pass over an existing store: every conversation is new, a received message and its reply
    // alike.
    ZQRSMS_AddNewMessage("1.0.1", "1701234567");
    ZQRSMS_AddNewMessage("1.0.2", "1701234567");
    ZQRSMS_AddNewMessage("1.0.3", "301234");
    ZQRSMS_AddMessagesComplete();
    EXPECT_TRUE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_TRUE(ZQRSMS_CheckNewMessage("301234"));
    EXPECT_EQ(stored().keys(), QStringList({"1701234567", "301234"}));

    // Selecting a conversation clears its mark and stores the table at once.
    ZQRSMS_ResetNewMessage("1701234567");
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_FALSE(stored().value("1701234567").toMap().contains(ZQRSMS_NewMessageIndicator_Key));

    // The next pass: a message seen before is not new; a new one marks its conversation again; a
    // message gone leaves the table, and a conversation with nothing left and no mark goes.
    ZQRSMS_ResetNewMessage("301234");
    ZQRSMS_AddNewMessage("1.0.1", "1701234567");
    ZQRSMS_AddNewMessage("1.0.2", "1701234567");
    ZQRSMS_AddMessagesComplete();
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_FALSE(stored().contains("301234"));
    ZQRSMS_AddNewMessage("1.0.2", "1701234567");
    ZQRSMS_AddNewMessage("1.0.4", "1701234567");
    ZQRSMS_AddMessagesComplete();
    EXPECT_TRUE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_EQ(QStringList(stored().value("1701234567").toMap().keys()),
              QStringList({"1.0.2", "1.0.4", ZQRSMS_NewMessageIndicator_Key}));

    // The next start reads the marks from the store.
    _ZQRSMS_NewMessageTable_Reset();
    EXPECT_TRUE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("301234"));
}

TEST(SMSNewMessageTable, APassOverJustTheNewMessagesKeepsTheOthersAndTheNextWholePassStillDropsTheGone) {
    PanelRig rig;
    const auto ids = [](const QString& key) {
        QStringList all = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
                              ->objectForKey(ZQRSMS_NewMessageTable_Key)
                              .toMap()
                              .value(key)
                              .toMap()
                              .keys();
        all.removeAll(ZQRSMS_NewMessageIndicator_Key);
        return all;
    };
    ZQRSMS_AddNewMessage("1.0.1", "1701234567");
    ZQRSMS_AddNewMessage("1.0.2", "301234");
    ZQRSMS_AddMessagesComplete();
    ZQRSMS_ResetNewMessage("1701234567");
    ZQRSMS_ResetNewMessage("301234");

    // A message just stored: its conversation is marked, no other entry is lost.
    ZQRSMS_AddNewMessage("1.0.3", "1701234567");
    ZQRSMS_AddSomeMessagesComplete();
    EXPECT_TRUE(ZQRSMS_CheckNewMessage("1701234567"));
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("301234"));
    EXPECT_EQ(ids("1701234567"), QStringList({"1.0.1", "1.0.3"}));
    EXPECT_EQ(ids("301234"), QStringList({"1.0.2"}));

    // A second such pass starts from the whole table again.
    ZQRSMS_AddNewMessage("1.0.4", "301234");
    ZQRSMS_AddSomeMessagesComplete();
    EXPECT_EQ(ids("1701234567"), QStringList({"1.0.1", "1.0.3"}));
    EXPECT_EQ(ids("301234"), QStringList({"1.0.2", "1.0.4"}));

    // A whole pass that no longer meets 1.0.1 and 1.0.4 (deleted) drops them.
    ZQRSMS_AddNewMessage("1.0.2", "301234");
    ZQRSMS_AddNewMessage("1.0.3", "1701234567");
    ZQRSMS_AddMessagesComplete();
    EXPECT_EQ(ids("1701234567"), QStringList({"1.0.3"}));
    EXPECT_EQ(ids("301234"), QStringList({"1.0.2"}));
}

TEST(SMSNewMessageTable, ATableFromAFileOfTheWrongShapeCountsAsNone) {
    PanelRig rig;
    QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global)
        ->setObject(QVariantMap{{"301234", "not a dictionary"}, {"1701234567", QVariantMap{{"1.0.1", true}}}},
                    ZQRSMS_NewMessageTable_Key);
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("301234"));
    ZQRSMS_AddNewMessage("1.0.1", "1701234567");
    ZQRSMS_AddMessagesComplete();
    EXPECT_FALSE(ZQRSMS_CheckNewMessage("1701234567"));
}

TEST(SMSDraftPrompt, OKKeepsTheDraftAndCancelClosesWithout) {
    PanelRig rig;
    ASSERT_TRUE(rig.showMainWindow());
    ZQRNewSMSClass* compose = rig.compose();
    ZQRSMSSaveDraftMessageWindow* prompt = compose->SaveDraftMessageWindow();
    const auto drafts = [] {
        int count = 0;
        const auto messages = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages);
        for (const QString& id : messages->GetChildrenKeys())
            count += QRV::toInt64(messages->GetNode(id)->objectForKey("Type"), -1) == 1;
        return count;
    };

    compose->OpenNewSMS();
    compose->NumberField()->setText("0301234");
    compose->TextField()->setPlainText("Half a thought");
    prompt->OpenSaveDraftMessageWindow();
    auto* sheet = prompt->objects()->object<QWidget>(ZQRSMSSaveDraftMessageWindow::SheetName);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    for (int scale : {1, 2})
        TestPicture(sheet, QStringLiteral("SMS"), QStringLiteral("draft-prompt"), scale);
    qobject_cast<QAbstractButton*>(prompt->objects()->object(ZQRSMSSaveDraftMessageWindow::OKButton))
        ->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(compose->IsOpen);
    EXPECT_EQ(drafts(), 1);

    compose->OpenNewSMS();
    compose->TextField()->setPlainText("Thrown away");
    prompt->OpenSaveDraftMessageWindow();
    qobject_cast<QAbstractButton*>(prompt->objects()->object(ZQRSMSSaveDraftMessageWindow::CancelButton))
        ->click();
    EXPECT_FALSE(sheet->isVisible());
    EXPECT_FALSE(compose->IsOpen);
    EXPECT_EQ(drafts(), 1);
}
