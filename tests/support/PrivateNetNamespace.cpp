/*
 * Moves the calling process into fresh network and mount namespaces, then changes and inspects
 * links there by running the ip program and reading a second sysfs. The constructor goes step by
 * step, and the first failure stores its reason in m_skip and ends the sequence. Programs started
 * after the unshare inherit the namespaces, which is why ip() needs no switching of its own. The
 * symbolic links and raw frames likewise rely on a constructor that got through.
 */
#include "support/PrivateNetNamespace.h"

#include "Platform/Foundation/QRV_SystemPaths.h"
#include "support/FrameworkTestThread.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The kernel's own count of this process's threads: "Threads:\t1" loses its first 8 characters,
// then the tab, and gives 1. An unreadable file or a missing line gives -1, which the constructor
// refuses like any other count but 1.
int threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("Threads:")) return line.mid(8).trimmed().toInt();
    return -1;
}

// Given a folder list, findExecutable looks there and not in PATH, so an ip in an sbin folder is
// found even when the user's PATH leaves those out.
QString ipProgram() {
    return QStandardPaths::findExecutable(QStringLiteral("ip"),
                                          {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                           QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
}

} // namespace

PrivateNetNamespace::PrivateNetNamespace() {
    if (geteuid() != 0) {
        m_skip = QStringLiteral("a private network namespace needs root");
        return;
    }
    if (ipProgram().isEmpty()) {
        m_skip = QStringLiteral("no \"ip\" program (iproute2) to make links with");
        return;
    }
    if (!m_dir.isValid()) {
        m_skip = QStringLiteral("no temporary folder");
        return;
    }
    const int threads = threadCount();
    if (threads != 1) {
        m_skip = QStringLiteral("the process has %1 threads; a private network namespace is entered by a "
                                "process of one thread (run the case through ctest)")
                     .arg(threads);
        return;
    }
    // One call for both, so a failure leaves the process where it was. After success nothing here
    // leads back: a later failure sets m_skip, yet the process stays in the new namespaces.
    if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) {
        m_skip = QStringLiteral("unshare(CLONE_NEWNET|CLONE_NEWNS): %1")
                     .arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // From here on nothing mounted is seen outside; the mount is made in the test's own folder.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        m_skip =
            QStringLiteral("making the mounts private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    // A sysfs mount shows the network namespace it was mounted from, so this has to follow the
    // unshare; the inherited /sys still shows the old interfaces.
    QDir().mkpath(sysfs());
    if (mount("sysfs", QFile::encodeName(sysfs()).constData(), "sysfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              nullptr) != 0) {
        m_skip = QStringLiteral("mounting sysfs: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_mounted = true;
    // A new network namespace starts with its loopback down.
    ip({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
}

// The body runs before m_dir's own destructor, and MNT_DETACH takes the mount out of the tree even
// while a file below it is open.
PrivateNetNamespace::~PrivateNetNamespace() {
    // Before the folder is removed: its removal must never walk into sysfs.
    if (m_mounted) umount2(QFile::encodeName(sysfs()).constData(), MNT_DETACH);
}

QString PrivateNetNamespace::sysfs() const {
    return m_dir.filePath(QStringLiteral("sysfs"));
}

bool PrivateNetNamespace::ip(const QStringList& arguments, QString* error) const {
    ensureCoreApplication();
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ipProgram(), arguments);
    const bool done = process.waitForFinished(10000);
    // The exit status and code count only once the process has finished; a program that fails to
    // start or takes over 10 s is a failure too.
    const bool ok = done && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("ip %1: %2")
                     .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(process.readAll()));
    return ok;
}

bool PrivateNetNamespace::exposeInterface(const QString& name, bool asDevice) const {
    const QString real = sysfs() + QStringLiteral("/class/net/") + name;
    const QString shown = QRV_SystemPath(QStringLiteral("/sys/class/net/")) + name;
    // The rooted tree must be the test's own, never the machine's /sys.
    if (shown.startsWith(QStringLiteral("/sys/")) || !QDir().mkpath(shown)) return false;
    // Symbolic links, so a read reaches the kernel's current value. QFile::link does not
    // overwrite: exposing the same name twice returns false.
    for (const char* attribute : {"carrier", "type", "operstate", "address", "statistics"})
        if (!QFile::link(real + QLatin1Char('/') + QLatin1String(attribute),
                         shown + QLatin1Char('/') + QLatin1String(attribute)))
            return false;
    return !asDevice || QDir().mkpath(shown + QStringLiteral("/device"));
}

// The size covers the 14-byte Ethernet header written below, so it must be at least 14.
bool PrivateNetNamespace::sendFrames(const QString& interface, int count, int size) {
    const int fd = socket(AF_PACKET, SOCK_RAW, htons(ETH_P_ALL));
    if (fd < 0) return false;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(0x88b5); // the IEEE's experimental ether type
    to.sll_ifindex = int(if_nametoindex(QFile::encodeName(interface).constData()));
    to.sll_halen = ETH_ALEN;
    std::memset(to.sll_addr, 0xff, ETH_ALEN);
    QByteArray frame(size, '\0');
    std::memset(frame.data(), 0xff, ETH_ALEN); // broadcast
    // After two 6-byte addresses, bytes 12 and 13 hold the type, high byte first; the source
    // address stays zero.
    frame[12] = char(0x88);
    frame[13] = char(0xb5);
    // An unknown interface has index 0: nothing is sent, but the socket is still closed.
    bool ok = to.sll_ifindex != 0;
    for (int i = 0; ok && i < count; ++i)
        ok = sendto(fd, frame.constData(), size_t(frame.size()), 0, reinterpret_cast<sockaddr*>(&to),
                    sizeof to) == frame.size();
    close(fd);
    return ok;
}
