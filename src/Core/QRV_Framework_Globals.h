// Process-wide objects of the framework that every area may use: the global recursive mutex and the
// main-thread mark.
#pragma once

#include <mutex>

// The recursive lock that guards lazily made singletons and cached values across the framework. It
// exists from the first call on and lives until the process ends.
std::recursive_mutex& QRV_Framework_GlobalMutex();

// Sets the main-thread mark ("Is Main Thread") in the calling thread's own record. Start-up calls it
// once, on the main thread.
void _QRV_Framework_MarkMainThread();

// YES when the calling thread carries the main-thread mark.
bool QRV_Framework_IsMainThread();
