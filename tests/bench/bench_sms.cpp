// Throughput of the SMS codec: PDUs decoded and messages encoded per second on one core.
#include "Modules/SMS/QRV_Framework_SMS_Decode.h"
#include "Modules/SMS/QRV_Framework_SMS_Encode.h"

#include <benchmark/benchmark.h>

namespace {

void decodeLoop(benchmark::State& state, const char* hex) {
    const QByteArray pdu = QByteArray::fromHex(hex);
    for (auto _ : state) {
        std::optional<QVariantMap> record = QRV_Framework_SMS_Decode(pdu);
        benchmark::DoNotOptimize(record);
        if (!record) state.SkipWithError("undecodable");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * pdu.size());
}

void BM_DecodeGSM(benchmark::State& state) {
    decodeLoop(state, "07917283010010F5040BC87238880900F10000993092516195800AE8329BFD4697D9EC37");
}
BENCHMARK(BM_DecodeGSM);

// A full concatenated part: 153 septets of text and the kept part bits.
void BM_DecodeConcatenatedPart(benchmark::State& state) {
    QVariantMap message{{"TP-UD", QString(306, 'a')}, {"TP-DA", QVariantMap{{"Number", "+27838890001"}}}};
    QRV_Framework_SMS_Encode(message, false);
    // The first part as received: no service centre, SMS-DELIVER with TP-UDHI, a time stamp.
    const QByteArray submit = message.value("Send Parts").toList().first().toByteArray();
    const int da = 2 + (quint8(submit[2]) + 1) / 2;
    QByteArray deliver = QByteArray::fromHex("0044") + submit.mid(2, da + 2) + QByteArray::fromHex("99309251619580") +
                         submit.mid(4 + da);
    decodeLoop(state, deliver.toHex().constData());
}
BENCHMARK(BM_DecodeConcatenatedPart);

void BM_DecodeUCS2(benchmark::State& state) {
    QByteArray hex = "07917283010010F5040BC87238880900F1000899309251619580" "8C";
    for (int i = 0; i < 70; ++i) hex += "0416";
    decodeLoop(state, hex.constData());
}
BENCHMARK(BM_DecodeUCS2);

void BM_DecodeStatusReport(benchmark::State& state) {
    decodeLoop(state, "07917283010010F5062A0B917238880900F19930925161958099309251619500" "00");
}
BENCHMARK(BM_DecodeStatusReport);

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

void BM_EncodeShortGSM(benchmark::State& state) { encodeLoop(state, "Hello, see you at 8 tonight?"); }
BENCHMARK(BM_EncodeShortGSM);

void BM_EncodeThreePartsGSM(benchmark::State& state) { encodeLoop(state, QString(400, 'a')); }
BENCHMARK(BM_EncodeThreePartsGSM);

void BM_EncodeUCS2(benchmark::State& state) { encodeLoop(state, QString(60, QChar(0x0416))); }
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

BENCHMARK_MAIN();
