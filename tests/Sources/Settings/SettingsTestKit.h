// The settings panel over the shipped main window set: the window set, texts and images of the product in
// the test bundle, the test process as the framework's main thread, and helpers that run the main thread's
// storage notifications until what a test waits for has happened.
#pragma once

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"
#include "GUI_Old/Toolkit/QRV_Button.h"
#include "Sources/LowerPanel/Settings/ZQRNetworkTechnologySetting.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsClass.h"
#include "Sources/LowerPanel/Settings/ZQRSettingsKeys.h"
#include "Sources/MainWindowTestKit.h"

#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

#include <functional>

namespace SettingsTestKit {

using namespace MainWindowTestKit;

// Runs the main thread's notifications and events until the condition holds (a generous deadline).
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 10000) {
    return QTest::qWaitFor(
        [&] {
            if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                main->QRV_Framework_Thread_Process();
            return condition();
        },
        milliseconds);
}

// Runs what is queued now (the first reports of new subscriptions).
inline void settle() {
    for (int round = 0; round < 5; ++round) {
        if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
            main->QRV_Framework_Thread_Process();
        QCoreApplication::processEvents();
    }
}

template <class T> T* object(const char* name) {
    return ZQR_GUIObject<T>(QString::fromLatin1(name));
}

inline int boxState(const char* name) {
    auto* box = object<QRV_Button>(name);
    return box ? box->state() : -1;
}

inline void click(const char* name) {
    auto* button = object<QAbstractButton>(name);
    ASSERT_TRUE(button) << name;
    button->click();
}

// Makes the node the current modem (nullptr: none) and says so, as the project's device selection does.
inline void switchModem(const QRV_Framework_StorageRef& modem) {
    QRV_Framework_SetModem(modem);
    const auto modems = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"));
    if (modem)
        modems->setObject(modem->GetPath().section(QLatin1Char('/'), -1),
                          QStringLiteral("Current Modem Changed"));
    else
        modems->removeObjectForKey(QStringLiteral("Current Modem Changed"));
}

// Removes every preference the settings' reset to defaults writes, so that the next case starts from none.
inline void forgetWhatTheResetWrote() {
    for (const QString& key :
         {QRV_ZQR_ProfileEditor_Prefs_ActiveProfile, ZQRPreferences_MobileNetworkTechnology_Key,
          ZQRPreferences_RoamingAlert_Key, ZQRPreferences_AllowRoaming_Key,
          QRV_Framework_Preferences_EnableAutoUpdate, ZQRPreferences_AlwaysInFront_Key,
          ZQRPreferences_PlaySounds_Key, ZQRPreferences_DataRate_Key, ZQRPreferences_SMS_Validity_Period_Key,
          ZQR_SMS_Preference_RequestStatusReports, QRV_Framework_Preferences_Launcher_Mode_Key})
        QRV_Framework_Preferences->removeObjectForKey(key);
}

// The settings panel as the project makes it, over the StatusRig's window set and modem node.
struct SettingsRig : StatusRig {
    SettingsRig() {
        // The PIN query's entry sheet is a window set of its own.
        QFile sheet(TestPaths::sourceDir() + "/resources/GUI/SettingsPIN.plist");
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly));
        QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>()->bundle().writeGUI(
            QStringLiteral("SettingsPIN.plist"), sheet.readAll());
        project->BecomeMainThread();
        InitColors();
        settings = ZQRSettingsClass::Make();
        settle();
    }
    ~SettingsRig() {
        settings.reset();
        ZQRSettingsClass::SetProfileGroupFactory({});
        settle();
    }
    std::unique_ptr<ZQRSettingsClass> settings;
};

} // namespace SettingsTestKit
