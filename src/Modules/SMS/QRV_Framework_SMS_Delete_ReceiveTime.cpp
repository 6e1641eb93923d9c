#include "Modules/SMS/QRV_Framework_SMS_Delete_ReceiveTime.h"

#include "Core/QRV_Framework_Storage.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Format.h"

namespace {

// A preference a user can edit: anything but a number reads as absent.
std::optional<double> deleteDelayPreference(const QString& argument) {
    if (!QRV_Framework_Preferences) return std::nullopt;
    const QVariant value =
        QRV_Framework_Preferences->objectForKey(QRV_Format("QRV SMS Delete Received: %@", argument));
    if (!QRV::isNumber(value)) return std::nullopt;
    return QRV::toDouble(value);
}

} // namespace

double QRV_Framework_SMS_Delete_GetReceiveTime(const QString& sourceID) {
    const QString store = QRV_Framework_SMS_Source_Store(sourceID);
    if (store == QRV_Framework_SMS_Store_SR) return 1.0;
    auto delay = deleteDelayPreference(sourceID);
    if (!delay && !store.isNull()) {
        delay = deleteDelayPreference(QRV_Format("Default %@", store));
        if (!delay) delay = deleteDelayPreference(QStringLiteral("Default"));
    }
    return delay.value_or(QRV_Framework_SMS_DefaultReceivedDeleteTime);
}
