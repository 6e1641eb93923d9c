// Process-wide objects of the framework that every area may use: the global recursive mutex, the
// main-thread mark, the constants made before the class table is walked, the run mode and main()'s
// arguments.
#pragma once

#include <QtCore/QCalendar>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <mutex>

// The recursive lock that guards lazily made singletons and cached values across the framework. It
// exists from the first call on and lives until the process ends.
std::recursive_mutex& QRV_Framework_GlobalMutex();

// Sets the main-thread mark ("Is Main Thread") in the calling thread's own record. Start-up calls it
// once, on the main thread.
void _QRV_Framework_MarkMainThread();

// YES when the calling thread carries the main-thread mark.
bool QRV_Framework_IsMainThread();

// Process-wide objects made before the class table is walked.
extern const QString QRV_Framework_String_NonBreakingSpace;   // U+00A0
extern const QVariant QRV_Framework_ConstantYES;              // the boolean number YES
extern const QCalendar QRV_Framework_GregorianCalendar;

// The run mode chosen at start-up: 1 normal, 2 uninstall-only; 0 before start-up has chosen.
extern int QRV_Framework_Application_RunMode;

// The argument count and vector as main() got them; the privileged service's starter is executed with
// the same vector.
extern int QRV_Framework_ArgumentCount;
extern char** QRV_Framework_ArgumentVector;
