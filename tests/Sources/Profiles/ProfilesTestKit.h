// What the profile editor's tests share: the shipped main window set (with the editor's table and form)
// and the bundle's predefined profiles in the test bundle, a modem node whose SIM the test chooses, and
// the editor made on the window as the profile settings subpanel makes it. The project is the framework
// thread "Main", so the editor's storage subscriptions report as the main thread's events run.
#pragma once

#include "Sources/MainWindowTestKit.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Thread.h"
#include "GUI_Old/Views/QRV_Framework_GUI_Listview.h"
#include "Modules/QRV_Framework_Profiles.h"
#include "Modules/QRV_Framework_SIM_Keys.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Security/QRV_Security.h"
#include "Sources/LowerPanel/Profiles/ProfileKeysWindow.h"
#include "Sources/LowerPanel/Profiles/ZQRProfileConfiguration.h"
#include "Sources/LowerPanel/Profiles/ZQRProfileSettingsClass.h"
#include "Sources/LowerPanel/Profiles/ZQR_Profile_Editor.h"
#include "support/TestPaths.h"

#include <QtCore/QFile>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace ProfilesTestKit {

using namespace MainWindowTestKit;

inline const QString kOperatorSIM = QStringLiteral("262011234567890");

inline QString profilesPath() {
    return QRV_Framework_UserFilePath(QRV_Framework_ProfilesFileName);
}

inline QVariantList readProfilesFile() {
    return QRV_PropertyList::readFile(profilesPath()).toList();
}

inline void writeProfilesFile(const QVariantList& profiles) {
    QFile::remove(profilesPath());
    ASSERT_TRUE(QRV_PropertyList::writeFile(profilesPath(), profiles));
}

inline QString nameOf(const QVariant& record) {
    return record.toMap().value(QStringLiteral("Name")).toString();
}

inline QStringList namesOf(const QVariantList& records) {
    QStringList names;
    for (const QVariant& record : records)
        names << nameOf(record);
    return names;
}

// The window set, the predefined profiles and a modem; the editor is made by start().
class EditorRig : public StatusRig {
public:
    explicit EditorRig(const QString& imsi = kOperatorSIM, bool modem = true) {
        GUIBundleEnvironment& environment = *QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>();
        const QString target = environment.bundle().resourcesPath() + "/DefaultProfiles.plist";
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(TestPaths::sourceDir() + "/resources/DefaultProfiles.plist", target));
        QFile sheet(TestPaths::sourceDir() + "/resources/GUI/ProfileKeys.plist");
        EXPECT_TRUE(sheet.open(QIODevice::ReadOnly));
        environment.bundle().writeGUI(QStringLiteral("ProfileKeys.plist"), sheet.readAll());
        for (const QString& key :
             {QRV_ZQR_ProfileEditor_Prefs_ActiveProfile, ZQR_Preferences_GreenProfileConfigured})
            QRV_Framework_Preferences->removeObjectForKey(key);
        project->BecomeMainThread();
        if (!modem) QRV_Framework_SetModem(nullptr);
        if (!imsi.isNull()) this->modem->setObject(imsi, QRV_Framework_SIM_CIMI_Key);
    }
    ~EditorRig() {
        subpanel.reset();
        QFile::remove(profilesPath());
    }

    // The subpanel and its editor on the window; the first load is awaited.
    ZQR_Profile_Editor* start() {
        subpanel = std::make_unique<ZQRProfileSettingsClass>();
        editor = subpanel->Editor();
        settle();
        return editor;
    }
    // The storage notifications queued so far have reached the editor.
    void settle() {
        bool marked = false;
        const QString key = QStringLiteral("ProfilesTest Settle");
        auto subscriptions = QRV_Framework_Storage_SubscriptionSet{QRV_Framework_Preferences->Subscribe(key)};
        QRV_Framework_DivertSubscriptions_Invocation(
            subscriptions, [&](const QRV_Framework_StorageRef&, const QString&, const QVariant& value) {
                marked = value.isValid();
            });
        QRV_Framework_Preferences->setObject(QRV::number(++round), key);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                // Thread "Main" has no wake-up source of its own: its packages are processed here.
                if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
                    main->QRV_Framework_Thread_Process();
                return marked;
            },
            10000));
        QRV_Framework_Preferences->removeObjectForKey(key);
    }
    // The names of the table's rows, in order.
    QStringList tableNames() {
        QStringList names;
        QRV_Framework_GUI_Listview* table = editor->ProfilesTable();
        for (int row = 0; table && row < table->model()->rowCount(); ++row)
            names << table->model()->index(row, 0).data().toString();
        return names;
    }
    QString activeID() {
        return QRV_Framework_Preferences->objectForKey(QRV_ZQR_ProfileEditor_Prefs_ActiveProfile).toString();
    }
    QString activeName() { return nameOf(editor->FindProfile(activeID()).value_or(QVariantMap())); }
    QString idOf(const QString& name) {
        for (const QVariant& record : editor->GetProfileList()->GetProfiles())
            if (nameOf(record) == name) return record.toMap().value(QStringLiteral("Profile ID")).toString();
        return QString();
    }
    template <class T> T* control(const char* name) {
        return ZQR_GUIObject<T>(QStringLiteral("ZQR Profile Editor: ") + QString::fromLatin1(name));
    }
    QLineEdit* entry(const char* name) { return control<QLineEdit>(name); }
    QAbstractButton* box(const char* name) { return control<QAbstractButton>(name); }
    void click(const char* name) {
        QObject* button = ZQR_GUIObject<QObject>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        editor->GUIAction(button);
    }
    // Clicks and lets the protected action (the next pass of the main loop) run.
    void clickAndRun(const char* name) {
        click(name);
        QTest::qWait(1);
        QCoreApplication::processEvents();
    }
    QString status() { return string("Lower Panel Status Info"); }

    std::unique_ptr<ZQRProfileSettingsClass> subpanel;
    ZQR_Profile_Editor* editor = nullptr;
    int round = 0;
};

} // namespace ProfilesTestKit
