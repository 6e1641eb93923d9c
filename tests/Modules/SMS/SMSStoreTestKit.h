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

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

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

// Holds the save thread's writes, as a disk busy with other programs' writes does, from its making until
// it is released (at the latest when it goes, or by itself after the bound: a test whose step waits for
// the write must not hang, and then sees the gate opened too early).
class HeldWrites {
public:
    explicit HeldWrites(std::chrono::milliseconds bound = std::chrono::seconds(30)) {
        QRV_Framework_SMS_Save::_SetBeforeWrite([gate = m_gate] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            ++gate->held;
            gate->changed.notify_all();
            gate->changed.wait(lock, [&] { return gate->open; });
        });
        m_watchdog = std::thread([gate = m_gate, bound] {
            std::unique_lock<std::mutex> lock(gate->mutex);
            if (!gate->changed.wait_for(lock, bound, [&] { return gate->open; })) {
                gate->open = true;
                gate->changed.notify_all();
            }
        });
    }
    ~HeldWrites() {
        release();
        m_watchdog.join();
        QRV_Framework_SMS_Save::_SetBeforeWrite(nullptr);
    }
    HeldWrites(const HeldWrites&) = delete;
    HeldWrites& operator=(const HeldWrites&) = delete;

    // Waits until n writes reached the disk's hold.
    bool waitHeld(int n = 1) {
        std::unique_lock<std::mutex> lock(m_gate->mutex);
        return m_gate->changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_gate->held >= n; });
    }
    // Whether the write is still held: NO once released, or when the bound ran out first.
    bool holding() const {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        return !m_gate->open;
    }
    void release() {
        std::lock_guard<std::mutex> lock(m_gate->mutex);
        m_gate->open = true;
        m_gate->changed.notify_all();
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable changed;
        int held = 0;
        bool open = false;
    };
    std::shared_ptr<Gate> m_gate = std::make_shared<Gate>();
    std::thread m_watchdog;
};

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
