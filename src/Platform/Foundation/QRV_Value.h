// The one value type of the system: QVariant holding property-list kinds (QString, qint64/quint64/double/
// bool, QDateTime in UTC, QByteArray, QVariantList, QVariantMap), the null marker, or a reference to a
// live QRV_Object. Containers are values: copy-on-write and safe to hand to another thread.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>

// Base of every live object that other threads reach through storage or records (threads, locks,
// module instances, serial ports). Reference counted through std::shared_ptr.
class QRV_Object : public std::enable_shared_from_this<QRV_Object> {
public:
    virtual ~QRV_Object();
    // The text that "%@" renders for the object.
    virtual QString description() const;
};

using QRV_ObjectRef = std::shared_ptr<QRV_Object>;

// The null marker: a present value that stands for "nothing" (distinct from an absent value, which is an
// invalid QVariant).
struct QRV_Null {
    bool operator==(const QRV_Null&) const { return true; }
};

Q_DECLARE_METATYPE(QRV_Null)
Q_DECLARE_METATYPE(QRV_ObjectRef)

namespace QRV {

enum class Kind { Absent, Null, String, Number, Bool, Date, Data, Array, Dictionary, Object, Other };

Kind kindOf(const QVariant& value);

inline bool isAbsent(const QVariant& v) { return !v.isValid(); }
bool isNull(const QVariant& v);
bool isString(const QVariant& v);
// Numbers include booleans (a boolean number, as in a property list).
bool isNumber(const QVariant& v);
bool isBool(const QVariant& v);
bool isDate(const QVariant& v);
bool isData(const QVariant& v);
bool isArray(const QVariant& v);
bool isDictionary(const QVariant& v);
bool isObject(const QVariant& v);
// Whether the value (deeply) holds only property-list kinds and can therefore be saved.
bool isPropertyList(const QVariant& v);

QVariant null();
QVariant fromObject(const QRV_ObjectRef& object);
QRV_ObjectRef toObject(const QVariant& v);

template <class T>
std::shared_ptr<T> objectAs(const QVariant& v) {
    return std::dynamic_pointer_cast<T>(toObject(v));
}

template <class T>
QVariant wrap(const std::shared_ptr<T>& object) {
    return fromObject(std::static_pointer_cast<QRV_Object>(object));
}

// Numbers as the property-list kinds keep them.
inline QVariant number(int v) { return QVariant(qint64(v)); }
inline QVariant number(qint64 v) { return QVariant(v); }
inline QVariant number(quint64 v) { return QVariant(v); }
inline QVariant number(double v) { return QVariant(v); }
inline QVariant boolean(bool v) { return QVariant(v); }

// The one equality of the system: kinds are respected (numbers with numbers, 5 == 5.0 and YES == 1;
// text never equals a number; containers compare deeply; objects by identity; null equals null).
bool equal(const QVariant& a, const QVariant& b);

// Number readers: answer the fallback when the value is not a number (or a numeric string, where noted).
qint64 toInt64(const QVariant& v, qint64 fallback = 0);
double toDouble(const QVariant& v, double fallback = 0.0);
bool toBool(const QVariant& v, bool fallback = false);

// The description that "%@" renders: strings as they are, numbers in decimal, booleans as 1 and 0,
// dates as "yyyy-MM-dd HH:mm:ss +0000", data as "<0a0b0c0d 0e>", arrays as "(\n    a,\n    b\n)",
// dictionaries as "{\n    key = value;\n}", the null marker as "<null>", objects by their description().
QString description(const QVariant& v);

} // namespace QRV
