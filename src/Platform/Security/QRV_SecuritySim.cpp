/*
 * Answers rights from a list of denials that a test sets in the environment or in a property list,
 * and grants whatever is not listed. Privileged runs ask the same list first and then start the
 * programs with the caller's own identity. Secrets are kept in a map and refusal marks in a
 * separate set, both guarded by one mutex. Only lookupSecret heeds the marks, so plain finds still
 * answer a marked item.
 */
#include "Platform/Security/QRV_SecuritySim.h"

#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFileInfo>
#include <QtCore/QVariantMap>

#include <cstdlib>

QString QRV_SecuritySim::configurationPath() {
    return QRV_SystemPath(QStringLiteral("/etc/qrv-sim/Security.plist"));
}

// Joins both sources: a right is refused if either names it, and neither can lift a denial of the
// other. Nothing is cached, so a changed file takes effect at the next question.
bool QRV_SecuritySim::isDenied(const QString& right) {
    QStringList denied;
    if (const char* env = std::getenv("QRV_SIM_SECURITY_DENY"))
        denied = QString::fromLocal8Bit(env).split(QLatin1Char(','), Qt::SkipEmptyParts);
    const QString path = configurationPath();
    if (QFileInfo::exists(path)) {
        const QVariantMap config = QRV_PropertyList::readFile(path).toMap();
        // A missing key, or a file that holds no dictionary, yields an empty list and so no
        // denials; entries that are not strings are skipped.
        for (const QVariant& v : config.value(QStringLiteral("Denied Rights")).toList())
            if (v.typeId() == QMetaType::QString) denied.append(v.toString());
    }
    for (QString d : denied) {
        // Trimming lets a list be written with blanks: "a, b" splits into "a" and " b", and the
        // second still matches "b".
        d = d.trimmed();
        if (d == QLatin1String("*") || d == right) return true;
    }
    return false;
}

QRV_Security::Answer QRV_SecuritySim::authorize(const QString& right, const QRV_Security::Subject&, bool) {
    // Unlike the linux backend, root is not exempt here: the tests run as root and still need refusals.
    return isDenied(right) ? QRV_Security::Answer::Denied : QRV_Security::Answer::Granted;
}

bool QRV_SecuritySim::runAsAdministrator(const QString& right, const QList<QStringList>& commands,
                                         QString* error) {
    if (isDenied(right)) {
        if (error) *error = QStringLiteral("authorization for %1 refused").arg(right);
        return false;
    }
    // Stops at the first program that fails; an empty list succeeds. No pkexec is involved, so 126
    // and 127 are reported like other statuses.
    for (const QStringList& command : commands) {
        QString why;
        const int status = QRV_Security::runProgram(command, &why);
        if (status != 0) {
            if (error)
                *error = status < 0 ? why
                                    : QStringLiteral("%1 ended with status %2")
                                          .arg(command.value(0), QString::number(status));
            return false;
        }
    }
    return true;
}

bool QRV_SecuritySim::storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                                  QString*) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces an earlier secret under the same key. A refusal mark on that key stays in force.
    m_secrets.insert(qMakePair(service, account), secret);
    return true;
}

std::optional<QByteArray> QRV_SecuritySim::findSecret(const QString& service, const QString& account,
                                                      QString* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_secrets.constFind(qMakePair(service, account));
    if (it == m_secrets.constEnd()) {
        if (error) *error = QStringLiteral("not found");
        return std::nullopt;
    }
    // The copy is made before the lock is released, so a later store or remove does not affect it.
    return *it;
}

bool QRV_SecuritySim::removeSecret(const QString& service, const QString& account, QString* error) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removes the secret only: an item stored again under a marked key is still refused by
    // lookupSecret.
    if (m_secrets.remove(qMakePair(service, account)) == 0) {
        if (error) *error = QStringLiteral("not found");
        return false;
    }
    return true;
}

QRV_Security::SecretLookup QRV_SecuritySim::lookupSecret(const QString& service, const QString& account,
                                                         bool) {
    QRV_Security::SecretLookup lookup;
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto key = qMakePair(service, account);
    const auto it = m_secrets.constFind(key);
    // Tested before the mark, so a key that is marked but holds no item reads as not found, not as
    // refused.
    if (it == m_secrets.constEnd()) {
        lookup.status = QRV_Security::SecretStatus::NotFound;
        lookup.error = QStringLiteral("not found");
    } else if (m_refused.contains(key)) {
        // No simulated user answers a prompt: refused with and without interaction.
        lookup.status = QRV_Security::SecretStatus::Refused;
        lookup.error = QStringLiteral("access refused");
    } else {
        lookup.status = QRV_Security::SecretStatus::Found;
        lookup.secret = *it;
    }
    return lookup;
}

// The mark is independent of the item and may be set before the secret is stored. Setting or
// clearing it twice changes nothing.
void QRV_SecuritySim::setRefused(const QString& service, const QString& account, bool refused) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (refused)
        m_refused.insert(qMakePair(service, account));
    else
        m_refused.remove(qMakePair(service, account));
}
