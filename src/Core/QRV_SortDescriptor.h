// One sort order over records: a key and a direction. Lists of them are kept as text in preferences
// ("D:Date" U+FFFD "A:Name").
#pragma once

#include <QtCore/QList>
#include <QtCore/QString>

#include <optional>

class QRV_SortDescriptor {
public:
    QRV_SortDescriptor(QString key, bool ascending) : m_key(std::move(key)), m_ascending(ascending) {}

    const QString& key() const { return m_key; }
    bool ascending() const { return m_ascending; }
    bool operator==(const QRV_SortDescriptor&) const = default;

    // "A:<key>" or "D:<key>".
    QString QRV_framework_EncodeAsString() const;
    // From such a text: at least 3 characters, 'A' or 'D' first, ':' second; anything else is no order.
    static std::optional<QRV_SortDescriptor> QRV_Framework_InitWithString(const QString& text);

    // The encodings in turn, separated by U+FFFD.
    static QString QRV_Framework_EncodeDescriptorArrayAsString(const QList<QRV_SortDescriptor>& list);
    // Splits at U+FFFD and decodes every piece; no list when any piece (an empty text included) fails.
    static std::optional<QList<QRV_SortDescriptor>> QRV_Framework_DecodeDescriptorArrayFromString(const QString& text);

private:
    QString m_key;
    bool m_ascending;
};
