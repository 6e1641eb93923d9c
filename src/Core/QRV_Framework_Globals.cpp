#include "Core/QRV_Framework_Globals.h"

std::recursive_mutex& QRV_Framework_GlobalMutex() {
    // Never destroyed: threads may still take it while the process ends.
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

namespace {
thread_local bool isMainThread = false;
}

void _QRV_Framework_MarkMainThread() {
    isMainThread = true;
}

bool QRV_Framework_IsMainThread() {
    return isMainThread;
}
