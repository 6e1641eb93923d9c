// The statistics panel over a history of 10,000 modem connections (home and roaming, three years' worth):
//  - BM_StatisticsRefresh: RefreshDisplay, what every running connection's record (one a second) and
//    every change of the threshold settings costs: the session page and both period sums;
//  - BM_StatisticsReload: ReloadDisplay, the same after a connection was added (the list sorted anew).
// Goal: the refresh 10 ms or less (Release: cmake -DCMAKE_BUILD_TYPE=Release -DQRV_SANITIZE=OFF).
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Modules/QRV_Framework_ConnectionHistory.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Sources/LowerPanel/Statistics/ZQRStatisticsPanelClass.h"
#include "Sources/ZQRGlobals.h"
#include "support/GUITestBundle.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kConnections = 10000;

QVariantMap history() {
    QVariantMap all;
    const QDateTime first = QDateTime::currentDateTimeUtc().addDays(-3 * 365);
    for (int i = 0; i < kConnections; ++i) {
        const QDateTime start = first.addSecs(qint64(i) * 9000);
        all.insert(QRV_Format("Modem %016llx", qint64(i) * 7919),
                   QVariantMap{{"Start Time", start},
                               {"End Time", start.addSecs(1800 + i % 600)},
                               {"BytesIn", qint64(i) * 104729},
                               {"BytesOut", qint64(i) * 1299},
                               {"Data Class",
                                i % 5 == 0 ? QStringLiteral("QRV Roaming") : QStringLiteral("QRV Local")}});
    }
    return all;
}

// The shipped window set, the history thread over 10,000 stored connections, and the panel.
class Rig {
public:
    Rig()
        : m_bundle(QString{},
                   {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.example.statistics")}}) {
        QFile plist(TestPaths::sourceDir() + "/resources/GUI/Main.plist");
        if (!plist.open(QIODevice::ReadOnly)) return;
        m_bundle.writeGUI(QStringLiteral("Main.plist"), plist.readAll());
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Framework_Thread::QRV_Framework_Init();
        // The panel subscribes as the main thread's framework thread.
        m_main = std::make_shared<QRV_Framework_Thread>();
        m_main->_QRV_Framework_Thread_Wrap(QStringLiteral("Main"));
        QRV_Framework_Storage::QRV_Framework_Init();
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        const QString path = QRV_Framework_UserFilePath(QRV_Framework_ConnectionHistory_FileName);
        if (!GUIObjects || path.isEmpty() || !QRV_Framework_ConnectionHistory::SaveHistory(path, history()) ||
            !QRV_Framework_ConnectionHistory::QRV_Framework_Init())
            return;
        panel = std::make_unique<ZQRStatisticsPanelClass>();
    }
    ~Rig() {
        panel.reset();
        QRV_Framework_ConnectionHistory::_Reset();
        GUIObjects.reset();
    }
    std::unique_ptr<ZQRStatisticsPanelClass> panel;

private:
    GUITestBundle m_bundle;
    QRV_Framework_ThreadRef m_main;
};

// Made on first use and ended before the application object (the history thread quits through it).
std::unique_ptr<Rig>& rigHolder() {
    static std::unique_ptr<Rig> r;
    return r;
}

Rig& rig() {
    if (!rigHolder()) rigHolder() = std::make_unique<Rig>();
    return *rigHolder();
}

void BM_StatisticsRefresh(benchmark::State& state) {
    if (!rig().panel || rig().panel->Connections().size() != kConnections) {
        state.SkipWithError("the panel has not the 10,000 connections");
        return;
    }
    for (auto _ : state)
        rig().panel->RefreshDisplay();
}
BENCHMARK(BM_StatisticsRefresh)->Unit(benchmark::kMillisecond);

void BM_StatisticsReload(benchmark::State& state) {
    if (!rig().panel || rig().panel->Connections().size() != kConnections) {
        state.SkipWithError("the panel has not the 10,000 connections");
        return;
    }
    for (auto _ : state)
        rig().panel->ReloadDisplay();
}
BENCHMARK(BM_StatisticsReload)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rigHolder().reset();
    return 0;
}
