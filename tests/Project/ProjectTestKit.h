// Starts the framework the way start-up does (the application object over the built bundle, the thread
// registry, the storage tree, a project class wrapped as thread "Main") and runs a scenario inside the
// project's own event loop. One project at a time: a kit after an earlier one (a repeated test) makes
// a new project once the earlier one is gone.
#pragma once

#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Globals.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Project/QRV_Framework_Application.h"
#include "Project/QRV_Framework_Project.h"
#include "support/TestPaths.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>

template <class P> class ProjectTestKit {
public:
    // beforeProject runs once the application object, the thread registry and the storage tree exist and
    // before the project's class set-up (where start-up makes the debugger, for one).
    explicit ProjectTestKit(const std::function<void()>& beforeProject = {}) {
        QRV_Bundle::setMainBundlePath(TestPaths::bundleDir());
        _QRV_Framework_ApplicationInfo_Init();
        _QRV_Framework_MarkMainThread();
        m_application = std::make_unique<QRV_Framework_Application>(m_argc, m_argv);
        QRV_Framework_Thread::QRV_Framework_Init();
        QRV_Framework_Storage::QRV_Framework_Init();
        if (beforeProject) beforeProject();
        QRV_Framework_Project::QRV_Framework_Init(
            QRV_Framework_Project::ProjectClass<P>(QStringLiteral("TestProject")));
        m_project = std::dynamic_pointer_cast<P>(QRV_Framework_Project::CurrentProject());
    }

    QRV_Framework_Application& application() { return *m_application; }
    P& project() { return *m_project; }

    // Runs the project (set-up, event loop, clean-up); the scenario runs inside the event loop and must end
    // it through the termination request. Answers whether the project's set-up succeeded.
    bool run(std::function<void(P&)> scenario) {
        QTimer::singleShot(0, m_application.get(), [this, scenario] { scenario(*m_project); });
        return QRV_Framework_Project::run();
    }

    // Runs the scenario in the event loop and ends the loop after it, also when an assertion left the
    // scenario early. Answers whether the scenario ran (the project's set-up succeeded).
    bool runToEnd(std::function<void(P&)> scenario) {
        bool ran = false;
        run([&](P& project) {
            ran = true;
            scenario(project);
            m_application->terminate();
        });
        return ran;
    }

private:
    int m_argc = 1;
    char m_name[8] = "test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QRV_Framework_Application> m_application;
    std::shared_ptr<P> m_project;
};

// The current modem as storage publishes it ("/Modems" "Current Modem"); absent when there is none.
inline QVariant storedCurrentModem() {
    return QRV_Framework_Storage::Class_GetNode("/Modems")->objectForKey("Current Modem");
}
