// Target and action of a control: when the user acts on the control, the action is called with the
// target and the control. Owners of window sets pass themselves and QRV_Framework_GUIAction, which calls
// their one GUIAction(); the toolkit's own classes have actions of their own (a radio group's, an action
// label's). Actions are plain functions, so that a test can ask which one a control holds. A control's
// tag, which owners read back as its name, is its objectName.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

using QRV_Framework_Action = void (*)(QObject* target, QObject* sender);

// The action of owners: the target's GUIAction(sender) when the target is a QRV_Framework_GUIOwner.
void QRV_Framework_GUIAction(QObject* target, QObject* sender);

// Held by every control class of the toolkit; Qt's own controls get one attached by the target routing.
class QRV_TargetAction {
public:
    virtual ~QRV_TargetAction();

    virtual void setTarget(QObject* target) { m_target = target; }
    virtual void setAction(QRV_Framework_Action action) { m_action = action; }
    QObject* target() const { return m_target.data(); }
    QRV_Framework_Action action() const { return m_action; }

    // Calls the action with the target and the sender; NO (and nothing happens) without both.
    bool sendAction(QObject* sender) const;

private:
    QPointer<QObject> m_target;
    QRV_Framework_Action m_action = nullptr;
};
