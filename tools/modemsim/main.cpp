// modemsim: a simulated AT modem on a pseudo-terminal, for people and scripts.
//
//   modemsim [--scenario FILE] [--verbose]
//
// Prints the slave path of each port on its own line (one line for the usual single port), then serves
// until SIGTERM or SIGINT. Connect a terminal program to the path (for example "screen PATH") and type
// AT commands. With --verbose every command line received is written to standard error.
#include "support/ModemScenario.h"
#include "support/ModemSimulator.h"

#include <QtCore/QString>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

static int usage(const char* program)
{
    std::fprintf(stderr, "usage: %s [--scenario FILE] [--verbose]\n", program);
    return 2;
}

int main(int argc, char** argv)
{
    QString scenarioPath;
    bool verbose = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc) scenarioPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--verbose") == 0) verbose = true;
        else return usage(argv[0]);
    }

    ModemScenario scenario;
    QString error;
    if (!scenarioPath.isEmpty() && !ModemScenario::fromFile(scenarioPath, &scenario, &error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }

    // SIGTERM and SIGINT are taken by sigwait below; blocked before any thread starts so that none of the
    // simulator's threads receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    ModemSimulator simulator(scenario);
    if (verbose)
        simulator.setCommandObserver([](int port, const QByteArray& line) {
            std::fprintf(stderr, "[%d] %s\n", port, line.constData());
        });
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    for (int p = 0; p < simulator.portCount(); ++p)
        std::printf("%s\n", simulator.slavePath(p).toLocal8Bit().constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    simulator.stop();
    return 0;
}
