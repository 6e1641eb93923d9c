#include "SubApp/Uninstaller/QRV_Framework_Module_InstallTracker.h"

#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Privileged/QRV_Framework_PrivilegedFile.h"
#include "System/QRV_Framework_SavePrivileged.h"

namespace {
std::shared_ptr<QRV_Framework_Module_InstallTracker>& installTrackerInstance() {
    static std::shared_ptr<QRV_Framework_Module_InstallTracker> tracker;
    return tracker;
}
} // namespace

std::shared_ptr<QRV_Framework_Module_InstallTracker> QRV_Framework_Module_InstallTracker::GetInstance() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    if (installTrackerInstance()) return installTrackerInstance();
    const QString path = QRV_Framework_PrivilegedFile_GetPath(QRV_Framework_InstallTracker_FileName);
    if (path.isEmpty()) return nullptr;
    auto tracker = std::make_shared<QRV_Framework_Module_InstallTracker>();
    const QVariant stored = QRV_PropertyList::readFile(path);
    if (QRV::isDictionary(stored)) tracker->EntriesMap = stored.toMap();
    installTrackerInstance() = tracker;
    return tracker;
}

void QRV_Framework_Module_InstallTracker::_Reset() {
    std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
    installTrackerInstance().reset();
}

bool QRV_Framework_Module_InstallTracker::AddEntry(const QString& entry, const QString& group) {
    const auto tracker = GetInstance();
    return tracker && tracker->AddEntry_inGroup(entry, group);
}

bool QRV_Framework_Module_InstallTracker::AddEntry_inGroup(const QString& entry, const QString& group) {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    QVariantMap entries = EntriesMap.value(group).toMap();
    if (entries.contains(entry))
        QRV_Log(QRV_Log_Error, "Entry \"%@\" in group \"%@\" already exists", entry, group);
    entries.insert(entry, QVariantMap{{QStringLiteral("Time"), QRV_Clock::current().now()}});
    EntriesMap.insert(group, entries);
    return SaveFile();
}

bool QRV_Framework_Module_InstallTracker::SaveFile() {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return QRV_Framework_SavePrivileged(EntriesMap, QRV_Framework_InstallTracker_FileName);
}

QVariantMap QRV_Framework_Module_InstallTracker::Entries() const {
    std::lock_guard<std::recursive_mutex> guard(Lock);
    return EntriesMap;
}
