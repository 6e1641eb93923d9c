/*
 * Keeps a watcher's part of the model description and evaluates the rules written in it.
 * QRV_Framework_Device_Init stores the elements and flattens their quirks into one table, which
 * CheckQuirk later searches by name. For a modem node the table comes from the node itself, not
 * from a watcher's m_quirks, so that path needs no watcher object. Port matching and the delays
 * are static and work only on the element, text or reader passed in.
 */
#include "Devices/QRV_Framework_Device_Base.h"

#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Log.h"
#include "AT/QRV_Framework_Modem.h"
#include "Text/QRV_Framework_StringToNumber.h"

#include <cmath>
#include <thread>

#include <fnmatch.h>

void QRV_Framework_Device_Base::QRV_Framework_Device_Init(QRV_Framework_XML_ElementRef usb,
                                                          QRV_Framework_Device_CommonRef common) {
    m_usb = std::move(usb);
    m_common = std::move(common);
    // Reads the members because the parameters have been moved from by now. Either owner may be
    // null: without a "USB" element the table still gets the quirks of the "Device" element.
    m_quirks = BuildQuirkTable(m_common ? m_common->Device() : nullptr, m_usb);
    m_eject = m_usb && m_usb->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("EjectCD")) ==
                           QLatin1String("yes");
}

QVariantMap QRV_Framework_Device_Base::BuildQuirkTable(const QRV_Framework_XML_ElementRef& device,
                                                       const QRV_Framework_XML_ElementRef& usb) {
    QVariantMap table;
    // The order decides who wins, since insert replaces an equal name. The whole element is
    // replaced: conditions of a device-level quirk are not merged into a USB-level one of the same
    // name.
    for (const auto& owner : {device, usb}) {
        if (!owner) continue;
        for (const auto& quirks : owner->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Quirks"))) {
            for (const auto& quirk : quirks->QRV_Framework_XML_Element_GetChildren()) {
                const QString name = quirk->QRV_Framework_XML_Element_Name();
                if (name.isEmpty()) continue; // a parsed element always has a name
                table.insert(name, QRV::wrap(quirk));
            }
        }
    }
    return table;
}

QRV_Framework_XML_ElementRef QRV_Framework_Device_Base::CheckQuirk(
    const QVariantMap& quirks, const QString& name, const std::function<QVariant(const QString&)>& modemValue) {
    const auto it = quirks.constFind(name);
    if (it == quirks.constEnd()) return nullptr;
    const auto quirk = QRV::objectAs<QRV_Framework_XML_Element>(it.value());
    // Table values must be wrapped XML elements, as BuildQuirkTable stores them.
    QRV_Assert(quirk != nullptr);
    const auto conditions = quirk->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Device"));
    if (conditions.empty()) return quirk;
    for (const auto& condition : conditions) {
        const QString key = condition->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Key"));
        const QString value = condition->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Value"));
        // An incomplete condition is passed over, not taken as true. A quirk whose conditions are
        // all incomplete therefore never applies, while one with no conditions at all does.
        if (key.isNull() || value.isNull()) continue;
        const QVariant actual = modemValue(key);
        // One matching condition is enough, and the comparison is exact, including case.
        if (QRV::isString(actual) && actual.toString() == value) return quirk;
    }
    return nullptr;
}

QRV_Framework_XML_ElementRef QRV_Framework_Device_Base::QRV_Framework_CheckQuirk_Device(
    const std::shared_ptr<QRV_Framework_Storage>& node, const QString& name) {
    // Without a node: the calling thread's current modem.
    const std::shared_ptr<QRV_Framework_Storage> modem = node ? node : QRV_Framework_GetModem();
    if (!modem) return nullptr;
    const QVariant table = modem->objectForKey(QStringLiteral("Modem Quirks"));
    if (QRV::isAbsent(table)) return nullptr;
    QRV_Assert(QRV::isDictionary(table));
    // Capturing the local by reference works because CheckQuirk calls the lookup only before it
    // returns and does not keep it.
    return CheckQuirk(table.toMap(), name, [&modem](const QString& key) { return modem->objectForKey(key); });
}

QRV_Framework_Device_Base::PortType QRV_Framework_Device_Base::MatchSerialPort(
    const QRV_Framework_XML_ElementRef& device, const PortPropertyReader& read) {
    if (!device) return PortUnidentified;
    for (const auto& port : device->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Port"))) {
        bool matched = false;
        for (const auto& match : port->QRV_Framework_XML_Element_GetChildren(QStringLiteral("Match"))) {
            const QString property = match->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Property"));
            const QString value = match->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Value"));
            if (property.isNull() || value.isNull()) continue;
            int levels = 0;
            const QString parentText = match->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Parent"));
            if (!parentText.isNull()) {
                const QVariant parent = QRV_Framework_StringToNumber(parentText);
                // A "Parent" that is no number or lies outside 0 to 64 discards this "Match"
                // alone; with "65" the loop goes on to the next "Match" of the same port.
                if (!QRV::isNumber(parent) || QRV::toInt64(parent) < 0 || QRV::toInt64(parent) > 64) continue;
                levels = int(QRV::toInt64(parent));
            }
            QRV_Log(1, "Checking for %@ on a level %d entry", property, levels);
            const QVariant actual = read(levels, property);
            if (QRV::isString(actual)) {
                // Both byte arrays need names, as fnmatch reads through pointers into them. It
                // answers 0 for a match, so the pattern "*modem*" accepts "USB Modem".
                const QByteArray pattern = value.toUtf8();
                const QByteArray text = actual.toString().toUtf8();
                matched = fnmatch(pattern.constData(), text.constData(), FNM_CASEFOLD) == 0;
            } else if (QRV::isNumber(actual) && !QRV::isBool(actual)) {
                const QVariant expected = QRV_Framework_StringToNumber(value);
                // Numbers are compared as integers and never as patterns, so a "Value" such as "*"
                // cannot match a numeric property. Booleans reach neither branch and leave the
                // port unmatched.
                matched = QRV::isNumber(expected) && QRV::toInt64(expected) == QRV::toInt64(actual);
            }
            if (matched) break;
        }
        if (!matched) continue;
        const QString type = port->QRV_Framework_XML_Element_GetAttributeValue(QStringLiteral("Type"));
        if (type.compare(QLatin1String("Application"), Qt::CaseInsensitive) == 0) return PortApplication;
        if (type.compare(QLatin1String("Modem"), Qt::CaseInsensitive) == 0) return PortModem;
        return PortUnidentified;
    }
    return PortUnidentified;
}

quint32 QRV_Framework_Device_Base::DelayMicroseconds(const QString& seconds) {
    bool ok = false;
    // Examples: "1.5" gives 1500000, "0.0000004" is cut to 0, and "5000" would be 5000000000 and
    // is held at 4294967295, about 71 minutes.
    const double value = seconds.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return 0;
    const double micro = std::trunc(value * 1000000.0);
    if (micro <= 0) return 0;
    // The limit has to come before the cast, because converting a double outside the range of
    // quint32 is undefined in C++. It also catches a product that overflowed to infinity.
    if (micro >= 4294967295.0) return 4294967295u;
    return quint32(micro);
}

void QRV_Framework_Device_Base::_QRV_Framework_XMLDelay(const QRV_Framework_XML_ElementRef& element,
                                                        const QString& attribute) {
    if (!element) return;
    const QString text = element->QRV_Framework_XML_Element_GetAttributeValue(attribute);
    if (text.isNull()) return;
    const quint32 micro = DelayMicroseconds(text);
    // This blocks the whole calling thread, including any event loop and timers it runs.
    if (micro) std::this_thread::sleep_for(std::chrono::microseconds(micro));
}

QString QRV_Framework_Device_Base::description() const {
    return QStringLiteral("<QRV_Framework_Device_Base %1>")
        .arg(m_common ? m_common->description() : QStringLiteral("(none)"));
}
