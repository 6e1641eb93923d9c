#include "GUI_Old/Toolkit/QRV_TargetAction.h"

#include "Widgets/QRV_Framework_GUIHelpers.h"

QRV_TargetAction::~QRV_TargetAction() = default;

void QRV_Framework_GUIAction(QObject* target, QObject* sender) {
    if (auto* owner = qobject_cast<QRV_Framework_GUIOwner*>(target)) owner->GUIAction(sender);
}

bool QRV_TargetAction::sendAction(QObject* sender) const {
    if (!m_target || !m_action) return false;
    // The action may destroy the sender or the target; nothing of this object is touched afterwards.
    m_action(m_target.data(), sender);
    return true;
}
