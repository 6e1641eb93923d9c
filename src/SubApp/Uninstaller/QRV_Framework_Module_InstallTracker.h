// The install record: what the program installed outside its bundle, by group and entry name, kept as
// "Installed.plist" in the bundle's privileged file folder (written only through the privileged service)
// so that the uninstaller can undo it: {group: {entry: {"Time": date}}}.
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <mutex>

inline const QString QRV_Framework_InstallTracker_FileName = QStringLiteral("Installed.plist");

class QRV_Framework_Module_InstallTracker : public QRV_Object {
public:
    // The one record, read at the first call (empty when the file is missing or unreadable); nullptr when
    // the privileged file folder has no path.
    static std::shared_ptr<QRV_Framework_Module_InstallTracker> GetInstance();
    static void _Reset(); // tests

    // Records the entry in the group now (an entry recorded already is logged and replaced), then has
    // the service write the whole record. Answers whether the write succeeded.
    static bool AddEntry(const QString& entry, const QString& group);
    bool AddEntry_inGroup(const QString& entry, const QString& group);
    bool SaveFile();

    QVariantMap Entries() const;

private:
    mutable std::recursive_mutex Lock;
    QVariantMap EntriesMap;
};
