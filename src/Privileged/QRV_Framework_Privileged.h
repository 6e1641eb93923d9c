// The privileged service: the application executable running as root, serving the requests of its one
// application process over a socket pair (frames: QRV_Framework_Privileged_Frame.h).
//
// A process is the service only when it runs as root AND was handed a connected local stream socket in
// _QRV_FRAMEWORK_PRIVILEGED_HANDLE (the starter does both). Anyone who simply runs the application as
// root gets the normal application, which starts its own service.
//
// The service sets up its command classes from a fixed, ordered table of 15 class names (an absent class
// is skipped; a set-up answering NO stops everything), makes root the owner of the bundle's driver
// folder, and then answers requests until the socket closes. Every request is checked with the Security
// service against the peer's credentials (SO_PEERCRED) before any class sees it. It never creates an
// application object, a window, framework threads or a storage tree.
#pragma once

#include "Platform/Security/QRV_Security.h"

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>
#include <vector>

// YES in the privileged service (set before anything else runs there).
extern bool QRV_Framework_IsPrivileged;
// The service's socket (-1 in the application).
extern int _QRV_Framework_Fd;

// One command class: class operations only, looked up by name.
struct QRV_Framework_Privileged_CommandClass {
    QString name;
    // The command names it answers; the refusal of a request uses the class that lists its command.
    QStringList commands;
    // QRV_Framework_Init (optional): YES when the class is ready.
    std::function<bool()> init;
    // QRV_Framework_Privileged_Process: the reply for one of its commands, else absent.
    std::function<QVariant(const QVariantMap& request)> process;
    // The reply to a request of its commands that the Security service refused (optional; the default
    // is {"Failed": YES}). Each command has its own failure form.
    std::function<QVariantMap(const QVariantMap& request)> refusedReply;
};

// The table of command class names, in set-up and dispatch order.
inline constexpr int QRV_Framework_Privileged_ClassCount = 15;
extern const char* const QRV_Framework_Privileged_ClassNames[QRV_Framework_Privileged_ClassCount];

// Adds a class to the registry the table is resolved against (a class of the same name is replaced).
// The product's classes are registered in QRV_Framework_Privileged_Classes.cpp before the first lookup.
void QRV_Framework_Privileged_RegisterClass(const QRV_Framework_Privileged_CommandClass& commandClass);
void QRV_Framework_Privileged_UnregisterClass(const QString& name); // tests
const QRV_Framework_Privileged_CommandClass* QRV_Framework_Privileged_LookupClass(const QString& name);

// The right the peer must hold for a request: network and modem work needs the active local user,
// everything else (updates, writes into the bundle, uninstalling for all users, any command not listed)
// an administrator; so do "Load Driver" and "Unload Driver" of a module that no shipped device
// description names. "Store WLAN Password" writes a connection every user shares and needs the right
// NetworkManager asks for that (QRV_Security::RightSystemNetworkSettings).
QString QRV_Framework_Privileged_RequiredRight(const QVariantMap& request);

// Whether this process is to be the privileged service (see above).
bool QRV_Framework_Privileged_IsServiceProcess();

// A root process that was handed _QRV_FRAMEWORK_PRIVILEGED_HANDLE but is not the service (its socket is
// missing or of the wrong kind): the starter executed it, and it must end instead of starting the
// application as root. The refusal writes the reason to standard error and answers the status (1).
bool QRV_Framework_Privileged_MustNotRunAsApplication();
int QRV_Framework_Privileged_RefuseApplicationAsRoot();

// The privileged role: marks the process, forwards its log to the application, sends "Running" and runs
// QRV_Framework_Privileged_Main. Answers the exit status when the set-up failed (1); otherwise it never
// returns (the end of the socket ends the process with status 1).
int QRV_Framework_Privileged_RunService(int argc, char** argv);

// Sets up the command classes, fixes the driver folder and serves requests forever. Answers NO only
// when a class's set-up answered NO.
bool QRV_Framework_Privileged_Main();

// --- The pieces, for tests ------------------------------------------------------------------------------

// The resolved table: one slot per row (nullptr for an absent class), plus the test row when enabled.
// Calls each set-up in order; answers false as soon as one answers NO (later rows are not looked up).
bool QRV_Framework_Privileged_SetupClasses(
    std::vector<const QRV_Framework_Privileged_CommandClass*>* classSlots);

// One request: the authorization check, then the first class that answers. A request no class answers
// (or answered with something other than a dictionary) is written to standard error and is a fatal
// internal error.
QVariantMap QRV_Framework_Privileged_HandleRequest(
    const QVariantMap& request, const std::vector<const QRV_Framework_Privileged_CommandClass*>& classSlots,
    const QRV_Security::Subject& peer);

// The application's log mask as it handed it to its service (_QRV_FRAMEWORK_PRIVILEGED_LOG_MASK, a
// decimal number); none when it is missing or malformed, and the service then forwards every entry.
std::optional<quint32> QRV_Framework_Privileged_ApplicationLogMask();

// The peer's credentials as the kernel recorded them for the socket.
QRV_Security::Subject QRV_Framework_Privileged_PeerOf(int fd);

// The process whose request is being served (pid -1 and uid -1 outside a request): commands that act for
// the requesting user take the user from here, never from the request.
const QRV_Security::Subject& QRV_Framework_Privileged_CurrentPeer();
// Makes a subject the current peer while it lives (HandleRequest uses it; so may tests of a class).
class QRV_Framework_Privileged_PeerScope {
public:
    explicit QRV_Framework_Privileged_PeerScope(const QRV_Security::Subject& peer);
    ~QRV_Framework_Privileged_PeerScope();
    QRV_Framework_Privileged_PeerScope(const QRV_Framework_Privileged_PeerScope&) = delete;
    QRV_Framework_Privileged_PeerScope& operator=(const QRV_Framework_Privileged_PeerScope&) = delete;

private:
    QRV_Security::Subject m_previous;
};

// The sim platform's switch for the test command class "Echo": "Test Commands" YES in the property list
// $QRV_PLATFORM_ROOT/etc/qrv-sim/Privileged.plist. Never on with the linux platform.
bool QRV_Framework_Privileged_TestCommandsEnabled();
QString QRV_Framework_Privileged_SimConfigurationPath();

// Registers the product's command classes (QRV_Framework_Privileged_Classes.cpp); called once, before
// the first lookup.
void QRV_Framework_Privileged_RegisterProductClasses();
