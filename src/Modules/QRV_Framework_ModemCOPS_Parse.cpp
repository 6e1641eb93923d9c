#include "Modules/QRV_Framework_ModemCOPS_Parse.h"

#include "AT/QRV_Framework_ATCursor.h"
#include "Modules/QRV_Framework_Operator_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_BitBuffer.h"
#include "Platform/Foundation/QRV_Value.h"

namespace {

bool copsIsDigits(QByteArrayView text) {
    if (text.isEmpty()) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// An uppercase hexadecimal digit's value, or -1: SIM replies are uppercase, anything else is damage.
int copsHexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<int> hexByte(const QByteArray& hex, qsizetype at) {
    if (at + 1 >= hex.size()) return std::nullopt;
    const int high = copsHexValue(hex.at(at)), low = copsHexValue(hex.at(at + 1));
    if (high < 0 || low < 0) return std::nullopt;
    return high * 16 + low;
}

// A text field: quoted, or bare (an empty name is often left unquoted).
std::optional<QByteArray> nextText(QRV_Framework_ATCursor& cursor) {
    if (std::optional<QByteArray> quoted = cursor.nextString()) return quoted;
    return cursor.nextUnquoted();
}

// The fields of one scan entry, without its parentheses.
std::optional<QRV_Framework_ScannedNetwork> parseScanEntry(const QByteArray& entry) {
    QRV_Framework_ATCursor cursor({entry});
    cursor.nextLine();
    const std::optional<qint64> status = cursor.nextUnsigned();
    const std::optional<QByteArray> name = status ? nextText(cursor) : std::nullopt;
    const std::optional<QByteArray> shortName = name ? nextText(cursor) : std::nullopt;
    const std::optional<QByteArray> code = shortName ? nextText(cursor) : std::nullopt;
    // A network code is the country code and two or three network digits.
    if (!code || code->size() < 5 || code->size() > 6 || !copsIsDigits(*code)) return std::nullopt;
    QRV_Framework_ScannedNetwork network;
    network.status = *status > 3 ? 0 : int(*status);
    network.name = *name;
    network.shortName = *shortName;
    network.code = *code;
    if (const std::optional<qint64> act = cursor.nextUnsigned(); act && *act <= 255) network.act = int(*act);
    return network;
}

} // namespace

std::optional<QRV_Framework_COPSQuery> QRV_Framework_ParseCOPSQuery(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+COPS:")) return std::nullopt;
    const std::optional<qint64> mode = cursor.nextUnsigned();
    if (!mode || *mode > 9) return std::nullopt;
    QRV_Framework_COPSQuery query;
    query.mode = int(*mode);
    const std::optional<qint64> format = cursor.nextUnsigned();
    // The operator is quoted; some modems give a numeric one bare.
    std::optional<QByteArray> oper = format && *format <= 9 ? cursor.nextString() : std::nullopt;
    if (!oper && format && *format <= 9)
        if (std::optional<QByteArray> bare = cursor.nextUnquoted(); bare && !bare->isEmpty()) oper = bare;
    if (!oper) return query;
    query.oper = *oper;
    if (const std::optional<qint64> act = cursor.nextUnsigned(); act && *act <= 255) query.act = int(*act);
    return query;
}

std::optional<int> QRV_Framework_COPSModeFromRaw(int rawMode) {
    switch (rawMode) {
    case 0:
        return 1;
    case 1:
        return 2;
    case 4:
        return 3;
    default:
        return std::nullopt;
    }
}

std::optional<int> QRV_Framework_COPSProtocolFromAcT(int act) {
    static constexpr int protocols[] = {2, 3, 16, 4, 17, 18, 19, 30};
    if (act >= 0 && act <= 7) return protocols[act];
    // Technologies of later releases, by the nearest one the network types know: EC-GSM-IoT is GSM, the
    // LTE and 5G variants (NB-IoT, E-UTRA and NR on the 5G core, dual connectivity) are LTE.
    if (act == 8) return 2;
    if (act >= 9 && act <= 13) return 30;
    return std::nullopt;
}

std::optional<int> QRV_Framework_COPSGenerationFromAcT(int act) {
    switch (act) {
    case 0: // GSM
    case 1: // GSM Compact
    case 3: // GSM with EGPRS
    case 8: // EC-GSM-IoT
        return 2;
    case 2: // UTRAN
    case 4: // UTRAN with HSDPA
    case 5: // UTRAN with HSUPA
    case 6: // UTRAN with HSDPA and HSUPA
        return 3;
    case 7:  // E-UTRAN
    case 9:  // E-UTRAN (NB-S1)
    case 10: // E-UTRA connected to a 5G core
    case 11: // NR connected to a 5G core: the newest generation selections know
    case 12: // NG-RAN
    case 13: // E-UTRA-NR dual connectivity
        return 4;
    default:
        return std::nullopt;
    }
}

namespace {

// The text after "+COPS:" of the scan answer's lines, as one: a modem that answers over several lines
// either repeats the prefix or continues without it. Lines of other results in between are left out.
QByteArray scanText(const QList<QByteArray>& lines) {
    QByteArray text;
    bool started = false;
    for (const QByteArray& line : lines) {
        QRV_Framework_ATCursor cursor({line});
        QByteArray piece;
        if (cursor.nextLine("+COPS:")) {
            piece = cursor.rest();
            started = true;
        } else if (!started || line.startsWith('+') || line.startsWith('^')) {
            continue;
        } else {
            piece = line;
        }
        piece = piece.trimmed();
        if (piece.isEmpty()) continue;
        if (!text.isEmpty() && !text.endsWith(',') && !piece.startsWith(',')) text += ',';
        text += piece;
    }
    return started ? text : QByteArray();
}

} // namespace

std::optional<QList<QRV_Framework_ScannedNetwork>>
QRV_Framework_ParseCOPSScan(const QList<QByteArray>& lines) {
    const QByteArray line = scanText(lines);
    if (line.isEmpty()) return std::nullopt;
    QList<QRV_Framework_ScannedNetwork> networks;
    qsizetype at = 0;
    const qsizetype end = line.size();
    bool afterComma = true; // at the start of a field
    bool seen = false;      // an entry, or the end of the list: the line is a scan answer
    while (at < end) {
        const char c = line.at(at);
        if (c == ' ') {
            ++at;
            continue;
        }
        if (c == ',') {
            // The empty field before the supported modes and formats ends the list of networks.
            if (afterComma && at > 0) {
                seen = true;
                break;
            }
            afterComma = true;
            ++at;
            continue;
        }
        if (c != '(') {
            // Text a modem put between the entries: passed over up to the next field.
            while (at < end && line.at(at) != ',' && line.at(at) != '(')
                ++at;
            afterComma = false;
            continue;
        }
        // The entry ends at the first ")" outside quotes: names may hold commas and parentheses. An entry
        // that is never closed is lost with whatever follows it, never the entries before.
        qsizetype close = at + 1;
        bool quoted = false;
        for (; close < end; ++close) {
            const char d = line.at(close);
            if (d == '"')
                quoted = !quoted;
            else if (d == ')' && !quoted)
                break;
        }
        seen = true;
        if (close == end) break;
        if (const auto network = parseScanEntry(line.mid(at + 1, close - at - 1))) networks.append(*network);
        at = close + 1;
        afterComma = false;
    }
    if (!seen) return std::nullopt;
    return networks;
}

std::optional<QRV_Framework_CRSMReply> QRV_Framework_ParseCRSM(const QByteArray& line) {
    QRV_Framework_ATCursor cursor({line});
    if (!cursor.nextLine("+CRSM:")) return std::nullopt;
    const std::optional<qint64> sw1 = cursor.nextUnsigned();
    const std::optional<qint64> sw2 = cursor.nextUnsigned();
    if (!sw1 || !sw2 || *sw1 > 255 || *sw2 > 255) return std::nullopt;
    QRV_Framework_CRSMReply reply{int(*sw1), int(*sw2), std::nullopt};
    std::optional<QByteArray> response = cursor.nextString();
    if (!response) response = cursor.nextUnquoted();
    if (response) {
        const QByteArray upper = response->toUpper();
        bool hex = true;
        for (const char c : upper)
            hex = hex && copsHexValue(c) >= 0;
        if (hex) reply.response = upper;
    }
    return reply;
}

std::optional<unsigned> QRV_Framework_CRSMRetryLength(const QRV_Framework_CRSMReply& reply,
                                                      unsigned requested) {
    // 0x67 (GSM 11.11: incorrect P3) and 0x6C (TS 102 221: wrong Le) name the length the SIM expects.
    if ((reply.sw1 == 0x67 || reply.sw1 == 0x6C) && reply.sw2 > 0 && unsigned(reply.sw2) != requested)
        return unsigned(reply.sw2);
    return std::nullopt;
}

QVariantMap QRV_Framework_CRSMReplyRecord(const QRV_Framework_CRSMReply& reply) {
    QVariantMap record{{QRV_Framework_CRSM_SW1_Key, QRV::number(reply.sw1)},
                       {QRV_Framework_CRSM_SW2_Key, QRV::number(reply.sw2)}};
    if (reply.response) record.insert(QRV_Framework_CRSM_Response_Key, QString::fromLatin1(*reply.response));
    return record;
}

std::optional<QString> QRV_Framework_DecodePNN(const QByteArray& hex) {
    // Element identifier, length L, coding byte, then L - 1 octets of text.
    if (hex.size() < 8) return std::nullopt;
    const std::optional<int> length = hexByte(hex, 2);
    const std::optional<int> coding = hexByte(hex, 4);
    if (!length || *length < 2 || !coding) return std::nullopt;
    const qsizetype textOctets = *length - 1;
    if (6 + 2 * textOctets > hex.size()) return std::nullopt;
    QByteArray octets;
    for (qsizetype i = 0; i < textOctets; ++i) {
        const std::optional<int> octet = hexByte(hex, 6 + 2 * i);
        if (!octet) return std::nullopt;
        octets.append(char(*octet));
    }
    const auto buffer = QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBytes(octets);
    if (!buffer) return std::nullopt;
    const int scheme = (*coding >> 4) & 7;
    const int spareBits = *coding & 7;
    if (scheme == 0) {
        const quint32 bits = quint32(textOctets * 8 - spareBits);
        // Whole septets only: a spare-bit count that leaves a part of one is a damaged record.
        return buffer->QRV_Framework_SMS_BitBuffer_DecodeString(0, bits - bits % 7);
    }
    if (scheme == 1) {
        const quint32 bits = quint32(textOctets * 8);
        return buffer->QRV_Framework_SMS_BitBuffer_DecodeString(2, bits - bits % 16);
    }
    return std::nullopt;
}

std::optional<QRV_Framework_OPLRecord> QRV_Framework_ParseOPL(const QByteArray& hex) {
    if (hex.size() < 16) return std::nullopt;
    // The network code is stored as BCD semi-octets, low one first: MCC2 MCC1, MNC3 MCC3, MNC2 MNC1. "D"
    // is the wildcard digit; "F" as the third network digit means a two-digit network code.
    auto digit = [&](qsizetype at) -> std::optional<QChar> {
        const char c = hex.at(at);
        if ((c >= '0' && c <= '9') || c == 'D') return QChar::fromLatin1(c);
        return std::nullopt;
    };
    QString code;
    for (const qsizetype at : {1, 0, 3, 5, 4}) {
        const std::optional<QChar> d = digit(at);
        if (!d) return std::nullopt;
        code.append(*d);
    }
    if (hex.at(2) != 'F') {
        const std::optional<QChar> third = digit(2);
        if (!third) return std::nullopt;
        code.append(*third);
    }
    const std::optional<int> index = hexByte(hex, 14);
    if (!index) return std::nullopt;
    return QRV_Framework_OPLRecord{code, *index};
}

std::optional<QString> QRV_Framework_LookupPNNOPL(const QVariantMap& names, const QString& code) {
    if (const auto it = names.constFind(code); it != names.constEnd()) return it->toString();
    for (auto it = names.constBegin(); it != names.constEnd(); ++it) {
        const QString& pattern = it.key();
        if (pattern.size() != code.size() || !pattern.contains(QLatin1Char('D'))) continue;
        bool covers = true;
        for (qsizetype i = 0; covers && i < code.size(); ++i)
            covers = pattern.at(i) == QLatin1Char('D') || pattern.at(i) == code.at(i);
        if (covers) return it->toString();
    }
    return std::nullopt;
}

void QRV_Framework_COPSNames_ProcessNames(QVariantMap& record,
                                          const std::function<QString(const QString&)>& uqeName) {
    const QString imsi = record.value(QRV_Framework_Operator_IMSI_Key).toString();
    const QString tableName = imsi.isEmpty() || !uqeName ? QString() : uqeName(imsi);
    if (tableName.isNull())
        record.remove(QRV_Framework_Operator_UQEName_Key);
    else
        record.insert(QRV_Framework_Operator_UQEName_Key, tableName);
    for (const QString* key : {&QRV_Framework_Operator_Name_Key, &QRV_Framework_Operator_ShortName_Key,
                               &QRV_Framework_Operator_UQEName_Key, &QRV_Framework_Operator_SIMName_Key}) {
        const auto it = record.constFind(*key);
        if (it == record.constEnd()) continue;
        const QString text = it->toString();
        if (text.isEmpty() || text == imsi) record.remove(*key);
    }
    QString display = QStringLiteral("?");
    for (const QString* key : {&QRV_Framework_Operator_SIMName_Key, &QRV_Framework_Operator_Name_Key,
                               &QRV_Framework_Operator_ShortName_Key, &QRV_Framework_Operator_UQEName_Key,
                               &QRV_Framework_Operator_IMSI_Key}) {
        const QString text = record.value(*key).toString();
        if (!text.isEmpty()) {
            display = text;
            break;
        }
    }
    record.insert(QRV_Framework_Operator_DisplayName_Key, display);
}

bool QRV_Framework_IsValidOperatorCode(const QString& code) {
    if (code.size() != 5 && code.size() != 6) return false;
    for (const QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
}

std::optional<QByteArray> QRV_Framework_COPSSelectionCommand(const QString& code, int generation) {
    if (code.isEmpty()) return QByteArray("AT+COPS=0");
    // The code goes into a quoted AT argument: only digits may reach the modem.
    if (!QRV_Framework_IsValidOperatorCode(code)) return std::nullopt;
    QByteArray command = "AT+COPS=1,2,\"" + code.toLatin1() + '"';
    switch (generation) {
    case 2:
        command += ",0";
        break;
    case 3:
        command += ",2";
        break;
    case 4:
        command += ",7";
        break;
    default:
        break;
    }
    return command;
}
