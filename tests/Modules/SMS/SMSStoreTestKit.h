// What the tests of the SMS store share: the framework pieces the store needs (the application object,
// the thread registry, the storage tree), a manual clock, records made the way the engine makes them, and
// a "restart" that empties the store in memory and starts loading and saving afresh from the user file,
// as the next start of the program would.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Save.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "support/FrameworkTestThread.h"
#include "support/StorageElements.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <gtest/gtest.h>

#include <memory>

namespace SMSStoreTestKit {

inline void startFramework() {
    QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
    _QRV_Framework_ApplicationInfo_Init();
    ensureCoreApplication();
    QRV_Framework_Thread::QRV_Framework_Init();
    QRV_Framework_Storage::QRV_Framework_Init();
}

inline QString userFile() {
    return QRV_Framework_UserFilePath(QStringLiteral("SMS"));
}

// A received message as the assembler stores it.
inline QVariantMap receivedMessage(const QString& text,
                                   const QString& sender = QStringLiteral("+491701234567")) {
    return QVariantMap{{QRV_Framework_SMS_Type_Key, qint64(QRV_Framework_SMS_Type_Received)},
                       {QRV_Framework_SMS_UserData_Key, text},
                       {QRV_Framework_SMS_DataCodingScheme_Key, qint64(0)},
                       {QRV_Framework_SMS_OriginatingAddress_Key,
                        QVariantMap{{QRV_Framework_SMS_Address_Number_Key, sender}}},
                       {QRV_Framework_SMS_Sources_Key, QStringList{QStringLiteral("SM:001010123456789")}}};
}

inline QVariantMap typedMessage(int type) {
    return QVariantMap{{QRV_Framework_SMS_Type_Key, qint64(type)},
                       {QRV_Framework_SMS_UserData_Key, QStringLiteral("x")}};
}

// Empties the store in memory (every record, "/SMS"'s own elements) and ends the save thread, so that
// loading the user file again behaves like the next start of the program.
inline void forgetStoreInMemory() {
    QRV_Framework_SMS_Save::_Reset();
    for (const int index : {QRV_Framework_SMS_Storage_Raw, QRV_Framework_SMS_Storage_Messages,
                            QRV_Framework_SMS_Storage_Folders, QRV_Framework_SMS_Storage_IDs}) {
        const auto node = QRV_Framework_SMS_GetStorage(index);
        for (const QString& name : node->GetChildrenKeys())
            node->RemoveChild(name);
        for (const QString& key : ElementsOf(node).keys())
            node->removeObjectForKey(key);
    }
    const auto global = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Global);
    for (const QString& key : ElementsOf(global).keys())
        global->removeObjectForKey(key);
}

// Loads the user file and starts the save thread, as start-up does.
inline void loadAndStartSaving() {
    ASSERT_TRUE(_QRV_Framework_SMS_Load::QRV_Framework_Init());
    ASSERT_TRUE(QRV_Framework_SMS_Save::QRV_Framework_Init());
}

inline QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A test of the store on a manual clock; the save thread, when one was started, ends with the test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        startFramework();
        QRV_Clock::install(clock);
    }
    void TearDown() override {
        QRV_Framework_SMS_Save::_Reset();
        QRV_Clock::install(nullptr);
    }

    std::shared_ptr<QRV_ManualClock> clock = std::make_shared<QRV_ManualClock>();
};

} // namespace SMSStoreTestKit
