#include "Devices/QRV_Framework_Device_Common.h"

#include "Platform/Foundation/QRV_Format.h"

#include <QtCore/QRegularExpression>

namespace {

// "10.5" as {10, 5}; anything else is not a version.
bool readSystemVersion(const QString& text, quint32* major, quint32* minor) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})\\.([0-9]{1,9})$"));
    const auto match = form.match(text);
    if (!match.hasMatch()) return false;
    *major = match.captured(1).toUInt();
    *minor = match.captured(2).toUInt();
    return true;
}

} // namespace

QRV_Framework_Device_Common::QRV_Framework_Device_Common(QRV_Framework_XML_ElementRef device, QVariantMap ndis,
                                                         quint32 major, quint32 minor)
    : m_device(std::move(device)), m_ndis(std::move(ndis)) {
    if (m_device) {
        m_storage = m_device->QRV_Framework_XML_Element_GetChild(QStringLiteral("Storage"));
        m_drivers = ChooseDrivers(m_device, major, minor);
    }
}

QRV_Framework_XML_ElementRef QRV_Framework_Device_Common::ChooseDrivers(const QRV_Framework_XML_ElementRef& device,
                                                                        quint32 major, quint32 minor) {
    QRV_Framework_XML_ElementRef choice;
    bool sawUnversioned = false;
    bool sawOlder = false;
    quint32 bestOlderMinor = 0;
    for (const auto& child : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Drivers"))) {
        const QString text = child->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("SystemVersion"));
        if (text.isNull()) {
            choice = child;
            sawUnversioned = true;
            continue;
        }
        quint32 childMajor = 0, childMinor = 0;
        if (!readSystemVersion(text, &childMajor, &childMinor)) continue;
        if (childMajor != major) continue;
        if (childMinor == minor) return child;
        if (childMinor < minor && !sawUnversioned && (!sawOlder || childMinor > bestOlderMinor)) {
            choice = child;
            sawOlder = true;
            bestOlderMinor = childMinor;
        }
    }
    return choice;
}

QString QRV_Framework_Device_Common::QRV_Framework_Device_Common_DriverDir() const {
    for (const auto& element : {m_drivers, m_device}) {
        if (!element) continue;
        const QString dir = element->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Directory"));
        if (!dir.isNull()) return dir;
    }
    if (m_device) {
        const QString name = m_device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name"));
        if (!name.isNull()) return name;
    }
    return QStringLiteral(".");
}

QString QRV_Framework_Device_Common::description() const {
    const QString name =
        m_device ? m_device->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Name")) : QString();
    return QStringLiteral("<QRV_Framework_Device_Common %1>").arg(name);
}
