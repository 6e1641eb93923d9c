/*
 * Stores handlers by command name and dispatches a package to at most one of them. Registration
 * and lookup share a mutex, but the handler itself runs after the lock is released. A command
 * handler's return value is sent as the reply here, whereas a package handler is left to reply on
 * its own.
 */
#include "Core/QRV_Framework_CommandTarget.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Thread.h"

QRV_Framework_CommandTarget::~QRV_Framework_CommandTarget() = default;

void QRV_Framework_CommandTarget::registerCommand(const QString& name, CommandHandler handler) {
    QRV_Assert(!name.isEmpty() && handler);
    std::lock_guard lock(m_handlersMutex);
    // Held through a shared pointer so that dispatch can keep its own reference: a handler that is
    // replaced or removed while it runs stays alive until its call ends.
    m_commandHandlers.insert(name, std::make_shared<const CommandHandler>(std::move(handler)));
}

void QRV_Framework_CommandTarget::registerCommandPackage(const QString& name, PackageHandler handler) {
    QRV_Assert(!name.isEmpty() && handler);
    std::lock_guard lock(m_handlersMutex);
    m_packageHandlers.insert(name, std::make_shared<const PackageHandler>(std::move(handler)));
}

void QRV_Framework_CommandTarget::unregisterCommand(const QString& name) {
    std::lock_guard lock(m_handlersMutex);
    m_commandHandlers.remove(name);
    m_packageHandlers.remove(name);
}

bool QRV_Framework_CommandTarget::hasCommandHandler(const QString& name) const {
    std::lock_guard lock(m_handlersMutex);
    // Looks at command handlers only; a name served by a package handler needs
    // hasCommandPackageHandler.
    return m_commandHandlers.contains(name);
}

bool QRV_Framework_CommandTarget::hasCommandPackageHandler(const QString& name) const {
    std::lock_guard lock(m_handlersMutex);
    return m_packageHandlers.contains(name);
}

bool QRV_Framework_ExecutePackageOnObject(const QRV_Framework_CommandPackageRef& package,
                                          QRV_Framework_CommandTarget& object) {
    QRV_Assert(package);
    const QString name = package->commandName();
    if (name.isEmpty()) return false;
    std::shared_ptr<const QRV_Framework_CommandTarget::PackageHandler> packageHandler;
    std::shared_ptr<const QRV_Framework_CommandTarget::CommandHandler> commandHandler;
    {
        // Handlers run without the lock, so that they may register or remove handlers themselves.
        std::lock_guard lock(object.m_handlersMutex);
        // value() gives a null pointer for an unknown name, which is what the tests below rely on.
        packageHandler = object.m_packageHandlers.value(name);
        if (!packageHandler) commandHandler = object.m_commandHandlers.value(name);
    }
    if (packageHandler) {
        (*packageHandler)(package);
        // True means that a handler existed and ran, not that the package has been answered; the
        // answer may still follow later.
        return true;
    }
    if (commandHandler) {
        // The reply goes out even when the handler returns an invalid value, so a waiting sender
        // is answered with nil.
        const QVariant reply = (*commandHandler)(package->command());
        QRV_Framework_Thread::QRV_Framework_Thread_SendReply(reply, package);
        return true;
    }
    return false;
}
