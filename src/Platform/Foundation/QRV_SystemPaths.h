// Where system locations and the choice of platform backends come from. Every absolute system path the
// program names (logs, network configuration, launch agents, modem scripts) goes through
// QRV_SystemPath, so that QRV_PLATFORM_ROOT can move all of them under a test's own folder.
#pragma once

#include <QtCore/QString>

// The absolute path with $QRV_PLATFORM_ROOT put in front (unchanged when the variable is unset or empty).
// Under the tests' main (QRV_TEST_FOLDER set, tests/support/TestMain.cpp) the root must lie inside the
// test run's own folder: unset, empty, "/" or anywhere else, and the program aborts instead of answering
// a path of the machine's own.
QString QRV_SystemPath(const QString& absolutePath);

// True when QRV_PLATFORM is "sim" (every simulated backend); "linux" or unset selects the real ones.
bool QRV_PlatformIsSim();

// The scenario file named by QRV_SIM_SCENARIO (empty when unset).
QString QRV_SimScenarioPath();
