/*
 * Keeps a single SIM PIN in the platform's secret store and mirrors its presence as a flag in the
 * root storage, so that others can learn of it without touching the secret. The store is always
 * changed first and the flag follows only on success. QRV_Framework_Init sets the flag again from
 * the store at start, and RegisterClass makes part of the functions callable by name.
 */
#include "Modules/QRV_Framework_PIN_Save.h"

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_Storage.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Security/QRV_Security.h"

#include <algorithm>

// Together with Account this addresses the stored item. Finding, storing and removing must use the
// same pair, and changing either would leave an already saved PIN unreachable.
QString QRV_Framework_PIN_Save::ServiceName() {
    return QRV_Framework_Keychain_MakeServiceName(QStringLiteral("Saved PIN"));
}

QString QRV_Framework_PIN_Save::Account() {
    return QStringLiteral("User");
}

// Tells only that an item exists; GetPIN checks whether its content can be a PIN.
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
    // A failed removal still counts as cleared when there is no item left to find.
    return !IsSaved();
}

QString QRV_Framework_PIN_Save::GetPIN() {
    QRV_Log(QRV_Log_Calls, "GetPIN");
    const std::optional<QByteArray> secret = QRV_Security::findSecret(ServiceName(), Account());
    if (!secret) return QString();
    // Kept as text so that leading zeros survive: "0042" is not 42. The empty test below is needed
    // because all_of is true for an empty string.
    const QString pin = QString::fromUtf8(*secret);
    // An item someone else put there under our name is no PIN of ours.
    if (pin.isEmpty() || pin.size() > 8 ||
        !std::all_of(pin.begin(), pin.end(), [](QChar c) { return c.isDigit(); }))
        return QString();
    return pin;
}

bool QRV_Framework_PIN_Save::StorePIN(const QString& pin) {
    QRV_Log(QRV_Log_Calls, "StorePIN");
    QString error;
    // On failure the flag stays as it was, and the log gets the error text but not the PIN.
    if (!QRV_Security::storeSecret(ServiceName(), Account(), pin.toUtf8(), &error)) {
        QRV_Log(QRV_Log_Error, "The PIN could not be saved: %@", error);
        return false;
    }
    if (QRV_Framework_Root_Storage) QRV_Framework_Root_Storage->setBool(true, QRV_Framework_SavedPIN_Key);
    return true;
}

bool QRV_Framework_PIN_Save::QRV_Framework_Init() {
    QRV_Log(QRV_Log_Calls, "QRV_Framework_Init");
    if (IsSaved() && QRV_Framework_Root_Storage)
        QRV_Framework_Root_Storage->setBool(true, QRV_Framework_SavedPIN_Key);
    // Having no saved PIN is a normal start, not a failure.
    return true;
}

bool QRV_Framework_PIN_Save::Uninstall(bool remove) {
    QRV_Log(QRV_Log_Calls, "Uninstall");
    // Without removal the PIN stays stored and the step counts as done.
    return remove ? ClearPIN() : true;
}

void QRV_Framework_PIN_Save::RegisterClass() {
    QRV_Framework_Class cls;
    cls.name = QStringLiteral("QRV_Framework_PIN_Save");
    // GetPIN and StorePIN are not among the named operations and remain plain C++ calls.
    cls.operations[QStringLiteral("IsSaved")] = [](const QVariantList&) { return QVariant(IsSaved()); };
    cls.operations[QStringLiteral("ClearPIN")] = [](const QVariantList&) { return QVariant(ClearPIN()); };
    // A missing argument counts as false, so the PIN is removed only on an explicit true.
    cls.operations[QStringLiteral("Uninstall:")] = [](const QVariantList& arguments) {
        return QVariant(Uninstall(!arguments.isEmpty() && arguments.first().toBool()));
    };
    cls.init = [](const QRV_Framework_Class&) { return QRV_Framework_Init(); };
    QRV_Framework_ClassRegistry::Register(std::move(cls));
}
