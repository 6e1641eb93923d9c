// The status message of one redraw of the main window, chosen by priority: a message stays unless a
// later one has a higher priority, so among equal priorities the first one set wins.
#pragma once

#include <QtCore/QString>

class StatusHelper {
public:
    void SetMessage(const QString& message, unsigned priority);
    // The same with a text of the Strings table.
    void SetMessageID(int text, unsigned priority);
    // The message, or a null text when none was set.
    QString GetMessage() const { return m_message; }
    unsigned Priority() const { return m_priority; }

private:
    unsigned m_priority = 0;
    QString m_message;
};
