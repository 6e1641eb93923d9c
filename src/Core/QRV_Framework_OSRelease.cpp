/*
 * Reduces os-release text to one line naming the system and keeps that line for the life of the
 * process. The parser gathers the assignments into a table, unquoting each value, and picks the
 * name from it afterwards. The reading function tries two paths in order and stores the first
 * usable result in a static.
 */
#include "Core/QRV_Framework_OSRelease.h"

#include "Core/QRV_Framework_Log.h"
#include "Core/QRV_Framework_SystemVersion.h"
#include "Platform/Foundation/QRV_SystemPaths.h"

#include <QtCore/QFile>
#include <QtCore/QHash>

#include <mutex>

namespace {

// One value as the os-release format writes it (a shell-like assignment without expansions).
QString unquote(const QByteArray& raw) {
    const QByteArray value = raw.trimmed();
    // The size check keeps a lone quote from counting as both the opening and the closing one.
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
        return QString::fromUtf8(value.mid(1, value.size() - 2));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        QByteArray out;
        const QByteArray inner = value.mid(1, value.size() - 2);
        for (qsizetype i = 0; i < inner.size(); ++i) {
            // The inner text a\"b becomes a"b; a backslash at the very end has nothing to escape
            // and is kept.
            if (inner[i] == '\\' && i + 1 < inner.size()) ++i;
            out.append(inner[i]);
        }
        return QString::fromUtf8(out);
    }
    return QString::fromUtf8(value);
}

} // namespace

QString QRV_Framework_OSRelease_Parse(const QByteArray& text) {
    QHash<QByteArray, QString> fields;
    for (const QByteArray& rawLine : text.split('\n')) {
        const QByteArray line = rawLine.trimmed();
        if (line.isEmpty() || line.startsWith('#')) continue;
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0) continue;
        // A repeated key replaces the earlier value.
        fields.insert(line.left(equals).trimmed(), unquote(line.mid(equals + 1)).simplified());
    }
    const QString name = fields.value("NAME");
    const QString version = fields.value("VERSION_ID");
    if (name.isEmpty()) return fields.value("PRETTY_NAME");
    return version.isEmpty() ? name : name + QLatin1Char(' ') + version;
}

QString QRV_Framework_OperatingSystemText() {
    static QString text;
    static std::once_flag once;
    std::call_once(once, [] {
        for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
            QFile file(QRV_SystemPath(QString::fromLatin1(path)));
            if (!file.open(QIODevice::ReadOnly)) continue;
            // The file is a few hundred bytes; anything longer is not believed.
            text = QRV_Framework_OSRelease_Parse(file.read(64 * 1024));
            // A file that yields no name lets the next path be tried.
            if (!text.isEmpty()) return;
        }
        QRV_Log(QRV_Log_Trace, "No os-release: the kernel names the system");
        text = QRV_Framework_SystemVersion.VersionString;
    });
    return text;
}
