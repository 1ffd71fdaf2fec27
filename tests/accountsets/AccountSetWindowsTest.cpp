// The account-set windows driven offscreen against a PostgreSQL server of the
// test run's own; message boxes, file dialogs and child dialogs go through
// the windows' prompts, which the test answers.
#include "AccountSetFixture.h"

#include "accountsets/TFrmAccount.h"
#include "accountsets/TFrmAccountCreate.h"
#include "accountsets/TFrmAccountUpdate.h"
#include "accountsets/TFrmBNoManger.h"
#include "accountsets/TFrmBackUp.h"
#include "accountsets/TFrmClearAccount.h"
#include "accountsets/TFrmReStroe.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

using namespace accountset_test;

// Routes the windows' prompts into members that a test can set or inspect. Messages carry a
// prefix, "i:" for information, "w:" for a warning and "?:" for a question, so one list comparison
// checks kind, text and order together. The lambdas capture this; windows are locals of a test
// body and are gone before these members are.
class AccountSetWindowsTest : public AccountSetFixture {
protected:
    void SetUp() override
    {
        AccountSetFixture::SetUp();
        prompts.inform = [this](const QString& t) { messages << "i:" + t; };
        prompts.warn = [this](const QString& t) { messages << "w:" + t; };
        // The question is recorded before the answer is returned, so a declined question also
        // leaves its entry.
        prompts.confirm = [this](const QString& t) {
            messages << "?:" + t;
            return answer;
        };
        prompts.saveFile = [this](const QString&) { return chosenFile; };
        prompts.openFile = [this](const QString&) { return chosenFile; };
        prompts.log = [this](const QString& t) { logged << t; };
        prompts.quit = [this] { ++quits; };
        // The administrator dialog is recognised by its object name, filled in and confirmed
        // without being shown; its edits and button are looked up by name and used directly, so
        // those names are part of the contract. Other dialogs go to child, and with no child set
        // they count as cancelled.
        prompts.runDialog = [this](QDialog& d) {
            if (d.objectName() == "FrmAdmin") {
                d.findChild<QLineEdit*>("edtID")->setText(adminId);
                d.findChild<QLineEdit*>("edtPwd")->setText(adminPassword);
                d.findChild<QPushButton*>("btnOK")->click();
                return d.result();
            }
            return child ? child(d) : int(QDialog::Rejected);
        };
    }

    AccountSetPrompts prompts;
    QStringList messages;
    QStringList logged;
    bool answer = true;
    QString chosenFile;
    int quits = 0;
    QString adminId = "00";
    QString adminPassword = AdminPassword;
    std::function<int(QDialog&)> child;
};

TEST_F(AccountSetWindowsTest, CreateWindowStopsAtTheFirstMissingFieldThenCreates)
{
    TFrmAccountCreate w(*manager, prompts);
    EXPECT_EQ(w.windowTitle(), "创建帐套");
    struct Step {
        QLineEdit* edit;
        QString value;
        QString message;
    };
    // Rows build on each other: a row fills one field, the earlier values stay, and the message
    // names the next obstacle. The first row has no edit and presses OK with only the password
    // filled. "pW" against "pw" shows that the comparison minds case, and the last row that the
    // apostrophe in the set name is refused only once the passwords agree.
    const std::vector<Step> steps = {
        { nullptr, {}, AccountSetTexts::FileNameMissing },
        { w.edtFileName, "shopfile", AccountSetTexts::SetNameMissing },
        { w.edtName, "门店'1", AccountSetTexts::CompanyMissing },
        { w.edtCompany, "某某公司", AccountSetTexts::AdminMissing },
        { w.edtAdmin, "老板", AccountSetTexts::PasswordsDiffer },
        { w.edtPwd2, "pW", AccountSetTexts::PasswordsDiffer },
        { w.edtPwd2, "pw", AccountSetTexts::SetNameInvalid },
    };
    // Filled before the loop so that the empty repeat field counts as a difference; two empty
    // fields would be equal.
    w.edtPwd->setText("pw");
    for (const Step& s : steps) {
        if (s.edit)
            s.edit->setText(s.value);
        messages.clear();
        w.btnOK->click();
        EXPECT_EQ(messages, QStringList{ "w:" + s.message }) << s.value.toStdString();
        EXPECT_EQ(w.result(), QDialog::Rejected);
    }
    // None of the refused attempts may have left a set behind.
    EXPECT_EQ(manager->list().size(), 0);

    // Only the name is corrected; file name, company, administrator and passwords are still those
    // of the last step.
    w.edtName->setText("门店1");
    messages.clear();
    w.btnOK->click();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('|').toStdString();
    EXPECT_EQ(w.result(), QDialog::Accepted);
    ASSERT_EQ(manager->list().size(), 1);
    EXPECT_EQ(manager->checkAdmin("zqvtuk_门店1", "00", "pw"), AdminCheck::Confirmed);

    // The same name again: the window stays open with the message, the cause is logged.
    TFrmAccountCreate again(*manager, prompts);
    // A different file name leaves the set name as the collision. Both passwords stay empty and
    // therefore equal, so the click gets past the field checks and fails in the creation itself.
    again.edtFileName->setText("another");
    again.edtName->setText("门店1");
    again.edtCompany->setText("c");
    again.edtAdmin->setText("a");
    messages.clear();
    again.btnOK->click();
    EXPECT_EQ(messages, QStringList{ "w:" + AccountSetTexts::CreateFailed });
    EXPECT_EQ(again.result(), QDialog::Rejected);
    ASSERT_EQ(logged.size(), 1);
    // The log entry repeats the text shown to the user, and the cause follows after the line
    // break.
    EXPECT_TRUE(logged[0].startsWith(AccountSetTexts::CreateFailed + "\n"));
}

TEST_F(AccountSetWindowsTest, ManagerAsksAnAdministratorAndProtectsTheMainSet)
{
    makeSet("a");
    makeSet("b");
    TFrmAccount w(*manager, [this] { return shippedTables(); }, prompts);
    EXPECT_EQ(w.windowTitle(), "帐套管理");
    ASSERT_EQ(w.grid->rowCount(), 2);
    // Later steps select sets by these positions: row 0 is "a", row 1 is "b".
    EXPECT_EQ(w.grid->item(1, 0)->text(), "b");
    QStringList popup;
    for (QAction* a : w.popup->actions())
        popup << a->text();
    EXPECT_EQ(popup, (QStringList{ "设置为主帐套", "新增帐套", "删除帐套", "清空帐套", "帐套备份", "帐套恢复", "修复帐套" }));

    // A wrong password stops the command.
    adminPassword = "wrong";
    w.grid->setCurrentCell(0, 0);
    w.setMainClicked();
    EXPECT_EQ(messages, QStringList{ "w:管理员编号或口令错误！" });
    EXPECT_FALSE(manager->mainSet());

    adminPassword = AdminPassword;
    messages.clear();
    // The row chosen before the refused attempt is still current, so the same command now acts on
    // "a" with the right password.
    w.setMainClicked();
    EXPECT_EQ(messages, QStringList{ "i:" + AccountSetTexts::RestartNeeded });
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(manager->mainSet()->name, "a");
    EXPECT_EQ(w.grid->item(0, 2)->checkState(), Qt::Checked);

    messages.clear();
    w.grid->setCurrentCell(0, 0);
    w.deleteClicked();
    // The main set is refused outright: a "?:" entry would show here if the user had been asked
    // first.
    EXPECT_EQ(messages, QStringList{ "w:" + AccountSetTexts::MainNotDeletable });
    EXPECT_TRUE(schemaExists("zqvtuk_a"));

    messages.clear();
    // The administrator dialog passes and leaves no message, so the question is the only entry.
    // Declining it must keep the schema.
    answer = false;
    w.grid->setCurrentCell(1, 0);
    w.deleteClicked();
    EXPECT_EQ(messages, QStringList{ "?:" + AccountSetTexts::ConfirmDelete });
    EXPECT_TRUE(schemaExists("zqvtuk_b"));
    answer = true;
    // Row 1 is still current after the declined attempt, so the repeated command deletes "b".
    w.deleteClicked();
    EXPECT_FALSE(schemaExists("zqvtuk_b"));
    EXPECT_EQ(w.grid->rowCount(), 1);
}

// The steps share one set and depend on their order: the backup is taken while s_storeio has its
// rows, clearing takes them to 0, and the restore brings back 4 from that file.
TEST_F(AccountSetWindowsTest, BackupRestoreClearAndRebuildThroughTheirWindows)
{
    const QString db = makeSet("shop");
    TFrmAccount w(*manager, [this] { return shippedTables(); }, prompts);
    w.grid->setCurrentCell(0, 0);

    // Backup: a name chosen without an extension gets ".cbt".
    chosenFile = dir.file("shopcopy");
    // The first click comes before a file is chosen and must only warn; browsing then supplies the
    // name and the second click writes the file. The reference cast throws if another window was
    // opened. Returning Rejected does not undo the backup, which the window has already made.
    child = [&](QDialog& d) {
        auto& b = dynamic_cast<TFrmBackUp&>(d);
        EXPECT_EQ(b.windowTitle(), "数据备份");
        b.btnBackup->click();
        b.btnBrowse->click();
        EXPECT_EQ(b.edtFile->text(), dir.file("shopcopy.cbt"));
        b.btnBackup->click();
        return int(QDialog::Rejected);
    };
    w.backupClicked();
    EXPECT_EQ(messages, (QStringList{ "w:" + AccountSetTexts::ChooseBackupFile, "i:" + AccountSetTexts::BackupDone }));
    EXPECT_TRUE(QFileInfo::exists(dir.file("shopcopy.cbt")));

    // Clear without base data.
    messages.clear();
    child = [&](QDialog& d) {
        auto& c = dynamic_cast<TFrmClearAccount&>(d);
        // The box starts unticked, which is why the goods in b_goods survive below while the
        // movements in s_storeio go.
        EXPECT_FALSE(c.chkBase->isChecked());
        c.btnClear->click();
        return int(QDialog::Rejected);
    };
    w.clearClicked();
    EXPECT_EQ(messages, (QStringList{ "?:" + AccountSetTexts::ConfirmClear, "i:" + AccountSetTexts::ClearDone }));
    EXPECT_EQ(count(db, "s_storeio"), 0);
    EXPECT_EQ(count(db, "b_goods"), 2);

    // Restore refused while another session holds the set.
    messages.clear();
    {
        // Reading a table inside an open transaction holds a lock on it until the transaction
        // ends, so a mere SELECT is enough to make the set count as in use. Leaving the block ends
        // that hold before the real restore.
        PgConn desk(params);
        PgTransaction tx(desk);
        desk.exec("SELECT * FROM \"zqvtuk_shop\".s_storeio");
        // The check has to come before the window opens, so reaching this callback is itself the
        // failure.
        child = [&](QDialog&) -> int { ADD_FAILURE() << "restore window opened"; return QDialog::Rejected; };
        w.restoreClicked();
        EXPECT_EQ(messages, QStringList{ "w:" + AccountSetTexts::InUse });
    }

    messages.clear();
    chosenFile = dir.file("shopcopy.cbt");
    child = [&](QDialog& d) {
        auto& r = dynamic_cast<TFrmReStroe&>(d);
        r.btnBrowse->click();
        r.btnRestore->click();
        // The window's own result is handed back here, unlike the fixed Rejected of the backup and
        // clear steps.
        return d.result();
    };
    w.restoreClicked();
    EXPECT_EQ(messages, (QStringList{ "?:" + AccountSetTexts::ConfirmRestore, "i:" + AccountSetTexts::RestoreDone }));
    EXPECT_EQ(count(db, "s_storeio"), 4);
    EXPECT_EQ(quits, 1);

    // Rebuild: no administrator asked; the window titles the set and ends the program.
    messages.clear();
    // If the rebuild asked for an administrator, this password would add a warning to messages,
    // and the exact comparison below would fail.
    adminPassword = "wrong";
    child = [&](QDialog& d) {
        auto& u = dynamic_cast<TFrmAccountUpdate&>(d);
        EXPECT_EQ(u.lblTitle->text(), "修复【shop】帐套");
        u.chkStock->setChecked(true);
        u.btnRepair->click();
        EXPECT_EQ(u.gauge1->value(), u.gauge1->maximum());
        EXPECT_FALSE(u.memo->toPlainText().isEmpty());
        return d.result();
    };
    w.rebuildClicked();
    EXPECT_EQ(messages, QStringList{ "i:" + AccountSetTexts::RebuildDone });
    // The counter runs through the whole test: one quit came from the restore, the second from the
    // rebuild.
    EXPECT_EQ(quits, 2);
    EXPECT_EQ(count(db, "s_storegoodssum"), 1);
}

TEST_F(AccountSetWindowsTest, BillNumberWindowSavesEditedPrefixes)
{
    const QString db = makeSet("shop");
    TFrmBNoManger w(manager.get(), db, prompts);
    w.load();
    EXPECT_EQ(w.windowTitle(), "编号管理");
    ASSERT_GT(w.grid->rowCount(), 1);
    EXPECT_EQ(w.grid->horizontalHeaderItem(0)->text(), "类型名称");
    // Column 1 holds the prefix and column 7 the length, as the values read back from the manager
    // show.
    w.grid->item(0, 1)->setText("Q");
    w.grid->item(0, 7)->setText("6");
    w.btnSave->click();
    EXPECT_EQ(messages, QStringList{ "i:" + AccountSetTexts::SaveDone });
    // Read through the manager instead of the grid, so the edit is shown to have been stored.
    EXPECT_EQ(manager->billIds(db)[0].prex, "Q");
    EXPECT_EQ(manager->billIds(db)[0].iLen, 6);

    messages.clear();
    // Column 2 takes a number; text that cannot be one must end in the failure message.
    w.grid->item(1, 2)->setText("not a number");
    w.btnSave->click();
    EXPECT_EQ(messages, QStringList{ "w:" + AccountSetTexts::SaveFailed });

    // Without a database name the window still loads and simply shows no rows.
    TFrmBNoManger none(manager.get(), QString(), prompts);
    none.load();
    EXPECT_EQ(none.grid->rowCount(), 0);
}
