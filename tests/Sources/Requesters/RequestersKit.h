// What the requester and popup tests share: a bundle holding the shipped GUI files, images, texts and
// special-message files (a test may replace a file), the application object, and offscreen pictures of a
// window at 100 % and 200 %.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "GUI_Old/Windows/PopupNotificationManager.h"
#include "GUI_Old/Windows/QRV_Framework_PopupWindow.h"
#include "Project/QRV_Framework_Application.h"
#include "support/GUITestBundle.h"
#include "support/QtTestSupport.h"
#include "support/TestFileEnvironment.h"
#include "support/TestPaths.h"
#include "support/TestPicture.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <gtest/gtest.h>

// Fills one bundle folder from the source tree's resources, then starts the application info and
// the storage on top of it. Tests reach the folder through the static accessor, which may be used
// only between SetUp and TearDown. They all share that folder, so a file replaced by one test
// stays replaced until somebody copies the original back. The free functions below serve the tests
// themselves: they run pending events, draw a window and look up popups by their ID.
class RequestersBundleEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const QString resources = TestPaths::sourceDir() + QStringLiteral("/resources");
        s_bundle = new GUITestBundle(resources + QStringLiteral("/GUI"),
                                     {{QStringLiteral("CFBundleDisplayName"), QStringLiteral("Ambrel Test")},
                                      {QStringLiteral("CFBundleName"), QStringLiteral("Ambrel")}});
        const QString target = s_bundle->resourcesPath();
        // QFile::copy does not create folders, so both targets must exist before the copies below.
        QDir().mkpath(target + QStringLiteral("/en.lproj"));
        QDir().mkpath(target + QStringLiteral("/Images"));
        copy(resources + QStringLiteral("/en.lproj/Strings"), target + QStringLiteral("/en.lproj/Strings"));
        for (const QString& name :
             QDir(resources + QStringLiteral("/Images")).entryList({"*.png"}, QDir::Files))
            copy(resources + QStringLiteral("/Images/") + name, target + QStringLiteral("/Images/") + name);
        for (const char* name : {"SpecialContacts.plist", "SpecialSMSLinks.plist"})
            copy(resources + u'/' + QLatin1String(name), target + u'/' + QLatin1String(name));
        // These start only once the bundle is filled, so whatever they look up there is already in
        // place.
        _QRV_Framework_ApplicationInfo_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
    }
    void TearDown() override {
        delete s_bundle;
        s_bundle = nullptr;
    }
    static GUITestBundle& bundle() { return *s_bundle; }
    static void copy(const QString& from, const QString& to) {
        // QFile::copy refuses to overwrite, so the old file has to go first. That makes this
        // usable for replacing a file as well as for adding one; a target that does not exist yet
        // is no error.
        QFile::remove(to);
        EXPECT_TRUE(QFile::copy(from, to)) << from.toStdString();
    }

private:
    static inline GUITestBundle* s_bundle = nullptr;
};

#define QRV_REQUESTERS_TEST_ENVIRONMENTS()                                                                   \
    QRV_TEST_ENVIRONMENT(QtApplicationEnvironment<QRV_Framework_Application>);                               \
    QRV_TEST_ENVIRONMENT(RequestersBundleEnvironment)

// Lets queued calls and posted events run.
inline void settle() {
    // One round may not be enough, since a handler can post further events. A chain that needs
    // more than five rounds may still be unfinished on return.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Draws the window at the scale into "test-output/Requesters/<name>-<scale>x.png" and answers the image.
inline QImage picture(QWidget* window, const QString& name, int scale) {
    return TestPicture(window, QStringLiteral("Requesters"), name, scale);
}

// The popup windows registered under the ID.
inline QList<QRV_Framework_PopupWindow*> popupsFor(const QString& popupID) {
    QList<QRV_Framework_PopupWindow*> found;
    // The manager lists plain objects; those that are no popup window cast to null and are
    // skipped. The list is empty when nothing fits, and the caller does not own the pointers in
    // it.
    for (QObject* object : QRV_Framework_PopupNotificationManager::GetInstance()->PopupWindows())
        if (auto* popup = qobject_cast<QRV_Framework_PopupWindow*>(object))
            if (popup->popupID() == popupID) found << popup;
    return found;
}
