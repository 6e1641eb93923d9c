// What every device watcher knows about the model it watches: its "USB" element (none for the port,
// storage and Ethernet watchers), the model's shared description data, its quirk table and its eject flag.
// Also the description-driven rules that only read elements: the quirk table and its lookup, serial-port
// role matching and the delay attributes.
#pragma once

#include "Devices/QRV_Framework_Device_Common.h"
#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

class QRV_Framework_Storage;
class QRV_Framework_Device_Base;
using QRV_Framework_Device_BaseRef = std::shared_ptr<QRV_Framework_Device_Base>;

class QRV_Framework_Device_Base : public QRV_Object {
public:
    // Serial-port roles, as the record keys "Application Port" and "Modem Port" name them.
    enum PortType { PortUnidentified = 0, PortApplication = 1, PortModem = 2 };

    QRV_Framework_Device_Base() = default;
    // The "USB" element or none, the common data or none; builds the quirk table and the eject flag.
    void QRV_Framework_Device_Init(QRV_Framework_XML_ElementRef usb, QRV_Framework_Device_CommonRef common);

    const QRV_Framework_Device_CommonRef& QRV_Framework_Device_GetCommon() const { return m_common; }
    // Quirk name to its element (wrapped); empty when the model has none.
    const QVariantMap& QRV_Framework_Device_GetQuirks() const { return m_quirks; }
    const QRV_Framework_XML_ElementRef& USB() const { return m_usb; }
    bool EjectFlag() const { return m_eject; }

    // The quirks of the "Device" element first, then those of the "USB" element, each child of a "Quirks"
    // element under its element name, a later one replacing an earlier one (so USB-level quirks win).
    static QVariantMap BuildQuirkTable(const QRV_Framework_XML_ElementRef& device,
                                       const QRV_Framework_XML_ElementRef& usb);

    // The quirk's element when it applies to a modem whose string elements the lookup answers: an entry
    // without "Device" children always applies; otherwise the first "Device" child with both "Key" and
    // "Value" whose "Value" equals the modem's string for "Key" makes it apply. No entry: nullptr.
    static QRV_Framework_XML_ElementRef CheckQuirk(const QVariantMap& quirks, const QString& name,
                                                   const std::function<QVariant(const QString&)>& modemValue);

    // The same for a modem node (nullptr: the calling thread's current modem), from its "Modem Quirks" (a
    // value there that is not text never matches).
    static QRV_Framework_XML_ElementRef QRV_Framework_CheckQuirk_Device(const std::shared_ptr<QRV_Framework_Storage>& modem,
                                                                        const QString& name);

    // Reads one registry property of the serial port's entry (levels = 0) or of an entry that many levels
    // above it; answers text, a number or absent.
    using PortPropertyReader = std::function<QVariant(int levels, const QString& property)>;

    // The role of a serial port by the model's "Port" elements in document order: a "Port" matches when
    // any of its "Match" elements holds (text: shell pattern without regard to case; number: equal to the
    // integer "Value"); the first matching "Port" decides alone, so one of an unknown type leaves the port
    // unidentified.
    static PortType MatchSerialPort(const QRV_Framework_XML_ElementRef& device, const PortPropertyReader& read);

    // Seconds in a delay attribute as whole microseconds, clamped to 0..4294967295; absent or unreadable
    // text gives 0.
    static quint32 DelayMicroseconds(const QString& seconds);
    // Sleeps the calling thread for the element's delay attribute; returns at once without one.
    static void _QRV_Framework_XMLDelay(const QRV_Framework_XML_ElementRef& element, const QString& attribute);

    QString description() const override;

private:
    QRV_Framework_XML_ElementRef m_usb;
    QRV_Framework_Device_CommonRef m_common;
    QVariantMap m_quirks;
    bool m_eject = false;
};
