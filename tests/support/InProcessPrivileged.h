// The privileged service's command classes run in the test's own process (the tests run as root) behind
// a framework thread named "Privileged", as the application's client thread would reach the service: the
// real "Save Update Data", "Install Update", "Save Data" and "Uninstall Application" act on the main
// bundle the test made. Every request is recorded; a command can be made to fail without running.
#pragma once

#include "Core/QRV_Framework_Thread.h"

#include <QtCore/QSet>
#include <QtCore/QVariantList>

#include <memory>
#include <mutex>

class InProcessPrivileged : public QRV_Framework_Thread {
public:
    // Launches the thread; nullptr (with a test failure) when the classes cannot be set up.
    static std::shared_ptr<InProcessPrivileged> start();
    bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package) override;

    QVariantList requests() const;
    // The command names of the requests, in order.
    QStringList commands() const;
    // Requests of that command answer {"Failed": YES} without running.
    void failCommand(const QString& command, bool fail = true);
    // Requests of that command answer the reply without running (commands that would reach beyond the
    // test's own folders, such as removing every user's data).
    void answerCommand(const QString& command, const QVariantMap& reply);
    void stop();

private:
    mutable std::mutex m_mutex;
    QVariantList m_requests;
    QSet<QString> m_failing;
    QVariantMap m_answers; // command -> reply
    // The service's classes, set up at the first request (on the thread).
    std::vector<const struct QRV_Framework_Privileged_CommandClass*> m_slots;
    bool m_setUp = false;
};
