// The per-user launcher agent as the host knows it: a description file that starts the agent at the
// graphical login, and starting ("load") or stopping ("unload", "remove") the agent now. Two backends,
// chosen by QRV_PLATFORM:
//   linux  the description is an XDG autostart entry, "<config home>/autostart/<label>.desktop"; load
//          starts the agent program detached in its working folder unless it runs already; unload stops
//          the user's processes of the description's program, remove those of any bundle with the label
//          as its identifier (SIGTERM);
//   sim    the same files, under QRV_PLATFORM_ROOT; load, unload and remove are recorded, not performed.
//
// The description carries the keys of the agent dictionary: "Label", "WorkingDirectory", "Program"
// (strings), "LimitLoadToSessionType" (string), "RunAtLoad", "KeepAlive", "Disabled" (booleans).
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

namespace QRV_PlatformAgents {

// The description's path for the label in that home folder; an empty home means the current user's
// (whose configuration folder follows XDG_CONFIG_HOME).
QString descriptionPath(const QString& home, const QString& label);

// Writes the description in one step (a temporary file renamed over the old one), making the missing
// folders (the last 0755, the ones above it 0700). NO, with the reason, when anything fails; a failed
// write leaves the previous description as it was.
bool writeDescription(const QString& path, const QVariantMap& description, QString* error = nullptr);
// The description's keys read back; empty when the file is missing or is not such a description.
QVariantMap readDescription(const QString& path);
bool removeDescription(const QString& path, QString* error = nullptr);

// Starts the agent the description names, now. NO, with the reason, when it cannot be started.
bool load(const QString& path, QString* error = nullptr);
// Stops the agent the description names. YES when none runs any more.
bool unload(const QString& path, QString* error = nullptr);
// Stops the agent of the label (whatever bundle copy it runs from). YES when none runs any more.
bool remove(const QString& label, QString* error = nullptr);

// --- sim backend (tests) ------------------------------------------------------------------------
struct SimEvent {
    QString action;     // "load", "unload" or "remove"
    QString argument;   // the description path, or the label for "remove"
    bool succeeded = false;
};
QList<SimEvent> simEvents();
void simClearEvents();
// The descriptions loaded and not yet unloaded or removed.
QList<QString> simLoaded();

} // namespace QRV_PlatformAgents
