// modemsim: a simulated AT modem on a pseudo-terminal, for people and scripts.
//
//   modemsim [--scenario FILE] [--verbose] [--devices FILE [--usb VVVV:PPPP] [--interfaces NN,NN...]
//            [--storage-mode]]
//
// Prints the slave path of each port on its own line (one line for the usual single port), then serves
// until SIGTERM or SIGINT. Connect a terminal program to the path (for example "screen PATH") and type
// AT commands. With --verbose every command line received is written to standard error, with PINs, PUKs
// and passwords masked.
//
// With --devices the simulated device tree of the application (sim platform) is written to FILE as a
// plugged USB modem whose serial ports are these ptys: port i sits on the USB interface named by the i-th
// number of --interfaces (default 00,02: the modem and application interfaces of the shipped 12d1:1001
// description), the device is --usb (default 12d1:1001). With --storage-mode the stick arrives in storage
// mode (12d1:1446 with a CD) and becomes that modem when the application ejects the CD. See
// docs/modemsim.md.
//
//   modemsim --web [--web-state FILE] [--verbose] [--devices FILE [--usb VVVV:PPPP] [--interface NAME]]
//            [--network FILE]
//
// The web-interface personality: a modem with a built-in web interface, serving its XML resources over
// HTTP on 127.0.0.1. Prints the router address ("127.0.0.1:PORT"). --web-state sets elements of its
// resources, the PIN and PUK and the stored profiles (JSON, see docs/modemsim.md). With --devices the
// device tree shows the USB device (default 12d1:14dc) with its Ethernet interface (default "usb0"); with
// --network the simulated network configuration (the application's Network.plist) gets a DHCP server on
// that interface whose lease names this router, so the Ethernet service the application configures
// finds it.
#include "Core/QRV_Framework_Log.h"
#include "Platform/Network/QRV_PlatformNetworkSim.h"
#include "support/ModemScenario.h"
#include "support/ModemSimulator.h"
#include "support/SimDeviceTree.h"
#include "support/WebModemSimulator.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>

static int usage(const char* program) {
    std::fprintf(
        stderr,
        "usage: %s [--scenario FILE] [--verbose] [--devices FILE [--usb VVVV:PPPP] [--interfaces NN,NN...] "
        "[--storage-mode]]\n"
        "       %s --web [--web-state FILE] [--verbose] [--devices FILE [--usb VVVV:PPPP] [--interface "
        "NAME]] "
        "[--network FILE]\n",
        program, program);
    return 2;
}

static bool writeFile(const QString& path, const QByteArray& bytes, QString* error) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

// {"resources": {"api/pin/status": {"SimState": "260"}, ...}, "pin": "1234", "puk": "12345678",
//  "profiles": [{"Index": "1", "Name": "Web", "ApnName": "internet", ...}], "currentProfile": 1,
//  "maxProfiles": 8}. A null element value removes the element.
static bool loadWebState(const QString& path, WebModemSimulator& modem, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1").arg(path);
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument json = QJsonDocument::fromJson(file.readAll(), &parse);
    if (!json.isObject()) {
        *error = QStringLiteral("%1: %2").arg(path, parse.errorString());
        return false;
    }
    const QJsonObject root = json.object();
    for (const QString& key : root.keys()) {
        if (!QStringList{"resources", "pin", "puk", "profiles", "currentProfile", "maxProfiles"}.contains(
                key)) {
            *error = QStringLiteral("%1: unknown key \"%2\"").arg(path, key);
            return false;
        }
    }
    const QJsonObject resources = root.value("resources").toObject();
    for (auto resource = resources.begin(); resource != resources.end(); ++resource) {
        const QJsonObject elements = resource.value().toObject();
        for (auto element = elements.begin(); element != elements.end(); ++element) {
            const QJsonValue value = element.value();
            modem.set(resource.key(), element.key(),
                      value.isNull()     ? QString()
                      : value.isDouble() ? QString::number(value.toInteger())
                                         : value.toString());
        }
    }
    if (root.contains("pin") || root.contains("puk"))
        modem.setPIN(root.value("pin").toString("1234"), root.value("puk").toString("12345678"));
    if (root.contains("profiles")) {
        QList<WebModemSimulator::Profile> profiles;
        for (const QJsonValue& entry : root.value("profiles").toArray()) {
            const QJsonObject object = entry.toObject();
            WebModemSimulator::Profile profile = WebModemSimulator::makeProfile(
                object.value("Index").toVariant().toInt(), object.value("Name").toString(),
                object.value("ApnName").toString());
            for (auto it = object.begin(); it != object.end(); ++it) {
                for (auto& [name, text] : profile)
                    if (name == it.key()) text = it.value().toVariant().toString();
            }
            profiles.append(profile);
        }
        modem.setProfiles(profiles, root.value("currentProfile").toInt(), root.value("maxProfiles").toInt(8));
    }
    return true;
}

static int runWeb(const QString& statePath, const QString& devicesPath, const QString& networkPath,
                  quint16 vendor, quint16 product, const QString& interface, bool verbose,
                  const sigset_t& stopSignals) {
    WebModemSimulator modem;
    QString error;
    if (!statePath.isEmpty() && !loadWebState(statePath, modem, &error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!modem.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!devicesPath.isEmpty()) {
        const QString path = QStringLiteral("/sim/usb1-1");
        const SimDeviceTree::Entries entries{
            SimDeviceTree::usbDevice(path, vendor, product, 1, 2), SimDeviceTree::usbInterface(path, 0),
            SimDeviceTree::netInterface(path + QStringLiteral("/if00"), interface)};
        if (!writeFile(devicesPath, SimDeviceTree::toJson(entries), &error)) {
            std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
            return 1;
        }
    }
    if (!networkPath.isEmpty()) {
        QRV_PlatformNetworkSim network(networkPath);
        network.setDHCPServer(interface, QVariantMap{{"Addresses", QVariantList{"192.168.8.100"}},
                                                     {"SubnetMasks", QVariantList{"255.255.255.0"}},
                                                     {"Router", modem.router()}});
    }
    std::printf("%s\n", modem.router().toLocal8Bit().constData());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    if (verbose) {
        // The requests as the device saw them, masked like the program's own log.
        for (const TestHttpServer::Request& request : modem.requests())
            std::fprintf(stderr, "%s %s %s\n", request.method.constData(), request.path.constData(),
                         QRV_Framework_Log_MaskXML(request.body).simplified().constData());
    }
    modem.stop();
    return 0;
}

// The device tree of the application: the modem (or the storage-mode stick that becomes it) with one
// interface and tty per pty.
static bool writeDevices(const QString& path, const ModemSimulator& simulator, quint16 vendor,
                         quint16 product, const QStringList& interfaces, bool storageMode, QString* error) {
    QList<QPair<int, QString>> ports;
    for (int p = 0; p < simulator.portCount(); ++p) {
        bool ok = false;
        const int number = interfaces.value(p, QString::number(p * 2)).toInt(&ok, 16);
        if (!ok) {
            *error = QStringLiteral("bad interface number \"%1\"").arg(interfaces.value(p));
            return false;
        }
        ports.append({number, simulator.slavePath(p)});
    }
    const QString modemPath = QStringLiteral("/sim/usb1-1");
    const SimDeviceTree::Entries modem =
        SimDeviceTree::modem(modemPath, vendor, product, 1, storageMode ? 3 : 2, ports);
    QByteArray json;
    if (storageMode) {
        const QString stickPath = QStringLiteral("/sim/usb1-1-storage");
        json = SimDeviceTree::toJson(SimDeviceTree::storageStick(stickPath, 0x12d1, 0x1446, 1, 2),
                                     {{QRV_PlatformDevicesSim::Trigger::Eject, stickPath, modem}});
    } else {
        json = SimDeviceTree::toJson(modem);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(json) != json.size()) {
        *error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

int main(int argc, char** argv) {
    QString scenarioPath;
    QString devicesPath;
    quint16 vendor = 0x12d1, product = 0x1001;
    QStringList interfaces{QStringLiteral("00"), QStringLiteral("02")};
    bool storageMode = false;
    bool verbose = false;
    bool web = false;
    QString webStatePath, networkPath;
    QString interface = QStringLiteral("usb0");
    bool usbGiven = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--scenario") == 0 && i + 1 < argc)
            scenarioPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--devices") == 0 && i + 1 < argc)
            devicesPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--interfaces") == 0 && i + 1 < argc)
            interfaces = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(','));
        else if (std::strcmp(argv[i], "--usb") == 0 && i + 1 < argc) {
            const QStringList ids = QString::fromLocal8Bit(argv[++i]).split(QLatin1Char(':'));
            bool okVendor = false, okProduct = false;
            if (ids.size() != 2) return usage(argv[0]);
            const uint v = ids[0].toUInt(&okVendor, 16), p = ids[1].toUInt(&okProduct, 16);
            if (!okVendor || !okProduct || v > 0xffff || p > 0xffff) return usage(argv[0]);
            vendor = quint16(v);
            product = quint16(p);
            usbGiven = true;
        } else if (std::strcmp(argv[i], "--storage-mode") == 0)
            storageMode = true;
        else if (std::strcmp(argv[i], "--web") == 0)
            web = true;
        else if (std::strcmp(argv[i], "--web-state") == 0 && i + 1 < argc)
            webStatePath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--network") == 0 && i + 1 < argc)
            networkPath = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--interface") == 0 && i + 1 < argc)
            interface = QString::fromLocal8Bit(argv[++i]);
        else if (std::strcmp(argv[i], "--verbose") == 0)
            verbose = true;
        else
            return usage(argv[0]);
    }

    if (web && (!scenarioPath.isEmpty() || storageMode)) return usage(argv[0]);
    if (!web && (!webStatePath.isEmpty() || !networkPath.isEmpty())) return usage(argv[0]);
    if (web && !usbGiven) {
        // The shipped description of a web-interface stick.
        vendor = 0x12d1;
        product = 0x14dc;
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

    if (web)
        return runWeb(webStatePath, devicesPath, networkPath, vendor, product, interface, verbose,
                      stopSignals);

    ModemSimulator simulator(scenario);
    if (verbose)
        simulator.setCommandObserver([](int port, const QByteArray& line) {
            // PINs, PUKs and passwords stay off the terminal, as in the program's own log.
            std::fprintf(stderr, "[%d] %s\n", port, QRV_Framework_Log_MaskATCommand(line).constData());
        });
    if (!simulator.start(&error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        return 1;
    }
    if (!devicesPath.isEmpty() &&
        !writeDevices(devicesPath, simulator, vendor, product, interfaces, storageMode, &error)) {
        std::fprintf(stderr, "modemsim: %s\n", error.toLocal8Bit().constData());
        simulator.stop();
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
