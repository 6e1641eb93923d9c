// Throughput of the SMS codec: PDUs decoded and messages encoded per second on one core.
//
// `bench_sms --print-pdus` prints the PDUs of the decode rows ("<row> <hexadecimal PDU>" a line) instead
// of timing anything, so that another decoder can be timed on the same PDUs
// (tests/bench/compare_sms_node_pdu.sh).
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"
#include "Modules/SMS/QRV_Framework_SMS_PDUReader.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// A full concatenated part: 153 septets of text and the kept part bits.
QByteArray concatenatedPart() {
    QVariantMap message{{"TP-UD", QString(306, 'a')}, {"TP-DA", QVariantMap{{"Number", "+27838890001"}}}};
    QRV_Framework_SMS_Encode(message, false);
    // The first part as received: no service centre, SMS-DELIVER with TP-UDHI, a time stamp.
    const QByteArray submit = message.value("Send Parts").toList().first().toByteArray();
    const int da = 2 + (quint8(submit[2]) + 1) / 2;
    return QByteArray::fromHex("0044") + submit.mid(2, da + 2) + QByteArray::fromHex("99309251619580") +
           submit.mid(4 + da);
}

QByteArray ucs2() {
    QByteArray hex = "07917283010010F5040BC87238880900F1000899309251619580"
                     "8C";
    for (int i = 0; i < 70; ++i)
        hex += "0416";
    return QByteArray::fromHex(hex);
}

struct DecodeRow {
    const char* name;
    QByteArray pdu;
};

const std::vector<DecodeRow>& decodeRows() {
    static const std::vector<DecodeRow> rows = {
        {"BM_DecodeGSM",
         QByteArray::fromHex("07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37")},
        {"BM_DecodeConcatenatedPart", concatenatedPart()},
        {"BM_DecodeUCS2", ucs2()},
        {"BM_DecodeStatusReport",
         QByteArray::fromHex("07917283010010F5062A0B917238880900F19930925161958099309251619500"
                             "00")},
    };
    return rows;
}

void decodeLoop(benchmark::State& state, const QByteArray& pdu) {
    for (auto _ : state) {
        std::optional<QVariantMap> record = QRV_Framework_SMS_Decode(pdu);
        benchmark::DoNotOptimize(record);
        if (!record) state.SkipWithError("undecodable");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * pdu.size());
}

void encodeLoop(benchmark::State& state, const QString& text) {
    const QVariantMap message{{"TP-UD", text}, {"TP-DA", QVariantMap{{"Number", "+491701234567"}}}};
    for (auto _ : state) {
        QVariantMap copy = message;
        const bool encoded = QRV_Framework_SMS_Encode(copy, false);
        benchmark::DoNotOptimize(copy);
        if (!encoded) state.SkipWithError("not encodable");
    }
    state.SetItemsProcessed(state.iterations());
}

// What a decode cannot go below: the record of the concatenated part built from values already read and
// freed again, the way the decoder builds it (keys made once, the addresses shared as the decoder shares
// them, every value made fresh: the text, the header's octets, the part's bits). Set against the decode
// row, it shows how much of a decode is the record itself.
void BM_RecordOfConcatenatedPart(benchmark::State& state) {
    const QByteArray pdu = concatenatedPart();
    const std::optional<QVariantMap> decoded = QRV_Framework_SMS_Decode(pdu);
    if (!decoded) {
        state.SkipWithError("undecodable");
        return;
    }
    const QVariantMap centre = decoded->value(QRV_Framework_SMS_ServiceCenter_Key).toMap();
    const QVariantMap sender = decoded->value(QRV_Framework_SMS_OriginatingAddress_Key).toMap();
    const QDateTime sent = decoded->value(QRV_Framework_SMS_ServiceCenterTimestamp_Key).toDateTime();
    const QString text = decoded->value(QRV_Framework_SMS_UserData_Key).toString();
    const char elementData[] = {0x2A, 0x02, 0x01}; // reference, parts, this part
    static const QRV_Framework_SMS_DictionaryShape record(
        {QRV_Framework_SMS_ServiceCenter_Key, QRV_Framework_SMS_OriginatingAddress_Key,
         QRV_Framework_SMS_ProtocolIdentifier_Key, QRV_Framework_SMS_DataCodingScheme_Key,
         QRV_Framework_SMS_ServiceCenterTimestamp_Key, QRV_Framework_SMS_UserDataHeader_Key,
         QRV_Framework_SMS_UserDataBits_Key, QRV_Framework_SMS_UserData_Key});
    static const QRV_Framework_SMS_DictionaryShape element(
        {QRV_Framework_SMS_UDH_Identifier_Key, QRV_Framework_SMS_UDH_Length_Key,
         QRV_Framework_SMS_UDH_Data_Key, QRV_Framework_SMS_UDH_00_ReferenceNumber_Key,
         QRV_Framework_SMS_UDH_00_MaxSegments_Key, QRV_Framework_SMS_UDH_00_CurrentSegment_Key});
    const QString elementKey = QStringLiteral("00");
    const auto* octets = reinterpret_cast<const quint8*>(pdu.constData());
    const quint32 bitCount = quint32(text.size()) * 7;
    const quint32 firstBit = quint32(pdu.size()) * 8 - bitCount;
    for (auto _ : state) {
        QRV_Framework_SMS_DictionaryBuilder udh;
        udh.add(elementKey, element.make(qint64(0), qint64(3), QByteArray(elementData, 3), qint64(0x2A),
                                         qint64(2), qint64(1)));
        udh.add(QRV_Framework_SMS_UDH_Length_Key, qint64(5));
        QVariantMap made = record.make(
            QVariantMap(centre), QVariantMap(sender), qint64(0), qint64(0), QDateTime(sent), udh.take(),
            QRV_ObjectRef(QRV_Framework_SMS_BitBuffer::QRV_Framework_SMS_BitBuffer_InitWithBits(
                octets, firstBit, bitCount)),
            QString(text.constData(), text.size()));
        benchmark::DoNotOptimize(made);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordOfConcatenatedPart);

void BM_EncodeShortGSM(benchmark::State& state) {
    encodeLoop(state, "Hello, see you at 8 tonight?");
}
BENCHMARK(BM_EncodeShortGSM);

void BM_EncodeThreePartsGSM(benchmark::State& state) {
    encodeLoop(state, QString(400, 'a'));
}
BENCHMARK(BM_EncodeThreePartsGSM);

void BM_EncodeUCS2(benchmark::State& state) {
    encodeLoop(state, QString(60, QChar(0x0416)));
}
BENCHMARK(BM_EncodeUCS2);

void BM_EncodeInfo(benchmark::State& state) {
    const QVariantMap message{{"TP-UD", QString(400, 'a')}};
    for (auto _ : state) {
        SMSEncodeInfo info;
        benchmark::DoNotOptimize(QRV_Framework_SMS_GetEncodeInfo(message, info));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeInfo);

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--print-pdus") != 0) continue;
        for (const DecodeRow& row : decodeRows())
            std::printf("%s %s\n", row.name, row.pdu.toHex().toUpper().constData());
        return 0;
    }
    for (const DecodeRow& row : decodeRows())
        benchmark::RegisterBenchmark(row.name, decodeLoop, row.pdu);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
