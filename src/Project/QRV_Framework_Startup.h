// The application executable's start-up: from main()'s arguments to the project's event loop.
#pragma once

#include "Core/QRV_Framework_Globals.h"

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
