// The help panel's pages and the self-care panel over the shipped main window set: the guide opens the
// bundle's pages and every panel's help anchor reaches its page; the diagnostics run the real ping
// against 127.0.0.1 and refuse an empty target or one that would be an option; the status report of a
// simulated modem holds its identity with markup shown literally and is saved as a PDF that pdftotext
// reads back, never through a link another user planted in a shared folder, from dialogs that start in
// Documents (else home) with the report's name; without a browser the guide and a panel's "?" say so and
// name the page's file (pictures in test-output/Help/); the self-care links are escaped web links by
// edition.
#include "Core/KelvaroExtensions.h"
#include "Core/QRV_Framework_Configuration.h"
#include "GUI_Old/Builder/QRV_Framework_GUI_Targets.h"
#include "GUI_Old/Buttons/QRV_Framework_Button_Help.h"
#include "GUI_Old/Windows/QRV_Framework_MultipartWindow.h"
#include "Modules/QRV_Framework_Connect_Keys.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/SystemInfo/QRV_PlatformSystemInfo.h"
#include "Platform/UI/QRV_HTMLView.h"
#include "Platform/UI/QRV_PlatformUI.h"
#include "Sources/LowerPanel/Help/ZQRDetailedHelpClass.h"
#include "Sources/LowerPanel/Help/ZQRDiagnosticHelpClass.h"
#include "Sources/LowerPanel/Help/ZQRHelpPanelClass.h"
#include "Sources/LowerPanel/Help/ZQRStatusReportHelpClass.h"
#include "Sources/LowerPanel/Portal/ZQRMyW9PanelClass.h"
#include "Sources/MainWindowTestKit.h"
#include "Sources/Profiles/ProfilesTestKit.h"
#include "Sources/ZQRPanelClass.h"
#include "support/PlantedLink.h"
#include "support/QtTestSupport.h"
#include "support/TestLogCapture.h"
#include "support/TestPaths.h"
#include "support/TestPicture.h"

#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QTextCursor>
#include <QtPrintSupport/QPrintDialog>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTextEdit>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace help_panel_test {

QRV_GUI_TEST_ENVIRONMENTS();
using namespace MainWindowTestKit;

// Adds the help panel to the status rig and drives it as a user does, finding controls by their
// registered names. Tests reach the report and the diagnostics through `help`, and the modem
// store, status texts and sheet state through the base.
class HelpRig : public StatusRig {
public:
    // The project takes over the main thread before the panel is built, and the panel is built
    // last, when the base rig is already complete.
    HelpRig() {
        project->BecomeMainThread();
        help = std::make_unique<ZQRHelpPanelClass>();
    }
    // This body runs before the base rig is torn down, so the panel goes while the project and the
    // modem store it works on still exist.
    ~HelpRig() { help.reset(); }
    // An absent view gives an empty text, so the wait loops can poll this and a missing view ends
    // as a failed check instead of a crash.
    QString output() {
        auto* view = ZQR_GUIObject<QTextEdit>("Help: Diagnotic Response Entry");
        return view ? view->toPlainText() : QString();
    }
    // Precondition: the panel is loaded. The field is used without a null check, unlike the view
    // in output().
    void target(const QString& text) {
        ZQR_GUIObject<QLineEdit>("Help: Diagnotic Target URL")->setText(text);
    }
    // Looked up as a plain QObject so that one helper serves every kind of control. The result
    // tells whether the click was carried out, which is why callers assert it before looking at
    // the effects.
    bool click(const char* name) { return QRV_Framework_GUI_PerformClick(ZQR_GUIObject<QObject>(name)); }
    std::unique_ptr<ZQRHelpPanelClass> help;
};

// Searches the PATH of this process as it is at the time of the call, so a test that replaces PATH
// has to ask before it does so.
bool have(const char* program) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty();
}

TEST(HelpPanel, TheGuideShowsFirstAndAnchorsReachTheirPages) {
    HelpRig rig;
    EXPECT_EQ(rig.page("Help Panel Switch"), 0);
    // A null path means that no page is set: the preference "ZQR Help Indexfile" has not been
    // stored yet. The end of this test expects the same answer for a refused value.
    EXPECT_TRUE(rig.help->DetailedHelp()->GetHelpPath().isNull());
    // The shipped pages, as the bundle holds them.
    const QString book = TestPaths::sourceDir() + "/resources/en.lproj/Help";
    // Anchor lookup starts from the contents page, and the other pages are found from there.
    const QString start = book + "/index.html";
    struct Row {
        const char* anchor;
        const char* page;
    };
    // Two anchors may share a page, as both settings anchors do, and an unknown anchor falls back
    // to the contents page instead of giving nothing.
    const Row rows[] = {{"ZQRConnectionManager", "connecting.html"},
                        {"ZQRSMS", "sms.html"},
                        {"ZQRContacts", "contacts.html"},
                        {"ZQRSettings", "settings.html"},
                        {"ZQRSettingsOptionsSecurity", "settings.html"},
                        {"ZQRStatistics", "statistics.html"},
                        {"ZQRModemNotFound", "modem-not-found.html"},
                        {"NoSuchAnchor", "index.html"}};
    for (const Row& row : rows)
        EXPECT_EQ(QFileInfo(QRV_Framework_HelpPageForAnchor(start, row.anchor)).fileName(), row.page)
            << row.anchor;
    // Every page links back to the contents, and the contents reach every page.
    const QString contents = [&] {
        // If the contents page cannot be opened the text stays empty, and each link check below
        // then fails by name.
        QFile f(start);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    // The loop walks the folder rather than a fixed list, so a page added to the help folder
    // without a link in index.html fails here.
    for (const QString& name : QDir(book).entryList({"*.html"}, QDir::Files)) {
        if (name != "index.html") {
            EXPECT_TRUE(contents.contains("href=\"" + name + "\"")) << name.toStdString();
        }
    }

    // With "ZQR Help Indexfile" the guide opens that page of the user's language; a path is refused.
    QRV_Framework_Preferences->setObject(QStringLiteral("index"), QStringLiteral("ZQR Help Indexfile"));
    // The preference holds a bare name: "index" becomes index.html inside the Help folder of the
    // language in use.
    EXPECT_TRUE(rig.help->DetailedHelp()->GetHelpPath().endsWith("/en.lproj/Help/index.html"));
    // Forgets addresses opened earlier, so that the single entry expected below must come from
    // this click.
    QRV_PlatformUI::simClearOpenedURLs();
    ASSERT_TRUE(rig.click("Help: Open help Button"));
    // Asserted, not just expected, because first() on an empty list is undefined.
    ASSERT_EQ(QRV_PlatformUI::simOpenedURLs().size(), 1);
    EXPECT_TRUE(QRV_PlatformUI::simOpenedURLs().first().toLocalFile().endsWith("/en.lproj/Help/index.html"));
    // A value with folder parts must not be joined to the help folder, or it could lead out of the
    // bundle. It gives a null path, just as an unset preference does.
    QRV_Framework_Preferences->setObject(QStringLiteral("../../etc/passwd"),
                                         QStringLiteral("ZQR Help Indexfile"));
    EXPECT_TRUE(rig.help->DetailedHelp()->GetHelpPath().isNull());
}

TEST(Diagnostics, AnEmptyTargetOrAnOptionShowsTheAlertAndRunsNothing) {
    HelpRig rig;
    ZQRDiagnosticHelpClass* diagnostics = rig.help->Diagnostics();
    // One empty target, one short option and one long option. All three must be stopped before a
    // process starts, since ping would read the last two as switches and not as hosts.
    for (const char* target : {"", "-f", "--help"}) {
        rig.target(QString::fromLatin1(target));
        ASSERT_TRUE(rig.click("Ping Button"));
        EXPECT_FALSE(diagnostics->IsRunning()) << target;
        EXPECT_FALSE(rig.hidden("Conformation Entry: Sheet")) << target;
        EXPECT_EQ(rig.string("InfoRoamingTitle"), text(426));
        // The first character picks the expected text: for "" it is the terminating zero, which
        // gives 515, while "-f" and "--help" give 4044.
        EXPECT_EQ(rig.string("Information Alert Text"), text(*target ? 4044 : 515));
        // A refused run must not leave the buttons in the disabled state that a real run puts them
        // in.
        EXPECT_TRUE(rig.enabled("Ping Button"));
        EXPECT_TRUE(rig.enabled("Traceroute Button"));
        // The alert is closed in each round. If it stayed open, the next round would find the
        // sheet already showing and its check would prove nothing.
        ASSERT_TRUE(rig.click("Information Alert: OK Button"));
        EXPECT_TRUE(rig.hidden("Conformation Entry: Sheet"));
    }
    // The same refusal from the other button: the alert's title follows the tool, 425 for
    // traceroute and 426 for ping.
    rig.target("");
    ASSERT_TRUE(rig.click("Traceroute Button"));
    EXPECT_EQ(rig.string("InfoRoamingTitle"), text(425));
    // The argument lists: the target is one argument as typed, and never an option.
    EXPECT_EQ(ZQRDiagnosticHelpClass::CommandFor(ZQRDiagnosticHelpClass::Ping, "a host"),
              (QStringList{"ping", "-c", "5", "a host"}));
    // Traceroute takes the target alone, while ping also gets "-c 5" so that it ends by itself.
    EXPECT_EQ(ZQRDiagnosticHelpClass::CommandFor(ZQRDiagnosticHelpClass::Traceroute, "127.0.0.1"),
              (QStringList{"traceroute", "127.0.0.1"}));
    // An empty list is the refusal: it leaves no program name to start.
    EXPECT_TRUE(ZQRDiagnosticHelpClass::CommandFor(ZQRDiagnosticHelpClass::Ping, "-f").isEmpty());
}

TEST(Diagnostics, PingOfTheLoopbackShowsItsOutputAndTheClosingLine) {
    if (!have("ping")) GTEST_SKIP() << "ping is not installed (scripts/setup installs iputils-ping)";
    HelpRig rig;
    ZQRDiagnosticHelpClass* diagnostics = rig.help->Diagnostics();
    rig.target("127.0.0.1");
    ASSERT_TRUE(rig.click("Ping Button"));
    // The state is checked straight after the click, with no event loop in between, so the run has
    // to be marked as started within the click itself.
    ASSERT_TRUE(diagnostics->IsRunning());
    // Both buttons are disabled, not only the one pressed, because the two tools share one output
    // view and one running state.
    EXPECT_FALSE(rig.enabled("Ping Button"));
    EXPECT_FALSE(rig.enabled("Traceroute Button"));
    // The view fills while ping runs (its first reply comes at once, the last after four seconds).
    ASSERT_TRUE(pumpUntil([&] { return rig.output().contains("127.0.0.1"); }, std::chrono::seconds(30)));
    // Ping ends by itself after its five packets. The minute is only an upper bound that keeps a
    // hanging run from blocking the suite.
    ASSERT_TRUE(pumpUntil([&] { return !diagnostics->IsRunning(); }, std::chrono::seconds(60)));
    const QString shown = rig.output();
    // Versions of ping word their summary differently, so either form will do. Both prove that all
    // five packets were counted.
    EXPECT_TRUE(shown.contains("5 packets transmitted") || shown.contains("5 received"))
        << shown.toStdString();
    // The closing line must be the very last text, so it may be added only once the program's
    // remaining output has been shown.
    EXPECT_TRUE(shown.endsWith(text(512))) << shown.toStdString();
    EXPECT_TRUE(rig.enabled("Ping Button"));
    // The file holds the program's own output and the view begins with that same text. Trimming
    // removes the final newline, and startsWith leaves room for the closing line, which the view
    // has in addition.
    QFile file(QRV_Framework_UserFilePath("diagnostics.txt"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(shown.startsWith(QString::fromUtf8(file.readAll()).trimmed()));
}

TEST(Diagnostics, TracerouteOfTheLoopbackEndsWithTheClosingLine) {
    if (!have("traceroute"))
        GTEST_SKIP() << "traceroute is not installed (scripts/setup installs traceroute)";
    HelpRig rig;
    ZQRDiagnosticHelpClass* diagnostics = rig.help->Diagnostics();
    rig.target("127.0.0.1");
    ASSERT_TRUE(rig.click("Traceroute Button"));
    EXPECT_FALSE(rig.enabled("Ping Button"));
    // No wait for a first line here, unlike the ping test: a trace to the own machine may be over
    // before the view could be looked at in between.
    ASSERT_TRUE(pumpUntil([&] { return !diagnostics->IsRunning(); }, std::chrono::seconds(60)));
    const QString shown = rig.output();
    // The program's header has to be the first thing in the view, with nothing put in front of it.
    EXPECT_TRUE(shown.startsWith("traceroute to 127.0.0.1")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(text(512))) << shown.toStdString();
    EXPECT_TRUE(rig.enabled("Ping Button"));
    EXPECT_TRUE(rig.enabled("Traceroute Button"));
}

TEST(Diagnostics, AProgramThatCannotRunOrPrintsNothingIsSaidSo) {
    HelpRig rig;
    ZQRDiagnosticHelpClass* diagnostics = rig.help->Diagnostics();
    // An empty PATH: neither program can be found.
    const QByteArray path = qgetenv("PATH");
    // Replaced only after the rig is complete, so that just the diagnostics runs see the changed
    // path.
    qputenv("PATH", QByteArray("/nonexistent"));
    rig.target("127.0.0.1");
    ASSERT_TRUE(rig.click("Traceroute Button"));
    // A program that cannot be started must still end the run. If it did not, IsRunning() would
    // stay true and the buttons would remain disabled.
    ASSERT_TRUE(pumpUntil([&] { return !diagnostics->IsRunning(); }, std::chrono::seconds(20)));
    // The message has to name the program that could not be run, so the user learns what is
    // missing.
    EXPECT_TRUE(rig.output().contains("traceroute")) << rig.output().toStdString();
    EXPECT_TRUE(rig.enabled("Traceroute Button"));
    // A "ping" that prints nothing and fails: the view says there was no answer, and only that.
    QTemporaryDir bin;
    QFile fake(bin.path() + "/ping");
    ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
    fake.write("#!/bin/sh\nexit 2\n");
    // Closing writes out the buffered script, and Linux refuses to execute a file that is still
    // open for writing.
    fake.close();
    // Without the execute bit the search along PATH would pass over this file, and the test would
    // repeat the case above instead of reaching the silent program.
    fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // PATH now holds this folder alone, so the system's real ping cannot be picked up. The script
    // itself needs no PATH, as it names /bin/sh in full and uses the shell's own exit.
    qputenv("PATH", bin.path().toLocal8Bit());
    ASSERT_TRUE(rig.click("Ping Button"));
    ASSERT_TRUE(pumpUntil([&] { return !diagnostics->IsRunning(); }, std::chrono::seconds(20)));
    qputenv("PATH", path);
    EXPECT_EQ(rig.output(), text(513));
}

// A modem as the modules publish it, with a value that carries markup.
void publishModem(const QRV_Framework_StorageRef& modem) {
    // The keys and the kinds of value matter: identities are texts, the network, the signal and
    // the profile are records, and addresses are a list. A report test below replaces two of the
    // records to see how a wrong kind is handled.
    modem->setObject(QStringLiteral("huawei"), QStringLiteral("QRV CGMI"));
    // The markup is part of the value. To be shown literally, its "&amp;" has to become
    // "&amp;amp;" in the report's HTML and its "<b>" has to become "&lt;b&gt;".
    modem->setObject(QStringLiteral("E3372 <b>&amp;</b>"), QStringLiteral("QRV CGMM"));
    modem->setObject(QStringLiteral("21.180.99.00.00"), QStringLiteral("QRV CGMR"));
    modem->setObject(QStringLiteral("356789012345678"), QStringLiteral("QRV IMEI"));
    modem->setObject(QStringLiteral("262011234567890"), QStringLiteral("QRV CIMI"));
    modem->setObject(true, QStringLiteral("QRV PIN Enabled"));
    modem->setObject(QVariantMap{{"Number", "+491770610000"}}, QStringLiteral("QRV CSCA"));
    modem->setObject(QVariantMap{{"Display Name", "SimNet"}}, QStringLiteral("QRV COPS"));
    // The three figures agree: -113 + 2 * 21 = -71 dBm, and 21 of 31 steps is about 0.68. The
    // divisor is written 31.0 because an integer division would give 0.
    modem->setObject(QVariantMap{{"Raw", qint64(21)}, {"dBm", qint64(-71)}, {"Percent", 21 / 31.0}},
                     QStringLiteral("QRV CSQ"));
    // The access point data sits one level down, under "GPRS", which is the same nesting a stored
    // profile has.
    modem->setObject(QVariantMap{{"GPRS", QVariantMap{{"APN", "internet.sim"},
                                                      {"User", "user"},
                                                      {"DNS", QVariantList{"10.0.0.53"}}}}},
                     QStringLiteral("QRV Connection Profile"));
    modem->setObject(QVariantList{"10.64.1.2"}, QStringLiteral("QRV IPv4 Addresses"));
    // Set last, when the other values are in place. The report leaves the modem section out while
    // this flag is missing.
    modem->setObject(true, QStringLiteral("Initialized"));
}

TEST(StatusReport, TheModemSIMAndNetworkWithMarkupShownLiterally) {
    HelpRig rig;
    // Capturing starts before the modem is published, so the lines logged while the report is put
    // together are all seen.
    TestLogCapture log;
    publishModem(rig.modem);
    ZQRStatusReportHelpClass* report = rig.help->StatusReport();
    ASSERT_TRUE(rig.click("Main Help Button"));
    ASSERT_TRUE(rig.click("Help Menu: Status Report Button"));
    ASSERT_TRUE(report->IsActive());
    // System information is gathered in the background and stays empty until it arrives, so the
    // event loop has to run here before the screen is read.
    ASSERT_TRUE(pumpUntil([&] { return !report->SystemInformation().isEmpty(); }, std::chrono::seconds(20)));
    // The identities reach the log only at the lowest level.
    for (const QRV_Framework_Log_Entry& entry : log.entries()) {
        // Entries above this level are the ones that must stay free of the device's serial number
        // and the subscriber's number.
        if (entry.level > QRV_Log_Calls) {
            EXPECT_FALSE(entry.message.contains("356789012345678") ||
                         entry.message.contains("262011234567890"))
                << entry.message.toStdString();
        }
    }
    // The counterpart of the loop above, which would also pass if nothing had been logged or
    // captured at all.
    EXPECT_GT(log.count("356789012345678"), 0) << "the rows are logged at the lowest level";
    // Read as plain text after the view has parsed the HTML, so this is what the user sees.
    // Unescaped, the model would show as "E3372 &" and its literal form would not be found.
    const QString screen = ZQR_GUIObject<QRV_HTMLView>("Help:Status Report View")->toPlainText();
    for (const char* expected :
         {"356789012345678", "SimNet", "-71 dBm", "262011234567890", "+491770610000", "internet.sim",
          "10.0.0.53", "10.64.1.2", "E3372 <b>&amp;</b>", "Simulated Computer"})
        EXPECT_TRUE(screen.contains(QString::fromUtf8(expected))) << expected << "\n" << screen.toStdString();
    EXPECT_TRUE(QFile::exists(QRV_Framework_UserFilePath("sysinfo.plist")));
    // The print report is the screen's with two heading lines more.
    const QString print = report->BuildReport(true);
    const QString plain = report->BuildReport(false);
    EXPECT_TRUE(print.contains(QRV_Framework_EscapeHTML(text(428))));
    EXPECT_FALSE(plain.contains(QRV_Framework_EscapeHTML(text(428))));
    // The lengths must differ by exactly the two headings, which are built here with the report's
    // own helper. A row present in just one of the forms would break the sum.
    EXPECT_EQ(print.size() - plain.size(), [&] {
        QString h;
        ZQRStatusReportHelpClass::AddInformationForHeader(h, text(428));
        ZQRStatusReportHelpClass::AddInformationForHeader(h, text(429));
        return h.size();
    }());

    // Values of the wrong kind are left out, not fatal; a signal without dBm leaves its row out.
    rig.modem->setObject(QStringLiteral("not a record"), QStringLiteral("QRV COPS"));
    // This record is of the right kind but lacks the "dBm" entry, so the row has to go rather than
    // show an empty or zero strength.
    rig.modem->setObject(QVariantMap{{"Raw", qint64(99)}}, QStringLiteral("QRV CSQ"));
    const QString again = report->BuildReport(false);
    EXPECT_FALSE(again.contains("SimNet"));
    EXPECT_FALSE(again.contains(" dBm"));
    // The rest of the modem section must survive the two bad values.
    EXPECT_TRUE(again.contains("356789012345678"));
}

// The report names the profile the connect button would use, as the profile editor keeps it; its
// connection section shows that profile while no connection is up (not the profile of the last one,
// deleted since) and the connection's own profile and address while one is.
TEST(StatusReport, TheActiveProfileAndTheConnectionsAddress) {
    ProfilesTestKit::EditorRig rig;
    // Starting the editor is what provides the predefined profiles and the active one that the
    // report has to name.
    ZQR_Profile_Editor* editor = rig.start();
    ASSERT_TRUE(editor);
    auto help = std::make_unique<ZQRHelpPanelClass>();
    const QString activeID = rig.activeID();
    // An unknown identifier gives an empty record, which the next line turns into a readable
    // failure.
    const QVariantMap active = editor->FindProfile(activeID).value_or(QVariantMap());
    ASSERT_FALSE(active.isEmpty()) << "the operator's SIM gets an active predefined profile";
    const QString name = active.value("Name").toString();
    const QString apn = active.value("GPRS").toMap().value("APN").toString();
    ASSERT_FALSE(name.isEmpty());
    ASSERT_FALSE(apn.isEmpty());

    // Publishes a connected modem first. The next two statements then turn it into one whose
    // connection has ended: its address list is gone, and its last profile is one that no longer
    // exists.
    publishModem(rig.modem);
    rig.modem->removeObjectForKey(QStringLiteral("QRV IPv4 Addresses"));
    rig.modem->setObject(QVariantMap{{"GPRS", QVariantMap{{"APN", "deleted.apn"}, {"User", "gone"}}}},
                         QStringLiteral("QRV Connection Profile"));
    // Builds the whole row as the report does. Searching for that ties the label to its value; a
    // search for the name alone would also match it under another label.
    const auto row = [](int label, const QString& value) {
        QString html;
        ZQRStatusReportHelpClass::AppendTableRow(html, label, value);
        return html;
    };
    // Without an address list the modem counts as not connected, so label 462 has to show the
    // active profile's access point and not the leftover "deleted.apn".
    QString report = help->StatusReport()->BuildReport(false);
    EXPECT_TRUE(report.contains(row(435, name))) << report.toStdString();
    EXPECT_TRUE(report.contains(row(462, apn))) << report.toStdString();
    EXPECT_FALSE(report.contains("deleted.apn"));
    EXPECT_FALSE(report.contains("gone"));
    // With no connection there is no address, and its label 466 is left out along with the value.
    EXPECT_FALSE(report.contains(QRV_Framework_EscapeHTML(text(466))));

    // Connected: the connection stores its addresses as a list of texts.
    rig.modem->setObject(QStringList{"10.64.1.2", "10.64.1.3"}, QStringLiteral("QRV IPv4 Addresses"));
    // Only the first address of the list is reported. The list is a QStringList here, while
    // publishModem() stores a list of variants, and both kinds have to be readable.
    report = help->StatusReport()->BuildReport(false);
    EXPECT_TRUE(report.contains(row(466, "10.64.1.2"))) << report.toStdString();
    EXPECT_FALSE(report.contains("10.64.1.3"));
    // While connected, the connection's own profile takes over the access point row, but the name
    // under label 435 stays that of the active profile. The two rows may therefore speak of
    // different profiles.
    EXPECT_TRUE(report.contains(row(462, "deleted.apn"))) << "the profile the connection runs with";
    EXPECT_TRUE(report.contains(row(435, name)));

    // The active profile deleted: no row names it.
    QRV_Framework_Preferences->setObject(QStringLiteral("no such profile"),
                                         QRV_ZQR_ProfileEditor_Prefs_ActiveProfile);
    // Removing the addresses returns to the unconnected case, where the report would have to fall
    // back on the active profile that can no longer be found.
    rig.modem->removeObjectForKey(QStringLiteral("QRV IPv4 Addresses"));
    report = help->StatusReport()->BuildReport(false);
    // The labels are searched for, not the values, so a row with an empty value would fail too.
    EXPECT_FALSE(report.contains(QRV_Framework_EscapeHTML(text(435)))) << report.toStdString();
    EXPECT_FALSE(report.contains(QRV_Framework_EscapeHTML(text(461))));
    // The panel is released here, while the rig with its editor and modem store still stands.
    help.reset();
}

TEST(StatusReport, IdentityNamesOfOneVendorAndNoModemSections) {
    HelpRig rig;
    // This pair of raw texts is what the modem itself reports, and the report shows proper names
    // in their place.
    rig.modem->setObject(QStringLiteral("MTK1"), QStringLiteral("QRV CGMI"));
    rig.modem->setObject(QStringLiteral("MTK2"), QStringLiteral("QRV CGMM"));
    EXPECT_EQ(ZQRStatusReportHelpClass::GetCGMI(rig.modem), "D-Link");
    EXPECT_EQ(ZQRStatusReportHelpClass::GetCGMM(rig.modem), "DWM-15X");
    rig.modem->setObject(QStringLiteral("Other"), QStringLiteral("QRV CGMI"));
    // The same model text under another vendor comes back unchanged: the model is translated only
    // together with the vendor text it belongs to.
    EXPECT_EQ(ZQRStatusReportHelpClass::GetCGMM(rig.modem), "MTK2");
    // Not initialised: no modem section.
    EXPECT_FALSE(rig.help->StatusReport()->BuildReport(false).contains(QRV_Framework_EscapeHTML(text(434))));
}

TEST(StatusReport, SavedAsPDFThatReadsBackAndAFailedWriteIsSaid) {
    if (!have("pdftotext"))
        GTEST_SKIP() << "pdftotext is not installed (scripts/setup installs poppler-utils)";
    HelpRig rig;
    publishModem(rig.modem);
    ZQRStatusReportHelpClass* report = rig.help->StatusReport();
    QTemporaryDir dir;
    const QString path = dir.path() + "/report.pdf";
    // Stands in for the save dialog, which would otherwise wait for a user. The lambda refers to a
    // local variable, so it must not stay installed beyond this test.
    ZQRStatusReportHelpClass::SetSaveChooserForTesting([&] { return path; });
    ASSERT_TRUE(rig.click("Help/StatusReport: Save Button"));
    ASSERT_TRUE(QFile::exists(path));
    QProcess pdftotext;
    // The "-" makes pdftotext write to its standard output, which is read below, instead of to a
    // file beside the PDF.
    pdftotext.start("pdftotext", {path, "-"});
    ASSERT_TRUE(pdftotext.waitForFinished(60000));
    const QString pdfText = QString::fromUtf8(pdftotext.readAllStandardOutput());
    EXPECT_TRUE(pdfText.contains("356789012345678")) << pdfText.toStdString();
    EXPECT_TRUE(pdfText.contains("-71 dBm")) << pdfText.toStdString();
    // Heading 428 occurs only in the print form, so finding it shows that the PDF is made from
    // that form and not from the screen's.
    EXPECT_TRUE(pdfText.contains(text(428))) << pdfText.toStdString();
    EXPECT_TRUE(rig.string("Lower Panel Status Info").contains("report.pdf"));

    // A folder that does not exist: nothing written, and the status line says so in red.
    ZQRStatusReportHelpClass::SetSaveChooserForTesting([&] { return dir.path() + "/missing/report.pdf"; });
    // Called directly rather than through the button, because the return value is checked as well
    // as the status line.
    EXPECT_FALSE(report->SaveInformationToPDF());
    EXPECT_EQ(rig.string("Lower Panel Status Info"),
              QRV_Format(text(4053).toUtf8().constData(), dir.path() + "/missing/report.pdf"));
    // Cancel writes nothing.
    ZQRStatusReportHelpClass::SetSaveChooserForTesting([] { return QString(); });
    // An empty path is how a cancelled dialog looks to the report. It ends like a failed save,
    // with false.
    EXPECT_FALSE(report->SaveInformationToPDF());
    // The chooser is shared by the whole class, so the dialog has to be put back for later tests,
    // and the lambdas above refer to locals that are about to go.
    ZQRStatusReportHelpClass::SetSaveChooserForTesting(nullptr);
}

TEST(StatusReport, APDFIsNotSavedThroughALinkAnotherUserPlantedInASharedFolder) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    HelpRig rig;
    publishModem(rig.modem);
    QTemporaryDir dir;
    // The user's own file that only the user may read, and a folder everybody writes (as /tmp is) where
    // another user (nobody) planted a link to it under the name the user then chooses.
    const QString secret = dir.path() + "/secret";
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("the user's own secret\n");
    file.close();
    // With mode 0600 neither the group nor others may read the file. The end of the test checks
    // that this still holds.
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const PlantedLinkPlace place;
    ASSERT_TRUE(place.ok());
    const QString chosen = place.inShared("report.pdf");
    // From here on the chosen name is a link, owned by another user, that leads to the file
    // written above. A plain write to that name would overwrite it.
    ASSERT_TRUE(place.plant("report.pdf", secret));

    auto* window = ZQR_GUIObject<QRV_Framework_MultipartWindow>("Main Window");
    ASSERT_TRUE(window);
    // The window is laid out and opened only for the pictures below. The check of the save itself
    // would not need it.
    window->QRV_Framework_MultipartWindow_SelectConfiguration("Extended Main View");
    window->Open();
    rig.help->MakeActive();
    ZQRPanelClass::PanelForView("Help StatusReport Panel")->MakeActive();
    ZQRStatusReportHelpClass::SetSaveChooserForTesting([&] { return chosen; });
    ASSERT_TRUE(rig.click("Help/StatusReport: Save Button"));
    // Put back before anything is checked, so that a failing check cannot leave a chooser behind
    // that refers to this test's locals.
    ZQRStatusReportHelpClass::SetSaveChooserForTesting(nullptr);
    // Lets the new status line be painted before the pictures are taken.
    QCoreApplication::processEvents();
    for (int scale : {1, 2})
        TestPicture(window, "Help", "PlantedLink", scale);
    // The status line says why, and the user's file is as it was.
    EXPECT_EQ(rig.string("Lower Panel Status Info"),
              QRV_Format(text(4073).toUtf8().constData(), "report.pdf"));
    // Opened afresh to read what is on the disk now. Unchanged content shows that the save did not
    // go through the link.
    QFile after(secret);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), "the user's own secret\n");
    // A save that replaced the file, or that set new permissions on it, could have opened it to
    // others even with the same content.
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // The link must still be a link: the refusal neither removes it nor puts a real file in its
    // place.
    EXPECT_TRUE(QFileInfo(chosen).isSymLink());
}

// The link may also stand for a folder on the way: "shared/inbox" leading to the user's private folder, a
// link one level higher, or one leading to the user's start-up folder where the name would make a new
// entry. The status line names the link; the user's file is byte for byte as it was, nothing new is made.
TEST(StatusReport, APDFIsNotSavedThroughAFolderLinkAnotherUserPlanted) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    HelpRig rig;
    publishModem(rig.modem);
    QTemporaryDir dir;
    const QString home = dir.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home + "/private"));
    // The private home is closed to everybody but its owner, so its files could be reached from
    // the shared folder by this user's own write through a link, but not by the user who planted
    // it.
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    const QString secret = home + "/private/secret.pdf";
    const QByteArray original = "%PDF-1.4 the user's own report\n";
    {
        // The inner scope closes the file, and so writes it out, before its mode is set and the
        // links are planted.
        QFile file(secret);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(original);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(secret).constData(), 0600), 0);
    const PlantedLinkPlace place;
    ASSERT_TRUE(place.ok());
    // The place gives the path of an entry in the start-up folder, and the folder itself is what
    // the third link has to lead to.
    const QString autostartFolder = QFileInfo(place.autostart()).path();
    struct Row {
        const char* link;   // planted in the shared folder
        QString target;     // where it leads
        const char* chosen; // below the link
        QString reached;    // the file the name would reach
    };
    // Worked through: "inbox/secret.pdf" reaches home/private/secret.pdf by a link directly above
    // the file; "up/private/secret.pdf" reaches the same file with a real folder in between;
    // "start/report.desktop.pdf" names a file that does not exist yet. A check of the last part of
    // the path alone would pass all three.
    const Row rows[] = {
        {"inbox", home + "/private", "secret.pdf", secret},
        {"up", home, "private/secret.pdf", secret},
        {"start", autostartFolder, "report.desktop.pdf", autostartFolder + "/report.desktop.pdf"},
    };
    ZQRPanelClass::PanelForView("Help StatusReport Panel")->MakeActive();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.link);
        ASSERT_TRUE(place.plant(row.link, row.target));
        const QString chosen = place.inShared(row.link) + "/" + row.chosen;
        ZQRStatusReportHelpClass::SetSaveChooserForTesting([&] { return chosen; });
        // A refusal returns false, the same result as a cancelled or failed save; the status line
        // below tells the reason.
        EXPECT_FALSE(rig.help->StatusReport()->SaveInformationToPDF());
        ZQRStatusReportHelpClass::SetSaveChooserForTesting(nullptr);
        // The text names the link, for example "inbox", and not the chosen file, because here the
        // link is a folder on the way. In the test before, the file name was itself the link.
        EXPECT_EQ(rig.string("Lower Panel Status Info"),
                  QRV_Format(text(4073).toUtf8().constData(), row.link));
    }
    QFile after(secret);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), original);
    EXPECT_EQ(QFileInfo(secret).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    // Hidden entries are listed too, so a temporary file left beside the secret would also be
    // noticed.
    EXPECT_EQ(QDir(home + "/private").entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"secret.pdf"});
    EXPECT_TRUE(
        QDir(autostartFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// Runs the action and answers the first window of that kind it opens with the check, then closes it.
template <class Dialog>
bool answerDialog(const std::function<void()>& action, const std::function<void(Dialog*)>& check) {
    // The action is expected to block in a dialog with an event loop of its own. The timer fires
    // inside that loop, which is the only way to reach the dialog while the caller waits.
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<Dialog*>(window);
            // Other kinds of window, hidden ones and everything after the first match are passed
            // over.
            if (!dialog || !dialog->isVisible() || seen) continue;
            // Set before the check runs, because a check may itself enter an event loop, as the
            // print test below does, and the timer would then call the check again for the same
            // dialog.
            seen = true;
            check(dialog);
            // Ends the dialog so that action() can return. It is reached even when an assertion in
            // the check fails, since that leaves only the check.
            dialog->reject();
        }
    });
    // Has to be running before the action starts, as nothing after the action is reached while its
    // dialog is open.
    poll.start(20);
    action();
    // False means that no dialog of this kind was shown, in which case none of the expectations in
    // the check were tested either.
    return seen;
}

TEST(StatusReport, SaveAndPrintDialogsStartInDocumentsElseHomeWithTheReportsName) {
    HelpRig rig;
    const QString home = QDir::homePath();
    const QString documents = home + "/Documents";
    // Removed first, so that the opening round really meets a home without a Documents folder.
    QDir(documents).removeRecursively();
    // The order matters: the first round expects home as the fallback, and the second creates
    // Documents and expects it to be preferred.
    for (const QString& folder : {home, documents}) {
        SCOPED_TRACE(folder.toStdString());
        if (folder == documents) {
            ASSERT_TRUE(QDir().mkpath(documents));
        }
        // Both dialogs have to offer the same full name, made of the folder, the report's title in
        // the user's language and ".pdf".
        const QString expected = folder + "/" + text(4052) + ".pdf";
        EXPECT_TRUE(answerDialog<QFileDialog>([&] { rig.help->StatusReport()->SaveInformationToPDF(); },
                                              [&](QFileDialog* dialog) {
                                                  EXPECT_EQ(dialog->directory().absolutePath(), folder);
                                                  EXPECT_EQ(dialog->selectedFiles(), QStringList{expected});
                                              }));
        EXPECT_TRUE(answerDialog<QPrintDialog>([&] { rig.help->StatusReport()->PrintInformation(); },
                                               [&](QPrintDialog* dialog) {
                                                   // The field belongs to Qt's own print dialog and is
                                                   // found by its object name. Should that name differ,
                                                   // the assertion says so instead of the test passing
                                                   // unnoticed.
                                                   auto* name = dialog->findChild<QLineEdit*>("filename");
                                                   ASSERT_TRUE(name);
                                                   EXPECT_EQ(name->text(), expected);
                                               }));
    }
}

TEST(StatusReport, PrintingToAFileRefusesALinkAnotherUserPlantedBeforeTheDialogTriesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    HelpRig rig;
    // Another user (nobody) planted a link to a start-up entry of the user, which does not exist yet, in a
    // folder everybody writes.
    const PlantedLinkPlace place;
    ASSERT_TRUE(place.ok());
    const QString chosen = place.inShared("report.pdf");
    // Planted without a target of its own, the link leads to the start-up entry that autostart()
    // names, whose absence is checked at the end.
    ASSERT_TRUE(place.plant("report.pdf"));

    QString said;
    bool stillOpen = false;
    EXPECT_TRUE(answerDialog<QPrintDialog>([&] { rig.help->StatusReport()->PrintInformation(); },
                                           [&](QPrintDialog* dialog) {
                                               // Print to a file, under the planted name, and press OK.
                                               auto* printers = dialog->findChild<QComboBox*>("printers");
                                               auto* name = dialog->findChild<QLineEdit*>("filename");
                                               auto* buttons = dialog->findChild<QDialogButtonBox*>();
                                               ASSERT_TRUE(printers && name && buttons);
                                               // The last entry of the printer list is printing to
                                               // a file, and choosing it is what enables the name
                                               // field.
                                               printers->setCurrentIndex(printers->count() - 1);
                                               ASSERT_TRUE(name->isEnabled());
                                               name->setText(chosen);
                                               // A second timer is needed because the click on OK
                                               // below does not return while the message box is
                                               // open. This one reads the text and closes the box
                                               // from within.
                                               QTimer answer;
                                               QObject::connect(&answer, &QTimer::timeout, [&] {
                                                   for (QWidget* window : QApplication::topLevelWidgets())
                                                       if (auto* box = qobject_cast<QMessageBox*>(window);
                                                           box && box->isVisible()) {
                                                           said = box->text();
                                                           box->accept();
                                                       }
                                               });
                                               answer.start(20);
                                               buttons->button(QDialogButtonBox::Ok)->click();
                                               // Read straight after the click: a refusal must
                                               // bring the user back to the print dialog, which
                                               // answerDialog() then closes.
                                               stillOpen = dialog->isVisible();
                                           }));
    // The message carries the full path as typed, while the status line texts of the other
    // refusals name just the link.
    EXPECT_EQ(said, QRV_Format(text(4071).toUtf8().constData(), chosen));
    EXPECT_TRUE(stillOpen) << "the user may choose another name";
    // The target did not exist before, so even an empty file there would mean that something was
    // opened through the link.
    EXPECT_FALSE(QFileInfo::exists(place.autostart()));
    EXPECT_TRUE(QFileInfo(chosen).isSymLink());
}

// Prints the report to a file of that name, as a user does: the print dialog's last printer (the file),
// the name typed into its field, OK.
void printReportToAFile(HelpRig& rig, const QString& name) {
    // Polls as answerDialog() does, but ends the dialog with OK instead of rejecting it, so that
    // the printing really takes place.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QPrintDialog*>(window);
            if (!dialog || !dialog->isVisible()) continue;
            // Stopped before OK is pressed: printing may run the event loop again, and another
            // tick would fill in and confirm the dialog a second time.
            poll.stop();
            auto* printers = dialog->findChild<QComboBox*>("printers");
            auto* field = dialog->findChild<QLineEdit*>("filename");
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            // Reported without an assertion, because the dialog must still be closed. Otherwise
            // PrintInformation() would wait in it for ever.
            if (!printers || !field || !buttons) {
                ADD_FAILURE() << "the print dialog has no printer list, file name or buttons";
                dialog->reject();
                return;
            }
            printers->setCurrentIndex(printers->count() - 1);
            field->setText(name);
            buttons->button(QDialogButtonBox::Ok)->click();
        }
    });
    poll.start(20);
    rig.help->StatusReport()->PrintInformation();
}

TEST(StatusReport, PrintingToAFileWritesTheReportWhereTheUserChose) {
    HelpRig rig;
    QTemporaryDir dir;
    const QString chosen = dir.path() + "/report.pdf";
    printReportToAFile(rig, chosen);
    QFile printed(chosen);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    // The signature at the start of the file shows that a PDF was written, and not an empty file
    // or another format.
    EXPECT_TRUE(printed.readAll().startsWith("%PDF-"));
    EXPECT_FALSE(QFileInfo(chosen).isSymLink());
    // Hidden entries are listed as well, so the report must be the only thing left in the folder,
    // with no temporary file beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"report.pdf"});
}

// Qt's printer opens the file after every check the dialog and the report made: a link another user
// planted in between is still not written through.
TEST(StatusReport, PrintingToAFileFollowsNoLinkPlantedAfterTheChecks) {
    if (::geteuid() != 0) GTEST_SKIP() << "a link of another user can only be made as root";
    HelpRig rig;
    const PlantedLinkPlace place;
    ASSERT_TRUE(place.ok());
    const QString chosen = place.inShared("report.pdf");
    bool planted = false;
    // The hook runs after the checks and before the printer opens its file, so the link appears
    // exactly in that gap. The name was still free when the dialog examined it.
    ZQRStatusReportHelpClass::SetBeforePrintingToAFileForTesting(
        [&] { planted = place.plant("report.pdf"); });
    printReportToAFile(rig, chosen);
    ZQRStatusReportHelpClass::SetBeforePrintingToAFileForTesting(nullptr);
    // Proves that the hook was called and the link made; without this the test would say nothing
    // about the gap.
    ASSERT_TRUE(planted);
    EXPECT_FALSE(QFileInfo::exists(place.autostart()));
    EXPECT_TRUE(QFileInfo(chosen).isSymLink());
    // Here the refusal comes after the print dialog has been accepted, so it is told in the status
    // line and not in a message box over the dialog.
    EXPECT_EQ(rig.string("Lower Panel Status Info"),
              QRV_Format(text(4073).toUtf8().constData(), "report.pdf"));
}

TEST(HelpPanel, WithoutABrowserTheGuideSaysSoAndNamesThePagesFile) {
    HelpRig rig;
    // The desktop's own way of opening pages, with no program on the PATH that could open one.
    const QByteArray platform = qgetenv("QRV_PLATFORM");
    const QByteArray path = qgetenv("PATH");
    const QByteArray browser = qgetenv("BROWSER");
    // Leaves the simulated platform, which merely records the addresses it is asked to open, for
    // the one that really looks for a program.
    qputenv("QRV_PLATFORM", "linux");
    qputenv("PATH", "/nonexistent");
    qunsetenv("BROWSER");
    // The guide's page of the user's language, and a help book with a page for the SMS panel's "?".
    QRV_Framework_Preferences->setObject(QStringLiteral("index"), QStringLiteral("ZQR Help Indexfile"));
    const QString guide = rig.help->DetailedHelp()->GetHelpPath();
    ASSERT_FALSE(guide.isEmpty());
    // A different folder from the "Help" one of the guide: this book serves the question marks on
    // the panels, and the test writes it into its own bundle.
    const QString book = QRV_TestFileEnvironment::Instance<GUIBundleEnvironment>()->bundle().resourcesPath() +
                         "/en.lproj/Help Book";
    ASSERT_TRUE(QDir().mkpath(book));
    // A minimal book: the contents page links to sms.html, and that page carries the anchor as an
    // id, which is enough for the lookup to get from "ZQRSMS" to its file.
    for (const auto& [name, html] : {std::pair{"index.html", "<a href=\"sms.html\">SMS</a>"},
                                     std::pair{"sms.html", "<h1 id=\"ZQRSMS\">SMS</h1>"}}) {
        QFile file(book + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(html);
    }
    // Makes sure the book just written is the one in use, so that a wrong page below cannot come
    // from another book.
    ASSERT_EQ(QRV_Framework_HelpStartPage(), book + "/index.html");
    // Gives the first visible message box, or null when there is none, so that the waits below can
    // watch it both appear and go.
    const auto message = [] {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible()) return box;
        return static_cast<QMessageBox*>(nullptr);
    };
    struct Row {
        const char* name;
        std::function<void()> ask;
        QString page;
    };
    // Both ways of asking must end in the same message, and each names its own file: the guide's
    // page for the button, the SMS page for the panel.
    const Row rows[] = {
        {"the guide's button", [&] { ASSERT_TRUE(rig.click("Help: Open help Button")); }, guide},
        {"a panel's \"?\"", [] { QRV_Framework_ShowHelp(QStringLiteral("ZQRSMS")); }, book + "/sms.html"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.ask();
        // The box may come only after the request has returned, so the event loop is run until it
        // is there.
        ASSERT_TRUE(pumpUntil([&] { return message() != nullptr; }, std::chrono::seconds(20)));
        EXPECT_EQ(message()->text(), QRV_Format(text(4072).toUtf8().constData(), row.page));
        // The position of the row in the table numbers the pictures: NoBrowser-0 for the guide and
        // NoBrowser-1 for the panel.
        for (int scale : {1, 2})
            TestPicture(message(), "Help", QString("NoBrowser-%1").arg(&row - rows), scale);
        message()->accept();
        // Waits until the box is gone; the next round would otherwise take the old box for its own
        // answer.
        ASSERT_TRUE(pumpUntil([&] { return message() == nullptr; }, std::chrono::seconds(20)));
    }
    qputenv("QRV_PLATFORM", platform);
    qputenv("PATH", path);
    // A null value means that the variable was not set at all. In that case it stays unset, since
    // an empty BROWSER is not the same as none.
    if (!browser.isNull()) qputenv("BROWSER", browser);
}

TEST(SystemInformation, LinuxFilesAsTheKernelWritesThem) {
    // /proc/cpuinfo of this machine, as the kernel wrote it.
    QFile cpuinfo("/proc/cpuinfo");
    ASSERT_TRUE(cpuinfo.open(QIODevice::ReadOnly));
    const QRV_PlatformSystemInfo::Processor cpu = QRV_PlatformSystemInfo::parseCPUInfo(cpuinfo.readAll());
    EXPECT_FALSE(cpu.model.isEmpty());
    // The count of "processor" entries must match the number of processors the system says are
    // online.
    EXPECT_EQ(cpu.cores, qint64(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_GE(cpu.packages, 1);
    // Text of another shape: the name stands under "Model" at the end, and there are no package
    // entries. Two "processor" lines give two cores, and the package count falls back to 1.
    const QByteArray arm =
        "processor\t: 0\nBogoMIPS\t: 48.00\nprocessor\t: 1\nModel\t\t: Raspberry Pi 4 Model B Rev 1.4\n";
    const auto armCPU = QRV_PlatformSystemInfo::parseCPUInfo(arm);
    EXPECT_EQ(armCPU.model, "Raspberry Pi 4 Model B Rev 1.4");
    EXPECT_EQ(armCPU.cores, 2);
    EXPECT_EQ(armCPU.packages, 1);
    // 16303428 kB / 1048576 is about 15.55, shown with one decimal as 15.5 GB. Below one gigabyte
    // the unit changes: 524288 / 1024 = 512 MB.
    EXPECT_EQ(QRV_PlatformSystemInfo::parseMemTotal("MemTotal:       16303428 kB\nMemFree: 1 kB\n"),
              "15.5 GB");
    EXPECT_EQ(QRV_PlatformSystemInfo::parseMemTotal("MemTotal: 524288 kB\n"), "512 MB");
    // The odd 59 seconds are dropped and not rounded up. Minutes have two digits, and below one
    // day the day part is left out, so 61 seconds read "0:01".
    EXPECT_EQ(QRV_PlatformSystemInfo::formatUptime(3 * 86400 + 4 * 3600 + 5 * 60 + 59), "3 days 4:05");
    EXPECT_EQ(QRV_PlatformSystemInfo::formatUptime(61), "0:01");
    EXPECT_EQ(QRV_PlatformSystemInfo::parseOSRelease(
                  "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              "Debian GNU/Linux 12 (bookworm)");
    // Without PRETTY_NAME the name and the version are joined. The comment line is skipped, and
    // quotes are removed whether single, double or absent.
    EXPECT_EQ(QRV_PlatformSystemInfo::parseOSRelease("# c\nNAME='Tiny'\nVERSION=1.0\n"), "Tiny 1.0");

    // The linux backend over a system root of the test's own, with this machine's real files copied in.
    const QString root = qEnvironmentVariable("QRV_PLATFORM_ROOT");
    // Must stop here if empty: the paths below would then begin at the real root, and the test
    // would write into the system's own /etc.
    ASSERT_FALSE(root.isEmpty());
    QDir().mkpath(root + "/proc");
    QDir().mkpath(root + "/etc");
    QDir().mkpath(root + "/sys/class/dmi/id");
    for (const char* name : {"/proc/cpuinfo", "/proc/meminfo", "/proc/uptime", "/proc/mounts"}) {
        QFile in(name);
        ASSERT_TRUE(in.open(QIODevice::ReadOnly));
        QFile out(root + name);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        // Files under /proc report a size of zero, so they are read to their end and written out
        // as ordinary files.
        out.write(in.readAll());
    }
    QFile release(root + "/etc/os-release");
    ASSERT_TRUE(release.open(QIODevice::WriteOnly));
    release.write("PRETTY_NAME=\"Test OS 1\"\n");
    // Closed at once so that the content is on the disk before gather() reads it.
    release.close();
    QFile vendor(root + "/sys/class/dmi/id/product_name");
    ASSERT_TRUE(vendor.open(QIODevice::WriteOnly));
    // The angle brackets are expected back unchanged: gathering returns the raw value without its
    // newline, and escaping is left to whoever builds HTML from it.
    vendor.write("ThinkBook <14>\n");
    vendor.close();
    // The platform is switched for this one call and set back to the simulated one before any
    // assertion can end the test.
    qputenv("QRV_PLATFORM", "linux");
    const QVariantList sections = QRV_PlatformSystemInfo::gather();
    qputenv("QRV_PLATFORM", "sim");
    // The order is fixed, hardware first and software second, and each section holds its values in
    // the first record of its "_items" list. The size is asserted because both are then reached by
    // index.
    ASSERT_EQ(sections.size(), 2);
    const QVariantMap hardware = sections[0].toMap()["_items"].toList().first().toMap();
    const QVariantMap software = sections[1].toMap()["_items"].toList().first().toMap();
    EXPECT_EQ(hardware["machine_name"].toString(), "ThinkBook <14>");
    EXPECT_EQ(hardware["number_processors"].toLongLong(), qint64(sysconf(_SC_NPROCESSORS_ONLN)));
    EXPECT_FALSE(hardware["physical_memory"].toString().isEmpty());
    EXPECT_EQ(software["os_version"].toString(), "Test OS 1");
    EXPECT_TRUE(software["kernel_version"].toString().startsWith("Linux "));
    EXPECT_FALSE(software["uptime"].toString().isEmpty());
}

TEST(SelfCarePanel, LinksAreEscapedWebLinksAndButtonsFollowTheEdition) {
    HelpRig rig;
    // The self-care panel is not part of the rig and is built here, before the click on the button
    // that leads to it.
    ZQRMyW9PanelClass portal;
    ASSERT_TRUE(rig.click("Main ZezeV9 Button"));
    auto* free = ZQR_GUIObject<QRV_Framework_GUI_TextView>("Free Link");
    EXPECT_EQ(free->toPlainText().trimmed(), text(289));
    EXPECT_TRUE(free->toHtml().contains(text(292)));
    EXPECT_TRUE(rig.hidden("FreeLinkButton")) << "the link edition shows no dead buttons";
    // A click on the link opens its address in the browser.
    QRV_PlatformUI::simClearOpenedURLs();
    // A fixed size gives the text a known layout, so that the position worked out below lies
    // within the visible part of the view.
    free->resize(190, 24);
    QTextCursor inside(free->document());
    // The third position lies inside the words of the link, so the centre of the cursor's
    // rectangle there is a point on the link and not in the margin beside it.
    inside.setPosition(3);
    QTest::mouseClick(free->viewport(), Qt::LeftButton, {}, free->editor()->cursorRect(inside).center());
    ASSERT_EQ(QRV_PlatformUI::simOpenedURLs().size(), 1);
    EXPECT_EQ(QRV_PlatformUI::simOpenedURLs().first(), QUrl(text(292)));
    // A preference with markup in it cannot break out of the link.
    QRV_Framework_Preferences->setObject(QStringLiteral("https://example.com/a\"><script>x</script>"),
                                         QStringLiteral("ZQR More Packages URL"));
    // The links are built when this is called, so a changed preference shows only after another
    // call.
    portal.LoadLinks();
    auto* packet = ZQR_GUIObject<QRV_Framework_GUI_TextView>("Packet Link");
    // Unescaped, the quote and the bracket in the stored address would end the HREF attribute, and
    // the rest would be read as a tag.
    EXPECT_FALSE(packet->toHtml().contains("<script>"));
    EXPECT_EQ(packet->toPlainText().trimmed(), text(290));
    // Only http and https become links.
    EXPECT_FALSE(ZQRMyW9PanelClass::LinkHTML("file:///etc/passwd", "x").contains("HREF"));
    // An address of any other scheme still gives the label, but as text without a link.
    EXPECT_FALSE(ZQRMyW9PanelClass::LinkHTML("javascript:alert(1)", "x").contains("HREF"));
    // Both parts are escaped: the "&" between the query's parameters becomes "&amp;" and the "<"
    // of the label becomes "&lt;".
    EXPECT_EQ(ZQRMyW9PanelClass::LinkHTML("https://a.example/p?q=1&r=2", "L<"),
              "<HTML><p align=\"right\"><A HREF=\"https://a.example/p?q=1&amp;r=2\">L&lt;</A></p></HTML>");
    // The button reads its own preference.
    EXPECT_EQ(ZQRMyW9PanelClass::LinkAddress(ZQRMyW9PanelClass::MorePackages, true), text(293));
    // Until this key is set, the button's address is the built-in text 293, although the text
    // link's preference was changed above: the two do not share a key.
    QRV_Framework_Preferences->setObject(QStringLiteral("https://b.example/"),
                                         QStringLiteral("MoreLinkURLKey"));
    EXPECT_EQ(ZQRMyW9PanelClass::LinkAddress(ZQRMyW9PanelClass::MorePackages, true), "https://b.example/");
    // The edition's name alone decides the form. An empty name gives the text links, the form in
    // which the buttons are hidden.
    EXPECT_EQ(ZQRMyW9PanelClass::FormForEdition("Marvesta"), ZQRMyW9PanelClass::ButtonsWithoutRoaming);
    EXPECT_EQ(ZQRMyW9PanelClass::FormForEdition("ORTAVIN"), ZQRMyW9PanelClass::Buttons);
    EXPECT_EQ(ZQRMyW9PanelClass::FormForEdition(""), ZQRMyW9PanelClass::Texts);
}

} // namespace help_panel_test
