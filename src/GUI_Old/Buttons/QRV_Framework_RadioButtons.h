// A group that makes radio buttons exclusive and reports one integer, the index of the selected button
// (-1 for none). The group is the target of its buttons; it tells its own target when the selection
// changes. Not a view.
#pragma once

#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

class QRV_Button;

class QRV_Framework_RadioButtons : public QObject, public QRV_TargetAction {
    Q_OBJECT
public:
    explicit QRV_Framework_RadioButtons(QObject* parent = nullptr);
    ~QRV_Framework_RadioButtons() override;

    // Appends the button (nullptr is ignored) and re-targets all buttons.
    void QRV_Framework_RadioButtons_Add(QRV_Button* button);
    // Every button gets the group as target and the group's action.
    void QRV_Framework_RadioButtons_SetTargets();
    // The group keeps its own target and action; its buttons stay targeted at the group.
    void setTarget(QObject* target) override;
    void setAction(QRV_Framework_Action action) override;

    // A click on a button of the group (nullptr clears the selection): answers whether the selection
    // changed; the group's target is told only when a button became selected.
    bool QRV_Framework_RadioButtons_Action(QObject* button);
    // The action of the group's buttons.
    static void RadioButtonAction(QObject* group, QObject* button);

    // A valid index acts as a click on that button; any other clears the selection.
    void setIntValue(int index);
    int intValue() const { return m_current; }
    // The button must belong to the group (a fatal internal error otherwise).
    void QRV_Framework_RadioButtons_SelectButton(QRV_Button* button);
    QRV_Button* QRV_Framework_RadioButtons_CurrentButton() const;
    QRV_Button* ButtonAtIndex(int index) const;
    QList<QRV_Button*> buttons() const;
    void setEnabled(bool enabled);

private:
    QList<QPointer<QRV_Button>> m_buttons;
    int m_current = -1;
};
