// The Security service on Linux: polkit answers whether a process holds a right (pkcheck, with the
// process's start time so that a reused process ID cannot borrow another's authorization) and pkexec
// runs programs as root after asking for an administrator. Secret items live in the desktop's Secret
// Service (QRV_SecretServiceLinux.h); without one they fail with "not available: <why>".
#pragma once

#include "Platform/Security/QRV_Security.h"

class QRV_SecurityLinux : public QRV_Security::Backend {
public:
    // The polkit action for one of our rights; empty for a right we do not know.
    static QString polkitAction(const QString& right);
    // "pid,start-time,uid" as pkcheck takes it; empty when the process is gone.
    static QString pkcheckProcess(const QRV_Security::Subject& subject);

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
};
