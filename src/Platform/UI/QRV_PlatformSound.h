// Sounds of the host, played as alert sounds. Two backends, chosen by QRV_PLATFORM: "linux" plays a
// sound file with the first sound player it finds (pw-play, paplay, aplay; started with an argument
// vector, never a shell), or rings the display's bell when there is none; "sim" only records what was
// played, so that a test can read it. Both load a sound only from a readable regular file.
//
// Named system sounds ("Basso", "Glass") are looked up in the desktop's sound theme folder,
// /usr/share/sounds/freedesktop/stereo (under QRV_PLATFORM_ROOT), as <name>.oga, .ogg, .wav or .aiff:
// first under the name itself, then under the theme's name for it ("Basso" is "dialog-warning", see
// themeNames), then as the theme's "bell".
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

namespace QRV_PlatformSound {

// The theme names tried for a named system sound, in order: the name, its theme name, "bell".
QStringList themeNames(const QString& name);

// The file of a named system sound: the first of the candidates above that exists, else the .oga path
// of the name itself.
// An empty string for a name that could leave the folder ("", ".", "..", or one with "/").
QString systemSoundPath(const QString& name);

// Loads the sound file; answers a handle above 0, or 0 when the file cannot be a sound (missing, not a
// regular file, unreadable). Thread-safe.
int createSystemSound(const QString& path);

// Plays the sound as an alert sound; false for an unknown handle or when nothing could be played.
// Does not wait for the sound to end. Thread-safe.
bool playAlertSound(int handle);

// The sim backend's record: the files played, in order. Thread-safe.
QStringList simPlayedSounds();
void simClearPlayedSounds();

} // namespace QRV_PlatformSound
