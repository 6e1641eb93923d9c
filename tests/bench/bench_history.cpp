// Loading and saving a connection history of 10,000 connections ("Connection History.plist", each entry
// with its two dates, two counts and data class) through the history's own file functions, into a
// temporary folder of the program's own. Each is timed 11 times; prints min, median and max and ends with
// status 1 when a run takes more than 100 ms (the goal holds for a Release build).
#include "Modules/QRV_Framework_ConnectionHistory.h"

#include "bench/BenchShort.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDateTime>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kConnections = 10000;
const int kRuns = QRV_BenchCount(11, 1);
constexpr double kGoalMs = 100.0;

QVariantMap makeHistory() {
    QVariantMap history;
    const QDateTime first(QDate(2020, 1, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < kConnections; ++i) {
        const QDateTime start = first.addSecs(qint64(i) * 4000);
        history.insert(QString::asprintf("Modem %016llx", 0x3f00a1b2c3d4e5f6ull + quint64(i) * 7919),
                       QVariantMap{{"Start Time", start},
                                   {"End Time", start.addSecs(600 + i % 3000)},
                                   {"BytesIn", qint64(i) * 104729 % 900000000},
                                   {"BytesOut", qint64(i) * 7717 % 90000000},
                                   {"Data Class", i % 7 == 0 ? "QRV Roaming" : "QRV Local"}});
    }
    return history;
}

struct Timing {
    double min, median, max;
};

Timing measure(const std::function<bool()>& run, bool* ok) {
    std::vector<double> ms;
    for (int i = 0; i < kRuns; ++i) {
        const auto begin = std::chrono::steady_clock::now();
        if (!run()) *ok = false;
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir folder;
    if (!folder.isValid()) return 2;
    const QString path = folder.filePath("Connection History.plist");
    const QVariantMap history = makeHistory();

    bool ok = true;
    const Timing save =
        measure([&] { return QRV_Framework_ConnectionHistory::SaveHistory(path, history); }, &ok);
    const Timing load = measure(
        [&] { return QRV_Framework_ConnectionHistory::LoadHistory(path).size() == kConnections; }, &ok);
    if (!ok || QRV_Framework_ConnectionHistory::LoadHistory(path) != history) {
        std::fprintf(stderr, "the history read back differs from the one written\n");
        return 2;
    }
    std::printf("history of %d connections, %d runs each (ms)\n", kConnections, kRuns);
    std::printf("save  min %.1f  median %.1f  max %.1f\n", save.min, save.median, save.max);
    std::printf("load  min %.1f  median %.1f  max %.1f\n", load.min, load.median, load.max);
    return QRV_BenchShortRun() || (save.max <= kGoalMs && load.max <= kGoalMs) ? 0 : 1;
}
