#include "SubApp/SMS/QRV_Framework_SubApp_SMS_CheckMessage.h"

#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"

namespace {

int messageType(const QRV_Framework_StorageRef& message) {
    const QVariant type = message->objectForKey(QRV_Framework_SMS_Type_Key);
    return QRV::isNumber(type) ? int(QRV::toInt64(type, -1)) : -1;
}

bool isRead(const QRV_Framework_StorageRef& message) {
    return QRV::toBool(message->objectForKey(QRV_Framework_SubApp_SMS_Read));
}

int count(const QRV_Framework_StorageRef& node, QRV_Framework_SubApp_SMS_MessagePredicate predicate,
          QString* newest, bool stopAtFirst) {
    QStringList names;
    {
        std::lock_guard<std::recursive_mutex> guard(node->NodeLock());
        names = node->GetChildrenKeys();
    }
    int found = 0;
    QString greatest;
    for (const QString& name : names) {
        const auto child = node->GetNode(name);
        if (!child || !predicate(child)) continue;
        ++found;
        if (greatest.isNull() || QRV_framework_SMS_CompareIDs(name, greatest) > 0) greatest = name;
        if (stopAtFirst) break;
    }
    if (newest) *newest = greatest;
    return found;
}

} // namespace

bool QRV_Framework_SubApp_SMS_CheckMessage_Unread(const QRV_Framework_StorageRef& message) {
    return messageType(message) == QRV_Framework_SMS_Type_Received && !isRead(message);
}

bool QRV_Framework_SubApp_SMS_CheckMessage_Attention(const QRV_Framework_StorageRef& message) {
    switch (messageType(message)) {
    case QRV_Framework_SMS_Type_Draft:
        return true;
    case QRV_Framework_SMS_Type_Outgoing:
        return !message->objectForKey(QRV_Framework_SMS_Sent_Key).isValid();
    case QRV_Framework_SMS_Type_Received:
        return !isRead(message);
    default:
        return false;
    }
}

int QRV_Framework_SubApp_SMS_CountUnreadMessages(const QRV_Framework_StorageRef& node,
                                                 QRV_Framework_SubApp_SMS_MessagePredicate predicate,
                                                 QString* newest) {
    return count(node, predicate, newest, false);
}

bool QRV_Framework_SubApp_SMS_HasUnreadMessages(const QRV_Framework_StorageRef& node,
                                                QRV_Framework_SubApp_SMS_MessagePredicate predicate) {
    return count(node, predicate, nullptr, true) > 0;
}
