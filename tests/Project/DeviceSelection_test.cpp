// Device selection as the project object does it on thread "Main": modem nodes come and go under
// "/Modems", "Current Modem" follows, and "Current Modem Changed" follows once the project has switched.
#include "ProjectTestKit.h"

#include "AT/QRV_Framework_Modem.h"

#include <gtest/gtest.h>

namespace {

class SelectionProject : public QRV_Framework_Project {
public:
    bool veto = false;
    int willChangeCalls = 0;
    QStringList changes;   // "Current Modem Changed" after each switch ("-" for none)

    bool QRV_Framework_Project_DeviceWillChange() override {
        ++willChangeCalls;
        return !veto;
    }
    void QRV_Framework_Project_DeviceChanged() override {
        QRV_Framework_Project::QRV_Framework_Project_DeviceChanged();
        const QVariant changed = ModemStorage()->objectForKey("Current Modem Changed");
        changes << (changed.isValid() ? changed.toString() : QStringLiteral("-"));
    }
};

QVariant changed() { return QRV_Framework_Storage::Class_GetNode("/Modems")->objectForKey("Current Modem Changed"); }

// Waits until both keys hold the path (absent for a null path) and the project has switched to it.
bool settlesOn(SelectionProject& project, const QString& path) {
    const QVariant expected = path.isNull() ? QVariant() : QVariant(path);
    return QTest::qWaitFor(
        [&] {
            return QRV::equal(storedCurrentModem(), expected) && QRV::equal(changed(), expected) &&
                   project.CurrentModem().Path == path;
        },
        5000);
}

void addModem(const char* name) { QRV_Framework_Storage::Class_CreateNode(QString("/Modems/") + name); }
void removeModem(const char* name) { QRV_Framework_Storage::Class_RemoveNode(QString("/Modems/") + name); }

} // namespace

TEST(DeviceSelection, FollowsTheModemNodes) {
    ProjectTestKit<SelectionProject> kit;
    bool done = false;
    const bool ran = kit.run([&](SelectionProject& project) {
        // No modem at start: the project is told once that there is none.
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.changes.size() == 1; }, 5000));
        EXPECT_EQ(project.changes, QStringList{"-"});
        EXPECT_FALSE(storedCurrentModem().isValid());
        EXPECT_EQ(project.CurrentModem().Storage, nullptr);

        // The first modem becomes current; the project holds its node.
        addModem("00000001");
        EXPECT_TRUE(settlesOn(project, "/Modems/00000001"));
        EXPECT_EQ(project.CurrentModem().Storage, QRV_Framework_Storage::Class_GetNode("/Modems/00000001"));
        EXPECT_EQ(QRV_Framework_GetModem(), project.CurrentModem().Storage);   // the main thread's AT target

        // A second modem changes nothing.
        addModem("00000002");
        QTest::qWait(100);
        EXPECT_EQ(storedCurrentModem(), QVariant("/Modems/00000001"));
        EXPECT_EQ(project.changes.size(), 2);

        // The current one goes: the other takes its place.
        removeModem("00000001");
        EXPECT_TRUE(settlesOn(project, "/Modems/00000002"));
        EXPECT_EQ(project.CurrentModem().Storage, QRV_Framework_Storage::Class_GetNode("/Modems/00000002"));

        // With the veto, the old selection stays, even though its node has gone.
        addModem("00000003");
        project.veto = true;
        const int asked = project.willChangeCalls;
        removeModem("00000002");
        EXPECT_TRUE(QTest::qWaitFor([&] { return project.willChangeCalls > asked; }, 5000));
        QTest::qWait(100);
        EXPECT_EQ(storedCurrentModem(), QVariant("/Modems/00000002"));
        EXPECT_EQ(changed(), QVariant("/Modems/00000002"));

        // Without it, the next look at the modems moves on.
        project.veto = false;
        addModem("00000004");
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QString path = project.CurrentModem().Path;
                return (path == "/Modems/00000003" || path == "/Modems/00000004") && QRV::equal(changed(), storedCurrentModem());
            },
            5000));

        // None left: both keys go and the project has no modem.
        removeModem("00000003");
        removeModem("00000004");
        EXPECT_TRUE(settlesOn(project, QString()));
        EXPECT_EQ(project.CurrentModem().Storage, nullptr);
        EXPECT_EQ(QRV_Framework_GetModem(), nullptr);

        // Two quick changes: the first notification arrives after the second value is stored and is
        // ignored. A path whose node does not exist leaves the project with the path and no node.
        const int switches = project.changes.size();
        QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode("/Modems");
        modems->setObject(QString("/Modems/first"), "Current Modem");
        modems->setObject(QString("/Modems/second"), "Current Modem");
        EXPECT_TRUE(settlesOn(project, "/Modems/second"));
        QTest::qWait(100);
        EXPECT_EQ(project.changes.size(), switches + 1);
        EXPECT_EQ(project.CurrentModem().Storage, nullptr);

        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(done);
}

TEST(Project, WasLaunchedOnlyForExactlyYes) {
    struct Case {
        const char* value;   // nullptr: unset
        bool expected;
    } cases[] = {{"yes", true}, {nullptr, false}, {"YES", false}, {"Yes", false}, {"yes ", false}, {"yesno", false}, {"", false}};
    for (const Case& c : cases) {
        if (c.value) setenv("QRV Was Launched", c.value, 1);
        else unsetenv("QRV Was Launched");
        EXPECT_EQ(QRV_Framework_Project::WasLaunched(), c.expected) << (c.value ? c.value : "(unset)");
    }
    unsetenv("QRV Was Launched");
}
