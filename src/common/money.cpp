#include "common/money.h"

#include <cmath>

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

namespace {

// Divides and rounds half to even; the divisor is positive.
std::int64_t divideHalfEven(Int128 value, std::int64_t divisor) {
    Int128 q = value / divisor;
    Int128 r = value % divisor;
    if (r < 0) {
        r = -r;
    }
    const Int128 twice = r * 2;
    if (twice > divisor || (twice == divisor && (q % 2 != 0))) {
        q += value < 0 ? -1 : 1;
    }
    return static_cast<std::int64_t>(q);
}

} // namespace

Money Money::multiply(Money a, Money b) {
    return Money(divideHalfEven(static_cast<Int128>(a.m_units) * b.m_units, kScale));
}

Money Money::fromDouble(double value) {
    return Money(static_cast<std::int64_t>(std::nearbyint(value * kScale)));
}
