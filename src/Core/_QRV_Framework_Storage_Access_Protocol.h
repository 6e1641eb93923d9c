// The typed accessors that storage nodes and subscriptions share. Everything is built on three primitives
// of the implementing class (read, write, and its element lock); a subscription forwards them to its node
// and uses its element name where the key is null.
//
// Values: absent (an invalid QVariant) stands for nil. Setters take the value as a QVariant so that only an
// absent value removes an element (an empty text is a value). A null or empty key is a programming error on
// a node; on a subscription a null key means the subscription's element name.
//
// Typed getters expect their kind: a present value of another kind is a programming error, except on the
// preferences node "/User Defaults", whose values a user can edit by hand: there it is logged and read as
// absent.
#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <mutex>

class _QRV_Framework_Storage_Access_Protocol {
public:
    virtual ~_QRV_Framework_Storage_Access_Protocol();

    // The value or absent; on "/User Defaults" with the fallback to the bundle's "QRV Preferences Defaults"
    // unless forceReal is set.
    QVariant objectForKey(const QString& key = QString());
    QVariant objectForKey(const QString& key, bool forceReal);
    // Sets the value (absent removes the element) and notifies every subscriber, also when the value is
    // unchanged.
    void setObject(const QVariant& value, const QString& key = QString());
    void removeObjectForKey(const QString& key = QString());
    // A number made from a signed 32-bit integer.
    void setInteger(int value, const QString& key = QString());
    // The value's 32-bit integer value; 0 when absent.
    int integerForKey(const QString& key = QString());
    // A number (booleans are numbers); a present value that is not a number is a programming error.
    void setNumber(const QVariant& value, const QString& key = QString());
    QVariant numberForKey(const QString& key = QString());
    void setDouble(double value, const QString& key = QString());
    double doubleForKey(const QString& key = QString());
    // A text; a present value that is not a text is a programming error.
    void setString(const QVariant& value, const QString& key = QString());
    // The text, or a null QString when absent.
    QString stringForKey(const QString& key = QString());
    void setBool(bool value, const QString& key = QString());
    // Sets the value and answers YES only when it differs from boolForKey; else answers NO and notifies
    // nobody. The comparison and the change are one step under the element lock.
    bool setNewBool(bool value, const QString& key = QString());
    bool boolForKey(const QString& key, bool withDefault);
    bool boolForKey(const QString& key = QString());
    // Sets the element from the same key of the dictionary (removes it when the dictionary lacks it);
    // answers the value.
    QVariant setObject_fromDictionary(const QString& key, const QVariantMap& dictionary);
    // Copies the element into the same key of the dictionary, or removes the key there when the element
    // is absent; answers the value.
    QVariant putObject(const QString& key, QVariantMap& dictionary);

protected:
    // The key to use (validated: a bad key is a programming error).
    virtual QString _AccessKey(const QString& key) const = 0;
    virtual QVariant _AccessGet(const QString& key, bool forceReal) = 0;
    virtual void _AccessSet(const QVariant& value, const QString& key) = 0;
    virtual std::recursive_mutex& _AccessLock() = 0;
    // YES where values may come from outside (a hand-edited preference): a value of the wrong kind is then
    // logged and read as absent instead of being fatal.
    virtual bool _AccessToleratesForeignValues() const { return false; }

private:
    QVariant typedValue(const QString& key, bool number, const char* getter);
};
