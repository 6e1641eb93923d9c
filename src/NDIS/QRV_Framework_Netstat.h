// The byte counter of one network interface: the interface's receive and transmit counters (sysfs, below
// the platform root) read when the counter starts and whenever the traffic is asked for.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <optional>

class QRV_Framework_Netstat {
public:
    explicit QRV_Framework_Netstat(QString interface);
    // {"BytesIn", "BytesOut" (since the counter started), "Start Time", "End Time"}; absent when the
    // interface has no counters.
    std::optional<QVariantMap> GetTraffic();
    void invalidate() { m_valid = false; }

private:
    struct Sample {
        quint64 in = 0, out = 0;
        QDateTime time;
    };
    std::optional<Sample> sample() const;

    QString m_interface;
    std::optional<Sample> m_first;
    bool m_valid = true;
};
