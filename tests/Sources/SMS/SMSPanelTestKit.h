// What the SMS panel tests share: the built bundle's main window set (with the SMS panel's pages), its
// texts and colours, the SMS store, the project as the framework thread "Main" (whose subscriptions are
// told as the test processes events), a modem node as the current modem, and the panel itself.
#pragma once

#include "AT/QRV_Framework_Modem.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "GUI_Old/Views/QRV_Framework_SwitchView.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Modules/SMS/SMSStoreTestKit.h"
#include "Project/QRV_Framework_Application.h"
#include "Sources/LowerPanel/SMS/ZQRNewSMSClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSMainClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelClass.h"
#include "Sources/LowerPanel/SMS/ZQRSMSPanelTexts.h"
#include "Sources/LowerPanel/SMS/ZQRSMSSendStatusClass.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/ZQRGlobals.h"
#include "support/QtTestSupport.h"
#include "support/TestPicture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace SMSPanelTestKit {

// One turn of the main thread: its Qt events and the framework packages queued to "Main" (storage
// notifications), as the application's run loop would handle them.
inline void turn() {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    if (const QRV_Framework_ThreadRef main = QRV_Framework_Thread::currentThread())
        main->QRV_Framework_Thread_Process();
}

// Turns until the condition holds (generous deadline: the machine may be busy).
inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        turn();
        QThread::msleep(2);
    }
    return true;
}

inline void settle() {
    for (int i = 0; i < 5; ++i)
        turn();
}

inline QString text(int number) {
    return QRV_Framework_GetString(number);
}

// A conversation list that records what the panel asks of it.
class RecordingConversations : public ZQRSMS_ConversationList {
public:
    // As the conversation list does, a selection is published in the root node (where the compose view
    // follows it).
    void SelectThread(const QString& thread) override {
        calls << QStringLiteral("SelectThread ") + thread;
        if (thread.isEmpty())
            QRV_Framework_Root_Storage->removeObjectForKey(ZQRSMS_SelectionSMS_Changed);
        else
            QRV_Framework_Root_Storage->setObject(thread, ZQRSMS_SelectionSMS_Changed);
    }
    void SelectThreadForMessage(const QString& id) override {
        calls << QStringLiteral("SelectThreadForMessage ") + id;
    }
    void UnselectThread() override { calls << QStringLiteral("UnselectThread"); }
    void UpdateContent() override { calls << QStringLiteral("UpdateContent"); }
    QStringList calls;
};

class PanelRig {
public:
    // withModem: a modem node becomes the current modem; the panel is made unless told otherwise.
    explicit PanelRig(bool withModem = true, bool makePanel = true) {
        SMSStoreTestKit::startFramework();
        project->BecomeMainThread();
        GUIObjects = QRV_Framework_SkinnedGUI_CreateMulti({QStringLiteral("Main.plist")});
        EXPECT_TRUE(GUIObjects);
        GUIColors = QRV_Framework_GUI_ReadColorList(QStringLiteral("Colors.plist"));
        InitColors();
        ZQRMain = project.get();
        if (withModem) {
            modem = QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems/Fake"));
            QRV_Framework_SetModem(modem);
            // The send status line follows the selected modem.
            QRV_Framework_Storage::Class_CreateNode(QStringLiteral("/Modems"))
                ->setString(modem->GetPath(), QStringLiteral("Current Modem"));
        }
        conversations = std::make_shared<RecordingConversations>();
        ZQRSMSMainClass::SetConversationListMaker([list = conversations] { return list; });
        if (makePanel) panel = std::make_unique<ZQRSMSPanelClass>();
        settle();
    }
    ~PanelRig() {
        panel.reset();
        ZQRSMSMainClass::SetConversationListMaker({});
        ZQRMain = nullptr;
        QRV_Framework_SetModem(nullptr);
        GUIObjects.reset();
    }

    ZQRNewSMSClass* compose() { return panel->mainSMS()->NewSMS(); }
    QString string(const QString& name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
        return view ? view->string() : QStringLiteral("<missing>");
    }
    QColor color(const QString& name) {
        auto* view = ZQR_GUIObject<QRV_Framework_GUI_TextView>(name);
        return view ? view->palette().color(QPalette::Text) : QColor();
    }
    bool enabled(const QString& name) {
        auto* view = ZQR_GUIObject<QWidget>(name);
        return view && view->isEnabled();
    }
    int page() {
        auto* view = ZQR_GUIObject<QRV_Framework_SwitchView>(ZQRNewSMSClass::PanelSwitchView);
        return view ? view->intValue() : -99;
    }
    void click(const QString& name) {
        auto* button = ZQR_GUIObject<QAbstractButton>(name);
        ASSERT_TRUE(button) << name.toStdString();
        button->click();
    }
    // Types into a field as a user does (the recipients field refuses what its formatter refuses).
    void typeNumbers(const QString& typed) {
        QLineEdit* field = compose()->NumberField();
        ASSERT_TRUE(field);
        field->setFocus();
        QTest::keyClicks(field, typed);
    }
    void typeText(const QString& typed) {
        QTextEdit* field = compose()->TextField();
        ASSERT_TRUE(field);
        for (const QChar c : typed) {
            // Letters beyond ASCII arrive as a key event with their text, as a keyboard layout sends them.
            if (c.unicode() < 0x80)
                QTest::keyClick(field, c.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
    QWidget* mainWindow() { return ZQR_GUIObject<QWidget>(QStringLiteral("Main Window")); }
    // The main window in its extended view, shown, with the SMS panel active.
    QWidget* showMainWindow() {
        auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>(QStringLiteral("Main Window"));
        if (!window) return nullptr;
        window->QRV_Framework_MultipartWindow_SelectConfiguration(QStringLiteral("Extended Main View"));
        window->Open();
        if (panel) panel->MakeActive();
        settle();
        return window;
    }

    std::shared_ptr<MainWindowTestKit::TestProject> project =
        std::make_shared<MainWindowTestKit::TestProject>();
    QRV_Framework_StorageRef modem;
    std::shared_ptr<RecordingConversations> conversations;
    std::unique_ptr<ZQRSMSPanelClass> panel;
};

// A stored message node with the elements.
inline QRV_Framework_StorageRef storeMessage(QVariantMap record) {
    const QString id = QRV_Framework_SMS_StoreMessage(record);
    return QRV_Framework_SMS_GetMessage(id);
}

} // namespace SMSPanelTestKit
