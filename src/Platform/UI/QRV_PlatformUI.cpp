#include "Platform/UI/QRV_PlatformUI.h"

#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTextStream>
#include <QtGui/QDesktopServices>
#include <QtGui/QGuiApplication>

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

void simRecordURL(const QUrl& url) {
    std::lock_guard<std::mutex> guard(uiSimLock());
    uiSimRecord().append(url);
    const QString folder = QRV_SystemPath(QStringLiteral("/etc/qrv-sim"));
    if (!QFileInfo(folder).isDir()) return;
    QFile file(folder + QStringLiteral("/Opened URLs.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append)) file.write(url.toEncoded() + '\n');
}

bool haveDesktop() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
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
    if (QRV_PlatformIsSim()) {
        simRecordURL(url);
        return true;
    }
    if (!haveDesktop()) return false;
    return QDesktopServices::openUrl(url);
}

bool openDefaultBrowser() {
    if (QRV_PlatformIsSim()) {
        simRecordURL(QUrl());
        return true;
    }
    // The desktop's handler of http links is the default browser; it is started from its desktop entry
    // with an argument vector, never through a shell.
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

QList<QUrl> simOpenedURLs() {
    std::lock_guard<std::mutex> guard(uiSimLock());
    return uiSimRecord();
}

void simClearOpenedURLs() {
    std::lock_guard<std::mutex> guard(uiSimLock());
    uiSimRecord().clear();
}

} // namespace QRV_PlatformUI
