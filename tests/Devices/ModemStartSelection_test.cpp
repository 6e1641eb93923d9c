// Device selection follows the modem start and the unplug: modems over the modem simulator become the
// current modem and give way to each other as they are plugged and unplugged, with the project object
// running as thread "Main".
#include "ModemStartTestKit.h"
#include "Project/ProjectTestKit.h"

#include "Devices/QRV_Framework_ModemStart.h"
#include "Devices/QRV_Framework_ModemThreads_RegisterClasses.h"
#include "support/ModemSimulator.h"
#include "support/ModemThreadTestRig.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class SelectionProject : public QRV_Framework_Project {};

QString currentModemPath() {
    const QRV_Framework_StorageRef modems = QRV_Framework_Storage::Class_GetNode("/Modems");
    return modems ? modems->objectForKey("Current Modem").toString() : QString();
}

bool settlesOn(SelectionProject& project, const QString& path) {
    return QTest::qWaitFor([&] { return currentModemPath() == path && project.CurrentModem().Path == path; }, 10000);
}

} // namespace

TEST(ModemStartSelection, CurrentModemFollowsPlugAndUnplug) {
    ProjectTestKit<SelectionProject> kit;
    QRV_Framework_ModemThreads_RegisterClasses();
    bool done = false;
    const bool ran = kit.run([&](SelectionProject& project) {
        auto first = std::make_unique<Modem>(QStringLiteral("USB 12d1:1001 (1:2)"));
        auto second = std::make_unique<Modem>(QStringLiteral("USB 12d1:1001 (1:3)"));
        EXPECT_TRUE(first->start());
        EXPECT_TRUE(settlesOn(project, first->path()));
        EXPECT_TRUE(second->start());
        QTest::qWait(100);
        EXPECT_EQ(currentModemPath(), first->path());

        // The current modem goes: the other one takes its place; then none is left.
        QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(first->record);
        EXPECT_TRUE(settlesOn(project, second->path()));
        QRV_Framework_ModemStart::QRV_Framework_Thread_Modem_Unplugged(second->record);
        EXPECT_TRUE(settlesOn(project, QString()));
        EXPECT_EQ(project.CurrentModem().Storage, nullptr);

        first.reset();
        second.reset();
        done = true;
        kit.application().terminate();
    });
    EXPECT_TRUE(ran);
    EXPECT_TRUE(done);
}
