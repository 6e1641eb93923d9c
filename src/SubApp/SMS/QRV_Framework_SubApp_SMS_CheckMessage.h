// Message predicates and counting over a node's children, for the unread counter and the SMS panel.
#pragma once

#include "Core/QRV_Framework_Storage.h"

#include <QtCore/QString>

using QRV_Framework_SubApp_SMS_MessagePredicate = bool (*)(const QRV_Framework_StorageRef& message);

// YES for a received message without "Read".
bool QRV_Framework_SubApp_SMS_CheckMessage_Unread(const QRV_Framework_StorageRef& message);
// YES for a draft, an outgoing message not sent completely, and a received message without "Read".
bool QRV_Framework_SubApp_SMS_CheckMessage_Attention(const QRV_Framework_StorageRef& message);

// How many children of the node satisfy the predicate; newest (when given) receives the greatest ID among
// them, or a null text when none does. The node lock is held only while the children's names are copied.
int QRV_Framework_SubApp_SMS_CountUnreadMessages(const QRV_Framework_StorageRef& node,
                                                 QRV_Framework_SubApp_SMS_MessagePredicate predicate,
                                                 QString* newest = nullptr);
// YES when at least one child satisfies the predicate.
bool QRV_Framework_SubApp_SMS_HasUnreadMessages(const QRV_Framework_StorageRef& node,
                                                QRV_Framework_SubApp_SMS_MessagePredicate predicate);
