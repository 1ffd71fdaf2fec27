// Amounts in capital numerals, one table: the results receipts have always
// shown, the 万 group rule, rounding to whole fen, the largest amounts the
// money type holds and negative amounts.
#include "print/MoneyToCase.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
    const char* amount;
    const char* expected;
};

const Case Cases[] = {
    {"12.34", "壹拾贰圆叁角肆分"},
    {"10", "壹拾圆整"},
    {"20000", "贰万圆整"},
    {"100005", "壹拾万零伍圆整"},
    {"1005.3", "壹仟零伍圆叁角整"},
    {"3.05", "叁圆零伍分"},
    {"1000000.07", "壹佰万圆零柒分"},
    {"0", "圆整"},
    {"0.5", "圆零伍角整"},
    {"456.78", "肆佰伍拾陆圆柒角捌分"},
    // The 万 group of zeros adds no 万.
    {"100000000", "壹亿圆整"},
    {"100050000", "壹亿零伍万圆整"},
    {"123456789.12", "壹亿贰仟叁佰肆拾伍万陆仟柒佰捌拾玖圆壹角贰分"},
    {"1000000000000", "壹万亿圆整"},
    // Rounded to whole fen, half away from zero, before spelling.
    {"12.345", "壹拾贰圆叁角伍分"},
    {"12.3449", "壹拾贰圆叁角肆分"},
    {"0.004", "圆整"},
    {"0.005", "圆零壹分"},
    {"99.995", "壹佰圆整"},
    // A negative amount keeps its sign.
    {"-8.8", "负捌圆捌角整"},
    {"-12.345", "负壹拾贰圆叁角伍分"},
    {"-0.001", "圆整"},
};

TEST(MoneyToCase, SpellsEveryAmount)
{
    for (const Case& c : Cases) {
        const auto amount = Currency::parse(QString::fromLatin1(c.amount));
        ASSERT_TRUE(amount) << c.amount;
        EXPECT_EQ(MoneyToCase(*amount), QString::fromUtf8(c.expected)) << c.amount;
    }
}

TEST(MoneyToCase, LargestAmountsOfTheMoneyType)
{
    // 922,337,203,685,477.5807 and its negative: every digit has a unit.
    const Currency largest = Currency::fromUnits(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(MoneyToCase(largest), QStringLiteral("玖佰贰拾贰万叁仟叁佰柒拾贰亿零叁佰陆拾捌万伍仟肆佰柒拾柒圆伍角捌分"));
    const Currency smallest = Currency::fromUnits(std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(MoneyToCase(smallest), QStringLiteral("负") + MoneyToCase(largest));
}

} // namespace
