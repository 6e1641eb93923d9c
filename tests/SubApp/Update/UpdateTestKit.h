// What the updater's tests share: a bundle of the test's own made the main bundle (with its update key and
// management-server file), the storage tree, the stand-in privileged thread running the real root
// commands on that bundle, and "/Updater" with its saved elements declared.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_SaveInfo.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "SubApp/Update/QRV_Framework_Update_Keys.h"
#include "SubApp/Update/QRV_Framework_Update_Store.h"

#include "support/FrameworkTestThread.h"
#include "support/InProcessPrivileged.h"
#include "support/TestEnvironment.h"
#include "support/UpdateArchiveMaker.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace UpdateTestKit {

inline void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(path.left(path.lastIndexOf(u'/')));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    file.write(bytes);
}

inline QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// A test bundle with "QRV UQE product" 77 and release 5, the update key of the maker, and the update
// check URLs given.
struct Rig {
    TestEnvironment env;
    UpdateArchiveMaker maker;
    QString bundle;
    std::shared_ptr<InProcessPrivileged> privileged;

    explicit Rig(const QStringList& checkURLs = {}, const QStringList& trackingURLs = {}) {
        bundle = env.makeBundle({{"CFBundleIdentifier", "com.example.updatetest"},
                                 {"CFBundleName", "Updater Test"},
                                 {"CFBundleExecutable", "Test"},
                                 {"QRV Build ID", "1.0"},
                                 {"QRV UQE product", 77},
                                 {"QRV UQE release", 5},
                                 {"QRV Build Time", QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC)}});
        QRV_Bundle::setMainBundlePath(bundle);
        writeFile(bundle + "/Contents/Resources/UpdateKey.pem", maker.publicKeyPEM());
        QRV_PropertyList::writeFile(
            bundle + "/Contents/Resources/ManagementServer.plist",
            QVariantMap{{"Update Check", checkURLs}, {"Usage Tracking", trackingURLs}});
        _QRV_Framework_ApplicationInfo_Init();
        _QRV_Framework_SystemVersion_Init();
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        privileged = InProcessPrivileged::start();
    }
    ~Rig() {
        if (privileged) privileged->stop();
    }

    QString updatesFolder() const { return bundle + "/Contents/Updates"; }
    QByteArray updatesXML() const { return readFile(updatesFolder() + "/Updates.xml"); }
    int saves() const { return int(privileged->commands().count("Save Update Data")); }
};

// "/Updater" with its saved elements declared, as the check's set-up makes it.
inline QRV_Framework_StorageRef makeUpdaterNode() {
    QRV_Framework_Storage_SaveInfo_SaveElements({QRV_Framework_Update_LastChecked_Key}, {"Updater"});
    QRV_Framework_Storage_SaveInfo_SaveElements(QRV_Framework_Update_SavedKeys, {"Updater", QString()});
    return QRV_Framework_Storage::Class_CreateNode(QRV_Framework_Update_StoragePath);
}

} // namespace UpdateTestKit
