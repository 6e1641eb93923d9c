// Receivers of command packages: a framework thread, or a module that shares a thread and is offered the
// thread's packages. Handlers are registered explicitly per object under the command name (names contain
// spaces: "Set PIN", "Run Invocation"):
//   - a package handler gets the whole package and answers it itself, at once or later, with
//     QRV_Framework_Thread::QRV_Framework_Thread_SendReply;
//   - a command handler gets the command dictionary and returns the answer (absent for nil), which the
//     framework sends at once.
// When both exist for a name, the package handler is used.
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"

#include <QtCore/QHash>
#include <QtCore/QString>

#include <functional>
#include <memory>
#include <mutex>

class QRV_Framework_CommandTarget {
public:
    using CommandHandler = std::function<QVariant(const QVariantMap& command)>;
    using PackageHandler = std::function<void(const QRV_Framework_CommandPackageRef& package)>;

    virtual ~QRV_Framework_CommandTarget();

    // Registering a name again replaces its handler. Register before packages of that name can arrive, or
    // on the object's own thread.
    void registerCommand(const QString& name, CommandHandler handler);
    void registerCommandPackage(const QString& name, PackageHandler handler);

    // Member-function forms: registerCommand("Set PIN", &MyThread::setPIN).
    template <class T>
    void registerCommand(const QString& name, QVariant (T::*method)(const QVariantMap&)) {
        T* self = static_cast<T*>(this);
        registerCommand(name, CommandHandler([self, method](const QVariantMap& c) { return (self->*method)(c); }));
    }
    template <class T>
    void registerCommandPackage(const QString& name, void (T::*method)(const QRV_Framework_CommandPackageRef&)) {
        T* self = static_cast<T*>(this);
        registerCommandPackage(
            name, PackageHandler([self, method](const QRV_Framework_CommandPackageRef& p) { (self->*method)(p); }));
    }

    void unregisterCommand(const QString& name);   // both kinds

    bool hasCommandHandler(const QString& name) const;
    bool hasCommandPackageHandler(const QString& name) const;

private:
    friend bool QRV_Framework_ExecutePackageOnObject(const QRV_Framework_CommandPackageRef& package,
                                                     QRV_Framework_CommandTarget& object);

    mutable std::mutex m_handlersMutex;
    QHash<QString, std::shared_ptr<const CommandHandler>> m_commandHandlers;
    QHash<QString, std::shared_ptr<const PackageHandler>> m_packageHandlers;
};

// Offers a package to an object: its package handler for the command name, else its command handler
// (whose answer the calling framework thread sends at once). Answers whether one of them existed; a package
// without command name answers NO.
bool QRV_Framework_ExecutePackageOnObject(const QRV_Framework_CommandPackageRef& package,
                                          QRV_Framework_CommandTarget& object);
