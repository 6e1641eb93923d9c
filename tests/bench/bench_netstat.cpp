// What the netstat thread costs: 64 monitored interfaces sampled once a second, measured as the CPU
// time of the netstat thread itself (CLOCK_THREAD_CPUTIME_ID, read on that thread) over 300 ticks of a
// manual clock, each tick waited for. The counters are files of a sysfs tree below a temporary platform
// root of the program's own, rewritten between ticks so that every sample carries new values.
//
// Prints the share of one core at one tick a second; ends with status 1 when it is 1 % or more.
#include "NDIS/QRV_Framework_Netstat.h"
#include "Platform/Foundation/QRV_Clock.h"

#include "bench/BenchShort.h"
#include "support/FrameworkTestThread.h"
#include "support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>
#include <ctime>

namespace {

constexpr int kInterfaces = 64;
const int kTicks = QRV_BenchCount(300, 5);

double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

void writeCounter(const QString& path, quint64 value) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(QByteArray::number(value) + "\n");
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir root;
    if (!root.isValid()) return 2;
    qputenv("QRV_PLATFORM_ROOT", QFile::encodeName(root.path()));
    qputenv("QRV_PLATFORM", "sim");
    QCoreApplication app(argc, argv);
    auto clock = std::make_shared<QRV_ManualClock>();
    QRV_Clock::install(clock);
    QRV_Framework_Storage::QRV_Framework_Init();
    if (!QRV_Framework_Netstat_Thread::QRV_Framework_Init()) return 2;

    QStringList names;
    for (int i = 0; i < kInterfaces; ++i) {
        const QString name = QStringLiteral("eth%1").arg(i);
        QDir().mkpath(root.path() + "/sys/class/net/" + name + "/statistics");
        names << name;
    }
    const auto writeAll = [&](quint64 base) {
        for (const QString& name : names) {
            const QString folder = root.path() + "/sys/class/net/" + name + "/statistics/";
            writeCounter(folder + "rx_bytes", base * 1500);
            writeCounter(folder + "tx_bytes", base * 400);
        }
    };
    writeAll(1);
    std::vector<std::shared_ptr<QRV_Framework_Netstat>> monitors;
    for (const QString& name : names)
        monitors.push_back(QRV_Framework_Netstat::InitWithInterface(name));
    for (const auto& monitor : monitors)
        if (!monitor->GetTraffic()) return 2;

    const auto thread = QRV_Framework_Netstat_Thread::Instance();
    double cpu = 0;
    for (int tick = 1; tick <= kTicks; ++tick) {
        writeAll(quint64(tick) + 1);
        double before = 0, after = 0;
        thread->PerformSelector([&] { before = threadSeconds(); }, true);
        clock->advance(1000);
        const QDateTime due = clock->now();
        const bool sampled = pumpUntil([&] {
            return QRV_Framework_Netstat_Storage->objectForKey(names.last())
                       .toMap()
                       .value("Timestamp")
                       .toDateTime() == due;
        });
        thread->PerformSelector([&] { after = threadSeconds(); }, true);
        if (!sampled) return 2;
        cpu += after - before;
    }
    const double perTick = cpu / kTicks;
    const double share = perTick * 100.0; // one tick a second
    std::printf(
        "netstat: %d interfaces, %.1f us of the netstat thread a tick, %.3f %% of one core at one tick "
        "a second\n",
        kInterfaces, perTick * 1e6, share);
    for (const auto& monitor : monitors)
        monitor->invalidate();
    QRV_Framework_Netstat_Thread::_Reset();
    QRV_Clock::install(nullptr);
    return QRV_BenchShortRun() || share < 1.0 ? 0 : 1;
}
