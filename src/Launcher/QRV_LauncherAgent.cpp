/*
 * Runs a small background process that starts the main application at login, when a described USB
 * device appears, or when the application's bundle folder is moved. Main reads the mode, arms the
 * watches that are wanted and then sits in the Qt event loop, where device and folder events lead
 * to LaunchApp. The bundle folder is both the working directory and m_bundlePath, so it must be
 * entered before anything is launched or watched. Log entries go through a forwarder into the
 * agent's own file. The application is started as a detached process, so it outlives the agent.
 */
#include "Launcher/QRV_LauncherAgent.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Devices.h"
#include "Misc/QRV_Framework_StringToNumber.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const QString kModeKey = QStringLiteral("QRV Launcher Mode");
// Environment variable that carries the command to the application: LaunchApp sets it in the
// agent's own environment, and the started program inherits it through execv.
const char* const kLaunchCommand = "QRV_LAUNCH_COMMAND";

// --- The agent's log writer -------------------------------------------------------------------------

QByteArray escapedMessage(const QByteArray& message) {
    // Keeps each message on one log line. The backslash is doubled as well, so a real line break,
    // written as \n, can be told from a backslash and an n in the message, written as \\n. Bytes
    // from 0x80 up pass unchanged, which leaves UTF-8 text readable.
    QByteArray out;
    out.reserve(message.size());
    for (const char c : message) {
        // Where char is signed, a UTF-8 byte such as 0xc3 would be negative and pass for a control
        // character below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                // Room for the backslash, the x, two digits and the terminating zero: byte 0x1b
                // becomes \x1b.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

// Opened by the first record and then kept open. While it is -1, each further record tries to open
// the file again.
int g_logFd = -1;
thread_local bool t_inLogWriter = false;

// Writes all of the line; interrupted and would-block writes are repeated, any other error drops the
// rest of the line.
void writeFully(int fd, const QByteArray& line, const char* what) {
    const char* data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            // Errors are printed with perror and not logged, because a log entry would lead back
            // into this writer.
            std::perror(what);
            return;
        }
        if (written == 0) return;
        if (written > left) {
            std::fprintf(stderr, "%s: write reported more bytes than asked\n", what);
            std::abort();
        }
        data += written;
        left -= written;
    }
}

void writeLogRecord(const QVariantMap& record) {
    const QByteArray line = QRV_LauncherAgent::FormatLogLine(record);
    // Finding the user's folder may log a problem itself: that entry goes to standard error only.
    if (t_inLogWriter) {
        writeFully(STDERR_FILENO, line, "stderr");
        return;
    }
    // Must be set before LogPath is called, since that call is what can log and come back here;
    // without the flag the writer would recurse.
    t_inLogWriter = true;
    if (g_logFd < 0) {
        const QString path = QRV_LauncherAgent::LogPath();
        const QByteArray native = QFile::encodeName(path);
        // The file is opened for appending and readable by its owner only. O_NOFOLLOW makes the
        // open fail if the last part of the path is a symbolic link, and O_CLOEXEC keeps the
        // descriptor out of started programs.
        if (!path.isEmpty())
            g_logFd =
                ::open(native.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (g_logFd < 0) std::perror(path.isEmpty() ? "Kelvaro-Launcher.Log" : native.constData());
    }
    if (g_logFd >= 0) writeFully(g_logFd, line, "Kelvaro-Launcher.Log");
    if (::isatty(STDOUT_FILENO)) writeFully(STDOUT_FILENO, line, "stdout");
    t_inLogWriter = false;
}

// --- Starting the application -------------------------------------------------------------------------

// Runs the program detached (a grandchild in a session of its own, so it is never the agent's child),
// standard streams on the null device, no other descriptor of the agent open. NO when it could not be
// executed.
bool spawnDetached(const QByteArray& program) {
    const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0) return false;
    // Tells the agent how execv went. Both ends are close-on-exec, so a successful execv closes
    // the write end and the agent reads end of file; a failed one sends its errno. A missing
    // program, for example, delivers ENOENT and the function returns false.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        ::close(devNull);
        return false;
    }
    // Prepared before the fork, so the child has nothing to allocate between fork and execv.
    char* const argv[] = {const_cast<char*>(program.constData()), nullptr};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        // The first child exits at once and is collected by the agent's waitpid, so the grandchild
        // passes to another parent and never becomes a zombie of the agent. Exit status 1 reports
        // that this second fork failed.
        const pid_t grandchild = ::fork();
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        // A signal mask survives execv, so it is emptied for the new program. The descriptors from
        // 3 up are then only marked close-on-exec, not closed, because the report pipe is still
        // needed if execv fails.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::dup2(devNull, STDIN_FILENO);
        ::dup2(devNull, STDOUT_FILENO);
        ::dup2(devNull, STDERR_FILENO);
        ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        ::execv(argv[0], argv);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    ::close(devNull);
    // The agent's own write end has to be closed by now, or the read below would never see end of
    // file. If the first fork failed, the block is skipped and the result is false.
    bool started = false;
    if (child > 0) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        int error = 0;
        ssize_t got;
        while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
        }
        // All three must hold: the first child ended normally, its fork worked, and nothing came
        // through the pipe.
        started = WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == 0;
        if (got > 0) QRV_Log(QRV_Log_Error, "%s: %s", program.constData(), std::strerror(error));
    }
    ::close(report[0]);
    return started;
}

// Reads a device property written in hexadecimal without a fixed width: "1f40" gives 8000. Missing
// or unreadable text gives nothing, as does a value above 16 bits.
std::optional<quint32> hexAttribute(const QRV_PlatformDeviceEntry& entry, const char* name) {
    bool ok = false;
    const uint value = entry.property(QString::fromLatin1(name)).trimmed().toUInt(&ok, 16);
    if (!ok || value > 0xffff) return std::nullopt;
    return value;
}

std::optional<quint32> numberAttribute(const QRV_Framework_XML_ElementRef& usb, const char* name) {
    const QString text = usb->QRV_Framework_XML_Element_GetAttributeValue(QString::fromLatin1(name));
    // A missing attribute is no number (the reader would take it for an empty text, 0).
    if (text.isNull()) return std::nullopt;
    const QVariant number = QRV_Framework_StringToNumber(text);
    if (!QRV::isNumber(number)) return std::nullopt;
    return quint32(QRV::toInt64(number));
}

} // namespace

QRV_LauncherAgent::QRV_LauncherAgent() = default;

QRV_LauncherAgent::~QRV_LauncherAgent() {
    // The watch's callback holds a pointer to this object, so it goes first. The notifier has no
    // parent and is deleted here, before the descriptor it listens on is closed; the timer is a
    // child object and goes with the agent.
    m_deviceWatch.reset();
    delete m_inotifyNotifier;
    if (m_inotify >= 0) ::close(m_inotify);
}

// Accepts a number or its decimal text. Anything else, and a value outside the known flags, counts
// as 0, so a damaged setting turns launching off rather than being cut down to some valid bits.
int QRV_LauncherAgent::LauncherModeOf(const QVariant& value) {
    qint64 mode = 0;
    if (QRV::isNumber(value)) {
        mode = QRV::toInt64(value);
    } else if (QRV::isString(value)) {
        bool ok = false;
        mode = value.toString().trimmed().toLongLong(&ok);
        if (!ok) mode = 0;
    }
    return (mode < 0 || mode > (Mode_Device | Mode_Login)) ? 0 : int(mode);
}

int QRV_LauncherAgent::GetLauncherMode() {
    // The application changes the mode while the agent runs: read the file as it is now.
    QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
    defaults.reload();
    return LauncherModeOf(defaults.objectForKey(kModeKey));
}

bool QRV_LauncherAgent::GetMonitorUninstall() {
    return QRV::toBool(QRV_Bundle::infoValue(QStringLiteral("QRV Uninstaller Launcher")), false);
}

QString QRV_LauncherAgent::LogPath() {
    const QString folder = QRV_Framework_UserFilePath();
    // An empty result makes writeLogRecord skip the file; the entry still reaches a terminal if
    // there is one.
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/Kelvaro-Launcher.Log");
}

// Builds a line such as "14:05:09|||Main.cpp:42(run): started", in local time. The message is
// escaped, so the line break added at the end separates it from the next record.
QByteArray QRV_LauncherAgent::FormatLogLine(const QVariantMap& record) {
    double seconds = QRV::toDouble(record.value(QStringLiteral("Time")));
    // A record whose time reads as 0 is stamped with the current time instead of the start of
    // 1970.
    if (seconds == 0) seconds = double(std::time(nullptr));
    const std::time_t whole = std::time_t(seconds);
    std::tm local{};
    localtime_r(&whole, &local);
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
    QByteArray line(clock);
    line += "|||";
    line += record.value(QStringLiteral("Source file")).toString().toUtf8();
    line += ':';
    line += QByteArray::number(QRV::toInt64(record.value(QStringLiteral("Source line"))));
    line += '(';
    line += record.value(QStringLiteral("Function name")).toString().toUtf8();
    line += "): ";
    line += escapedMessage(record.value(QStringLiteral("Message")).toString().toUtf8());
    line += '\n';
    return line;
}

QString QRV_LauncherAgent::CommandForNewPath(const QString& path) {
    QString dataHome = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored in favour of the default, as the XDG base directory
    // rules ask.
    if (dataHome.isEmpty() || !QDir::isAbsolutePath(dataHome))
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    // The closing slash confines the match to what lies inside the folder: ".../Trash/files/App"
    // counts as trashed, ".../Trash/files-old/App" does not.
    const QString homeTrash = QDir::cleanPath(dataHome + QStringLiteral("/Trash/files")) + QLatin1Char('/');
    if (path.startsWith(homeTrash)) return QStringLiteral("Trashed");
    // Trash cans of other volumes: "$topdir/.Trash/$uid/files" and "$topdir/.Trash-$uid/files".
    const QString volumeTrash = QStringLiteral("/.Trash-%1/").arg(::getuid());
    if (path.contains(QLatin1String("/.Trash/")) || path.contains(volumeTrash))
        return QStringLiteral("Trashed");
    return QStringLiteral("Moved");
}

std::vector<QRV_LauncherAgent::UsbIdentity>
QRV_LauncherAgent::DescribedIdentities(const QString& resourcesPath) {
    std::vector<UsbIdentity> identities;
    for (const auto& document : QRV_Framework_Devices::QRV_Framework_ReadDevicesXML(resourcesPath)) {
        for (const auto& device : document->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Device"))) {
            for (const auto& usb : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("USB"))) {
                const auto vendor = numberAttribute(usb, "Vendor");
                const auto product = numberAttribute(usb, "Product");
                // An entry lacking either number is left out, as it could not be compared with a
                // device.
                if (vendor && product) identities.push_back({*vendor, *product});
            }
        }
    }
    return identities;
}

// Entering the folder is what makes a move traceable: a working directory follows the folder
// itself, not its name, so getcwd later gives the new path.
bool QRV_LauncherAgent::RememberWorkingDirectory() {
    const QString bundle = QRV_Bundle::mainBundlePath();
    if (bundle.isEmpty() || ::chdir(QFile::encodeName(bundle).constData()) != 0) {
        QRV_Log(QRV_Log_Error, "Unable to enter the bundle folder \"%@\"", bundle);
        return false;
    }
    // Read back from the process instead of copied from the bundle path, so that it has the form
    // FolderCallback compares with getcwd.
    m_bundlePath = QDir::currentPath();
    return true;
}

bool QRV_LauncherAgent::LaunchApp(const QString& command) {
    if (m_executable.isEmpty())
        m_executable = QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString();
    // A slash in the name could lead out of Contents/MacOS, so such a name is refused along with
    // an empty one.
    if (m_bundlePath.isEmpty() || m_executable.isEmpty() || m_executable.contains(QLatin1Char('/'))) {
        QRV_Log(QRV_Log_Error, "No application to start in \"%@\"", m_bundlePath);
        return false;
    }
    // The variable stays in the agent's environment between launches. Without removing it, a plain
    // start after a move would still hand over "Moved".
    if (command.isEmpty())
        ::unsetenv(kLaunchCommand);
    else
        ::setenv(kLaunchCommand, command.toUtf8().constData(), 1);
    const QByteArray program =
        QFile::encodeName(m_bundlePath + QStringLiteral("/Contents/MacOS/") + m_executable);
    QRV_Log(QRV_Log_Trace, "%s", program.constData());
    return spawnDetached(program);
}

void QRV_LauncherAgent::DummyClass::QRV_Framework_Devices_Publish(QRV_LauncherAgent& agent, int objects) {
    QRV_Log(QRV_Log_Calls, "%d device(s)", objects);
    // The mode is read again for each report, so switching device launching off takes effect while
    // the agent keeps running.
    if (objects > 0 && (GetLauncherMode() & Mode_Device)) agent.LaunchApp();
}

void QRV_LauncherAgent::DummyClass::QRV_Framework_Devices_Terminate(QRV_LauncherAgent&, int) {}

int QRV_LauncherAgent::ArmUSBWatch() {
    m_identities = DescribedIdentities(QRV_Bundle::resourcesPath());
    for (const auto& identity : m_identities)
        QRV_Log(QRV_Log_Calls, "%04x %04x", identity.vendor, identity.product);
    // Returning before the watch is made leaves m_deviceWatch empty, which QuitWhenIdle relies on
    // to know that no devices are watched.
    if (m_identities.empty()) return 0;

    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    const QStringList subsystems{QStringLiteral("usb")};
    // The watch is set up before the present devices are listed; in the opposite order a device
    // plugged in between the two steps would be missed.
    m_deviceWatch = devices.watch(
        subsystems, [this](QRV_PlatformDevices::Action action, const QRV_PlatformDeviceEntry& entry) {
            DeviceEvent(action, entry);
        });
    // Devices already plugged in count as arrivals: one report per identity, as its notification gives.
    const QList<QRV_PlatformDeviceEntry> present = devices.enumerate(subsystems);
    for (const auto& identity : m_identities) {
        int objects = 0;
        for (const auto& entry : present) {
            if (entry.devType != QLatin1String("usb_device")) continue;
            // A missing property gives an empty optional, which equals no number, so an entry
            // without identifiers never matches.
            if (hexAttribute(entry, "idVendor") == identity.vendor &&
                hexAttribute(entry, "idProduct") == identity.product)
                ++objects;
        }
        // Two plugged-in devices of one identity make a single report with a count of 2, and so at
        // most one launch.
        if (objects > 0) DummyClass::QRV_Framework_Devices_Publish(*this, objects);
    }
    return int(m_identities.size());
}

void QRV_LauncherAgent::DeviceEvent(QRV_PlatformDevices::Action action,
                                    const QRV_PlatformDeviceEntry& entry) {
    if (entry.subsystem != QLatin1String("usb") || entry.devType != QLatin1String("usb_device")) return;
    const auto vendor = hexAttribute(entry, "idVendor");
    const auto product = hexAttribute(entry, "idProduct");
    for (const auto& identity : m_identities) {
        if (vendor != identity.vendor || product != identity.product) continue;
        // Every action other than Added is handled as a removal, and that starts nothing.
        if (action == QRV_PlatformDevices::Added)
            DummyClass::QRV_Framework_Devices_Publish(*this, 1);
        else
            DummyClass::QRV_Framework_Devices_Terminate(*this, 1);
        // Stopping at the first match means an identity described twice still gives one report per
        // event.
        return;
    }
}

bool QRV_LauncherAgent::ArmFolderWatch() {
    // The descriptor must not block, because FolderEvent reads until nothing is left and would
    // otherwise hang the event loop on its last read.
    m_inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_inotify < 0) {
        QRV_Log(QRV_Log_Error, "inotify: %s", std::strerror(errno));
        return false;
    }
    m_inotifyNotifier = new QSocketNotifier(m_inotify, QSocketNotifier::Read);
    connect(m_inotifyNotifier, &QSocketNotifier::activated, this, [this] { FolderEvent(); });
    // Events arriving together are handled once, half a second after the first.
    m_latency = new QTimer(this);
    m_latency->setSingleShot(true);
    m_latency->setInterval(500);
    connect(m_latency, &QTimer::timeout, this, [this] { FolderCallback(); });
    RearmFolderWatch();
    // One watched folder is enough for success, even if others along the path could not be
    // watched.
    if (m_folderWatches.isEmpty()) return false;
    QRV_Log(QRV_Log_Calls, "Watching \"%@\"", m_bundlePath);
    return true;
}

// The bundle folder moves when it is renamed or moved itself and when any folder above it is: each of
// them is watched for its own move.
void QRV_LauncherAgent::RearmFolderWatch() {
    for (const int watch : std::as_const(m_folderWatches))
        ::inotify_rm_watch(m_inotify, watch);
    m_folderWatches.clear();
    QString folder = m_bundlePath;
    while (!folder.isEmpty()) {
        // Deletion matters only for the bundle folder itself. For "/opt/tools/App" the loop
        // watches that folder, then "/opt/tools", "/opt" and "/".
        const uint32_t mask = IN_MOVE_SELF | IN_ONLYDIR | (folder == m_bundlePath ? IN_DELETE_SELF : 0);
        const int watch = ::inotify_add_watch(m_inotify, QFile::encodeName(folder).constData(), mask);
        if (watch >= 0)
            m_folderWatches.append(watch);
        else if (folder == m_bundlePath)
            QRV_Log(QRV_Log_Error, "inotify %@: %s", folder, std::strerror(errno));
        if (folder == QLatin1String("/")) break;
        const int slash = folder.lastIndexOf(QLatin1Char('/'));
        // At "/opt" the last slash is at position 0, and left(0) would give an empty string and
        // end the loop before the root was reached.
        folder = slash <= 0 ? QStringLiteral("/") : folder.left(slash);
    }
}

// The events only serve as a signal, so their contents are thrown away; FolderCallback finds out
// what happened by asking for the working directory.
void QRV_LauncherAgent::FolderEvent() {
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t got = ::read(m_inotify, buffer, sizeof buffer);
        if (got > 0) {
            any = true;
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        break;
    }
    // A running timer is not started again, so a steady stream of events cannot put the callback
    // off for ever.
    if (any && !m_latency->isActive()) m_latency->start();
}

void QRV_LauncherAgent::FolderCallback() {
    char buffer[PATH_MAX];
    // Gives null once the working directory has been deleted, which is how a removed bundle is
    // noticed.
    const char* current = ::getcwd(buffer, sizeof buffer);
    std::fprintf(stderr, "FSEvent callback -> %s\n", current ? current : "(null)");
    if (!current || m_bundlePath.isEmpty()) {
        QuitWhenIdle();
        return;
    }
    const QString path = QFile::decodeName(current);
    // Also ends the round that rearming causes: removing a watch queues an IN_IGNORED event, which
    // wakes FolderEvent and brings control here once more with the path unchanged.
    if (path == m_bundlePath) return;
    // Has to change before the next two calls, as both work from m_bundlePath. After a move from
    // "/opt/App" to "/srv/App" the watches follow "/srv" and the program is started from there
    // with "Moved".
    m_bundlePath = path;
    RearmFolderWatch();
    LaunchApp(CommandForNewPath(path));
}

// A bundle folder that is gone leaves the folder watch without anything to watch.
void QRV_LauncherAgent::QuitWhenIdle() {
    // With a device watch in place the agent keeps running for USB arrivals, even though the
    // folder is gone.
    if (!m_deviceWatch) QCoreApplication::exit(1);
}

int QRV_LauncherAgent::Main(int argc, char** argv) {
    // Has to exist before the notifier and the timer are made, since both depend on its event
    // loop. The agent is declared after it and is therefore destroyed first.
    QCoreApplication application(argc, argv);
    // Every entry of this process, whatever its level, goes to the agent's own log.
    QRV_Framework_Log_SetForwarder(writeLogRecord);
    ::setenv("QRV Was Launched", "yes", 1);
    // The log's folder is named after the bundle identifier; the other keys do not matter here.
    _QRV_Framework_ApplicationInfo_Init();

    QRV_LauncherAgent agent;
    const bool monitorUninstall = GetMonitorUninstall();
    const int mode = GetLauncherMode();
    if ((mode & Mode_Login) && agent.RememberWorkingDirectory()) agent.LaunchApp();
    // With neither watch wanted the login launch was the whole job, and 0 reports a normal end.
    // The later exits return 1.
    if (!(mode & Mode_Device) && !monitorUninstall) return 0;
    // The folder has not been entered yet unless the login branch above ran; entering it twice
    // changes nothing.
    if (!agent.RememberWorkingDirectory()) return 1;

    const int identities = agent.ArmUSBWatch();
    const bool folder = monitorUninstall && agent.ArmFolderWatch();
    // Without a watch nothing could ever wake the event loop, so the process ends instead of
    // idling.
    if (identities == 0 && !folder) return 1;
    application.exec();
    return 1;
}
