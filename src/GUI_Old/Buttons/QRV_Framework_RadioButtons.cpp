/*
 * Makes the selection exclusive by passing clicks and programmatic changes through one method. The
 * group installs itself as the buttons' target, so a click reaches
 * QRV_Framework_RadioButtons_Action, which switches the old button off and the new one on, stores
 * the index and then sends the group's own action. Guarded pointers leave a null entry for a
 * destroyed button, so the other indexes stay put.
 */
#include "GUI_Old/Buttons/QRV_Framework_RadioButtons.h"

#include "Core/QRV_Framework_Assert.h"
#include "GUI_Old/Buttons/QRV_Framework_RadioButton.h"

namespace {
void setValue(QRV_Button* button, int value) {
    if (auto* radio = qobject_cast<QRV_Framework_RadioButton*>(button))
        radio->setIntValue(value);
    else
        button->setState(value);
    button->repaint();
}
} // namespace

QRV_Framework_RadioButtons::QRV_Framework_RadioButtons(QObject* parent) : QObject(parent) {}

QRV_Framework_RadioButtons::~QRV_Framework_RadioButtons() = default;

void QRV_Framework_RadioButtons::QRV_Framework_RadioButtons_Add(QRV_Button* button) {
    if (!button) return;
    m_buttons.append(button);
    QRV_Framework_RadioButtons_SetTargets();
}

void QRV_Framework_RadioButtons::QRV_Framework_RadioButtons_SetTargets() {
    for (const QPointer<QRV_Button>& button : m_buttons) {
        if (!button) continue;
        button->setTarget(this);
        button->setAction(&RadioButtonAction);
    }
}

void QRV_Framework_RadioButtons::setTarget(QObject* target) {
    QRV_TargetAction::setTarget(target);
    QRV_Framework_RadioButtons_SetTargets();
}

void QRV_Framework_RadioButtons::setAction(QRV_Framework_Action action) {
    QRV_TargetAction::setAction(action);
    QRV_Framework_RadioButtons_SetTargets();
}

void QRV_Framework_RadioButtons::RadioButtonAction(QObject* group, QObject* button) {
    if (auto* radios = qobject_cast<QRV_Framework_RadioButtons*>(group))
        radios->QRV_Framework_RadioButtons_Action(button);
}

bool QRV_Framework_RadioButtons::QRV_Framework_RadioButtons_Action(QObject* sender) {
    QRV_Button* selected = QRV_Framework_RadioButtons_CurrentButton();
    if (!sender) {
        // The index is reset even when the current button has been destroyed, in which case the
        // answer is false.
        m_current = -1;
        if (!selected) return false;
        setValue(selected, 0);
        return true;
    }
    qsizetype index = -1;
    // The search runs to the end, so a button added twice is found at its last index.
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        if (m_buttons[i].data() == sender) index = i;
    if (index < 0) return false;
    QRV_Button* button = m_buttons[index].data();
    if (selected && selected != button) setValue(selected, 0);
    // Set even when the button is already current, so that a click cannot leave it switched off;
    // the target is not told again.
    setValue(button, 1);
    if (index == m_current) return false;
    // Stored before sending, so a target reading intValue sees the new selection: with index 0
    // current, a click on the third button sends with 2.
    m_current = int(index);
    sendAction(this);
    return true;
}

// A change made here also reaches the group's target.
void QRV_Framework_RadioButtons::setIntValue(int index) {
    QRV_Framework_RadioButtons_Action(ButtonAtIndex(index));
}

void QRV_Framework_RadioButtons::QRV_Framework_RadioButtons_SelectButton(QRV_Button* button) {
    QRV_Assert(button && m_buttons.contains(button));
    QRV_Framework_RadioButtons_Action(button);
}

QRV_Button* QRV_Framework_RadioButtons::QRV_Framework_RadioButtons_CurrentButton() const {
    return ButtonAtIndex(m_current);
}

QRV_Button* QRV_Framework_RadioButtons::ButtonAtIndex(int index) const {
    if (index < 0 || index >= m_buttons.size()) return nullptr;
    return m_buttons[index].data();
}

// Destroyed buttons are left out, so positions in this list can differ from the group's indexes.
QList<QRV_Button*> QRV_Framework_RadioButtons::buttons() const {
    QList<QRV_Button*> result;
    for (const QPointer<QRV_Button>& button : m_buttons)
        if (button) result.append(button.data());
    return result;
}

void QRV_Framework_RadioButtons::setEnabled(bool enabled) {
    for (const QPointer<QRV_Button>& button : m_buttons)
        if (button) button->setEnabled(enabled);
}
