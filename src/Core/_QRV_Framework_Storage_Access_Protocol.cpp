/*
 * Typed getters and setters over a key-value store that is reached through a few access hooks. An
 * accessor, directly or through another one, maps its key with _AccessKey and then reads with
 * _AccessGet or writes with _AccessSet. The typed getters share typedValue, which checks the kind
 * of the stored value before they convert it.
 */
#include "Core/_QRV_Framework_Storage_Access_Protocol.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Platform/Foundation/QRV_Value.h"

_QRV_Framework_Storage_Access_Protocol::~_QRV_Framework_Storage_Access_Protocol() = default;

// Expects the caller's own key, since the mapping happens here. An absent value passes through
// unchecked, which lets each getter apply its own default; getter only names the caller in
// messages.
QVariant _QRV_Framework_Storage_Access_Protocol::typedValue(const QString& key, bool number, const char* getter) {
    const QString k = _AccessKey(key);
    const QVariant value = _AccessGet(k, false);
    if (!value.isValid()) return value;
    if (number ? QRV::isNumber(value) : QRV::isString(value)) return value;
    if (_AccessToleratesForeignValues()) {
        // A preference the user edited by hand: not ours to trust, so it reads as absent.
        QRV_Log(QRV_Log_Error, "%s: value of \"%@\" has the wrong type: %@", getter, k, value);
        return QVariant();
    }
    // Where foreign values are not tolerated, a wrong type is a programming error. No return
    // follows, so this call must not come back.
    QRV_Framework_Assert_Failed(_QRV_Framework_Text_AssertionFailed, __FILE__, __LINE__,
                                QVariant(QRV_Format("%s: %@ = %@", getter, k, value)));
}

QVariant _QRV_Framework_Storage_Access_Protocol::objectForKey(const QString& key) {
    return _AccessGet(_AccessKey(key), false);
}

QVariant _QRV_Framework_Storage_Access_Protocol::objectForKey(const QString& key, bool forceReal) {
    return _AccessGet(_AccessKey(key), forceReal);
}

void _QRV_Framework_Storage_Access_Protocol::setObject(const QVariant& value, const QString& key) {
    _AccessSet(value, _AccessKey(key));
}

void _QRV_Framework_Storage_Access_Protocol::removeObjectForKey(const QString& key) {
    _AccessSet(QVariant(), _AccessKey(key));
}

void _QRV_Framework_Storage_Access_Protocol::setInteger(int value, const QString& key) {
    _AccessSet(QRV::number(value), _AccessKey(key));
}

// For example, 4294967297 (2^32 + 1) reads as 1.
int _QRV_Framework_Storage_Access_Protocol::integerForKey(const QString& key) {
    // The low 32 bits, as a 32-bit integer value of a larger number is.
    return static_cast<int>(QRV::toInt64(typedValue(key, true, "integerForKey"), 0));
}

// An absent value is allowed and reaches _AccessSet just as removeObjectForKey sends it.
void _QRV_Framework_Storage_Access_Protocol::setNumber(const QVariant& value, const QString& key) {
    QRV_AssertObject(!value.isValid() || QRV::isNumber(value), value);
    _AccessSet(value, _AccessKey(key));
}

QVariant _QRV_Framework_Storage_Access_Protocol::numberForKey(const QString& key) {
    return typedValue(key, true, "numberForKey");
}

void _QRV_Framework_Storage_Access_Protocol::setDouble(double value, const QString& key) {
    _AccessSet(QRV::number(value), _AccessKey(key));
}

double _QRV_Framework_Storage_Access_Protocol::doubleForKey(const QString& key) {
    return QRV::toDouble(typedValue(key, true, "doubleForKey"), 0.0);
}

void _QRV_Framework_Storage_Access_Protocol::setString(const QVariant& value, const QString& key) {
    QRV_AssertObject(!value.isValid() || QRV::isString(value), value);
    _AccessSet(value, _AccessKey(key));
}

QString _QRV_Framework_Storage_Access_Protocol::stringForKey(const QString& key) {
    const QVariant value = typedValue(key, false, "stringForKey");
    return value.isValid() ? value.toString() : QString();
}

void _QRV_Framework_Storage_Access_Protocol::setBool(bool value, const QString& key) {
    _AccessSet(QRV::boolean(value), _AccessKey(key));
}

// The lock spans the comparison and the write, so of two threads setting the same new value only
// one is told YES. An absent value compares as NO: setting NO on a missing key writes nothing and
// answers NO.
bool _QRV_Framework_Storage_Access_Protocol::setNewBool(bool value, const QString& key) {
    std::lock_guard lock(_AccessLock());
    if (boolForKey(key) == value) return false;
    setBool(value, key);
    return true;
}

// Checked as a number, so a stored 0 or 1 is accepted as well as a boolean, while a string counts
// as the wrong type.
bool _QRV_Framework_Storage_Access_Protocol::boolForKey(const QString& key, bool withDefault) {
    const QVariant value = typedValue(key, true, "boolForKey");
    return value.isValid() ? QRV::toBool(value, withDefault) : withDefault;
}

bool _QRV_Framework_Storage_Access_Protocol::boolForKey(const QString& key) {
    return boolForKey(key, false);
}

// The dictionary is searched under the mapped key. If it has no such entry, the absent value is
// still written, as in a removal, so the store follows the dictionary.
QVariant _QRV_Framework_Storage_Access_Protocol::setObject_fromDictionary(const QString& key,
                                                                         const QVariantMap& dictionary) {
    const QString k = _AccessKey(key);
    const QVariant value = dictionary.value(k);
    _AccessSet(value, k);
    return value;
}

QVariant _QRV_Framework_Storage_Access_Protocol::putObject(const QString& key, QVariantMap& dictionary) {
    const QString k = _AccessKey(key);
    const QVariant value = _AccessGet(k, false);
    // Removing the entry keeps an old dictionary value from outliving the stored one.
    if (value.isValid()) dictionary.insert(k, value);
    else dictionary.remove(k);
    return value;
}
