// One set-up shared by the debugger's tests: a bundle that configures the digest of a known debug code
// (made the main bundle, its information read) and the framework's application object offscreen.
// Each test starts without a debugger, without debug options and without a stored debug code.
#pragma once

#include "Project/QRV_Framework_Application.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Debugging/QRV_Framework_Crypto.h"
#include "Debugging/QRV_Framework_Debugger.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_UserDefaults.h"
#include "Platform/Foundation/QRV_Value.h"
#include "Platform/Security/QRV_Security.h"
#include "support/TestEnvironment.h"
#include "support/TestFileEnvironment.h"

#include <QtCore/QDateTime>

#include <gtest/gtest.h>

#include <memory>

namespace DebuggerTestKit {

inline const QString Code = QStringLiteral("open sesame");
inline const QString BuildID = QStringLiteral("1.0 (240101.120000)");

inline QVariantMap bundleInfo(bool debugBuild) {
    return QVariantMap{{"CFBundleName", "Ambrel"},
                       {"CFBundleDisplayName", "Ambrel"},
                       {"CFBundleIdentifier", "org.example.debugger-test"},
                       {"QRV Build ID", BuildID},
                       {"QRV Build Time", QDateTime(QDate(2024, 1, 1), QTime(12, 0), Qt::UTC)},
                       {"QRV UQE product", qint64(1)},
                       {"QRV UQE release", qint64(100)},
                       {"QRV Debug Build", debugBuild},
                       {"QRV Debug Code Digest", QRV_Framework_Crypto_MD5(Code.toUtf8())}};
}

class Environment : public ::testing::Environment {
public:
    void SetUp() override {
        m_environment = std::make_unique<TestEnvironment>();
        bundle = m_environment->makeBundle(bundleInfo(false), "Ambrel");
        debugBundle = m_environment->makeBundle(bundleInfo(true), "AmbrelDebug");
        ASSERT_FALSE(bundle.isEmpty());
        QRV_Bundle::setMainBundlePath(bundle);
        ASSERT_TRUE(_QRV_Framework_ApplicationInfo_Init());
        m_application = std::make_unique<QRV_Framework_Application>(m_argc, m_argv);
    }
    void TearDown() override {
        QRV_Framework_Debugger::_Destroy();
        m_application.reset();
        m_environment.reset();
    }

    // Makes a bundle of its own (for tests that need other Info.plist keys).
    QString makeBundle(const QVariantMap& info, const QString& name) { return m_environment->makeBundle(info, name); }

    QString bundle;
    QString debugBundle;

private:
    int m_argc = 1;
    char m_name[8] = "test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<QRV_Framework_Application> m_application;
};

// Each test file of the kit registers it: QRV_TEST_ENVIRONMENT(DebuggerTestKit::Environment).
inline Environment* const environment = QRV_TestFileEnvironment::Instance<Environment>();

// The starting point of every test.
inline void reset() {
    QRV_Framework_Debugger::_Destroy();
    QRV_Bundle::setMainBundlePath(environment->bundle);
    QRV_UserDefaults& defaults = QRV_UserDefaults::standard();
    for (const QString& key : {_QRV_Framework_Debugging_Settings_Key, _QRV_Framework_Debugging_Enabled_Key,
                               _QRV_Framework_Debugging_Password_Key, _QRV_Framework_Logging_State_Key})
        defaults.removeObject(key);
    QRV_Security::removeSecret(QRV_Framework_Debugger::DebugCodeService(), QRV_Framework_Debugger::DebugCodeAccount());
}

} // namespace DebuggerTestKit
