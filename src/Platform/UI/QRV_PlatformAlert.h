// Modal alerts of the host's UI, for callers below the widget floors (the fatal assertion): they need no
// widget header of their own.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace QRV_PlatformAlert {

// Where an alert would appear.
enum class Display {
    None,      // no widget application in this process
    Virtual,   // a widget application on the "offscreen" or "minimal" platform: nobody could answer
    Screen,    // a widget application on a real screen
};
Display display();

// Shows a critical alert with the buttons (the first is the default and the escape button) and waits
// for the answer: the index of the button pressed. Only on the main thread of a widget application.
int runCritical(const QString& title, const QString& message, const QStringList& buttons);

} // namespace QRV_PlatformAlert
