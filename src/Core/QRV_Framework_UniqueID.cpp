/*
 * Reads the clock in milliseconds under the global mutex, scales it to microseconds and formats it
 * as 16 hexadecimal digits.
 */
#include "Core/QRV_Framework_UniqueID.h"

#include "Core/QRV_Framework_Globals.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_Format.h"

#include <mutex>

QString QRV_Framework_UniqueID(const char* prefix) {
    static quint64 last = 0;
    quint64 id;
    {
        std::lock_guard<std::recursive_mutex> guard(QRV_Framework_GlobalMutex());
        const qint64 ms = QRV_Clock::current().now().toMSecsSinceEpoch();
        const quint64 now = ms > 0 ? quint64(ms) * 1000u : 0u;
        // With last at 5000, another call in millisecond 5 gives 5001.
        id = now > last ? now : last + 1;
        last = id;
    }
    return prefix ? QRV_Format("%s %016llx", prefix, id) : QRV_Format("%016llx", id);
}
