// Confines a test program (and a benchmark) to folders of its own before any of its code runs: linked
// into the test programs with their main (tests/support/TestMain.cpp) and into the benchmarks, never
// into the tools. See TestConfinement.cpp.
#pragma once

#include <string>

namespace QRV_TestConfinement {

// A folder made with mkdtemp, holding the home, config, root (with root/tmp) and tmp folders a run or a
// case is given.
struct Folders {
    std::string root;

    // Makes "<parent>/<name>.XXXXXX" and the folders in it; false (with errno) when it could not.
    bool make(const std::string& parent, const char* name);
    // Points HOME, XDG_CONFIG_HOME, QRV_PLATFORM_ROOT and TMPDIR at the folders.
    void enter() const;
    // Removes the folder and everything in it (links are removed, never followed).
    void remove();
};

// The run's folders, made before any other code of the program ran; removed when the program ends.
const Folders& run();

} // namespace QRV_TestConfinement
