#include "support/NetworkManagerMock.h"
#include "support/ProcessSignals.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QThread>
#include <QtCore/QUuid>
#include <QtDBus/QDBusConnectionInterface>

#include <csignal>

#include <sys/prctl.h>

namespace {

// The Debian package installs into the system interpreter, which need not be the first python3 on PATH.
const QString kPython = QStringLiteral("/usr/bin/python3");
// Generous: on two busy cores under the sanitizers a Python start with its D-Bus modules can take well
// over a minute; a healthy start returns at once, as every wait below ends on what it waits for.
constexpr int kStartMs = 240000;

const char* const kPrelude = R"PY(
import sys, json, dbus
bus = dbus.bus.BusConnection(sys.argv[1])
NM = 'org.freedesktop.NetworkManager'
def obj(path, interface='org.freedesktop.DBus.Mock'):
    return dbus.Interface(bus.get_object(NM, path), interface)
nm = obj('/org/freedesktop/NetworkManager')
manager = obj('/org/freedesktop/NetworkManager', NM)
settings = obj('/org/freedesktop/NetworkManager/Settings', NM + '.Settings')
def plain(v):
    if isinstance(v, dbus.ByteArray) or isinstance(v, bytes):
        return list(bytearray(v))
    if isinstance(v, dict):
        return {str(k): plain(x) for k, x in v.items()}
    if isinstance(v, (list, tuple)):
        return [plain(x) for x in v]
    if isinstance(v, dbus.Boolean):
        return bool(v)
    if isinstance(v, int):
        return int(v)
    if isinstance(v, float):
        return float(v)
    return str(v)
def props(path, interface):
    return plain(obj(path, 'org.freedesktop.DBus.Properties').GetAll(interface))
def out(value):
    print(json.dumps(plain(value)))
)PY";

} // namespace

NetworkManagerMock::NetworkManagerMock() {
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString socket = m_dir.filePath(QStringLiteral("bus"));
    m_address = QStringLiteral("unix:path=") + socket;
    const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) {
        m_error = QStringLiteral("cannot write the bus configuration");
        return;
    }
    file.write(
        QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                       " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig>\n"
                       "  <type>session</type>\n"
                       "  <listen>%1</listen>\n"
                       "  <auth>EXTERNAL</auth>\n"
                       "  <policy context=\"default\">\n"
                       "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                       "    <allow eavesdrop=\"true\"/>\n"
                       "    <allow own=\"*\"/>\n"
                       "  </policy>\n"
                       "</busconfig>\n")
            .arg(m_address)
            .toUtf8());
    file.close();

    // The bus and the mock write to the test's error output: should the test die, they must die with it,
    // or they keep that output open and ctest waits for them until its time-out.
    const auto endWithTheTest = [] { prctl(PR_SET_PDEATHSIG, SIGKILL); };
    m_bus.setChildProcessModifier(endWithTheTest);
    m_mock.setChildProcessModifier(endWithTheTest);
    // The bus prints its address once it listens: before that its socket may be there but refuse.
    m_bus.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_bus.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                 QStringLiteral("--config-file=") + config});
    QDeadlineTimer deadline(kStartMs);
    if (!m_bus.waitForStarted(int(deadline.remainingTime()))) {
        m_error = QStringLiteral("dbus-daemon does not start: ") + m_bus.errorString();
        return;
    }
    while (!m_bus.canReadLine() && m_bus.state() == QProcess::Running && !deadline.hasExpired())
        m_bus.waitForReadyRead(int(qMin<qint64>(deadline.remainingTime(), 1000)));
    if (!m_bus.canReadLine()) {
        m_error = QStringLiteral("dbus-daemon did not listen within %1 s").arg(kStartMs / 1000);
        return;
    }
    m_bus.readLine();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"), m_address);
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
    m_mock.setProcessEnvironment(environment);
    m_mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_mock.setStandardOutputFile(QProcess::nullDevice());
    m_mock.start(kPython, {QStringLiteral("-m"), QStringLiteral("dbusmock"), QStringLiteral("--template"),
                           QStringLiteral("networkmanager")});
    if (!m_mock.waitForStarted(int(deadline.remainingTime()))) {
        m_error = QStringLiteral("python3-dbusmock does not start: ") + m_mock.errorString();
        return;
    }
    // What the test needs is the name on the bus: wait for it, as long as the mock runs.
    m_connectionName = QStringLiteral("nm-mock-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connectionName);
    const QString name = QStringLiteral("org.freedesktop.NetworkManager");
    while (bus.isConnected() && m_mock.state() == QProcess::Running && !deadline.hasExpired() &&
           !bus.interface()->isServiceRegistered(name).value())
        m_mock.waitForFinished(20); // a short pause that ends at once should the mock end
    m_running = bus.isConnected() && bus.interface()->isServiceRegistered(name).value();
    if (m_running) return;
    if (!bus.isConnected())
        m_error = QStringLiteral("no connection to the private bus: ") + bus.lastError().message();
    else if (m_mock.state() != QProcess::Running)
        m_error = QStringLiteral("the NetworkManager mock ended (exit code %1)").arg(m_mock.exitCode());
    else
        m_error = QStringLiteral("the NetworkManager mock did not appear on the bus within %1 s")
                      .arg(kStartMs / 1000);
}

NetworkManagerMock::~NetworkManagerMock() {
    resume();
    if (!m_connectionName.isEmpty()) QDBusConnection::disconnectFromBus(m_connectionName);
    for (QProcess* p : {&m_mock, &m_bus}) {
        if (p->state() == QProcess::NotRunning) continue;
        p->terminate();
        if (!p->waitForFinished(10000)) {
            p->kill();
            p->waitForFinished(10000);
        }
    }
}

QDBusConnection NetworkManagerMock::connection() const {
    return QDBusConnection(m_connectionName);
}

void NetworkManagerMock::stopNetworkManager() {
    m_mock.terminate();
    if (!m_mock.waitForFinished(10000)) {
        m_mock.kill();
        m_mock.waitForFinished(10000);
    }
    // The name leaves the bus with the process.
    QDBusConnection bus = connection();
    QDeadlineTimer deadline(kStartMs);
    while (!deadline.hasExpired() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.NetworkManager")).value())
        QThread::msleep(10);
}

void NetworkManagerMock::pause() {
    if (m_mock.state() != QProcess::Running || m_paused) return;
    m_paused = signalProcess(m_mock, SIGSTOP);
}

void NetworkManagerMock::resume() {
    if (!m_paused) return;
    signalProcess(m_mock, SIGCONT);
    m_paused = false;
}

QVariant NetworkManagerMock::python(const QString& code, QString* error) const {
    QProcess p;
    p.start(kPython, {QStringLiteral("-c"), QString::fromUtf8(kPrelude) + code, m_address});
    if (!p.waitForFinished(kStartMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error) *error = QString::fromUtf8(p.readAllStandardError());
        return QVariant();
    }
    // out() writes one line of JSON; the last one is the answer.
    const QList<QByteArray> lines = p.readAllStandardOutput().trimmed().split('\n');
    if (lines.constLast().isEmpty()) return QVariant();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson("[" + lines.constLast() + "]", &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error) *error = parseError.errorString();
        return QVariant();
    }
    return document.array().first().toVariant();
}
