#include "Privileged/QRV_Framework_Privileged_UpdateInstall.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_UpdateArchive.h"
#include "Privileged/QRV_Framework_Update_GetPath.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kInstallUpdate = QStringLiteral("Install Update");

QString installLastComponent(const QString& name) {
    return name.section(QLatin1Char('/'), -1);
}

// The starter becomes root's and set-uid again. Opened without following a link, so a link in its place
// can never make another file set-uid root.
bool restoreStarter() {
    const QString executable = QRV_Bundle::infoValue(QStringLiteral("CFBundleExecutable")).toString();
    if (executable.isEmpty() || executable.contains(QLatin1Char('/'))) return false;
    const QString starter = QRV_Bundle::executablePath(executable) + QStringLiteral(" Starter");
    const int fd = ::open(QFile::encodeName(starter).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        QRV_Log(QRV_Log_Error, "%@: %s", starter, std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fchown(fd, 0, 0) == 0 && ::fchmod(fd, 04755) == 0;
    if (!ok) QRV_Log(QRV_Log_Error, "%@: %s", starter, std::strerror(errno));
    ::close(fd);
    return ok;
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_UpdateInstall {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kInstallUpdate) return QVariant();
    const QVariant name = request.value(QStringLiteral("Update File"));
    // A name of another kind is refused, as an unusable one is when the update is installed.
    if (!QRV::isString(name)) {
        QRV_Log(QRV_Log_Error, "Refused \"Install Update\": \"Update File\" is no text");
        return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
    }
    if (QRV_Framework_Privileged_UpdateInstall_InstallUpdate(name.toString())) return QVariantMap();
    return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
}

} // namespace
} // namespace QRV_Privileged_UpdateInstall

bool QRV_Framework_Privileged_UpdateInstall_InstallUpdate(const QString& name) {
    const QString file = installLastComponent(name);
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..")) {
        QRV_Log(QRV_Log_Error, "Invalid update file name \"%@\"", name);
        return false;
    }
    const QString path = QRV_Framework_Update_GetPath(file);
    QFile archive(path);
    if (!archive.open(QIODevice::ReadOnly)) {
        QRV_Log(QRV_Log_Error, "Unable to read %@", path);
        return false;
    }
    if (archive.size() > QRV_Framework_UpdateArchive::MaxFileSize) {
        QRV_Log(QRV_Log_Error, "Update %@ is too large", path);
        return false;
    }
    const QByteArray bytes = archive.readAll();
    archive.close();

    QString why;
    const auto payload = QRV_Framework_UpdateArchive::VerifiedPayload(
        bytes, QRV_Framework_UpdateArchive::PublicKeyPath(), &why);
    if (!payload || !QRV_Framework_UpdateArchive::Unpack(*payload, QRV_Bundle::mainBundlePath(), &why)) {
        QRV_Log(QRV_Log_Error, "Update %@ not installed: %@", path, why);
        return false;
    }
    QRV_Log(QRV_Log_Milestone, "Installed update %@", path);
    restoreStarter();
    QFile::remove(path);
    return true;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateInstall() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_UpdateInstall");
    c.commands = {kInstallUpdate};
    c.process = QRV_Privileged_UpdateInstall::process;
    // Copies of the bundle an install killed halfway left beside it.
    c.init = [] {
        QRV_Framework_UpdateArchive::RemoveStaleCopies(QRV_Bundle::mainBundlePath());
        return true;
    };
    return c;
}
