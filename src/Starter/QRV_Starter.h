// Ambrel Starter: the small set-uid root tool in the bundle's executable folder through which the
// application runs a second instance of itself as root, its privileged service.
//
// It does nothing unless _QRV_FRAMEWORK_PRIVILEGED_HANDLE names a connected local stream socket whose
// peer is the caller's own user. Run with effective user root, it becomes root entirely and executes the
// application executable ("%@/Contents/MacOS/%@") with its argv[0] alone and an environment cut down to
// a fixed allow-list, and only when root alone can change the application file, the Info.plist and every
// folder on the way to them. Otherwise it has the Security service run chown 0:0 and chmod 4755 on itself
// under the administrator right ("system.privilege.admin"), checks that it really became set-uid root,
// and executes itself again; where that could not work (a nosuid mount, a bundle others can change) it
// says why once instead of asking. When that fails it shows its alert (title: the bundle's display name)
// and ends with status 1.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <vector>

#include <sys/types.h>

// One row of the alert table.
struct QRV_Starter_Strings {
    const char* language;
    const char* message;   // UTF-8
    const char* button;    // UTF-8
};

// The alert row for a list of preferred languages (most preferred first): the first of them that the
// table has; the English row when none is there.
const QRV_Starter_Strings& GetStrings(const QStringList& preferredLanguages);

// The user's preferred languages as the platform reports them: LANGUAGE (colon-separated), then
// LC_ALL, LC_MESSAGES and LANG, each reduced to its language code ("de_DE.UTF-8" gives "de"); "C" and
// "POSIX" are passed over.
QStringList QRV_Starter_PreferredLanguages();

// The environment the application gets as root: from the given entries ("NAME=value") only
// _QRV_FRAMEWORK_PRIVILEGED_HANDLE, _QRV_FRAMEWORK_PRIVILEGED_LOG_MASK, QRV_LAUNCH_COMMAND, "QRV Was
// Launched", LANG and LC_*, plus
// QRV_PLATFORM, QRV_PLATFORM_ROOT and QRV_SIM_SCENARIO when the caller is root itself (a user must not
// choose the backends of a root process), and the fixed PATH.
std::vector<QByteArray> QRV_Starter_AllowedEnvironment(const std::vector<QByteArray>& entries, bool callerIsRoot);
extern const char* const QRV_Starter_Path;   // "PATH=/usr/sbin:/usr/bin:/sbin:/bin"

// The bundle the executable at this path lies in ("<bundle>/Contents/MacOS/<name>"); empty otherwise.
QString QRV_Starter_BundleOf(const QString& executablePath);

// Whether the descriptor is a connected local stream socket whose peer runs as the caller (the real
// user ID); the reason otherwise.
bool QRV_Starter_CheckHandle(int fd, uid_t caller, QString* why);

// Why a set-uid bit on the starter at this path cannot take effect (a nosuid mount, or a set-uid root
// file that still did not make this process root); empty when nothing stands in the way.
QString QRV_Starter_SetuidIneffective(const QString& self);

// Whether an alert can be shown on a screen (a display and a Qt platform that draws on it).
bool QRV_Starter_HasDisplay();

// Shows the alert: a modal message box with a display, else "<title>: <message> [<button>]" on
// standard error.
void QRV_Starter_ShowAlert(const QString& title, const QRV_Starter_Strings& strings, int argc, char** argv);

// The starter's main(): answers the exit status when it does not replace itself.
int QRV_Starter_Main(int argc, char** argv);
