// Links open as the real program opens them, under the simulated platform too (a simulated run is no
// test): the desktop's opener gets the link, and when no browser can be opened the user is told so in a
// message over the window. Test programs record links instead, and nothing starts.
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/MainWindowTestKit.h"
#include "System/QRV_Framework_LaunchBrowser.h"
#include "support/QtTestSupport.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace open_links_test {

QRV_GUI_TEST_ENVIRONMENTS();
using namespace MainWindowTestKit;

// The program's own texts, and a desktop of the test's making: PATH holds only the opener a case writes,
// which notes the link it was given and ends with the case's status.
class DesktopRig : public StatusRig {
public:
    DesktopRig() {
        for (const char* name : {"QRV_PLATFORM", "QRV_SIM_OPENED_URLS", "PATH", "BROWSER"})
            saved.append(
                {name, qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt});
        qunsetenv("BROWSER");
        qputenv("PATH", QFile::encodeName(folder.path()));
    }
    ~DesktopRig() {
        if (QMessageBox* box = message()) box->close();
        for (const auto& [name, value] : saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }
    // An opener that notes its argument and ends with the status; none when the status is unset.
    void desktopOpener(std::optional<int> status) {
        QFile::remove(folder.filePath("xdg-open"));
        if (!status) return;
        QFile script(folder.filePath("xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1'\nexit %2\n")
                         .arg(folder.filePath("opened"))
                         .arg(*status)
                         .toUtf8());
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString opened() const {
        QFile file(folder.filePath("opened"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    static QMessageBox* message() {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
        return nullptr;
    }
    // Whether an opener the program started is still running (it is the application's child until then).
    static bool openerRunning() { return !qApp->findChildren<QProcess*>().isEmpty(); }

    QTemporaryDir folder;
    QList<std::pair<const char*, std::optional<QByteArray>>> saved;
};

TEST(OpenLinks, ASimulatedRunOpensLinksAsTheRealProgramAndSaysWhenNoBrowserCan) {
    DesktopRig rig;
    qunsetenv("QRV_SIM_OPENED_URLS");
    const QString page = QStringLiteral("https://www.example.org/account?id=1&view=2");
    const QString help = rig.folder.filePath("help page.html");
    struct Row {
        const char* name;
        const char* platform;
        std::optional<int> opener; // the opener's exit status; none: no opener on PATH
        QString link;              // empty: the default browser without a page
        bool local;                // the link is the local help page
        QString message;           // empty: none
    };
    const Row rows[] = {
        {"simulated, opened", "sim", 0, page, false, {}},
        {"real, opened", "linux", 0, page, false, {}},
        {"simulated, the opener finds no browser", "sim", 3, page, false,
         QRV_Format(text(4090).toUtf8().constData(), page)},
        {"simulated, no opener", "sim", std::nullopt, page, false,
         QRV_Format(text(4090).toUtf8().constData(), page)},
        {"a help page, the opener finds no browser", "sim", 3, QUrl::fromLocalFile(help).toString(), true,
         QRV_Format(text(4072).toUtf8().constData(), help)},
        {"the default browser, none to be found", "sim", std::nullopt, {}, false, text(4091)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        qputenv("QRV_PLATFORM", row.platform);
        rig.desktopOpener(row.opener);
        QFile::remove(rig.folder.filePath("opened"));
        const QUrl link(row.link);
        if (row.local)
            QRV_PlatformUI::openURL(link);
        else
            QRV_Framework_Launch_Browser(link);
        if (row.message.isEmpty()) {
            ASSERT_TRUE(pumpUntil([&] { return !DesktopRig::openerRunning(); }, std::chrono::seconds(20)));
            EXPECT_EQ(DesktopRig::message(), nullptr);
        } else {
            ASSERT_TRUE(
                pumpUntil([&] { return DesktopRig::message() != nullptr; }, std::chrono::seconds(20)));
            EXPECT_EQ(DesktopRig::message()->text(), row.message);
            DesktopRig::message()->accept();
            ASSERT_TRUE(
                pumpUntil([&] { return DesktopRig::message() == nullptr; }, std::chrono::seconds(20)));
        }
        // The opener, which has ended by now, was handed the link as it is, whatever it then made of it.
        if (row.opener) {
            EXPECT_EQ(rig.opened(), link.toString(QUrl::FullyEncoded) + "\n");
        }
    }
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().isEmpty()) << "nothing was recorded instead of opened";
}

TEST(OpenLinks, ATestsLinksAreRecordedAndNothingStarts) {
    DesktopRig rig;
    // As the test confinement has it for every test program and what it starts.
    ASSERT_TRUE(qEnvironmentVariableIsSet("QRV_SIM_OPENED_URLS"));
    QDir().mkpath(rig.folder.filePath("sim"));
    qputenv("QRV_SIM_OPENED_URLS", QFile::encodeName(rig.folder.filePath("sim/Opened URLs.txt")));
    rig.desktopOpener(0);
    QRV_PlatformUI::simClearOpenedURLs();
    const QUrl page(QStringLiteral("https://www.example.org/account"));
    EXPECT_TRUE(QRV_Framework_Launch_Browser(page));
    EXPECT_TRUE(QRV_Framework_Launch_Browser());
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs(), (QList<QUrl>{page, QUrl()}));
    QFile record(rig.folder.filePath("sim/Opened URLs.txt"));
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll(), "https://www.example.org/account\n\n");
    // The opener would have been started before the call answered.
    EXPECT_FALSE(DesktopRig::openerRunning());
    EXPECT_EQ(rig.opened(), QString());
}

} // namespace open_links_test
