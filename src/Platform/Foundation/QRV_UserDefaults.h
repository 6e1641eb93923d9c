// The user defaults store: an XML property list "$XDG_CONFIG_HOME/<bundle identifier>.plist" (default
// ~/.config), written through at once (atomically), with the bundle's "QRV Preferences Defaults" as the
// fallback for keys the user never set. Thread-safe.
//
// A file that exists but cannot be read (damaged, not a dictionary) reads as empty and is reported once;
// before the first write replaces it, it is set aside as "<file>.damaged-<yyyyMMdd-HHmmss>" so that the
// user's settings can still be recovered by hand. Temporary files of interrupted writes are removed
// when the store is made.
#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <mutex>

class QRV_UserDefaults {
public:
    // The process-wide store for the main bundle's identifier.
    static QRV_UserDefaults& standard();

    // A store over an explicit file (tests, tools).
    explicit QRV_UserDefaults(QString filePath, QVariantMap fallback = {});

    QString filePath() const { return m_path; }

    // The user's value, else the fallback's, else absent.
    QVariant objectForKey(const QString& key) const;
    // Only the user's value (absent when the user never set it).
    QVariant persistentObjectForKey(const QString& key) const;
    bool hasUserValue(const QString& key) const;
    // Stores the value (a property-list kind) and writes the file; an absent value removes the key.
    // Answers whether the file was written.
    bool setObject(const QVariant& value, const QString& key);
    bool removeObject(const QString& key);
    QVariantMap dictionaryRepresentation() const;  // user values only

    void setFallback(const QVariantMap& fallback);
    QVariantMap fallback() const;

    // Re-reads the file (a hand-edited file is taken as it is; an unreadable one reads as empty).
    void reload();

private:
    // Identifies one version of the file on disk; a change means another store or process wrote it.
    struct FileStamp {
        qint64 device = -1, inode = -1, size = -1, modifiedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };
    struct Quiet {};
    QRV_UserDefaults(QString filePath, QVariantMap fallback, Quiet); // standard(): logs nothing while made

    bool writeLocked(QStringList* problems);
    // Re-reads the file when it changed on disk; answers a problem to log (after unlocking), if any.
    QString refreshLocked() const;
    QString loadLocked() const;

    // Moves a damaged file out of the way of the next write; answers false (with the problem) when it
    // is still there.
    bool setAsideDamagedLocked(QString* problem);

    QString m_path;
    mutable std::mutex m_mutex;
    mutable QVariantMap m_values;
    mutable FileStamp m_stamp;
    mutable bool m_damaged = false; // the file on disk (of m_stamp) exists but could not be read
    QVariantMap m_fallback;
    QString m_initialProblem;
};
