/*
 * Builds command dictionaries and gives ordinary commands and storage notifications one common
 * face. An ordinary package holds its dictionary ready made, while a notification holds typed
 * fields from which command() assembles an equivalent dictionary on each call. The name, argument
 * and description accessors branch on the same optional notification, so receivers can treat both
 * kinds alike.
 */
#include "Core/QRV_Framework_CommandPackage.h"

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "Core/QRV_Framework_Thread.h"

const QString QRV_Framework_Command_RunInvocation = QStringLiteral("Run Invocation");
const QString QRV_Framework_Command_Notify = QStringLiteral("Notify");

namespace {
const QString kCommand = QStringLiteral("Command");
}

QVariantMap QRV_Framework_MakeCommandV(const QString& name, const QVariant* pairs, std::size_t count) {
    QVariantMap command;
    command.insert(kCommand, name);
    // Stops at the first unusable pair instead of skipping it: "PIN", nil, "Enable", true yields
    // only "Command", without "Enable". The bound i + 1 < count also ignores a last key that has
    // no value.
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        const QVariant& key = pairs[i];
        const QVariant& value = pairs[i + 1];
        if (!key.isValid() || !value.isValid()) break;
        const QString keyText = key.toString();
        if (keyText.isEmpty()) break;
        // Inserting replaces, so a repeated key keeps its last value and a pair keyed "Command"
        // would override the name.
        command.insert(keyText, value);
    }
    return command;
}

QRV_Framework_CommandPackage::QRV_Framework_CommandPackage(QVariantMap command)
    : m_command(std::move(command)) {}

// Notifications are marked as wanting no answer from the start; ordinary commands keep the
// default, a reply to the sender.
QRV_Framework_CommandPackage::QRV_Framework_CommandPackage(Notification notification)
    : m_notification(std::move(notification)), m_replyTo(ReplyTo::Nobody) {}

QRV_Framework_CommandPackage::~QRV_Framework_CommandPackage() = default;

QVariantMap QRV_Framework_CommandPackage::command() const {
    if (!m_notification) return m_command;
    QVariantMap command;
    command.insert(kCommand, QRV_Framework_Command_Notify);
    if (m_notification->subscription)
        command.insert(QStringLiteral("Subscription"), QRV::wrap(m_notification->subscription));
    // A notification without its node is one of the subscribed node.
    const QRV_Framework_StorageRef storage =
        m_notification->storage
            ? m_notification->storage
            : (m_notification->subscription ? m_notification->subscription->GetStorage() : nullptr);
    if (storage) command.insert(QStringLiteral("Storage"), QRV::wrap(storage));
    // With subscriptionElement set, the name is read from the subscription, as the element field
    // is then not filled; without a subscription the field is used after all.
    const QString element = m_notification->subscriptionElement && m_notification->subscription
                                ? m_notification->subscription->GetElementName()
                                : m_notification->element;
    // Tests for null, not empty: a null name marks a node event and leaves the key out, while an
    // empty but non-null name is kept.
    if (!element.isNull()) command.insert(QStringLiteral("Element"), element);
    if (m_notification->value.isValid()) command.insert(QStringLiteral("Value"), m_notification->value);
    return command;
}

QString QRV_Framework_CommandPackage::commandName() const {
    if (m_notification) return QRV_Framework_Command_Notify;
    const auto it = m_command.constFind(kCommand);
    // A missing or non-text name gives a null string, which QRV_Framework_ExecutePackageOnObject
    // takes as "no handler".
    if (it == m_command.constEnd() || !QRV::isString(it.value())) return QString();
    return it.value().toString();
}

QVariant QRV_Framework_CommandPackage::argument(const QString& key) const {
    // Assembles the whole dictionary for a single key, so code that handles many notifications
    // does better to read notification() directly.
    if (m_notification) return command().value(key);
    return m_command.value(key);
}

QString QRV_Framework_CommandPackage::description() const {
    QVariantMap dictionary;
    dictionary.insert(kCommand, command());
    if (m_sender) dictionary.insert(QStringLiteral("Sender"), QRV::wrap(m_sender));
    switch (m_replyTo) {
    case ReplyTo::Sender:
        break;
    case ReplyTo::Nobody:
        dictionary.insert(QStringLiteral("Reply To"), QStringLiteral("nil"));
        break;
    case ReplyTo::Waiter:
        dictionary.insert(QStringLiteral("Reply To"), QStringLiteral("<condition>"));
        break;
    case ReplyTo::Completion:
        dictionary.insert(QStringLiteral("Reply To"), QStringLiteral("<invocation>"));
        break;
    }
    // The flag separates "not answered yet", which leaves the key out, from "answered with nil",
    // which is shown as the text "nil".
    if (m_hasReply)
        dictionary.insert(QStringLiteral("Reply"),
                          m_reply.isValid() ? m_reply : QVariant(QStringLiteral("nil")));
    return QRV::description(dictionary);
}
