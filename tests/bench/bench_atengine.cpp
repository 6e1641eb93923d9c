// Throughput of the AT engine's reading side: the line reader framing 1 MB of modem output (fed in the
// 1,024-byte portions the serial-port I/O thread reads) and the final-result table tested on every line,
// as the modem thread does for each command. Reported as lines per second.
#include "AT/QRV_Framework_ATFinalResult.h"
#include "AT/QRV_Framework_LineReader.h"

#include <benchmark/benchmark.h>

namespace {

// About 1 MB of what a modem sends: echoes, information lines with the usual framing, final results of
// every kind, unsolicited results and long PDU lines of a message listing.
QByteArray modemOutput(int* lineCount) {
    const QByteArray pdu = "07919471227000F0040B919471123456F700003210522100004005E8329BFD06"
                           "07919471227000F0040B919471123456F700003210522100004005E8329BFD06";
    QByteArray out;
    int lines = 0;
    for (int i = 0; out.size() < 1024 * 1024; ++i) {
        out += "AT+CSQ\r\r\n+CSQ: " + QByteArray::number(i % 32) + ",99\r\n\r\nOK\r\n";
        out += "AT+CMGL=4\r\r\n+CMGL: 1,1,,24\r\n" + pdu + "\r\n+CMGL: 2,1,,24\r\n" + pdu + "\r\n\r\nOK\r\n";
        out += "\r\n+CREG: 1,\"00C3\",\"0000A1B2\",2\r\n";
        out += "AT+CPIN?\r\r\n+CME ERROR: 14\r\n";
        out += "AT+COPS=?\r\r\n+CMS ERROR: 500\r\n";
        out += "ATD*99#\r\r\nNO CARRIER\r\n";
        lines += 3 + 6 + 1 + 2 + 2 + 2;
    }
    *lineCount = lines;
    return out;
}

void BM_LineReaderAndFinalResults(benchmark::State& state) {
    int expectedLines = 0;
    const QByteArray output = modemOutput(&expectedLines);
    const qsizetype chunk = 1024;
    const QByteArray prompt = "> ";
    std::int64_t lines = 0;
    for (auto _ : state) {
        QRV_Framework_LineReader reader;
        int seen = 0, finals = 0;
        for (qsizetype at = 0; at < output.size(); at += chunk) {
            reader.append(output.constData() + at, std::min(chunk, output.size() - at));
            while (const auto line = reader.readLine(&prompt)) {
                ++seen;
                if (QRV_Framework_ATFinalResult_Classify(line.text) != QRV_Framework_ATFinalResult::NotFinal) ++finals;
            }
        }
        benchmark::DoNotOptimize(finals);
        if (seen != expectedLines) state.SkipWithError("wrong line count");
        lines += seen;
    }
    state.SetBytesProcessed(state.iterations() * output.size());
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
    state.counters["lines"] = expectedLines;
}
BENCHMARK(BM_LineReaderAndFinalResults)->Unit(benchmark::kMillisecond);

// The same output arriving at once (a modem thread that was busy for a while): one large buffer.
void BM_LineReaderOneBuffer(benchmark::State& state) {
    int expectedLines = 0;
    const QByteArray output = modemOutput(&expectedLines);
    std::int64_t lines = 0;
    for (auto _ : state) {
        QRV_Framework_LineReader reader;
        reader.append(output);
        int seen = 0;
        while (const auto line = reader.readLine()) {
            ++seen;
            benchmark::DoNotOptimize(QRV_Framework_ATFinalResult_Classify(line.text));
        }
        if (seen != expectedLines) state.SkipWithError("wrong line count");
        lines += seen;
    }
    state.SetBytesProcessed(state.iterations() * output.size());
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineReaderOneBuffer)->Unit(benchmark::kMillisecond);

// Long lines (a 32 KB information line, say) arriving in small reads: each line should cost its length,
// whatever the size of the reads. The argument is the read size in bytes.
void BM_LineReaderLongLines(benchmark::State& state) {
    const qsizetype lineLength = 32 * 1024;
    const int lineCount = 32;
    QByteArray output;
    for (int i = 0; i < lineCount; ++i)
        output += "\r\n" + QByteArray(lineLength, char('A' + i % 26)) + "\r\n";
    const qsizetype chunk = state.range(0);
    std::int64_t lines = 0;
    for (auto _ : state) {
        QRV_Framework_LineReader reader;
        int seen = 0;
        for (qsizetype at = 0; at < output.size(); at += chunk) {
            reader.append(output.constData() + at, std::min(chunk, output.size() - at));
            while (const auto line = reader.readLine()) {
                if (line.text.size() != lineLength) state.SkipWithError("wrong line length");
                ++seen;
            }
        }
        if (seen != lineCount) state.SkipWithError("wrong line count");
        lines += seen;
    }
    state.SetBytesProcessed(state.iterations() * output.size());
    state.counters["lines/s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LineReaderLongLines)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
