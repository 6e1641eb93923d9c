#include "System/QRV_Framework_Beep.h"

#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/UI/QRV_PlatformSound.h"

#include <map>
#include <mutex>
#include <optional>

namespace {

constexpr qint64 MinimumIntervalMs = 5000;

struct SoundRecord {
    int id = 0;                          // 0: the sound could not be loaded
    std::optional<qint64> lastPlayedMs;  // monotonic clock
};

// The sound lock is a leaf lock: nothing else is taken while it is held (loading a sound happens
// outside it).
std::mutex& soundLock() {
    static std::mutex lock;
    return lock;
}

std::map<QString, SoundRecord>& soundTable() {
    static std::map<QString, SoundRecord> table;
    return table;
}

} // namespace

void QRV_Framework_Beep(const QString& name) {
    if (name.isEmpty()) return;
    bool known;
    {
        std::lock_guard<std::mutex> guard(soundLock());
        known = soundTable().count(name) != 0;
    }
    if (!known) {
        const QString file = name.startsWith(QLatin1Char('/')) ? name : QRV_PlatformSound::systemSoundPath(name);
        const int id = QRV_PlatformSound::createSystemSound(file);
        std::lock_guard<std::mutex> guard(soundLock());
        // Another caller may have made the record meanwhile; the first one stays.
        soundTable().emplace(name, SoundRecord{id, std::nullopt});
    }

    // The check of the last time and its update happen together under the lock, so that of callers
    // arriving at once only one plays; the playing itself runs outside the lock.
    int id = 0;
    {
        std::lock_guard<std::mutex> guard(soundLock());
        SoundRecord& record = soundTable()[name];
        if (record.id == 0) return;
        const qint64 now = QRV_Clock::current().monotonicMs();
        if (record.lastPlayedMs && now - *record.lastPlayedMs <= MinimumIntervalMs) return;
        record.lastPlayedMs = now;
        id = record.id;
    }
    QRV_PlatformSound::playAlertSound(id);
}
