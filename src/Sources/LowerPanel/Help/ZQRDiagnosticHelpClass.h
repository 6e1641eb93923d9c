// The help panel's diagnostics page: the user types a host and presses Ping (five echo requests) or
// Traceroute. The system's program runs with an argument vector (never a shell), its output (standard
// output and error, so that "unknown host" shows too) goes to the user file "diagnostics.txt", and the
// page shows that file while it grows, at most ten times a second and once more when the program has
// ended, followed by a closing line (or a line saying there was no output). Only one program runs at a
// time: both buttons stay disabled until it has ended.
//
// A target is refused before anything runs when it is empty or begins with "-" (it would be read as an
// option), with the alert sheet of the main window.
//
// Main thread only; the program runs on its own and is watched through the event loop.
#pragma once

#include "Sources/ZQRPanelClass.h"

#include <QtCore/QPointer>
#include <QtCore/QProcess>
#include <QtCore/QStringList>

class QTimer;

class ZQRDiagnosticHelpClass : public ZQRPanelClass {
    Q_OBJECT
public:
    enum Operation { Ping, Traceroute };

    ZQRDiagnosticHelpClass();
    ~ZQRDiagnosticHelpClass() override;

    void GUIAction(QObject* sender) override;
    void doPingOperation() { Start(Ping); }
    void doTraceRouteOperation() { Start(Traceroute); }
    void UpdateDiagnosticsPanelEntries(bool enabled);
    void ShowWarningWindow(int title, int message);
    void SheetDidEnd(QWidget* sheet, int returnCode) override;

    // The program and arguments of an operation; a target that is no host name or address to hand over
    // (empty, or beginning with "-") gives an empty list.
    static QStringList CommandFor(Operation operation, const QString& target);
    bool IsRunning() const;

signals:
    // The program has ended and its last output is shown.
    void operationFinished();

private:
    void Start(Operation operation);
    void updateResponseList();
    void didOperationFinished();

    QPointer<QProcess> m_process;
    QTimer* m_refresh = nullptr;
    QString m_outputPath;
    qint64 m_shownSize = -1;
    QString m_startFailure;
};
