// The application executable's start-up: from main()'s arguments to the project's event loop.
#pragma once

#include <QtCore/QCalendar>
#include <QtCore/QString>
#include <QtCore/QVariant>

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

// Compares the launcher agent's command (environment variable QRV_LAUNCH_COMMAND) with the argument:
// YES when both are absent, NO when only one is, else whether the texts are equal.
bool CheckCommand(const char* command);

// The run mode the environment asks for: 2 when the launcher agent reports the bundle "Trashed" and the
// uninstaller is part of the program, else 1.
int QRV_Framework_DetermineRunMode();

// Makes the process-wide objects and the main-thread mark, then walks the class table. NO when a row
// answered NO.
bool _QRV_Framework_Init();

// The steps of main(): answers the exit status. The classes must have been registered before.
int QRV_Framework_Main(int argc, char** argv);
