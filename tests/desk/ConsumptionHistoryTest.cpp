// One card's consumption lines by period: both ends of the range whole
// days, the values each line took at checkout, no other card's lines.
#include "MemberSupport.h"

#include "kit/GridModel.h"
#include "kit/ListGrid.h"
#include "members/FrmBaseVIPHistory.h"

#include <QDateEdit>
#include <QHeaderView>
#include <QTest>

// Writes consumption lines straight into the hub's database, opens the history window for one card
// and compares the lines it shows. Both tests set MemberAut_ID before show and read the rows right
// after it. The first looks at which lines a period lets in, the second at their order on the
// screen.
TEST_F(MemberDesk, ConsumptionHistoryByPeriod)
{
    const auto id = card("H0001", "VIPName", "'王五'");
    const auto other = card("H0002");
    const QDate today = QDate::currentDate();
    const QDate lastYear(today.year() - 1, 6, 15);
    // Both cards' lines carry the same P_VIP 'H', so VIPAut_ID alone tells them apart. The values
    // are bound in column order, with name before date, unlike the order of the parameters.
    auto line = [this](const char* bill, std::int64_t card, const QString& when, const char* name) {
        SqliteDb db(hub.databasePath());
        db.execute(QStringLiteral("insert into D_YW (YID, VIPAut_ID, P_VIP, VIPName, YDate, Amount, Total) "
                                  "values (?, ?, 'H', ?, ?, 1, 10)"),
                   {Value(bill), Value(card), Value(name), Value(when)});
    };
    // The last second of today is lost if the end of the range is taken as midnight at the start
    // of that day.
    line("Y-TODAY-LATE", id, today.toString(Qt::ISODate) + QStringLiteral(" 23:59:59"), "旧名");
    // The first second of the year tests the other end: the start of the range must be included.
    line("Y-JAN1", id, QStringLiteral("%1-01-01 00:00:00").arg(today.year()), "旧名");
    line("Y-LASTYEAR", id, lastYear.toString(Qt::ISODate) + QStringLiteral(" 10:00:00"), "旧名");
    // Dated inside the opening period, so only the card filter can keep it out.
    line("Y-OTHER", other, today.toString(Qt::ISODate) + QStringLiteral(" 09:00:00"), "别人");

    TFrmBaseVIPHistory w;
    w.MemberAut_ID = id;
    w.show();
    EXPECT_EQ(w.Begindate->date(), QDate(today.year(), 1, 1));
    EXPECT_EQ(w.EndDate->date(), QDate(today.year(), 12, 31));
    // Sorted, so the comparisons do not depend on the order in which the rows arrive.
    auto bills = [&w] {
        QStringList b;
        for (int i = 0; i < w.TCD.recordCount(); ++i)
            b << w.TCD.value(i, QStringLiteral("YID")).toString();
        b.sort();
        return b;
    };
    EXPECT_EQ(bills(), (QStringList{QStringLiteral("Y-JAN1"), QStringLiteral("Y-TODAY-LATE")}));
    // The line keeps the name it had at checkout.
    EXPECT_EQ(w.TCD.value(0, QStringLiteral("VIPName")).toString(), QStringLiteral("旧名"));

    struct Case {
        int tag;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {0, {QStringLiteral("Y-TODAY-LATE")}},                                     // today, late evening included
        {3, {QStringLiteral("Y-JAN1"), QStringLiteral("Y-TODAY-LATE")}},           // this year = as opened
        {6, {QStringLiteral("Y-LASTYEAR")}},                                       // last year
    };
    // The cases share one window, so tag 3 after tag 0 also shows that a narrowed period widens
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag);
        w.PMTodayClick(c.tag);
        QStringList expected = c.expected;
        // On 1 January "today" also holds the first-of-year line.
        if (c.tag == 0 && today.month() == 1 && today.day() == 1)
            expected = QStringList{QStringLiteral("Y-JAN1"), QStringLiteral("Y-TODAY-LATE")};
        EXPECT_EQ(bills(), expected);
    }
}

// The lines keep the server's order: a click on any shown title sorts
// nothing and shows no sort mark.
TEST_F(MemberDesk, ConsumptionHistoryTitlesDoNotSort)
{
    const auto id = card("H0003");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    {
        // The inner scope closes this connection before the window reads the lines.
        SqliteDb db(hub.databasePath());
        // Stored out of every column's order, so any sort would move them.
        db.execute(QStringLiteral("insert into D_YW (YID, VIPAut_ID, YDate, Amount, Total, G_Name) values "
                                  "('Y2', ?, ?, 1, 30, '乙'), ('Y3', ?, ?, 3, 10, '甲'), ('Y1', ?, ?, 2, 20, '丙')"),
                   {Value(id), Value(today + QStringLiteral(" 10:00:00")), Value(id),
                    Value(today + QStringLiteral(" 08:00:00")), Value(id), Value(today + QStringLiteral(" 09:00:00"))});
    }
    TFrmBaseVIPHistory w;
    w.MemberAut_ID = id;
    w.show();
    ASSERT_EQ(w.Grid->model()->rowCount(), 3);
    // Goes through sourceRow, so it gives the order on the screen; reading TCD by its own index
    // would miss a sort done in the grid.
    auto shownBills = [&w] {
        QStringList b;
        for (int r = 0; r < w.Grid->model()->rowCount(); ++r)
            b << w.TCD.value(w.Grid->model()->sourceRow(r), QStringLiteral("YID")).toString();
        return b;
    };
    // The order on opening is the yardstick, so the test does not itself say which order that is.
    const QStringList stored = shownBills();
    QHeaderView* titles = w.Grid->view()->horizontalHeader();
    for (int logical = 0; logical < w.Grid->columnCount(); ++logical) {
        if (titles->isSectionHidden(logical))
            continue;
        // A second click would reverse a sort, so it shows up even if the first click happened to
        // give the same order.
        for (int click = 0; click < 2; ++click) {
            // A title scrolled out of sight cannot be hit, and scrolling moves the titles, so the
            // click point is worked out afterwards.
            w.Grid->view()->scrollTo(w.Grid->model()->index(0, logical));
            // The middle of the title keeps clear of its edges, where a press may start a resize.
            const QPoint at(titles->sectionViewportPosition(logical) + titles->sectionSize(logical) / 2, titles->height() / 2);
            QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, at);
            EXPECT_EQ(shownBills(), stored) << logical;
            EXPECT_FALSE(titles->isSortIndicatorShown());
        }
    }
}
