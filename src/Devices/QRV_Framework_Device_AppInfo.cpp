/*
 * Packs a device event code and its details into one map and queues it to the current project, or
 * drops it at once when no project answers the hook.
 */
#include "Devices/QRV_Framework_Device_AppInfo.h"

#include "Core/QRV_Framework_Log.h"
#include "Project/QRV_Framework_Project.h"

void QRV_Framework_Device_AppInfo::ReportProgress(int code, const QVariantMap& info) {
    const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject();
    if (!project || !project->RespondsTo(QRV_Framework_ProjectHook::Device_Progress)) return;
    const QVariantMap report{{QStringLiteral("Progress"), QRV::number(code)}, {QStringLiteral("Info"), info}};
    QRV_Log(QRV_Log_Calls, "Device progress %@", report);
    // The hook runs on "Main"; the reporting thread (the devices thread) never waits for it.
    std::weak_ptr<QRV_Framework_Project> weak = project;
    // The queued call holds only a weak reference, so a pending report does not keep the project
    // alive; if the project is gone by then, the report is dropped.
    project->QRV_Framework_Thread_Invoke([weak, report] {
        const auto target = weak.lock();
        if (!target) return;
        target->QRV_Framework_Device_Progress_Info(int(QRV::toInt64(report.value(QStringLiteral("Progress")))),
                                                   report.value(QStringLiteral("Info")).toMap());
    });
}
