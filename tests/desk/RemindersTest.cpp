// What the reminder windows list, over a real memberhub: birthday windows
// (solar and lunar) across month ends, year ends, 29 February, lunar 30ths
// and a leap month; expiries 30 days ahead; due appointments by kind.
#include "calendar/DateCn.h"
#include "calendar/Reminders.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "support/HubFixture.h"

#include <gtest/gtest.h>

#include <QSet>

using Reminders::MonthDay;

namespace {

class RemindersHub : public ::testing::Test {
protected:
    RemindersHub()
    {
        hub.start();
        desk.connect(hub.port());
    }
    // Names of the rows a query lists.
    QSet<QString> names(const Reminders::Query& q, const char* column)
    {
        ClientDataSet ds(DM().SocketCon, QStringLiteral("DPSQL"));
        ds.open(q.sql, q.params);
        QSet<QString> out;
        for (int i = 0; i < ds.recordCount(); ++i)
            out.insert(ds.value(i, QString::fromLatin1(column)).toString());
        return out;
    }
    void member(const char* name, const char* solar, const char* lunar = nullptr)
    {
        hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPBirthDate, VIPNBirthDate) values ('%1', '%1', %2, %3)")
                     .arg(QString::fromUtf8(name),
                          solar ? QStringLiteral("'%1 00:00:00'").arg(QLatin1String(solar)) : QStringLiteral("null"),
                          lunar ? QStringLiteral("'%1 00:00:00'").arg(QLatin1String(lunar)) : QStringLiteral("null")));
    }
    HubServer hub;
    DeskFolder desk;
};

QSet<QString> set(std::initializer_list<const char*> l)
{
    QSet<QString> s;
    for (const char* x : l)
        s.insert(QString::fromUtf8(x));
    return s;
}

} // namespace

TEST(ReminderWindow, RangesRunFromTheFirstDayToTheLastInCalendarOrder)
{
    using R = Reminders::MonthDayRange;
    using W = std::vector<R>;
    struct Case {
        const char* what;
        QDate today;
        int days;
        bool solar;
        W want;
    } cases[] = {
        {"across a month end", QDate(2025, 1, 28), 7, true, W{R{{1, 28}, {2, 4}}}},
        {"a single day", QDate(2025, 6, 1), 0, true, W{R{{6, 1}, {6, 1}}}},
        // 29 February lies between 28 February and 1 March in every year.
        {"over 29 February of a common year", QDate(2025, 2, 27), 2, true, W{R{{2, 27}, {3, 1}}}},
        {"over a year end", QDate(2025, 12, 29), 5, true, W{R{{12, 29}, {12, 31}}, R{{1, 1}, {1, 3}}}},
        // Lunar 2024-09-15 .. 2024-09-18 is 8-13 .. 8-16.
        {"lunar", QDate(2024, 9, 15), 3, false, W{R{{8, 13}, {8, 16}}}},
        // From 2023-03-18 (lunar 2-27) seven days reach leap 2-4: the second
        // month to its end, then the leap month's first days, not the whole year.
        {"into a leap month", QDate(2023, 3, 18), 7, false, W{R{{2, 27}, {2, 31}}, R{{2, 1}, {2, 4}}}},
        // Lunar 2025-01-28 is 12-29 of a 29-day month; the 30th it skips is
        // closed in with the month.
        {"over a lunar year end", QDate(2025, 1, 28), 2, false, W{R{{12, 29}, {12, 31}}, R{{1, 1}, {1, 2}}}},
        {"past the lunar table", QDate(2051, 2, 9), 3, false, W{R{{12, 28}, {12, 29}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Reminders::birthdayWindow(c.today, c.days, c.solar), c.want) << c.what;

    EXPECT_EQ(Reminders::daysAheadFromSetting(""), 3);
    EXPECT_EQ(Reminders::daysAheadFromSetting("7"), 7);
    EXPECT_EQ(Reminders::daysAheadFromSetting("99"), 30);
    EXPECT_EQ(Reminders::daysAheadFromSetting("-4"), 0);
}

TEST_F(RemindersHub, SolarBirthdaysInTheWindowWhateverTheYear)
{
    member("一月末", "1980-01-31");
    member("二月初", "1975-02-01");
    member("二月五日", "1990-02-05");
    member("一月中", "2001-01-15");
    member("闰日", "1996-02-29");
    member("无生日", nullptr);
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2025, 1, 28), 7, true), "VIPName"), set({"一月末", "二月初"}));
    // 29 February is listed whenever the window encloses it: on its own day
    // in a leap year, with 1 March in a common year.
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2024, 2, 27), 2, true), "VIPName"), set({"闰日"}));
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2025, 2, 27), 2, true), "VIPName"), set({"闰日"}));
    EXPECT_TRUE(names(Reminders::birthdayQuery(QDate(2025, 2, 27), 1, true), "VIPName").isEmpty());
    EXPECT_TRUE(names(Reminders::birthdayQuery(QDate(2024, 3, 1), 0, true), "VIPName").isEmpty());

    member("岁末", "1970-12-30");
    member("年初", "1988-01-03");
    member("一月四日", "1988-01-04");
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2025, 12, 29), 5, true), "VIPName"), set({"岁末", "年初"}));
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2025, 1, 15), 0, true), "VIPName"), set({"一月中"}));
}

TEST_F(RemindersHub, LunarBirthdaysByTheLunarMonthAndDay)
{
    // Lunar birth dates are stored with the lunar month and day.
    member("中秋", nullptr, "1985-08-15");
    member("八月十六", nullptr, "1985-08-16");
    member("二月初三", nullptr, "1990-02-03");
    // 2024-09-17 is lunar 8-15.
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2024, 9, 17), 0, false), "VIPName"), set({"中秋"}));
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2024, 9, 15), 3, false), "VIPName"), set({"中秋", "八月十六"}));
    // In the leap second month of 2023 the lunar 2-3 comes round again.
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2023, 3, 18), 7, false), "VIPName"), set({"二月初三"}));
    // A lunar 30th is listed when the window encloses it, also in a year whose
    // month has 29 days: lunar 2024 month 3 runs 2024-04-09 .. 2024-05-07.
    member("三月三十", nullptr, "1984-03-30");
    EXPECT_EQ(names(Reminders::birthdayQuery(QDate(2024, 5, 7), 1, false), "VIPName"), set({"三月三十"}));
    EXPECT_TRUE(names(Reminders::birthdayQuery(QDate(2024, 5, 7), 0, false), "VIPName").isEmpty());
    EXPECT_TRUE(names(Reminders::birthdayQuery(QDate(2024, 5, 8), 3, false), "VIPName").isEmpty());
    // Outside the lunar table nothing is listed, nothing fails.
    EXPECT_TRUE(names(Reminders::birthdayQuery(QDate(2060, 1, 1), 3, false), "VIPName").isEmpty());
}

TEST_F(RemindersHub, ExpiriesThirtyDaysAheadWholeDays)
{
    hub.exec(QStringLiteral(
        "insert into P_VIP (P_VIP, VIPName, isXQ, EndDate, VIPStatus) values "
        "('E1','三月底',1,'2025-03-31 18:00:00','正常使用'),('E2','一月已过',1,'2025-01-10 00:00:00','停止使用'),"
        "('E3','四月一日',1,'2025-04-01 00:00:00','正常使用'),('E4','不限期',0,'2025-03-02 00:00:00','正常使用')"));
    EXPECT_EQ(names(Reminders::expiryQuery(QDate(2025, 3, 1)), "VIPName"), set({"三月底", "一月已过"}));
}

TEST_F(RemindersHub, DueAppointmentsByKind)
{
    // 2025-03-31 is a Monday.
    hub.exec(QStringLiteral(
        "insert into P_VIPDate (YID, DType, DDate, MDate, Week1, Week2, MTitle) values "
        "('today',0,'2025-03-31 09:00:00',null,0,0,'x'),('tomorrow',0,'2025-04-01 10:00:00',null,0,0,'x'),"
        "('edge',0,'2025-04-03 23:30:00',null,0,0,'x'),('late',0,'2025-04-04 00:00:00',null,0,0,'x'),"
        "('m31',2,null,31,0,0,'x'),('m30',2,null,30,0,0,'x'),('mon',1,null,null,1,0,'x'),('tue',1,null,null,0,1,'x')"));
    EXPECT_EQ(names(Reminders::dueAppointmentsQuery(QDate(2025, 3, 31), 3), "YID"), set({"tomorrow", "edge", "m31", "mon"}));
    // 30 April: a monthly appointment on the 31st is not due in a 30-day month; Wednesday.
    EXPECT_EQ(names(Reminders::dueAppointmentsQuery(QDate(2025, 4, 30), 0), "YID"), set({"m30"}));
    // Weekly across a month end: Tuesday 1 April.
    EXPECT_TRUE(names(Reminders::dueAppointmentsQuery(QDate(2025, 4, 1), 0), "YID").contains("tue"));
}
