/*
 * Turns a value into a "Save Data" request, has the privileged service execute it and reads the
 * reply as success or failure. The steps before and after the service call are functions of their
 * own, so each works without the service.
 */
#include "System/QRV_Framework_SavePrivileged.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Privileged/QRV_Framework_Thread_Privileged.h"

std::optional<QVariantMap> _QRV_Framework_SavePrivileged_Request(const QVariant& value, const QString& fileName) {
    QByteArray data;
    // Bytes go out unchanged; only other values are written as XML.
    if (QRV::isData(value)) {
        data = value.toByteArray();
    } else {
        bool ok = false;
        data = QRV_PropertyList::toData(value, QRV_PropertyList::Format::XML, &ok);
        if (!ok) {
            QRV_Log(QRV_Log_Error, "dataFromPropertyList: %@", QStringLiteral("not a property list"));
            return std::nullopt;
        }
    }
    return QVariantMap{
        {QStringLiteral("Command"), QStringLiteral("Save Data")},
        {QStringLiteral("Filename"), fileName},
        {QStringLiteral("Data"), data},
    };
}

bool _QRV_Framework_SavePrivileged_Succeeded(const QVariant& reply) {
    QRV_AssertObject(QRV::isDictionary(reply), reply);
    const QVariant failed = reply.toMap().value(QStringLiteral("Failed"));
    // A reply without "Failed" counts as success, so {} gives true and {"Failed": true} gives
    // false.
    if (QRV::isAbsent(failed)) return true;
    QRV_AssertObject(QRV::isNumber(failed), reply);
    return !QRV::toBool(failed);
}

bool QRV_Framework_SavePrivileged(const QVariant& value, const QString& fileName) {
    const auto request = _QRV_Framework_SavePrivileged_Request(value, fileName);
    // Without a request the service is not called.
    if (!request) return false;
    return _QRV_Framework_SavePrivileged_Succeeded(QRV_Framework_Privileged_Execute(*request));
}
