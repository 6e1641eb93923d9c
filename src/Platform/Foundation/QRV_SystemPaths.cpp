#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QByteArray>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <cstdio>
#include <cstdlib>

namespace {

// The test run's folder: QRV_TEST_FOLDER as the process first saw it (the tests' main sets it before any
// other code runs), kept for the life of the process so that a test that changes the variable cannot
// lift the check. Empty outside the tests.
const QString& testFolder() {
    static const QString folder = [] {
        const char* value = std::getenv("QRV_TEST_FOLDER");
        return value && *value ? QDir::cleanPath(QString::fromLocal8Bit(value)) : QString();
    }();
    return folder;
}

// Read when the program is loaded, before anything of a test's could change the variable.
[[maybe_unused]] const bool testFolderRead = (testFolder(), true);

bool isWithin(const QString& path, const QString& folder) {
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Under the tests every system path must lie in the run's folder: a root that is unset, empty, "/" or
// anywhere else would hand a test the machine's own /tmp or /etc. Nothing is resolved then; the program
// stops, naming the path.
void checkConfinedToTests(const QString& root, const QString& absolutePath) {
    const QString& folder = testFolder();
    if (folder.isEmpty()) return;
    // The root rarely changes: the last one found inside is not looked at again by this thread.
    thread_local QString lastConfined;
    if (!root.isEmpty() && root == lastConfined) return;
    const QString cleaned = QDir::cleanPath(root);
    bool confined = !root.isEmpty() && cleaned.startsWith(QLatin1Char('/')) &&
                    cleaned != QLatin1String("/") && isWithin(cleaned, folder);
    if (confined) {
        // A link inside the folder must not lead out of it either.
        const QString canonical = QFileInfo(cleaned).canonicalFilePath();
        confined = canonical.isEmpty() || isWithin(canonical, folder);
    }
    if (confined) {
        lastConfined = root;
        return;
    }
    std::fprintf(stderr,
                 "QRV_SystemPath: refusing %s under the tests: QRV_PLATFORM_ROOT (\"%s\") is not inside the "
                 "test run's folder %s\n",
                 qPrintable(absolutePath), qPrintable(root), qPrintable(folder));
    std::fflush(stderr);
    std::abort();
}

} // namespace

QString QRV_SystemPath(const QString& absolutePath) {
    // Read each time: tests change the variable between cases, and the cost is one getenv.
    const char* root = std::getenv("QRV_PLATFORM_ROOT");
    QString prefix = root ? QString::fromLocal8Bit(root) : QString();
    checkConfinedToTests(prefix, absolutePath);
    if (prefix.isEmpty()) return absolutePath;
    while (prefix.endsWith(QLatin1Char('/')))
        prefix.chop(1);
    if (!absolutePath.startsWith(QLatin1Char('/'))) return prefix + QLatin1Char('/') + absolutePath;
    return prefix + absolutePath;
}

bool QRV_PlatformIsSim() {
    const char* p = std::getenv("QRV_PLATFORM");
    return p && QByteArray(p) == "sim";
}

QString QRV_SimScenarioPath() {
    const char* s = std::getenv("QRV_SIM_SCENARIO");
    return s ? QString::fromLocal8Bit(s) : QString();
}
