#pragma once

#include <QString>
#include <compare>
#include <cstdint>
#include <optional>

// A fixed-point amount with four decimal places, held as a count of ten-thousandths.
// Quantities use the same type: the system keeps every decimal value to 1/10000.
class Money {
public:
    static constexpr std::int64_t kScale = 10000;

    constexpr Money() = default;
    static constexpr Money fromUnits(std::int64_t units) { return Money(units); }
    static constexpr Money fromWhole(std::int64_t whole) { return Money(whole * kScale); }

    constexpr std::int64_t units() const { return m_units; }
    constexpr bool isZero() const { return m_units == 0; }
    double toDouble() const { return static_cast<double>(m_units) / kScale; }
    // Nearest representable amount, ties to even (for floating-point values a driver returns).
    static Money fromDouble(double value);

    // Product of two four-decimal values, rounded to 1/10000 with ties to even. The result must
    // be in range: amounts from outside go through the checked forms below first.
    static Money multiply(Money a, Money b);

    // The same product and sum, or nullopt when the result leaves the range of a currency field
    // (a signed 64-bit count of ten-thousandths).
    static std::optional<Money> checkedMultiply(Money a, Money b);
    static std::optional<Money> checkedAdd(Money a, Money b);

    constexpr Money operator+(Money o) const { return Money(m_units + o.m_units); }
    constexpr Money operator-(Money o) const { return Money(m_units - o.m_units); }
    constexpr Money operator-() const { return Money(-m_units); }
    Money& operator+=(Money o) {
        m_units += o.m_units;
        return *this;
    }
    Money& operator-=(Money o) {
        m_units -= o.m_units;
        return *this;
    }
    constexpr auto operator<=>(const Money&) const = default;

private:
    constexpr explicit Money(std::int64_t units)
        : m_units(units) {}
    std::int64_t m_units = 0;
};
