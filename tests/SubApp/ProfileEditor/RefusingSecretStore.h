// The simulated secret store, which can be made to refuse writes as a locked keyring does.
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
    bool refuse = false;
};
