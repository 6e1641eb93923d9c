/*
 * Stores the bytes of an update file that arrive in a request. The handler checks the kinds of the
 * fields and passes them to the saving function, which makes the folder when needed, reduces the
 * name to its last component and has the file written atomically. Nothing is kept between
 * requests.
 */
#include "Privileged/QRV_Framework_Privileged_UpdateSave.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Update_GetPath.h"

#include <QtCore/QFile>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

const QString kSaveUpdateData = QStringLiteral("Save Update Data");

// Keeps what follows the last "/": "a/b.zip" gives "b.zip", while "a/" gives an empty name, which
// the caller refuses.
QString saveLastComponent(const QString& name) {
    return name.section(QLatin1Char('/'), -1);
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_UpdateSave {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    // An absent value says that the command is not this class's; a failed save answers {"Failed":
    // YES} instead, so the two must stay distinct.
    if (!QRV::isString(command) || command.toString() != kSaveUpdateData) return QVariant();
    const QVariant data = request.value(QStringLiteral("Data"));
    const QVariant name = request.value(QStringLiteral("Fule"));
    // Fields of the wrong kind are refused, as an unusable name is below.
    if (!QRV::isData(data) || !QRV::isString(name)) {
        QRV_Log(QRV_Log_Error, "Refused \"Save Update Data\": %s",
                !QRV::isString(name) ? "the file name is no text" : "\"Data\" is no data");
        return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
    }
    if (QRV_Framework_Privileged_UpdateSave_SaveUpdateData(data.toByteArray(), name.toString()))
        return QVariantMap();
    return QVariantMap{{QStringLiteral("Failed"), QRV::boolean(true)}};
}

} // namespace
} // namespace QRV_Privileged_UpdateSave

bool QRV_Framework_Privileged_UpdateSave_SaveUpdateData(const QByteArray& data, const QString& name) {
    const QString folder = QRV_Framework_Update_GetPath(QString());
    // Only the last level is made, so its parent must exist. EEXIST passes whatever holds that
    // name; the S_ISDIR test below is what requires a folder.
    if (::mkdir(QFile::encodeName(folder).constData(), 0755) != 0 && errno != EEXIST) {
        QRV_Log(QRV_Log_Error, "Unable to create %@: %s", folder, std::strerror(errno));
        return false;
    }
    const QString file = saveLastComponent(name);
    struct stat st {};
    // A zero character would end the path early in a C call, so the file named there would differ
    // from the name checked here.
    if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String("..") ||
        file.contains(QChar(0)) || ::lstat(QFile::encodeName(folder).constData(), &st) != 0 ||
        !S_ISDIR(st.st_mode)) {
        QRV_Log(QRV_Log_Error, "Unable to update %@", folder + file);
        return false;
    }
    // Joined without a separator, so the folder path has to end in "/" already.
    const QString path = folder + file;
    if (!QRV_WriteFileAtomically(path, data, 0644)) {
        QRV_Log(QRV_Log_Error, "Unable to update %@", path);
        return false;
    }
    QRV_Log(QRV_Log_Milestone, "Updated %@", path);
    return true;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_UpdateSave() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_UpdateSave");
    c.commands = {kSaveUpdateData};
    c.process = QRV_Privileged_UpdateSave::process;
    // Copies that saves killed halfway left in the folder.
    c.init = [] {
        QRV_RemoveStaleTemporariesInFolder(QRV_Framework_Update_GetPath(QString()));
        return true;
    };
    return c;
}
