// What the window tests share: the manual clock that drives the delayed position saves, the stored
// positions, and the project's window skins.
#pragma once

// QTest's mouse events for widgets take the road of the platform's own here (QTEST_QPA_MOUSE_HANDLING,
// set for this test program in CMakeLists.txt): into the window's platform window, which passes them on
// to the view under the mouse. The window event handlers watch that road.
#ifndef QTEST_QPA_MOUSE_HANDLING
#error "the window tests need QTEST_QPA_MOUSE_HANDLING defined before QTest is read"
#endif

#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Windows/QRV_Framework_PositionSavingWindow.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_UserDefaults.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QPixmap>

#include <memory>

class WindowsClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock = std::make_shared<QRV_ManualClock>();
        QRV_Clock::install(m_clock);
    }
    void TearDown() override { QRV_Clock::install(nullptr); }

    // Moves the clock on and lets the timers that came due fire.
    void advance(qint64 ms) {
        m_clock->advance(ms);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

    static QVariant stored(const QString& saveName) {
        return QRV_UserDefaults::standard().persistentObjectForKey(
            QRV_Framework_PositionSavingWindow::MakeUserDefaultsName(saveName));
    }
    static void store(const QString& saveName, const QVariant& value) {
        const QString key = QRV_Framework_PositionSavingWindow::MakeUserDefaultsName(saveName);
        if (value.isValid())
            QRV_UserDefaults::standard().setObject(value, key);
        else
            QRV_UserDefaults::standard().removeObject(key);
    }

private:
    std::shared_ptr<QRV_ManualClock> m_clock;
};

// A skin of resources/skins/windows.
inline QPixmap windowSkin(const char* name) {
    return QPixmap(TestPaths::sourceDir() + QStringLiteral("/resources/skins/windows/") +
                   QLatin1String(name));
}
