// The short run of a benchmark: the test run starts every benchmark once this way (QRV_BENCH_SHORT set,
// ctest's "Bench/<program>"), so that each one is known to end, and to end without an error, in every
// build type. A short run repeats little and judges no goal (a sanitized Debug build meets none); it
// still fails on a wrong result. Without QRV_BENCH_SHORT a benchmark measures as its opening says.
#pragma once

#include <cstdlib>

inline bool QRV_BenchShortRun() {
    const char* value = std::getenv("QRV_BENCH_SHORT");
    return value && *value && *value != '0';
}

// The number of a measurement run, or of a short run.
template <typename T> T QRV_BenchCount(T measurement, T shortRun) {
    return QRV_BenchShortRun() ? shortRun : measurement;
}
