/*
 * Gives each serial port that appears below a described USB device a role and hands the port's
 * node to the USB watcher found in the record's "Instance", which may then start the modem. An
 * arrival runs in a fixed order: node name, watcher, pause, match, hand-over, progress report. The
 * record carries what is shared between calls: the mark of a pause already made, the key used in
 * logs and reports, and the path by which the device is looked up after the pause. A departure is
 * logged and reported and leaves the record as it was.
 */
#include "Devices/QRV_Framework_Device_Ports.h"

#include "Core/QRV_Framework_Log.h"
#include "Devices/QRV_Framework_Device_AppInfo.h"
#include "Devices/QRV_Framework_Device_USB.h"
#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_ClockTimer.h"

#include <algorithm>

namespace {

const QString kPortsDeviceKey = QStringLiteral("Key");
const QString kWaitPorts = QStringLiteral("WaitPorts");

// The "WaitPorts" pause of the record's driver set, once per record. Answers NO when the USB device left
// during the pause (its port is then not matched).
bool waitForPorts(const DeviceRecordRef& record, const QRV_Framework_Device_USBRef& watcher) {
    const auto common = watcher->QRV_Framework_Device_GetCommon();
    const QRV_Framework_XML_ElementRef drivers = common ? common->Drivers() : nullptr;
    if (!drivers || record->value(kWaitPorts).isValid()) return true;
    const QString text = drivers->QRV_Framework_XML_Element_GetAttributeValue(kWaitPorts);
    if (text.isNull()) return true;
    quint32 micro = QRV_Framework_Device_Base::DelayMicroseconds(text);
    // With 30.0 seconds the limit is 30,000,000, which fits a quint32; a text that comes to
    // 45,000,000 microseconds is logged and cut to that.
    const auto limit = quint32(QRV_Framework_Device_Ports::kMaxWaitPortsSeconds * 1000000.0);
    if (micro > limit) {
        QRV_Log(QRV_Log_Error, "WaitPorts %@ of device \"%@\" is cut to %g seconds", text,
                record->value(kPortsDeviceKey), QRV_Framework_Device_Ports::kMaxWaitPortsSeconds);
        micro = limit;
    }
    if (micro) {
        // Counted from here, before the log line that tells a watcher of the log the wait has begun.
        const qint64 from = QRV_Clock::current().monotonicMs();
        QRV_Log(QRV_Log_Trace, "Waiting %u microseconds for the ports of device \"%@\"", micro,
                record->value(kPortsDeviceKey));
        QRV_ClockTimer::sleepFor(micro, from);
    }
    // The mark lives in the record, so a device plugged in again, with a new record, pauses again.
    // A pause of zero sets it too.
    record->setValue(kWaitPorts, text);
    // The sleep held this thread, so the entries passed in may be out of date; the USB device is
    // looked up afresh by its path.
    const QString device = record->value(QStringLiteral("IOObject")).toString();
    if (!QRV_PlatformDevices::instance().entry(device)) {
        QRV_Log(QRV_Log_Trace, "Device \"%@\" left while waiting for its ports",
                record->value(kPortsDeviceKey));
        return false;
    }
    return true;
}

} // namespace

// A null element yields a null text, which matches neither name and gives 0.
int QRV_Framework_Device_Ports::QRV_Framework_Device_Port_Type(const QRV_Framework_XML_ElementRef& port) {
    const QString type =
        port ? port->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Type")) : QString();
    if (type.compare(QLatin1String("Application"), Qt::CaseInsensitive) == 0) return 1;
    if (type.compare(QLatin1String("Modem"), Qt::CaseInsensitive) == 0) return 2;
    return 0;
}

// LaunchModem tests the record for these same two texts, so they must change together.
QString QRV_Framework_Device_Ports::QRV_Framework_Device_Port_Key(int type) {
    if (type == 1) return QStringLiteral("Application Port");
    if (type == 2) return QStringLiteral("Modem Port");
    return QString();
}

void QRV_Framework_Device_Ports::QRV_Framework_Device_Publish(const QRV_PlatformDeviceEntry& port,
                                                              const DeviceRecordRef& record) {
    const QString callout = port.property(QStringLiteral("DEVNAME"));
    if (callout.isEmpty()) return;
    const auto watcher = QRV::objectAs<QRV_Framework_Device_USB>(record->value(QStringLiteral("Instance")));
    if (!watcher) return;
    if (!waitForPorts(record, watcher)) return;

    const auto common = watcher->QRV_Framework_Device_GetCommon();
    QRV_PlatformDevices& devices = QRV_PlatformDevices::instance();
    // The callback reads a property of an ancestor of the port. An invalid answer means that the
    // ancestor or the property is missing, which differs from a property that is present but
    // empty.
    const int role = QRV_Framework_Device_Base::MatchSerialPort(
        common ? common->Device() : nullptr, [&](int levels, const QString& property) -> QVariant {
            const auto entry = devices.ancestor(port, levels);
            if (!entry || !entry->properties.contains(property)) return QVariant();
            return entry->properties.value(property);
        });

    QVariantMap info{{kPortsDeviceKey, record->value(kPortsDeviceKey)}};
    // The role is passed on as a port type, so the two constants must stay equal to the 1 and 2
    // that QRV_Framework_Device_Port_Key takes.
    if (role == QRV_Framework_Device_Base::PortApplication || role == QRV_Framework_Device_Base::PortModem) {
        info.insert(QStringLiteral("Port Type"), QRV::number(role));
        QRV_Log(QRV_Log_Milestone, "Detected %s port \"%@\" on device: \"%@\"",
                role == QRV_Framework_Device_Base::PortApplication ? "application" : "modem", callout,
                record->value(kPortsDeviceKey));
        watcher->QRV_Framework_Device_AddSerialPort(callout, role, record);
    } else {
        QRV_Log(QRV_Log_Milestone, "Detected an unidentified port \"%@\" on device: \"%@\"", callout,
                record->value(kPortsDeviceKey));
    }
    // Sent after the hand-over, so a modem start comes before it. A report without "Port Type"
    // stands for an unidentified port.
    QRV_Framework_Device_AppInfo::ReportProgress(6, info);
}

void QRV_Framework_Device_Ports::QRV_Framework_Device_Terminate(const QRV_PlatformDeviceEntry&,
                                                                const DeviceRecordRef& record) {
    QRV_Log(QRV_Log_Milestone, "Lost BSD serial port on device: \"%@\"", record->value(kPortsDeviceKey));
    QRV_Framework_Device_AppInfo::ReportProgress(
        7, QVariantMap{{kPortsDeviceKey, record->value(kPortsDeviceKey)}});
}
