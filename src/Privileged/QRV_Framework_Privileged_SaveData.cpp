#include "Privileged/QRV_Framework_Privileged_SaveData.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_PrivilegedFile.h"

#include <QtCore/QFile>

#include <sys/stat.h>

namespace {

const QString kSaveData = QStringLiteral("Save Data");

QVariantMap saveDataFailed() {
    return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_SaveData {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kSaveData) return QVariant();
    const QVariant name = request.value(QStringLiteral("Filename"));
    const QVariant data = request.value(QStringLiteral("Data"));
    // The request comes from another process: fields of the wrong kind are refused like any bad name.
    if (!QRV::isString(name) || !QRV::isData(data)) {
        QRV_Log(QRV_Log_Error, "Refused \"Save Data\": %s",
                !QRV::isString(name) ? "\"Filename\" is no text" : "\"Data\" is no data");
        return saveDataFailed();
    }

    const QString folder = QRV_Framework_PrivilegedFile_GetPath();
    ::mkdir(QFile::encodeName(folder).constData(), 0755);
    const QString path = QRV_Framework_PrivilegedFile_GetPath(name.toString());
    if (path.isNull()) {
        QRV_Log(QRV_Log_Error, "Invalid filename \"%@\"", name);
        return saveDataFailed();
    }
    // The folder is the bundle's own; a link in its place would send root's write elsewhere.
    struct stat st {};
    if (::lstat(QFile::encodeName(folder).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        QRV_Log(QRV_Log_Error, "Unable to save %@: no folder", path);
        return saveDataFailed();
    }
    if (!QRV_WriteFileAtomically(path, data.toByteArray(), 0644)) {
        QRV_Log(QRV_Log_Error, "Unable to save %@", path);
        return saveDataFailed();
    }
    return QVariantMap();
}

} // namespace
} // namespace QRV_Privileged_SaveData

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_SaveData() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_SaveData");
    c.commands = {kSaveData};
    c.process = QRV_Privileged_SaveData::process;
    // Copies that saves killed halfway left in the folder.
    c.init = [] {
        QRV_RemoveStaleTemporariesInFolder(QRV_Framework_PrivilegedFile_GetPath());
        return true;
    };
    return c;
}
