// The readers of SMS PDU fields, working straight on octets they do not own: the decoder reads a PDU
// from the modem's own bytes without copying them into a bit buffer first, and the bit buffer's field
// readers read their bits through the same code. Bit order as in the bit buffer: bit i is bit (i mod 8)
// of octet (i div 8), values least significant bit first.
//
// Every reader answers nothing when its field runs past the end; modem input never reaches a fatal
// error here. Only misuse by the engine itself (a field read off an octet boundary, a bit read past the
// end without looking first) is fatal.
#pragma once

#include "Core/QRV_Framework_Assert.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QString>
#include <QtCore/QVariant>
#include <QtCore/QVariantMap>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

// A value moved into a QVariant. QVariant's own constructors copy a QString, QByteArray or dictionary,
// which raises and drops its shared reference count: two atomic operations per value of every record.
template <class T> QVariant QRV_Framework_SMS_VariantTaking(T&& value) {
    using Value = std::decay_t<T>;
    static_assert(!std::is_lvalue_reference_v<T>, "the value is moved from");
    QVariant variant{QMetaType::fromType<Value>()};
    variant.setValue(std::move(value)); // the variant holds a Value already: this moves into it
    return variant;
}

class QRV_Framework_SMS_PDUReader {
public:
    // What a text gives when it ends in an escape that waits for its code.
    enum class TrailingEscape {
        Undecodable, // nothing: names and addresses are whole texts
        Dropped,     // the text without the escape: user data, whose escape may go on in the next part
    };

    // The reference, part count and part number of a concatenation element.
    struct Concatenation {
        unsigned reference = 0;
        unsigned parts = 0;
        unsigned part = 0;
    };

    // Reads the first bitCount bits of the octets, starting at bitIndex.
    QRV_Framework_SMS_PDUReader(const quint8* octets, quint32 bitCount, quint32 bitIndex = 0);

    quint32 BitIndex() const { return m_bitIndex; }
    quint32 BitsLeft() const { return m_bitCount - m_bitIndex; }
    const quint8* Octets() const { return m_octets; }

    // The next n (at most 32) bits; reading past the end is a fatal error, so readers of outside data
    // check BitsLeft() first.
    inline quint32 ReadBits(unsigned n);
    // Moves on by n bits, which the caller has checked are there.
    void Skip(quint32 n);
    // The next count octets, or nothing (without moving) when fewer are left. On an octet boundary only.
    std::optional<QByteArray> ReadOctets(quint32 count);

    // An SMSAddress in the service-centre form (length in octets, type octet
    // included) or the TP form (length in semi-octets). Nothing for a field past the end or an extension
    // bit of 0. No service centre (length 0), a reserved type of number (7) and an alphanumeric text that
    // cannot be decoded give an empty dictionary, passed over by its length.
    std::optional<QVariantMap> ReadAddress(bool serviceCentre);
    // The 7-octet time stamp as an instant (UTC); a null date for the all-zero time stamp, which names no
    // time; nothing for a field out of range or past the end.
    std::optional<QDateTime> ReadTimestamp();
    // The SMSUserDataHeader, or nothing when an identifier or length octet lies past
    // the end. The concatenation element the header holds, if any, is also given back: the accepted 00,
    // else the accepted 08, as QRV_Framework_SMS_UDH_ConcatenationElement finds it.
    std::optional<QVariantMap> ReadUserdataHeader(std::optional<Concatenation>* concatenation = nullptr);
    // The text packed in the next `bits` bits (alphabet 0, 1 or 2), or nothing when the bits run past the
    // end, a UCS2 code unit is 0000, or (as the caller chooses) the text ends in an escape. The bits fewer
    // than one code are skipped.
    std::optional<QString> DecodeString(int alphabet, quint32 bits, TrailingEscape trailingEscape);

    // The concatenation element 00 (8-bit reference, 3 octets) or 08 (16-bit reference, 4 octets), or
    // nothing when the data is not one: another length, no parts, or a part number outside them.
    static std::optional<Concatenation> ConcatenationOf(unsigned identifier, const quint8* data,
                                                        quint32 length);

private:
    // The up to 64 bits from octet `first` on, the octets past the end read as 0.
    quint64 Load64(quint32 first) const;
    [[noreturn]] static void FailedBounds();

    const quint8* m_octets;
    quint32 m_bitCount;
    quint32 m_bitIndex;
};

inline QRV_Framework_SMS_PDUReader::QRV_Framework_SMS_PDUReader(const quint8* octets, quint32 bitCount,
                                                                quint32 bitIndex)
    : m_octets(octets), m_bitCount(bitCount), m_bitIndex(bitIndex) {
    if (bitIndex > bitCount) FailedBounds();
}

// The n bits lie in at most 5 octets, gathered into one word least significant octet first.
inline quint32 QRV_Framework_SMS_PDUReader::ReadBits(unsigned n) {
    if (n > 32 || n > BitsLeft()) FailedBounds();
    if (n == 0) return 0;
    const quint32 first = m_bitIndex >> 3;
    const unsigned offset = m_bitIndex & 7;
    const unsigned octets = (offset + n + 7) >> 3;
    quint64 word = 0;
    for (unsigned i = 0; i < octets; ++i)
        word |= quint64(m_octets[first + i]) << (8 * i);
    m_bitIndex += n;
    return quint32((word >> offset) & ((quint64(1) << n) - 1));
}

namespace QRV_Framework_SMS_DictionaryShape_Detail {

template <class T> struct IsOptional : std::false_type {};
template <class T> struct IsOptional<std::optional<T>> : std::true_type {};
template <class T> struct IsAlternative : std::false_type {};
template <class... T> struct IsAlternative<std::variant<T...>> : std::true_type {};

template <class T> bool isPresent(const T&) {
    return true;
}
template <class T> bool isPresent(const std::optional<T>& value) {
    return value.has_value();
}

// Builds a value in the storage of a null variant (a fresh node's): the null variant holds nothing to
// release, so it is built over instead of assigned. An assignment, a swap or a variant's move would copy
// a variant through memory just written in pieces, which the processor waits for.
// Texts, octets, dictionaries and objects are moved in (QVariant's constructors copy them, touching a
// shared reference count twice); numbers, dates and variants are built directly.
template <class T> void place(QVariant* slot, T&& value) {
    using Value = std::remove_cvref_t<T>;
    if constexpr (IsOptional<Value>::value) {
        place(slot, std::move(*value));
    } else if constexpr (IsAlternative<Value>::value) {
        std::visit([slot](auto&& alternative) { place(slot, std::move(alternative)); }, std::move(value));
    } else if constexpr (std::is_same_v<Value, QVariant> || std::is_same_v<Value, QDateTime> ||
                         std::is_arithmetic_v<Value>) {
        std::construct_at(slot, std::forward<T>(value));
    } else {
        static_assert(!std::is_lvalue_reference_v<T>, "the value is moved from");
        std::construct_at(slot, QMetaType::fromType<Value>());
        slot->setValue(std::move(value)); // the variant holds a Value already: this moves into it
    }
}

// Places the value at a position known only at run time.
template <class Values, std::size_t... I>
void placeAt(QVariant* slot, unsigned index, Values& values, std::index_sequence<I...>) {
    ((index == I ? place(slot, std::get<I>(std::move(values))) : void()), ...);
}

} // namespace QRV_Framework_SMS_DictionaryShape_Detail

// The keys of a kind of dictionary, made once into a finished map: a new dictionary copies that map's
// tree (no key compared, nothing rebalanced, the map sized at once) and builds the values in its nodes.
// Keys given as optional may be left out; a map is kept for every combination of them.
class QRV_Framework_SMS_DictionaryShape {
public:
    // The keys in the order their values will be given, the required ones first.
    QRV_Framework_SMS_DictionaryShape(std::initializer_list<QString> required,
                                      std::initializer_list<QString> optional = {});

    // A dictionary of the values, one per key in the order of the constructor (required, then optional).
    // An optional value is a std::optional: an empty one leaves its key out. Values are qint64, QDateTime,
    // QVariant, types moved into their variant (QString, QByteArray, QVariantMap, QRV_ObjectRef), or a
    // std::variant of those.
    template <class... Values> QVariantMap make(Values&&... values) const;

private:
    struct Map {
        // Every key of the combination, with null values. A plain map, not a shared dictionary: each copy
        // is made from it without touching a reference count that all threads would share.
        std::map<QString, QVariant> keys;
        std::vector<quint8> values; // for each key in the map's order, the index of its value
    };
    quint32 m_required = 0;
    quint32 m_optional = 0;
    std::vector<Map> m_maps; // by the optional keys present, bit i for optional key i
};

template <class... Values> QVariantMap QRV_Framework_SMS_DictionaryShape::make(Values&&... values) const {
    namespace Detail = QRV_Framework_SMS_DictionaryShape_Detail;
    QRV_Assert(sizeof...(Values) == m_required + m_optional);
    quint32 present = 0;
    quint32 position = 0;
    (
        [&](const auto& value) {
            if (position >= m_required && Detail::isPresent(value)) present |= 1u << (position - m_required);
            ++position;
        }(values),
        ...);
    const Map& shape = m_maps[present];
    std::map<QString, QVariant> entries(shape.keys);
    auto refs = std::forward_as_tuple(std::forward<Values>(values)...);
    const quint8* index = shape.values.data();
    for (auto& entry : entries)
        Detail::placeAt(&entry.second, *index++, refs, std::index_sequence_for<Values...>());
    return QVariantMap(std::move(entries));
}

// A dictionary built in one pass when its keys are not known beforehand: entries given in key order go
// in at the end without a search. An entry given again replaces the earlier one. Values as for
// QRV_Framework_SMS_DictionaryShape::make.
class QRV_Framework_SMS_DictionaryBuilder {
public:
    template <class T> void add(const QString& key, T&& value) {
        const std::size_t size = m_entries.size();
        const auto entry = m_entries.try_emplace(m_entries.end(), key);
        if (m_entries.size() == size) entry->second = QVariant();
        QRV_Framework_SMS_DictionaryShape_Detail::place(&entry->second, std::forward<T>(value));
    }
    QVariantMap take() { return QVariantMap(std::move(m_entries)); }

private:
    std::map<QString, QVariant> m_entries;
};
