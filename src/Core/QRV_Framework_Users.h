// The local users of the machine and the administrator's authorization.
#pragma once

#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Security/QRV_Security.h"

#include <QtCore/QList>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

// The user records of the account database: "name", "uid", "gid", "dir", "shell" and "gecos" as
// strings; never a password. With all NO only real users: a "uid" from UID_MIN to UID_MAX of
// /etc/login.defs (1000 and 60000 when it does not say), which leaves out system accounts and "nobody".
// Absent when the account database cannot be read. On the sim platform a passwd file under
// QRV_PLATFORM_ROOT ("/etc/passwd"), when there is one, is the account database.
std::optional<QList<QVariantMap>> QRV_Framework_ListUsers(bool all);

// A granted administrator authorization; releasing the last reference gives it up.
class QRV_Framework_Authorization : public QRV_Object {
public:
    explicit QRV_Framework_Authorization(QRV_Security::Subject subject) : m_subject(subject) {}
    const QRV_Security::Subject& subject() const { return m_subject; }
    QString description() const override;

private:
    QRV_Security::Subject m_subject;
};

// Asks the Security service for "system.privilege.admin" for this process, letting the platform ask
// the user (its administrator password dialog). nullptr when refused or when the question failed.
std::shared_ptr<QRV_Framework_Authorization> QRV_Framework_Authorize();
