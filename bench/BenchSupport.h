#pragma once

#include <QCoreApplication>
#include <QFileInfo>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

// What the windows' benchmarks share.
namespace bench {

// Ends a run that cannot measure: the benchmark's name and what failed, exit status 2. Every
// benchmark has made its application object before anything can fail.
[[noreturn]] inline void Die(const QString& what) {
    std::fprintf(stderr, "%s: %s\n",
                 qPrintable(QFileInfo(QCoreApplication::applicationFilePath()).fileName()),
                 qPrintable(what));
    std::exit(2);
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
