// The merged phonebook at the size of a well-used installation: 10,000 entries over 4 books (two SIMs, a
// modem memory, the local book). Filing the books (which builds the lookup index) and looking numbers up
// in it, as the phone-number formatter does for every number shown. Run a Release build with
// --benchmark_repetitions=9; the goals are a lookup median of 2 µs or less and a build of 100 ms or less.
#include "Modules/Phonebook/QRV_Framework_Phonebook_Global.h"
#include "Platform/Foundation/QRV_Format.h"

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

constexpr int kBooks = 4;
constexpr int kEntriesPerBook = 2500;

QVariantMap makeBook(int book) {
    const QString source = QRV_Format("SM: SIM 00101012345%04d", book);
    QVariantList entries;
    entries.reserve(kEntriesPerBook);
    for (int i = 0; i < kEntriesPerBook; ++i) {
        // Mixed forms, as books written on different phones hold them.
        const int n = book * kEntriesPerBook + i;
        const QString number = n % 3 == 0
                                   ? QRV_Format("+491701%06d", n)
                                   : (n % 3 == 1 ? QRV_Format("01702%06d", n) : QRV_Format("3%06d", n));
        entries.append(
            QVariantMap{{"Index", qint64(i + 1)},
                        {"Name", QRV_Format("Contact %d", n)},
                        {"Number", QVariantMap{{"Number", number}, {"Type-of-number", qint64(129)}}},
                        {"Source", source}});
    }
    return {{"ID", "SM"}, {"Source", source}, {"Entries", entries}};
}

const std::vector<QVariantMap>& books() {
    static const std::vector<QVariantMap> all = [] {
        std::vector<QVariantMap> b;
        for (int i = 0; i < kBooks; ++i)
            b.push_back(makeBook(i));
        return b;
    }();
    return all;
}

void addStatistics(benchmark::internal::Benchmark* b) {
    b->ComputeStatistics("min",
                         [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
    b->ComputeStatistics("max",
                         [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

void BM_BuildMergedPhonebook(benchmark::State& state) {
    books();
    for (auto _ : state) {
        const auto phonebook = QRV_Framework_Phonebook_Global::_CreateInMemory();
        for (const QVariantMap& book : books())
            phonebook->AddNewBook(book);
        benchmark::DoNotOptimize(phonebook.get());
    }
}

void BM_LookupNumber(benchmark::State& state) {
    const auto phonebook = QRV_Framework_Phonebook_Global::_CreateInMemory();
    for (const QVariantMap& book : books())
        phonebook->AddNewBook(book);
    // Numbers as a user types or a message shows them: other forms of stored numbers, and unknown ones.
    QStringList wanted;
    for (int n = 0; n < kBooks * kEntriesPerBook; n += 7)
        wanted << (n % 3 == 0 ? QRV_Format("01701%06d", n)
                              : (n % 3 == 1 ? QRV_Format("+491702%06d", n) : QRV_Format("+15559%06d", n)));
    qsizetype next = 0, found = 0;
    for (auto _ : state) {
        const QVariant entry = phonebook->LookupNumber(wanted.at(next));
        found += entry.isValid();
        next = (next + 1) % wanted.size();
        benchmark::DoNotOptimize(entry);
    }
    if (found == 0) state.SkipWithError("no number was found");
    state.counters["found"] = double(found) / double(state.iterations());
}

BENCHMARK(BM_BuildMergedPhonebook)->Unit(benchmark::kMillisecond)->Apply(addStatistics);
BENCHMARK(BM_LookupNumber)->Unit(benchmark::kMicrosecond)->Apply(addStatistics);

} // namespace

BENCHMARK_MAIN();
