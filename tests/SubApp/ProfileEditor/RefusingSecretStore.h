// The simulated secret store, which can be made to refuse writes, or reads, as a locked keyring does.
#pragma once

#include "Platform/Security/QRV_SecuritySim.h"

class RefusingSecretStore : public QRV_SecuritySim {
public:
    bool storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                     QString* error) override {
        if (refuse) {
            if (error) *error = QStringLiteral("not available: locked");
            return false;
        }
        return QRV_SecuritySim::storeSecret(service, account, secret, error);
    }
    std::optional<QByteArray> findSecret(const QString& service, const QString& account,
                                         QString* error) override {
        if (refuseReads) {
            if (error) *error = QStringLiteral("not available: locked");
            return std::nullopt;
        }
        return QRV_SecuritySim::findSecret(service, account, error);
    }
    // What the secret store holds, whether or not it refuses to give it.
    std::optional<QByteArray> held(const QString& service, const QString& account) {
        return QRV_SecuritySim::findSecret(service, account, nullptr);
    }
    bool refuse = false;
    bool refuseReads = false;
};
