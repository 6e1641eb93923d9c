/*
 * Keeps the highest-priority message of a redraw; a null stored text means that none was set yet.
 */
#include "Sources/StatusHelper.h"

#include "Localization/QRV_Framework_Localization.h"

void StatusHelper::SetMessage(const QString& message, unsigned priority) {
    if (!m_message.isNull() && m_priority >= priority) return;
    // Stored as empty text, a null message still counts as set and holds its priority.
    m_message = message.isNull() ? QStringLiteral("") : message;
    m_priority = priority;
}

void StatusHelper::SetMessageID(int text, unsigned priority) {
    SetMessage(QRV_Framework_GetString(text), priority);
}
