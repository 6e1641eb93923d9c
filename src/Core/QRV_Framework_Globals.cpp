/*
 * Defines the shared objects and a main-thread flag that needs no lock, since each thread reads
 * and sets its own copy.
 */
#include "Core/QRV_Framework_Globals.h"

#include "Core/QRV_Framework_ClassTable.h"

int QRV_Framework_Application_RunMode = QRV_Framework_RunMode_None;
int QRV_Framework_ArgumentCount = 0;
char** QRV_Framework_ArgumentVector = nullptr;

const QString QRV_Framework_String_NonBreakingSpace = QString(QChar(0x00A0));
const QVariant QRV_Framework_ConstantYES = QVariant(true);
const QCalendar QRV_Framework_GregorianCalendar = QCalendar(QCalendar::System::Gregorian);

// The static local is initialised once, even when several threads make the first call together.
std::recursive_mutex& QRV_Framework_GlobalMutex() {
    // Never destroyed: threads may still take it while the process ends.
    static std::recursive_mutex* mutex = new std::recursive_mutex();
    return *mutex;
}

namespace {
// Starts false in every thread.
thread_local bool isMainThread = false;
}

void _QRV_Framework_MarkMainThread() {
    isMainThread = true;
}

bool QRV_Framework_IsMainThread() {
    return isMainThread;
}
