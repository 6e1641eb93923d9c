// The base of the combined modules: small per-modem modules that need no thread of their own and share
// their modem's combined module thread. A module object is made on that thread, so the thread's current
// modem becomes its ModemStorage; a subclass subscribes in its constructor and keeps the subscriptions in
// Subscriptions (its modem node) or GlobalSubscriptions (other nodes). The combined thread diverts them
// to the module, so their notifications reach QRV_Framework_Storage_NotificationFor_Value on that thread,
// and offers the module every package the thread itself does not handle (handlers registered under the
// command name, as on a thread).
#pragma once

#include "Core/QRV_Framework_CommandPackage.h"
#include "Core/QRV_Framework_CommandTarget.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Platform/Foundation/QRV_Value.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

class QRV_Framework_Thread_Device_Combined_Module : public QRV_Object, public QRV_Framework_CommandTarget {
public:
    // The calling thread's current modem becomes ModemStorage; both subscription sets start empty.
    QRV_Framework_Thread_Device_Combined_Module();
    // Releases both sets (ending the subscriptions) and the node.
    ~QRV_Framework_Thread_Device_Combined_Module() override;

    const QRV_Framework_StorageRef& ModemStorage() const { return m_modemStorage; }
    QRV_Framework_Storage_SubscriptionSet& Subscriptions() { return m_subscriptions; }
    QRV_Framework_Storage_SubscriptionSet& GlobalSubscriptions() { return m_globalSubscriptions; }

    // Diverts every subscription of both sets to this module.
    void DivertSubscriptions();

    // The package's handler on this module, if it has one; answers whether it had.
    virtual bool QRV_Framework_Thread_ExecuteCommandPackage(const QRV_Framework_CommandPackageRef& package);

    // Notifications of the module's subscriptions. A module that subscribes overrides it; reaching this
    // one is a programming error.
    virtual void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                             const QString& element, const QVariant& value);

    QString description() const override;

private:
    QRV_Framework_StorageRef m_modemStorage;
    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
    QRV_Framework_Storage_SubscriptionSet m_globalSubscriptions;
};

using QRV_Framework_Thread_Device_Combined_ModuleRef =
    std::shared_ptr<QRV_Framework_Thread_Device_Combined_Module>;

// The module classes registered with one kind of combined thread (AT or web-interface modems), filled at
// start-up and read by each combined thread of that kind when it starts.
class QRV_Framework_CombinedModuleClasses {
public:
    // Makes a module on the calling (combined) thread; nullptr when it cannot be made.
    using ModuleFactory = std::function<QRV_Framework_Thread_Device_Combined_ModuleRef()>;

    // Adds a class (at most once per name).
    void Register(const QString& moduleClass, ModuleFactory make);
    // One module of each class (in no particular order that callers may rely on), made on the calling
    // thread, its subscriptions diverted to it.
    std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef> MakeModules() const;
    // Offers the package to each module until one handles it.
    static bool Execute(const std::vector<QRV_Framework_Thread_Device_Combined_ModuleRef>& modules,
                        const QRV_Framework_CommandPackageRef& package);

private:
    mutable std::mutex m_mutex;
    std::map<QString, ModuleFactory> m_classes;
};
