/*
 * Runs ping or traceroute as a child process and shows what it writes to a file. Start checks the
 * target, disables the buttons and launches the process; a timer then calls updateResponseList,
 * which reloads the file when its size has changed. A normal end and a failed start both lead to
 * didOperationFinished, which shows the final text and enables the buttons again. The methods
 * share m_process: while it is set a program is running, and it must be cleared before the last
 * updateResponseList, which picks its wording by it.
 */
#include "Sources/LowerPanel/Help/ZQRDiagnosticHelpClass.h"

#include "Core/QRV_Framework_Configuration.h"
#include "Core/QRV_Framework_Log.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Localization/QRV_Framework_Localization.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Project/QRV_Framework_Project.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"
#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <algorithm>

namespace ZQRDiagnosticHelpLocal {

const QString kDiagnosticsView = QStringLiteral("Help Diagnostic Panel");
const QString kDiagnosticsButton = QStringLiteral("Help Menu: Diagnostics Button");
const QString kPingButton = QStringLiteral("Ping Button");
const QString kTracerouteButton = QStringLiteral("Traceroute Button");
const QString kTarget = QStringLiteral("Help: Diagnotic Target URL");
const QString kResponse = QStringLiteral("Help: Diagnotic Response Entry");
const QString kSheet = QStringLiteral("Conformation Entry: Sheet");
const QString kSheetTitle = QStringLiteral("InfoRoamingTitle");
const QString kSheetText = QStringLiteral("Information Alert Text");
const QString kSheetOK = QStringLiteral("Information Alert: OK Button");
const QString kSheetYes = QStringLiteral("Information Alert: Yes Button");
const QString kSheetNo = QStringLiteral("Information Alert: No Button");
const QString kSheetClose = QStringLiteral("closebuttonConformationSheet");
const QString kOutputFile = QStringLiteral("diagnostics.txt");
constexpr int kTracerouteTitle = 425;
constexpr int kPingTitle = 426;
constexpr int kFinishedText = 512;
constexpr int kNoOutputText = 513;
constexpr int kNoTargetText = 515;
constexpr int kOptionTargetText = 4044;
constexpr int kNotStartedText = 4045;
constexpr int kNoFileText = 4046;
// The output view follows the file at most this often.
constexpr int kRefreshMilliseconds = 100;
// A traceroute prints a few kilobytes; a bound keeps a strange program from filling the view.
constexpr qint64 kMaxShown = 1 << 20;

// Reads at most the first 1,048,576 bytes (1 << 20). The flag tells a file that could not be
// opened from one that is empty, as both give no text.
QString readOutput(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? QString::fromUtf8(file.read(kMaxShown)) : QString();
}

} // namespace ZQRDiagnosticHelpLocal
using namespace ZQRDiagnosticHelpLocal;

ZQRDiagnosticHelpClass::ZQRDiagnosticHelpClass() : ZQRPanelClass(kDiagnosticsView, kDiagnosticsButton) {
    GrabExistingGUIObjects({kPingButton, kTracerouteButton}, this);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(kRefreshMilliseconds);
    connect(m_refresh, &QTimer::timeout, this, [this] { updateResponseList(); });
}

ZQRDiagnosticHelpClass::~ZQRDiagnosticHelpClass() {
    // A program still running when the program quits is ended with it.
    if (m_process) {
        // Disconnected first, since the wait below can deliver the finished signal and
        // didOperationFinished would then work on a page being destroyed. The wait ends after two
        // seconds at the latest.
        m_process->disconnect(this);
        m_process->kill();
        m_process->waitForFinished(2000);
    }
}

void ZQRDiagnosticHelpClass::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kPingButton))
        doPingOperation();
    else if (sender == ZQR_GUIObject<QObject>(kTracerouteButton))
        doTraceRouteOperation();
    else if (sender == ZQR_GUIObject<QObject>(kSheetOK) || sender == ZQR_GUIObject<QObject>(kSheetClose))
        EndConfirmationSheet(2);
}

// For "localhost", Ping gives {"ping", "-c", "5", "localhost"} and Traceroute {"traceroute",
// "localhost"}. The first entry is the program; Start takes it off and passes the rest as
// arguments.
QStringList ZQRDiagnosticHelpClass::CommandFor(Operation operation, const QString& target) {
    if (target.isEmpty() || target.startsWith(u'-')) return {};
    // The target is one argument, exactly as typed.
    if (operation == Ping) return {QStringLiteral("ping"), QStringLiteral("-c"), QStringLiteral("5"), target};
    return {QStringLiteral("traceroute"), target};
}

bool ZQRDiagnosticHelpClass::IsRunning() const {
    return m_process;
}

void ZQRDiagnosticHelpClass::Start(Operation operation) {
    // A second run would replace m_process and cut the file the first one is still writing.
    if (m_process) return;
    auto* entry = ZQR_GUIObject<QLineEdit>(kTarget);
    const QString target = entry ? entry->text() : QString();
    const int title = operation == Ping ? kPingTitle : kTracerouteTitle;
    // Tested apart from CommandFor, which gives the same empty list for both refusals: after this
    // test an empty list can only mean a leading "-", so each case gets its own message.
    if (target.isEmpty()) {
        ShowWarningWindow(title, kNoTargetText);
        return;
    }
    QStringList command = CommandFor(operation, target);
    if (command.isEmpty()) {
        ShowWarningWindow(title, kOptionTargetText);
        return;
    }
    auto* response = ZQR_GUIObject<QTextEdit>(kResponse);
    m_outputPath = QRV_Framework_UserFilePath(kOutputFile);
    // This is the last early return. The buttons are disabled below it, so a run that never begins
    // leaves them usable.
    if (m_outputPath.isNull()) {
        if (response) response->setPlainText(QRV_Framework_GetString(kNoFileText));
        return;
    }
    UpdateDiagnosticsPanelEntries(false);
    if (response) response->clear();
    // No file has the size -1, so the first tick loads the file even when it is still empty.
    m_shownSize = -1;
    // A failure text left from an earlier run would take the place of this run's output.
    m_startFailure.clear();
    const QString program = command.takeFirst();
    m_process = new QProcess(this);
    m_process->setProgram(program);
    m_process->setArguments(command);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Created or cut to zero length, as every operation starts a new file.
    m_process->setStandardOutputFile(m_outputPath, QIODevice::Truncate);
    m_process->setStandardInputFile(QProcess::nullDevice());
    // A program that fails to start sends no finished signal, so the run has to be closed here.
    // Other errors are passed over, as the finished signal follows when the process ends.
    connect(m_process, &QProcess::errorOccurred, this, [this, program](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;
        QRV_Log(QRV_Log_Error, "%@ could not be started: %@", program, m_process->errorString());
        // Set before didOperationFinished, because the last updateResponseList shows this text in
        // place of the output.
        m_startFailure = QRV_Format(QRV_Framework_GetString(kNotStartedText).toUtf8().constData(), program);
        didOperationFinished();
    });
    connect(m_process, &QProcess::finished, this, [this] { didOperationFinished(); });
    QRV_Log(QRV_Log_Trace, "Running %@ %@", program, command);
    m_process->start();
    m_refresh->start();
}

void ZQRDiagnosticHelpClass::updateResponseList() {
    auto* response = ZQR_GUIObject<QTextEdit>(kResponse);
    if (!response) return;
    const bool running = m_process != nullptr;
    // While the program runs, the view changes only when the file did.
    if (running) {
        // When 120 bytes are on show and the file still has 120, the tick ends here; at 180 the
        // whole text is loaded again, not just the 60 new bytes.
        const qint64 size = QFileInfo(m_outputPath).size();
        if (size == m_shownSize) return;
        m_shownSize = size;
    }
    bool ok = false;
    QString text = readOutput(m_outputPath, &ok);
    if (!ok && running) return;
    // The final wording has a fixed order: a start failure first, then the no-output text, else
    // the output with the closing line. The closing line gets a line of its own, so a newline is
    // put in when the output does not end with one.
    if (!running) {
        if (!m_startFailure.isEmpty())
            text = m_startFailure;
        else if (text.isEmpty())
            text = QRV_Framework_GetString(kNoOutputText);
        else
            text += (text.endsWith(u'\n') ? QString() : QStringLiteral("\n")) +
                    QRV_Framework_GetString(kFinishedText);
    }
    response->setPlainText(text);
    // The newest lines in sight.
    if (QScrollBar* bar = response->verticalScrollBar()) bar->setValue(bar->maximum());
}

void ZQRDiagnosticHelpClass::didOperationFinished() {
    // A second call finds no process and returns, so one run gives one closing line and one
    // signal.
    if (!m_process) return;
    m_refresh->stop();
    QProcess* process = m_process;
    // Cleared before updateResponseList, which would otherwise take the program as running, skip
    // an unchanged file and add no closing line.
    m_process = nullptr;
    process->disconnect(this);
    // This method runs inside a signal of the process, so the object is deleted later by the event
    // loop and not under its own feet.
    process->deleteLater();
    // The last output is read after the program has ended, so that nothing it wrote is lost.
    updateResponseList();
    UpdateDiagnosticsPanelEntries(true);
    // Sent last: a receiver finds the final text shown, IsRunning false and the buttons enabled,
    // and may start the next run at once.
    emit operationFinished();
}

void ZQRDiagnosticHelpClass::UpdateDiagnosticsPanelEntries(bool enabled) {
    for (const QString& name : {kPingButton, kTracerouteButton})
        if (auto* button = ZQR_GUIObject<QWidget>(name)) button->setEnabled(enabled);
}

void ZQRDiagnosticHelpClass::ShowWarningWindow(int title, int message) {
    auto* sheet = ZQR_GUIObject<QWidget>(kSheet);
    if (!sheet) return;
    if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kSheetTitle))
        text->setString(QRV_Framework_GetString(title));
    if (auto* text = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kSheetText))
        text->setString(QRV_Framework_GetString(message));
    // The sheet also has buttons for yes and no questions; a plain notice leaves just OK and the
    // close button.
    for (const QString& name : {kSheetYes, kSheetNo})
        if (auto* button = ZQR_GUIObject<QWidget>(name)) button->hide();
    if (auto* ok = ZQR_GUIObject<QWidget>(kSheetOK)) ok->show();
    GrabExistingGUIObjects({kSheetOK, kSheetClose}, this);
    sheet->setProperty("ZQRSheetDelegate", QVariant::fromValue<QObject*>(this));
    sheet->setWindowModality(Qt::ApplicationModal);
    QWidget* window = nullptr;
    if (const QRV_Framework_ProjectRef project = QRV_Framework_Project::CurrentProject())
        window = project->QRV_Framework_Project_Get_MainWindow();
    // Without a current project, or with one that has no main window, the window is looked up by
    // its name.
    if (!window) window = ZQR_GUIObject<QWidget>(QStringLiteral("Main Window"));
    QRV_Framework_OpenOver(sheet, window);
    sheet->raise();
}

void ZQRDiagnosticHelpClass::SheetDidEnd(QWidget* sheet, int returnCode) {
    QRV_Log(QRV_Log_Calls, "%d", returnCode);
    if (sheet) sheet->hide();
}
