// The application information record: what the bundle's Info.plist says about this program. Filled once
// during start-up and read-only afterwards.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

struct QRV_Framework_ApplicationInfoRecord {
    QString DisplayName;      // "CFBundleDisplayName"
    QString BundleName;       // "CFBundleName"
    QString BundleIdentifier; // "CFBundleIdentifier" (required)
    QString BuildID;          // "QRV Build ID" (required; "DEBUG..." marks a debug build)
    qint32 ProductNumber = 0; // "QRV UQE product" (required; a number or a numeric string)
    qint32 ReleaseNumber = 0; // "QRV UQE release" (required; as above)
    QDateTime BuildTime;      // "QRV Build Time" (required; a date)
};

extern const QRV_Framework_ApplicationInfoRecord& QRV_Framework_ApplicationInfo;

// The name both names take when the information dictionary has neither.
extern const char* const QRV_Framework_UnknownAppName; // "Unknown QRV App"

// Reads an information dictionary into a record. Every field that can be read is filled, also when the
// answer is NO; missing (when given) receives the required keys that were absent or of the wrong kind.
bool QRV_Framework_ApplicationInfo_Read(const QVariantMap& info, QRV_Framework_ApplicationInfoRecord* record,
                                        QStringList* missing = nullptr);

// Fills the process-wide record from the main bundle's Info.plist; NO when a required key is missing.
bool _QRV_Framework_ApplicationInfo_Init();

// The integer value of an information entry the way the system reads it: a number (truncated and kept
// within 32 bits) or a string's leading integer ("42" and " 42abc" are 42, "abc" is 0). Absent (ok NO)
// for any other kind.
qint32 QRV_Framework_ApplicationInfo_IntValue(const QVariant& value, bool* ok);

// The service name of this program's items in the secret store: "<bundle name> (QRV <product>) <name>",
// so that the items of two products never meet.
QString QRV_Framework_Keychain_MakeServiceName(const QString& name);
