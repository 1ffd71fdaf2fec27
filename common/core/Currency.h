#pragma once
// Exact money type: every amount, points value, use count, quantity and
// discount factor of the account set is a four-decimal value. Stored as an
// integer count of 1/10,000 units so sums never drift.
#include <QString>
#include <QStringView>
#include <compare>
#include <cstdint>
#include <optional>

class Currency {
public:
    static constexpr std::int64_t Scale = 10000;

    constexpr Currency() = default;
    constexpr explicit Currency(std::int64_t wholeUnits, int) = delete;

    static constexpr Currency fromUnits(std::int64_t units) { Currency c; c.m_units = units; return c; }
    static Currency fromInt(std::int64_t whole);
    // Rounds half away from zero to four decimals; throws std::overflow_error
    // when the value does not fit.
    static Currency fromDouble(double value);
    // Accepts "-1234.5678", "+1", ".5", "1,234.50" (thousands separators),
    // surrounding blanks; more than four decimals are rounded half away from zero.
    // Empty or malformed text gives nullopt.
    static std::optional<Currency> parse(QStringView text);

    constexpr std::int64_t units() const { return m_units; }
    double toDouble() const { return double(m_units) / double(Scale); }
    bool isZero() const { return m_units == 0; }

    // Shortest text: "1234.5", "0", "-0.0001" (no trailing zeros).
    QString toString() const;
    // Fixed decimals (0..4), rounded half away from zero: "1234.50".
    QString toString(int decimals) const;

    // Rounded half away from zero to 0..4 decimals.
    Currency rounded(int decimals) const;

    Currency operator-() const;
    Currency operator+(Currency o) const;
    Currency operator-(Currency o) const;
    // Product of two four-decimal values, rounded half away from zero.
    Currency operator*(Currency o) const;
    Currency operator*(std::int64_t n) const;
    // Quotient rounded half away from zero; throws std::domain_error on zero.
    Currency operator/(Currency o) const;
    Currency& operator+=(Currency o) { return *this = *this + o; }
    Currency& operator-=(Currency o) { return *this = *this - o; }

    constexpr auto operator<=>(const Currency&) const = default;
    constexpr bool operator==(const Currency&) const = default;

private:
    std::int64_t m_units = 0;
};
