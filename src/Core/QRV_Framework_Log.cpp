#include "Core/QRV_Framework_Log.h"

#include "Core/QRV_Framework_Assert.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kLevelNames[] = {"Calls", "Trace", "Milestone", "ATCommands", "GUI", "Error"};

// --- The level mask -------------------------------------------------------------------------------
// Bit 32 marks "read"; the low 32 bits are the mask. The first reader stores its result with a
// compare-and-swap, so every thread ends up with the same mask even when several read it at once.
constexpr quint64 kMaskRead = quint64(1) << 32;
std::atomic<quint64> g_maskState{0};
// Reading the user defaults may itself log (a damaged file, say). Such entries cannot consult the mask
// that is being read: errors among them wait in the reading thread's list until the mask is known, the
// rest are dropped.
thread_local bool t_readingMask = false;
thread_local std::vector<QByteArray>* t_heldErrors = nullptr;

void writeHeldErrors(const std::vector<QByteArray>& lines, quint32 mask);

quint32 maskFromValue(const QVariant& value) {
    if (!value.isValid() || QRV::isNull(value)) return 0;
    qint64 number = 0;
    if (QRV::isNumber(value)) {
        number = QRV::toInt64(value);
    } else if (QRV::isString(value)) {
        bool ok = false;
        number = value.toString().trimmed().toLongLong(&ok, 10);
        if (!ok) return 0; // a hand-edited value that is no number reads as absent
    } else {
        return 0;
    }
    if (number == 0) return 0xffffffffu;
    return quint32(quint64(number) & 0xffffffffu);
}

void installPlatformSink();

quint32 logMask() {
    quint64 state = g_maskState.load(std::memory_order_acquire);
    if (state & kMaskRead) return quint32(state);
    if (t_readingMask) return 0;
    installPlatformSink();
    std::vector<QByteArray> held;
    t_heldErrors = &held;
    t_readingMask = true;
    quint32 mask =
        maskFromValue(QRV_UserDefaults::standard().objectForKey(QStringLiteral("Kelvaro-Logging")));
    t_readingMask = false;
    t_heldErrors = nullptr;
    quint64 expected = 0;
    if (!g_maskState.compare_exchange_strong(expected, kMaskRead | mask, std::memory_order_acq_rel))
        mask = quint32(expected);
    writeHeldErrors(held, mask);
    return mask;
}

bool maskAdmits(int level) {
    return (logMask() >> (unsigned(level) & 31u)) & 1u;
}

// --- Hooks ----------------------------------------------------------------------------------------
std::mutex g_hookMutex;
std::atomic<bool> g_hasForwarder{false};
// The application's mask, when the forwarding process knows it: bit 32 set means "known".
std::atomic<quint64> g_forwardMask{0};
std::atomic<bool> g_hasSink{false};
QRV_Framework_Log_Forwarder g_forwarder;
QRV_Framework_Log_Sink g_sink;
std::atomic<QRV_Framework_Log_ThreadIDProvider> g_threadIDProvider{nullptr};

thread_local QString t_threadName; // the thread's "QRV-ThreadName"

// The platform layer's entries come here from the first moment this log is used.
bool platformWanted(int level) {
    return QRV_Framework_Log_Wanted(level);
}

const QRV_PlatformLogSink kPlatformSink{&platformWanted, &QRV_Framework_Log_Write};

void installPlatformSink() {
    if (QRV_PlatformLog_Sink() != &kPlatformSink) QRV_PlatformLog_SetSink(&kPlatformSink);
}

// --- The file ---------------------------------------------------------------------------------------
std::mutex g_logMutex; // non-recursive: nothing under it logs
int g_logFd = -1;
// After a failed opening the log is tried again only now and then, and the failure is reported once
// until an opening succeeds: a log that cannot be opened (a link at its name, say) must not flood the
// standard error stream with one report per entry.
constexpr qint64 kReopenIntervalMs = 10000;
bool g_openFailureReported = false;
qint64 g_nextOpenMs = 0;

void reportError(const QByteArray& path, const char* text) {
    const QByteArray line = path + ": " + text + "\n";
    const char* p = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(STDERR_FILENO, p, size_t(left));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return;
        p += n;
        left -= n;
    }
}

// Writes the whole text, repeating interrupted and partial writes. Answers false after reporting an
// error (the rest of the text is dropped).
bool writeAll(int fd, const QByteArray& text, const QByteArray& nameForErrors) {
    const char* p = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            reportError(nameForErrors, strerror(errno));
            return false;
        }
        if (n == 0) return true;
        p += n;
        left -= n;
    }
    return true;
}

// QRV_PLATFORM_ROOT does not change while the process runs.
const QByteArray& logPath() {
    static const QByteArray path = QRV_SystemPath(QStringLiteral("/tmp/Kelvaro.Log")).toLocal8Bit();
    return path;
}

// The file the log is written to: the shared name, or the user's own one (below).
QByteArray g_openedPath;
bool g_ownPathReported = false;

// A folder only this user can enter: a directory (not a link) of this user without access for others.
bool isPrivateFolder(const QByteArray& folder) {
    struct stat st {};
    return ::lstat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The log's name in a folder of the user's own, for when the shared name is someone else's: the session's
// runtime folder, else a private folder of this user beside the shared name. That name can be taken first
// by another user too; then the process makes a folder of a fresh name itself (mkdtemp: this user's, 0700)
// and keeps it for its lifetime. Empty only when no private folder can be made at all.
QByteArray ownLogPath() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/') && isPrivateFolder(runtime)) return runtime + "/Kelvaro.Log";
    const QByteArray folder = QRV_SystemPath(QStringLiteral("/tmp")).toLocal8Bit() + "/Kelvaro-" +
                              QByteArray::number(qulonglong(::geteuid()));
    ::mkdir(folder.constData(), 0700);
    if (isPrivateFolder(folder)) return folder + "/Kelvaro.Log";
    static QByteArray fresh; // under the log mutex
    if (fresh.isEmpty() || !isPrivateFolder(fresh)) {
        QByteArray pattern = folder + "-XXXXXX";
        fresh = ::mkdtemp(pattern.data()) && isPrivateFolder(pattern) ? pattern : QByteArray();
    }
    return fresh.isEmpty() ? QByteArray() : fresh + "/Kelvaro.Log";
}

// Something at the name that this user does not own: a file or link another user made first.
bool isOtherUsers(const QByteArray& path) {
    struct stat st {};
    return ::lstat(path.constData(), &st) == 0 && st.st_uid != ::geteuid();
}

void openFailedLocked(const QByteArray& path, const char* reason) {
    g_nextOpenMs = QRV_Clock::current().monotonicMs() + kReopenIntervalMs;
    if (g_openFailureReported) return;
    g_openFailureReported = true;
    reportError(path, reason);
}

// Opens one log file: without following a link (O_NOFOLLOW), without blocking on a FIFO, only when it is
// a regular file of this user, and made private (0600): log lines hold subscriber identities and phone
// numbers. -1 with the reason when it cannot be used.
int openPrivateFile(const QByteArray& path, QByteArray* why) {
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    if (fd < 0) {
        *why = strerror(errno);
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        *why = "not a regular file of this user";
        return -1;
    }
    if (st.st_mode & 077) ::fchmod(fd, 0600);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Opens the log under the log mutex. The name is fixed and lies in a shared folder, where another user
// can take it first: the log then goes to a file of the user's own, and the standard error stream says
// so once.
void openLogLocked() {
    if (g_openFailureReported && QRV_Clock::current().monotonicMs() < g_nextOpenMs) return;
    const QByteArray& shared = logPath();
    QByteArray why;
    int fd = openPrivateFile(shared, &why);
    QByteArray path = shared;
    if (fd < 0 && isOtherUsers(shared)) {
        const QByteArray own = ownLogPath();
        QByteArray ownWhy;
        if (!own.isEmpty()) fd = openPrivateFile(own, &ownWhy);
        if (fd < 0) {
            const QByteArray reason = own.isEmpty()
                                          ? QByteArray("another user's file, and no private folder to log to")
                                          : "another user's file, and " + own + ": " + ownWhy;
            openFailedLocked(shared, reason.constData());
            return;
        }
        path = own;
        if (!g_ownPathReported) {
            g_ownPathReported = true;
            reportError(shared, ("another user's file: logging to " + own).constData());
        }
    }
    if (fd < 0) {
        openFailedLocked(shared, why.constData());
        return;
    }
    g_logFd = fd;
    g_openedPath = path;
    g_openFailureReported = false;

    const QString buildID = QRV::description(QRV_Bundle::infoValue(QStringLiteral("QRV Build ID")));
    const QString header = QStringLiteral("***** Application build ") + buildID +
                           QStringLiteral(" launched ") + QRV::description(QRV_Clock::current().now()) +
                           QStringLiteral(" *****\n");
    writeAll(g_logFd, header.toUtf8(), path);
}

void writeLine(const QByteArray& line, bool toFile, bool toStandardError) {
    if (toFile) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        if (g_logFd < 0) openLogLocked();
        if (g_logFd >= 0) writeAll(g_logFd, line, g_openedPath);
    }
    if (toStandardError) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        writeAll(STDERR_FILENO, line, QByteArrayLiteral("stderr"));
    }
}

// Errors logged while the mask was read, once it is known: always on the standard error stream, in the
// file when the mask admits errors.
void writeHeldErrors(const std::vector<QByteArray>& lines, quint32 mask) {
    const bool toFile = (mask >> QRV_Log_Error) & 1u;
    for (const QByteArray& line : lines)
        writeLine(line, toFile, true);
}

// One log line per entry: backslash, newline, return and tab as two-character escapes, other control
// characters as a backslash and three octal digits.
QString escapeStuff(const QString& text) {
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '\\') {
            out += QLatin1String("\\\\");
        } else if (u == '\n') {
            out += QLatin1String("\\n");
        } else if (u == '\r') {
            out += QLatin1String("\\r");
        } else if (u == '\t') {
            out += QLatin1String("\\t");
        } else if (u < 32) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\%03o", unsigned(u));
            out += QLatin1String(buffer);
        } else {
            out += c;
        }
    }
    return out;
}

QString callingThreadName(const QString& given) {
    if (!given.isEmpty()) return given;
    if (!t_threadName.isEmpty()) return t_threadName;
    if (const QRV_Framework_Log_ThreadIDProvider provider =
            g_threadIDProvider.load(std::memory_order_acquire)) {
        return provider();
    }
    return QString();
}

QString twoDigits(int v) {
    return QString::number(v).rightJustified(2, QLatin1Char('0'));
}

bool isIdentifierChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '~';
}

} // namespace

// --- Names ------------------------------------------------------------------------------------------

QString QRV_Framework_Log_ShortFile(const char* file) {
    if (!file) return QString();
    std::string_view path(file);
    const auto src = path.rfind("/src/");
    if (src != std::string_view::npos) {
        path.remove_prefix(src + 5);
    } else if (path.substr(0, 4) == "src/") {
        path.remove_prefix(4);
    } else if (const auto tests = path.rfind("/tests/"); tests != std::string_view::npos) {
        path.remove_prefix(tests + 1);
    }
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash))
        path = path.substr(0, dot);
    return QString::fromUtf8(path.data(), qsizetype(path.size()));
}

QString QRV_Framework_Log_ShortFunction(const char* function) {
    if (!function) return QString();
    // Clang writes what GCC calls "{anonymous}" and "<lambda()>" with parentheses, "(anonymous namespace)"
    // and "(anonymous class)::operator()(...)": those are rewritten to GCC's spelling first, so that the
    // first parenthesis is still the function's parameter list.
    std::string spelled;
    std::string_view f(function);
    if (f.find("(anonymous ") != std::string_view::npos) {
        spelled = function;
        const std::pair<std::string_view, std::string_view> spellings[] = {
            {"(anonymous namespace)", "{anonymous}"}, {"(anonymous class)", "<lambda>"}};
        for (const auto& [clang, gcc] : spellings) {
            for (auto at = spelled.find(clang); at != std::string::npos;
                 at = spelled.find(clang, at + gcc.size()))
                spelled.replace(at, clang.size(), gcc);
        }
        f = spelled;
    }
    // The parameter list begins at the first '(' outside template brackets, except the one of
    // "operator()".
    std::size_t open = std::string_view::npos;
    int depth = 0;
    for (std::size_t i = 0; i < f.size(); ++i) {
        const char c = f[i];
        if (c == '<') {
            if (i >= 8 && f.substr(i - 8, 8) == "operator") continue;
            ++depth;
        } else if (c == '>') {
            if (i >= 1 && f[i - 1] == '-') continue;
            if (depth > 0) --depth;
        } else if (c == '(' && depth == 0) {
            if (i >= 8 && f.substr(i - 8, 8) == "operator" && i + 1 < f.size() && f[i + 1] == ')') {
                ++i;
                continue;
            }
            open = i;
            break;
        }
    }
    const std::size_t end = open == std::string_view::npos ? f.size() : open;
    // Walk back over the qualified name (identifiers, "::" and template arguments); an operator's
    // name is taken whole.
    std::size_t begin = end;
    const std::string_view head = f.substr(0, end);
    const std::size_t op = head.rfind("operator");
    if (op != std::string_view::npos && (op == 0 || !isIdentifierChar(head[op - 1])) &&
        head.find(':', op) == std::string_view::npos) {
        begin = op;
    }
    depth = 0;
    while (begin > 0) {
        const char c = f[begin - 1];
        if (c == '>') {
            ++depth;
        } else if (c == '<') {
            if (depth == 0) break;
            --depth;
        } else if (depth == 0 && !(isIdentifierChar(c) || c == ':')) {
            break;
        }
        --begin;
    }
    std::string_view name = f.substr(begin, end - begin);
    // Keep the last two components: "Class::method".
    std::size_t cut = std::string_view::npos;
    int components = 0;
    depth = 0;
    for (std::size_t i = name.size(); i > 1; --i) {
        const char c = name[i - 1];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (depth == 0 && c == ':' && name[i - 2] == ':') {
            if (++components == 2) {
                cut = i;
                break;
            }
            --i;
        }
    }
    if (cut != std::string_view::npos) name.remove_prefix(cut);
    while (!name.empty() && name.front() == ':')
        name.remove_prefix(1);
    if (name.empty()) return QString::fromUtf8(function);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

// --- Thread names -------------------------------------------------------------------------------------

void QRV_Framework_SetThreadName(const QString& name) {
    t_threadName = name;
}

QString QRV_Framework_GetThreadName() {
    return t_threadName;
}

void QRV_Framework_Log_SetThreadIDProvider(QRV_Framework_Log_ThreadIDProvider provider) {
    g_threadIDProvider.store(provider, std::memory_order_release);
}

// --- Hooks --------------------------------------------------------------------------------------------

void QRV_Framework_Log_SetForwarder(QRV_Framework_Log_Forwarder forwarder,
                                    std::optional<quint32> applicationMask) {
    installPlatformSink();
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_forwarder = std::move(forwarder);
    g_forwardMask.store(applicationMask ? (kMaskRead | *applicationMask) : 0, std::memory_order_relaxed);
    g_hasForwarder.store(bool(g_forwarder), std::memory_order_release);
}

quint32 QRV_Framework_Log_Mask() {
    return logMask();
}

void QRV_Framework_Log_SetApplicationSink(QRV_Framework_Log_Sink sink) {
    installPlatformSink();
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_sink = std::move(sink);
    g_hasSink.store(bool(g_sink), std::memory_order_release);
}

// --- The log call ---------------------------------------------------------------------------------------

bool QRV_Framework_Log_Wanted(int level) {
    // An error always reaches the standard error stream (and with it the session's journal), whatever
    // the mask: a failure that leaves the program unable to work must never look like success.
    if (level == QRV_Log_Error) return true;
    if (g_hasForwarder.load(std::memory_order_relaxed)) {
        // Entries the application would drop are not even made; errors always travel.
        const quint64 forwardMask = g_forwardMask.load(std::memory_order_relaxed);
        return !(forwardMask & kMaskRead) || level >= QRV_Log_Error ||
               ((forwardMask >> (unsigned(level) & 31u)) & 1u);
    }
    if (g_hasSink.load(std::memory_order_relaxed)) return true;
    return maskAdmits(level);
}

void QRV_Framework_Log_Write(const char* file, unsigned line, const char* function, const QString& threadName,
                             double time, int level, const char* format, const QRV_FormatArg* args,
                             std::size_t count) {
    auto message = [&] { return format ? QRV_FormatV(format, args, count) : QString(); };
    auto now = [&] { return time != 0 ? time : QRV_Clock::current().secondsSince1970(); };

    if (g_hasForwarder.load(std::memory_order_acquire)) {
        QRV_Framework_Log_Forwarder forwarder;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            forwarder = g_forwarder;
        }
        if (forwarder) {
            QVariantMap record;
            record.insert(QStringLiteral("Message"), message());
            record.insert(QStringLiteral("Entry class"), QRV::number(level));
            record.insert(QStringLiteral("Time"), QRV::number(now()));
            record.insert(QStringLiteral("Function name"), QRV_Framework_Log_ShortFunction(function));
            record.insert(QStringLiteral("Source line"), QRV::number(qint64(line)));
            record.insert(QStringLiteral("Source file"), QRV_Framework_Log_ShortFile(file));
            forwarder(record);
            return;
        }
    }

    if (g_hasSink.load(std::memory_order_acquire)) {
        QRV_Framework_Log_Sink sink;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            sink = g_sink;
        }
        if (sink) {
            QRV_Framework_Log_Entry entry;
            entry.file = QRV_Framework_Log_ShortFile(file);
            entry.line = line;
            entry.function = QRV_Framework_Log_ShortFunction(function);
            entry.threadName = callingThreadName(threadName);
            entry.time = now();
            entry.level = level;
            entry.message = message();
            sink(entry);
        }
    }

    const bool readingMask = t_readingMask;
    const bool admitted = maskAdmits(level);
    if (!admitted && level != QRV_Log_Error) return;
    if (level < 0 || level > 5)
        QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, "Debugging/Logging", 314);

    const double seconds = now();
    const std::time_t whole = std::time_t(std::floor(seconds));
    struct tm local {};
    localtime_r(&whole, &local);

    const QString text = escapeStuff(message());
    QString out;
    out.reserve(text.size() + 96);
    out += twoDigits(local.tm_hour);
    out += QLatin1Char(':');
    out += twoDigits(local.tm_min);
    out += QLatin1Char(':');
    out += twoDigits(local.tm_sec);
    out += QLatin1Char('|');
    out += QLatin1String(kLevelNames[level]);
    out += QLatin1Char('|');
    out += callingThreadName(threadName);
    out += QLatin1Char('|');
    if (level == QRV_Log_ATCommands) {
        out += QLatin1String(":: ");
    } else {
        out += QRV_Framework_Log_ShortFile(file);
        out += QLatin1Char(':');
        out += QString::number(line);
        out += QLatin1Char('(');
        out += QRV_Framework_Log_ShortFunction(function);
        out += QLatin1String("): ");
    }
    out += text;
    out += QLatin1Char('\n');
    if (readingMask && level == QRV_Log_Error && t_heldErrors) {
        t_heldErrors->push_back(out.toUtf8());
        return;
    }
    writeLine(out.toUtf8(), admitted, level == QRV_Log_Error);
}

// --- Modem bytes ----------------------------------------------------------------------------------------

QString QRV_Framework_Log_ModemData(const QByteArray& data) {
    if (!QRV_Framework_Log_Wanted(QRV_Log_ATCommands)) return QStringLiteral("Logging Disabled");
    QByteArray bytes = QRV_Framework_Log_MaskATCommand(data);
    if (!bytes.isEmpty() && (bytes.back() == '\0' || bytes.back() == '\r')) bytes.chop(1);
    static const char hex[] = "0123456789abcdef";
    QString out;
    out.reserve(bytes.size() + 16);
    for (const char ch : std::as_const(bytes)) {
        const unsigned char b = static_cast<unsigned char>(ch);
        if (b >= 32 && b <= 127) {
            out += QLatin1Char(char(b));
        } else {
            out += QLatin1Char('\\');
            out += QLatin1Char(hex[b >> 4]);
            out += QLatin1Char(hex[b & 15]);
        }
    }
    return out;
}

// --- Masking --------------------------------------------------------------------------------------------

namespace {

struct ATSecretRule {
    const char* prefix; // the command name with its lead character and '='
    int firstSecret;    // index of the first argument that is masked (all later ones are too)
};

// +CLCK=<fac>,<mode>,<passwd>[,<class>]; +CPWD=<fac>,<old>,<new>; +CGAUTH=<cid>,<auth>,<user>,<password>;
// ^AUTHDATA=<cid>,<auth>,<plmn>,<password>,<user>; $QCPDPP=<cid>,<auth>,<password>,<user>;
// ^NDISDUP=<cid>,<connect>,<APN>,<user>,<password>,<auth>.
const ATSecretRule kATRules[] = {
    {"+CPIN=", 0},   {"^CPIN=", 0},     {"+CLCK=", 2},   {"+CPWD=", 1},
    {"+CGAUTH=", 2}, {"^AUTHDATA=", 3}, {"$QCPDPP=", 2}, {"^NDISDUP=", 3},
};

bool startsWithNoCase(const QByteArray& text, qsizetype at, const char* prefix) {
    const qsizetype n = qsizetype(std::strlen(prefix));
    if (at + n > text.size()) return false;
    for (qsizetype i = 0; i < n; ++i) {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
        if (c != prefix[i]) return false;
    }
    return true;
}

bool endsCommand(char c) {
    return c == ';' || c == '\r' || c == '\n' || c == '\0';
}

const QStringList& defaultSecretKeys() {
    static const QStringList keys = {QStringLiteral("Password"),   QStringLiteral("AuthPassword"),
                                     QStringLiteral("PIN"),        QStringLiteral("PUK"),
                                     QStringLiteral("CurrentPin"), QStringLiteral("NewPin"),
                                     QStringLiteral("PukCode")};
    return keys;
}

const QStringList& defaultSecretElements() {
    static const QStringList elements = {QStringLiteral("Password"), QStringLiteral("CurrentPin"),
                                         QStringLiteral("NewPin"),   QStringLiteral("PukCode"),
                                         QStringLiteral("PIN"),      QStringLiteral("PUK")};
    return elements;
}

bool isSecretKey(const QString& key, const QStringList& keys, bool defaults) {
    if (keys.contains(key, Qt::CaseInsensitive)) return true;
    return defaults && key.contains(QLatin1String("password"), Qt::CaseInsensitive);
}

QVariant maskSecrets(const QVariant& value, const QStringList& keys, bool defaults) {
    if (QRV::isDictionary(value)) {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (isSecretKey(it.key(), keys, defaults)) {
                if (it.value().isValid() && !QRV::isNull(it.value())) it.value() = QStringLiteral("****");
            } else {
                it.value() = maskSecrets(it.value(), keys, defaults);
            }
        }
        return map;
    }
    if (QRV::isArray(value)) {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = maskSecrets(item, keys, defaults);
        return list;
    }
    return value;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == ':' || c == '.';
}

} // namespace

QByteArray QRV_Framework_Log_MaskATCommand(const QByteArray& command) {
    QByteArray out;
    out.reserve(command.size());
    qsizetype i = 0;
    const qsizetype size = command.size();
    while (i < size) {
        const ATSecretRule* rule = nullptr;
        for (const ATSecretRule& r : kATRules) {
            if (startsWithNoCase(command, i, r.prefix)) {
                rule = &r;
                break;
            }
        }
        if (!rule) {
            out += command[i++];
            continue;
        }
        const qsizetype prefixLength = qsizetype(std::strlen(rule->prefix));
        out += command.mid(i, prefixLength);
        i += prefixLength;
        if (i < size && command[i] == '?') continue; // the test form names no secret
        int argument = 0;
        while (i < size && !endsCommand(command[i])) {
            const bool secret = argument >= rule->firstSecret;
            if (command[i] == '"') {
                qsizetype close = command.indexOf('"', i + 1);
                if (close < 0) close = size - 1;
                if (secret)
                    out += "\"****\"";
                else
                    out += command.mid(i, close - i + 1);
                i = close + 1;
            } else if (command[i] == ',') {
                out += ',';
                ++argument;
                ++i;
            } else {
                const qsizetype start = i;
                while (i < size && command[i] != ',' && command[i] != '"' && !endsCommand(command[i]))
                    ++i;
                if (secret)
                    out += "****";
                else
                    out += command.mid(start, i - start);
            }
        }
    }
    return out;
}

QString QRV_Framework_Log_MaskATCommand(const QString& command) {
    return QString::fromUtf8(QRV_Framework_Log_MaskATCommand(command.toUtf8()));
}

QVariant QRV_Framework_Log_MaskSecrets(const QVariant& value, const QStringList& keys) {
    const bool defaults = keys.isEmpty();
    return maskSecrets(value, defaults ? defaultSecretKeys() : keys, defaults);
}

QByteArray QRV_Framework_Log_MaskXML(const QByteArray& body, const QStringList& elements) {
    const QStringList& names = elements.isEmpty() ? defaultSecretElements() : elements;
    const QByteArray lower = body.toLower();
    QByteArray out;
    out.reserve(body.size());
    qsizetype i = 0;
    const qsizetype size = body.size();
    while (i < size) {
        if (body[i] != '<') {
            out += body[i++];
            continue;
        }
        qsizetype nameEnd = i + 1;
        while (nameEnd < size && isNameChar(body[nameEnd]))
            ++nameEnd;
        const QByteArray name = body.mid(i + 1, nameEnd - i - 1);
        const qsizetype tagEnd = body.indexOf('>', i);
        if (name.isEmpty() || tagEnd < 0 || !names.contains(QString::fromUtf8(name), Qt::CaseInsensitive) ||
            body[tagEnd - 1] == '/') {
            out += body[i++];
            continue;
        }
        out += body.mid(i, tagEnd - i + 1);
        // The element's text runs to its closing tag (or, in a broken body, to the next tag).
        const QByteArray closing = "</" + name.toLower();
        qsizetype close = lower.indexOf(closing, tagEnd + 1);
        if (close < 0) close = body.indexOf('<', tagEnd + 1);
        if (close < 0) close = size;
        if (close > tagEnd + 1) out += "****";
        i = close;
    }
    return out;
}

QString QRV_Framework_Log_MaskXML(const QString& body, const QStringList& elements) {
    return QString::fromUtf8(QRV_Framework_Log_MaskXML(body.toUtf8(), elements));
}
