#include "Privileged/QRV_Framework_Privileged_StoreWLANPassword.h"

#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Network/QRV_PlatformNetwork.h"
#include "Privileged/QRV_Framework_Privileged_FindPreferredNetworks.h"
#include "Privileged/QRV_Framework_Privileged_Log.h"

namespace {

const QString kStoreWLANPassword = QStringLiteral("Store WLAN Password");

QVariantMap answer(bool success) {
    return QVariantMap{{QStringLiteral("Success"), QRV::boolean(success)}};
}

} // namespace

// The handler keeps its short name, which the log shows; the outer namespace keeps it apart from the
// other commands' handlers when the sources are compiled together.
namespace QRV_Privileged_StoreWLANPassword {
namespace {

QVariant process(const QVariantMap& request) {
    const QVariant command = request.value(QStringLiteral("Command"));
    if (!QRV::isString(command) || command.toString() != kStoreWLANPassword) return QVariant();
    QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_Privileged_LogValue(request));
    const QVariant ssid = request.value(QStringLiteral("SSID"));
    const QVariant password = request.value(QStringLiteral("Password"));
    // A network name is 1 to 32 bytes; a password has no control characters and at most 64 of them
    // (the longest WPA key).
    const QByteArray ssidBytes = ssid.toString().toUtf8();
    bool usable = QRV::isString(ssid) && QRV::isString(password) && !ssidBytes.isEmpty() &&
                  ssidBytes.size() <= 32 && !password.toString().isEmpty() &&
                  password.toString().size() <= 64;
    for (const QChar c : password.toString())
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) usable = false;
    if (!usable) {
        QRV_Log(QRV_Log_Error, "Refused \"Store WLAN Password\": no usable network name and password");
        return answer(false);
    }
    // Only a connection the requester may use takes the password: another user's private one of the same
    // name keeps its key.
    const auto result = QRV_PlatformNetwork::instance().storeWLANPassword(
        ssid.toString(), password.toString(), QRV_Privileged_RequesterLoginName());
    const bool stored = result == QRV_PlatformNetwork::SecretResult::Stored;
    if (stored) QRV_Log(QRV_Log_Milestone, "Stored password for %@ in system keychain", ssid);
    return answer(stored);
}

} // namespace
} // namespace QRV_Privileged_StoreWLANPassword

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_StoreWLANPassword() {
    QRV_Framework_Privileged_CommandClass c;
    c.name = QStringLiteral("QRV_Framework_Privileged_StoreWLANPassword");
    c.commands = {kStoreWLANPassword};
    c.init = [] { return true; };
    c.process = QRV_Privileged_StoreWLANPassword::process;
    c.refusedReply = [](const QVariantMap&) { return answer(false); };
    return c;
}
