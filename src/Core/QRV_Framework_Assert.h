// The fatal assertion for internal inconsistencies (programming errors). Never for outside input.
#pragma once

#include <QtCore/QVariant>

extern const char* const _QRV_Framework_Text_AssertionFailed;         // "Assertion Failed"
extern const char* const _QRV_Framework_Text_MissingImplementation;   // "Missing Implementation"

// Logs "%s:\n%s:%u" (plus "\n%@" with an object) as an error, shows it in an alert where there is a
// display (from any thread), writes it to standard error and ends the process with status 1.
[[noreturn]] void QRV_Framework_Assert_Failed(const char* text, const char* file, unsigned line,
                                              const QVariant& object = QVariant());

// Tests only: shows the alert on the "offscreen" and "minimal" platforms too, so that a test can answer it.
void QRV_Framework_Assert_ShowAlertOnAnyPlatform(bool enable);

#define QRV_Assert(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__); \
    } while (0)

#define QRV_AssertObject(condition, object)                                                      \
    do {                                                                                         \
        if (!(condition))                                                                        \
            QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__, (object)); \
    } while (0)

#define QRV_MissingImplementation() \
    QRV_Framework_Assert_Failed(_QRV_Framework_Text_MissingImplementation, __FILE__, __LINE__)
