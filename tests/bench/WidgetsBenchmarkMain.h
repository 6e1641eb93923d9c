// The main of a benchmark program that needs widgets: a QApplication (offscreen unless the environment
// names a platform) around the benchmarks of the program.
#pragma once

#include <QtWidgets/QApplication>

#include <benchmark/benchmark.h>

#define QRV_WIDGETS_BENCHMARK_MAIN()                                                                         \
    int main(int argc, char** argv) {                                                                        \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");         \
        QApplication application(argc, argv);                                                                \
        benchmark::Initialize(&argc, argv);                                                                  \
        benchmark::RunSpecifiedBenchmarks();                                                                 \
        benchmark::Shutdown();                                                                               \
        return 0;                                                                                            \
    }
