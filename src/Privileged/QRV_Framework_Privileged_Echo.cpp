#include "Privileged/QRV_Framework_Privileged_Echo.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

#include <unistd.h>

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_Echo {
namespace {

QVariant process(const QVariantMap& request) {
    if (request.value(QStringLiteral("Command")).toString() != QLatin1String("Echo")) return QVariant();
    unsigned logLine = 0;
    for (const QVariant& entry : request.value(QStringLiteral("Log")).toList()) {
        const QVariantMap e = entry.toMap();
        const qint64 level = QRV::toInt64(e.value(QStringLiteral("Level")), -1);
        if (level < QRV_Log_Calls || level > QRV_Log_Error) continue;
        logLine = __LINE__ + 1;
        QRV_Log(int(level), "%@", e.value(QStringLiteral("Message")).toString());
    }
    QVariantMap arguments = request;
    arguments.remove(QStringLiteral("Command"));
    return QVariantMap{
        {QStringLiteral("Arguments"), arguments},
        {QStringLiteral("Process ID"), QRV::number(qint64(getpid()))},
        {QStringLiteral("Source line"), QRV::number(qint64(logLine))},
    };
}

} // namespace
} // namespace QRV_Privileged_Echo

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Echo() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_Echo");
    c.commands = {QStringLiteral("Echo")};
    c.process = QRV_Privileged_Echo::process;
    return c;
}
