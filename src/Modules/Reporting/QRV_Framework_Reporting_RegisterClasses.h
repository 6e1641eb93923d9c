// Registers the reporting area's classes: the connection tracking, the usage tracker, the identity
// collector and the framework's judge of usage-tracking answers (looked up by name).
#pragma once

void QRV_Framework_Reporting_RegisterClasses();
