/*
 * Turns a sound's name into a file of the desktop's sound theme and plays loaded files by number.
 * createSystemSound() checks a file and enters its absolute path in a process-wide table;
 * playAlertSound() looks the number up there and either appends the path to a record (simulation)
 * or starts an external player. One mutex in that table guards the paths, the counter and the
 * record. The name lookup touches none of this, so systemSoundPath() can be called at any time,
 * before or without loading.
 */
#include "Platform/UI/QRV_PlatformSound.h"

#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaObject>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QApplication>

#include <map>
#include <mutex>

namespace {

// Handles count up from 1, which leaves 0 free as the answer for a file that could not be loaded.
// Entries are not removed, so a handle stays valid until the process ends.
struct SoundTable {
    std::mutex lock;
    std::map<int, QString> files;   // handle -> file
    int next = 1;
    QStringList played;             // sim record
};

SoundTable& table() {
    static SoundTable t;
    return t;
}

QString findPlayer() {
    for (const char* name : {"pw-play", "paplay", "aplay"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
        if (!path.isEmpty()) return path;
    }
    return QString();
}

bool playOnLinux(const QString& file) {
    // The search runs once per process, on the first sound; a player installed later is not
    // noticed until a restart.
    static const QString player = findPlayer();
    if (!player.isEmpty()) return QProcess::startDetached(player, {file});
    // No player: the display's bell is the alert sound there is.
    QCoreApplication* app = QCoreApplication::instance();
    // The bell belongs to QApplication, so a program with only a core or GUI application object
    // gets false here.
    if (!qobject_cast<QApplication*>(app)) return false;
    // Queued because the caller may be on another thread, while beep() has to run on the
    // application's. True therefore means the bell was requested, not that it has rung.
    QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
    return true;
}

// The alert sounds the program names ("Basso" for a new message, say) come from another desktop; the
// freedesktop sound theme names its sounds by purpose. Each name maps to the theme's sound of the
// nearest character.
struct SoundName {
    const char* system;
    const char* theme;
};
const SoundName kSoundNames[] = {
    {"Basso", "dialog-warning"},
    {"Blow", "message"},
    {"Bottle", "message-new-instant"},
    {"Frog", "message"},
    {"Funk", "dialog-warning"},
    {"Glass", "complete"},
    {"Hero", "complete"},
    {"Morse", "message-new-instant"},
    {"Ping", "message-new-instant"},
    {"Pop", "message"},
    {"Purr", "message"},
    {"Sosumi", "dialog-warning"},
    {"Submarine", "message-new-instant"},
    {"Tink", "bell"},
};
const char* const kLastResort = "bell";

} // namespace

namespace QRV_PlatformSound {

// "basso" gives basso, dialog-warning, bell: the table is matched without regard to case, but the
// caller's spelling stays first. "Tink" gives only Tink and bell, since its theme name already is
// the last resort.
QStringList themeNames(const QString& name) {
    QStringList names{name};
    for (const SoundName& entry : kSoundNames) {
        if (name.compare(QLatin1String(entry.system), Qt::CaseInsensitive) != 0) continue;
        names << QString::fromLatin1(entry.theme);
        break;
    }
    // The one sound every installation of the theme has.
    if (!names.contains(QLatin1String(kLastResort))) names << QString::fromLatin1(kLastResort);
    return names;
}

QString systemSoundPath(const QString& name) {
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/')) ||
        name.contains(QChar(0)))
        return QString();
    const QString folder = QRV_SystemPath(QStringLiteral("/usr/share/sounds/freedesktop/stereo/"));
    for (const QString& candidate : themeNames(name)) {
        for (const char* extension : {".oga", ".ogg", ".wav", ".aiff"}) {
            const QString path = folder + candidate + QLatin1String(extension);
            if (QFileInfo::exists(path)) return path;
        }
    }
    // No candidate exists at this point, so createSystemSound() answers 0 for this path unless the
    // file appears in between.
    return folder + name + QStringLiteral(".oga");
}

int createSystemSound(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile() || !info.isReadable()) return 0;
    SoundTable& t = table();
    std::lock_guard<std::mutex> guard(t.lock);
    const int handle = t.next++;
    t.files[handle] = info.absoluteFilePath();
    return handle;
}

bool playAlertSound(int handle) {
    SoundTable& t = table();
    QString file;
    {
        // The lock covers the lookup and the record only. It is released before a player is
        // started, so a slow start does not hold up other threads.
        std::lock_guard<std::mutex> guard(t.lock);
        const auto it = t.files.find(handle);
        if (it == t.files.end()) return false;
        file = it->second;
        if (QRV_PlatformIsSim()) {
            t.played.append(file);
            return true;
        }
    }
    return playOnLinux(file);
}

QStringList simPlayedSounds() {
    std::lock_guard<std::mutex> guard(table().lock);
    return table().played;
}

void simClearPlayedSounds() {
    std::lock_guard<std::mutex> guard(table().lock);
    table().played.clear();
}

} // namespace QRV_PlatformSound
