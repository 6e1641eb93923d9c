// A harmless command class for testing the service end to end: "Echo" writes the log entries the request
// asks for (each {"Level": 0-5, "Message": text} of "Log", in order) and answers
// {"Arguments": the request without "Command", "Process ID": the service's pid, "Source line": the line
// of its log call}. It is not part of the product's table: the service places it after the table only
// with the sim platform's test switch (QRV_Framework_Privileged_TestCommandsEnabled).
#pragma once

#include "Privileged/QRV_Framework_Privileged.h"

QRV_Framework_Privileged_CommandClass QRV_Framework_Privileged_Echo();
