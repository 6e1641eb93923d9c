/*
 * Answers with the DSL user name and password kept by an optional shared library. A request for
 * either text goes through GetRecoveryFile, which opens the library through the installed opener
 * or the Linux one, makes the recovery file with the access code and loads it. On Linux the path
 * is walked and checked name by name, and the descriptor that passed the checks is the one given
 * to dlopen. M2RecoveryClass keeps the plug-in, its file and two flags, so that later requests
 * answer from them; only a missing folder leads to another search.
 */
#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace M2RecoveryPrivate {

const QString kRecoveryAccessCodeKey = QStringLiteral("ZQR Recovery Access Code");
const QString kRecoveryDefaultAccessCode = QStringLiteral("6F1A9C04-3E28-4D71-B5A6-0C8E2F947B13");
const QString kRecoveryLibrary = QStringLiteral("D2UvidizivEru.so");

// Held in a function so that it is built at the first call, whatever the order in which other
// files set up their static objects. Until one is installed it is empty, which GetRecoveryFile
// takes as a wish for the Linux opener.
M2RecoveryOpener& installedRecoveryOpener() {
    static M2RecoveryOpener opener;
    return opener;
}

// A descriptor closed when it goes out of scope.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : Fd(fd) {}
    ~Descriptor() { reset(); }
    // The source is left with -1, so its destructor closes nothing: each descriptor has one owner.
    Descriptor(Descriptor&& other) noexcept : Fd(std::exchange(other.Fd, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        // Without this test a move onto itself would close the descriptor and then store the -1
        // that reset() left.
        if (this != &other) {
            reset();
            Fd = std::exchange(other.Fd, -1);
        }
        return *this;
    }
    int get() const { return Fd; }
    // Setting -1 makes a second call harmless; closing the same number twice could hit a file
    // opened in between.
    void reset() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }

private:
    int Fd;
};

// Nobody but root can change what the entry names: root's, and writable by nobody else; a folder others
// may write only when sticky (like /tmp), where nobody else may rename or remove root's entries.
// A link's own mode means nothing: only its owner counts.
const char* unsafeBecause(const struct stat& info) {
    if (info.st_uid != 0) return "is not owned by root";
    if (S_ISLNK(info.st_mode)) return nullptr;
    // A root-owned folder of mode 0755 passes, one of 0775 is refused, and one of 1777 passes
    // through its sticky bit. A regular file of mode 1777 is refused, as the bit counts for
    // folders only.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)))
        return "can be written by others than root";
    return nullptr;
}

// Opens the library in the folder for loading: the path is walked one name at a time from the root, each
// folder and link checked on what was opened (never looked up again by name), links followed within the
// walk, and the library opened last, below folders nobody but root can change. -1 with where and why it
// was refused.
int openCheckedLibrary(const QString& folder, QString* where, QString* why) {
    // absoluteFilePath completes a relative folder but leaves links in the path unresolved, so the
    // walk below meets and checks them itself.
    const QString absolute = QFileInfo(folder).absoluteFilePath() + QLatin1Char('/') + kRecoveryLibrary;
    QStringList pending = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const auto refuse = [&](const QString& at, const QString& reason) {
        *where = at.isEmpty() ? QStringLiteral("/") : at;
        *why = reason;
        return -1;
    };
    // O_PATH gives a descriptor that only stands for the folder: enough for fstat and as the start
    // of openat, without opening the folder for reading.
    const auto openRoot = [] { return Descriptor(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
    std::vector<Descriptor> folders; // from the root down to the current folder
    folders.push_back(openRoot());
    QStringList walkedNames; // the folders' names, for the log
    int links = 0;
    struct stat info {};
    if (folders.back().get() < 0 || ::fstat(folders.back().get(), &info) != 0)
        return refuse(QString(), QStringLiteral("cannot be read"));
    if (const char* unsafe = unsafeBecause(info)) return refuse(QString(), QLatin1String(unsafe));
    while (!pending.isEmpty()) {
        const QString name = pending.takeFirst();
        if (name == QLatin1String(".")) continue;
        if (name == QLatin1String("..")) {
            // The parent is the folder opened before this one, so ".." needs no new lookup and
            // leads back to a folder already checked. At the root it stays there, as "/.." does.
            if (folders.size() > 1) {
                folders.pop_back();
                walkedNames.removeLast();
            }
            continue;
        }
        const QString at = QLatin1Char('/') + (walkedNames + QStringList{name}).join(QLatin1Char('/'));
        const QByteArray encoded = QFile::encodeName(name);
        // With O_PATH, O_NOFOLLOW opens a link itself instead of failing on it, so that the fstat
        // below sees the link and not its target.
        Descriptor entry(
            ::openat(folders.back().get(), encoded.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (entry.get() < 0 || ::fstat(entry.get(), &info) != 0)
            return refuse(at, QString::fromLocal8Bit(strerror(errno)));
        if (const char* unsafe = unsafeBecause(info)) return refuse(at, QLatin1String(unsafe));
        // The count ends a circle of links, which would otherwise keep the walk going for ever: 40
        // links are followed, the 41st is refused.
        if (S_ISLNK(info.st_mode)) {
            // A link of root's in a folder only root changes: its target is walked on in its place.
            if (++links > 40) return refuse(at, QStringLiteral("has too many links"));
            char target[4096];
            // The empty name reads the link behind the descriptor, the very one just checked.
            // readlinkat adds no closing zero, hence the use of size below, and a full buffer may
            // mean a cut-off target, so it is refused.
            const ssize_t size = ::readlinkat(entry.get(), "", target, sizeof target);
            if (size <= 0 || size >= ssize_t(sizeof target))
                return refuse(at, QStringLiteral("cannot be read"));
            const QString text = QFile::decodeName(QByteArray(target, int(size)));
            // If "Current" links to "A" and only the library is left, pending becomes "A" and then
            // the library. The link was not added to folders, so a relative target goes on from
            // the folder that holds it; an absolute one starts again at the root.
            pending = text.split(QLatin1Char('/'), Qt::SkipEmptyParts) + pending;
            if (text.startsWith(QLatin1Char('/'))) {
                folders.clear();
                walkedNames.clear();
                folders.push_back(openRoot());
                if (folders.back().get() < 0) return refuse(QString(), QStringLiteral("cannot be read"));
            }
            continue;
        }
        // More names follow, so this one must be a folder. Its descriptor moves into the list and
        // is where the next openat starts.
        if (!pending.isEmpty()) {
            if (!S_ISDIR(info.st_mode)) return refuse(at, QStringLiteral("is not a folder"));
            folders.push_back(std::move(entry));
            walkedNames.append(name);
            continue;
        }
        // The library itself, opened from the checked folder and checked again as opened.
        const int fd = ::openat(folders.back().get(), encoded.constData(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        struct stat opened {};
        if (fd < 0 || ::fstat(fd, &opened) != 0) {
            if (fd >= 0) ::close(fd);
            return refuse(at, QStringLiteral("cannot be read"));
        }
        // An O_PATH descriptor cannot be read, so the file was opened a second time by name; equal
        // device and inode numbers show that both opens met the same file. O_NONBLOCK keeps that
        // open from waiting on a FIFO, which S_ISREG then turns away.
        if (!S_ISREG(opened.st_mode) || opened.st_dev != info.st_dev || opened.st_ino != info.st_ino ||
            unsafeBecause(opened)) {
            ::close(fd);
            return refuse(at, QStringLiteral("is not a library of root's alone"));
        }
        *where = at;
        // The caller owns this descriptor and must close it; those of the walk close on return.
        return fd;
    }
    // Reached when the names run out without a file, for example when the library's name is a link
    // to "/".
    return refuse(absolute, QStringLiteral("names no library"));
}

// The plug-in's C entry points.
struct RecoveryEntryPoints {
    void* (*initWithPin)(const char*) = nullptr;
    int (*load)(void*) = nullptr;
    const char* (*dslUsername)(void*) = nullptr;
    const char* (*dslPassword)(void*) = nullptr;
    void (*release)(void*) = nullptr;
};

// Owns the plug-in's file and releases it when destroyed. The entry points lie inside the library,
// so this object must go before the LinuxRecoveryPlugin that unloads it.
class LinuxRecoveryFile : public M2RecoveryFile {
public:
    LinuxRecoveryFile(const RecoveryEntryPoints& entries, void* file) : Entries(entries), File(file) {}
    ~LinuxRecoveryFile() override { Entries.release(File); }
    bool load() override { return Entries.load(File) != 0; }
    QString dslUsername() override { return text(Entries.dslUsername(File)); }
    QString dslPassword() override { return text(Entries.dslPassword(File)); }

private:
    // Copies the plug-in's bytes as UTF-8, so its buffer is not needed afterwards; a null pointer
    // becomes a null string.
    static QString text(const char* value) { return value ? QString::fromUtf8(value) : QString(); }
    RecoveryEntryPoints Entries;
    void* File;
};

class LinuxRecoveryPlugin : public M2RecoveryPlugin {
public:
    explicit LinuxRecoveryPlugin(void* handle) : Handle(handle) {}
    ~LinuxRecoveryPlugin() override { ::dlclose(Handle); }
    std::unique_ptr<M2RecoveryFile> initWithPin(const QString& accessCode) override {
        RecoveryEntryPoints entries;
        entries.initWithPin =
            reinterpret_cast<void* (*)(const char*)>(::dlsym(Handle, "M2RecoveryFile_initWithPin"));
        entries.load = reinterpret_cast<int (*)(void*)>(::dlsym(Handle, "M2RecoveryFile_load"));
        entries.dslUsername =
            reinterpret_cast<const char* (*)(void*)>(::dlsym(Handle, "M2RecoveryFile_dslUsername"));
        entries.dslPassword =
            reinterpret_cast<const char* (*)(void*)>(::dlsym(Handle, "M2RecoveryFile_dslPassword"));
        entries.release = reinterpret_cast<void (*)(void*)>(::dlsym(Handle, "M2RecoveryFile_release"));
        // All five are required before the first call, so a file that was made can also be loaded,
        // read and released.
        if (!entries.initWithPin || !entries.load || !entries.dslUsername || !entries.dslPassword ||
            !entries.release) {
            QRV_Log(QRV_Log_Error, "%@", QStringLiteral("The recovery plug-in has no recovery file"));
            return nullptr;
        }
        // The UTF-8 text is a temporary: the pointer given to the plug-in is valid only during
        // this call.
        void* file = entries.initWithPin(accessCode.toUtf8().constData());
        if (!file) return nullptr;
        return std::make_unique<LinuxRecoveryFile>(entries, file);
    }

private:
    void* Handle;
};

} // namespace M2RecoveryPrivate

using namespace M2RecoveryPrivate;

// Asked only while a M2RecoveryClass has not found its plug-in; one that has found it keeps what
// it got.
void M2Recovery_InstallOpener(M2RecoveryOpener opener) {
    installedRecoveryOpener() = std::move(opener);
}

std::unique_ptr<M2RecoveryPlugin> M2Recovery_OpenLinux(const QString& folder, bool* found) {
    *found = QFileInfo(folder).isDir();
    if (!*found) return nullptr;
    QString where, why;
    const int fd = openCheckedLibrary(folder, &where, &why);
    if (fd < 0) {
        QRV_Log(QRV_Log_Error, "Recovery plug-in refused: %@ %@", where, why);
        return nullptr;
    }
    // What was checked is what is loaded: the library is loaded through its descriptor, so no folder
    // renamed since can put another file in its place.
    const QByteArray byDescriptor = "/proc/self/fd/" + QByteArray::number(fd);
    // The path names the open descriptor, so that must stay open until dlopen returns; the mapped
    // library does not need it after that. RTLD_NOW makes an unresolved function fail here rather
    // than at a later call.
    void* handle = ::dlopen(byDescriptor.constData(), RTLD_NOW | RTLD_LOCAL);
    ::close(fd);
    if (!handle) {
        QRV_Log(QRV_Log_Error, "Recovery plug-in %@ not loaded: %s", where, ::dlerror());
        return nullptr;
    }
    return std::make_unique<LinuxRecoveryPlugin>(handle);
}

M2RecoveryClass::M2RecoveryClass() = default;
// Members are destroyed in reverse order of declaration: RecoveryFile is released first, then
// RecoveryDll unloads the library holding the release function. The other order would call into
// unloaded code.
M2RecoveryClass::~M2RecoveryClass() = default;

QString M2RecoveryClass::RecoveryFolder() {
    return QRV_Format(
        "%@/Contents/3rdParty/D2UvidizivEru.framework_1.0.0/D2UvidizivEru.framework/Versions/Current",
        QRV_Bundle::mainBundlePath());
}

// A value that is not a string, or is empty, counts as not configured.
QString M2RecoveryClass::AccessCode() {
    const QVariant configured = QRV_Bundle::infoValue(kRecoveryAccessCodeKey);
    return QRV::isString(configured) && !configured.toString().isEmpty() ? configured.toString()
                                                                         : kRecoveryDefaultAccessCode;
}

// The pointer returned stays owned by this object. With found NO the flag stays false and the next
// call searches again; with found YES and no plug-in the flag is set and the answer stays null.
M2RecoveryFile* M2RecoveryClass::GetRecoveryFile() {
    if (!RecoveryFound) {
        bool found = false;
        const M2RecoveryOpener& opener = installedRecoveryOpener();
        RecoveryDll =
            opener ? opener(RecoveryFolder(), &found) : M2Recovery_OpenLinux(RecoveryFolder(), &found);
        RecoveryFound = found;
        if (RecoveryDll) LoadFile();
    }
    return FileLoaded ? RecoveryFile.get() : nullptr;
}

void M2RecoveryClass::LoadFile() {
    if (!RecoveryDll) return;
    RecoveryFile = RecoveryDll->initWithPin(AccessCode());
    // A file whose load fails is kept but not handed out, since GetRecoveryFile looks at
    // FileLoaded.
    if (RecoveryFile) FileLoaded = RecoveryFile->load();
}

// Whichever of UserName and Password is asked first does the loading. A null string means that
// there is no loaded file or the plug-in gave no text.
QString M2RecoveryClass::UserName() {
    M2RecoveryFile* file = GetRecoveryFile();
    return file ? file->dslUsername() : QString();
}

QString M2RecoveryClass::Password() {
    M2RecoveryFile* file = GetRecoveryFile();
    return file ? file->dslPassword() : QString();
}
