/*
 * Implements the Money operations whose intermediate values can exceed 64 bits. Products are
 * formed in 128-bit integers and divided back by kScale with ties to even. The checked forms then
 * test the 64-bit range, and the checked sum is widened in the same way. fromDouble scales the
 * value and rounds it with the current floating-point rounding mode.
 */
#include "common/money.h"

#include <cmath>
#include <limits>

__extension__ typedef __int128 Int128;
__extension__ typedef unsigned __int128 UInt128;

namespace {

// Divides and rounds half to even; the divisor is positive.
Int128 divideHalfEven(Int128 value, std::int64_t divisor) {
    // The quotient is truncated toward zero. For 35000 / 10000, q is 3 and r is 5000, a tie with
    // odd q, so q becomes 4. For -35000, q is -3 and |r| is 5000, so q moves to -4. For 25000, q
    // stays 2.
    Int128 q = value / divisor;
    Int128 r = value % divisor;
    if (r < 0) {
        r = -r;
    }
    const Int128 twice = r * 2;
    if (twice > divisor || (twice == divisor && (q % 2 != 0))) {
        q += value < 0 ? -1 : 1;
    }
    return q;
}

bool fits(Int128 units) {
    return units >= std::numeric_limits<std::int64_t>::min() &&
           units <= std::numeric_limits<std::int64_t>::max();
}

} // namespace

Money Money::multiply(Money a, Money b) {
    return Money(static_cast<std::int64_t>(
        divideHalfEven(static_cast<Int128>(a.m_units) * b.m_units, kScale)));
}

std::optional<Money> Money::checkedMultiply(Money a, Money b) {
    const Int128 units = divideHalfEven(static_cast<Int128>(a.m_units) * b.m_units, kScale);
    if (!fits(units)) {
        return std::nullopt;
    }
    return Money(static_cast<std::int64_t>(units));
}

std::optional<Money> Money::checkedAdd(Money a, Money b) {
    const Int128 units = static_cast<Int128>(a.m_units) + b.m_units;
    if (!fits(units)) {
        return std::nullopt;
    }
    return Money(static_cast<std::int64_t>(units));
}

Money Money::fromDouble(double value) {
    return Money(static_cast<std::int64_t>(std::nearbyint(value * kScale)));
}
