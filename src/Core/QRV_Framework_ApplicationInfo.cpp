/*
 * Turns the bundle's information dictionary into one process-wide record and derives secret-store
 * service names from it. The init function must run before the record or a service name is used,
 * since until then the record holds only empty strings and zeros. Reading fills a local record,
 * notes each required key that is absent or of the wrong kind, and hands over both at the end.
 * Other code sees the process-wide record through a constant reference.
 */
#include "Core/QRV_Framework_ApplicationInfo.h"

#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "Platform/Foundation/QRV_Value.h"

#include <cmath>
#include <limits>

namespace {
QRV_Framework_ApplicationInfoRecord g_applicationInfo;

// The range is checked before the cast, because converting a NaN or an out-of-range double to an
// integer is undefined. Within the range the fraction is cut off towards zero: -3.7 gives -3.
qint32 clampToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<qint32>::max())) return std::numeric_limits<qint32>::max();
    if (value <= double(std::numeric_limits<qint32>::min())) return std::numeric_limits<qint32>::min();
    return qint32(value);
}

// A string's leading integer: blanks, an optional sign, digits; saturating like the system's reader.
qint32 leadingInteger(const QString& text) {
    int i = 0;
    const int n = text.size();
    while (i < n && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < n && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        value = value * 10 + (text.at(i).unicode() - '0');
        // Stops before a long row of digits can overflow the 64-bit value. The limit is one above
        // the largest 32-bit number, so that "-2147483648" is still read exactly; "9999999999"
        // leaves the loop here and is clamped to 2147483647.
        if (value > qint64(std::numeric_limits<qint32>::max()) + 1) break;
    }
    if (negative) value = -value;
    return clampToInt32(double(value));
}

// Treats an entry of another kind like a missing one: both give a null string.
QString stringEntry(const QVariantMap& info, const char* key) {
    const QVariant v = info.value(QLatin1String(key));
    return QRV::isString(v) ? v.toString() : QString();
}

// Tells a missing entry from an empty string, which counts as present.
bool hasString(const QVariantMap& info, const char* key) {
    return QRV::isString(info.value(QLatin1String(key)));
}
} // namespace

// Bound to the private record and not a copy, so it shows what the init function fills in later.
const QRV_Framework_ApplicationInfoRecord& QRV_Framework_ApplicationInfo = g_applicationInfo;
const char* const QRV_Framework_UnknownAppName = "Unknown QRV App";

qint32 QRV_Framework_ApplicationInfo_IntValue(const QVariant& value, bool* ok) {
    *ok = true;
    if (QRV::isBool(value)) return value.toBool() ? 1 : 0;
    if (QRV::isNumber(value)) return clampToInt32(value.toDouble());
    // Succeeds for any string: "abc" gives 0 with ok YES, so such an entry is not reported as
    // missing.
    if (QRV::isString(value)) return leadingInteger(value.toString());
    *ok = false;
    return 0;
}

bool QRV_Framework_ApplicationInfo_Read(const QVariantMap& info, QRV_Framework_ApplicationInfoRecord* record,
                                        QStringList* missing) {
    // Filled apart and assigned as a whole, so no earlier value of the caller's record survives: a
    // field that cannot be read ends up with its default.
    QRV_Framework_ApplicationInfoRecord r;
    QStringList absent;

    const bool hasDisplay = hasString(info, "CFBundleDisplayName");
    const bool hasName = hasString(info, "CFBundleName");
    r.DisplayName = stringEntry(info, "CFBundleDisplayName");
    r.BundleName = stringEntry(info, "CFBundleName");
    // The two names stand in for each other, and their absence is never reported. With only
    // CFBundleName "Foo", both become "Foo". An empty string counts as present and is kept.
    if (!hasDisplay && !hasName) {
        r.DisplayName = r.BundleName = QString::fromLatin1(QRV_Framework_UnknownAppName);
    } else if (!hasDisplay) {
        r.DisplayName = r.BundleName;
    } else if (!hasName) {
        r.BundleName = r.DisplayName;
    }

    if (hasString(info, "CFBundleIdentifier"))
        r.BundleIdentifier = stringEntry(info, "CFBundleIdentifier");
    else
        absent << QStringLiteral("CFBundleIdentifier");

    if (hasString(info, "QRV Build ID"))
        r.BuildID = stringEntry(info, "QRV Build ID");
    else
        absent << QStringLiteral("QRV Build ID");

    bool ok = false;
    r.ProductNumber =
        QRV_Framework_ApplicationInfo_IntValue(info.value(QStringLiteral("QRV UQE product")), &ok);
    if (!ok) absent << QStringLiteral("QRV UQE product");
    r.ReleaseNumber =
        QRV_Framework_ApplicationInfo_IntValue(info.value(QStringLiteral("QRV UQE release")), &ok);
    if (!ok) absent << QStringLiteral("QRV UQE release");

    // Only a real date is accepted, not a string that spells one; it is kept in UTC, whatever zone
    // the entry carries.
    const QVariant buildTime = info.value(QStringLiteral("QRV Build Time"));
    if (QRV::isDate(buildTime))
        r.BuildTime = buildTime.toDateTime().toUTC();
    else
        absent << QStringLiteral("QRV Build Time");

    *record = r;
    if (missing) *missing = absent;
    return absent.isEmpty();
}

bool _QRV_Framework_ApplicationInfo_Init() {
    // Passes no list, so the caller learns that a required key is missing but not which one; the
    // fields that could be read are filled all the same.
    return QRV_Framework_ApplicationInfo_Read(QRV_Bundle::infoDictionary(), &g_applicationInfo);
}

// Uses the record as it is at the time of the call. A change of the bundle name or product number
// changes the result, and items stored under the former name are then no longer found by it.
QString QRV_Framework_Keychain_MakeServiceName(const QString& name) {
    return QRV_Format("%@ (QRV %d) %@", g_applicationInfo.BundleName, g_applicationInfo.ProductNumber, name);
}
