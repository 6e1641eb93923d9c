// Environments (gtest's set-up and tear-down around tests) that belong to test files instead of to the
// whole test program. The test files of one folder are built into one program; an environment of the
// whole program would be set up for the other files' tests as well (an application object of another
// kind, another time zone, a bundle bound once per process). One registered here is set up before the
// first test of a file that registered it runs and torn down when a test of a file that does not use it
// comes next, or after the last test. ctest runs every test in a process of its own, so there only the
// test's own file's environments exist.
//
//     QRV_TEST_ENVIRONMENT(BerlinEnvironment);        // at namespace scope in the test file
//
// The type must be default-constructible; there is one object of it per program (Instance), shared by
// every file that registers it: a kit's environment, registered by each test file that uses the kit, is
// set up once for all of them. ::testing::AddGlobalTestEnvironment is not to be used in test files
// (support/TestProgram.h).
#pragma once

#include <gtest/gtest.h>

#define QRV_TEST_ENVIRONMENT(...) QRV_TEST_ENVIRONMENT_AT(__COUNTER__, __VA_ARGS__)
#define QRV_TEST_ENVIRONMENT_AT(counter, ...) QRV_TEST_ENVIRONMENT_NAMED(counter, __VA_ARGS__)
#define QRV_TEST_ENVIRONMENT_NAMED(counter, ...)                                                             \
    [[maybe_unused]] ::testing::Environment* const qrvTestEnvironment##counter =                             \
        QRV_TestFileEnvironment::Use<__VA_ARGS__>(__FILE__)

class QRV_TestFileEnvironment {
public:
    // The program's object of the type.
    template <class E> static E* Instance() {
        static E* const instance = static_cast<E*>(Adopt(new E));
        return instance;
    }
    // Registers the file as a user of the type's object.
    template <class E> static E* Use(const char* file) {
        E* const instance = Instance<E>();
        Register(file, instance);
        return instance;
    }

private:
    static ::testing::Environment* Adopt(::testing::Environment* environment);
    static void Register(const char* file, ::testing::Environment* environment);
};
