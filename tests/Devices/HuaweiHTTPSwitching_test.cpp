// "Switch HuaweiHTTP" from both ends: the privileged command starting a stand-in for the vendor's switch
// program (detached, through a link in a private folder, empty environment, working directory /tmp, no
// descriptors of the service), and the switching method sending the request through the client thread
// "Privileged" to a service played by this test on a socket pair.
#include "Devices/QRV_Framework_Switching.h"
#include "Platform/Devices/QRV_PlatformDevicesSim.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Privileged/QRV_Framework_Privileged_Frame.h"
#include "Privileged/QRV_Framework_Privileged_HuaweiHTTP_Switching.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

#include "support/FrameworkTestThread.h"
#include "support/SimDeviceTree.h"
#include "support/TemporaryBundle.h"
#include "support/TestLogCapture.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The stand-in writes where it runs, how it was called and what it inherited, then stays a while holding
// whatever descriptors it was given.
void writeStandIn(const TemporaryBundle& bundle, const QString& marker) {
    const QString folder = bundle.path() + QStringLiteral("/Contents/Resources/Drivers/Huawei HTTP");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile f(folder + QStringLiteral("/mbbservice"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("#!/bin/sh\n{ pwd; echo \"$0\"; echo \"$#\"; export -p; echo done; } > '%1'\nexec /bin/sleep 1\n")
                .arg(marker)
                .toUtf8());
    f.close();
    ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

bool waitForDone(const QString& marker) {
    return QTest::qWaitFor([&] { return readAll(marker).contains("done\n"); }, 5000);
}

TEST(HuaweiHTTPSwitching, PrivilegedCommandStartsTheProgramDetachedThroughAPrivateLink) {
    ensureCoreApplication();
    TemporaryBundle bundle;
    QTemporaryDir out;
    const QString marker = out.filePath(QStringLiteral("marker"));
    writeStandIn(bundle, marker);
    const QString tmp = QRV_SystemPath(QStringLiteral("/tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));

    const QRV_Framework_Privileged_CommandClass command = QRV_Framework_Privileged_HuaweiHTTP_Switching();
    ASSERT_TRUE(command.init());
    EXPECT_FALSE(command.process({{QStringLiteral("Command"), QStringLiteral("Switch Something")}}).isValid());
    EXPECT_FALSE(command.process({}).isValid());

    // A descriptor of the service without close-on-exec: the program must not keep it.
    int held[2];
    ASSERT_EQ(pipe(held), 0);

    const QRV_Framework_Privileged_HuaweiHTTP_Run first = QRV_Framework_Privileged_HuaweiHTTP_StartProgram();
    EXPECT_TRUE(first.started);
    ASSERT_FALSE(first.folder.isEmpty());
    EXPECT_TRUE(first.folder.startsWith(tmp + QLatin1Char('/')));
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(first.folder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(QFileInfo(first.folder + QStringLiteral("/mbbservice")).symLinkTarget(),
              bundle.path() + QStringLiteral("/Contents/Resources/Drivers/Huawei HTTP/mbbservice"));

    ASSERT_TRUE(waitForDone(marker));
    const QList<QByteArray> lines = readAll(marker).split('\n');
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(QFileInfo(QString::fromLocal8Bit(lines[0])).canonicalFilePath(), QFileInfo(tmp).canonicalFilePath());
    EXPECT_EQ(QString::fromLocal8Bit(lines[1]), first.folder + QStringLiteral("/mbbservice")) << "argv[0] is the link";
    EXPECT_EQ(lines[2], QByteArray("0")) << "no arguments";
    // Only what the shell sets itself: nothing of ours reaches the program.
    for (const QByteArray& line : lines.mid(3)) {
        if (!line.startsWith("export ")) continue;
        EXPECT_TRUE(line.startsWith("export PWD=") || line.startsWith("export OLDPWD")) << line.constData();
    }
    ::close(held[1]);
    pollfd p{held[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 500), 1) << "the program (still running) holds the service's descriptor";
    char byte;
    EXPECT_EQ(read(held[0], &byte, 1), 0);
    ::close(held[0]);

    // The folder stays while the program may use the link; the next request removes it.
    EXPECT_TRUE(QFileInfo::exists(first.folder));
    QFile::remove(marker);
    const QVariant reply = command.process({{QStringLiteral("Command"), QStringLiteral("Switch HuaweiHTTP")}});
    EXPECT_TRUE(QRV::isDictionary(reply));
    EXPECT_TRUE(reply.toMap().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(first.folder));
    EXPECT_TRUE(waitForDone(marker));
}

TEST(HuaweiHTTPSwitching, AProgramThatCannotStartLeavesNoFolderBehind) {
    ensureCoreApplication();
    TemporaryBundle bundle;
    QTemporaryDir out;
    writeStandIn(bundle, out.filePath(QStringLiteral("marker")));
    const QString program =
        bundle.path() + QStringLiteral("/Contents/Resources/Drivers/Huawei HTTP/mbbservice");
    ASSERT_TRUE(QFile(program).setPermissions(QFile::ReadOwner | QFile::WriteOwner)); // not executable
    const QString tmp = QRV_SystemPath(QStringLiteral("/tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    TestLogCapture log;
    const QRV_Framework_Privileged_HuaweiHTTP_Run run = QRV_Framework_Privileged_HuaweiHTTP_StartProgram();
    EXPECT_FALSE(run.started);
    ASSERT_FALSE(run.folder.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(run.folder));
    EXPECT_EQ(log.count(QStringLiteral("could not be started")), 1);

    // No program, or no /tmp at all: no folder, no crash, still an empty reply.
    ASSERT_TRUE(QFile::remove(program));
    ASSERT_TRUE(QDir(tmp).removeRecursively());
    const QVariant reply = QRV_Framework_Privileged_HuaweiHTTP_Switching().process(
        {{QStringLiteral("Command"), QStringLiteral("Switch HuaweiHTTP")}});
    EXPECT_TRUE(QRV::isDictionary(reply));
    EXPECT_FALSE(QFileInfo::exists(tmp));
}

// Root runs the vendor's program only when no one but root can have put it there: a folder of another
// user's on the way, or a program others may write, and nothing runs.
TEST(HuaweiHTTPSwitching, AProgramSomeoneElseCouldReplaceIsNotRun) {
    ensureCoreApplication();
    const QString tmp = QRV_SystemPath(QStringLiteral("/tmp"));
    ASSERT_TRUE(QDir().mkpath(tmp));
    struct Case {
        const char* changed; // below Contents/Resources
        mode_t mode;
        uid_t owner;
        const char* reason;
    };
    const Case cases[] = {
        {"Drivers/Huawei HTTP", 0755, 1234, "belongs to user 1234"},
        {"Drivers", 0777, 0, "writable by users other than root"},
        {"Drivers/Huawei HTTP/mbbservice", 0777, 0, "writable by users other than root"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        TemporaryBundle bundle;
        QTemporaryDir out;
        const QString marker = out.filePath(QStringLiteral("marker"));
        writeStandIn(bundle, marker);
        const QByteArray changed =
            QFile::encodeName(bundle.path() + "/Contents/Resources/" + QLatin1String(c.changed));
        ASSERT_EQ(chmod(changed.constData(), c.mode), 0);
        ASSERT_EQ(chown(changed.constData(), c.owner, c.owner), 0);
        TestLogCapture log;
        const QRV_Framework_Privileged_HuaweiHTTP_Run run =
            QRV_Framework_Privileged_HuaweiHTTP_StartProgram();
        EXPECT_FALSE(run.started);
        EXPECT_TRUE(run.folder.isEmpty());
        EXPECT_EQ(log.count(QStringLiteral("is not run")), 1);
        EXPECT_EQ(log.count(QLatin1String(c.reason)), 1);
        // Nothing was started: no private folder, no program output.
        EXPECT_TRUE(QDir(tmp).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_FALSE(QFileInfo::exists(marker));
    }
}

// The service's end of the socket, played by the test: answers each request with the next reply.
class FakeService {
public:
    explicit FakeService(int fd, QList<QVariant> replies) : m_fd(fd), m_replies(std::move(replies)) {
        m_thread = std::thread([this] {
            for (const QVariant& reply : m_replies) {
                QVariant request;
                if (QRV_Framework_Privileged_ReadFrame(m_fd, &request) != QRV_Framework_Privileged_FrameStatus::Ok) return;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.append(request);
                }
                QRV_Framework_Privileged_WriteFrame(m_fd, reply);
            }
        });
    }
    ~FakeService() { m_thread.join(); }
    QVariantList requests() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }

private:
    int m_fd;
    QList<QVariant> m_replies;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QVariantList m_requests;
};

TEST(HuaweiHTTPSwitching, MethodSendsTheRequestAndSurvivesAReplyThatIsNoDictionary) {
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    setenv("_QRV_FRAMEWORK_PRIVILEGED_HANDLE", QByteArray::number(sv[0]).constData(), 1);
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_Thread_Privileged");
    ASSERT_TRUE(QRV_Framework_Thread_Privileged::QRV_Framework_Init(cls));

    // An empty dictionary, then nil (which the client hands on as no reply).
    FakeService service(sv[1], {QVariantMap(), QVariant()});
    const auto caller = FrameworkTestThread::start();
    // The stick leaves (in the simulated tree) once the service has started the program.
    const QString stick = QStringLiteral("/sim/usb1-7");
    auto sim = std::make_shared<QRV_PlatformDevicesSim>();
    QRV_PlatformDevices::install(sim);
    const auto modem = SimDeviceTree::modem(QStringLiteral("/sim/usb1-8"), 0x12d1, 0x1c05, 1, 8, {{2, QStringLiteral("/dev/pts/60")}});
    const auto plugStick = [&] {
        ASSERT_TRUE(SimDeviceTree::add(*sim, SimDeviceTree::storageStick(stick, 0x12d1, 0x1f01, 1, 7)));
        sim->addSwitchRule({QRV_PlatformDevicesSim::Trigger::VendorProgram, stick, modem});
    };
    plugStick();
    const auto record = std::make_shared<DeviceRecord>(
        QVariantMap{{QStringLiteral("Key"), QStringLiteral("USB 12d1:1f01 (1:7)")}, {QStringLiteral("IOObject"), stick}});
    TestLogCapture log;
    caller->run([&] { QRV_Framework_Switching_HuaweiHTTP::QRV_Framework_Switching_Do(QRV_PlatformDeviceEntry(), record); });
    EXPECT_EQ(log.count(QStringLiteral("instead of a dictionary")), 0);
    EXPECT_FALSE(sim->entry(stick).has_value());
    EXPECT_TRUE(sim->entry(QStringLiteral("/sim/usb1-8")).has_value());

    ASSERT_TRUE(sim->remove(QStringLiteral("/sim/usb1-8")));
    plugStick();
    caller->run([&] { QRV_Framework_Switching_HuaweiHTTP::QRV_Framework_Switching_Do(QRV_PlatformDeviceEntry(), record); });
    EXPECT_EQ(log.count(QStringLiteral("Switch HuaweiHTTP: the privileged service answered nothing instead of a dictionary")), 1);
    EXPECT_TRUE(sim->entry(stick).has_value()) << "no program, no switch";
    QRV_PlatformDevices::install(nullptr);

    const QVariantList requests = service.requests();
    ASSERT_EQ(requests.size(), 2);
    for (const QVariant& request : requests)
        EXPECT_TRUE(QRV::equal(request, QVariantMap{{QStringLiteral("Command"), QStringLiteral("Switch HuaweiHTTP")}}))
            << qPrintable(QRV::description(request));
    caller->stop();
}

} // namespace
