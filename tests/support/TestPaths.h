// Where the checkout, the build folder and the built bundle are, for tests that read the project's own
// files or run its programs. Known to the test programs at run time (a source file the build writes),
// not spelled into every compile command, so that the compiler cache serves one checkout's objects to
// another.
#pragma once

#include <QtCore/QString>

namespace TestPaths {
QString sourceDir(); // the checkout
QString binaryDir(); // the build folder
QString bundleDir(); // <build folder>/Ambrel.app
} // namespace TestPaths
