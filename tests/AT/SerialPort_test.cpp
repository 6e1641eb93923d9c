// Serial ports as their owner and the PPP side see them: real bytes over the modem simulator's ptys (and
// a pty of the test's own for a slow device), the I/O thread moving them, the owner's signal waking.
#include "AT/_QRV_Framework_SerialPort.h"

#include "Core/_QRV_Framework_Thread_Signal.h"
#include "support/FrameworkTestThread.h"
#include "support/ModemSimulator.h"
#include "support/PtyTestClient.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Port = _QRV_Framework_SerialPort::Ref;

// Lines the port delivers within the time (the owner's side of the line reader).
QList<QByteArray> readLines(const Port& port, int count, int timeoutMs = 3000) {
    QList<QByteArray> lines;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
        if (auto line = port->QRV_Framework_SerialPort_ReadLine()) lines.append(line.text);
        else std::this_thread::sleep_for(2ms);
    }
    return lines;
}

// How many descriptors of this process are open on the path.
int openDescriptorsOn(const QString& path) {
    int n = 0;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& entry : fds.entryList(QDir::NoDotAndDotDot | QDir::System | QDir::Files)) {
        if (QFileInfo(fds.filePath(entry)).symLinkTarget() == path) ++n;
    }
    return n;
}

// An owner's wake-up signal living on a framework thread of the test, counting how often it fired.
class CountingOwner {
public:
    CountingOwner() : m_thread(FrameworkTestThread::start()) {
        m_thread->run([this] {
            m_signal = new _QRV_Framework_Thread_Signal();
            m_signal->SetDelegate([this](void*) { ++m_fired; }, nullptr);
        });
    }
    ~CountingOwner() {
        m_thread->run([this] { delete m_signal; });
        m_thread->stop();
    }
    _QRV_Framework_Thread_Signal* signal() const { return m_signal; }
    int fired() const { return m_fired.load(); }

private:
    std::shared_ptr<FrameworkTestThread> m_thread;
    _QRV_Framework_Thread_Signal* m_signal = nullptr;
    std::atomic<int> m_fired{0};
};

class SerialPortTest : public ::testing::Test {
protected:
    void startSim(ModemScenario scenario = ModemScenario()) {
        sim = std::make_unique<ModemSimulator>(scenario);
        QString error;
        ASSERT_TRUE(sim->start(&error)) << error.toStdString();
    }
    std::unique_ptr<ModemSimulator> sim;
};

TEST_F(SerialPortTest, ExchangesLinesWithTheModemAndWakesItsOwner) {
    startSim();
    CountingOwner owner;
    const Port port = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(sim->slavePath(0), owner.signal());
    ASSERT_TRUE(port);
    ASSERT_TRUE(port->QRV_Framework_SerialPort_IsOpen());
    EXPECT_EQ(port->QRV_Framework_SerialPort_Path(), sim->slavePath(0));

    port->QRV_Framework_SerialPort_WriteCString("AT+CGMI\r");
    EXPECT_EQ(readLines(port, 3), (QList<QByteArray>{"AT+CGMI", "Simulated Modems", "OK"}));
    // The wake-up reaches the owner's thread through its event loop, possibly after the lines were read.
    const auto wakeBy = std::chrono::steady_clock::now() + 2s;
    while (owner.fired() == 0 && std::chrono::steady_clock::now() < wakeBy) std::this_thread::sleep_for(2ms);
    EXPECT_GT(owner.fired(), 0);
    EXPECT_TRUE(sim->waitForCommand("AT+CGMI", 1000));

    // Writes of several calls reach the modem in order.
    port->QRV_Framework_SerialPort_WriteBytes("AT+C", 4);
    port->QRV_Framework_SerialPort_WriteData("GMM\r");
    EXPECT_EQ(readLines(port, 3), (QList<QByteArray>{"AT+CGMM", "SIM-3G", "OK"}));
    port->invalidate();
    EXPECT_FALSE(port->QRV_Framework_SerialPort_IsOpen());
}

TEST_F(SerialPortTest, PortThatCannotBeOpenedExistsButIsNotOpen) {
    TestLogCapture log;
    const Port port =
        _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(QStringLiteral("/nonexistent/ttyUSB9"), nullptr);
    ASSERT_TRUE(port);
    EXPECT_FALSE(port->QRV_Framework_SerialPort_IsOpen());
    EXPECT_EQ(log.count(QStringLiteral("open(/nonexistent/ttyUSB9) failed: No such file or directory")), 1);
    EXPECT_FALSE(port->QRV_Framework_SerialPort_Close());
    EXPECT_FALSE(port->QRV_Framework_SerialPort_Flush());
    port->invalidate();
}

TEST_F(SerialPortTest, ClosingTwiceHandsTheDescriptorToTheCloserOnce) {
    startSim();
    TestLogCapture log;
    const Port port = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(sim->slavePath(0), nullptr);
    ASSERT_TRUE(port->QRV_Framework_SerialPort_IsOpen());
    const int before = openDescriptorsOn(sim->slavePath(0));
    EXPECT_TRUE(port->QRV_Framework_SerialPort_Close());
    EXPECT_FALSE(port->QRV_Framework_SerialPort_IsOpen());
    EXPECT_FALSE(port->QRV_Framework_SerialPort_Close());
    // Close logs the path and the descriptor it hands over.
    int fd = -1;
    const QRegularExpression closing(QRegularExpression::escape(sim->slavePath(0)) + QStringLiteral(" \\((\\d+)\\)"));
    for (const QString& message : log.messages()) {
        const auto match = closing.match(message);
        if (match.hasMatch() && match.captured(1).toInt() > 0) fd = match.captured(1).toInt();
    }
    ASSERT_GT(fd, 0);
    // The closer closes it about a second after the hand-over, once.
    EXPECT_EQ(openDescriptorsOn(sim->slavePath(0)), before);
    ASSERT_TRUE(log.waitFor(QStringLiteral("Closed filehandle %1").arg(fd), 3000));
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(log.count(QStringLiteral("About to close filehandle %1").arg(fd)), 1);
    EXPECT_EQ(openDescriptorsOn(sim->slavePath(0)), before - 1);

    // Opened again by its owner, the port is served again.
    ASSERT_TRUE(port->QRV_Framework_SerialPort_Open());
    EXPECT_FALSE(port->QRV_Framework_SerialPort_Open());
    port->QRV_Framework_SerialPort_WriteCString("AT\r");
    EXPECT_EQ(readLines(port, 2), (QList<QByteArray>{"AT", "OK"}));
    port->invalidate();
}

TEST_F(SerialPortTest, WritesMoreThanTheDeviceTakesAtOnceInOrder) {
    // A slow device: the test holds the master side and reads in small portions with pauses.
    int master = -1, slave = -1;
    char name[128] = {};
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    ::close(slave);
    const Port port = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(QString::fromLocal8Bit(name), nullptr);
    ASSERT_TRUE(port->QRV_Framework_SerialPort_IsOpen());

    QByteArray sent;
    for (int i = 0; sent.size() < 256 * 1024; ++i) sent += "block " + QByteArray::number(i) + ";";
    port->QRV_Framework_SerialPort_WriteData(sent);

    QByteArray received;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    char buffer[3000];
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 200) <= 0) continue;
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got > 0) received.append(buffer, got);
        if (received.size() % 16 == 0) std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent);
    port->invalidate();
    ::close(master);
}

TEST_F(SerialPortTest, CouplingForwardsUnreadBytesAndCopiesBothWaysWithoutWakingTheOwner) {
    ModemScenario scenario;
    scenario.dataLoopback = true;
    startSim(scenario);
    CountingOwner owner;
    const Port modem = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(sim->slavePath(0), owner.signal());
    ASSERT_TRUE(modem->QRV_Framework_SerialPort_IsOpen());

    modem->QRV_Framework_SerialPort_WriteCString("ATD*99#\r");
    ASSERT_EQ(readLines(modem, 1), QList<QByteArray>{"ATD*99#"});
    const auto until = std::chrono::steady_clock::now() + 3s;
    while (!sim->isOnline(0) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(sim->isOnline(0));
    // The CONNECT line and early data stay unread in the port's buffer.
    sim->sendData("~early~");
    std::this_thread::sleep_for(200ms);

    const Port pty = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_InitVirtual();
    ASSERT_TRUE(pty);
    EXPECT_TRUE(pty->isPseudoTerminal());
    const QString slavePath = pty->QRV_Framework_SerialPort_Path();
    EXPECT_TRUE(slavePath.startsWith(QStringLiteral("/dev/pts/")));
    // Only its owner may use the slave.
    EXPECT_EQ(QFileInfo(slavePath).permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    PtyTestClient ppp;
    ASSERT_TRUE(ppp.open(slavePath));

    modem->QRV_Framework_SerialPort_SetVirtual(pty);
    EXPECT_EQ(modem->QRV_Framework_SerialPort_Virtual(), pty);
    const QByteArray forwarded = ppp.readUntil("~early~", 3000);
    EXPECT_TRUE(forwarded.contains("CONNECT")) << forwarded.constData();
    EXPECT_TRUE(forwarded.endsWith("~early~")) << forwarded.constData();

    // PPP frames go to the modem and the modem's data comes back (the simulator loops it back).
    const int firedBefore = owner.fired();
    ASSERT_TRUE(ppp.write("~frame 1~"));
    EXPECT_TRUE(ppp.readUntil("~frame 1~", 3000).contains("~frame 1~"));
    EXPECT_TRUE(sim->receivedData(0).contains("~frame 1~"));
    sim->sendData("~frame 2~");
    EXPECT_TRUE(ppp.readUntil("~frame 2~", 3000).contains("~frame 2~"));
    EXPECT_EQ(owner.fired(), firedBefore);
    EXPECT_FALSE(modem->QRV_Framework_SerialPort_ReadLine());

    // Uncoupled, the pseudo-terminal is ended and the port belongs to the AT reader again.
    modem->QRV_Framework_SerialPort_ReleaseVirtual();
    EXPECT_FALSE(modem->QRV_Framework_SerialPort_Virtual());
    EXPECT_FALSE(pty->QRV_Framework_SerialPort_IsOpen());
    sim->sendData("\r\nAFTER\r\n");
    EXPECT_EQ(readLines(modem, 1), QList<QByteArray>{"AFTER"});
    // The wake-up reaches the owner's thread through its event loop, shortly after.
    const auto wakeBy = std::chrono::steady_clock::now() + 2s;
    while (owner.fired() == firedBefore && std::chrono::steady_clock::now() < wakeBy) std::this_thread::sleep_for(2ms);
    EXPECT_GT(owner.fired(), firedBefore);
    modem->invalidate();
}

TEST_F(SerialPortTest, PseudoTerminalIsNeverReopenedByItsPath) {
    TestLogCapture log;
    const Port pty = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_InitVirtual();
    ASSERT_TRUE(pty);
    const QString slavePath = pty->QRV_Framework_SerialPort_Path();
    EXPECT_EQ(openDescriptorsOn(slavePath), 1);   // the slave held open by the port
    EXPECT_TRUE(pty->QRV_Framework_SerialPort_Close());
    EXPECT_EQ(openDescriptorsOn(slavePath), 0);
    // Opening by the path would give the port the slave side: it talks to itself instead of the daemon.
    EXPECT_FALSE(pty->QRV_Framework_SerialPort_Open());
    EXPECT_FALSE(pty->QRV_Framework_SerialPort_IsOpen());
    EXPECT_EQ(openDescriptorsOn(slavePath), 0);
    EXPECT_EQ(log.count(QStringLiteral("is not reopened by its path")), 1);
    pty->invalidate();
}

TEST_F(SerialPortTest, FlushAnswersOnceTheDeviceIsQuiet) {
    startSim();
    const Port port = _QRV_Framework_SerialPort::QRV_Framework_SerialPort_Init(sim->slavePath(0), nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(port->QRV_Framework_SerialPort_Flush());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 90ms);
    EXPECT_LT(took, 1500ms);
    port->invalidate();
}

} // namespace
