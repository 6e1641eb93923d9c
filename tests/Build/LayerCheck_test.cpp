// The build's layer check (cmake/scripts/CheckLayers.cmake): run on small source trees of its own, where
// each case plants one include, and on the program's own tree with the floor table the build wrote.
#include "support/TestPaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct CheckResult {
    bool passed = false;
    QString output;
};

CheckResult runCheck(const QString& sourceDir, const QString& floorTable) {
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStandardPaths::findExecutable(QStringLiteral("cmake")),
                {QStringLiteral("-DSOURCE_DIR=") + sourceDir, QStringLiteral("-DFLOORS=") + floorTable,
                 QStringLiteral("-P"),
                 TestPaths::sourceDir() + QStringLiteral("/cmake/scripts/CheckLayers.cmake")});
    if (!cmake.waitForFinished(120000)) return {false, QStringLiteral("cmake did not finish")};
    return {cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0,
            QString::fromUtf8(cmake.readAll()).simplified()};
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(text);
}

// Three floors: low (Low, Low2), middle (Mid) and high (High), and a program folder above them.
const QByteArray kFloors = "set(QRV_FLOOR_NAMES low middle high programs)\n"
                           "set(QRV_FOLDER_FLOOR_Low 0)\nset(QRV_FOLDER_FLOOR_Low2 0)\n"
                           "set(QRV_FOLDER_FLOOR_Mid 1)\nset(QRV_FOLDER_FLOOR_High 2)\n"
                           "set(QRV_FOLDER_FLOOR_Program 3)\n";

struct LayerCase {
    const char* name;
    const char* file;     // below src/
    const char* includes; // the include line planted in it
    bool passes;
    const char* mentions; // a text the failure names
};

} // namespace

TEST(LayerCheck, TellsIncludesOfHigherFloorsFromAllowedOnes) {
    const LayerCase cases[] = {
        {"lower includes higher", "Low/A.cpp", "#include \"High/H.h\"", false,
         "src/Low/A.cpp: floor \"low\" includes \"High/H.h\" of the higher floor \"high\""},
        {"header of a lower floor includes one floor up", "Low/A.h", "  #  include \"Mid/M.h\"", false,
         "src/Low/A.h: floor \"low\" includes \"Mid/M.h\""},
        {"higher includes lower", "High/H.cpp", "#include \"Low/A.h\"", true, ""},
        {"folders of one floor include each other", "Low2/B.cpp", "#include \"Low/A.h\"", true, ""},
        {"programs include every floor", "Program/main.cpp", "#include \"High/H.h\"", true, ""},
        {"program code includes test code", "Mid/M.cpp", "#include \"support/ModemSimulator.h\"", false,
         "src/Mid/M.cpp: includes \"support/ModemSimulator.h\", which is not a folder of src/"},
        {"system headers pass", "Low/C.cpp", "#include <QtCore/QString>", true, ""},
        {"a folder in no floor", "Elsewhere/E.cpp", "#include \"Low/A.h\"", false,
         "src/Elsewhere/E.cpp: folder Elsewhere is in no floor"},
    };
    for (const LayerCase& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString src = dir.filePath(QStringLiteral("src"));
        writeFile(src + QStringLiteral("/Low/A.h"), "#pragma once\n");
        writeFile(src + QStringLiteral("/High/H.h"), "#pragma once\n#include \"Low/A.h\"\n");
        writeFile(src + QStringLiteral("/Mid/M.h"), "#pragma once\n");
        writeFile(src + QLatin1Char('/') + QString::fromLatin1(c.file),
                  QByteArray("// planted\n") + c.includes + "\nint planted();\n");
        writeFile(dir.filePath(QStringLiteral("floors.cmake")), kFloors);

        const CheckResult result = runCheck(src, dir.filePath(QStringLiteral("floors.cmake")));
        EXPECT_EQ(result.passed, c.passes) << result.output.toStdString();
        if (!c.passes)
            EXPECT_TRUE(result.output.contains(QString::fromLatin1(c.mentions)))
                << result.output.toStdString();
    }
}

TEST(LayerCheck, KeepsWidgetsOutOfCoreAndAT) {
    const struct {
        const char* folder;
        bool passes;
    } cases[] = {{"Core", false}, {"AT", false}, {"Platform", true}, {"Widgets", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        QTemporaryDir dir;
        const QString src = dir.filePath(QStringLiteral("src"));
        writeFile(src + QLatin1Char('/') + QString::fromLatin1(c.folder) + QStringLiteral("/W.cpp"),
                  "#include <QtWidgets/QMessageBox>\n");
        writeFile(
            dir.filePath(QStringLiteral("floors.cmake")),
            "set(QRV_FLOOR_NAMES platform core at gui programs)\nset(QRV_FOLDER_FLOOR_Platform 0)\n"
            "set(QRV_FOLDER_FLOOR_Core 1)\nset(QRV_FOLDER_FLOOR_AT 2)\nset(QRV_FOLDER_FLOOR_Widgets 3)\n");
        const CheckResult result = runCheck(src, dir.filePath(QStringLiteral("floors.cmake")));
        EXPECT_EQ(result.passed, c.passes) << result.output.toStdString();
        if (!c.passes) EXPECT_TRUE(result.output.contains(QStringLiteral("<QtWidgets/QMessageBox>")));
    }
}

// The program's own tree, with the table the configure step wrote from CMakeLists.txt.
TEST(LayerCheck, TheProgramsOwnTreeKeepsItsFloors) {
    const CheckResult result = runCheck(TestPaths::sourceDir() + QStringLiteral("/src"),
                                        TestPaths::binaryDir() + QStringLiteral("/QRVFloors.cmake"));
    EXPECT_TRUE(result.passed) << result.output.toStdString();
}
