#include "Platform/UI/QRV_PlatformUI.h"

#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextStream>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

#include <atomic>
#include <mutex>

namespace {

std::mutex& uiSimLock() {
    static std::mutex lock;
    return lock;
}

QList<QUrl>& uiSimRecord() {
    static QList<QUrl> record;
    return record;
}

std::atomic<QRV_PlatformUI::NotOpenedHandler> notOpenedHandler{nullptr};

// Tests record links instead of opening them; a simulated run without the variable opens them.
bool recordsLinks() {
    return QRV_PlatformIsSim() && qEnvironmentVariableIsSet("QRV_SIM_OPENED_URLS");
}

void simRecordURL(const QUrl& url) {
    std::lock_guard<std::mutex> guard(uiSimLock());
    uiSimRecord().append(url);
    const QString path = qEnvironmentVariable("QRV_SIM_OPENED_URLS");
    if (path.isEmpty() || !QFileInfo(QFileInfo(path).absolutePath()).isDir()) return;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(url.toEncoded() + '\n');
}

bool haveDesktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

void notOpened(const QUrl& url) {
    if (url.isEmpty())
        QRV_PlatformLog(QRV_Log_Error, "No web browser could be started");
    else
        QRV_PlatformLog(QRV_Log_Error, "No web browser could open %@", url.toString());
    if (const QRV_PlatformUI::NotOpenedHandler handler = notOpenedHandler.load()) handler(url);
}

// Starts the program and watches it to its end: an opener that finds no browser says so only through its
// exit status (xdg-open answers 3 when it has no way to open the link, and waits for a browser it starts
// itself). False when it could not be started.
bool startOpener(const QString& program, const QStringList& arguments, const QUrl& url) {
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, url](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status == QProcess::NormalExit && exitCode == 0) return;
                         QRV_PlatformLog(QRV_Log_Error, "\"%@\" ended with %d", process->program(),
                                         status == QProcess::NormalExit ? exitCode : -1);
                         notOpened(url);
                     });
    process->start();
    if (process->waitForStarted(5000)) return true;
    QRV_PlatformLog(QRV_Log_Error, "\"%@\" could not be started: %@", program, process->errorString());
    process->disconnect();
    delete process;
    return false;
}

bool openWithDesktop(const QUrl& url) {
    if (!haveDesktop()) return false;
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!opener.isEmpty()) return startOpener(opener, {url.toString(QUrl::FullyEncoded)}, url);
    return QDesktopServices::openUrl(url);
}

// The Exec line of a desktop entry as an argument vector, its field codes (%u, %F, ...) left out. Only
// the [Desktop Entry] group counts; quoting follows the desktop entry rules closely enough for the
// browsers' own entries.
QStringList execArguments(const QString& desktopFile) {
    QFile file(desktopFile);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QTextStream in(&file);
    bool inMainGroup = false;
    QString exec;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inMainGroup = line == QLatin1String("[Desktop Entry]");
        } else if (inMainGroup && line.startsWith(QLatin1String("Exec="))) {
            exec = line.mid(5);
            break;
        }
    }
    QStringList arguments;
    for (const QString& argument : QProcess::splitCommand(exec)) {
        if (argument.size() == 2 && argument.startsWith(QLatin1Char('%'))) continue; // a field code
        QString plain = argument;
        plain.replace(QLatin1String("%%"), QLatin1String("%"));
        arguments << plain;
    }
    return arguments;
}

} // namespace

namespace QRV_PlatformUI {

bool openURL(const QUrl& url) {
    if (recordsLinks()) {
        simRecordURL(url);
        return true;
    }
    if (openWithDesktop(url)) return true;
    notOpened(url);
    return false;
}

namespace {

// The desktop's handler of http links is the default browser; it is started from its desktop entry with
// an argument vector, never through a shell.
bool startDefaultBrowser() {
    if (!haveDesktop()) return false;
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/http")});
    if (!query.waitForFinished(5000) || query.exitStatus() != QProcess::NormalExit || query.exitCode() != 0)
        return false;
    const QString desktopId = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (desktopId.isEmpty() || desktopId.contains(QLatin1Char('/'))) return false;
    const QString entry = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (entry.isEmpty()) return false;
    QStringList arguments = execArguments(entry);
    if (arguments.isEmpty()) return false;
    const QString program = arguments.takeFirst();
    return QProcess::startDetached(program, arguments);
}

} // namespace

bool openDefaultBrowser() {
    if (recordsLinks()) {
        simRecordURL(QUrl());
        return true;
    }
    if (startDefaultBrowser()) return true;
    notOpened(QUrl());
    return false;
}

void setNotOpenedHandler(NotOpenedHandler handler) {
    notOpenedHandler.store(handler);
}

QList<QUrl> simOpenedURLs() {
    std::lock_guard<std::mutex> guard(uiSimLock());
    return uiSimRecord();
}

void simClearOpenedURLs() {
    std::lock_guard<std::mutex> guard(uiSimLock());
    uiSimRecord().clear();
}

} // namespace QRV_PlatformUI
