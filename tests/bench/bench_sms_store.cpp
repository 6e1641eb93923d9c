// Loading and saving an SMS store of 10,000 received messages (each filed in "Inbox"), through the real
// load entry and the save thread into a real file. Run with --benchmark_repetitions=5; the goal is under
// 0.3 s each in a Release build.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "bench/BenchFramework.h"
#include "support/FrameworkTestThread.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kMessages = 10000;

// Resets the saver's state, then empties all three storages by removing their children by name.
// The file on disk is left alone, which is what lets the load benchmark read it back afterwards.
void clearStore() {
    QRV_Framework_SMS_Save::_Reset();
    for (const int index : {QRV_Framework_SMS_Storage_Raw, QRV_Framework_SMS_Storage_Messages,
                            QRV_Framework_SMS_Storage_Folders}) {
        const auto node = QRV_Framework_SMS_GetStorage(index);
        for (const QString& name : node->GetChildrenKeys())
            node->RemoveChild(name);
    }
}

// Every record is derived from i, so the content is the same on each run: message 42 comes from
// +49170000042, is stamped 09:30:42 and is marked read because 42 divides by 3.
void fillStore() {
    const QDateTime sent = QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC);
    // This has to come after clearStore, which removes the children of the folder storage, Inbox
    // among them.
    const auto inbox =
        QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Folders)
            ->GetNode(QRV_Framework_SMS_Folder_Inbox, true, QVariantMap{{"ID", "Inbox"}}, false);
    for (int i = 0; i < kMessages; ++i) {
        QVariantMap message{
            {QRV_Framework_SMS_Type_Key, qint64(0)},
            {QRV_Framework_SMS_UserData_Key,
             QRV_Format(
                 "Message %d: your balance is low, top up now to keep using the service without a break.",
                 i)},
            {QRV_Framework_SMS_OriginatingAddress_Key,
             QVariantMap{{"Number", QRV_Format("+4917%07d", i)},
                         {"Type-of-number", qint64(1)},
                         {"Numbering-plan-identification", qint64(1)}}},
            {QRV_Framework_SMS_ServiceCenterTimestamp_Key, sent.addSecs(i)},
            {QRV_Framework_SMS_Sources_Key, QVariantList{QStringLiteral("SM:001010123456789")}},
            {QRV_Framework_SMS_Raws_Key, QVariantList{QRV_Format("1700000000.%d.0", i)}},
            {QRV_Framework_SMS_DefaultFolder_Key, QRV_Framework_SMS_Folder_Inbox},
            {QRV_Framework_SubApp_SMS_Read, (i % 3) == 0}};
        // The folder gets only a child node named after the ID that storing returned; the message
        // itself is not passed to it.
        const QString id = QRV_Framework_SMS_StoreMessage(message);
        inbox->CreateNode(id);
    }
}

// A fresh start with the full store in memory, the save thread running; answers whether it was saved.
bool startWithSavedStore() {
    BenchStartFramework();
    clearStore();
    // Each benchmark starts from its own store, not from the file the one before it wrote.
    QFile::remove(QRV_Framework_UserFilePath(QStringLiteral("SMS")));
    // The load entry runs while the file is gone and before the store is filled, so the messages
    // saved below are those of fillStore alone.
    _QRV_Framework_SMS_Load::QRV_Framework_Init();
    QRV_Framework_SMS_Save::QRV_Framework_Init();
    fillStore();
    // The capture must exist before the save is requested, since the save thread may log its line
    // at once.
    TestLogCapture log;
    QRV_Framework_SMS_Save_Perform(0.0);
    return log.waitFor("Save done", 60000);
}

void BM_SaveStore(benchmark::State& state) {
    // An error reported before the loop makes the loop run zero times, so no return is needed
    // here.
    if (!startWithSavedStore()) state.SkipWithError("no save");
    TestLogCapture log;
    int saves = 0;
    for (auto _ : state) {
        QRV_Framework_SMS_Save_Perform(0.0);
        // One capture spans all iterations, so the awaited count rises with each save: the second
        // iteration asks for 2, and the line of the first save does not satisfy it.
        if (!log.waitFor("Save done", 60000, ++saves)) state.SkipWithError("no save");
    }
    state.counters["bytes"] = double(QFileInfo(QRV_Framework_SMS_Save::FilePath()).size());
}

void BM_LoadStore(benchmark::State& state) {
    if (!startWithSavedStore()) state.SkipWithError("no save");
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the store is untimed, and it gives the count below its meaning: messages found
        // after the load came from the file.
        clearStore();
        state.ResumeTiming();
        _QRV_Framework_SMS_Load::QRV_Framework_Init();
        state.PauseTiming();
        const int loaded = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount();
        if (loaded != kMessages) {
            // Static, so that the pointer passed on stays valid after this block ends.
            static std::string why;
            why = QRV_Format("%d of %d messages loaded", loaded, kMessages).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
}

// One iteration is one whole save or load; more samples come from repetitions, each of which sets
// up its store again.
BENCHMARK(BM_SaveStore)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
