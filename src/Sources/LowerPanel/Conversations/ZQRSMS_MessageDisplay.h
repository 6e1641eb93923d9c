// One message of the conversation view as a speech bubble: its text with links, its date, and for the
// user's own messages a status symbol whose colour and tool tip follow sending and delivery live.
// Received messages carry Reply, Forward and Delete and are marked read when shown; a double click on a
// draft opens it in the compose view. Every bubble is built from the one window description
// "LowerPanel/SMS/MessageDisplay/MessageBubble.plist", read once, without the parts its side never shows:
// a received message has no status and no delivery date, the user's own have no Reply, Forward and Delete.
//
// Dates read "Today, 14:05", "Yesterday, 09:12" or the short date and time of the user's locale; the
// conversation view makes every bubble format its date again at local midnight.
//
// Main thread only: the bubble's storage subscriptions report there.
#pragma once

#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Storage_Subscription.h"
#include "GUI_Old/Builder/QRV_Framework_GUIObjects.h"
#include "GUI_Old/Views/QRV_Framework_BubbleBox.h"
#include "Sources/LowerPanel/Conversations/ZQRSMS_ConversationHost.h"

#include <QtCore/QDateTime>
#include <QtGui/QColor>

// What the status symbol of a message shows.
struct ZQRSMS_MessageStatus {
    enum State { None, Draft, Queued, Failed, Waiting, Delivered };
    State state = None;
    QChar symbol; // null for none
    QColor color;
    QString toolTip;
    double deliveredFraction = 0;
    QDateTime deliveredDate; // "TP-DT" once every part is delivered

    // From the message's elements and the application's text colours (black, red, green).
    static ZQRSMS_MessageStatus ForMessage(const QVariantMap& message);
};

class ZQRSMS_MessageDisplay : public QRV_Framework_BubbleBox {
    Q_OBJECT
public:
    ~ZQRSMS_MessageDisplay() override;

    // The date as a bubble shows it, relative to now (the framework's clock) in local time; null for an
    // invalid date.
    static QString FormatDate(const QDateTime& date);
    static QString FormatDate(const QDateTime& date, const QDateTime& now);

    QRV_Framework_StorageRef Message() const { return m_message; }
    const QRV_Framework_GUIObjectsRef& GUI() const { return m_gui; }
    double BaseHeight() const { return m_baseHeight; }
    int MessageType() const;

    // Lays the bubble out for its text; YES when its height changed by more than 1.0.
    bool ShowMessage();
    // Fits the bubble into a column of that width beside its own x (own messages stand a little to the
    // right): the bubble, its rows and its text take the width left, never more than the description's;
    // the text wraps anew, a long word or number anywhere. YES when its height changed by more than 1.0.
    bool FitWidth(double columnWidth);
    // Fills "SMS Content" and answers the text's height (at least 10.0).
    double UpdateContent();
    void RefreshDate();
    void RefreshStatus();
    // Leaves the conversation: subscriptions end, the bubble leaves its superview.
    void Remove();

    void GUIAction(QObject* sender);
    void Delete();
    void Reply();
    void Forward();

    void QRV_Framework_Storage_NotificationFor_Value(const QRV_Framework_StorageRef& node,
                                                     const QString& element, const QVariant& value);

protected:
    explicit ZQRSMS_MessageDisplay(const QRV_Framework_StorageRef& message);
    void Init();
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitGUI();
    // Sizes the bubble for its text: filled anew from the message, or (fill NO) the same text wrapped at
    // the content's width.
    bool LayOut(bool fill);
    // The content's height at its width, at least 10.0.
    double ContentHeight();
    void AddSubscriptions();
    QVariantMap Record() const;
    template <class T> T* Object(const QString& name) const;

    QRV_Framework_Storage_SubscriptionSet m_subscriptions;
    double m_baseHeight = 0;
    double m_describedWidth = 0;
    bool m_hasText = false;
    QRV_Framework_StorageRef m_message;
    QRV_Framework_GUIObjectsRef m_gui;
};

// The bubble the conversation view makes: a click hides the delete box; Delete removes the message.
class ZQRSMS_MessageDisplayUI : public ZQRSMS_MessageDisplay, public ZQRSMS_ConversationDeleteTarget {
    Q_OBJECT
public:
    static ZQRSMS_MessageDisplayUI* InitWithSMS(const QRV_Framework_StorageRef& message);
    void ZQRSMS_Delete_Perform(const QVariantMap& request) override;

protected:
    using ZQRSMS_MessageDisplay::ZQRSMS_MessageDisplay;
    void mousePressEvent(QMouseEvent* event) override;
};
