// The simulated device tree: entries announced by a test or the scenario. Removing an entry removes its
// descendants first, as unplugging a USB device takes its interfaces, ports and media with it.
//
// Storage-mode modems: a switch rule says that a trigger (ejecting one of the device's media, setting
// "USBModemMode" to 1 on an entry below it, or the vendor's switch program) makes the storage-mode USB
// device leave and another set of entries (the modem-mode device with its interfaces and serial ports)
// arrive, as a real stick leaves the bus and comes back with a new product ID and address.
//
// The application process loads its tree from a JSON file (loadConfiguration); the format is in
// docs/modemsim.md.
#pragma once

#include "Platform/Devices/QRV_PlatformDevices.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

#include <map>
#include <mutex>
#include <vector>

class QObject;

class QRV_PlatformDevicesSim : public QRV_PlatformDevices {
public:
    QRV_PlatformDevicesSim();
    ~QRV_PlatformDevicesSim() override;

    QList<QRV_PlatformDeviceEntry> enumerate(const QStringList& subsystems) override;
    std::optional<QRV_PlatformDeviceEntry> entry(const QString& path) override;
    std::unique_ptr<Watch> watch(const QStringList& subsystems, Callback callback) override;
    // Removes the device's subtree and announces it again.
    bool reenumerate(const QString& path) override;
    // Records the eject (NO for a medium that is not in the tree) and applies an "Eject" rule of the
    // medium's USB device.
    bool eject(const QRV_PlatformDeviceEntry& medium) override;
    // Sets the property on the entry and records it (NO for an entry that is not in the tree); setting
    // "USBModemMode" to 1 applies a "USBModemMode" rule of the entry's USB device.
    bool setProperty(const QString& path, const QString& name, const QVariant& value) override;

    enum class Trigger { Eject, ModemModeProperty, VendorProgram };
    struct SwitchRule {
        Trigger trigger = Trigger::Eject;
        QString device;                          // path of the storage-mode USB device
        QList<QRV_PlatformDeviceEntry> comeBack; // announced after it left, parents first
    };
    // Adds a rule; each applies once (its device is gone afterwards).
    void addSwitchRule(const SwitchRule& rule);
    // Applies the rule of that trigger for the USB device: removes the device's subtree, then announces
    // the rule's entries. NO when no such rule is waiting.
    bool applySwitch(Trigger trigger, const QString& device);
    // Applies the device's "Switch HuaweiHTTP" rule.
    void vendorSwitchProgramStarted(const QString& usbDevice) override;
    // Re-enumerates the device as reenumerate does.
    void reenumeratedByService(const QString& usbDevice) override;

    // What was asked of the tree, in order: the ejected media's paths, the properties set.
    QStringList ejected() const;
    struct PropertySet {
        QString path;
        QString name;
        QVariant value;
    };
    QList<PropertySet> propertiesSet() const;

    // Entries and switch rules from a JSON document ({"Devices": [...], "Switch Rules": [...]}). Entries
    // that are malformed or whose parent is missing are skipped and named in *error; answers NO when the
    // document itself does not read.
    bool loadJson(const QByteArray& json, QString* error = nullptr);
    // The process's tree: the scenario file (QRV_SIM_SCENARIO) when it is such a JSON document with
    // "Devices", else $QRV_PLATFORM_ROOT/etc/qrv-sim/Devices.json when it exists.
    void loadConfiguration();
    static QString configurationPath();

    // Announces the entry (its parent must exist, or be empty). NO for a duplicate path or missing parent.
    bool add(const QRV_PlatformDeviceEntry& entry);
    // Removes the entry and its descendants, deepest first. NO when there is no such entry.
    bool remove(const QString& path);
    int reenumerateCount(const QString& path) const;

private:
    struct WatchState;
    class SimWatch;
    void announce(Action action, const QRV_PlatformDeviceEntry& entry);
    void removeLocked(const QString& path, QList<QRV_PlatformDeviceEntry>* removed);

    mutable std::mutex m_lock;
    std::vector<QRV_PlatformDeviceEntry> m_entries; // in order of arrival, parents first
    QHash<QString, qsizetype> m_index;               // path -> position in m_entries
    std::vector<std::shared_ptr<WatchState>> m_watches;
    std::map<QString, int> m_reenumerated;
    std::vector<SwitchRule> m_rules;
    QStringList m_ejected;
    QList<PropertySet> m_propertiesSet;
};
