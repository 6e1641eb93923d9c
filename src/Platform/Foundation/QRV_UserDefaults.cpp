#include "Platform/Foundation/QRV_UserDefaults.h"

#include "Platform/Foundation/QRV_AtomicFile.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_PlatformLog.h"
#include "Platform/Foundation/QRV_PropertyList.h"
#include "Platform/Foundation/QRV_UserDataFile.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

// The log reads the user defaults for its mask, so nothing here logs while the store's mutex is held or
// while standard() is being made: problems are collected and logged after unlocking.

namespace {

QString configFolder() {
    const QString xdg = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
    // A relative XDG_CONFIG_HOME is to be ignored.
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return QDir::cleanPath(xdg);
    return QDir::homePath() + QStringLiteral("/.config");
}

void logProblem(const QString& problem) {
    if (!problem.isEmpty()) QRV_PlatformLog(QRV_Log_Error, "%@", problem);
}

void logProblems(const QStringList& problems) {
    for (const QString& problem : problems)
        logProblem(problem);
}

} // namespace

QRV_UserDefaults& QRV_UserDefaults::standard() {
    // Made once and never destroyed, so that logging during the process's exit still finds it.
    static QRV_UserDefaults* const store = [] {
        QString identifier = QRV_Bundle::bundleIdentifier();
        if (identifier.isEmpty()) identifier = QStringLiteral("Ambrel");
        identifier.replace(QLatin1Char('/'), QLatin1Char('_'));
        const QVariant defaults = QRV_Bundle::infoValue(QStringLiteral("QRV Preferences Defaults"));
        return new QRV_UserDefaults(configFolder() + QLatin1Char('/') + identifier + QStringLiteral(".plist"),
                                    QRV::isDictionary(defaults) ? defaults.toMap() : QVariantMap(), Quiet{});
    }();
    static std::atomic<bool> reported{false};
    if (!reported.exchange(true)) logProblem(store->m_initialProblem);
    return *store;
}

QRV_UserDefaults::QRV_UserDefaults(QString filePath, QVariantMap fallback)
    : QRV_UserDefaults(std::move(filePath), std::move(fallback), Quiet{}) {
    logProblem(m_initialProblem);
    m_initialProblem.clear();
}

QRV_UserDefaults::QRV_UserDefaults(QString filePath, QVariantMap fallback, Quiet)
    : m_path(std::move(filePath)), m_fallback(std::move(fallback)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A write that was cut short (the process killed) leaves its temporary file beside the preferences.
    QRV_RemoveStaleTemporaries(m_path);
    m_initialProblem = loadLocked();
}

QString QRV_UserDefaults::loadLocked() const {
    m_values.clear();
    m_stamp = FileStamp();
    m_damaged = false;
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) != 0) {
        if (errno == ENOENT) return QString(); // never written yet
        return QStringLiteral("Unable to read the user defaults \"%1\": %2")
            .arg(m_path, QString::fromLocal8Bit(std::strerror(errno)));
    }
    m_stamp = FileStamp{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    QString error;
    const QVariant contents = QRV_PropertyList::readFile(m_path, &error);
    if (!contents.isValid()) {
        m_damaged = true;
        return QStringLiteral("Unable to read the user defaults \"%1\" (%2); using none").arg(m_path, error);
    }
    if (!QRV::isDictionary(contents)) {
        m_damaged = true;
        return QStringLiteral("The user defaults \"%1\" are not a dictionary; using none").arg(m_path);
    }
    m_values = contents.toMap();
    return QString();
}

bool QRV_UserDefaults::setAsideDamagedLocked(QString* problem) {
    if (!m_damaged) return true;
    int error = 0;
    const QString aside = QRV_UserDataFile::setAside(
        m_path, {m_path + QStringLiteral(".damaged-") + QRV_UserDataFile::stamp(true)}, &error);
    if (aside.isNull() && error != ENOENT) {
        *problem =
            QStringLiteral("Unable to set the damaged user defaults \"%1\" aside: %2; nothing is written")
                .arg(m_path, QString::fromLocal8Bit(std::strerror(error)));
        return false;
    }
    m_damaged = false;
    // ENOENT: another process set it aside (or replaced it) first.
    if (!aside.isNull())
        *problem =
            QStringLiteral("The damaged user defaults \"%1\" were set aside as \"%2\"").arg(m_path, aside);
    return true;
}

QString QRV_UserDefaults::refreshLocked() const {
    struct stat st {};
    FileStamp now;
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        now = FileStamp{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                        qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    if (now == m_stamp) return QString();
    return loadLocked();
}

bool QRV_UserDefaults::writeLocked(QStringList* problems) {
    // A damaged file holds settings the user may want back: never write over it.
    QString aside;
    const bool setAside = setAsideDamagedLocked(&aside);
    if (!aside.isEmpty()) problems->append(aside);
    if (!setAside) return false;
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath())) {
        problems->append(
            QStringLiteral("Unable to create \"%1\" for the user defaults").arg(info.absolutePath()));
        return false;
    }
    // The preferences are the user's own: readable by the user only.
    if (!QRV_PropertyList::writeFile(m_path, m_values, QRV_PropertyList::Format::XML, 0600)) {
        problems->append(QStringLiteral("Unable to write the user defaults \"%1\"").arg(m_path));
        return false;
    }
    struct stat st {};
    if (::stat(QFile::encodeName(m_path).constData(), &st) == 0)
        m_stamp = FileStamp{qint64(st.st_dev), qint64(st.st_ino), qint64(st.st_size),
                            qint64(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
    return true;
}

QVariant QRV_UserDefaults::objectForKey(const QString& key) const {
    QString problem;
    QVariant value;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        problem = refreshLocked();
        value = m_values.value(key);
        if (!value.isValid()) value = m_fallback.value(key);
    }
    logProblem(problem);
    return value;
}

QVariant QRV_UserDefaults::persistentObjectForKey(const QString& key) const {
    QString problem;
    QVariant value;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        problem = refreshLocked();
        value = m_values.value(key);
    }
    logProblem(problem);
    return value;
}

bool QRV_UserDefaults::hasUserValue(const QString& key) const {
    return persistentObjectForKey(key).isValid();
}

bool QRV_UserDefaults::setObject(const QVariant& value, const QString& key) {
    if (!value.isValid()) return removeObject(key);
    bool serialisable = false;
    if (QRV::isPropertyList(value))
        QRV_PropertyList::toData(value, QRV_PropertyList::Format::XML, &serialisable);
    if (!serialisable) {
        QRV_PlatformLog(QRV_Log_Error, "Not saved in the user defaults, not a property-list value: %@ = %@",
                        key, value);
        return false;
    }
    QString refreshProblem;
    QStringList writeProblems;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Another store or process may have written the file since: build on its version.
        refreshProblem = refreshLocked();
        m_values.insert(key, value);
        written = writeLocked(&writeProblems);
    }
    logProblem(refreshProblem);
    logProblems(writeProblems);
    return written;
}

bool QRV_UserDefaults::removeObject(const QString& key) {
    QString refreshProblem;
    QStringList writeProblems;
    bool written = true;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        refreshProblem = refreshLocked();
        if (m_values.remove(key) > 0) written = writeLocked(&writeProblems);
    }
    logProblem(refreshProblem);
    logProblems(writeProblems);
    return written;
}

QVariantMap QRV_UserDefaults::dictionaryRepresentation() const {
    QString problem;
    QVariantMap values;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        problem = refreshLocked();
        values = m_values;
    }
    logProblem(problem);
    return values;
}

void QRV_UserDefaults::setFallback(const QVariantMap& fallback) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fallback = fallback;
}

QVariantMap QRV_UserDefaults::fallback() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fallback;
}

void QRV_UserDefaults::reload() {
    QString problem;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        problem = loadLocked();
    }
    logProblem(problem);
}
