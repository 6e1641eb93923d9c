#include "AT/DeviceRecord.h"

#include "Platform/Foundation/QRV_Format.h"

DeviceRecord::DeviceRecord(const QVariantMap& values) : m_values(values) {}

QVariant DeviceRecord::value(const QString& key) const {
    std::lock_guard lock(m_mutex);
    return m_values.value(key);
}

void DeviceRecord::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(m_mutex);
    if (value.isValid()) m_values.insert(key, value);
    else m_values.remove(key);
}

void DeviceRecord::removeValue(const QString& key) {
    std::lock_guard lock(m_mutex);
    m_values.remove(key);
}

QVariantMap DeviceRecord::values() const {
    std::lock_guard lock(m_mutex);
    return m_values;
}

QString DeviceRecord::description() const {
    const QVariantMap copy = values();
    QString out = QStringLiteral("<DeviceRecord {");
    for (auto it = copy.cbegin(); it != copy.cend(); ++it) {
        out += QStringLiteral("\n    ");
        out += it.key();
        out += QStringLiteral(" = ");
        // Live objects (the node, the threads) render by their own short descriptions, so the node that
        // refers back to this record does not expand it again.
        out += QRV::description(it.value());
        out += QLatin1Char(';');
    }
    out += QStringLiteral("\n}>");
    return out;
}
