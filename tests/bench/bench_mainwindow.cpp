// The main window as a user meets it, against a simulated USB modem on a pty, offscreen:
//  - BM_StartToFirstPaint: from starting the Ambrel program to its main window's first paint (the
//    program's "Main window drawn" milestone), one program start per iteration; the libraries the program
//    has loaded by then are counted, and a start that loaded the browser engine or the address book fails;
//  - BM_QtFloorStartToFirstPaint: the same for a minimal Qt Widgets program (bench_qt_floor, a window with a
//    label, ended at its first paint), started as often; the run ends with the ratio of the two medians,
//    which moves less with the machine's load than either time;
//  - BM_ModemChangeToRedrawnStatus: inside the running program, from a change of the modem node's
//    signal ("QRV CSQ") to the signal bars painted anew (the storage notification, the modem interface,
//    the status redraw and the paint).
// Run from an optimized build (scripts/startup-time); each reports the minimum, median and maximum of its
// repetitions (11 starts, 5 redraw runs).
#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Startup.h"
#include "Sources/Interface/ZQRModemClass.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "Sources/QRV_Project.h"
#include "Sources/ZQRGlobals.h"
#include "bench/BenchShort.h"
#include "support/ModemSimulator.h"
#include "support/SimDeviceTree.h"
#include "support/TestPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <vector>

namespace {

const int kRepetitions = QRV_BenchCount(5, 1);
// Starts vary more than redraws (the other work on the machine): their median is taken over more runs.
const int kStartRepetitions = QRV_BenchCount(11, 1);
const int kChangesPerRun = QRV_BenchCount(200, 20);
// How long one change may take to be drawn. The short run (every test run, sanitized, on busy cores, while
// the privileged service starts beside the window) judges only that each change is drawn at all.
const int kDrawLimitMs = QRV_BenchCount(1000, 20000);
// How long a start may take before it counts as failed.
constexpr int kStartDeadlineMs = 120000;

// A home, configuration and system root of one run, with the simulated modem described in it.
class Machine {
public:
    Machine() {
        QDir().mkpath(home());
        QDir().mkpath(config());
        QDir().mkpath(root() + "/tmp");
        QDir().mkpath(root() + "/etc/qrv-sim");
        // Milestones (2) only: the log costs what it costs a user who switched it on for them.
        QRV_PropertyList::writeFile(config() + "/com.orvanthe.ambrel.plist",
                                    QVariantMap{{"Kelvaro-Logging", qint64(1 << 2)}});
        ModemScenario scenario;
        scenario.ports = 2;
        m_modem = std::make_unique<ModemSimulator>(scenario);
        m_ok = m_modem->start();
        const QByteArray devices = SimDeviceTree::toJson(
            SimDeviceTree::modem("/sim/usb1-1", 0x12d1, 0x1001, 1, 2,
                                 {{0x00, m_modem->slavePath(0)}, {0x02, m_modem->slavePath(1)}}));
        QFile file(root() + "/etc/qrv-sim/Devices.json");
        m_ok = m_ok && file.open(QIODevice::WriteOnly) && file.write(devices) == devices.size();
    }
    bool ok() const { return m_ok; }
    QString home() const { return m_dir.path() + "/home"; }
    QString config() const { return m_dir.path() + "/config"; }
    QString root() const { return m_dir.path() + "/root"; }
    QString log() const { return root() + "/tmp/Kelvaro.Log"; }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home());
        env.insert("XDG_CONFIG_HOME", config());
        env.insert("QRV_PLATFORM_ROOT", root());
        env.insert("QRV_PLATFORM", "sim");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("QRV_LAUNCH_COMMAND");
        env.remove("QRV_BUNDLE_PATH");
        return env;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<ModemSimulator> m_modem;
    bool m_ok = false;
};

void addStatistics(benchmark::internal::Benchmark* b, int repetitions) {
    b->Repetitions(repetitions)
        ->ReportAggregatesOnly(true)
        ->ComputeStatistics(
            "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
        ->ComputeStatistics(
            "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void stop(QProcess& process) {
    // A process that ended has no ID: kill(0) would end this benchmark's whole process group.
    const qint64 pid = process.processId();
    if (pid <= 0) return;
    ::kill(pid_t(pid), SIGTERM);
    if (!process.waitForFinished(30000)) process.kill();
}

// The shared libraries the process has mapped (each once), or nothing when its map cannot be read.
QSet<QByteArray> mappedLibraries(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    QSet<QByteArray> libraries;
    if (!maps.open(QIODevice::ReadOnly)) return libraries;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype path = line.indexOf('/');
        if (path >= 0 && line.indexOf(".so", path) >= 0) libraries.insert(line.mid(path));
    }
    return libraries;
}

// Libraries a start must not load: the browser engine and the address book come with the first server
// page and the first look into the book, and each would add tens of libraries to every start; libsecret
// (and GIO) with the first secret, libarchive with the first update archive, libqmi-glib (and libmbim,
// libqrtr) with the first QMI connection, libxml2 with the first broken answer of a web-interface modem,
// libcurl (and its TLS, LDAP, SSH, ... libraries) with the first HTTP exchange (the start's update check
// waits for the first paint), libcrypto with the first update archive or HTTP exchange, libudev with the
// first reading of the device tree (the simulated one reads none), libnl with the first route reading.
// Qt Network (and Kerberos below it) is no library of the program at all.
const char* const kLoadedLater[] = {
    "libQt6WebEngineCore", "libebook-1.2", "libsecret-1.",  "libcurl",        "libgio-2.0.",
    "libarchive.",         "libqmi-glib.", "libmbim-glib.", "libqrtr-glib.",  "libxml2.",
    "libcrypto.",          "libudev.",     "libnl-",        "libQt6Network.", "libkrb5."};
// What the start's background work loads once the first-paint gate lets it begin (the update check and
// the connection records' sending ask their servers): early only in a start drawn before the gate's deadline.
// libcurl brings Kerberos with it (for GSSAPI).
const char* const kLoadedByGatedWork[] = {"libcurl", "libcrypto.", "libkrb5."};

// The starts of the repetitions of each start benchmark, for the ratio printed at the end.
std::vector<double> g_programStarts;
std::vector<double> g_floorStarts;

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_StartToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        Machine machine;
        if (!machine.ok()) {
            state.SkipWithError("the simulated modem did not start");
            break;
        }
        QProcess process;
        process.setProcessEnvironment(machine.environment());
        process.setProgram(TestPaths::bundleDir() + "/Contents/MacOS/Ambrel");
        QFile log(machine.log());
        QElapsedTimer clock;
        clock.start();
        process.start();
        // A program that cannot be executed (not built, say) ends the run at once instead of at the
        // deadline: the wait below sees a started program end, not one that never ran.
        if (!process.waitForStarted(kStartDeadlineMs)) {
            state.SkipWithError(("the program did not start: " + process.errorString()).toUtf8().constData());
            break;
        }
        bool drawn = false;
        // The deadline only ends a start that failed: a sanitized build on a busy machine takes long.
        bool ended = false;
        while (!drawn && !ended && clock.elapsed() < kStartDeadlineMs) {
            if (log.isOpen() || log.open(QIODevice::ReadOnly))
                drawn = log.readAll().contains("Main window drawn");
            // A millisecond's wait, which also sees the program end (without an event loop the process's
            // state is not followed otherwise); finer polling would take the two cores' time from the
            // start measured.
            if (!drawn) ended = process.waitForFinished(1);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        const QSet<QByteArray> libraries = drawn ? mappedLibraries(process.processId()) : QSet<QByteArray>();
        stop(process);
        const bool gateOpen = seconds * 1000 >= QRV_Framework_FirstPaint_ApplicationDeadlineMs;
        const auto gated = [](const QByteArray& library) {
            return std::any_of(std::begin(kLoadedByGatedWork), std::end(kLoadedByGatedWork),
                               [&](const char* name) { return library.contains(name); });
        };
        QByteArray early;
        for (const QByteArray& library : libraries)
            for (const char* later : kLoadedLater)
                if (library.contains(later) && !(gateOpen && gated(library))) early += library + ' ';
        if (!early.isEmpty()) {
            state.SkipWithError(("loaded before the first paint: " + early).constData());
            break;
        }
        if (drawn) state.counters["libraries"] = double(libraries.size());
        if (!drawn) {
            state.SkipWithError(ended ? "the program ended before its main window was drawn"
                                      : "the main window was not drawn");
            break;
        }
        g_programStarts.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_StartToFirstPaint)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { addStatistics(b, kStartRepetitions); });

void BM_QtFloorStartToFirstPaint(benchmark::State& state) {
    for (auto _ : state) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        process.setProcessEnvironment(env);
        process.setProgram(TestPaths::binaryDir() + "/bench_qt_floor");
        QElapsedTimer clock;
        clock.start();
        process.start();
        QByteArray output;
        bool ended = false;
        // Polled as the program's start is: a millisecond's wait at a time.
        while (!output.contains("painted") && !ended && clock.elapsed() < kStartDeadlineMs) {
            if (!process.waitForReadyRead(1)) ended = process.state() == QProcess::NotRunning;
            output += process.readAllStandardOutput();
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        stop(process);
        if (!output.contains("painted")) {
            state.SkipWithError("the Qt window was not drawn");
            break;
        }
        g_floorStarts.push_back(seconds);
        state.SetIterationTime(seconds);
    }
}
BENCHMARK(BM_QtFloorStartToFirstPaint)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Apply([](benchmark::internal::Benchmark* b) { addStatistics(b, kStartRepetitions); });

void BM_ModemChangeToRedrawnStatus(benchmark::State& state) {
    for (auto _ : state) {
        // The program runs in folders of its own (this program's confinement) with a modem of its own.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QRV_BENCH_PROGRAM", "1");
        env.insert("QRV_BUNDLE_PATH", TestPaths::bundleDir());
        env.remove("QRV_LAUNCH_COMMAND");
        QProcess process;
        process.setProcessEnvironment(env);
        process.setProgram(QCoreApplication::applicationFilePath());
        process.start();
        if (!process.waitForFinished(2 * kStartDeadlineMs + 60000)) {
            process.kill();
            state.SkipWithError("the program did not finish");
            break;
        }
        const QList<QByteArray> fields = process.readAllStandardOutput().trimmed().split(' ');
        if (fields.size() != 3 || fields[0] != "median") {
            // How the program ended tells a crash from a quit that came before the measurement.
            const QByteArray ended = process.exitStatus() == QProcess::CrashExit
                                         ? "crashed"
                                         : "ended with status " + QByteArray::number(process.exitCode());
            state.SkipWithError(
                ("no result, the program " + ended + ": " + process.readAllStandardError().right(2000))
                    .constData());
            break;
        }
        state.SetIterationTime(fields[1].toDouble() / 1e6);
        state.counters["changes"] = kChangesPerRun;
        state.counters["worst_us"] = fields[2].toDouble();
    }
}
BENCHMARK(BM_ModemChangeToRedrawnStatus)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Apply([](benchmark::internal::Benchmark* b) { addStatistics(b, kRepetitions); });

// --- The program side of BM_ModemChangeToRedrawnStatus
// ------------------------------------------------------

// Counts the paints of the signal bars' pages.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

void measureInProgram() {
    static QElapsedTimer waited;
    waited.start();
    auto* poll = new QTimer(QCoreApplication::instance());
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        const QRV_Framework_StorageRef modem = QRV_Framework_GetModem();
        auto* bars = ZQR_GUIObject<QRV_Framework_SwitchView>(QStringLiteral("Mobile Signal Strength Image"));
        const bool registered =
            modem && bars && QRV::toInt64(modem->objectForKey(QStringLiteral("QRV CREG")), 0) == 1;
        // The status shows the active interface's bars: the modem's, chosen as a user chooses it where
        // the start picked another interface (the simulated WLAN).
        if (registered && ZQRMain && ZQRModem && CurrentInterface != ZQRModem)
            ZQRMain->SetActiveInterface(ZQRModem, QString());
        const bool ready = registered && CurrentInterface == ZQRModem && bars->isVisible();
        if (!ready) {
            if (waited.elapsed() > kStartDeadlineMs) {
                std::fprintf(stderr, "the modem did not register\n");
                QCoreApplication::exit(1);
            }
            return;
        }
        poll->stop();
        PaintCounter counter;
        for (QWidget* page : bars->QRV_Framework_SwitchView_Subviews())
            page->installEventFilter(&counter);
        std::vector<qint64> times;
        int missed = 0;
        for (int i = 0; i < kChangesPerRun; ++i) {
            // Between 1 and 5 bars, a different page each time.
            const double percent = (i % 2) ? 0.95 : 0.2 + 0.15 * ((i / 2) % 3);
            const int bars0 = bars->intValue();
            const int paints0 = counter.paints;
            QElapsedTimer clock;
            clock.start();
            modem->setObject(QVariantMap{{"Percent", percent}}, QStringLiteral("QRV CSQ"));
            while ((bars->intValue() == bars0 || counter.paints == paints0) && clock.elapsed() < kDrawLimitMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (bars->intValue() == bars0 || counter.paints == paints0) ++missed;
            times.push_back(clock.nsecsElapsed() / 1000);
        }
        if (missed > 0) {
            std::fprintf(stderr, "%d of %d changes were not drawn within %d ms\n", missed, kChangesPerRun,
                         kDrawLimitMs);
            QCoreApplication::exit(1);
            return;
        }
        std::sort(times.begin(), times.end());
        std::printf("median %lld %lld\n", static_cast<long long>(times[times.size() / 2]),
                    static_cast<long long>(times.back()));
        std::fflush(stdout);
        if (QRV_Framework_Application* application = QRV_Framework_Application::shared())
            application->terminate();
    });
    poll->start();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (!qEnvironmentVariableIsEmpty("QRV_BENCH_PROGRAM")) {
        // This process is the application, with a simulated modem of its own, described where the
        // simulated platform looks in this process's own root.
        ModemScenario scenario;
        scenario.ports = 2;
        ModemSimulator modem(scenario);
        if (!modem.start()) return 1;
        const QByteArray devices = SimDeviceTree::toJson(SimDeviceTree::modem(
            "/sim/usb1-1", 0x12d1, 0x1001, 1, 2, {{0x00, modem.slavePath(0)}, {0x02, modem.slavePath(1)}}));
        const QString path = QRV_PlatformDevicesSim::configurationPath();
        QFile file(path);
        if (!QDir().mkpath(QFileInfo(path).absolutePath()) || !file.open(QIODevice::WriteOnly) ||
            file.write(devices) != devices.size())
            return 1;
        file.close();
        qAddPreRoutine([] { QTimer::singleShot(0, [] { measureInProgram(); }); });
        QRV_Framework_RegisterClasses();
        QRV_Project_RegisterClasses();
        return QRV_Framework_Main(argc, argv);
    }
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!g_programStarts.empty() && !g_floorStarts.empty()) {
        const double program = median(g_programStarts), floor = median(g_floorStarts);
        std::printf("Start to first paint: median %.0f ms, Qt's floor %.0f ms, ratio %.2f\n", program * 1000,
                    floor * 1000, program / floor);
    }
    return 0;
}
