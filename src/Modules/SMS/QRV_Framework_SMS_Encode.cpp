#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include "Core/QRV_Framework_Assert.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Text/QRV_Framework_Alphabet.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

namespace {

constexpr int GSMSinglePart = 160;           // septets
constexpr int GSMEachPart = 153;             // septets, with the 6-octet concatenation header
constexpr int UCS2SinglePart = 70;           // code units
constexpr int UCS2EachPart = 67;             // code units, with the header
constexpr int MaxParts = 255;                // the header counts parts in one octet
constexpr int ConcatenationHeaderOctets = 6; // 05 00 03 reference parts part

std::atomic<bool> QRV_Framework_Option_SMS_PreferShortEncoding{false};

struct ConcatenatedSMSStore {
    std::mutex lock;
    std::function<QVariantMap()> read;
    std::function<void(const QVariantMap&)> write;
    QVariantMap inMemory;
};
ConcatenatedSMSStore& concatenatedSMSStore() {
    static ConcatenatedSMSStore store;
    return store;
}

// A text as the encoder sends it: the alphabet, the units (septets for GSM, the text itself for UCS2) and
// where the parts begin. An empty text is one empty part.
struct Encoding {
    int alphabet = QRV_Framework_Alphabet_GSM;
    bool compatibility = false;
    QString text;
    QByteArray septets;
    std::vector<qsizetype> cuts; // part i is [cuts[i], cuts[i + 1])

    int parts() const { return int(cuts.size()) - 1; }
};

// Cuts `total` units into parts: all in one when they fit `single` (none is one empty part), otherwise
// greedily into parts of at most `multi` units, never between the two units that `pairAt` reports (an escape
// and its code, a surrogate pair). Greedy cutting needs the fewest parts when every item is one or two units.
// Answers false for more than MaxParts parts.
template <class PairAt>
bool cutParts(qsizetype total, qsizetype single, qsizetype multi, PairAt pairAt,
              std::vector<qsizetype>& cuts) {
    cuts.clear();
    cuts.push_back(0);
    if (total <= single) {
        cuts.push_back(total);
        return true;
    }
    qsizetype start = 0;
    qsizetype i = 0;
    while (i < total) {
        const qsizetype size = pairAt(i) ? 2 : 1;
        if (i + size - start > multi) {
            cuts.push_back(i);
            if (int(cuts.size()) - 1 > MaxParts) return false;
            start = i;
        }
        i += size;
    }
    cuts.push_back(total);
    return int(cuts.size()) - 1 <= MaxParts;
}

// EncodeToGSM: the septets of the text (an extension character as the escape and its code), or false
// when a character has no GSM code.
bool EncodeToGSM(const QString& text, QByteArray& septets) {
    septets.resize(text.size() * 2);
    char* out = septets.data();
    qsizetype count = 0;
    for (QChar c : text) {
        const int code = QRV_Framework_Alphabet_EncodeGSM(c.unicode());
        if (code < 0) return false;
        if (code > 0x7F) out[count++] = char(QRV_Framework_GSM_Escape);
        out[count++] = char(code & 0x7F);
    }
    septets.resize(count);
    return true;
}

bool countGSM(const QString& text, QByteArray& septets, std::vector<qsizetype>& cuts) {
    if (!EncodeToGSM(text, septets)) return false;
    const char* data = septets.constData();
    const qsizetype total = septets.size();
    return cutParts(
        total, GSMSinglePart, GSMEachPart,
        [&](qsizetype i) { return data[i] == char(QRV_Framework_GSM_Escape) && i + 1 < total; }, cuts);
}

// CountUCS2: UTF-16 code units, a character outside the 16-bit range as its surrogate pair, which stays
// in one part. A surrogate without its partner cannot be sent.
bool CountUCS2(const QString& text, std::vector<qsizetype>& cuts) {
    const QChar* data = text.constData();
    const qsizetype total = text.size();
    for (qsizetype i = 0; i < total; ++i) {
        if (data[i].isHighSurrogate() && i + 1 < total && data[i + 1].isLowSurrogate())
            ++i;
        else if (data[i].isSurrogate())
            return false;
    }
    return cutParts(
        total, UCS2SinglePart, UCS2EachPart,
        [&](qsizetype i) {
            return data[i].isHighSurrogate() && i + 1 < total && data[i + 1].isLowSurrogate();
        },
        cuts);
}

// Whether part count a is at most b, where -1 (cannot be sent) is the largest.
bool atMost(int a, int b) {
    return a != -1 && (b == -1 || a <= b);
}

// CountParts: the alphabet that needs the fewest parts, GSM when it ties; with the option "Prefer short"
// (or when UCS2 cannot carry the text) also the compatibility form of the text. Nothing when the text
// cannot be encoded at all.
std::optional<Encoding> CountParts(const QVariant& userData) {
    Encoding gsm;
    if (QRV::isAbsent(userData)) {
        gsm.cuts = {0, 0};
        return gsm;
    }
    if (!QRV::isString(userData)) return std::nullopt; // octets, not characters
    const QString original = userData.toString();
    if (original.isEmpty()) {
        gsm.cuts = {0, 0};
        return gsm;
    }

    gsm.text = original.normalized(QString::NormalizationForm_C);
    Encoding ucs2;
    ucs2.alphabet = QRV_Framework_Alphabet_UCS2;
    ucs2.text = gsm.text;
    const int g = countGSM(gsm.text, gsm.septets, gsm.cuts) ? gsm.parts() : -1;
    const int u = CountUCS2(ucs2.text, ucs2.cuts) ? ucs2.parts() : -1;
    if (atMost(g, u)) return gsm;

    if (QRV_Framework_SMS_PreferShortEncoding() || u == -1) {
        Encoding compatible;
        compatible.compatibility = true;
        compatible.text = original.normalized(QString::NormalizationForm_KC);
        const int k =
            countGSM(compatible.text, compatible.septets, compatible.cuts) ? compatible.parts() : -1;
        if (k != -1 && (u == -1 || k < u)) return compatible;
        if (u == -1) {
            compatible.alphabet = QRV_Framework_Alphabet_UCS2;
            compatible.septets.clear();
            if (!CountUCS2(compatible.text, compatible.cuts)) return std::nullopt;
            return compatible;
        }
    }
    return ucs2;
}

// GetSMSID: the next concatenation reference for the destination, counted per destination number.
unsigned GetSMSID(const QVariantMap& destination) {
    ConcatenatedSMSStore& store = concatenatedSMSStore();
    std::lock_guard<std::mutex> locked(store.lock);
    QVariantMap references = store.read ? store.read() : store.inMemory;
    const QString key = destination.value(QRV_Framework_SMS_Address_Number_Key).toString();
    const unsigned reference = unsigned(QRV::toInt64(references.value(key), 0)) & 0xFF;
    references.insert(key, qint64((reference + 1) % 256));
    if (store.write)
        store.write(references);
    else
        store.inMemory = references;
    return reference;
}

// CreatePDUHeader: the SMS-SUBMIT octets up to TP-UDL, or nothing when the number cannot be encoded.
std::optional<QByteArray> CreatePDUHeader(const QVariantMap& destination, int alphabet, bool severalParts,
                                          bool requestStatusReports) {
    QByteArray number;
    if (QRV_Framework_SMS_EncodeNumber(destination, number) == 0) return std::nullopt;
    QByteArray header;
    header.reserve(number.size() + 5);
    // TP-MTI 01 (SMS-SUBMIT); no validity period; TP-SRR and TP-UDHI as needed.
    header.append(char(0x01 | (requestStatusReports ? 0x20 : 0) | (severalParts ? 0x40 : 0)));
    header.append(char(0x00)); // TP-MR: the modem assigns the reference
    header.append(number);
    header.append(char(0x00)); // TP-PID
    header.append(char(alphabet == QRV_Framework_Alphabet_UCS2 ? 0x08 : 0x00));
    return header;
}

// CreateParts: one PDU per part behind the given header octets.
QVariantList CreateParts(const Encoding& encoding, const QByteArray& header, unsigned reference) {
    QVariantList pdus;
    const int parts = encoding.parts();
    pdus.reserve(parts);
    const int headerOctets = parts > 1 ? ConcatenationHeaderOctets : 0;
    const QChar* units = encoding.text.constData();
    const char* septets = encoding.septets.constData();
    QRV_Framework_SMS_BitBuffer buffer(2048);
    for (int part = 0; part < parts; ++part) {
        const qsizetype begin = encoding.cuts[size_t(part)];
        const qsizetype count = encoding.cuts[size_t(part) + 1] - begin;
        buffer.QRV_Framework_SMS_BitBuffer_Clear();
        for (char octet : header)
            buffer.QRV_Framework_SMS_BitBuffer_WriteBits(8, quint8(octet));
        const bool gsm = encoding.alphabet == QRV_Framework_Alphabet_GSM;
        const qsizetype userDataLength = gsm ? (8 * headerOctets + 6) / 7 + count : headerOctets + 2 * count;
        buffer.QRV_Framework_SMS_BitBuffer_WriteBits(8, quint32(userDataLength));
        if (headerOctets != 0) {
            for (quint32 octet : {0x05u, 0x00u, 0x03u, reference, unsigned(parts), unsigned(part + 1)})
                buffer.QRV_Framework_SMS_BitBuffer_WriteBits(8, octet);
            // The text starts on a septet boundary of the user data (one fill bit after 6 octets).
            if (gsm) {
                const int headerSeptets = (8 * headerOctets + 6) / 7;
                buffer.QRV_Framework_SMS_BitBuffer_WriteBits(unsigned(headerSeptets * 7 - 8 * headerOctets),
                                                             0);
            }
        }
        if (gsm) {
            for (qsizetype i = 0; i < count; ++i)
                buffer.QRV_Framework_SMS_BitBuffer_WriteBits(7, quint8(septets[begin + i]));
        } else {
            for (qsizetype i = 0; i < count; ++i) {
                const char16_t unit = units[begin + i].unicode();
                buffer.QRV_Framework_SMS_BitBuffer_WriteBits(8, unit >> 8);
                buffer.QRV_Framework_SMS_BitBuffer_WriteBits(8, unit & 0xFF);
            }
        }
        buffer.QRV_Framework_SMS_BitBuffer_Fill(8);
        pdus.append(buffer.BitData());
    }
    return pdus;
}

} // namespace

void QRV_Framework_SMS_SetPreferShortEncoding(bool preferShort) {
    QRV_Framework_Option_SMS_PreferShortEncoding.store(preferShort);
}

bool QRV_Framework_SMS_PreferShortEncoding() {
    return QRV_Framework_Option_SMS_PreferShortEncoding.load();
}

void QRV_Framework_SMS_SetConcatenatedSMSStore(std::function<QVariantMap()> read,
                                               std::function<void(const QVariantMap&)> write) {
    QRV_Assert(bool(read) == bool(write));
    ConcatenatedSMSStore& store = concatenatedSMSStore();
    std::lock_guard<std::mutex> locked(store.lock);
    store.read = std::move(read);
    store.write = std::move(write);
    store.inMemory.clear();
}

int QRV_Framework_SMS_EncodeNumber(const QVariantMap& address, QByteArray& octets) {
    const QVariant value = address.value(QRV_Framework_SMS_Address_Number_Key);
    if (!QRV::isString(value)) return 0;
    const QString number = value.toString();
    constexpr int MaxDigits = 20;
    quint8 digits[MaxDigits];
    int count = 0;
    bool international = false;
    bool decimal = false;
    for (qsizetype i = 0; i < number.size(); ++i) {
        const char16_t c = number.at(i).unicode();
        if (c == u'+' && i == 0) {
            international = true;
            continue;
        }
        const char* found =
            c != 0 && c < 0x80 ? std::strchr(QRV_Framework_SMS_AddressCharacters, char(c)) : nullptr;
        if (!found || count == MaxDigits) return 0;
        digits[count] = quint8(found - QRV_Framework_SMS_AddressCharacters);
        decimal = decimal || digits[count] < 10;
        ++count;
    }
    if (!decimal) return 0;
    octets.resize(2 + (count + 1) / 2);
    octets[0] = char(count);
    octets[1] = char(international ? 0x91 : 0x81); // type of number 1 or 0, numbering plan 1
    for (int i = 0; i < count; i += 2) {
        const quint8 high = i + 1 < count ? digits[i + 1] : 0x0F;
        octets[2 + i / 2] = char(high << 4 | digits[i]);
    }
    return int(octets.size());
}

bool QRV_Framework_SMS_GetEncodeInfo(const QVariantMap& message, SMSEncodeInfo& info) {
    const std::optional<Encoding> encoding = CountParts(message.value(QRV_Framework_SMS_UserData_Key));
    if (!encoding) return false;
    const quint32 parts = quint32(encoding->parts());
    const bool gsm = encoding->alphabet == QRV_Framework_Alphabet_GSM;
    info.parts = parts;
    info.alphabet = encoding->alphabet;
    info.compatibility = encoding->compatibility ? 1 : 0;
    info.capacity =
        parts == 1 ? (gsm ? GSMSinglePart : UCS2SinglePart) : parts * (gsm ? GSMEachPart : UCS2EachPart);
    info.length = quint32(encoding->text.size());
    return true;
}

bool QRV_Framework_SMS_Encode(QVariantMap& message, bool requestStatusReports) {
    if (message.contains(QRV_Framework_SMS_SendParts_Key)) return true;

    QVariantList recipients;
    if (message.contains(QRV_Framework_SMS_DestinationAddresses_Key)) {
        const QVariant list = message.value(QRV_Framework_SMS_DestinationAddresses_Key);
        if (!QRV::isArray(list)) return false;
        recipients = list.toList();
    } else if (message.contains(QRV_Framework_SMS_DestinationAddress_Key)) {
        recipients.append(message.value(QRV_Framework_SMS_DestinationAddress_Key));
    }
    if (recipients.isEmpty()) return false;

    const std::optional<Encoding> encoding = CountParts(message.value(QRV_Framework_SMS_UserData_Key));
    if (!encoding) return false;
    const bool severalParts = encoding->parts() > 1;

    // Every number is checked before a concatenation reference is taken, so a failing message uses none.
    std::vector<QByteArray> headers;
    headers.reserve(size_t(recipients.size()));
    for (const QVariant& recipient : recipients) {
        if (!QRV::isDictionary(recipient)) return false;
        std::optional<QByteArray> header =
            CreatePDUHeader(recipient.toMap(), encoding->alphabet, severalParts, requestStatusReports);
        if (!header) return false;
        headers.push_back(*header);
    }

    QVariantList sendParts;
    for (qsizetype i = 0; i < recipients.size(); ++i) {
        const unsigned reference = severalParts ? GetSMSID(recipients[i].toMap()) : 0;
        sendParts.append(CreateParts(*encoding, headers[size_t(i)], reference));
    }
    message.insert(QRV_Framework_SMS_SendParts_Key, sendParts);
    if (requestStatusReports) message.insert(QRV_Framework_SMS_MessageReferences_Key, QVariantList());
    return true;
}
