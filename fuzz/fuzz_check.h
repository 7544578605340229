#pragma once

#include "common/money.h"

#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>

// What the fuzz targets assert beyond "no crash": a broken property stops the run with the
// condition and a detail, which libFuzzer reports as a crash and saves the input for.

[[noreturn]] inline void fuzzFail(const char* condition, const char* file, int line,
                                  const QString& detail) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n  %s\n", file, line, condition,
                 detail.toUtf8().constData());
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(condition, detail)                                                              \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fuzzFail(#condition, __FILE__, __LINE__, (detail));                                    \
        }                                                                                          \
    } while (0)

__extension__ typedef __int128 FuzzInt128;

// A currency field of the local database holds a signed 64-bit count of ten-thousandths.
inline bool fitsCurrency(FuzzInt128 units) {
    return units >= std::numeric_limits<std::int64_t>::min() &&
           units <= std::numeric_limits<std::int64_t>::max();
}

// Quantity × price rounded to four decimals, ties to even, without any limit on the range.
inline FuzzInt128 exactProductUnits(Money a, Money b) {
    const FuzzInt128 p = static_cast<FuzzInt128>(a.units()) * b.units();
    FuzzInt128 q = p / Money::kScale;
    FuzzInt128 r = p % Money::kScale;
    if (r < 0) {
        r = -r;
    }
    if (r * 2 > Money::kScale || (r * 2 == Money::kScale && q % 2 != 0)) {
        q += p < 0 ? -1 : 1;
    }
    return q;
}

inline QString fuzzText(const uint8_t* data, size_t size) {
    return QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}
