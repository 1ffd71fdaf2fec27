// Operators and rights: a new operator gets the default password and denied
// rights rows in the same transaction, logs in and changes its password;
// login numbers stay unique; deleting takes the rights rows along; a system
// operator's rights are read-only; the missing-row test and the rebuild.
#include "RightsSupport.h"

#include "ListGrid.h"
#include "SettingsStore.h"
#include "rights/FrmBaseEditPWD.h"
#include "rights/FrmRight.h"
#include "rights/RightsRules.h"
#include "vqemm.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include "FrmMain.h"
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Both counts mirror the template account set and have to change together with it.
constexpr int Modules = 21;
constexpr int Reports = 7;

// Table name and condition go into the text, because SQL cannot bind a table name, so pass
// literals here. Only the operator is bound. The default condition 1=1 counts every row of that
// operator.
std::int64_t rightsOf(RightsDesk& d, std::int64_t user, const char* table, const char* where = "1=1")
{
    return d.scalar(QStringLiteral("select count(*) as n from %1 where UserAut_ID = ? and %2")
                        .arg(QString::fromLatin1(table), QString::fromLatin1(where)),
                    {Value(user)});
}

// Adds an operator through the window as the operator does it.
void addThroughWindow(TFrmRight& w, const QString& id, const QString& name)
{
    w.New();
    w.EdtUID->setText(id);
    w.EdtUName->setText(name);
    // Gives no result back: callers read the outcome from the messages shown and from whether the
    // page "New" is still open.
    w.Ok();
}

} // namespace

TEST(Rights, NewOperatorStartsDeniedWithTheDefaultPassword)
{
    RightsDesk d;
    // Differs from the fallback "123456", so the logins below tell which of the two the new
    // operator was given. It has to be set before the operator is added, as the hash is stored
    // then.
    SettingsStore::machine().writeString(RegKeys::Kv, QStringLiteral("DefaultUserPWD"), QStringLiteral("start-1"));
    ASSERT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("admin")));

    TFrmRight w;
    w.Prepare();
    EXPECT_FALSE(w.isPageVisible(w.TabNew));
    EXPECT_FALSE(w.isPageVisible(w.TabModel));
    addThroughWindow(w, QStringLiteral("07"), QStringLiteral("小王"));
    // Compares the whole list, so a second message would fail the test too.
    EXPECT_EQ(d.desk.messages, QStringList{DeskFolder::text(QStringLiteral("1029"))});
    EXPECT_FALSE(w.isPageVisible(w.TabNew));
    // After saving, the list stands on the new operator, which is why the rights below are that
    // operator's.
    EXPECT_EQ(w.TCD.asString(QStringLiteral("U_ID")), QStringLiteral("07"));

    // The key is assigned on saving, so it is looked up by number.
    const std::int64_t id = d.scalar(QStringLiteral("select Aut_ID from B_User where U_ID = '07'"));
    EXPECT_EQ(rightsOf(d, id, "B_UserRight"), Modules);
    // Together with the line above: 21 rows in all and 21 of them denied, so none is granted and
    // none is absent.
    EXPECT_EQ(rightsOf(d, id, "B_UserRight", "isUse = 0"), Modules);
    EXPECT_EQ(rightsOf(d, id, "B_UserRPRight", "isUse = 0"), Reports);
    EXPECT_EQ(d.scalar(QStringLiteral("select isSys from B_User where Aut_ID = ?"), {Value(id)}), 0);
    // The window shows that operator's rows, editable.
    EXPECT_EQ(w.CDUModel.recordCount(), Modules);
    EXPECT_EQ(w.CDURPModel.recordCount(), Reports);
    EXPECT_FALSE(w.rightsReadOnly());

    // The new operator logs in with the default password and changes it.
    EXPECT_FALSE(d.login(QStringLiteral("07"), QStringLiteral("123456")));
    // Must succeed before the password window opens, because that window is given no operator and
    // works on the one logged in.
    ASSERT_TRUE(d.login(QStringLiteral("07"), QStringLiteral("start-1")));
    EXPECT_FALSE(golPub().UserIsSys);
    // Drops what the logins showed, so the comparison below sees the password window's message
    // alone.
    d.desk.messages.clear();
    TFrmBaseEditPWD pwd;
    // The boxes take the old password, the new one and the new one again.
    pwd.bsSkinPasswordEdit1->setText(QStringLiteral("start-1"));
    pwd.bsSkinPasswordEdit2->setText(QStringLiteral("mine"));
    pwd.bsSkinPasswordEdit3->setText(QStringLiteral("mine"));
    pwd.Ok();
    EXPECT_EQ(d.desk.messages, QStringList{QStringLiteral("密码修改成功，下次登陆生效！")});
    // Logging in again shows that the new password reached the account set, not just that the
    // message appeared.
    EXPECT_TRUE(d.login(QStringLiteral("07"), QStringLiteral("mine")));
}

TEST(Rights, DefaultPasswordWithoutSettingAndEachHashFresh)
{
    RightsDesk d;
    EXPECT_EQ(Rights::DefaultPassword(), QStringLiteral("123456"));
    const QString a = Rights::NewOperatorPasswordHash();
    const QString b = Rights::NewOperatorPasswordHash();
    // The same password gives a different hash each time, so two hashes cannot be compared as
    // text. Checking a password needs VerifyKeydll.
    EXPECT_NE(a, b);
    EXPECT_TRUE(VerifyKeydll(QStringLiteral("123456"), a));
}

TEST(Rights, OperatorChecksBeforeSaving)
{
    RightsDesk d;
    // Added directly in the account set and before Prepare, so the window already lists 05 when
    // the duplicate is tried.
    d.addOperator(QStringLiteral("05"), QStringLiteral("老李"), EncrypKeydll(QStringLiteral("x")));
    TFrmRight w;
    w.Prepare();
    const std::int64_t before = d.scalar(QStringLiteral("select count(*) as n from B_User"));

    // Each case breaks one rule only: no number, no name, a number used by an ordinary operator,
    // and one used by the system operator.
    struct Case {
        const char* id;
        const char* name;
        const char* message;   // id of a message, or a text start
    } cases[] = {
        {"", "无号", "2001"},
        {"08", "", "2002"},
        {"05", "重号", "编号 05 已被其他操作员使用"},
        {"01", "重号", "编号 01 已被其他操作员使用"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        d.desk.messages.clear();
        // A refused entry leaves its page open and its row pending. Prepare starts the window
        // afresh, so no case inherits the one before.
        w.Prepare();
        addThroughWindow(w, QString::fromUtf8(c.id), QString::fromUtf8(c.name));
        ASSERT_EQ(d.desk.messages.size(), 1);
        // The expected text is either a message id or the beginning of a composed message;
        // matching one of the two is enough.
        EXPECT_TRUE(d.desk.shown(QString::fromUtf8(c.message)) || d.desk.messages.front().startsWith(QString::fromUtf8(c.message)));
        // The page stays open after a refusal, so the operator can correct the entry.
        EXPECT_TRUE(w.isPageVisible(w.TabNew));
    }
    // Checked once after all four cases: none of them may have reached the account set.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User")), before);

    // Editing an operator keeps its own number.
    w.Prepare();
    // Saving 05 under its own number must pass, so the duplicate check has to leave out the row
    // being edited. The number stays as loaded and only the name changes.
    ASSERT_TRUE(w.TCD.locate(QStringLiteral("U_ID"), Value(QStringLiteral("05"))));
    w.SelectOperator(w.TCD.recNo());
    w.Edit();
    ASSERT_TRUE(w.isPageVisible(w.TabNew));
    EXPECT_EQ(w.EdtUID->text(), QStringLiteral("05"));
    w.EdtUName->setText(QStringLiteral("老李头"));
    d.desk.messages.clear();
    w.Ok();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User where U_Name = '老李头'")), 1);
}

TEST(Rights, DeleteTakesTheRightsRowsAlongAndSparesSystemOperators)
{
    RightsDesk d;
    TFrmRight w;
    w.Prepare();
    addThroughWindow(w, QStringLiteral("09"), QStringLiteral("临时"));
    const std::int64_t id = d.scalar(QStringLiteral("select Aut_ID from B_User where U_ID = '09'"));
    // Makes sure there are rows to lose; otherwise the zero counts at the end would prove nothing.
    ASSERT_EQ(rightsOf(d, id, "B_UserRight"), Modules);

    // The system operator: no question, nothing deleted, rights read-only.
    ASSERT_TRUE(w.TCD.locate(QStringLiteral("U_ID"), Value(QStringLiteral("01"))));
    w.SelectOperator(w.TCD.recNo());
    EXPECT_TRUE(w.rightsReadOnly());
    EXPECT_FALSE(w.SavePanel->isEnabled());
    EXPECT_FALSE(w.TabNew->isEnabled());
    d.desk.messages.clear();
    // Both calls return without a question or a message for a system operator, and Edit does not
    // open its page.
    w.Delete();
    w.Edit();
    EXPECT_TRUE(d.desk.messages.isEmpty());
    EXPECT_FALSE(w.isPageVisible(w.TabNew));

    // Answered No: nothing happens.
    ASSERT_TRUE(w.TCD.locate(QStringLiteral("U_ID"), Value(QStringLiteral("09"))));
    w.SelectOperator(w.TCD.recNo());
    // Stands in for the operator's answer to the question: false is No, true is Yes.
    d.desk.answer = [](const QString&) { return false; };
    w.Delete();
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User where U_ID = '09'")), 1);

    d.desk.answer = [](const QString&) { return true; };
    d.desk.messages.clear();
    w.Delete();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1034")));
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User where U_ID = '09'")), 0);
    // Uses the key read earlier, since the operator's row is gone and can no longer be looked up.
    // Rows left behind in either rights table would still carry it.
    EXPECT_EQ(rightsOf(d, id, "B_UserRight"), 0);
    EXPECT_EQ(rightsOf(d, id, "B_UserRPRight"), 0);
}

TEST(Rights, GrantedRightsAreSavedTogether)
{
    RightsDesk d;
    TFrmRight w;
    w.Prepare();
    addThroughWindow(w, QStringLiteral("11"), QStringLiteral("收银"));
    const std::int64_t id = d.scalar(QStringLiteral("select Aut_ID from B_User where U_ID = '11'"));

    // No change: nothing is sent and nothing shown.
    d.desk.messages.clear();
    w.SaveRights();
    EXPECT_TRUE(d.desk.messages.isEmpty());

    // setValue changes the current row, so a failed locate has to end the test before another
    // module is granted by mistake.
    ASSERT_TRUE(w.CDUModel.locate(QStringLiteral("MTag"), Value(QStringLiteral("3002"))));
    w.CDUModel.setValue(QStringLiteral("isUse"), Value(true));
    ASSERT_TRUE(w.CDURPModel.locate(QStringLiteral("iTag"), Value(QStringLiteral("5003"))));
    w.CDURPModel.setValue(QStringLiteral("isUse"), Value(true));
    // One call sends the changes of both datasets, the module and the report.
    w.SaveRights();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    // The last argument chooses the kind of right: false looks up a module, true a report. 3005
    // and 5001 were not touched and must still be denied.
    EXPECT_TRUE(Rights::CheckRightFor(id, 3002, false));
    EXPECT_FALSE(Rights::CheckRightFor(id, 3005, false));
    EXPECT_TRUE(Rights::CheckRightFor(id, 5003, true));
    EXPECT_FALSE(Rights::CheckRightFor(id, 5001, true));
}

TEST(Rights, MissingRowsComparedByOperatorAndModuleApart)
{
    // Operators 1 and 11, modules "12" and "2": "1"+"12" and "11"+"2" are
    // the same text, yet each pair needs its own row.
    RightsDesk d([](SqliteDb& db) {
        // Empties rights and modules, so the two modules added here and the two operators give a
        // total that is easy to check.
        db.exec(QStringLiteral("delete from B_UserRight"));
        db.exec(QStringLiteral("delete from S_Model"));
        db.exec(QStringLiteral("insert into S_Model (M_ID, MType, MName, MTag) values ('12', 't', 'a', '1012'), "
                               "('2', 't', 'b', '1002')"));
        // Sets Aut_ID to 11 by hand, because the clash depends on that exact key.
        db.exec(QStringLiteral("insert into B_User (Aut_ID, U_ID, U_Name, U_PWD, U_Right, isSys) "
                               "values (11, '11', 'eleven', '', 0, 0)"));
    });
    // The other half of the clash: operator 01 must have key 1. Joined as text, 1 with "12" and 11
    // with "2" both read "112", so a row for one pair would hide that the other is missing.
    ASSERT_EQ(d.scalar(QStringLiteral("select Aut_ID from B_User where U_ID = '01'")), 1);
    Rights::EnsureRightRows();
    for (std::int64_t user : {1, 11})
        for (const char* m : {"12", "2"})
            EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_UserRight where UserAut_ID = ? and M_ID = ?"),
                               {Value(user), Value(QString::fromLatin1(m))}),
                      1)
                << user << "/" << m;
    // Running again adds nothing.
    Rights::EnsureRightRows();
    // Two operators times two modules. A second run that failed to see the existing rows would
    // make it 8.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_UserRight")), 4);
    // The system operator's rows allow, the other's deny.
    EXPECT_TRUE(Rights::CheckRightFor(1, 1012, false));
    EXPECT_FALSE(Rights::CheckRightFor(11, 1012, false));
}

TEST(Rights, RebuildIsOneTransaction)
{
    RightsDesk d;
    // Writes the operator's row only. The rights rows are still missing at this point.
    const std::int64_t id = d.addOperator(QStringLiteral("12"), QStringLiteral("店员"), EncrypKeydll(QStringLiteral("p")));
    TFrmRight w;
    w.Prepare();   // adds the new operator's rows
    ASSERT_EQ(rightsOf(d, id, "B_UserRight"), Modules);
    // Grants everything, so the rebuild has something to take back.
    d.exec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ?"), {Value(id)});

    d.desk.messages.clear();
    w.RebuildRights();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("3003")));
    // Two operators, 01 and 12, so 42 module rows and 14 report rows: the old rows are replaced,
    // not added to.
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_UserRight")), 2 * Modules);
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_UserRPRight")), 2 * Reports);
    // The rebuild returns each operator to the starting state: all denied for the ordinary one,
    // all allowed for the system operator.
    EXPECT_EQ(rightsOf(d, id, "B_UserRight", "isUse = 1"), 0);
    EXPECT_EQ(rightsOf(d, 1, "B_UserRight", "isUse = 1"), Modules);

    // A rebuild that fails half-way leaves the old rows: nobody ends up
    // without rows (which would open every module).
    d.exec(QStringLiteral("update B_UserRight set isUse = 1 where UserAut_ID = ?"), {Value(id)});
    // Removes the table of report rights directly in the hub, so the rebuild cannot complete.
    d.hub.exec(QStringLiteral("drop table B_UserRPRight"));
    // Calls the rule itself and not the window, so the exception reaches the test.
    EXPECT_THROW(Rights::ResetRights(), std::exception);
    // The 21 grants are still there. Had the part for modules been kept, they would have gone back
    // to denied.
    EXPECT_EQ(rightsOf(d, id, "B_UserRight", "isUse = 1"), Modules);
}

TEST(Rights, CatalogueHiddenBehindCtrlF2)
{
    RightsDesk d;
    TFrmRight w;
    w.Prepare();
    EXPECT_EQ(w.CDModel.recordCount(), Modules);
    EXPECT_FALSE(w.isPageVisible(w.TabModel));
    // Calls the switch directly instead of sending the keys. The first call shows the page and
    // brings it to the front, the second hides it again.
    w.ToggleCatalogue();
    EXPECT_TRUE(w.isPageVisible(w.TabModel));
    EXPECT_EQ(w.PageControl->currentWidget(), w.TabModel);
    w.ToggleCatalogue();
    EXPECT_FALSE(w.isPageVisible(w.TabModel));

    ASSERT_TRUE(w.CDModel.locate(QStringLiteral("MTag"), Value(QStringLiteral("2003"))));
    w.CDModel.setValue(QStringLiteral("MName"), Value(QStringLiteral("合作单位")));
    d.desk.messages.clear();
    // Saving does not depend on the page being visible: it is hidden again by now, and the new
    // name still reaches the account set.
    w.SaveCatalogue();
    EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
    EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from S_Model where MName = '合作单位'")), 1);
}

TEST(Rights, Module1004ShowsTheManagerReadyAndModule1002ThePasswordDialog)
{
    RightsDesk d;
    ASSERT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    TFrmMain main;
    bool seen = false;
    // OpenModule blocks while its window is open, so the checks are queued first and run from the
    // window's own event loop. An ASSERT in here leaves just the lambda, which is why "seen" is
    // tested afterwards.
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TFrmRight*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        seen = true;
        EXPECT_TRUE(w->TCD.isOpen());
        EXPECT_EQ(w->CDModel.recordCount(), Modules);
        EXPECT_EQ(w->PageControl->currentWidget(), w->TabRight);
        EXPECT_FALSE(w->isPageVisible(w->TabNew));
        // The first operator is the system operator: read-only rights.
        EXPECT_TRUE(w->rightsReadOnly());
        // property() gives an invalid value for a name that was never set, so this shows that no
        // "Tag" is left on the window.
        EXPECT_FALSE(w->property("Tag").isValid());
        // Closing the window is what lets OpenModule return.
        w->btnClose->click();
    });
    main.OpenModule(1004);
    EXPECT_TRUE(seen);

    // Reset, or the first window's result would hide that the second never opened.
    seen = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TFrmBaseEditPWD*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        seen = true;
        w->reject();
    });
    main.OpenModule(1002);
    EXPECT_TRUE(seen);
}

// The boxes of the page "New" belong to the row they were opened for: picking
// another operator in the grid before "Ok" must not rename that operator, and
// a "New" row left behind is never sent without number and name.
TEST(Rights, NewOperatorBoxesStayWithTheirRow)
{
    RightsDesk d;
    d.addOperator(QStringLiteral("05"), QStringLiteral("老李"), EncrypKeydll(QStringLiteral("x")));
    // The blocks below share one account set and build on each other. Operators 01 and 05 exist
    // now, so the total goes from 2 to 3, 4, 4 and back to 3.
    const std::int64_t before = d.scalar(QStringLiteral("select count(*) as n from B_User"));
    // The condition is put into the text as UTF-8, because some of the names are Chinese.
    auto countWhere = [&](const char* where) {
        return d.scalar(QStringLiteral("select count(*) as n from B_User where %1").arg(QString::fromUtf8(where)));
    };
    // Moves the dataset first and then tells the window, as a click in the grid would. A failed
    // ASSERT leaves only this lambda, not the test.
    auto selectNumber = [](TFrmRight& w, const char* id) {
        ASSERT_TRUE(w.TCD.locate(QStringLiteral("U_ID"), Value(QString::fromLatin1(id))));
        w.SelectOperator(w.TCD.recNo());
    };

    // New, typed, another row picked, Ok: the new operator is saved, 05 keeps its values.
    {
        TFrmRight w;
        w.Prepare();
        w.New();
        w.EdtUID->setText(QStringLiteral("09"));
        w.EdtUName->setText(QStringLiteral("小赵"));
        selectNumber(w, "05");
        // Saves to the row the boxes were opened for, not to 05, which is the selected row by now.
        w.Ok();
        EXPECT_TRUE(d.desk.shown(QStringLiteral("1029")));
        EXPECT_EQ(countWhere("U_ID = '05' and U_Name = '老李'"), 1);
        EXPECT_EQ(countWhere("U_ID = '09' and U_Name = '小赵'"), 1);
        EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User")), before + 1);
    }
    // New twice: one new row only.
    {
        TFrmRight w;
        w.Prepare();
        const int rows = w.TCD.recordCount();
        w.New();
        w.New();
        // The second New keeps the pending row instead of adding another.
        EXPECT_EQ(w.TCD.recordCount(), rows + 1);
        w.EdtUID->setText(QStringLiteral("10"));
        w.EdtUName->setText(QStringLiteral("小钱"));
        w.Ok();
        EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User")), before + 2);
    }
    // New, then Edit of another operator: only the edit is saved.
    {
        TFrmRight w;
        w.Prepare();
        w.New();
        selectNumber(w, "05");
        // Loads the boxes from 05, which gives up the row that New had left empty.
        w.Edit();
        EXPECT_EQ(w.EdtUID->text(), QStringLiteral("05"));
        w.EdtUName->setText(QStringLiteral("老李头"));
        w.Ok();
        EXPECT_EQ(countWhere("U_Name = '老李头'"), 1);
        // An empty row sent along with the edit would show up here, with no number or no name.
        EXPECT_EQ(countWhere("U_ID is null or U_ID = '' or U_Name is null"), 0);
        EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User")), before + 2);
    }
    // New, then another operator deleted: the delete does not send the empty row.
    {
        TFrmRight w;
        w.Prepare();
        w.New();
        // Number 10 comes from the second block, so the order of the blocks matters.
        selectNumber(w, "10");
        d.desk.messages.clear();
        w.Delete();
        EXPECT_FALSE(d.desk.shown(QStringLiteral("1031")));
        EXPECT_EQ(countWhere("U_ID = '10'"), 0);
        EXPECT_EQ(countWhere("U_ID is null or U_ID = '' or U_Name is null"), 0);
        // One fewer than before: 10 is gone and the empty row was not saved in its place, which
        // would have kept the total the same.
        EXPECT_EQ(d.scalar(QStringLiteral("select count(*) as n from B_User")), before + 1);
    }
}
