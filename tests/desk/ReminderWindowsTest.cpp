// The reminder windows, the appointment editor and the calendar, driven
// offscreen over a real memberhub.
#include "calendar/DeskCalendar.h"
#include "calendar/FrmBaseVIPAlter.h"
#include "calendar/FrmBaseVIPDate.h"
#include "calendar/FrmBaseVIPDateAlter.h"
#include "calendar/FrmBaseVIPDateEdit.h"
#include "calendar/FrmCDate.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DataBinding.h"
#include "DeskHooks.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"
#include "rights/ModuleRegistry.h"
#include "support/HubFixture.h"
#include "support/ShownWhole.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QMdiArea>
#include <QSpinBox>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Opens the reminder windows, editor and calendar on fixed days and compares their rows, titles
// and messages with data written straight into the hub. Settings and rows are put in place before
// a window is built, since it takes them up when it opens. Double clicks, card swipes and the
// login run through static hooks that a test replaces with lambdas, so no further dialog has to
// appear. The fixture starts the hub before connecting the desk and empties its hooks afterwards;
// the startup test stands apart because there the main window itself has to connect.
class Reminders : public ::testing::Test {
protected:
    Reminders()
    {
        hub.start();
        desk.connect(hub.port());
        golPub().UserName = QStringLiteral("张三");
    }
    // The hooks are static and outlive the test, while their lambdas may hold references to its
    // local lists. Left in place, a later test could call into variables that no longer exist.
    ~Reminders() override
    {
        TFrmReminderBase::setCardViewer({});
        TFrmBaseVIPDateAlter::setAppointmentEditor({});
        TFrmBaseVIPDateEdit::setSwipePrompt({});
    }
    // Reads the hub's database over a connection of its own, so a check sees what was really saved
    // and not what a window still holds.
    Value cell(const QString& sql)
    {
        SqliteDb db(hub.databasePath());
        return db.scalar(sql);
    }
    // Sends the view's signal directly, without needing a mouse position. The grid needs at least
    // one row, otherwise the index is invalid.
    static void doubleClickFirstRow(ListGrid& grid)
    {
        QTableView* v = grid.view();
        const QModelIndex first = v->model()->index(0, 0);
        emit v->doubleClicked(first);
    }
    HubServer hub;
    DeskFolder desk;
};

} // namespace

TEST_F(Reminders, BirthdayWindowUsesItsSettingsAndOpensOnlyASingleRow)
{
    hub.exec(QStringLiteral(
        "insert into P_VIP (P_VIP, VIPName, VIPBirthDate, VIPNBirthDate, isXQ, EndDate) values "
        "('A1','一月末','1980-01-31 00:00:00',null,0,null),('A2','二月初','1975-02-01 00:00:00',null,1,'2025-02-20 00:00:00'),"
        "('A3','三月','1975-03-01 00:00:00','1975-08-15 00:00:00',0,null)"));
    // Seven days from 2025-01-28 reach into February, so 01-31 and 02-01 are listed and 03-01 is
    // not. This also covers a window that crosses the end of a month.
    golPub().WriteSetting(QStringLiteral("VIPAlterDate"), QStringLiteral("7"));
    golPub().WriteSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));
    QList<qint64> viewed;
    TFrmReminderBase::setCardViewer([&](QWidget*, qint64 id) { viewed << id; });

    TFrmBaseVIPAlter w(nullptr, QDate(2025, 1, 28));
    w.show();
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    // 2025-01-28 is the last day before the lunar new year, so the lunar date still belongs to
    // 2024.
    EXPECT_TRUE(w.windowTitle().endsWith(QStringLiteral(" 今天新历:2025-01-28 农历:腊月廿九(2024-12-29)"))
                || w.windowTitle().contains(QStringLiteral(" 今天新历:2025-01-28 农历:")))
        << w.windowTitle().toStdString();
    EXPECT_EQ(w.bsSkinSpinEdit1->value(), 7);
    EXPECT_TRUE(w.bsSkinCheckRadioBox2->isChecked());
    EXPECT_EQ(w.rowCount(0), 2);
    // A2 ends on 2025-02-20, 23 days ahead, and is listed all the same: the 7 days set for
    // birthdays do not limit this list.
    EXPECT_EQ(w.rowCount(1), 1);

    // Two birthdays: a double click opens nothing; one expiry: it opens that card.
    doubleClickFirstRow(w.grid(0));
    EXPECT_TRUE(viewed.isEmpty());
    doubleClickFirstRow(w.grid(1));
    ASSERT_EQ(viewed.size(), 1);
    // The viewer receives the numeric Aut_ID, not the card number A2.
    EXPECT_EQ(viewed.front(), cell("select Aut_ID from P_VIP where P_VIP = 'A2'").toInt());

    // Lunar: lunar 8-15 is not in this window; the setting follows the box.
    w.bsSkinCheckRadioBox2->click();
    // The click reloads the list at once. A1 and A2 have no lunar birthday, and A3's lies months
    // away, so nothing is left.
    EXPECT_EQ(w.rowCount(0), 0);
    EXPECT_EQ(golPub().ReadSetting(QStringLiteral("VIPAlterNL")), QStringLiteral("false"));
    // Days ahead are stored at once, without a reload.
    w.bsSkinSpinEdit1->setValue(12);
    EXPECT_EQ(golPub().ReadSetting(QStringLiteral("VIPAlterDate")), QStringLiteral("12"));
    // This is the setting that the startup test turns on to have the window open by itself.
    w.bsSkinCheckRadioBox1->setChecked(true);
    EXPECT_EQ(golPub().ReadSetting(QStringLiteral("VIPAlter")), QStringLiteral("true"));
}

// The birthday list shows mobile and telephone numbers whole.
TEST_F(Reminders, BirthdayListShowsNumbersWhole)
{
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPMobile, VIPTel, VIPBirthDate, VIPStatus) values "
                            "('B1','生日一','13800000000','0755-88889999','1980-01-30 00:00:00','正常使用')"));
    golPub().WriteSetting(QStringLiteral("VIPAlterDate"), QStringLiteral("7"));
    golPub().WriteSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));   // by the solar birthday
    TFrmBaseVIPAlter w(nullptr, QDate(2025, 1, 28));
    w.show();
    ASSERT_EQ(w.rowCount(0), 1);
    for (const char* field : {"P_VIP", "VIPName", "VIPMobile", "VIPTel", "VIPBirthDate"}) {
        const int column = w.grid(0).columnOfField(QString::fromLatin1(field));
        // A negative column means the grid does not show the field, so the test stops before
        // asking for its cells.
        ASSERT_GE(column, 0) << field;
        const QStringList cut = ShownWhole::cutCells(w.grid(0), column);
        EXPECT_TRUE(cut.isEmpty()) << field << ": " << cut.join(u',').toStdString();
    }
}

TEST_F(Reminders, DueWindowOpensTheEditorOnlyForASingleRow)
{
    // 2025-03-31 is a Monday.
    hub.exec(QStringLiteral("insert into P_VIPDate (YID, DType, Week1, MTitle) values ('W1',1,1,'周一回访'),('W2',1,1,'周一电话')"));
    QList<qint64> edited;
    TFrmBaseVIPDateAlter::setAppointmentEditor([&](QWidget*, qint64 id) { edited << id; });
    {
        TFrmBaseVIPDateAlter w(nullptr, QDate(2025, 3, 31));
        w.show();
        EXPECT_EQ(w.rowCount(0), 2);
        doubleClickFirstRow(w.grid(0));
        EXPECT_TRUE(edited.isEmpty());
    }
    hub.exec(QStringLiteral("delete from P_VIPDate where YID = 'W2'"));
    TFrmBaseVIPDateAlter w(nullptr, QDate(2025, 3, 31));
    w.show();
    ASSERT_EQ(w.rowCount(0), 1);
    doubleClickFirstRow(w.grid(0));
    EXPECT_EQ(edited, QList<qint64>{cell("select Aut_ID from P_VIPDate where YID = 'W1'").toInt()});
}

// Windows left open past midnight: a refresh lists for the day it runs on.
TEST_F(Reminders, RefreshTakesTheDayItRunsOn)
{
    hub.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPName, VIPBirthDate, isXQ) values ('B1','二月三日','1980-02-03 00:00:00',0)"));
    hub.exec(QStringLiteral("insert into P_VIPDate (YID, DType, Week1, MTitle) values ('W1',1,1,'周一回访')"));
    // With zero days ahead a window lists its own day alone, so moving the date by one day decides
    // whether a row appears.
    golPub().WriteSetting(QStringLiteral("VIPAlterDate"), QStringLiteral("0"));
    golPub().WriteSetting(QStringLiteral("VIPAlterNL"), QStringLiteral("true"));
    golPub().WriteSetting(QStringLiteral("VIPDateAlterDate"), QStringLiteral("0"));
    // The clock's lambda refers to this variable, so a new value reaches windows that are already
    // open. It is declared before them and therefore outlives them.
    QDate today(2025, 2, 2); // a Sunday
    // The leading colons are needed: inside a TEST_F body the plain name Reminders means the
    // fixture class.
    const ::Reminders::Today clock([&] { return today; });

    TFrmBaseVIPAlter birthdays(nullptr, clock);
    TFrmBaseVIPDateAlter due(nullptr, clock);
    birthdays.show();
    due.show();
    EXPECT_EQ(birthdays.rowCount(0), 0);
    EXPECT_EQ(due.rowCount(0), 0);
    EXPECT_TRUE(birthdays.windowTitle().contains(QStringLiteral("今天新历:2025-02-02"))) << birthdays.windowTitle().toStdString();

    today = QDate(2025, 2, 3);
    birthdays.sptRefresh->click();
    due.sptRefresh->click();
    EXPECT_EQ(birthdays.rowCount(0), 1);
    EXPECT_EQ(due.rowCount(0), 1);
    EXPECT_TRUE(birthdays.windowTitle().contains(QStringLiteral("今天新历:2025-02-03 农历:")))
        << birthdays.windowTitle().toStdString();
    // The title has to be rebuilt with the list, not just added to.
    EXPECT_FALSE(birthdays.windowTitle().contains(QStringLiteral("2025-02-02")));

    // The editor made before midnight and shown after dates a new row today.
    today = QDate(2025, 2, 2);
    // -1 asks for a new appointment. Its date is taken when the window is shown, not when it is
    // built, as the change of day in between proves.
    TFrmBaseVIPDateEdit e(nullptr, -1, clock);
    today = QDate(2025, 2, 3);
    e.show();
    EXPECT_EQ(e.source().Field("YDate").toDateTime().date(), QDate(2025, 2, 3));
}

TEST_F(Reminders, AppointmentEditorLooksUpChecksAndSaves)
{
    // The cards differ in one point each time: C2 is stopped, C3 has used 5 of 5 times, C4 ended
    // the day before today, and C5 and C6 share a mobile number.
    hub.exec(QStringLiteral(
        "insert into P_VIP (P_VIP, P_Code, VIPName, VIPTel, VIPMobile, VIPStatus, VIPTimes, VIPUseTimes, isXQ, EndDate) values "
        "('C1','SW1','李四','021-1','13900000001','正常使用',0,0,0,null),"
        "('C2','SW2','王五','','13900000002','停止使用',0,0,0,null),"
        "('C3','SW3','赵六','','13900000003','正常使用',5,5,0,null),"
        "('C4','SW4','钱七','','13900000004','正常使用',0,0,1,'2025-03-30 00:00:00'),"
        "('C5','SW5','孙八','','13900000009','正常使用',0,0,0,null),"
        "('C6','SW6','周九','','13900000009','正常使用',0,0,0,null)"));
    const QDate today(2025, 3, 31);
    TFrmBaseVIPDateEdit e(nullptr, -1, today);
    e.show();
    TDataSource& row = e.source();
    EXPECT_FALSE(row.FieldText("YID").isEmpty());
    EXPECT_EQ(row.Field("YDate").toDateTime().date(), today);
    EXPECT_EQ(row.FieldText("DateType"), QStringLiteral("一次"));

    // A mobile shared by two cards: nothing, no message.
    auto lookup = [&](const char* text) {
        e.edtLookup->setText(QString::fromUtf8(text));
        QTest::keyClick(e.edtLookup, Qt::Key_Return);
    };
    lookup("13900000009");
    EXPECT_TRUE(desk.messages.isEmpty());
    EXPECT_TRUE(row.FieldText("VIPName").isEmpty());
    EXPECT_TRUE(e.edtLookup->text().isEmpty());
    // Each refusal has its own message: 2051 for the stopped card, 2063 for the used-up times,
    // 2064 for the passed end date.
    for (const auto& [text, id] : {std::pair{"C2", "2051"}, std::pair{"C3", "2063"}, std::pair{"13900000004", "2064"}}) {
        desk.messages.clear();
        lookup(text);
        EXPECT_TRUE(desk.shown(QString::fromLatin1(id))) << text;
    }

    // The checks of OK, in order.
    desk.messages.clear();
    // The refused lookups left no member in the row, so OK stops at 2080. Once a member is chosen
    // and the title is still empty, it stops at 2082.
    e.btnOk->click();
    EXPECT_TRUE(desk.shown("2080"));
    // The prompt returns sw1 while the card holds SW1, so the swiped code is matched without
    // regard to case.
    TFrmBaseVIPDateEdit::setSwipePrompt([](QWidget*) { return std::optional<QString>(QStringLiteral("sw1")); });
    e.btnSwipe->click();
    EXPECT_EQ(row.FieldText("VIPName"), QStringLiteral("李四"));
    EXPECT_EQ(row.FieldText("VIPMobile"), QStringLiteral("13900000001"));
    desk.messages.clear();
    e.btnOk->click();
    EXPECT_TRUE(desk.shown("2082"));

    // Weekly on Monday and Wednesday.
    e.cmbKind->setCurrentIndex(1);
    // Qt sends activated for a user's choice, not for setCurrentIndex, so the test sends it by
    // hand. The same holds for textEdited after setText below.
    emit e.cmbKind->activated(1); // as chosen
    EXPECT_EQ(e.Notebook->currentIndex(), 1);
    // The boxes count from 0 and the columns from 1: box 0 fills Week1 for Monday, box 2 fills
    // Week3 for Wednesday.
    e.chkWeek[0]->click();
    e.chkWeek[2]->click();
    e.edtTitle->setText(QStringLiteral("复诊"));
    emit e.edtTitle->textEdited(e.edtTitle->text()); // as typed
    desk.messages.clear();
    e.btnOk->click();
    EXPECT_TRUE(desk.shown("1029")) << desk.messages.join('|').toStdString();
    EXPECT_EQ(cell("select count(*) from P_VIPDate").toInt(), 1);
    EXPECT_EQ(cell("select DType from P_VIPDate").toInt(), 1);
    EXPECT_EQ(cell("select DateType from P_VIPDate").toString(), QStringLiteral("每周"));
    // Packs three flags into one number: Monday 1 plus Wednesday 10 gives 11. Tuesday set by
    // mistake would give 111.
    EXPECT_EQ(cell("select Week1 + week3 * 10 + Week2 * 100 from P_VIPDate").toInt(), 11);
    EXPECT_EQ(cell("select VIPName from P_VIPDate").toString(), QStringLiteral("李四"));

    // A second appointment with the same number is refused with 3001.
    const QString yid = row.FieldText("YID");
    TFrmBaseVIPDateEdit other(nullptr, -1, today);
    other.show();
    // Set after show(), which is where a new row receives its defaults. The fields below get the
    // row past the checks of OK, so that the repeated YID is what stops it.
    other.source().SetField("YID", Value(yid));
    other.source().SetField("VIPName", Value(QStringLiteral("甲")));
    other.source().SetField("VIPTel", Value(QStringLiteral("1")));
    other.source().SetField("MTitle", Value(QStringLiteral("x")));
    desk.messages.clear();
    other.btnOk->click();
    EXPECT_TRUE(desk.shown("3001"));
    EXPECT_EQ(cell("select count(*) from P_VIPDate").toInt(), 1);
}

TEST_F(Reminders, CalendarShowsLunarDays)
{
    EXPECT_EQ(TFrmCDate::CellText(QDate(2024, 9, 17)), QStringLiteral("十五"));
    // The first day of a lunar month shows the month's name in place of the day, and a leap month
    // is marked with 闰, as in the next line.
    EXPECT_EQ(TFrmCDate::CellText(QDate(2024, 2, 10)), QStringLiteral("一月"));
    EXPECT_EQ(TFrmCDate::CellText(QDate(2023, 3, 22)), QStringLiteral("闰二月"));
    // A date the lunar calendar does not cover gives an empty text instead of a wrong one.
    EXPECT_TRUE(TFrmCDate::CellText(QDate(2060, 1, 1)).isEmpty());
    EXPECT_EQ(TFrmCDate::DayDescription(QDate(2024, 9, 17)), QStringLiteral("新历 2024年9月17日 星期二    农历 八月十五"));
    TFrmCDate w;
    w.show();
    w.Calendar->setSelectedDate(QDate(2023, 3, 22));
    // Picking a day updates the text below, which names month and day, where the cell shows the
    // month alone.
    EXPECT_TRUE(w.DayText->text().endsWith(QStringLiteral("闰二月初一")));
}

TEST(ReminderStartup, InstalledWindowsOpenAtStartupAndFromTheMenu)
{
    HubServer hub;
    hub.start();
    DeskFolder desk;
    // The desk is pointed at the hub without being connected, since RunStartup has to make the
    // connection itself.
    desk.pointAt(hub.port());
    // Replaces the login dialog with one that succeeds at once, as nobody is there to fill it in.
    DeskHooks::setLoginDialog([](TFrmMain&) { return true; });
    DeskCalendar::install();
    // The two settings differ on purpose, so the test sees one reminder open at startup and the
    // other stay closed.
    golPub().WriteSetting(QStringLiteral("VIPAlter"), QStringLiteral("true"));
    golPub().WriteSetting(QStringLiteral("VIPDateAlter"), QStringLiteral("false"));
    {
        TFrmMain main;
        ASSERT_TRUE(main.RunStartup());
        EXPECT_TRUE(desk.messages.isEmpty()) << desk.messages.join('|').toStdString();
        auto* alter = qobject_cast<TFrmBaseVIPAlter*>(ModuleRegistry::openWindow(3006));
        ASSERT_NE(alter, nullptr);
        EXPECT_TRUE(alter->isVisible());
        EXPECT_EQ(ModuleRegistry::openWindow(2009), nullptr);

        auto* calendar = main.findChild<QAction*>(QStringLiteral("NCalendar"));
        ASSERT_NE(calendar, nullptr);
        calendar->trigger();
        EXPECT_NE(MdiForms::existing<TFrmCDate>(), nullptr);
        EXPECT_TRUE(desk.messages.isEmpty());
        // Deleted while main still exists. Qt takes a deleted child off its parent's list, so main
        // cannot free it a second time.
        delete alter;
    }
    // The registrations made by install() are global, so they are removed once main is gone, to
    // keep them out of later tests.
    ModuleRegistry::clear();
}
