// What the GUI tests of this folder share: the application object, a bundle holding the GUI fixtures
// (made once per test program, before anything reads the bundle's texts), and an owner that records the
// actions it receives.
#pragma once

#include "Project/QRV_Framework_Application.h"
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "GUI_Old/Builder/QRV_Framework_SkinnedGUI.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"
#include "support/GUITestBundle.h"
#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestPaths.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <gtest/gtest.h>

#include <memory>

class GUIBundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        s_bundle = new GUITestBundle(TestPaths::sourceDir() + QStringLiteral("/tests/GUI_Old/fixtures/GUI"),
                                     {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Ambrel Test")},
                                      {QStringLiteral("CFBundleName"), QStringLiteral("Ambrel")},
                                      {QStringLiteral("CFBundleHelpBookName"), QStringLiteral("Help Book")}});
        s_bundle->writeStrings(
            {{1, QStringLiteral("Connection")}, {2, QStringLiteral("Connection manager")}});
        // What start-up reads from the bundle: the display name titles windows without a title.
        _QRV_Framework_ApplicationInfo_Init();
        s_bundle->writeImage(QStringLiteral("signal.png"), QSize(40, 40), QColor(80, 200, 120));
        s_bundle->writeImage(QStringLiteral("skin.png"), QSize(120, 80), QColor(200, 120, 80));
        s_bundle->writeImage(QStringLiteral("radio-on.png"), QSize(16, 16), QColor(0, 90, 200));
        s_bundle->writeImage(QStringLiteral("radio-off.png"), QSize(16, 16), QColor(220, 220, 220));
    }
    void TearDown() override {
        delete s_bundle;
        s_bundle = nullptr;
    }
    static GUITestBundle& bundle() { return *s_bundle; }

private:
    static inline GUITestBundle* s_bundle = nullptr;
};

// The application object and the fixture bundle, registered by each test file that builds GUIs (at
// namespace scope, so that the environments belong to that file).
#define QRV_GUI_TEST_ENVIRONMENTS()                                                                          \
    QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);                               \
    QRV_TEST_ENVIRONMENT(GUIBundleEnvironment)

// Writes a GUI plist of the array elements under the name and builds it.
inline QRV_Framework_GUIObjectsRef buildGUI(const QString& name, const QByteArray& elements) {
    GUIBundleEnvironment::bundle().writeGUI(name, GUITestBundle::guiPlist(elements));
    return QRV_Framework_SkinnedGUI_Create(name);
}

class RecordingOwner : public QRV_Framework_GUIOwner {
public:
    void GUIAction(QObject* sender) override { senders.append(sender); }
    QList<QPointer<QObject>> senders;
};
