/*
 * Pins the text forms in which dates are written and the forms that are accepted back. One sample
 * moment with single-digit month, day, hour, minute and second serves both directions, so missing
 * zero padding would show.
 */
#include "DateText.h"

#include <gtest/gtest.h>

namespace {

const QDateTime Sample(QDate(2026, 3, 7), QTime(9, 5, 4));

TEST(DateText, Forms)
{
    EXPECT_EQ(DateText::logStamp(Sample), "2026-03-07 09:05:04");
    EXPECT_EQ(DateText::chineseClock(Sample), QStringLiteral("2026年03月07日 09:05:04"));
    EXPECT_EQ(DateText::compactDate(Sample.date()), "20260307");
    EXPECT_EQ(DateText::storage(Sample), "2026-03-07 09:05:04");
    // A date without a time is stored as its midnight.
    EXPECT_EQ(DateText::storage(QDate(2026, 12, 31)), "2026-12-31 00:00:00");
}

TEST(DateText, ParseTable)
{
    struct Case {
        const char* text;
        std::optional<QDateTime> expected;
    };
    // Unpadded fields, slashes, a "T" and outer blanks are accepted, and ".123" is dropped, since
    // the result equals Sample. An hour without minutes, 24:00 and trailing text give no value, as
    // do impossible dates such as 29 February 2026.
    const Case cases[] = {
        {"2026-03-07", QDateTime(QDate(2026, 3, 7), QTime(0, 0))},
        {"2026-3-7 9:05", QDateTime(QDate(2026, 3, 7), QTime(9, 5))},
        {"2026-03-07 09:05:04", Sample},
        {"2026/03/07 09:05:04", Sample},
        {"2026-03-07T09:05:04.123", Sample},
        {"  2026-03-07 09:05:04  ", Sample},
        {"2024-02-29", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"2026-02-29", std::nullopt},
        {"2026-13-01", std::nullopt},
        {"2026-03-07 24:00:00", std::nullopt},
        {"2026-03-07 09:60", std::nullopt},
        {"2026-03-07 09", std::nullopt},
        {"07.03.2026", std::nullopt},
        {"", std::nullopt},
        {"２０２６-03-07", std::nullopt},
        {"2026-03-07 09:05:04 x", std::nullopt},
    };
    for (const Case& t : cases) {
        const auto got = DateText::parse(QString::fromUtf8(t.text));
        ASSERT_EQ(got.has_value(), t.expected.has_value()) << t.text;
        if (got) {
            EXPECT_EQ(*got, *t.expected) << t.text;
        }
    }
}

} // namespace
