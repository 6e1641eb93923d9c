// The application side of the real privileged service, for a test's forked child (it ends only with the
// process): a core application with these arguments, the thread registry, the built bundle's starter
// executing Ambrel as root (LaunchPrivileged, which waits for "Running") and the client thread
// "Privileged". A client thread that does not set up ends the child with status 20.
#pragma once

#include <QtCore/QCoreApplication>

#include <memory>
#include <vector>

std::unique_ptr<QCoreApplication> StartRealPrivilegedService(const std::vector<const char*>& arguments = {
                                                                 "Ambrel"});
