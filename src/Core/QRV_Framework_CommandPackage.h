// A command package: the unit of work that travels through a framework thread's queue. It carries the
// command dictionary ("Command"), the sending framework thread ("Sender"), how the answer travels
// ("Reply To") and, once answered, the answer ("Reply"). Storage notifications ("Notify") travel as
// packages too; they keep their fields typed so that the hot notification path builds no dictionary.
#pragma once

#include "Core/QRV_Framework_Invocation.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <cstddef>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

class QRV_Framework_Thread;
class QRV_Framework_Storage;
class QRV_Framework_Storage_Subscription;
struct QRV_Framework_CommandPackage_Waiter;

using QRV_Framework_ThreadRef = std::shared_ptr<QRV_Framework_Thread>;
using QRV_Framework_StorageRef = std::shared_ptr<QRV_Framework_Storage>;

// Command names the framework itself handles.
extern const QString QRV_Framework_Command_RunInvocation; // "Run Invocation"
extern const QString QRV_Framework_Command_Notify;        // "Notify"

// Builds a command dictionary: "Command" = name, then the key and value pairs. The list ends at the first
// empty key or absent value, as the argument lists of the system end at their first nil:
//   QRV_Framework_MakeCommand("Set PIN", "PIN", pin, "Enable", QRV::boolean(true))
QVariantMap QRV_Framework_MakeCommandV(const QString& name, const QVariant* pairs, std::size_t count);

// A value for a command dictionary: text stays text, live objects become object references, nullptr is nil.
template <class T> QVariant QRV_Framework_CommandValue(const T& value) {
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        return QVariant();
    } else if constexpr (requires { QRV::fromObject(std::static_pointer_cast<QRV_Object>(value)); }) {
        return QRV::fromObject(std::static_pointer_cast<QRV_Object>(value));
    } else if constexpr (std::is_convertible_v<const T&, QVariant>) {
        return QVariant(value);
    } else {
        return QVariant::fromValue(value);
    }
}

template <class... A> QVariantMap QRV_Framework_MakeCommand(const QString& name, const A&... pairs) {
    static_assert(sizeof...(A) % 2 == 0, "QRV_Framework_MakeCommand takes key and value pairs");
    if constexpr (sizeof...(A) == 0) {
        return QRV_Framework_MakeCommandV(name, nullptr, 0);
    } else {
        const QVariant list[] = {QRV_Framework_CommandValue(pairs)...};
        return QRV_Framework_MakeCommandV(name, list, sizeof...(A));
    }
}

class QRV_Framework_CommandPackage : public QRV_Object {
public:
    // How the answer travels ("Reply To").
    enum class ReplyTo {
        Sender,     // absent: back to the sender's queue and its QRV_Framework_Thread_Reply
        Nobody,     // the marker "nil": no answer wanted
        Waiter,     // a synchronous sender waits for it
        Completion, // an invocation run on the sender's thread with the answer
    };

    // The payload of a "Notify" package (the keys "Subscription", "Storage", "Element", "Value").
    // Every reference a notification holds is a shared count raised on the setting thread and dropped on
    // the subscriber's for every subscriber of every set, so what the package or the subscription holds
    // already is left out.
    struct Notification {
        // The internal reference of the subscription (it does not keep the subscription alive for its
        // owner: an ended subscription's packages are dropped on arrival). Null in a notification that
        // joined a package whose first notification is of the same subscription.
        std::shared_ptr<QRV_Framework_Storage_Subscription> subscription;
        QRV_Framework_StorageRef storage; // where the change happened; null: the subscribed node itself
        QString element;                  // null for node events ("Added Nodes"/"Removed Nodes")
        QVariant value;                   // absent: removed, or an initial value of an absent element
        // The element is the subscription's own element name and is not carried in element.
        bool subscriptionElement = false;
    };

    explicit QRV_Framework_CommandPackage(QVariantMap command);
    explicit QRV_Framework_CommandPackage(Notification notification);
    ~QRV_Framework_CommandPackage() override;

    // "Command": the command dictionary (made on demand for a notification).
    QVariantMap command() const;
    QString commandName() const;
    // One argument of the command.
    QVariant argument(const QString& key) const;

    bool isNotification() const { return m_notification.has_value(); }
    // The first notification of the package; the command dictionary describes this one.
    const Notification& notification() const { return *m_notification; }
    // How many notifications the package carries: notifications for a thread that find a notification
    // package still waiting at the end of its queue join it, and are delivered after it in their order.
    std::size_t notificationCount() const { return m_notification ? 1 + m_laterNotifications.size() : 0; }

    // "Sender": the sending framework thread, or nullptr when the sender was no framework thread.
    QRV_Framework_ThreadRef sender() const { return m_sender; }
    ReplyTo replyTo() const { return m_replyTo; }

    // "Reply": present once answered; the answer itself is absent for nil.
    bool hasReply() const { return m_hasReply; }
    QVariant reply() const { return m_reply; }

    // Renders like the dictionary it stands for ("Command", "Sender", "Reply To", "Reply").
    QString description() const override;

private:
    friend class QRV_Framework_Thread;
    friend struct QRV_Framework_Thread_PackageQueue;

    QVariantMap m_command;
    std::optional<Notification> m_notification;
    std::vector<Notification> m_laterNotifications;
    QRV_Framework_ThreadRef m_sender;
    ReplyTo m_replyTo = ReplyTo::Sender;
    std::shared_ptr<QRV_Framework_CommandPackage_Waiter> m_waiter;
    QRV_Framework_Completion m_completion;
    bool m_hasReply = false;
    QVariant m_reply;
};

using QRV_Framework_CommandPackageRef = std::shared_ptr<QRV_Framework_CommandPackage>;
