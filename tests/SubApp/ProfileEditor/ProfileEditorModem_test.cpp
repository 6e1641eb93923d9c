// The framework's profile editor window in the running project (thread "Main" and its device selection):
// the predefined profiles it offers follow the current modem's SIM ("QRV CIMI") through the bundle's
// network tables, a change of the current modem moves it to the new modem's SIM and away from the old
// one's, and "QRV Active Profile" changed elsewhere is shown at once.
#include "SubApp/ProfileEditor/QRV_Framework_Profile_Editor.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Project/ProjectTestKit.h"

#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace profile_editor_modem_test {

class EditorProject : public QRV_Framework_Project {};

using List = _QRV_Framework_ProfileEditor_ProfileList;

const QString kModems = QStringLiteral("/Modems");

QString name(const char* shortName) {
    return QStringLiteral("QRV Profile Editor: ") + QLatin1String(shortName);
}

// The editor's window with the current modem as the project chose it; modem nodes are made and removed
// as the device layer would.
class Window {
public:
    explicit Window(QRV_Framework_Profile_Editor_Protocol* delegate = nullptr) {
        editor = QRV_Framework_Profile_Editor::OpenWindow(delegate);
        EXPECT_TRUE(editor);
    }
    template <class T = QWidget> T* control(const char* shortName) const {
        return editor->GetGUIObjects()->object<T>(name(shortName));
    }
    QComboBox* profiles() const { return control<QComboBox>("Profiles Dropdown"); }
    QStringList titles() const {
        QStringList found;
        for (int i = 0; i < profiles()->count(); ++i)
            found << profiles()->itemText(i);
        return found;
    }
    QStringList ids() const {
        QStringList found;
        for (int i = 0; i < profiles()->count(); ++i)
            found << profiles()->itemData(i).toString();
        return found;
    }
    bool waitForTitles(const QStringList& wanted) const {
        return QTest::qWaitFor([&] { return titles() == wanted; }, 10000);
    }
    QString activeText() const {
        return control<QRV_Framework_GUI_TextView>("Active Profile Text")->string();
    }

    std::unique_ptr<QRV_Framework_Profile_Editor> editor;
};

QRV_Framework_StorageRef addModem(const QString& leaf) {
    return QRV_Framework_Storage::Class_CreateNode(kModems + QLatin1Char('/') + leaf);
}

// Waits until the project has made the node the current modem and said so.
bool becomesCurrent(const QRV_Framework_StorageRef& modem) {
    const QString path = modem ? modem->GetPath() : QString();
    return QTest::qWaitFor(
        [&] {
            const QVariant changed =
                QRV_Framework_Storage::Class_GetNode(kModems)->objectForKey("Current Modem Changed");
            return QRV_Framework_GetModem() == modem &&
                   (path.isNull() ? !changed.isValid() : changed == QVariant(path));
        },
        10000);
}

// Runs the scenario in the project's event loop (thread "Main", as in the program) and ends it.
template <class F> void runInProject(F scenario) {
    ProjectTestKit<EditorProject> kit;
    EXPECT_TRUE(kit.runToEnd([&](EditorProject&) { scenario(); }));
}

const QStringList kProjectTable = {"Nordwelle Mobil Data", "Elbnetz Business"};

// The predefined profiles follow the SIM of the current modem; the user's profiles stay after them.
TEST(ProfileEditorModem, ThePredefinedProfilesFollowTheSIMOfTheCurrentModem) {
    struct Row {
        const char* what;
        QVariant imsi; // absent: the SIM's IMSI is not known (yet)
        QStringList offered;
        QStringList ids;
    };
    const Row rows[] = {
        {"no IMSI known: the whole project table",
         QVariant(),
         kProjectTable,
         {"QRV ID: Default 26201:Nordwelle Mobil Data", "QRV ID: Default 2620310:Elbnetz Business"}},
        {"a SIM of the project's own network",
         "262011234567890",
         {"Nordwelle Mobil Data"},
         {"QRV ID: Default 26201:Nordwelle Mobil Data"}},
        {"the longer prefix of the project table wins",
         "262031012345678",
         {"Elbnetz Business"},
         {"QRV ID: Default 2620310:Elbnetz Business"}},
        {"a network of the family table", "262039912345678", {"Elbnetz"}, {"QRV ID: Default 26203:Elbnetz"}},
        {"a prefix with two profiles offers both",
         "250011234567890",
         {QStringLiteral("Волна Связь"), QStringLiteral("Волна Связь (контракт)")},
         {QStringLiteral("QRV ID: Default 25001:Волна Связь"),
          QStringLiteral("QRV ID: Default 25001:Волна Связь (контракт)")}},
        {"a SIM whose network has no profile offers none", "001019876543210", {}, {}},
        {"an empty IMSI counts as unknown", "", kProjectTable, {}},
        {"the IMSI gone again", QVariant(), kProjectTable, {}},
    };
    runInProject([&] {
        {
            auto list = List::init();
            ASSERT_TRUE(list->StoreProfile({{"Profile ID", "00000000000000e1"},
                                            {"Name", "Mine"},
                                            {"GPRS", QVariantMap{{"APN", "mine"}}}}));
        }
        const QRV_Framework_StorageRef modem = addModem("Modem A");
        ASSERT_TRUE(becomesCurrent(modem));
        Window window;
        for (const Row& row : rows) {
            SCOPED_TRACE(row.what);
            if (row.imsi.isValid())
                modem->setObject(row.imsi, QRV_Framework_SIM_CIMI_Key);
            else
                modem->removeObjectForKey(QRV_Framework_SIM_CIMI_Key);
            ASSERT_TRUE(window.waitForTitles(row.offered + QStringList{"Mine"}))
                << window.titles().join(" | ").toStdString();
            if (!row.ids.isEmpty()) {
                EXPECT_EQ(window.ids().mid(0, row.ids.size()), row.ids);
            }
            EXPECT_EQ(window.ids().last(), "00000000000000e1");
        }
    });
}

// A change of the current modem moves the editor to the new modem's SIM; the old modem's SIM changes
// nothing any more. Without a modem the whole table is offered.
TEST(ProfileEditorModem, AnotherCurrentModemBringsItsOwnSIMAndTheOldOneIsNoLongerFollowed) {
    runInProject([&] {
        const QRV_Framework_StorageRef first = addModem("Modem A");
        first->setObject(QStringLiteral("262011234567890"), QRV_Framework_SIM_CIMI_Key);
        ASSERT_TRUE(becomesCurrent(first));
        Window window;
        ASSERT_TRUE(window.waitForTitles({"Nordwelle Mobil Data"}));

        const QRV_Framework_StorageRef second = addModem("Modem B");
        second->setObject(QStringLiteral("262031012345678"), QRV_Framework_SIM_CIMI_Key);
        QRV_Framework_Storage::Class_GetNode(kModems)->setObject(second->GetPath(), "Current Modem");
        ASSERT_TRUE(becomesCurrent(second));
        EXPECT_TRUE(window.waitForTitles({"Elbnetz Business"}));

        // The first modem's SIM is changed, then the second's: only the second one's change is shown.
        first->setObject(QStringLiteral("262039912345678"), QRV_Framework_SIM_CIMI_Key);
        second->setObject(QStringLiteral("262011234567890"), QRV_Framework_SIM_CIMI_Key);
        EXPECT_TRUE(window.waitForTitles({"Nordwelle Mobil Data"}));
        QTest::qWait(100);
        EXPECT_EQ(window.titles(), QStringList{"Nordwelle Mobil Data"});

        QRV_Framework_Storage::Class_RemoveNode(first->GetPath());
        QRV_Framework_Storage::Class_RemoveNode(second->GetPath());
        ASSERT_TRUE(becomesCurrent(nullptr));
        EXPECT_TRUE(window.waitForTitles(kProjectTable));
    });
}

// "QRV Active Profile" written by someone else (another editor, the application's settings) is shown at
// once; an active profile that the new SIM no longer offers gives way to the initial one, which becomes
// the active profile; an edit in progress keeps its fields and its profile through a SIM change.
TEST(ProfileEditorModem, TheActiveProfileFollowsThePreferenceAndTheSIM) {
    runInProject([&] {
        {
            auto list = List::init();
            ASSERT_TRUE(list->StoreProfile({{"Profile ID", "00000000000000f1"},
                                            {"Name", "Office"},
                                            {"GPRS", QVariantMap{{"APN", "office"}}}}));
        }
        const QRV_Framework_StorageRef modem = addModem("Modem A");
        ASSERT_TRUE(becomesCurrent(modem));
        QRV_Framework_Preferences->setObject(QStringLiteral("QRV ID: Default 2620310:Elbnetz Business"),
                                             "QRV Active Profile");
        Window window;
        ASSERT_TRUE(window.waitForTitles(kProjectTable + QStringList{"Office"}));
        EXPECT_EQ(window.activeText(), "Elbnetz Business");

        QRV_Framework_Preferences->setObject(QStringLiteral("00000000000000f1"), "QRV Active Profile");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.activeText() == "Office"; }, 10000));
        QRV_Framework_Preferences->setObject(QStringLiteral("QRV ID: Default 2620310:Elbnetz Business"),
                                             "QRV Active Profile");
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.activeText() == "Elbnetz Business"; }, 10000));

        // A SIM of the other network: its profile is the initial choice and becomes the active one.
        modem->setObject(QStringLiteral("262011234567890"), QRV_Framework_SIM_CIMI_Key);
        ASSERT_TRUE(window.waitForTitles({"Nordwelle Mobil Data", "Office"}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return window.activeText() == "Nordwelle Mobil Data"; }, 10000));
        EXPECT_EQ(QRV_Framework_Preferences->objectForKey("QRV Active Profile").toString(),
                  "QRV ID: Default 26201:Nordwelle Mobil Data");

        // Editing "Office" while the SIM changes: the typed text and the edited profile survive the reload.
        window.profiles()->setCurrentIndex(window.profiles()->findText("Office"));
        window.editor->GUIAction(window.profiles());
        window.control<QAbstractButton>("Edit Profile Button")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.editor->IsEditMode(); }, 5000));
        auto* apn = window.control<QLineEdit>("APN Entry");
        apn->selectAll();
        QTest::keyClicks(apn, "office.new");
        modem->setObject(QStringLiteral("001019876543210"), QRV_Framework_SIM_CIMI_Key);
        ASSERT_TRUE(window.waitForTitles({"Office"}));
        EXPECT_TRUE(window.editor->IsEditMode());
        EXPECT_EQ(apn->text(), "office.new");
        window.control<QAbstractButton>("Save Profile Changes Button")->click();
        EXPECT_FALSE(window.editor->IsEditMode());
        const QVariantList stored = List::init()->GetProfiles();
        ASSERT_EQ(stored.size(), 1) << "the edit replaced its own record";
        EXPECT_EQ(stored.at(0).toMap().value("Profile ID"), "00000000000000f1");
        EXPECT_EQ(stored.at(0).toMap().value("GPRS").toMap().value("APN"), "office.new");
    });
}

} // namespace profile_editor_modem_test
