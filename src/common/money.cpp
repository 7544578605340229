#include "common/money.h"

#include <cmath>

namespace {

// Divides and rounds half to even; the divisor is positive.
std::int64_t divideHalfEven(__int128 value, std::int64_t divisor) {
    __int128 q = value / divisor;
    __int128 r = value % divisor;
    if (r < 0) {
        r = -r;
    }
    const __int128 twice = r * 2;
    if (twice > divisor || (twice == divisor && (q % 2 != 0))) {
        q += value < 0 ? -1 : 1;
    }
    return static_cast<std::int64_t>(q);
}

} // namespace

Money Money::multiply(Money a, Money b) {
    return Money(divideHalfEven(static_cast<__int128>(a.m_units) * b.m_units, kScale));
}

Money Money::fromDouble(double value) {
    return Money(static_cast<std::int64_t>(std::nearbyint(value * kScale)));
}
