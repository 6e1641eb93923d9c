#include "NDIS/QRV_Framework_Netstat.h"

#include "Platform/Foundation/QRV_Clock.h"
#include "Platform/Foundation/QRV_SystemPaths.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QFile>

namespace {
std::optional<quint64> readCounter(const QString& interface, const char* name) {
    QFile file(QRV_SystemPath(
        QStringLiteral("/sys/class/net/%1/statistics/%2").arg(interface, QLatin1String(name))));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    bool ok = false;
    const quint64 value = file.readAll().trimmed().toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}
} // namespace

QRV_Framework_Netstat::QRV_Framework_Netstat(QString interface) : m_interface(std::move(interface)) {
    m_first = sample();
}

std::optional<QRV_Framework_Netstat::Sample> QRV_Framework_Netstat::sample() const {
    // An interface name never leaves its folder.
    if (m_interface.isEmpty() || m_interface.contains(QLatin1Char('/')) ||
        m_interface.startsWith(QLatin1Char('.')))
        return std::nullopt;
    const auto in = readCounter(m_interface, "rx_bytes");
    const auto out = readCounter(m_interface, "tx_bytes");
    if (!in || !out) return std::nullopt;
    return Sample{*in, *out, QRV_Clock::current().now()};
}

std::optional<QVariantMap> QRV_Framework_Netstat::GetTraffic() {
    if (!m_valid) return std::nullopt;
    if (!m_first) m_first = sample();
    const auto now = sample();
    if (!m_first || !now) return std::nullopt;
    // A counter that went backwards (the interface came back) starts again.
    if (now->in < m_first->in || now->out < m_first->out) m_first = now;
    return QVariantMap{{QStringLiteral("BytesIn"), QRV::number(quint64(now->in - m_first->in))},
                       {QStringLiteral("BytesOut"), QRV::number(quint64(now->out - m_first->out))},
                       {QStringLiteral("Start Time"), m_first->time},
                       {QStringLiteral("End Time"), now->time}};
}
