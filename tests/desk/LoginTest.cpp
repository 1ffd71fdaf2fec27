// Login and password change against a real memberhub: right, wrong, wrong
// case, unknown and duplicate numbers; the password checks in their order
// and a successful change.
#include "RightsSupport.h"

#include "FrmMain.h"
#include "rights/FrmBaseEditPWD.h"
#include "rights/RightsRules.h"
#include "vqemm.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

// Drives the login and password dialogs against a real hub, by setting the edits and calling Ok(),
// by button clicks or by key events. A successful login fills golPub(), the state shared by the
// whole program, and the main window shows the operator from it; a refused or closed one must
// leave it alone. Outcomes are read from the dialog's Accepted or result(), the collected messages
// and golPub(). Because that state outlives a dialog, the table test resets it for each case,
// while the later tests build on an operator who is already logged in.
TEST(Login, TemplateOperatorByNumberAndPassword)
{
    RightsDesk d;
    // Both fields are compared exactly, so a capital letter or a trailing space is enough for a
    // refusal. An empty number or password is stopped earlier with its own message, 2003.
    struct Case {
        const char* number;
        const char* password;
        bool accepted;
        const char* message;   // shown message id, "" for none
    } cases[] = {
        {"01", "admin", true, ""},
        {"01", "Admin", false, "2004"},     // exact: letter case counts
        {"01", "admin ", false, "2004"},
        {"01", "wrong", false, "2004"},
        {"99", "admin", false, "2004"},     // unknown number
        {"", "admin", false, "2003"},
        {"01", "", false, "2003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.number) + "/" + c.password);
        d.desk.messages.clear();
        // The first case logs in successfully; without the reset its UserID would still be there
        // when the refused cases expect it empty. Folder and message sink are then set again on
        // the fresh state.
        ResetGolPub();
        golPub().AppDir = d.desk.path();
        golPub().setMessageSink([&](const QString& t, bool) {
            d.desk.messages << t;
            return false;
        });

        TFrmMain main;
        TFrmBaseLogin dlg(&main);
        dlg.bsSkinEdit1->setText(QString::fromUtf8(c.number));
        dlg.bsSkinPasswordEdit1->setText(QString::fromUtf8(c.password));
        dlg.Ok();
        EXPECT_EQ(dlg.Accepted, c.accepted);
        if (c.accepted) {
            EXPECT_TRUE(d.desk.messages.isEmpty());
            EXPECT_EQ(golPub().UserID, QStringLiteral("01"));
            EXPECT_EQ(golPub().UserName, QStringLiteral("系统管理员"));
            EXPECT_TRUE(golPub().UserIsSys);
            EXPECT_GT(golPub().UserAutID, 0);
            EXPECT_EQ(main.OperatorText(), QStringLiteral("系统管理员"));
            EXPECT_EQ(main.findChild<QLabel*>(QStringLiteral("bsSkinStatusPanel1"))->text(),
                      QStringLiteral("【系统管理员】"));
        } else {
            // Size is asserted first, so a refusal that shows two messages, or none, ends the test
            // here.
            ASSERT_EQ(d.desk.messages.size(), 1);
            EXPECT_TRUE(d.desk.shown(QString::fromUtf8(c.message)));
            EXPECT_TRUE(golPub().UserID.isEmpty());
            // After a failed lookup both edits are emptied for a new attempt. For a missing entry
            // the test makes no statement about them.
            if (QByteArray(c.message) == "2004") {
                EXPECT_TRUE(dlg.bsSkinEdit1->text().isEmpty());
                EXPECT_TRUE(dlg.bsSkinPasswordEdit1->text().isEmpty());
            }
        }
    }
}

TEST(Login, ClosedLoginKeepsTheCurrentOperator)
{
    RightsDesk d;
    ASSERT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    TFrmBaseLogin again;
    again.bsSkinEdit1->setText(QStringLiteral("01"));
    // The typed number is dropped with the dialog; the operator from before stays logged in.
    again.reject();
    EXPECT_FALSE(again.Accepted);
    EXPECT_EQ(golPub().UserID, QStringLiteral("01"));
}

TEST(Login, DuplicateNumberLocksBothOperatorsOut)
{
    RightsDesk d;
    // Same number and same password as the template operator, so both rows match. The login
    // refuses instead of picking one of them.
    d.addOperator(QStringLiteral("01"), QStringLiteral("影子"), EncrypKeydll(QStringLiteral("admin")));
    EXPECT_FALSE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    EXPECT_TRUE(d.desk.shown(QStringLiteral("2004")));

    // The password change cannot tell the two rows apart either.
    golPub().UserID = QStringLiteral("01");
    // The old password is right and the new one matches its confirmation, so the earlier checks
    // pass and the outcome comes from finding the row.
    EXPECT_EQ(Rights::ChangePassword(QStringLiteral("admin"), QStringLiteral("x"), QStringLiteral("x")),
              Rights::PwdOutcome::NotLocated);
}

TEST(PasswordChange, ChecksInOrderThenSaves)
{
    RightsDesk d;
    ASSERT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    // Each of the first four rows passes the checks before it and fails the next: old password
    // empty, new one empty, confirmation different, old one wrong. The last shows that letter case
    // counts in the old password too.
    struct Case {
        const char* oldPwd;
        const char* newPwd;
        const char* confirm;
        const char* text;
    } refusals[] = {
        {"", "", "", "旧密码不能为空！"},
        {"admin", "", "", "新密码不能为空！"},
        {"admin", "n1", "n2", "新密码前后不一致！"},
        {"wrong", "n1", "n1", "旧密码不正确！"},
        {"ADMIN", "n1", "n1", "旧密码不正确！"},
    };
    // One dialog serves all the attempts, since a refusal keeps it usable. The result staying 0
    // means Ok() did not accept it.
    TFrmBaseEditPWD dlg;
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.text);
        d.desk.messages.clear();
        dlg.bsSkinPasswordEdit1->setText(QString::fromUtf8(c.oldPwd));
        dlg.bsSkinPasswordEdit2->setText(QString::fromUtf8(c.newPwd));
        dlg.bsSkinPasswordEdit3->setText(QString::fromUtf8(c.confirm));
        dlg.Ok();
        EXPECT_EQ(d.desk.messages, QStringList{QString::fromUtf8(c.text)});
        EXPECT_EQ(dlg.result(), 0);
    }

    d.desk.messages.clear();
    dlg.bsSkinPasswordEdit1->setText(QStringLiteral("admin"));
    dlg.bsSkinPasswordEdit2->setText(QStringLiteral("Neu-8"));
    dlg.bsSkinPasswordEdit3->setText(QStringLiteral("Neu-8"));
    dlg.Ok();
    EXPECT_EQ(d.desk.messages, QStringList{QStringLiteral("密码修改成功，下次登陆生效！")});
    EXPECT_EQ(dlg.result(), int(QDialog::Accepted));

    // Stored as a hash, never in clear; the old password no longer opens.
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select U_PWD from B_User where U_ID = '01'"));
    EXPECT_TRUE(IsKeydllHash(ds.asString(QStringLiteral("U_PWD"))));
    EXPECT_FALSE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    EXPECT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("Neu-8")));
}

TEST(Login, ShownWithCaptionsAndDrivenByEnter)
{
    RightsDesk d;
    // QFile::copy does not overwrite an existing file, so the old one has to go first.
    QFile::remove(d.desk.dir().file(QStringLiteral("language.cs")));
    QFile::copy(sourceDir() + QStringLiteral("/desk/files/language.cs"), d.desk.dir().file(QStringLiteral("language.cs")));
    TFrmMain main;
    // Set before the login dialog is built, because its caption repeats the main window's title.
    main.setWindowTitle(QStringLiteral("店名   Client System"));
    TFrmBaseLogin dlg(&main);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("员工登陆 店名   Client System"));
    EXPECT_EQ(dlg.btnOk->text(), QStringLiteral("确定"));
    EXPECT_EQ(dlg.findChild<QLabel*>(QStringLiteral("Label2"))->text(), QStringLiteral("口令"));

    dlg.activateWindow();
    dlg.bsSkinEdit1->setFocus();
    QTest::keyClicks(dlg.bsSkinEdit1, QStringLiteral("01"));
    QTest::keyClick(dlg.bsSkinEdit1, Qt::Key_Return);
    // Enter in the number field moves on to the password; Enter in the password field submits.
    EXPECT_EQ(dlg.focusWidget(), dlg.bsSkinPasswordEdit1);
    QTest::keyClicks(dlg.bsSkinPasswordEdit1, QStringLiteral("nimda"));
    QTest::keyClick(dlg.bsSkinPasswordEdit1, Qt::Key_Return);
    EXPECT_FALSE(dlg.Accepted);
    EXPECT_TRUE(d.desk.shown(QStringLiteral("2004")));
    // After a refusal the focus is back in the number field and both fields are empty, so the next
    // keys can be typed without selecting or deleting.
    EXPECT_EQ(dlg.focusWidget(), dlg.bsSkinEdit1);
    QTest::keyClicks(dlg.bsSkinEdit1, QStringLiteral("01"));
    QTest::keyClick(dlg.bsSkinEdit1, Qt::Key_Return);
    QTest::keyClicks(dlg.bsSkinPasswordEdit1, QStringLiteral("admin"));
    QTest::keyClick(dlg.bsSkinPasswordEdit1, Qt::Key_Return);
    EXPECT_TRUE(dlg.Accepted);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(Login, ModuleChangeOperatorReplacesTheLoginValues)
{
    RightsDesk d;
    d.addOperator(QStringLiteral("02"), QStringLiteral("二号"), EncrypKeydll(QStringLiteral("zwei")));
    ASSERT_TRUE(d.login(QStringLiteral("01"), QStringLiteral("admin")));
    TFrmMain main;
    // Has to be called before the module is opened: the login dialog is modal and blocks
    // OpenModule(). The zero timer fires inside the dialog's own event loop and answers it from
    // there. An empty number means closing the dialog.
    auto answer = [](const QString& number, const QString& password) {
        // Captured by copy, because the timer runs after answer() has returned and its reference
        // parameters may be gone.
        QTimer::singleShot(0, [=] {
            auto* dlg = qobject_cast<TFrmBaseLogin*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            if (number.isEmpty()) {
                dlg->btnClose->click();
                return;
            }
            dlg->bsSkinEdit1->setText(number);
            dlg->bsSkinPasswordEdit1->setText(password);
            dlg->btnOk->click();
        });
    };
    answer(QString(), QString());
    main.OpenModule(1001);
    // Closing the dialog keeps operator 01 in place, so the next step starts from a known login.
    EXPECT_EQ(golPub().UserID, QStringLiteral("01"));
    answer(QStringLiteral("02"), QStringLiteral("zwei"));
    main.OpenModule(1001);
    EXPECT_EQ(golPub().UserID, QStringLiteral("02"));
    EXPECT_EQ(golPub().UserName, QStringLiteral("二号"));
    EXPECT_EQ(main.OperatorText(), QStringLiteral("二号"));
}

// The login's caption carries the main window's, branding and version
// included: the dialog is wide enough for all of it.
TEST(Login, DialogIsWideEnoughForItsCaption)
{
    RightsDesk d;
    TFrmMain main;
    main.setWindowTitle(QStringLiteral("美容美发会员管理系统   Client System        Version: 6.0"));
    TFrmBaseLogin dlg(&main);
    dlg.show();
    EXPECT_TRUE(dlg.windowTitle().endsWith(main.windowTitle()));
    // The caption is measured in bold, to be sure it fits where the title bar draws it that way.
    QFont bold = dlg.font();
    bold.setBold(true);
    EXPECT_GT(dlg.width(), QFontMetrics(bold).horizontalAdvance(dlg.windowTitle()));
}
