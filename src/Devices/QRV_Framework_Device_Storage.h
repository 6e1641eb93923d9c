// The storage-media watcher: notices a storage medium of a described USB device (the virtual CD of a
// modem in storage mode, and the memory card some sticks show beside it) and triggers the switch into
// modem mode by the method the model's "Storage" element names. After a switch the device leaves the bus
// and comes back as another USB device, with a record of its own.
//
// A medium is a platform entry of subsystem "block"; only whole media (device type "disk") count, and a
// medium is a CD when its "ID_CDROM" property is "1". The devices thread delivers the media of described
// devices with their records; everything here runs on that thread, and the switching methods block it
// while they work.
//
// Linked devices ("Other" "Linked"): the switch waits for both media, keeping them in the record as
// "QRV CD Object" and "QRV Other Object", with "QRV Eject Timer" polling: once the CD is there the other
// medium has until the next firing (10 ms) to show up, else the CD is used. The wait is bounded: a
// device whose CD never shows up is given up after LinkedWaitLimitMs, and the wait ends as soon as the
// device has left (its record dropped, or its USB device gone from the tree).
#pragma once

#include "AT/DeviceRecord.h"
#include "Devices/QRV_Framework_Device_Base.h"
#include "Platform/Devices/QRV_PlatformDevices.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QRV_Framework_Device_Storage;
using QRV_Framework_Device_StorageRef = std::shared_ptr<QRV_Framework_Device_Storage>;

class QRV_Framework_Device_Storage : public QRV_Framework_Device_Base {
public:
    // How long a linked device may show its other medium without its CD before the wait is given up.
    static constexpr qint64 LinkedWaitLimitMs = 30 * 1000;
    // The wait's polling interval and the interval after the first firing.
    static constexpr qint64 FirstFiringMs = 10;
    static constexpr qint64 RepeatMs = 255 * 1000;
    // The longest "PreSwitchDelay" or "PostSwitchDelay" slept: the delay holds the devices thread, and
    // with it every other device and the end of the program.
    static constexpr double kMaxSwitchDelaySeconds = 30.0;

    // Makes the one watcher on first use and registers the "Storage" element of a described model (may
    // be null): CD media are watched once a model has "Type" "CD", other media once one also has
    // "Other" "Linked".
    static void QRV_Framework_Device_Storage_Init(const QRV_Framework_XML_ElementRef& storage);
    // Arms what the registered elements asked for (once); nothing without the watcher.
    static void QRV_Framework_Device_Storage_Start();
    static QRV_Framework_Device_StorageRef GlobalInstance();

    // A medium of a described device arrived / went away (nothing before the watcher is armed).
    static void QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
    static void QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);

    // Whether CD media / other media are watched (armed by QRV_Framework_Device_Storage_Start).
    bool WatchesCD() const { return m_cdArmed; }
    bool WatchesOther() const { return m_otherArmed; }

    // The medium kept in the record under "QRV CD Object" or "QRV Other Object", if any.
    static std::optional<QRV_PlatformDeviceEntry> KeptMedium(const DeviceRecordRef& record, const QString& key);

    // The steps, for the watcher itself and tests.
    static void MyEject(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);
    static void EjectStorage(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record, QVariantMap info);
    static void TryLinkedEject(const DeviceRecordRef& record, bool trial);

    // Forgets the watcher (tests only; a second watcher is otherwise a programming error).
    static void _Reset();

    QString description() const override;

private:
    QRV_Framework_Device_Storage();
    void RegisterNotification(const QRV_Framework_XML_ElementRef& storage);
    void Publish(const QRV_PlatformDeviceEntry& medium, const DeviceRecordRef& record);

    bool m_cdMade = false;
    bool m_otherMade = false;
    bool m_cdArmed = false;
    bool m_otherArmed = false;
};
