/*
 * Stands in for the privileged service on a framework thread inside the test process. A command
 * package is unpacked and recorded, then answered from a canned reply, refused, or run by the
 * service's own request handler, and the reply goes back through the package. The test's thread
 * sets and reads the tables while this thread works, so a mutex guards them.
 */
#include "support/InProcessPrivileged.h"

#include "Privileged/QRV_Framework_Privileged.h"
#include "support/FrameworkTestThread.h"

#include <gtest/gtest.h>

#include <QtCore/QThread>

#include <unistd.h>

std::shared_ptr<InProcessPrivileged> InProcessPrivileged::start() {
    ensureCoreApplication();
    auto thread = std::make_shared<InProcessPrivileged>();
    thread->QRV_Framework_Thread_SetName(QStringLiteral("Privileged"));
    if (!thread->QRV_Framework_Thread_Launch()) {
        ADD_FAILURE() << "the stand-in privileged thread did not start";
        return nullptr;
    }
    return thread;
}

bool InProcessPrivileged::QRV_Framework_Thread_ExecuteCommandPackage(
    const QRV_Framework_CommandPackageRef& package) {
    const QVariantMap request = QRV_Framework_Thread_PackageCommand(package);
    const QString command = request.value(QStringLiteral("Command")).toString();
    if (command.isEmpty()) return QRV_Framework_Thread::QRV_Framework_Thread_ExecuteCommandPackage(package);
    bool failing = false;
    QVariant answer;
    {
        // The lock covers the tables only and is released before the request runs, so a long
        // command does not hold up a test that calls requests() or failCommand().
        std::lock_guard lock(m_mutex);
        m_requests.append(request);
        failing = m_failing.contains(command);
        answer = m_answers.value(command);
    }
    QVariantMap reply{{QStringLiteral("Failed"), true}};
    // A canned reply wins over failCommand, and even an empty map counts as one because its
    // QVariant is valid. Without either, a failed setup leaves the "Failed" reply in place.
    if (answer.isValid()) {
        reply = answer.toMap();
    } else if (!failing) {
        // A setup that fails is tried again at the next request.
        if (!m_setUp) m_setUp = QRV_Framework_Privileged_SetupClasses(&m_slots);
        if (m_setUp) {
            // The peer carries the process's own ids, as client and service are the same process
            // here.
            QRV_Security::Subject peer;
            peer.pid = getpid();
            peer.uid = getuid();
            peer.gid = getgid();
            reply = QRV_Framework_Privileged_HandleRequest(request, m_slots, peer);
        }
    }
    QRV_Framework_Thread_SendReply(reply, package);
    return true;
}

QVariantList InProcessPrivileged::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

QStringList InProcessPrivileged::commands() const {
    QStringList names;
    // requests() takes the lock and returns a copy; locking here as well would deadlock, as the
    // mutex is not recursive.
    for (const QVariant& request : requests())
        names << request.toMap().value(QStringLiteral("Command")).toString();
    return names;
}

void InProcessPrivileged::failCommand(const QString& command, bool fail) {
    std::lock_guard lock(m_mutex);
    if (fail)
        m_failing.insert(command);
    else
        m_failing.remove(command);
}

void InProcessPrivileged::answerCommand(const QString& command, const QVariantMap& reply) {
    std::lock_guard lock(m_mutex);
    m_answers.insert(command, reply);
}

void InProcessPrivileged::stop() {
    QRV_Framework_Thread_Quit();
    // Waiting for the end of the thread has to happen on another thread, so this is not for use
    // from a command.
    if (QThread* system = GetSystemThread()) system->wait();
}
