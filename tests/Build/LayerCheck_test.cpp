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

// Runs the layer script through cmake as a child process and compares its verdict and messages
// with tables of expected ones. For each fixture case a temporary src/ tree is written, one file
// with the include under test is planted in it, and a floor table is put beside it; runCheck then
// passes both paths to the script. A table lists the floor names from lowest to highest and gives
// each folder the index of its floor. The fixtures borrow one line from the build's real table, so
// Qt Widgets headers are looked up in the installed Qt. The last test uses the real tree and the
// real table.
struct CheckResult {
    bool passed = false;
    QString output;
};

CheckResult runCheck(const QString& sourceDir, const QString& floorTable) {
    QProcess cmake;
    // Error messages from cmake go to stderr, so both channels are needed to find the expected
    // texts.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    // The -D definitions must come before -P, or the script does not see them.
    cmake.start(QStandardPaths::findExecutable(QStringLiteral("cmake")),
                {QStringLiteral("-DSOURCE_DIR=") + sourceDir, QStringLiteral("-DFLOORS=") + floorTable,
                 QStringLiteral("-P"),
                 TestPaths::sourceDir() + QStringLiteral("/cmake/scripts/CheckLayers.cmake")});
    // This is also reached when cmake cannot be started, for example because it is not on the
    // PATH.
    if (!cmake.waitForFinished(120000)) return {false, QStringLiteral("cmake did not finish")};
    // cmake wraps long messages over several lines. Collapsing white space to single spaces lets
    // an expected text be found in one piece, so such texts must not hold line breaks or double
    // spaces.
    return {cmake.exitStatus() == QProcess::NormalExit && cmake.exitCode() == 0,
            QString::fromUtf8(cmake.readAll()).simplified()};
}

// The line of the build's floor table that names Qt Widgets' include folder: fixtures check bare widget
// headers (<QWidget>) against the real Qt.
QByteArray widgetsDirLine() {
    QFile table(TestPaths::binaryDir() + QStringLiteral("/QRVFloors.cmake"));
    if (!table.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : table.readAll().split('\n'))
        if (line.startsWith("set(QRV_QT_WIDGETS_INCLUDE_DIR ")) return line + '\n';
    // An empty result adds nothing to a fixture's table. The test that relies on bare widget names
    // checks for this first.
    return {};
}

void writeFile(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    // A failed assertion returns from this helper only, which is why it returns void; the calling
    // test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    // The file is flushed and closed when the function returns, so cmake, started later, reads the
    // whole text.
    file.write(text);
}

// Three floors: low (Low, Low2), middle (Mid) and high (High), and a program folder above them.
const QByteArray kFloors = "set(QRV_FLOOR_NAMES low middle high programs)\n"
                           "set(QRV_FOLDER_FLOOR_Low 0)\nset(QRV_FOLDER_FLOOR_Low2 0)\n"
                           "set(QRV_FOLDER_FLOOR_Mid 1)\nset(QRV_FOLDER_FLOOR_High 2)\n"
                           "set(QRV_FOLDER_FLOOR_Program 3)\n" +
                           widgetsDirLine();

struct LayerCase {
    const char* name;
    const char* file;     // below src/
    const char* includes; // the include line planted in it
    bool passes;
    // Looked for only when passes is false, so the passing cases leave it empty.
    const char* mentions; // a text the failure names
};

} // namespace

TEST(LayerCheck, TellsIncludesOfHigherFloorsFromAllowedOnes) {
    const LayerCase cases[] = {
        {"lower includes higher", "Low/A.cpp", "#include \"High/H.h\"", false,
         "src/Low/A.cpp:2: floor \"low\" includes \"High/H.h\" of the higher floor \"high\""},
        {"header of a lower floor includes one floor up", "Low/A.h", "  #  include \"Mid/M.h\"", false,
         "src/Low/A.h:2: floor \"low\" includes \"Mid/M.h\""},
        {"higher includes lower", "High/H.cpp", "#include \"Low/A.h\"", true, ""},
        {"folders of one floor include each other", "Low2/B.cpp", "#include \"Low/A.h\"", true, ""},
        {"programs include every floor", "Program/main.cpp", "#include \"High/H.h\"", true, ""},
        {"program code includes test code", "Mid/M.cpp", "#include \"support/ModemSimulator.h\"", false,
         "src/Mid/M.cpp:2: includes \"support/ModemSimulator.h\", which is not a folder of src/"},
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
        // Written after the common headers, since a case may name one of them: "Low/A.h" replaces
        // the plain header made above.
        writeFile(src + QLatin1Char('/') + QString::fromLatin1(c.file),
                  QByteArray("// planted\n") + c.includes + "\nint planted();\n");
        writeFile(dir.filePath(QStringLiteral("floors.cmake")), kFloors);

        const CheckResult result = runCheck(src, dir.filePath(QStringLiteral("floors.cmake")));
        EXPECT_EQ(result.passed, c.passes) << result.output.toStdString();
        if (!c.passes) {
            EXPECT_TRUE(result.output.contains(QString::fromLatin1(c.mentions)))
                << result.output.toStdString();
        }
    }
}

TEST(LayerCheck, KeepsWidgetsOutOfCoreAndAT) {
    // Platform is on floor 0, below Core, and yet may include widgets. The ban is thus tied to
    // certain folders and does not follow from the order of floors.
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
            "set(QRV_FOLDER_FLOOR_Core 1)\nset(QRV_FOLDER_FLOOR_AT 2)\nset(QRV_FOLDER_FLOOR_Widgets 3)\n" +
                widgetsDirLine());
        const CheckResult result = runCheck(src, dir.filePath(QStringLiteral("floors.cmake")));
        EXPECT_EQ(result.passed, c.passes) << result.output.toStdString();
        if (!c.passes) {
            EXPECT_TRUE(result.output.contains(QStringLiteral("<QtWidgets/QMessageBox>")));
        }
    }
}

// Every form an include can take, found the way the compiler finds it, reported with file and line.
TEST(LayerCheck, ChecksEveryIncludeFormAndNamesFileAndLine) {
    // Without that folder a bare <QWidget> cannot be told from other headers, and the cases below
    // would fail for a reason that has nothing to do with the check.
    ASSERT_FALSE(widgetsDirLine().isEmpty()) << "the build's floor table names no Qt Widgets folder";
    // Core and Text share floor 1. HuaweiHTTP has floor 4 as a folder of src/, while a subfolder
    // of that name within Devices belongs to floor 3; the quoted and the angled include of
    // "HuaweiHTTP/B.h" differ through this.
    const QByteArray floors = "set(QRV_FLOOR_NAMES platform core at devices modules programs)\n"
                              "set(QRV_FOLDER_FLOOR_Platform 0)\nset(QRV_FOLDER_FLOOR_Core 1)\n"
                              "set(QRV_FOLDER_FLOOR_Text 1)\nset(QRV_FOLDER_FLOOR_AT 2)\n"
                              "set(QRV_FOLDER_FLOOR_Devices 3)\nset(QRV_FOLDER_FLOOR_Modules 4)\n"
                              "set(QRV_FOLDER_FLOOR_HuaweiHTTP 4)\nset(QRV_FOLDER_FLOOR_Sources 5)\n" +
                              widgetsDirLine();
    // Some included files are never created, such as Devices/NotThereYet.h: the folder in the name
    // has to be enough for a verdict. "C.h" from Text names no folder and is expected to pass
    // although Text holds no such file.
    const struct {
        const char* file;     // below src/
        const char* includes; // planted from line 3 on
        bool passes;
        // Each text must appear in the output, not just one of them.
        QStringList mentions; // texts the failure names
    } cases[] = {
        {"Core/A.cpp",
         "#include \"Devices/D.h\"",
         false,
         {"src/Core/A.cpp:3: floor \"core\" includes \"Devices/D.h\" of the higher floor \"devices\""}},
        {"Core/A.cpp",
         "#include <Devices/D.h>",
         false,
         {"src/Core/A.cpp:3: floor \"core\" includes <Devices/D.h> of the higher floor \"devices\""}},
        {"AT/A.h",
         "  #  include   <Modules/M.h>",
         false,
         {"src/AT/A.h:3: floor \"at\" includes <Modules/M.h>"}},
        {"Core/A.cpp", "#include \"../Devices/D.h\"", false, {"src/Core/A.cpp:3: floor \"core\" includes"}},
        {"Core/A.cpp",
         "#include <Devices/NotThereYet.h>",
         false,
         {"src/Core/A.cpp:3: floor \"core\" includes <Devices/NotThereYet.h>"}},
        // A quoted name is found beside the including file first: Devices' own subfolder.
        {"Devices/A.cpp", "#include \"HuaweiHTTP/B.h\"", true, {}},
        {"Devices/A.cpp",
         "#include <HuaweiHTTP/B.h>",
         false,
         {"src/Devices/A.cpp:3: floor \"devices\" includes <HuaweiHTTP/B.h> of the higher floor "
          "\"modules\""}},
        {"Core/A.cpp", "#include \"C.h\"", true, {}},
        {"Text/T.cpp", "#include \"C.h\"", true, {}},
        {"Modules/M.cpp", "#include <Core/C.h>\n#include \"AT/A2.h\"", true, {}},
        {"Core/A.cpp",
         "#include <QWidget>",
         false,
         {"src/Core/A.cpp:3: floor \"core\" includes <QWidget>, a header of Qt Widgets"}},
        {"Core/A.cpp",
         "#include <QPushButton>",
         false,
         {"src/Core/A.cpp:3: floor \"core\" includes <QPushButton>"}},
        {"AT/A.cpp", "#include <QtWidgets>", false, {"src/AT/A.cpp:3: floor \"at\" includes <QtWidgets>"}},
        {"Core/A.cpp", "#include <QtWidgets/QMessageBox>", false, {"includes <QtWidgets/QMessageBox>"}},
        {"Core/A.cpp", "#include <qwidget.h>", false, {"includes <qwidget.h>, a header of Qt Widgets"}},
        {"Core/A.cpp", "#include \"QWidget\"", false, {"includes \"QWidget\", a header of Qt Widgets"}},
        {"Core/A.cpp", "#include <QString>\n#include <QtCore/QObject>\n#include <vector>", true, {}},
        {"Devices/A.cpp", "#include <QWidget>", true, {}},
        {"Core/A.cpp",
         "#include \"support/ModemSimulator.h\"",
         false,
         {"src/Core/A.cpp:3: includes \"support/ModemSimulator.h\", which is not a folder of src/"}},
        {"Core/A.cpp", "#include \"../../tests/support/Kit.h\"", false, {"which lies outside src/"}},
        // The same offending line twice: each is reported with its own line.
        {"Core/A.cpp",
         "#include <Devices/D.h>\n\n#include <Devices/D.h>\n#include <QWidget>",
         false,
         {"src/Core/A.cpp:3: floor", "src/Core/A.cpp:5: floor", "src/Core/A.cpp:6: floor"}},
    };
    for (const auto& c : cases) {
        // File and include together name the case, because many cases plant the same Core/A.cpp.
        SCOPED_TRACE(std::string(c.file) + ": " + c.includes);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString src = dir.filePath(QStringLiteral("src"));
        // These exist in every case, so that relative and quoted names can be resolved to real
        // files. There is no HuaweiHTTP folder directly below src/, only the one in Devices.
        for (const char* header :
             {"Core/C.h", "AT/A2.h", "Devices/D.h", "Devices/HuaweiHTTP/B.h", "Modules/M.h"})
            writeFile(src + QLatin1Char('/') + QLatin1String(header), "#pragma once\n");
        // It lies beside src/, where "../../tests/support/Kit.h" leads from src/Core, so the
        // include is refused for its place and not for a missing file.
        writeFile(dir.filePath(QStringLiteral("tests/support/Kit.h")), "#pragma once\n");
        writeFile(src + QLatin1Char('/') + QString::fromLatin1(c.file),
                  QByteArray("// planted\n\n") + c.includes + "\nint planted();\n");
        writeFile(dir.filePath(QStringLiteral("floors.cmake")), floors);

        const CheckResult result = runCheck(src, dir.filePath(QStringLiteral("floors.cmake")));
        EXPECT_EQ(result.passed, c.passes) << result.output.toStdString();
        // Passing cases have an empty list, so for them only the verdict above counts.
        for (const QString& text : c.mentions)
            EXPECT_TRUE(result.output.contains(text)) << text.toStdString() << "\n"
                                                      << result.output.toStdString();
    }
}

// The program's own tree, with the table the configure step wrote from CMakeLists.txt.
TEST(LayerCheck, TheProgramsOwnTreeKeepsItsFloors) {
    // A folder added below src/ without a floor in the table should fail here, just like the
    // Elsewhere fixture. The output printed on failure names the file.
    const CheckResult result = runCheck(TestPaths::sourceDir() + QStringLiteral("/src"),
                                        TestPaths::binaryDir() + QStringLiteral("/QRVFloors.cmake"));
    EXPECT_TRUE(result.passed) << result.output.toStdString();
}
