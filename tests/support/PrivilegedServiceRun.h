// Runs a piece of a test as the application's side of the real privileged service: a forked child with
// its application object and framework threads starts the service from the built bundle (its starter
// executes the application as root, on the sim platform, as the tests run here) and its client thread
// "Privileged"; the body then sends requests and answers a dictionary of what it saw, which comes back
// through the child's standard output. The service is ended with the child.
#pragma once

#include "support/ForkedRun.h"

#include <QtCore/QVariantMap>

#include <functional>

struct PrivilegedServiceRun {
    ForkedRun process;
    QVariantMap out; // the body's answer; empty when the child failed

    // Makes the built bundle the main bundle of this process (and of the child) first.
    static PrivilegedServiceRun run(const std::function<QVariantMap()>& body, int timeoutMs = 120000);
};
