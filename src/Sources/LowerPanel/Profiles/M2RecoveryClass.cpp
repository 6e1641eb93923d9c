#include "Sources/LowerPanel/Profiles/M2RecoveryClass.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QFileInfo>

#include <dlfcn.h>
#include <sys/stat.h>

namespace M2RecoveryPrivate {

const QString kRecoveryAccessCodeKey = QStringLiteral("ZQR Recovery Access Code");
const QString kRecoveryDefaultAccessCode = QStringLiteral("6F1A9C04-3E28-4D71-B5A6-0C8E2F947B13");
const QString kRecoveryLibrary = QStringLiteral("D2UvidizivEru.so");

M2RecoveryOpener& installedRecoveryOpener() {
    static M2RecoveryOpener opener;
    return opener;
}

// Owned by root and writable by no one else.
bool rootOwned(const QString& path, QString* why) {
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0) {
        *why = QStringLiteral("cannot be read");
        return false;
    }
    if (info.st_uid != 0) {
        *why = QStringLiteral("is not owned by root");
        return false;
    }
    if (info.st_mode & (S_IWGRP | S_IWOTH)) {
        *why = QStringLiteral("can be written by others than root");
        return false;
    }
    return true;
}

// The plug-in's C entry points.
struct RecoveryEntryPoints {
    void* (*initWithPin)(const char*) = nullptr;
    int (*load)(void*) = nullptr;
    const char* (*dslUsername)(void*) = nullptr;
    const char* (*dslPassword)(void*) = nullptr;
    void (*release)(void*) = nullptr;
};

class LinuxRecoveryFile : public M2RecoveryFile {
public:
    LinuxRecoveryFile(const RecoveryEntryPoints& entries, void* file) : Entries(entries), File(file) {}
    ~LinuxRecoveryFile() override { Entries.release(File); }
    bool load() override { return Entries.load(File) != 0; }
    QString dslUsername() override { return text(Entries.dslUsername(File)); }
    QString dslPassword() override { return text(Entries.dslPassword(File)); }

private:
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
        if (!entries.initWithPin || !entries.load || !entries.dslUsername || !entries.dslPassword ||
            !entries.release) {
            QRV_Log(QRV_Log_Error, "%@", QStringLiteral("The recovery plug-in has no recovery file"));
            return nullptr;
        }
        void* file = entries.initWithPin(accessCode.toUtf8().constData());
        if (!file) return nullptr;
        return std::make_unique<LinuxRecoveryFile>(entries, file);
    }

private:
    void* Handle;
};

} // namespace M2RecoveryPrivate

using namespace M2RecoveryPrivate;

void M2Recovery_InstallOpener(M2RecoveryOpener opener) {
    installedRecoveryOpener() = std::move(opener);
}

std::unique_ptr<M2RecoveryPlugin> M2Recovery_OpenLinux(const QString& folder, bool* found) {
    *found = QFileInfo(folder).isDir();
    if (!*found) return nullptr;
    const QString resolvedFolder = QFileInfo(folder).canonicalFilePath();
    const QString library =
        QFileInfo(resolvedFolder + QLatin1Char('/') + kRecoveryLibrary).canonicalFilePath();
    if (library.isEmpty()) {
        QRV_Log(QRV_Log_Error, "The recovery folder %@ holds no %@", folder, kRecoveryLibrary);
        return nullptr;
    }
    for (const QString& path : {resolvedFolder, QFileInfo(resolvedFolder).path(), library}) {
        QString why;
        if (!rootOwned(path, &why)) {
            QRV_Log(QRV_Log_Error, "Recovery plug-in refused: %@ %@", path, why);
            return nullptr;
        }
    }
    void* handle = ::dlopen(library.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        QRV_Log(QRV_Log_Error, "Recovery plug-in %@ not loaded: %s", library, ::dlerror());
        return nullptr;
    }
    return std::make_unique<LinuxRecoveryPlugin>(handle);
}

M2RecoveryClass::M2RecoveryClass() = default;
M2RecoveryClass::~M2RecoveryClass() = default;

QString M2RecoveryClass::RecoveryFolder() {
    return QRV_Format(
        "%@/Contents/3rdParty/D2UvidizivEru.framework_1.0.0/D2UvidizivEru.framework/Versions/Current",
        QRV_Bundle::mainBundlePath());
}

QString M2RecoveryClass::AccessCode() {
    const QVariant configured = QRV_Bundle::infoValue(kRecoveryAccessCodeKey);
    return QRV::isString(configured) && !configured.toString().isEmpty() ? configured.toString()
                                                                         : kRecoveryDefaultAccessCode;
}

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
    if (RecoveryFile) FileLoaded = RecoveryFile->load();
}

QString M2RecoveryClass::UserName() {
    M2RecoveryFile* file = GetRecoveryFile();
    return file ? file->dslUsername() : QString();
}

QString M2RecoveryClass::Password() {
    M2RecoveryFile* file = GetRecoveryFile();
    return file ? file->dslPassword() : QString();
}
