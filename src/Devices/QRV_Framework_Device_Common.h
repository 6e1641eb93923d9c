// The shared description data of one modem model (one "Device" element of a "Devices.xml"): the element,
// its first "Storage" child, the "Drivers" set chosen for the running system version and the NDIS binding
// table of its file. Every USB watcher of the model holds the same object; nothing in it changes after
// start-up, so module threads may read it without a lock.
#pragma once

#include "Platform/Foundation/QRV_Value.h"
#include "TinyXML/QRV_Framework_XML_Element.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>

class QRV_Framework_Device_Common;
using QRV_Framework_Device_CommonRef = std::shared_ptr<QRV_Framework_Device_Common>;

class QRV_Framework_Device_Common : public QRV_Object {
public:
    // Keeps the element and the binding table (type name to {"Type", "Class"}), takes the first "Storage"
    // child and chooses the "Drivers" set for the system version given.
    QRV_Framework_Device_Common(QRV_Framework_XML_ElementRef device, QVariantMap ndis, quint32 major,
                                quint32 minor);

    // The "Drivers" child for a system major.minor: the first exact match; else the last child without
    // "SystemVersion"; else the newest older minor of the same major (the first of equals); else none.
    // A "SystemVersion" that is not two numbers with a point between them is ignored.
    static QRV_Framework_XML_ElementRef ChooseDrivers(const QRV_Framework_XML_ElementRef& device, quint32 major,
                                                      quint32 minor);

    // The driver folder name: the chosen set's "Directory", else the device's "Directory", else its
    // "Name", else ".".
    QString QRV_Framework_Device_Common_DriverDir() const;

    const QRV_Framework_XML_ElementRef& Device() const { return m_device; }
    const QRV_Framework_XML_ElementRef& Storage() const { return m_storage; }
    const QRV_Framework_XML_ElementRef& Drivers() const { return m_drivers; }
    const QVariantMap& NDIS() const { return m_ndis; }

    QString description() const override;

private:
    QRV_Framework_XML_ElementRef m_device;
    QRV_Framework_XML_ElementRef m_storage;
    QRV_Framework_XML_ElementRef m_drivers;
    QVariantMap m_ndis;
};
