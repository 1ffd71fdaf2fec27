// The report bar: sections by report group, items with report tags, the
// icon numbering, the report rights check and the look-up of a report row.
#include "RightsSupport.h"

#include "FrmMain.h"
#include "rights/ModuleDispatch.h"
#include "rights/ReportBar.h"
#include "vqemm.h"

#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolBox>
#include <gtest/gtest.h>

namespace {

// A plain copy of one page of the bar, so that a test compares values and holds no widgets, which
// a new Build replaces.
struct Section {
    QString title;
    int icon;
    QList<int> tags;
    QList<int> icons;
    QStringList names;
};

// Reads the bar back from its widgets: the title from the tool box, the section's icon number from
// a property of the page's list, and tags and item icon numbers from the item roles.
QList<Section> sections(TFrmMain& main)
{
    QList<Section> out;
    QToolBox* bar = main.reportBar();
    for (int i = 0; i < bar->count(); ++i) {
        auto* list = qobject_cast<QListWidget*>(bar->widget(i));
        Section s{bar->itemText(i), list->property(TReportBar::SectionIconProperty).toInt(), {}, {}, {}};
        for (int j = 0; j < list->count(); ++j) {
            s.tags << list->item(j)->data(TReportBar::TagRole).toInt();
            s.icons << list->item(j)->data(TReportBar::IconRole).toInt();
            s.names << list->item(j)->text();
        }
        out << s;
    }
    return out;
}

// Empties S_Rep first, so that exact counts can be expected. Only A1 has a date column, an order
// and a branch column, which the click test reads back.
void seedReports(SqliteDb& db)
{
    db.exec(QStringLiteral("delete from S_Rep"));
    db.exec(QStringLiteral(
        "insert into S_Rep (iTag, RID, RName, FrmName, iClass, SQL0, sDate, sWhere, sOrder, FDField) values "
        "('6001', 'A1', '甲一', 'RepA1', '甲组', 'select * from P_VIP', 'JoinDate', '', 'order by P_VIP', 'EFD'), "
        "('6002', 'A2', '甲二', 'RepA2', '甲组', 'select * from P_VIP', '', '', '', ''), "
        "('6003', 'B1', '乙一', 'RepB1', '乙组', 'select * from D_YW', '', '', '', '')"));
}

} // namespace

// Sections and reports draw from one counter: 甲组 takes 0 and its reports 1 and 2, so 乙组 gets 3 and
// its report 4.
TEST(ReportBar, GroupsOfTwoAndOneReportsNumberTheIconsOnOneCounter)
{
    RightsDesk d(seedReports);
    TFrmMain main;
    TReportBar& bar = TReportBar::of(main);
    bar.Build();
    const QList<Section> s = sections(main);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].title, QStringLiteral("甲组"));
    EXPECT_EQ(s[0].icon, 0);
    EXPECT_EQ(s[0].icons, (QList<int>{1, 2}));
    EXPECT_EQ(s[0].tags, (QList<int>{6001, 6002}));
    EXPECT_EQ(s[0].names, (QStringList{QStringLiteral("甲一"), QStringLiteral("甲二")}));
    EXPECT_EQ(s[1].title, QStringLiteral("乙组"));
    EXPECT_EQ(s[1].icon, 3);
    EXPECT_EQ(s[1].icons, QList<int>{4});
    EXPECT_EQ(s[1].tags, QList<int>{6003});
    EXPECT_TRUE(bar.ClientDataSetClient.isOpen());

    // Built again: the old sections go.
    bar.Build();
    // Sections added to the old ones would make four.
    EXPECT_EQ(sections(main).size(), 2);
}

// Every icon of the bar, whatever picture it holds, fills the same square:
// the texts beside them line up.
TEST(ReportBar, IconsAllFillTheSameSquare)
{
    // Twelve reports in two sections use the icon numbers 0 to 13, so a good range of pictures is
    // measured, not just the first few.
    RightsDesk d([](SqliteDb& db) {
        db.exec(QStringLiteral("delete from S_Rep"));
        for (int i = 0; i < 12; ++i)
            db.execute(QStringLiteral("insert into S_Rep (iTag, RID, RName, FrmName, iClass, SQL0) values (?, ?, ?, ?, ?, 'select * from P_VIP')"),
                       {Value(QString::number(7000 + i)), Value(QStringLiteral("R%1").arg(i)), Value(QStringLiteral("报表%1").arg(i)),
                        Value(QStringLiteral("Rep%1").arg(i)), Value(i < 6 ? QStringLiteral("甲组") : QStringLiteral("乙组"))});
    });
    TFrmMain main;
    TReportBar::of(main).Build();
    QToolBox* bar = main.reportBar();
    ASSERT_EQ(bar->count(), 2);
    for (int i = 0; i < bar->count(); ++i) {
        const QSize header(16, 16);
        // actualSize never exceeds the size asked for but is smaller when the picture is, so
        // equality means that the icon fills the square.
        EXPECT_EQ(bar->itemIcon(i).actualSize(header), header) << "section " << i;
        auto* list = qobject_cast<QListWidget*>(bar->widget(i));
        for (int j = 0; j < list->count(); ++j)
            EXPECT_EQ(list->item(j)->icon().actualSize(list->iconSize()), list->iconSize())
                << list->item(j)->text().toStdString();
    }
}

TEST(ReportBar, TemplateReportsAllListedThroughTheStartupHook)
{
    // No seeding here: the reports are the ones the template database brings.
    RightsDesk d;
    TFrmMain main;
    // Goes through the hook instead of calling Build, so the test also fails when the hook is not
    // set.
    DeskHooks::reportBarBuilder()(main);
    int items = 0;
    QList<int> tags;
    for (const Section& s : sections(main)) {
        items += s.tags.size();
        tags += s.tags;
    }
    EXPECT_EQ(items, 7);
    // The tags were gathered section by section, so they are sorted before the comparison.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (QList<int>{5001, 5002, 5003, 5004, 5005, 5006, 5007}));
}

// The steps build on each other: opened keeps growing through the test, so a later size of 1 means
// that nothing opened since the first click.
TEST(ReportBar, ClickChecksTheReportRightThenOpensTheReportRow)
{
    RightsDesk d(seedReports);
    const std::int64_t clerk = d.addOperator(QStringLiteral("30"), QStringLiteral("经理"), EncrypKeydll(QStringLiteral("p")));
    // Makes the new clerk the current operator; the right denied further down is stored under this
    // id.
    golPub().UserAutID = int(clerk);
    QList<ReportDef> opened;
    // The opener holds a reference to the local list and stays registered until it is replaced by
    // an empty one at the end of the test.
    ModuleRegistry::setReportOpener([&](TFrmMain&, const ReportDef& r) { opened << r; });
    TFrmMain main;
    TReportBar::of(main).Build();

    auto* first = qobject_cast<QListWidget*>(main.reportBar()->widget(0));
    ASSERT_NE(first, nullptr);
    // The signal is emitted directly, so the window need not be shown. Item 0 of the first section
    // is report 6001.
    emit first->itemClicked(first->item(0));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].tag, 6001);
    EXPECT_EQ(opened[0].RID, QStringLiteral("A1"));
    EXPECT_EQ(opened[0].RName, QStringLiteral("甲一"));
    EXPECT_EQ(opened[0].FrmName, QStringLiteral("RepA1"));
    EXPECT_EQ(opened[0].SQL0, QStringLiteral("select * from P_VIP"));
    EXPECT_EQ(opened[0].sDate, QStringLiteral("JoinDate"));
    EXPECT_EQ(opened[0].sOrder, QStringLiteral("order by P_VIP"));
    EXPECT_EQ(opened[0].FDField, QStringLiteral("EFD"));

    // Denied: message 0011, nothing opens.
    d.exec(QStringLiteral("insert into B_UserRPRight (UserAut_ID, RID, RName, iTag, isSys, isUse) "
                          "values (?, 'A2', '甲二', '6002', 0, 0)"),
           {Value(clerk)});
    emit first->itemClicked(first->item(1));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("0011")));

    // A tag with no row, or with two rows, opens nothing and says nothing.
    d.desk.messages.clear();
    ModuleDispatch::OpenReport(main, 6999);
    // A second row for 6003, beside B1 from the seed.
    d.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, iClass) values ('6003', 'B2', '乙二', '乙组')"));
    // Reads the report rows again so that the look-up meets both rows. Without this the next call
    // would not test the double tag.
    TReportBar::of(main).Reopen();
    // 6003 now fits B1 and B2, and neither is picked.
    ModuleDispatch::OpenReport(main, 6003);
    EXPECT_EQ(opened.size(), 1);
    EXPECT_TRUE(d.desk.messages.isEmpty());

    // Without the report window: a clear message, no crash.
    ModuleRegistry::setReportOpener({});
    // 6001 has exactly one row and opened before, so only the missing opener can cause the
    // message.
    ModuleDispatch::OpenReport(main, 6001);
    EXPECT_EQ(d.desk.messages, QStringList{ModuleDispatch::NotAvailableText()});
}

TEST(ReportBar, ReportWithoutNumericTagIsLeftOutAndReported)
{
    RightsDesk d([](SqliteDb& db) {
        seedReports(db);
        db.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, iClass) values ('x7', 'C1', '坏标签', '甲组')"));
    });
    TFrmMain main;
    TReportBar& bar = TReportBar::of(main);
    bar.Build();
    // Skipped reports are listed by RName, the name an operator knows, since the tag is of no use
    // here.
    EXPECT_EQ(bar.skippedReports(), QStringList{QStringLiteral("坏标签")});
    const QList<Section> s = sections(main);
    ASSERT_EQ(s.size(), 2);
    EXPECT_EQ(s[0].tags, (QList<int>{6001, 6002}));
    // A skipped report uses up no icon number; if it did, 乙组 would start at 4.
    EXPECT_EQ(s[1].icon, 3);
    ASSERT_EQ(d.desk.messages.size(), 1);
    EXPECT_TRUE(d.desk.messages.front().contains(QStringLiteral("坏标签")));
}

TEST(ReportBar, ReportRepeatingAnEarlierTagIsLeftOut)
{
    // Two ways to be left out: a tag already used in another section, which shows that tags are
    // compared across the whole bar, and a null tag in a row that has no group either.
    RightsDesk d([](SqliteDb& db) {
        seedReports(db);
        db.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, iClass) values ('6001', 'C2', '重复标签', '乙组')"));
        db.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, iClass) values (null, 'C3', '无标签', null)"));
    });
    TFrmMain main;
    TReportBar& bar = TReportBar::of(main);
    bar.Build();
    // Sorted on both sides, because the order in which reports are skipped is not part of the
    // check.
    QStringList skipped = bar.skippedReports();
    skipped.sort();
    QStringList expected{QStringLiteral("无标签"), QStringLiteral("重复标签")};
    expected.sort();
    EXPECT_EQ(skipped, expected);
    QList<int> tags;
    for (const Section& s : sections(main))
        tags += s.tags;
    std::sort(tags.begin(), tags.end());
    // A repeated report that slipped in would show as a second 6001.
    EXPECT_EQ(tags, (QList<int>{6001, 6002, 6003}));
    // Two reports are skipped, yet the operator gets a single message.
    ASSERT_EQ(d.desk.messages.size(), 1);
}

// Double click on the connection panel: the report designer, then the report
// rows again so that a report added there opens at once; without the
// designer a clear message.
TEST(ReportBar, DesignerFromTheConnectionPanelThenRowsAgain)
{
    RightsDesk d(seedReports);
    QList<ReportDef> opened;
    ModuleRegistry::setReportOpener([&](TFrmMain&, const ReportDef& r) { opened << r; });
    TFrmMain main;
    TReportBar::of(main).Build();
    golPub().UserIsSys = true;

    // No designer opener has been set in this test yet, so the double click can only end in the
    // message.
    emit main.connectionPanelDoubleClicked();
    EXPECT_EQ(d.desk.messages, QStringList{ModuleDispatch::NotAvailableText()});

    int designs = 0;
    // Plays the designer: it counts its calls and stores a new report before it returns, as an
    // operator would.
    ModuleRegistry::setReportDesignerOpener([&](TFrmMain&) {
        ++designs;
        d.exec(QStringLiteral("insert into S_Rep (iTag, RID, RName, FrmName, iClass) values ('6004', 'B3', '乙三', 'RepB3', '乙组')"));
    });
    QTest::mouseDClick(main.connectionPanel(), Qt::LeftButton);
    EXPECT_EQ(designs, 1);
    // 6004 did not exist when the bar was built, and the test does not call Reopen. It is found
    // only because the rows are read again after the designer returns.
    ModuleDispatch::OpenReport(main, 6004);
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0].RName, QStringLiteral("乙三"));

    // Any other operator: refused, the designer is not opened.
    golPub().UserIsSys = false;
    d.desk.messages.clear();
    QTest::mouseDClick(main.connectionPanel(), Qt::LeftButton);
    // The count stays at 1: the refusal comes before the opener is called.
    EXPECT_EQ(designs, 1);
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("0011"))});
}
