/*
 * Turns sort orders into short text and back, one at a time or as a list, with the list functions
 * building on the single ones.
 */
#include "Core/QRV_SortDescriptor.h"

namespace {
constexpr QChar kSeparator(0xFFFD);
}

QString QRV_SortDescriptor::QRV_framework_EncodeAsString() const {
    QString text;
    text.reserve(2 + m_key.size());
    text += m_ascending ? QLatin1Char('A') : QLatin1Char('D');
    text += QLatin1Char(':');
    text += m_key;
    return text;
}

std::optional<QRV_SortDescriptor> QRV_SortDescriptor::QRV_Framework_InitWithString(const QString& text) {
    // The length check keeps out an order without a key: "A:" has two characters and is refused.
    if (text.size() < 3 || text.at(1) != QLatin1Char(':')) return std::nullopt;
    if (text.at(0) == QLatin1Char('A')) return QRV_SortDescriptor(text.mid(2), true);
    if (text.at(0) == QLatin1Char('D')) return QRV_SortDescriptor(text.mid(2), false);
    return std::nullopt;
}

QString QRV_SortDescriptor::QRV_Framework_EncodeDescriptorArrayAsString(const QList<QRV_SortDescriptor>& list) {
    QString text;
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i > 0) text += kSeparator;
        text += list[i].QRV_framework_EncodeAsString();
    }
    return text;
}

std::optional<QList<QRV_SortDescriptor>>
QRV_SortDescriptor::QRV_Framework_DecodeDescriptorArrayFromString(const QString& text) {
    QList<QRV_SortDescriptor> list;
    // split() keeps empty pieces, so an empty text or a trailing separator yields a piece that
    // fails, and the whole list is given up.
    for (QStringView piece : QStringView(text).split(kSeparator)) {
        std::optional<QRV_SortDescriptor> order = QRV_Framework_InitWithString(piece.toString());
        if (!order) return std::nullopt;
        list.append(std::move(*order));
    }
    return list;
}
