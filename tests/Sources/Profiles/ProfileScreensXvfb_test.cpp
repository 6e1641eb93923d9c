// The profile group as a person sees it, on the X server of the test: the table, the form in its three
// edit modes and the credentials sheet, each laid out inside its page (nothing cut off or overlapping
// another control) and written to PNG files in the test's folder, or in QRV_PROFILE_SHOTS when that names
// a folder, for looking at; at the scale the run was started with (QT_SCALE_FACTOR=2 for 200 %).
#include "Sources/Profiles/ProfilesTestKit.h"

#include <QtCore/QDir>
#include <QtGui/QPixmap>

namespace ProfileScreensTest {

QRV_GUI_TEST_ENVIRONMENTS();

using namespace ProfilesTestKit;

QString shotPath(const QString& name) {
    const QString folder = qEnvironmentVariableIsSet("QRV_PROFILE_SHOTS")
                               ? qEnvironmentVariable("QRV_PROFILE_SHOTS")
                               : QDir::tempPath();
    const QString scale =
        qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR") : "1";
    return folder + "/profiles-" + name + "-x" + scale + ".png";
}

// The visible controls of the page, each inside it, and no two of the entries, buttons or boxes on
// top of each other.
void expectLaidOut(QWidget* page) {
    ASSERT_NE(page, nullptr);
    const QRect bounds = page->rect();
    QList<QWidget*> controls;
    for (QWidget* child : page->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(page) || child->objectName().isEmpty() ||
            child->objectName().startsWith("qt_"))
            continue;
        const QRect frame(child->mapTo(page, QPoint(0, 0)), child->size());
        EXPECT_TRUE(bounds.contains(frame)) << child->objectName().toStdString() << " leaves its page";
        if (child->inherits("QLineEdit") || child->inherits("QAbstractButton") ||
            child->inherits("QComboBox"))
            controls << child;
    }
    for (int i = 0; i < controls.size(); ++i)
        for (int j = i + 1; j < controls.size(); ++j) {
            const QRect a(controls[i]->mapTo(page, QPoint(0, 0)), controls[i]->size());
            const QRect b(controls[j]->mapTo(page, QPoint(0, 0)), controls[j]->size());
            EXPECT_FALSE(a.intersects(b)) << controls[i]->objectName().toStdString() << " overlaps "
                                          << controls[j]->objectName().toStdString();
        }
}

TEST(ProfileScreensXvfb, TheTableTheFormAndTheSheetAreLaidOutAndShot) {
    EditorRig rig;
    writeProfilesFile(
        {QVariantMap{{"Profile ID", "00000000000000e1"},
                     {"Name", "Home"},
                     {"GPRS", QVariantMap{{"APN", "home.example"},
                                          {"User", "me"},
                                          {"Password", "pw"},
                                          {"DNS", QVariantList{"192.0.2.53", "192.0.2.54"}},
                                          {"ZQR Profile UseProxyCheckbox", true},
                                          {"HTTP Proxy", "proxy.example:8080"}}}},
         // Enough rows for the table to scroll.
         QVariantMap{{"Profile ID", "00000000000000e3"}, {"Name", "Office"}, {"GPRS", QVariantMap{}}},
         QVariantMap{{"Profile ID", "00000000000000e4"}, {"Name", "Travel"}, {"GPRS", QVariantMap{}}}});
    rig.start();
    QWidget* group = ZQR_GUIObject<QWidget>("Settings Profile Subpanel");
    ASSERT_NE(group, nullptr);
    QWidget* window = group->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 10000));
    // The settings panel shows the profile group.
    rig.subpanel->MakeActive();
    QTest::qWait(50);

    expectLaidOut(ZQR_GUIObject<QWidget>("Connection Profile List Page"));
    // The active profile's row is scrolled into sight.
    QRV_Framework_GUI_Listview* table = rig.editor->ProfilesTable();
    ASSERT_NE(table, nullptr);
    const int active = rig.tableNames().indexOf("Nordwelle Mobil Data");
    ASSERT_GE(active, 3);
    EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(table->model()->index(active, 0))));
    EXPECT_TRUE(group->grab().save(shotPath("table")));
    if (auto* settings = ZQR_GUIObject<QWidget>("Settings Panel")) {
        EXPECT_TRUE(settings->grab().save(shotPath("settings")));
    }

    ASSERT_TRUE(rig.editor->SelectProfileInList("00000000000000e1"));
    rig.clickAndRun("ZQR Profile Editor: Edit Profile Button");
    ASSERT_EQ(rig.editor->GetEditMode(), ZQR_Profile_Editor::EditModeProfile);
    QTest::qWait(20);
    expectLaidOut(ZQR_GUIObject<QWidget>("Connection Profile Editor Page"));
    EXPECT_TRUE(group->grab().save(shotPath("form-edit")));
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: APN Entry"));

    rig.clickAndRun("ZQR Profile Editor: Discard Profile Changes Button");
    rig.clickAndRun("ZQR Profile Editor: New Profile Button");
    ASSERT_TRUE(rig.editor->IsNewProfile());
    QTest::qWait(20);
    EXPECT_TRUE(group->grab().save(shotPath("form-new")));
    rig.clickAndRun("ZQR Profile Editor: Discard Profile Changes Button");

    // Credentials only: the user and password entries, nothing else.
    rig.editor->DisplayProfile(std::nullopt);
    rig.editor->SwitchToEditMode(true);
    rig.editor->SetEditMode(ZQR_Profile_Editor::EditModeCredentials);
    QTest::qWait(20);
    EXPECT_TRUE(rig.enabled("ZQR Profile Editor: User Entry"));
    EXPECT_FALSE(rig.enabled("ZQR Profile Editor: APN Entry"));
    EXPECT_FALSE(rig.enabled("ZQR Profile Editor: Display Name Entry"));
    EXPECT_TRUE(group->grab().save(shotPath("form-credentials")));
    rig.editor->DiscardProfileChanges();

    QRV_Framework_Preferences->setObject(rig.idOf("Home"), QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    rig.settle();
    rig.editor->GetProfileList()->StoreProfile(QVariantMap{{"Profile ID", "00000000000000e2"},
                                                           {"Name", "Ask"},
                                                           {"AskCredentials", true},
                                                           {"GPRS", QVariantMap{{"APN", "ask.example"}}}});
    EXPECT_FALSE(rig.editor->GetProfile("00000000000000e2"));
    ProfileKeysWindow* sheet = rig.editor->GetProfileWindow();
    ASSERT_TRUE(sheet && sheet->IsOpen());
    QWidget* sheetWindow = sheet->GetGUIObjects()->object<QWidget>("Profile Keys: Sheet");
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheetWindow, 10000));
    expectLaidOut(sheetWindow);
    EXPECT_TRUE(sheetWindow->grab().save(shotPath("sheet")));
    sheet->CloseDialog();
}

} // namespace ProfileScreensTest
