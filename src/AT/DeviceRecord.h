// The record of one plugged USB device instance, from its arrival to its removal: a dictionary of
// named values that the device watcher, the modem start, the modem thread and its module threads share
// and change in place, so it is an object of its own with its own lock, held by reference. The modem
// node refers to it as "Modem Device".
//
// Keys the AT engine uses: "Key" (the instance key, the modem thread's log name), "Application Port" and
// "Modem Port" (serial-port paths), "Modem ID" (the modem node's path), "Modem Storage" (the modem node),
// "Modem Thread" (written by the modem thread) and "Per Device Threads" (the module threads).
#pragma once

#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <mutex>

class DeviceRecord : public QRV_Object {
public:
    explicit DeviceRecord(const QVariantMap& values = QVariantMap());

    // The value, or absent.
    QVariant value(const QString& key) const;
    // Sets the value; an absent value removes the key.
    void setValue(const QString& key, const QVariant& value);
    void removeValue(const QString& key);
    // A copy of every value.
    QVariantMap values() const;

    // The record's "Mutex": held around a read-modify-write of a value (the list of per-device threads).
    std::recursive_mutex& Mutex() const { return m_mutex; }

    QString description() const override;

private:
    mutable std::recursive_mutex m_mutex;
    QVariantMap m_values;
};

using DeviceRecordRef = std::shared_ptr<DeviceRecord>;
