// The simulated Security service: rights are granted unless the test's configuration refuses them
// (QRV_SIM_SECURITY_DENY, or "Denied Rights" in $QRV_PLATFORM_ROOT/etc/qrv-sim/Security.plist; see
// QRV_Security.h); programs "run as root" run as the caller; secrets live in memory only and are never
// written anywhere.
#pragma once

#include "Platform/Security/QRV_Security.h"

#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QSet>

#include <mutex>

class QRV_SecuritySim : public QRV_Security::Backend {
public:
    // The configuration file's path (under QRV_PLATFORM_ROOT).
    static QString configurationPath();
    // Whether the test's configuration refuses the right.
    static bool isDenied(const QString& right);

    QRV_Security::Answer authorize(const QString& right, const QRV_Security::Subject& subject,
                                   bool allowInteraction) override;
    bool runAsAdministrator(const QString& right, const QList<QStringList>& commands,
                            QString* error) override;
    bool storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                     QString* error) override;
    std::optional<QByteArray> findSecret(const QString& service, const QString& account,
                                         QString* error) override;
    bool removeSecret(const QString& service, const QString& account, QString* error) override;
    QRV_Security::SecretLookup lookupSecret(const QString& service, const QString& account,
                                            bool allowInteraction) override;

    // Tests: an item the user never allowed this program to read (its lookups are refused), or allowed.
    void setRefused(const QString& service, const QString& account, bool refused);

private:
    QSet<QPair<QString, QString>> m_refused;
    std::mutex m_mutex;
    QMap<QPair<QString, QString>, QByteArray> m_secrets;
};
