/*
 * Keeps the launcher agent of the bundle in line with the wanted mode, across three places: the
 * stored preference, the description file and the loaded agent. SetMode(), Move(), Reconcile() and
 * Reset() decide whether a change is due and leave it to PerformSetMode(), which stores the mode
 * first and then writes or deletes the description and loads or stops the agent. The uninstall bit
 * is not stored; it is derived from the bundle's flag and the presence of the description. Paths
 * and label come from one cached record behind a mutex.
 */
#include "Misc/QRV_Framework_Launcher.h"

#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Debugging/QRV_Framework_Log.h"
#include "Platform/Agents/QRV_PlatformAgents.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QFileInfo>
#include <QtCore/QStringList>

#include <memory>
#include <mutex>

namespace {

const QString kModeKey = QStringLiteral("QRV Launcher Mode");

std::mutex& infoMutex() {
    static std::mutex m;
    return m;
}

// An empty pointer means that the record has not been built yet or was forgotten. Access it only
// with infoMutex() held.
std::unique_ptr<QRV_Framework_Launcher::LaunchdInfo>& cachedInfo() {
    static std::unique_ptr<QRV_Framework_Launcher::LaunchdInfo> info;
    return info;
}

// A stored value as an integer; a value a user put there by hand that is not a number reads as 0.
int modeValue(const QVariant& value) {
    if (!QRV::isNumber(value)) return 0;
    // Keeps the low 32 bits of a larger number, so 4294967297 reads as 1.
    return int(qint32(QRV::toInt64(value)));
}

// The stored mode through "/User Defaults". The "Moved" relaunch runs before the storage tree exists:
// then straight from the user defaults behind it. (With the tree but without the preferences node, the
// preferences were uninstalled and read as absent.)
QVariant storedMode(bool forceReal) {
    if (!QRV_Framework_Root_Storage) {
        QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
        return forceReal ? defaults.persistentObjectForKey(kModeKey) : defaults.objectForKey(kModeKey);
    }
    const QRV_Framework_StorageRef preferences = QRV_Framework_Preferences;
    if (!preferences) return QVariant();
    return preferences->objectForKey(kModeKey, forceReal);
}

// Writes by the same two routes storedMode() reads from, so a mode set before the storage tree
// exists is found again by the same route. With the tree but without the preferences node nothing
// is stored.
void storeMode(int mode) {
    if (!QRV_Framework_Root_Storage) {
        QRV_UserDefaults::standard().setObject(QRV::number(mode), kModeKey);
        return;
    }
    if (const QRV_Framework_StorageRef preferences = QRV_Framework_Preferences)
        preferences->setInteger(mode, kModeKey);
}

} // namespace

QString QRV_Framework_Launcher::GetLaunchdPlist(const QString& home) {
    return QRV_PlatformAgents::descriptionPath(home, QRV_Bundle::bundleIdentifier());
}

// Built on the first call and then reused, so a later change of the bundle's values shows only
// after _ForgetLaunchdInfo(). The lock covers building the record, not the caller's use of the
// returned reference.
const QRV_Framework_Launcher::LaunchdInfo& QRV_Framework_Launcher::GetLaunchdInfo() {
    std::lock_guard<std::mutex> lock(infoMutex());
    std::unique_ptr<LaunchdInfo>& info = cachedInfo();
    if (!info) {
        info = std::make_unique<LaunchdInfo>();
        const QString bundle = QRV_Bundle::mainBundlePath();
        info->Path = GetLaunchdPlist();
        info->Label = QRV_Bundle::bundleIdentifier();
        // Both values are filled in by one arg() call, so a "%2" that happens to be in the bundle
        // path is not taken for a placeholder. A bundle "/x/App.app" with the display name "App"
        // gives "/x/App.app/Contents/MacOS/App Launcher".
        info->Program = QStringLiteral("%1/Contents/MacOS/%2 Launcher")
                            .arg(bundle, QRV_Bundle::infoValue(QStringLiteral("CFBundleDisplayName")).toString());
        info->WorkingDirectory = bundle;
    }
    return *info;
}

// Destroys the record, so a reference obtained from GetLaunchdInfo() before this call must not be
// used after it.
void QRV_Framework_Launcher::_ForgetLaunchdInfo() {
    std::lock_guard<std::mutex> lock(infoMutex());
    cachedInfo().reset();
}

bool QRV_Framework_Launcher::CreateLaunchdItem() {
    if (QRV_Framework_SystemVersion.Version <= 0x0A04) return false;
    const LaunchdInfo& info = GetLaunchdInfo();
    // The keys are those of a launchd job. RunAtLoad makes loading the description start the agent
    // at once, which PerformSetMode() relies on for device and uninstall monitoring. KeepAlive is
    // false so that an agent that has ended by itself is not started again.
    const QVariantMap description{
        {QStringLiteral("Label"), info.Label},
        {QStringLiteral("WorkingDirectory"), info.WorkingDirectory},
        {QStringLiteral("Program"), info.Program},
        {QStringLiteral("LimitLoadToSessionType"), QStringLiteral("Aqua")},
        {QStringLiteral("RunAtLoad"), true},
        {QStringLiteral("KeepAlive"), false},
        {QStringLiteral("Disabled"), false},
    };
    QString error;
    if (!QRV_PlatformAgents::writeDescription(info.Path, description, &error)) {
        QRV_Log(QRV_Log_Error, "Unable to write the launcher description %@: %@", info.Path, error);
        return false;
    }
    return true;
}

bool QRV_Framework_Launcher::LaunchLaunchdItem() {
    QString error;
    if (QRV_PlatformAgents::load(GetLaunchdInfo().Path, &error)) return true;
    QRV_Log(QRV_Log_Error, "Unable to load the launcher: %@", error);
    return false;
}

// Unloads by path and then removes by label. The second step runs even when the first one failed,
// and the result is true only when both succeeded.
bool QRV_Framework_Launcher::StopLaunchdItem() {
    const LaunchdInfo& info = GetLaunchdInfo();
    QString error;
    bool ok = QRV_PlatformAgents::unload(info.Path, &error);
    if (!ok) QRV_Log(QRV_Log_Error, "Unable to unload the launcher: %@", error);
    if (!QRV_PlatformAgents::remove(info.Label, &error)) {
        QRV_Log(QRV_Log_Error, "Unable to remove the launcher %@: %@", info.Label, error);
        ok = false;
    }
    return ok;
}

bool QRV_Framework_Launcher::RemoveLaunchdItem() {
    QString error;
    if (QRV_PlatformAgents::removeDescription(GetLaunchdInfo().Path, &error)) return true;
    QRV_Log(QRV_Log_Error, "Unable to delete the launcher description %@: %@", GetLaunchdInfo().Path, error);
    return false;
}

bool QRV_Framework_Launcher::GetMonitorUninstall() {
    return QRV::toBool(QRV_Bundle::infoValue(QStringLiteral("QRV Uninstaller Launcher")), false);
}

int QRV_Framework_Launcher::CurrentMode() {
    const int mode = modeValue(storedMode(false));
    // One foreign bit voids the whole value instead of being masked out: with 1 for device and 2
    // for login, a stored 5 gives 0, not 1.
    return (mode & ~(Mode_Device | Mode_Login)) ? 0 : mode;
}

bool QRV_Framework_Launcher::HasPList() {
    const QFileInfo file(GetLaunchdInfo().Path);
    return file.isFile() && file.isReadable();
}

int QRV_Framework_Launcher::RealCurrentMode() {
    int mode = CurrentMode();
    // The uninstall bit needs both the bundle's wish and a readable description. When the file is
    // gone the bit is missing here, and SetMode() sees a difference and sets the agent up again.
    if (GetMonitorUninstall() && HasPList()) mode |= Mode_Uninstall;
    return mode;
}

QString QRV_Framework_Launcher::StringForMode(int mode) {
    QStringList names;
    if (mode & Mode_Device) names << QStringLiteral("Device");
    if (mode & Mode_Login) names << QStringLiteral("Login");
    if (mode & Mode_Uninstall) names << QStringLiteral("Uninstall");
    return names.isEmpty() ? QStringLiteral("None") : names.join(QLatin1Char('/'));
}

bool QRV_Framework_Launcher::PerformSetMode(int mode) {
    QRV_Log(QRV_Log_Milestone, "Changing launcher mode to \"%@\"", StringForMode(mode));
    // The uninstall bit must not reach the preferences: CurrentMode() would take it for a foreign
    // bit and read the whole mode as 0.
    storeMode(mode & ~Mode_Uninstall);
    if (mode == 0) {
        // Stopping comes first because unloading works from the description that the next call
        // deletes. The result is kept in a variable so that the deletion is tried even after a
        // failed stop.
        const bool stopped = StopLaunchdItem();
        return RemoveLaunchdItem() && stopped;
    }
    // Without a description of the present bundle there is nothing right to load: an older description
    // would start the agent from wherever the bundle was.
    if (!CreateLaunchdItem()) return false;
    // Device and uninstall monitoring need the agent now; login alone leaves it to the next login.
    if (mode & (Mode_Device | Mode_Uninstall)) return LaunchLaunchdItem();
    // The description stays in place for the next login; only an agent still running from an
    // earlier mode is taken down.
    return StopLaunchdItem();
}

bool QRV_Framework_Launcher::SetMode(int mode) {
    // The bit is added before the comparison because RealCurrentMode() reports it too. A caller
    // asking for 0 in a monitored bundle therefore keeps the agent for uninstall monitoring.
    if (GetMonitorUninstall()) mode |= Mode_Uninstall;
    if (mode == RealCurrentMode()) return true;
    return PerformSetMode(mode);
}

void QRV_Framework_Launcher::Move() {
    // Read before anything is changed: PerformSetMode(0) stores 0 and deletes the description,
    // after which the old mode could no longer be found out.
    const int mode = RealCurrentMode();
    if (mode == 0) return;
    PerformSetMode(0);
    PerformSetMode(mode);
}

// Takes down the agent and its description but leaves the stored mode alone, unlike
// PerformSetMode(0). The level only goes to the log.
bool QRV_Framework_Launcher::Uninstall(int level) {
    QRV_Log(QRV_Log_Calls, "Uninstall level %d", level);
    const bool stopped = StopLaunchdItem();
    return RemoveLaunchdItem() && stopped;
}

void QRV_Framework_Launcher::Reconcile() {
    int apparent = modeValue(storedMode(true));
    int preferred = modeValue(storedMode(false));
    if (GetMonitorUninstall()) {
        preferred |= Mode_Uninstall;
        // For a monitored bundle the file decides the apparent bit. If login is stored but the
        // description is missing, apparent is "Login" and preferred "Login/Uninstall", so the
        // agent is set up anew. In a bundle without monitoring only the two stored values are
        // compared.
        apparent = HasPList() ? (apparent | Mode_Uninstall) : (apparent & ~Mode_Uninstall);
    }
    QRV_Log(QRV_Log_Trace, "Apparent launcher mode: \"%@\"; Preferrred launcher mode: \"%@\"", StringForMode(apparent),
            StringForMode(preferred));
    if (apparent != preferred) PerformSetMode(preferred);
}

bool QRV_Framework_Launcher::QRV_Framework_Init() {
    Reconcile();
    // Initialization succeeds even when the agent could not be changed; the failure is in the log.
    return true;
}

void QRV_Framework_Launcher::Reset() {
    // Compared with the mode in force before the reset, not with the stored mode just removed: a user's
    // mode that gives way to a default of 0 must take the agent down, too.
    const int before = RealCurrentMode();
    if (const QRV_Framework_StorageRef preferences = QRV_Framework_Preferences) preferences->removeObjectForKey(kModeKey);
    // With the user's value removed, this reads whatever default remains, or 0 when there is none.
    int preferred = CurrentMode();
    if (GetMonitorUninstall()) preferred |= Mode_Uninstall;
    QRV_Log(QRV_Log_Trace, "Apparent launcher mode: \"%@\"; Preferrred launcher mode: \"%@\"", StringForMode(before),
            StringForMode(preferred));
    if (before != preferred) PerformSetMode(preferred);
}

// Makes the launcher callable by name through the class registry. The operations unpack their
// arguments from a list and wrap the result as a variant; those without a result answer an empty
// one.
void QRV_Framework_Launcher_RegisterClasses() {
    QRV_Framework_Class launcher;
    launcher.name = QStringLiteral("QRV_Framework_Launcher");
    launcher.init = [](const QRV_Framework_Class&) { return QRV_Framework_Launcher::QRV_Framework_Init(); };
    // A missing argument counts as 0, so "SetMode:" with an empty list asks for no device or login
    // launching.
    auto intArgument = [](const QVariantList& arguments) {
        return arguments.isEmpty() ? 0 : int(QRV::toInt64(arguments.constFirst()));
    };
    launcher.operations[QStringLiteral("Move")] = [](const QVariantList&) {
        QRV_Framework_Launcher::Move();
        return QVariant();
    };
    launcher.operations[QStringLiteral("Reset")] = [](const QVariantList&) {
        QRV_Framework_Launcher::Reset();
        return QVariant();
    };
    launcher.operations[QStringLiteral("SetMode:")] = [intArgument](const QVariantList& arguments) {
        return QVariant(QRV_Framework_Launcher::SetMode(intArgument(arguments)));
    };
    launcher.operations[QStringLiteral("Uninstall:")] = [intArgument](const QVariantList& arguments) {
        return QVariant(QRV_Framework_Launcher::Uninstall(intArgument(arguments)));
    };
    launcher.operations[QStringLiteral("CurrentMode")] = [](const QVariantList&) {
        return QRV::number(QRV_Framework_Launcher::CurrentMode());
    };
    launcher.operations[QStringLiteral("RealCurrentMode")] = [](const QVariantList&) {
        return QRV::number(QRV_Framework_Launcher::RealCurrentMode());
    };
    launcher.operations[QStringLiteral("StringForMode:")] = [intArgument](const QVariantList& arguments) {
        return QVariant(QRV_Framework_Launcher::StringForMode(intArgument(arguments)));
    };
    // Without an argument the home folder is passed on as a null string.
    launcher.operations[QStringLiteral("GetLaunchdPlist:")] = [](const QVariantList& arguments) {
        const QString home = arguments.isEmpty() ? QString() : arguments.constFirst().toString();
        return QVariant(QRV_Framework_Launcher::GetLaunchdPlist(home));
    };
    QRV_Framework_ClassRegistry::Register(std::move(launcher));
}
