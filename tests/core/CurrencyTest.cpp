/*
 * Checks a money type that counts ten-thousandths in a 64-bit integer, from parsing through
 * arithmetic to text. Most expected values are written as decimal text and turned into amounts by
 * one helper, so the later tests lean on the parser that the first table pins down. Two rules run
 * through them: halves round away from zero, and a result outside the 64-bit range is reported
 * instead of wrapping.
 */
#include "Currency.h"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// The text must be a valid amount, since the optional is dereferenced unchecked.
Currency c(const char* text) { return *Currency::parse(QString::fromLatin1(text)); }

TEST(Currency, ParseTable)
{
    struct Case {
        const char* text;
        std::optional<std::int64_t> units;
    };
    // Units are ten-thousandths, so "12" is 120000. A fifth decimal rounds: "2.99995" is 29999.5
    // units and becomes 30000. Commas must separate full groups of three, which refuses "1,2" and
    // "1,2345". The negative range reaches one unit further, so "-922337203685477.5808" fits and
    // its positive twin does not.
    const Case cases[] = {
        {"0", 0},
        {"12", 120000},
        {"-1234.5678", -12345678},
        {"+1", 10000},
        {".5", 5000},
        {"1.", 10000},
        {"  7.25  ", 72500},
        {"1,234.5", 12345000},
        {"1,234,567", 12345670000},
        {"0.00005", 1},
        {"-0.00005", -1},
        {"0.000049999", 0},
        {"2.99995", 30000},
        {"-0", 0},
        {"922337203685477.5807", std::numeric_limits<std::int64_t>::max()},
        {"-922337203685477.5808", std::numeric_limits<std::int64_t>::min()},
        {"922337203685477.5808", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"abc", std::nullopt},
        {"1.2.3", std::nullopt},
        {"1e5", std::nullopt},
        {"--1", std::nullopt},
        {"1 000", std::nullopt},
        {"1,2", std::nullopt},
        {",123", std::nullopt},
        {"1,2345", std::nullopt},
        {"1.234,5", std::nullopt},
        {"１２", std::nullopt}, // full-width digits
    };
    for (const Case& t : cases) {
        // UTF-8 rather than the helper's Latin-1, because the full-width digits have to arrive as
        // such.
        const auto got = Currency::parse(QString::fromUtf8(t.text));
        // A mismatch stops the test here, before an empty expectation could be dereferenced below.
        ASSERT_EQ(got.has_value(), t.units.has_value()) << t.text;
        if (got) {
            EXPECT_EQ(got->units(), *t.units) << t.text;
        }
    }
}

TEST(Currency, ArithmeticIsExact)
{
    EXPECT_EQ(c("0.1") + c("0.2"), c("0.3"));
    Currency sum;
    // A thousand times 100 units is exactly 100000 units; binary fractions would drift over such a
    // sum.
    for (int i = 0; i < 1000; ++i)
        sum += c("0.01");
    EXPECT_EQ(sum, Currency::fromInt(10));
    EXPECT_EQ(c("5") - c("7.5"), c("-2.5"));
    EXPECT_EQ(c("19.99") * 3, c("59.97"));
    EXPECT_EQ(Currency::fromDouble(0.1 + 0.2), c("0.3"));
    EXPECT_EQ(Currency::fromDouble(-2.00005), c("-2.0001"));
}

// A double rounds to the four decimals its six-decimal text shows, whether
// or not it is within a rounding error of them (spreadsheet numbers, prices
// worked out in floating point, half-way and huge values).
TEST(Currency, FromDoubleRoundsAsItsTextShows)
{
    // The reference rounds twice: 2.00004999 becomes the text "2.000050", which parses to 2.0001,
    // although rounding straight to four decimals would give 2.0000.
    auto viaText = [](double v) { return *Currency::parse(QString::number(v, 'f', 6)); };
    std::vector<double> values{0.0, -0.0, 0.1 + 0.2, 1.00005, -1.00005, 2.00004999, 0.99999949, 0.9999995,
                               123456789.12345, 99999999.99995, 1e11 + 0.00015, -7e11 - 0.3, 5e14 + 0.5};
    // Covers whole units, quarters, thirds and large values on both sides of zero. The 1e-7 term
    // moves a value slightly off its unit, and as i % 7 takes the sign of i, it moves away from
    // zero.
    for (int i = -3000; i <= 3000; ++i) {
        values.push_back(i * 0.0001);
        values.push_back(i * 0.75 + 1);
        values.push_back(i * 1.1 / 3);
        values.push_back(i / 10000.0 + 1e-7 * (i % 7));
        values.push_back(double(i) * 123456.789);
    }
    for (const double v : values)
        EXPECT_EQ(Currency::fromDouble(v), viaText(v)) << QString::number(v, 'g', 17).toStdString();
}

TEST(Currency, MultiplyAndDivideRoundHalfAwayFromZero)
{
    struct Case {
        const char *a, *op, *b, *result;
    };
    // 0.0001 * 0.5 is half a unit and rounds to one; 2 / 3 is 6666.67 units and becomes 6667.
    const Case cases[] = {
        {"0.0001", "*", "0.5", "0.0001"},   // 0.00005 -> up
        {"-0.0001", "*", "0.5", "-0.0001"}, // -0.00005 -> away from zero
        {"0.0001", "*", "0.4999", "0"},
        {"12.34", "*", "0.85", "10.489"},
        {"100", "*", "0.0001", "0.01"},
        {"1", "/", "3", "0.3333"},
        {"2", "/", "3", "0.6667"},
        {"-2", "/", "3", "-0.6667"},
        {"0.0001", "/", "2", "0.0001"},
        {"-0.0001", "/", "2", "-0.0001"},
        {"10", "/", "-4", "-2.5"},
    };
    for (const Case& t : cases) {
        const Currency r = t.op[0] == '*' ? c(t.a) * c(t.b) : c(t.a) / c(t.b);
        EXPECT_EQ(r, c(t.result)) << t.a << t.op << t.b << " gave " << r.toString().toStdString();
    }
    // Division by zero has its own exception type, apart from overflow.
    EXPECT_THROW(c("1") / Currency(), std::domain_error);
}

TEST(Currency, OverflowThrows)
{
    const Currency max = Currency::fromUnits(std::numeric_limits<std::int64_t>::max());
    const Currency min = Currency::fromUnits(std::numeric_limits<std::int64_t>::min());
    EXPECT_THROW(max + c("0.0001"), std::overflow_error);
    EXPECT_THROW(min - c("0.0001"), std::overflow_error);
    EXPECT_THROW(-min, std::overflow_error);
    EXPECT_THROW(max * 2, std::overflow_error);
    EXPECT_THROW(max * c("2"), std::overflow_error);
    EXPECT_THROW(max / c("0.5"), std::overflow_error);
    // This whole number fits 64 bits, but multiplying it by 10000 to get units does not.
    EXPECT_THROW(Currency::fromInt(std::numeric_limits<std::int64_t>::max() / 1000), std::overflow_error);
    EXPECT_THROW(Currency::fromDouble(1e300), std::overflow_error);
    // Not a number has no amount either and is reported in the same way as a value that is too
    // large.
    EXPECT_THROW(Currency::fromDouble(std::numeric_limits<double>::quiet_NaN()), std::overflow_error);
    // In units this is -1 + 2^63 = 2^63 - 1, so subtraction cannot be built on negating the right
    // side first.
    EXPECT_EQ(c("-0.0001") - min, max); // fits, though -min does not
}

TEST(Currency, TextForms)
{
    struct Case {
        const char* value;
        int decimals; // -1: shortest form
        const char* text;
    };
    // A value that rounds to zero loses its sign, as "-0.004" shows, and asking for nine decimals
    // still gives four.
    const Case cases[] = {
        {"1234.5", -1, "1234.5"},   {"0", -1, "0"},          {"-0.0001", -1, "-0.0001"},
        {"100", -1, "100"},         {"1234.5", 2, "1234.50"}, {"2.345", 2, "2.35"},
        {"-2.345", 2, "-2.35"},     {"-0.004", 2, "0.00"},    {"0.5", 0, "1"},
        {"-0.5", 0, "-1"},          {"3.14159", 4, "3.1416"}, {"7", 9, "7.0000"},
    };
    for (const Case& t : cases) {
        const Currency v = c(t.value);
        EXPECT_EQ((t.decimals < 0 ? v.toString() : v.toString(t.decimals)).toStdString(), t.text)
            << t.value << " / " << t.decimals;
    }
    // The magnitude of the minimum does not fit a signed 64-bit integer, so the text cannot come
    // from plain negation.
    EXPECT_EQ(Currency::fromUnits(std::numeric_limits<std::int64_t>::min()).toString(), "-922337203685477.5808");
}

} // namespace
