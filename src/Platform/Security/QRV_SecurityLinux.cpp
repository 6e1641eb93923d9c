/*
 * Answers rights by running pkcheck on the asking process and runs commands as root through
 * pkexec, judging both by their exit status. authorize turns the right into a polkit action and
 * the subject into a process description, and denies when either comes back empty. Secret calls
 * pass straight on to the Secret Service functions. Nothing is kept between calls, so they need no
 * particular order.
 */
#include "Platform/Security/QRV_SecurityLinux.h"

#include "Platform/Security/QRV_SecretServiceLinux.h"

#include <QtCore/QFile>

#include <unistd.h>

namespace {
// Absolute paths, because runProgram accepts no others and PATH plays no part in which tool runs.
const char* const kPkcheck = "/usr/bin/pkcheck";
const char* const kPkexec = "/usr/bin/pkexec";
} // namespace

// Compares whole names: "system.privilege.network" is also the beginning of the network settings
// right, so a prefix test would mix the two up.
QString QRV_SecurityLinux::polkitAction(const QString& right) {
    if (right == QLatin1String(QRV_Security::RightAdministrator))
        return QStringLiteral("org.freedesktop.policykit.exec");
    if (right == QLatin1String(QRV_Security::RightLocalUser))
        return QStringLiteral("org.freedesktop.NetworkManager.network-control");
    if (right == QLatin1String(QRV_Security::RightSystemNetworkSettings))
        return QStringLiteral("org.freedesktop.NetworkManager.settings.modify.system");
    return QString();
}

// The uid comes from the subject, as recorded when it was identified, while the start time is read
// now. A process that has ended has no stat file any more and gives an empty string.
QString QRV_SecurityLinux::pkcheckProcess(const QRV_Security::Subject& subject) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(subject.pid));
    if (subject.pid <= 0 || !stat.open(QIODevice::ReadOnly)) return QString();
    const QByteArray text = stat.readAll();
    // The command name in parentheses may hold blanks and parentheses: the fields follow the last ')'.
    const int close = text.lastIndexOf(')');
    if (close < 0) return QString();
    // Skips the parenthesis and the blank after it, so index 0 is field 3, the state, and field 22
    // is index 19. With "12 (a) b) S 1 ..." the list starts at "S", although the name itself holds
    // a parenthesis.
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // Field 22 of the file ("starttime") is the 20th after the command name.
    if (fields.size() < 20) return QString();
    bool ok = false;
    const qulonglong start = fields.at(19).toULongLong(&ok);
    if (!ok) return QString();
    return QStringLiteral("%1,%2,%3").arg(subject.pid).arg(start).arg(subject.uid);
}

QRV_Security::Answer QRV_SecurityLinux::authorize(const QString& right, const QRV_Security::Subject& subject,
                                                  bool allowInteraction) {
    // Decided before the right is looked up, so root is granted even a name that has no polkit
    // action.
    if (subject.uid == 0) return QRV_Security::Answer::Granted;
    const QString action = polkitAction(right);
    if (action.isEmpty()) return QRV_Security::Answer::Denied;
    const QString process = pkcheckProcess(subject);
    if (process.isEmpty()) return QRV_Security::Answer::Denied;
    // Tested beforehand so that a missing tool reads as Failed, not as a decision by the policy.
    if (access(kPkcheck, X_OK) != 0) return QRV_Security::Answer::Failed;
    QStringList argv{QString::fromLatin1(kPkcheck), QStringLiteral("--action-id"), action,
                     QStringLiteral("--process"), process};
    // Without this option pkcheck does not prompt; a right that needs a password then ends as a
    // denial.
    if (allowInteraction) argv << QStringLiteral("--allow-user-interaction");
    const int status = QRV_Security::runProgram(argv);
    // 0 authorized; 1 not authorized; 2 a challenge was needed but not allowed; 3 the dialog was
    // dismissed; anything else is an error of pkcheck itself.
    if (status == 0) return QRV_Security::Answer::Granted;
    // The -1 of runProgram and the 127 of a failed execve are outside this range and become
    // Failed.
    if (status >= 1 && status <= 3) return QRV_Security::Answer::Denied;
    return QRV_Security::Answer::Failed;
}

// Commands that ran before a failing one are not undone, so callers must order them with that in
// mind. An empty list succeeds without asking anybody. Other rights are turned away because pkexec
// is used here only with the administrator's action.
bool QRV_SecurityLinux::runAsAdministrator(const QString& right, const QList<QStringList>& commands,
                                           QString* error) {
    if (right != QLatin1String(QRV_Security::RightAdministrator)) {
        if (error) *error = QStringLiteral("unknown right %1").arg(right);
        return false;
    }
    const bool root = geteuid() == 0;
    if (!root && access(kPkexec, X_OK) != 0) {
        if (error) *error = QStringLiteral("%1 is not available").arg(QString::fromLatin1(kPkexec));
        return false;
    }
    for (const QStringList& command : commands) {
        // pkexec asks polkit for org.freedesktop.policykit.exec (an administrator) before it runs the
        // program; it answers 126 when the dialog was dismissed and 127 when authorization failed.
        QStringList argv = command;
        // A caller that is already root runs the program directly. For others {"/bin/x", "a"}
        // becomes {"/usr/bin/pkexec", "/bin/x", "a"}, so pkexec is asked once for each command.
        if (!root) argv.prepend(QString::fromLatin1(kPkexec));
        QString why;
        const int status = QRV_Security::runProgram(argv, &why);
        // The three causes are told apart here: -1 carries runProgram's own reason, and 126 or 127
        // mean a refusal only when pkexec was in front. For root they are the program's own status
        // and are reported as such.
        if (status != 0) {
            if (error) {
                if (status < 0)
                    *error = why;
                else if (!root && (status == 126 || status == 127))
                    *error = QStringLiteral("authorization refused");
                else
                    *error = QStringLiteral("%1 ended with status %2")
                                 .arg(command.value(0), QString::number(status));
            }
            return false;
        }
    }
    return true;
}

bool QRV_SecurityLinux::storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                                    QString* error) {
    return QRV_SecretServiceLinux::store(service, account, secret, error);
}

std::optional<QByteArray> QRV_SecurityLinux::findSecret(const QString& service, const QString& account,
                                                        QString* error) {
    return QRV_SecretServiceLinux::find(service, account, error);
}

bool QRV_SecurityLinux::removeSecret(const QString& service, const QString& account, QString* error) {
    return QRV_SecretServiceLinux::remove(service, account, error);
}

QRV_Security::SecretLookup QRV_SecurityLinux::lookupSecret(const QString& service, const QString& account,
                                                           bool allowInteraction) {
    return QRV_SecretServiceLinux::lookup(service, account, allowInteraction);
}
