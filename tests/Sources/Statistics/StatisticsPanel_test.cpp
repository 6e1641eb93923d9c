// The statistics panel over the shipped main window set and a connection history on disk: the period
// views count home and roaming connections by their data class (WLAN in neither), a connection that began
// before the restart day counts in the period in which it ended, the restart day goes to the threshold
// settings and comes back from them, and the session view follows the running modem connection.
#include "Core/QRV_Framework_Configuration.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Modules/Threshold/QRV_Framework_Module_Threshold.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Sources/LowerPanel/Help/ZQRHelpPanelClass.h"
#include "Sources/LowerPanel/Statistics/ZQRActiveSessionViewClass.h"
#include "Sources/LowerPanel/Statistics/ZQRHistoryQuery.h"
#include "Sources/LowerPanel/Statistics/ZQRPeriodStatsViewClass.h"
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "support/FrameworkTestThread.h"
#include "support/QtTestSupport.h"
#include "support/TestLogCapture.h"

#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"

#include <QtCore/QTimeZone>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

#include <gtest/gtest.h>

#include <functional>

namespace statistics_panel_test {

QRV_GUI_TEST_ENVIRONMENTS();
using namespace MainWindowTestKit;
using History = QRV_Framework_ConnectionHistory;

// 15 May 2025, noon UTC (the tests' local time is UTC).
const QDateTime kNow(QDate(2025, 5, 15), QTime(12, 0), QTimeZone::utc());

QVariantMap entry(const QDateTime& start, qint64 seconds, qint64 in, qint64 out, const char* dataClass) {
    QVariantMap e{
        {"Start Time", start}, {"End Time", start.addSecs(seconds)}, {"BytesIn", in}, {"BytesOut", out}};
    if (dataClass) e.insert("Data Class", QString::fromLatin1(dataClass));
    return e;
}

// The window set, a manual clock at kNow, and a history thread over the given file contents.
class StatisticsRig : public StatusRig {
public:
    explicit StatisticsRig(const QVariantMap& history) {
        clock = std::make_shared<QRV_ManualClock>(kNow);
        QRV_Clock::install(clock);
        project->BecomeMainThread();
        const QString path = QRV_Framework_UserFilePath(QRV_Framework_ConnectionHistory_FileName);
        EXPECT_FALSE(path.isEmpty());
        EXPECT_TRUE(History::SaveHistory(path, history));
        EXPECT_TRUE(History::QRV_Framework_Init());
    }
    ~StatisticsRig() {
        panel.reset();
        History::_Reset();
        QRV_Clock::install(nullptr);
    }
    ZQRStatisticsPanelClass* make() {
        panel.reset();
        panel = std::make_unique<ZQRStatisticsPanelClass>();
        QCoreApplication::processEvents();
        return panel.get();
    }
    // The main thread's notifications run (no event loop of the project's own runs them here).
    void settle() {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
    }
    QComboBox* dropdown(const char* prefix) {
        return ZQR_GUIObject<QComboBox>(QStringLiteral("Statistics/%1/Auto Reset Dropdown").arg(prefix));
    }
    QString text(const QString& name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
        return view ? view->string() : QStringLiteral("<missing>");
    }

    std::shared_ptr<QRV_ManualClock> clock;
    std::unique_ptr<ZQRStatisticsPanelClass> panel;
};

TEST(StatisticsPanel, PeriodViewsCountTheirOwnDataClassByTheEndOfEachConnection) {
    const QDateTime may = QDateTime(QDate(2025, 5, 3), QTime(10, 0), QTimeZone::utc());
    StatisticsRig rig(QVariantMap{
        {"Modem 0000000000000001", entry(may, 3600, 1024 * 1024, 1024, "QRV Local")},
        {"Modem 0000000000000002", entry(may.addDays(1), 1800, 2048, 512, "QRV Roaming")},
        {"WLAN 0000000000000003", entry(may.addDays(2), 600, 999999, 999999, "QRV WLAN")},
        // Began before the restart day (1 May) and ended after it: counted in May, whole.
        {"Modem 0000000000000004",
         entry(QDateTime(QDate(2025, 4, 30), QTime(23, 0), QTimeZone::utc()), 7200, 1024, 1024, "QRV Local")},
        // Ended in April: the previous period's.
        {"Modem 0000000000000005", entry(QDateTime(QDate(2025, 4, 20), QTime(8, 0), QTimeZone::utc()), 60,
                                         5000000, 5000000, "QRV Local")},
        // No data class: counted by neither.
        {"Modem 0000000000000006", entry(may, 60, 7777, 7777, nullptr)},
    });
    ZQRStatisticsPanelClass* panel = rig.make();
    EXPECT_EQ(panel->Connections().size(), 5) << "the WLAN connection is no modem connection";
    EXPECT_EQ(panel->SortedConnections().last(), "Modem 0000000000000002");
    EXPECT_EQ(rig.text("Statistics/Monthly/Download"), "1 MByte");
    EXPECT_EQ(rig.text("Statistics/Monthly/Upload"), "2 KByte");
    EXPECT_EQ(rig.text("Statistics/Monthly/Total"), "1 MByte");
    EXPECT_EQ(rig.text("Statistics/Monthly/Duration"), "3:00:00");
    EXPECT_EQ(rig.text("Statistics/Roaming/Download"), "2 KByte");
    EXPECT_EQ(rig.text("Statistics/Roaming/Upload"), "512 Byte");
    EXPECT_EQ(rig.text("Statistics/Roaming/Duration"), "0:30:00");
    EXPECT_TRUE(rig.text("Statistics/Monthly/Period Text").contains(" - "));
    EXPECT_FALSE(rig.text("Statistics/Monthly/Period Text").contains("/"));

    // A restart on the 2nd leaves the connection that ended on 1 May in April's period.
    rig.dropdown("Monthly")->setCurrentIndex(1);
    panel->RefreshDisplay();
    EXPECT_EQ(rig.text("Statistics/Monthly/Upload"), "1 KByte");
    EXPECT_EQ(rig.text("Statistics/Monthly/Duration"), "1:00:00");
}

TEST(StatisticsPanel, AnEmptyHistoryShowsZeroSums) {
    StatisticsRig rig(QVariantMap{});
    rig.make();
    EXPECT_EQ(rig.text("Statistics/Monthly/Total"), "0 Byte");
    EXPECT_EQ(rig.text("Statistics/Roaming/Duration"), "0:00:00");
}

TEST(StatisticsPanel, TheRestartDayIsStoredInTheThresholdSettingsAndReadBack) {
    StatisticsRig rig(QVariantMap{});
    rig.make();
    EXPECT_EQ(rig.dropdown("Monthly")->count(), 31);
    EXPECT_EQ(rig.dropdown("Monthly")->currentIndex(), 0) << "no settings: day 1";
    QComboBox* roaming = rig.dropdown("Roaming");
    roaming->setCurrentIndex(19);
    emit roaming->activated(19);
    const QVariantMap reset =
        QRV_Framework_Threshold_GetSettings().value("QRV Roaming").toMap().value("QRV Reset").toMap();
    EXPECT_EQ(reset.value("QRV Day").toLongLong(), 20);
    EXPECT_EQ(reset.value("QRV Mode").toLongLong(), 1);
    EXPECT_FALSE(QRV_Framework_Threshold_GetSettings().contains("QRV Local"));

    // "Start new period" moves the home network's restart to today (the 15th).
    ASSERT_TRUE(QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>("Statistics/Monthly/Reset Button")));
    EXPECT_EQ(QRV_Framework_Threshold_GetSettings()
                  .value("QRV Local")
                  .toMap()
                  .value("QRV Reset")
                  .toMap()
                  .value("QRV Day")
                  .toLongLong(),
              15);

    // A new panel (the next start) reads both back.
    rig.make();
    EXPECT_EQ(rig.dropdown("Roaming")->currentIndex(), 19);
    EXPECT_EQ(rig.dropdown("Monthly")->currentIndex(), 14);
}

TEST(StatisticsPanel, TheSessionViewFollowsTheRunningModemConnection) {
    StatisticsRig rig(QVariantMap{});
    rig.make();
    // Not connected: the reset texts.
    EXPECT_EQ(rig.text("Statistics/Active/Upload"), QRV_Framework_GetString(269));
    EXPECT_EQ(rig.text("Statistics/Active/Duration"), QRV_Framework_GetString(271));
    EXPECT_EQ(rig.text("Statistics/Active/Speed"), "0.0 kbit/s");

    rig.interface->state = ZQRInterface::Connected;
    const QDateTime started = kNow.addSecs(-30);
    QRV_Framework_Root_Storage->setObject(
        QVariantMap{{"Modem 00000000000000AA", entry(started, 90, 3 * 1024 * 1024, 1536, "QRV Local")},
                    {"WLAN 00000000000000BB", entry(started, 500, 1, 1, "QRV WLAN")}},
        QRV_Framework_ConnectionHistory_Current_Key);
    ASSERT_TRUE(pumpUntil(
        [&] {
            rig.settle();
            return rig.text("Statistics/Active/Download") == "3 MByte";
        },
        std::chrono::seconds(20)))
        << rig.text("Statistics/Active/Download").toStdString() << " "
        << QRV::description(
               QRV_Framework_Root_Storage->objectForKey(QRV_Framework_ConnectionHistory_Current_Key))
               .toStdString()
        << " " << rig.panel->Connections().size();
    EXPECT_EQ(rig.text("Statistics/Active/Upload"), "1.5 KByte");
    EXPECT_EQ(rig.text("Statistics/Active/Total"), "3 MByte");
    // Started 30 s before the view was made: counted from then on, 60 of its 90 seconds.
    EXPECT_EQ(rig.text("Statistics/Active/Duration"), "0:01:00");
    EXPECT_EQ(rig.text("Statistics/DurationMain"), "0:01:00");
    EXPECT_EQ(rig.panel->Connections().size(), 1) << "the running WLAN connection is ignored";
    // The running connection counts in the home period too.
    EXPECT_EQ(rig.text("Statistics/Monthly/Download"), "3 MByte");

    // A change of the data-rate unit while connected leaves the texts; once disconnected they reset.
    QRV_Framework_Preferences->setObject(qint64(2), QStringLiteral("ZQR DataRate"));
    rig.settle();
    QTest::qWait(20);
    rig.settle();
    EXPECT_EQ(rig.text("Statistics/Active/Download"), "3 MByte");
    rig.interface->state = ZQRInterface::Disconnected;
    QRV_Framework_Preferences->setObject(qint64(3), QStringLiteral("ZQR DataRate"));
    ASSERT_TRUE(pumpUntil(
        [&] {
            rig.settle();
            return rig.text("Statistics/Active/Download") == QRV_Framework_GetString(269);
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(rig.text("Statistics/Active/MaxSpeed"), "0.0 MByte/s");
}

// At Disconnect the history takes the connection off its running list, and the interface may report the
// disconnect only later: the session page lets go of the ended session at once, in either order, while
// the period page keeps counting it.
TEST(StatisticsPanel, TheSessionPageResetsWhenTheRunningConnectionEnds) {
    struct Case {
        const char* name;
        bool interfaceFirst; // the interface reports the disconnect before the history ends the connection
    };
    for (const Case& c : {Case{"history first", false}, Case{"interface first", true}}) {
        SCOPED_TRACE(c.name);
        StatisticsRig rig(QVariantMap{});
        rig.make();
        rig.interface->state = ZQRInterface::Connected;
        const QVariantMap running = entry(kNow, 90, 3 * 1024 * 1024, 1536, "QRV Local");
        QRV_Framework_Root_Storage->setObject(QVariantMap{{"Modem 00000000000000AA", running}},
                                              QRV_Framework_ConnectionHistory_Current_Key);
        ASSERT_TRUE(pumpUntil(
            [&] {
                rig.settle();
                return rig.text("Statistics/Active/Download") == "3 MByte";
            },
            std::chrono::seconds(20)));
        EXPECT_EQ(rig.text("Statistics/Active/Duration"), "0:01:30");

        if (c.interfaceFirst) rig.interface->state = ZQRInterface::Disconnected;
        // The history's running list empties (a WLAN connection may still run beside it).
        QRV_Framework_Root_Storage->setObject(
            QVariantMap{{"WLAN 00000000000000BB", entry(kNow, 10, 1, 1, "QRV WLAN")}},
            QRV_Framework_ConnectionHistory_Current_Key);
        ASSERT_TRUE(pumpUntil(
            [&] {
                rig.settle();
                return rig.text("Statistics/Active/Download") == QRV_Framework_GetString(269);
            },
            std::chrono::seconds(20)))
            << rig.text("Statistics/Active/Download").toStdString();
        EXPECT_EQ(rig.text("Statistics/Active/Upload"), QRV_Framework_GetString(269));
        EXPECT_EQ(rig.text("Statistics/Active/Total"), QRV_Framework_GetString(269));
        EXPECT_EQ(rig.text("Statistics/Active/Duration"), QRV_Framework_GetString(271));
        EXPECT_EQ(rig.text("Statistics/DurationMain"), QRV_Framework_GetString(271));
        EXPECT_EQ(rig.text("Statistics/Monthly/Download"), "3 MByte") << "the ended connection still counts";

        // A later refresh while the interface still reports the connection does not bring it back.
        rig.panel->RefreshDisplay();
        EXPECT_EQ(rig.text("Statistics/Active/Download"), QRV_Framework_GetString(269));

        // Every running list gone: the element removed altogether.
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_ConnectionHistory_Current_Key);
        rig.settle();
        rig.panel->UpdateCurrent();
        EXPECT_EQ(rig.text("Statistics/Active/Download"), QRV_Framework_GetString(269));
        QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_ConnectionHistory_Current_Key);
    }
}

TEST(StatisticsPanel, RunningConnectionsThatAreNoDictionaryAreLoggedAndIgnored) {
    StatisticsRig rig(QVariantMap{});
    TestLogCapture log;
    rig.make();
    QRV_Framework_Root_Storage->setObject(QStringLiteral("nonsense"),
                                          QRV_Framework_ConnectionHistory_Current_Key);
    rig.settle();
    rig.panel->UpdateCurrent();
    QRV_Framework_Root_Storage->setObject(QVariantMap{{"Modem 1", QStringLiteral("x")}},
                                          QRV_Framework_ConnectionHistory_Current_Key);
    rig.panel->UpdateCurrent();
    EXPECT_TRUE(rig.panel->Connections().isEmpty());
    EXPECT_GE(log.count("is no dictionary"), 2);
}

TEST(HistoryQuery, KindAndTimeRange) {
    const QDateTime t(QDate(2025, 5, 10), QTime(12, 0), QTimeZone::utc());
    ZQRHistoryQuery query;
    query.Start = t;
    query.End = t.addSecs(3600);
    struct Row {
        const char* id;
        qint64 startOffset;
        qint64 seconds;
        bool matches;
    };
    const Row rows[] = {
        {"Modem 1", -600, 600, true},    // ended exactly at Start
        {"Modem 2", 3600, 60, false},    // started exactly at End
        {"Modem 3", -600, 599, false},   // ended before Start
        {"Modem 4", 3599, 600, true},    // started just before End
        {"WLAN 5", 0, 60, false},        // another kind
        {"Modem 6", -7200, 10800, true}, // spans the range
    };
    for (const Row& row : rows)
        EXPECT_EQ(query.CheckConnectionID(QString::fromLatin1(row.id),
                                          entry(t.addSecs(row.startOffset), row.seconds, 0, 0, "QRV Local")),
                  row.matches)
            << row.id;
    query.Type = ZQRHistoryQuery::WLAN;
    EXPECT_TRUE(query.CheckConnectionID("WLAN 5", entry(t, 60, 0, 0, "QRV WLAN")));
    query.Type = 7;
    EXPECT_FALSE(query.CheckConnectionID("Modem 1", entry(t, 60, 0, 0, "QRV Local")));
    EXPECT_FALSE(query.CheckConnectionID("Modem 1", QVariantMap{{"Start Time", "yesterday"}}));
}

TEST(HistoryQuery, ADefaultQueryFindsTheStoredModemConnections) {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
    TestLogCapture log;
    {
        ZQRHistoryQuery query;
        EXPECT_TRUE(query.PerformQuery().isEmpty()) << "no history thread: nothing";
    }
    const QString path = QRV_Framework_UserFilePath(QRV_Framework_ConnectionHistory_FileName);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    ASSERT_TRUE(History::SaveHistory(path, {{"Modem 1", entry(now.addDays(-40), 60, 1, 1, "QRV Local")},
                                            {"WLAN 2", entry(now.addDays(-1), 60, 1, 1, "QRV WLAN")}}));
    ASSERT_TRUE(History::QRV_Framework_Init());
    ZQRHistoryQuery query;
    const QVariantMap result = query.PerformQuery();
    EXPECT_EQ(result.keys(), QStringList{"Modem 1"});
    ZQRHistoryQuery empty;
    empty.End = empty.Start;
    EXPECT_TRUE(empty.PerformQuery().isEmpty()) << "an empty range asks nothing";
    History::_Reset();
}

} // namespace statistics_panel_test

namespace statistics_panel_test {

// A profile editor holding changes not saved yet; "No" to the question throws them away.
class UnsavedProfile : public ZQRPanelProfileEditor {
public:
    bool IsChangeDone() override { return !discarded; }
    bool Validations(bool) override { return true; }
    bool SaveProfileButtonClick() override { return true; }
    void DiscardChangesProtected() override { discarded = true; }
    bool discarded = false;
};

// A panel made the moment the user first opens it shows its first page, the way the user gets there: at
// once, or after the question about the profile editor's unsaved changes is answered "No".
TEST(StatisticsPanel, OpenedTheFirstTimeAPanelShowsItsFirstPageFilled) {
    struct Row {
        const char* what;
        bool unsavedProfile;
        bool help; // the help panel, else the statistics panel
    };
    const Row rows[] = {{"statistics", false, false},
                        {"statistics after the profile question", true, false},
                        {"help after the profile question", true, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        StatisticsRig rig({});
        auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
        ASSERT_TRUE(window);
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        UnsavedProfile profile;
        if (row.unsavedProfile) ZQRPanelClass::SetProfileEditor(&profile);
        // Made as the declared panel is made by its button's first click, then the click goes to it.
        std::unique_ptr<ZQRHelpPanelClass> help;
        ZQRPanelClass* panel = nullptr;
        if (row.help) {
            help = std::make_unique<ZQRHelpPanelClass>();
            panel = help.get();
        } else {
            panel = rig.make();
        }
        panel->MakeActive();
        auto* sheet = ZQR_GUIObject<QWidget>("Conformation Entry: Sheet");
        ASSERT_TRUE(sheet);
        EXPECT_EQ(sheet->isVisible(), row.unsavedProfile);
        if (row.unsavedProfile) {
            panel->PanelButtonAction(ZQR_GUIObject<QObject>("Information Alert: No Button"));
            EXPECT_TRUE(profile.discarded);
            EXPECT_FALSE(sheet->isVisible());
        }
        rig.settle();
        QCoreApplication::processEvents();
        ZQRPanelClass::SetProfileEditor(nullptr);

        EXPECT_EQ(rig.page("Lower Panel Switch View"),
                  ZQR_GUIObject<QRV_Framework_SwitchView>("Lower Panel Switch View")
                      ->QRV_Framework_SwitchView_ViewNumber(panel->PanelView()));
        const char* const switchView = row.help ? "Help Panel Switch" : "Statistics Panel Switch";
        const char* const firstPage = row.help ? "Helphelp Panel" : "Statistics Panel:Active Session View";
        auto* pages = ZQR_GUIObject<QRV_Framework_SwitchView>(QString::fromLatin1(switchView));
        ASSERT_TRUE(pages);
        QWidget* shown = pages->QRV_Framework_SwitchView_Current();
        EXPECT_EQ(shown, ZQR_GUIObject<QWidget>(QString::fromLatin1(firstPage)));
        EXPECT_TRUE(shown && shown->isVisible());
        if (row.help) continue;
        // The session page's body: no connection runs, so its values say so.
        for (const char* name :
             {"Statistics/Active/Upload", "Statistics/Active/Download", "Statistics/Active/Total",
              "Statistics/Active/Speed", "Statistics/Active/Duration", "Statistics Panel:Date Text"})
            EXPECT_FALSE(rig.text(QString::fromLatin1(name)).isEmpty()) << name;
        EXPECT_EQ(rig.text("Statistics/Active/Upload"), text(269));
    }
}

} // namespace statistics_panel_test
