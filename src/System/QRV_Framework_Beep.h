// The framework's sound player: a named system sound or a sound file, played as an alert sound at most
// once every five seconds for each name.
#pragma once

#include <QtCore/QString>

// Plays the sound (a path when it begins with "/", else a system sound name) unless the same name was
// played less than five seconds ago. A sound that cannot be loaded stays silent for the rest of the run.
// Any thread; of several calls at once for one name, exactly one plays.
void QRV_Framework_Beep(const QString& name);
