// The framework as a benchmark of the SMS store needs it, started once per program: the bundle, the
// application information, a core application, the thread registry and the storage tree, in a HOME of
// its own.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"

#include <QtCore/QTemporaryDir>

inline void BenchStartFramework() {
    static const bool started = [] {
        static QTemporaryDir home;
        qputenv("HOME", home.path().toUtf8());
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        ensureCoreApplication();
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        return true;
    }();
    (void)started;
}
