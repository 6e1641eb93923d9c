// What the view tests share: GUI plist snippets, and a window of the toolkit that holds built views
// offscreen.
#pragma once

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/GUIBuildKit.h"
#include "GUI_Old/Toolkit/QRV_Window.h"

#include <QtCore/QDir>
#include <QtTest/QTest>

namespace views_test_kit {

// <key>k</key><string>v</string>
inline QByteArray str(const char* key, const QByteArray& value) {
    return "<key>" + QByteArray(key) + "</key><string>" + value + "</string>";
}

// An object description of the type and name with further keys.
inline QByteArray object(const char* type, const char* name, const QByteArray& keys = {}) {
    return "<dict>" + str("Type", type) + str("Name", name) + keys + "</dict>";
}

inline QByteArray window(const char* name, const char* size, const QByteArray& contents) {
    return "<dict>" + str("Type", "Window") + str("Name", name) + str("Size", size) +
           "<key>Contents</key><array>" + contents + "</array></dict>";
}

// Shows the window offscreen and waits until it is exposed and active (keyboard focus needs the latter).
inline bool showWindow(QWidget* window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowExposed(window) && QTest::qWaitForWindowActive(window);
}

// The folder of the test's PNG files: test-output/<family> in the build folder.
inline QString outputFolder(const QString& family) {
    const QString folder = TestPaths::binaryDir() + QStringLiteral("/test-output/") + family;
    QDir().mkpath(folder);
    return folder;
}

} // namespace views_test_kit
