#include "Privileged/QRV_Framework_Privileged_FindPreferredNetworks.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Users.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"

namespace {

const QString kFindPreferredNetworks = QStringLiteral("Find Preferred WLAN Networks");

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_FindPreferredNetworks {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kFindPreferredNetworks) return QVariant();
    const auto networks = QRV_Privileged_FindAirportInfo();
    if (!networks) return QVariantMap();
    return QVariantMap{{QStringLiteral("Networks"), *networks}};
}

} // namespace
} // namespace QRV_Privileged_FindPreferredNetworks

std::optional<QString> QRV_Privileged_RequesterLoginName() {
    const uid_t uid = QRV_Framework_Privileged_CurrentPeer().uid;
    if (uid == 0) return std::nullopt;
    QString user;
    for (const QVariantMap& record : QRV_Framework_ListUsers(true).value_or(QList<QVariantMap>()))
        if (record.value(QStringLiteral("uid")).toString() == QString::number(uid))
            user = record.value(QStringLiteral("name")).toString();
    return user;
}

std::optional<QVariantList> QRV_Privileged_FindAirportInfo() {
    // The service sees every user's connections; the requester gets those every user shares and their own.
    const auto networks =
        QRV_PlatformNetwork::instance().preferredWLANNetworks(QRV_Privileged_RequesterLoginName());
    QRV_Log(QRV_Log_Trace, "%@", networks ? QVariant(*networks) : QVariant());
    return networks;
}

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_FindPreferredNetworks() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_FindPreferredNetworks");
    c.commands = {kFindPreferredNetworks};
    c.init = [] { return true; };
    c.process = QRV_Privileged_FindPreferredNetworks::process;
    c.refusedReply = [](const QVariantMap&) { return QVariantMap(); };
    return c;
}
