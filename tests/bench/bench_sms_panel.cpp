// The SMS panel as the user feels it, offscreen with the shipped main window set:
//  - BM_CounterKeystroke: one keystroke in the compose page's text at 1,000 characters, with what it
//    sets off (the part counter from the encoder, its text, the Send button); goal 0.2 ms per keystroke;
//  - BM_PartCount: the encoder's count alone for the same text, for comparison;
//  - BM_OpenPanelWith10000Messages: making the SMS panel with 10,000 stored messages (half of them sent
//    with delivery references) until the initial burst of notifications has passed, and showing it;
//    goal 100 ms.
// Run from a Release build (cmake -DCMAKE_BUILD_TYPE=Release -DQRV_SANITIZE=OFF) with
// --benchmark_repetitions=10; each reports min, median and max.
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/ZQRGlobals.h"
#include "bench/BenchFramework.h"
#include "bench/BenchShort.h"
#include "bench/WidgetsBenchmarkMain.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QTextEdit>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

// The framework, the main window set and the project as the main thread, once per program.
void startWorld() {
    static const bool started = [] {
        BenchStartFramework();
        static auto project = std::make_shared<MainWindowTestKit::TestProject>();
        project->BecomeMainThread();
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        InitColors();
        QRV_Framework_SetModem(QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Bench")));
        return GUIObjects != nullptr;
    }();
    if (!started) std::abort();
}

void processMainThread() {
    QCoreApplication::processEvents();
    if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
        main->QRV_Framework_Thread_Process();
}

void addStatistics(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max",
                         [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

const QString kThousand = QString(1000, QLatin1Char('a'));

void BM_CounterKeystroke(benchmark::State& state) {
    startWorld();
    static ZQRNewSMSClass compose;
    QTextEdit* field = compose.TextField();
    if (!field) {
        state.SkipWithError("no text field");
        return;
    }
    field->setPlainText(kThousand);
    QTextCursor cursor = field->textCursor();
    cursor.movePosition(QTextCursor::End);
    int typed = 0;
    for (auto _ : state) {
        cursor.insertText(QStringLiteral("b"));
        if (++typed == 50) {
            state.PauseTiming();
            field->setPlainText(kThousand);
            cursor = field->textCursor();
            cursor.movePosition(QTextCursor::End);
            typed = 0;
            state.ResumeTiming();
        }
    }
    // 1,000 to 1,049 GSM characters: 7 parts.
    if (!ZQR_GUIObject<QRV_Framework_GUI_TextView>(ZQRNewSMSClass::StatusDisplay)->string().startsWith("7 "))
        state.SkipWithError("wrong count");
}
BENCHMARK(BM_CounterKeystroke)->Unit(benchmark::kMicrosecond)->Apply(addStatistics);

void BM_PartCount(benchmark::State& state) {
    const QVariantMap record{{QRV_Framework_SMS_UserData_Key, kThousand}};
    for (auto _ : state) {
        SMSEncodeInfo info;
        benchmark::DoNotOptimize(QRV_Framework_SMS_GetEncodeInfo(record, info));
        if (info.parts != 7) state.SkipWithError("wrong count");
    }
}
BENCHMARK(BM_PartCount)->Unit(benchmark::kMicrosecond)->Apply(addStatistics);

void BM_OpenPanelWith10000Messages(benchmark::State& state) {
    startWorld();
    static const int stored = [] {
        const int count = QRV_BenchCount(10000, 1000);
        for (int n = 0; n < count; ++n) {
            QVariantMap record{
                {QRV_Framework_SMS_Type_Key, qint64(n % 2 ? 2 : 0)},
                {QRV_Framework_SMS_UserData_Key, QStringLiteral("Message %1").arg(n)},
                {n % 2 ? QStringLiteral("TP-DA") : QStringLiteral("TP-OA"),
                 QVariantMap{{QStringLiteral("Number"),
                              QStringLiteral("+4917%1").arg(n % 300, 8, 10, QLatin1Char('0'))}}}};
            if (n % 2) {
                record.insert(QRV_Framework_SMS_Sent_Key, QDateTime::currentDateTimeUtc());
                record.insert(QRV_Framework_SMS_MessageReferences_Key, QVariantList{qint64(-1)});
            }
            QRV_Framework_SMS_StoreMessage(record);
        }
        return count;
    }();
    (void)stored;
    for (auto _ : state) {
        auto panel = std::make_unique<ZQRSMSPanelClass>();
        while (!panel->initialNotificationsDone())
            processMainThread();
        panel->MakeActive();
        processMainThread();
        state.PauseTiming();
        panel.reset();
        processMainThread();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_OpenPanelWith10000Messages)->Unit(benchmark::kMillisecond)->Apply(addStatistics);

} // namespace

QRV_WIDGETS_BENCHMARK_MAIN()
