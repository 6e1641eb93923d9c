// The Security service: may a process do a privileged action (a named right), running programs as root
// under the administrator's authorization, and secret items (saved PIN, WLAN passwords).
//
// Two backends, chosen by QRV_PLATFORM: "linux" asks polkit (pkcheck for a process's right, pkexec to
// run a program as root) and keeps secrets in the desktop's Secret Service; "sim" answers from its
// configuration (below) and keeps secrets in memory only.
//
// Rights are our own names; the linux backend maps them to polkit actions:
//   "system.privilege.admin"    an administrator          org.freedesktop.policykit.exec
//   "system.privilege.network"  the active local user     org.freedesktop.NetworkManager.network-control
//   "system.privilege.network.settings.system"
//                               whoever may change the network settings of every user
//                                                         org.freedesktop.NetworkManager.settings.modify.system
// Any other right is refused by the linux backend (it fails closed).
//
// The sim backend refuses a right when it is listed in the environment variable QRV_SIM_SECURITY_DENY
// (comma-separated, "*" for every right) or in the array "Denied Rights" of the property list
// $QRV_PLATFORM_ROOT/etc/qrv-sim/Security.plist (read at every question, so a test can change it while a
// process runs). The file is how a test reaches the privileged service, whose environment is cleared.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <memory>
#include <optional>

#include <sys/types.h>

namespace QRV_Security {

inline constexpr const char* RightAdministrator = "system.privilege.admin";
inline constexpr const char* RightLocalUser = "system.privilege.network";
// NetworkManager's own rule for connections that every user shares: root writing one for a user asks
// what NetworkManager would have asked that user.
inline constexpr const char* RightSystemNetworkSettings = "system.privilege.network.settings.system";

// The process that asks, as the kernel reported it (SO_PEERCRED on a socket, or getpid/getuid).
struct Subject {
    pid_t pid = -1;
    uid_t uid = uid_t(-1);
    gid_t gid = gid_t(-1);
};

enum class Answer {
    Granted,
    Denied, // the user or the policy said no (or the right is unknown)
    Failed, // the question could not be asked (no polkit, a tool missing); treat as a refusal
};

const char* answerName(Answer answer); // "granted", "denied", "failed"

// Whether the subject may do what the right names. With allowInteraction the platform may ask the
// subject's user (an authentication dialog). Root (uid 0) holds every right.
Answer authorize(const QString& right, const Subject& subject, bool allowInteraction = false);

// Runs each program (absolute path and arguments: an argument vector, never a shell) as root under the
// given right, in order, asking for an administrator where the platform does. Stops at the first that
// is refused, cannot be started or ends with a status other than 0, and answers false with a reason in
// error. The sim backend runs the programs as the caller, without elevation, after its right check.
bool runAsAdministrator(const QString& right, const QList<QStringList>& commands, QString* error = nullptr);

// Secret items, keyed by service and account. A find or remove of an item that does not exist fails with
// "not found"; a store that cannot be reached fails with "not available: <why>" (logged).
bool storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                 QString* error = nullptr);
std::optional<QByteArray> findSecret(const QString& service, const QString& account,
                                     QString* error = nullptr);
bool removeSecret(const QString& service, const QString& account, QString* error = nullptr);

// A lookup that tells an item whose access was refused (it exists, but its store is locked and was not,
// or could not be, unlocked) apart from one that does not exist. Without allowInteraction the store never
// asks the user; a locked item then reads as refused.
enum class SecretStatus { Found, NotFound, Refused, Failed };
struct SecretLookup {
    SecretStatus status = SecretStatus::Failed;
    QByteArray secret; // when found
    QString error;     // why, when not found
};
SecretLookup lookupSecret(const QString& service, const QString& account, bool allowInteraction);

// The subject of the calling process.
Subject currentProcess();

// The peer of a connected local stream socket (AF_UNIX, SOCK_STREAM, connected, not listening) as the
// kernel recorded it when the connection was made; none, with the reason in why, for any other
// descriptor: a file, a pipe, a listening or datagram socket, a socket that is not connected.
std::optional<Subject> connectedLocalPeer(int fd, QString* why = nullptr);

// Runs a program (argv[0] an absolute path) with the calling process's environment, standard input
// from /dev/null and its output discarded, and waits for it. Answers its exit status, or -1 (with a
// reason in error) when it could not be started or did not end normally.
int runProgram(const QStringList& argv, QString* error = nullptr);

// A backend; the process-wide one is chosen on first use from QRV_PLATFORM unless one was installed.
class Backend {
public:
    virtual ~Backend();
    virtual Answer authorize(const QString& right, const Subject& subject, bool allowInteraction) = 0;
    virtual bool runAsAdministrator(const QString& right, const QList<QStringList>& commands,
                                    QString* error) = 0;
    virtual bool storeSecret(const QString& service, const QString& account, const QByteArray& secret,
                             QString* error) = 0;
    virtual std::optional<QByteArray> findSecret(const QString& service, const QString& account,
                                                 QString* error) = 0;
    virtual bool removeSecret(const QString& service, const QString& account, QString* error) = 0;
    // The default knows no refusal: it is findSecret's answer.
    virtual SecretLookup lookupSecret(const QString& service, const QString& account, bool allowInteraction);
};

// Tests: install a backend (nullptr returns to the choice by QRV_PLATFORM).
void installBackend(std::shared_ptr<Backend> backend);

} // namespace QRV_Security
