// Assembling a modem's worth of raw PDUs into messages: 1,000 raw records in "Raw Messages", 700 single
// messages and the 300 parts of 100 three-part messages, the parts in no order, joined by one assembler
// pass (decoding every PDU, collecting the parts by sender and reference, joining and storing). Run with
// --benchmark_repetitions=20 in a Release build; the goal is a pass under 50 ms. Reports min, median and
// max of the repetitions.
#include "Core/QRV_Framework_ApplicationInfo.h"
#include "Core/QRV_Framework_Storage.h"
#include "Core/QRV_Framework_Thread.h"
#include "Modules/SMS/QRV_Framework_Module_SMS_Assemble.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Modules/SMS/QRV_Framework_SMS_Storage.h"
#include "Platform/Foundation/QRV_Bundle.h"
#include "Platform/Foundation/QRV_Format.h"
#include "bench/BenchFramework.h"
#include "support/FrameworkTestThread.h"
#include "support/TestPaths.h"

#include <QtCore/QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>

namespace {

constexpr int kSingles = 700;
constexpr int kConcatenated = 100;
constexpr int kParts = 3;

QByteArray octet(int value) {
    return QByteArray(1, char(value));
}

// The sender +49170<n> as a TP address (12 digits: 0C 91 and six semi-octet pairs).
QByteArray sender(int n) {
    const QByteArray digits = QByteArray("49170") + QByteArray::number(n).rightJustified(7, '0');
    QByteArray address = octet(12) + octet(0x91);
    for (int i = 0; i < 12; i += 2)
        address.append(char((digits[i] - '0') | ((digits[i + 1] - '0') << 4)));
    return address;
}

// An SMS-DELIVER in UCS2 (part `part` of `parts` with reference `reference` when parts > 1).
QByteArray deliver(int from, const QString& text, int reference = 0, int parts = 1, int part = 1) {
    QByteArray ud;
    for (const QChar c : text)
        ud.append(char(c.unicode() >> 8)).append(char(c.unicode() & 0xFF));
    QByteArray header;
    if (parts > 1) header = QByteArray::fromHex("050003") + octet(reference) + octet(parts) + octet(part);
    return QByteArray::fromHex("07919471227000F0") + octet(parts > 1 ? 0x44 : 0x04) + sender(from) +
           octet(0) + octet(8) + QByteArray::fromHex("32105221000040") +
           octet(int(header.size() + ud.size())) + header + ud;
}

struct Fixture {
    std::vector<QByteArray> pdus;
    std::shared_ptr<QRV_Framework_Module_SMS_Assemble> assembler =
        std::make_shared<QRV_Framework_Module_SMS_Assemble>();

    Fixture() {
        for (int i = 0; i < kSingles; ++i)
            pdus.push_back(deliver(
                i, QRV_Format("Message %d: your balance is low, top up to keep using the service.", i)));
        for (int i = 0; i < kConcatenated; ++i)
            for (int part = 1; part <= kParts; ++part)
                pdus.push_back(deliver(10000 + i % 10, QRV_Format("Part %d of long message %d. ", part, i), i,
                                       kParts, part));
        // The parts arrive in no order: the records' IDs (and so the order of a pass) follow the shuffle.
        std::mt19937 random(42);
        std::shuffle(pdus.begin(), pdus.end(), random);
    }

    void clear() {
        for (const int index : {QRV_Framework_SMS_Storage_Raw, QRV_Framework_SMS_Storage_Messages}) {
            const auto node = QRV_Framework_SMS_GetStorage(index);
            for (const QString& name : node->GetChildrenKeys())
                node->RemoveChild(name);
        }
    }

    void fill() {
        const auto raws = QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Raw);
        int index = 0;
        for (const QByteArray& pdu : pdus) {
            QVariantMap raw{{QRV_Framework_SMS_Raw_Data_Key, pdu},
                            {QRV_Framework_SMS_Raw_Source_Key, QStringLiteral("SM:262011234567890")},
                            {QRV_Framework_SMS_Raw_Index_Key, qint64(++index)},
                            {QRV_Framework_SMS_Raw_Status_Key, qint64(0)}};
            const QString id = QRV_Framework_SMS_AddID(raw);
            raws->GetNode(id, true, raw, false);
        }
    }
};

void BM_AssembleRawPDUs(benchmark::State& state) {
    BenchStartFramework();
    Fixture fixture;
    for (auto _ : state) {
        state.PauseTiming();
        fixture.clear();
        fixture.fill();
        state.ResumeTiming();
        fixture.assembler->RunPass();
        state.PauseTiming();
        const int messages =
            QRV_Framework_SMS_GetStorage(QRV_Framework_SMS_Storage_Messages)->GetChildCount();
        if (messages != kSingles + kConcatenated) {
            static std::string why;
            why = QRV_Format("%d messages instead of %d", messages, kSingles + kConcatenated).toStdString();
            state.SkipWithError(why.c_str());
            break;
        }
        state.ResumeTiming();
    }
    state.counters["raw records"] = double(fixture.pdus.size());
}

BENCHMARK(BM_AssembleRawPDUs)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->ComputeStatistics("min",
                        [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
    ->ComputeStatistics("max",
                        [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

} // namespace

BENCHMARK_MAIN();
