// Read ahead of every test file (the build includes it first). The test files of one folder make one
// test program, so what a file sets up for its tests must stay with that file: environments are
// registered per file (support/TestFileEnvironment.h), never for the whole program.
#pragma once

#include "support/TestFileEnvironment.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#pragma GCC poison AddGlobalTestEnvironment
