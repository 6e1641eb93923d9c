#include "Modules/QRV_Framework_PIN_Save.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Security/QRV_Security.h"

QString QRV_Framework_PIN_Save::ServiceName() {
    return QRV_Framework_Keychain_MakeServiceName(QStringLiteral("Saved PIN"));
}

QString QRV_Framework_PIN_Save::Account() {
    return QStringLiteral("User");
}

bool QRV_Framework_PIN_Save::IsSaved() {
    QRV_Log(QRV_Log_Calls, "IsSaved");
    return QRV_Security::findSecret(ServiceName(), Account()).has_value();
}

bool QRV_Framework_PIN_Save::ClearPIN() {
    QRV_Log(QRV_Log_Calls, "ClearPIN");
    QString error;
    if (QRV_Security::removeSecret(ServiceName(), Account(), &error)) {
        if (QRV_Framework_Root_Storage)
            QRV_Framework_Root_Storage->removeObjectForKey(QRV_Framework_SavedPIN_Key);
        return true;
    }
    return !IsSaved();
}

void QRV_Framework_PIN_Save::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_PIN_Save");
    cls.operations[QStringLiteral("IsSaved")] = [](const QVariantList&) { return QVariant(IsSaved()); };
    cls.operations[QStringLiteral("ClearPIN")] = [](const QVariantList&) { return QVariant(ClearPIN()); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}
