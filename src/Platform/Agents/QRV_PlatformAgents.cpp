/*
 * Turns an agent dictionary into a desktop entry and back, and starts or stops the program it
 * names. The file is the only memory between calls: load and unload read it anew, so unload has to
 * come before removeDescription, or it finds no program to stop. Processes are found by scanning
 * /proc for this user's executables, not by remembered process numbers. In the simulation, load,
 * unload and remove change only one shared record behind its mutex, while descriptions are still
 * written and read as real files.
 */
#include "Platform/Agents/QRV_PlatformAgents.h"

#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSaveFile>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// --- The description as an XDG desktop entry ---------------------------------------------------------

// A desktop entry "string" value: backslash escapes for the characters a line cannot hold.
QString escapeValue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        default:
            out += c;
        }
    }
    // parseDesktopEntry skips blanks after "=", so a leading one would be lost. Only the first
    // needs the escape: two blanks and "a" become "\s a", where the second no longer leads. A
    // leading tab is already "\t".
    if (out.startsWith(QLatin1Char(' '))) out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

// Undoes escapeValue in a single pass, so an escaped backslash followed by "n" gives a backslash
// and "n", not a line break. Replacing one escape after another over the whole text would get this
// wrong.
QString unescapeValue(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A lone backslash at the very end has no partner and is kept as it is.
        if (c != QLatin1Char('\\') || i + 1 == text.size()) {
            out += c;
            continue;
        }
        switch (text.at(++i).unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case '\\':
            out += QLatin1Char('\\');
            break;
        // An unknown pair such as "\;" keeps its backslash, so nothing of the value is lost.
        default:
            out += QLatin1Char('\\');
            out += text.at(i);
        }
    }
    return out;
}

// The program as one quoted argument of "Exec" (the quoting rules of desktop entries, then
// the string escapes of the value itself).
QString execValue(const QString& program) {
    // Two layers, in this order: the quoting turns /a$b into "/a\$b", then escapeValue doubles the
    // backslash to "/a\\$b". A backslash in the path thus ends up as four.
    QString quoted = QStringLiteral("\"");
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        // A single percent sign would begin a field code in Exec, so "50%" is written as "50%%".
        if (c == QLatin1Char('%')) quoted += QLatin1Char('%');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return escapeValue(quoted);
}

// A key absent from the dictionary gives an invalid QVariant, which reads as "false".
QString boolText(const QVariant& value) {
    return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
}

QByteArray desktopEntry(const QVariantMap& d) {
    const QString label = d.value(QStringLiteral("Label")).toString();
    const QString program = d.value(QStringLiteral("Program")).toString();
    QString text;
    text += QLatin1String("[Desktop Entry]\nType=Application\nVersion=1.5\n");
    text += QLatin1String("Name=") + escapeValue(QFileInfo(program).fileName()) + QLatin1Char('\n');
    text += QLatin1String("Exec=") + execValue(program) + QLatin1Char('\n');
    text += QLatin1String("Path=") + escapeValue(d.value(QStringLiteral("WorkingDirectory")).toString()) +
            QLatin1Char('\n');
    text += QLatin1String("Terminal=false\nNoDisplay=true\n");
    // "Disabled" and "RunAtLoad" are what autostart entries call Hidden and autostart-enabled.
    text += QLatin1String("Hidden=") + boolText(d.value(QStringLiteral("Disabled"))) + QLatin1Char('\n');
    text += QLatin1String("X-GNOME-Autostart-enabled=") + boolText(d.value(QStringLiteral("RunAtLoad"))) +
            QLatin1Char('\n');
    text += QLatin1String("X-QRV-Label=") + escapeValue(label) + QLatin1Char('\n');
    // The plain path is stored beside Exec, so that reading back needs no undoing of the Exec
    // quoting.
    text += QLatin1String("X-QRV-Program=") + escapeValue(program) + QLatin1Char('\n');
    text += QLatin1String("X-QRV-LimitLoadToSessionType=") +
            escapeValue(d.value(QStringLiteral("LimitLoadToSessionType")).toString()) + QLatin1Char('\n');
    text += QLatin1String("X-QRV-KeepAlive=") + boolText(d.value(QStringLiteral("KeepAlive"))) +
            QLatin1Char('\n');
    return text.toUtf8();
}

QVariantMap parseDesktopEntry(const QByteArray& data) {
    std::map<QString, QString> keys;
    bool inGroup = false;
    // escapeValue leaves no raw line break in a value, so each line holds a whole entry.
    for (const QByteArray& raw : data.split('\n')) {
        QString line = QString::fromUtf8(raw);
        // Since trailing blanks of a value are kept, the carriage return of a CRLF file has to be
        // cut off here.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        const QString bare = line.trimmed();
        if (bare.isEmpty() || bare.startsWith(QLatin1Char('#'))) continue;
        if (bare.startsWith(QLatin1Char('['))) {
            // Keys count only inside the main group; those of another, such as an action's, are
            // passed over.
            inGroup = bare == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // Skips lines without "=" (-1) and with an empty key (0). The first "=" divides the line,
        // so "X-QRV-Label=a=b" gives the label "a=b".
        if (!inGroup || equals <= 0) continue;
        // Blanks around "=" do not count; a value keeps its trailing blanks.
        qsizetype start = equals + 1;
        while (start < line.size() &&
               (line.at(start) == QLatin1Char(' ') || line.at(start) == QLatin1Char('\t')))
            ++start;
        // emplace does not overwrite, so the first of two equal keys wins.
        keys.emplace(line.left(equals).trimmed(), unescapeValue(line.mid(start)));
    }
    const auto label = keys.find(QStringLiteral("X-QRV-Label"));
    const auto program = keys.find(QStringLiteral("X-QRV-Program"));
    // These two keys mark an entry as one of ours; another program's autostart entry gives an
    // empty map. A key that is present but empty passes here, and load then refuses an empty
    // program.
    if (label == keys.end() || program == keys.end()) return {};
    // A missing key reads as empty text, so the booleans below are true only for exactly "true";
    // "True" and "1" count as false.
    auto text = [&](const char* key) {
        const auto it = keys.find(QString::fromLatin1(key));
        return it == keys.end() ? QString() : it->second;
    };
    return QVariantMap{
        {QStringLiteral("Label"), label->second},
        {QStringLiteral("WorkingDirectory"), text("Path")},
        {QStringLiteral("Program"), program->second},
        {QStringLiteral("LimitLoadToSessionType"), text("X-QRV-LimitLoadToSessionType")},
        {QStringLiteral("RunAtLoad"), text("X-GNOME-Autostart-enabled") == QLatin1String("true")},
        {QStringLiteral("KeepAlive"), text("X-QRV-KeepAlive") == QLatin1String("true")},
        {QStringLiteral("Disabled"), text("Hidden") == QLatin1String("true")},
    };
}

// Always false, so callers can return it directly or put it after "||". The reason is dropped when
// error is null.
bool agentsFail(QString* error, const QString& why) {
    if (error) *error = why;
    return false;
}

// --- Processes of this user (linux) --------------------------------------------------------------------

QString processExecutable(pid_t pid) {
    const QString link = QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(pid));
    // Linux adds " (deleted)", 10 characters, once the running file was removed or replaced.
    // Without it, an agent still running after its program was replaced matches its path again.
    return link.endsWith(QLatin1String(" (deleted)")) ? link.chopped(10) : link;
}

// Collects the processes of this user whose executable path satisfies match. The list is a
// snapshot: a process may end before the caller acts on it.
template <class Match> QList<pid_t> userProcesses(Match&& match) {
    QList<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (!proc) return found;
    const uid_t uid = ::getuid();
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        // Only names that are numbers throughout are processes: "self" gives 0 and is skipped.
        // This process is left out too, so it never stops itself.
        if (pid <= 0 || *end != '\0' || pid == self) continue;
        struct stat st {};
        // The owner of the /proc folder tells whose process it is. One that ended since readdir
        // fails here and is skipped.
        if (::stat(QStringLiteral("/proc/%1").arg(pid).toLocal8Bit().constData(), &st) != 0 ||
            st.st_uid != uid)
            continue;
        const QString executable = processExecutable(pid_t(pid));
        if (!executable.isEmpty() && match(executable)) found << pid_t(pid);
    }
    ::closedir(proc);
    return found;
}

// A process that has ended but was not reaped yet (its parent is the session's, not ours) counts as gone.
bool alive(pid_t pid) {
    // EPERM means that the process exists but may not be signalled, so it still counts as possibly
    // alive.
    if (::kill(pid, 0) != 0 && errno != EPERM) return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.read(1024);
    // The line reads "pid (name) state ...", and the name may itself hold blanks and parentheses,
    // so the last one is taken. In "12 (a) b) Z" it is at index 8 and the state at 10.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

// SIGTERM, two seconds to end, then SIGKILL. YES when none of them is left.
bool stopProcesses(const QList<pid_t>& pids) {
    // All are signalled before any waiting, so they share the two seconds. An empty list falls
    // through without a pause and succeeds.
    for (const pid_t pid : pids)
        ::kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    auto remaining = [&] {
        QList<pid_t> left;
        for (const pid_t pid : pids)
            if (alive(pid)) left << pid;
        return left;
    };
    QList<pid_t> left = remaining();
    while (!left.isEmpty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        left = remaining();
    }
    for (const pid_t pid : left)
        ::kill(pid, SIGKILL);
    // SIGKILL takes effect a moment later; without this pause the check below could still find a
    // process that is just ending.
    std::this_thread::sleep_for(std::chrono::milliseconds(left.isEmpty() ? 0 : 50));
    return remaining().isEmpty();
}

QString canonical(const QString& path) {
    // /proc shows paths with links resolved, so the described program must be resolved as well to
    // compare equal. A missing file has no canonical path; the cleaned one can still match a
    // process whose file was deleted.
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QDir::cleanPath(path) : c;
}

// --- sim record -----------------------------------------------------------------------------------------

struct SimRecord {
    std::mutex mutex;
    QList<QRV_PlatformAgents::SimEvent> events;
    std::map<QString, QString> loaded; // description path -> label
};

// Made on first use and never destroyed, so it stays usable while static objects are torn down at
// exit.
SimRecord& simRecord() {
    static auto* const record = new SimRecord;
    return *record;
}

// Locks the record itself, and std::mutex is not recursive: load, unload and remove must release
// their own lock first, hence their inner blocks.
void simRecordEvent(const QString& action, const QString& argument, bool succeeded) {
    SimRecord& r = simRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.events.append({action, argument, succeeded});
}

} // namespace

namespace QRV_PlatformAgents {

QString descriptionPath(const QString& home, const QString& label) {
    QString configHome;
    if (home.isEmpty()) {
        configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
        // A relative XDG_CONFIG_HOME is ignored like an empty one, so the path does not depend on
        // the current folder.
        if (configHome.isEmpty() || !QDir::isAbsolutePath(configHome))
            configHome = qEnvironmentVariable("HOME") + QLatin1String("/.config");
    } else {
        configHome = home + QLatin1String("/.config");
    }
    // Home "/home/u" and label "a.b" give "/home/u/.config/autostart/a.b.desktop". The label goes
    // in unescaped, so a slash in it would change the folder.
    const QString path =
        QDir::cleanPath(configHome + QLatin1String("/autostart/") + label + QLatin1String(".desktop"));
    return QRV_PlatformIsSim() ? QRV_SystemPath(path) : path;
}

bool writeDescription(const QString& path, const QVariantMap& description, QString* error) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        const QString above = QFileInfo(folder).absolutePath();
        if (!QFileInfo(above).isDir() && !QDir().mkpath(above))
            return agentsFail(error, QStringLiteral("cannot make %1").arg(above));
        // Made by mkdir rather than mkpath so that its mode can be given. EEXIST is accepted
        // because another process may have made it meanwhile.
        if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST)
            return agentsFail(error, QStringLiteral("cannot make %1: %2")
                                         .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        // EEXIST is also the answer when a plain file has that name, so the result is checked once
        // more.
        if (!QFileInfo(folder).isDir())
            return agentsFail(error, QStringLiteral("%1 is not a folder").arg(folder));
    }
    // QSaveFile's copy from a write cut short, where the file system had it named.
    QRV_RemoveStaleSaveFileTemporaries(path);
    // The old description stays in place until commit renames the new one over it, so each return
    // before that leaves it untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return agentsFail(error, file.errorString());
    const QByteArray data = desktopEntry(description);
    if (file.write(data) != data.size()) {
        file.cancelWriting();
        return agentsFail(error, file.errorString());
    }
    if (!file.commit()) return agentsFail(error, file.errorString());
    ::chmod(QFile::encodeName(path).constData(), 0644);
    return true;
}

QVariantMap readDescription(const QString& path) {
    QFile file(path);
    // A file that cannot be opened looks the same to callers as one that is not a description: an
    // empty map, and so an empty program.
    if (!file.open(QIODevice::ReadOnly)) return {};
    // A description is a few hundred bytes; anything much larger is not ours.
    return parseDesktopEntry(file.read(64 * 1024));
}

bool removeDescription(const QString& path, QString* error) {
    // exists() follows links and is false for a dangling one, so links are tested separately.
    // unlink then removes the link, not its target. A file already gone counts as success.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) return true;
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return agentsFail(error, QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

bool load(const QString& path, QString* error) {
    const QVariantMap description = readDescription(path);
    const QString program = description.value(QStringLiteral("Program")).toString();
    if (QRV_PlatformIsSim()) {
        const bool ok = !program.isEmpty();
        // The simulation needs only a description with a program; it does not check that the
        // program exists. Loading a path twice leaves one entry in loaded but two events, and a
        // refused load is recorded as well.
        if (ok) {
            SimRecord& r = simRecord();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.loaded[path] = description.value(QStringLiteral("Label")).toString();
        }
        simRecordEvent(QStringLiteral("load"), path, ok);
        return ok || agentsFail(error, QStringLiteral("no agent description at %1").arg(path));
    }
    if (program.isEmpty()) return agentsFail(error, QStringLiteral("no agent description at %1").arg(path));
    const QString wanted = canonical(program);
    if (!userProcesses([&](const QString& exe) { return exe == wanted; }).isEmpty())
        return true; // runs already
    QProcess process;
    process.setProgram(program);
    process.setWorkingDirectory(description.value(QStringLiteral("WorkingDirectory")).toString());
    // The agent outlives this process, so it must not keep hold of its terminal or pipes.
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // Success means only that the program was started; if it exits right afterwards, nobody
    // notices here.
    if (!process.startDetached())
        return agentsFail(error, QStringLiteral("cannot start %1: %2").arg(program, process.errorString()));
    return true;
}

bool unload(const QString& path, QString* error) {
    if (QRV_PlatformIsSim()) {
        {
            // Unloading a path that was never loaded succeeds too and is recorded as an event.
            SimRecord& r = simRecord();
            std::lock_guard<std::mutex> lock(r.mutex);
            r.loaded.erase(path);
        }
        simRecordEvent(QStringLiteral("unload"), path, true);
        return true;
    }
    const QString program = readDescription(path).value(QStringLiteral("Program")).toString();
    if (program.isEmpty()) return true; // nothing describes an agent, so none of it can run
    const QString wanted = canonical(program);
    return stopProcesses(userProcesses([&](const QString& exe) { return exe == wanted; })) ||
           agentsFail(error, QStringLiteral("%1 did not stop").arg(program));
}

bool remove(const QString& label, QString* error) {
    if (QRV_PlatformIsSim()) {
        {
            SimRecord& r = simRecord();
            std::lock_guard<std::mutex> lock(r.mutex);
            // erase returns the next iterator; stepping on from an erased one would be undefined.
            for (auto it = r.loaded.begin(); it != r.loaded.end();)
                it = it->second == label ? r.loaded.erase(it) : std::next(it);
        }
        simRecordEvent(QStringLiteral("remove"), label, true);
        return true;
    }
    // A bundle without an identifier reads as empty text below, so an empty label would match it
    // and stop an unrelated agent.
    if (label.isEmpty()) return true;
    // An agent is "<bundle>/Contents/MacOS/<name> Launcher"; the bundle's identifier is the label.
    const QList<pid_t> agents = userProcesses([&](const QString& exe) {
        const QFileInfo info(exe);
        if (!info.fileName().endsWith(QLatin1String(" Launcher"))) return false;
        // For "/opt/A.app/Contents/MacOS/A Launcher" this is the MacOS folder. cdUp moves the same
        // object to Contents, so Info.plist is then looked for there.
        QDir macos = info.absoluteDir();
        if (macos.dirName() != QLatin1String("MacOS") || !macos.cdUp() ||
            macos.dirName() != QLatin1String("Contents"))
            return false;
        const QVariant info_ = QRV_PropertyList::readFile(macos.filePath(QStringLiteral("Info.plist")));
        return info_.toMap().value(QStringLiteral("CFBundleIdentifier")).toString() == label;
    });
    return stopProcesses(agents) ||
           agentsFail(error, QStringLiteral("the agent of %1 did not stop").arg(label));
}

QList<SimEvent> simEvents() {
    SimRecord& r = simRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    // A copy made under the lock, so the caller can walk it while further events arrive.
    return r.events;
}

void simClearEvents() {
    SimRecord& r = simRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.events.clear();
    r.loaded.clear();
}

QList<QString> simLoaded() {
    SimRecord& r = simRecord();
    std::lock_guard<std::mutex> lock(r.mutex);
    QList<QString> paths;
    // The order is that of the map, sorted by path, not the order of loading.
    for (const auto& entry : r.loaded)
        paths << entry.first;
    return paths;
}

} // namespace QRV_PlatformAgents
