// The maintenance dialogs on the offscreen platform, each opened and driven once.
#include "maintenance/FrmAdmin.h"
#include "maintenance/FrmClearDB.h"
#include "maintenance/FrmFDRight.h"
#include "maintenance/FrmFixAccount.h"
#include "maintenance/LongWork.h"
#include "maintenance/MaintenanceActions.h"
#include "MaintenanceFixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QScrollBar>
#include <QHeaderView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace maintenance_test;

namespace {

// Searches all descendants for the exact caption and returns nullptr when none has it. Calls that
// click the result directly rely on the caption being there.
QPushButton* button(QWidget* w, const QString& caption)
{
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == caption)
            return b;
    return nullptr;
}

} // namespace

TEST(MaintenanceDialogs, AdminCheckKeysAndMessages)
{
    TestDir dir;
    createLiveAccountSet(dir);
    SqliteDb db(dir.file("Data/QXData.db"));
    RecordingSink sink;
    TFrmAdmin dlg(db, sink);
    dlg.show();
    // hasFocus is true only inside the active window, so the focus checks below depend on this
    // call.
    QApplication::setActiveWindow(&dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("系统级管理员确认"));
    auto* id = dlg.findChild<QLineEdit*>("edtID");
    auto* pwd = dlg.findChild<QLineEdit*>("edtPwd");
    ASSERT_TRUE(id && pwd);
    ASSERT_TRUE(button(&dlg, "确定") && button(&dlg, "关闭"));

    id->setFocus();
    QTest::keyClicks(id, AdminId);
    QTest::keyClick(id, Qt::Key_Return);   // moves on, no check yet
    EXPECT_TRUE(sink.messages.isEmpty());
    EXPECT_TRUE(pwd->hasFocus());
    // Differs from the fixture's password only in the case of the first letter. U_PWD is declared
    // COLLATE NOCASE, yet this must still be refused.
    QTest::keyClicks(pwd, "secret1");
    QTest::keyClick(pwd, Qt::Key_Return);   // acts as "确定"
    EXPECT_EQ(sink.messages, QStringList{ "管理员编号或口令错误！" });
    EXPECT_TRUE(id->hasFocus());
    EXPECT_FALSE(dlg.confirmed());

    // The administrator number is not typed again, so the failed attempt has to leave it in its
    // field.
    pwd->setText(AdminPassword);
    QTest::mouseClick(button(&dlg, "确定"), Qt::LeftButton);
    EXPECT_TRUE(dlg.confirmed());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST(MaintenanceDialogs, ClearingThroughTheRealAdminCheck)
{
    TestDir dir;
    createLiveAccountSet(dir);
    MaintenanceService svc(dir.path());
    RecordingSink sink;
    TFrmClearDB dlg(svc, sink);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("清空数据操作"));
    // Checked before first() is used, which must not be called on an empty list.
    EXPECT_FALSE(dlg.findChildren<QLabel*>().isEmpty());
    EXPECT_EQ(dlg.findChildren<QLabel*>().first()->text(), MaintenanceText::ClearWarning);
    const auto boxes = dlg.findChildren<QCheckBox*>();
    ASSERT_EQ(boxes.size(), 7);
    for (QCheckBox* b : boxes)
        EXPECT_FALSE(b->isChecked());
    dlg.setTicked(ClearBox::Categories, true);
    dlg.show();

    // The administrator check opens modally; answer it once it is up.
    QTimer::singleShot(0, [&] {
        auto* admin = qobject_cast<TFrmAdmin*>(QApplication::activeModalWidget());
        ASSERT_NE(admin, nullptr);
        admin->findChild<QLineEdit*>("edtID")->setText(AdminId);
        admin->findChild<QLineEdit*>("edtPwd")->setText(AdminPassword);
        button(admin, "确定")->click();
    });
    button(&dlg, "清空数据")->click();
    EXPECT_EQ(sink.messages, QStringList{ "数据清空完成！" });
    SqliteDb db(dir.file("Data/QXData.db"));
    // The fixture puts four rows into B_BaseType and one of them outlives the clearing. The P_VIP
    // row stays because only Categories was ticked.
    EXPECT_EQ(count(db, "B_BaseType"), 1);
    EXPECT_EQ(count(db, "P_VIP"), 1);
}

TEST(MaintenanceDialogs, ClearingWithoutAFileSaysSo)
{
    TestDir dir;
    MaintenanceService svc(dir.path());
    RecordingSink sink;
    TFrmClearDB dlg(svc, sink);
    bool asked = false;
    // The assignment both records the call and returns true, so the check would pass if it were
    // reached. With asked still false, the missing file must have been noticed first.
    dlg.confirmAdmin = [&](SqliteDb&) { return asked = true; };
    EXPECT_FALSE(dlg.clearData());
    EXPECT_FALSE(asked);
    EXPECT_EQ(sink.messages, QStringList{ MaintenanceText::CannotConnect });
}

TEST(MaintenanceDialogs, RepairReplacesTheLiveFileAroundTheMainConnection)
{
    TestDir dir;
    createLiveAccountSet(dir);
    createTemplate(dir, { "P_VIP", "B_User", "B_BaseType" });
    MaintenanceService svc(dir.path());
    // Holds the live file open as the main window would, so the repair has to close it before
    // replacing the file and reopen it afterwards.
    FakeMainConnection con(svc.liveFile());
    RecordingSink sink;
    TFrmFixAccount dlg(svc, &con, sink);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("修复数据帐套"));
    button(&dlg, "修复帐套")->click();
    EXPECT_EQ(sink.messages, QStringList{ "修复完成，请重新启动软件！" });
    EXPECT_TRUE(dlg.logText().contains(QStringLiteral("正在 修复表 B_BaseType")));
    EXPECT_EQ(con.closes, 1);
    ASSERT_TRUE(con.db.isOpen());
    // Only the template has this table, so finding it shows that the reopened connection reads the
    // rebuilt file and not the old one.
    EXPECT_TRUE(con.db.tableExists("S_UpgradeTable"));
    // The template has no P_VIP rows, so this one must have been carried over from the old live
    // file.
    EXPECT_EQ(count(con.db, "P_VIP", "VIPName = '张三'"), 1);
}

TEST(MaintenanceDialogs, RepairWithoutTemplateShowsTheMessage)
{
    TestDir dir;
    createLiveAccountSet(dir);
    MaintenanceService svc(dir.path());
    RecordingSink sink;
    TFrmFixAccount dlg(svc, nullptr, sink);
    // No template was created in this folder, so the repair has to stop with a message and return
    // false.
    EXPECT_FALSE(dlg.fixAccount());
    EXPECT_EQ(sink.messages, QStringList{ "帐套模版不存在，请检查！" });
}

TEST(MaintenanceDialogs, BranchRightsGridAndSave)
{
    TestDir dir;
    createLiveAccountSet(dir);
    MaintenanceService svc(dir.path());
    RecordingSink sink;
    TFrmFDRight dlg(svc, sink);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("分店权限"));
    QAbstractItemModel* m = dlg.grid()->model();
    // The three branch rows 00, 01 and 02. The fixture's fourth B_BaseType row has another BType
    // and must not be listed.
    ASSERT_EQ(m->rowCount(), 3);
    QStringList titles;
    for (int c = 0; c < m->columnCount(); ++c)
        titles << m->headerData(c, Qt::Horizontal).toString();
    EXPECT_EQ(titles, (QStringList{ "分店编号", "分店名称", "查看所有店", "备注" }));
    // Every title whole and "备注" in sight without scrolling.
    QApplication::processEvents();
    EXPECT_EQ(dlg.grid()->horizontalScrollBar()->maximum(), 0);
    for (int c = 0; c < m->columnCount(); ++c)
        EXPECT_GE(dlg.grid()->columnWidth(c), dlg.grid()->horizontalHeader()->sectionSizeHint(c)) << c;
    EXPECT_FALSE(m->flags(m->index(0, 1)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(m->setData(m->index(1, 1), "x", Qt::EditRole));   // names are read-only
    // Row 1 is branch 01, which the fixture stores with isFD 0, so the count of 1 at the end can
    // only come from saving this tick.
    ASSERT_TRUE(m->setData(m->index(1, 2), Qt::Checked, Qt::CheckStateRole));
    button(&dlg, "保存权限")->click();
    EXPECT_EQ(sink.messages, QStringList{ "保存分店权限成功!" });
    SqliteDb db(dir.file("Data/QXData.db"));
    EXPECT_EQ(count(db, "B_BaseType", "TID = '01' and isFD = 1"), 1);
}

TEST(MaintenanceDialogs, BackupOnAWorkerBehindAProgressDialog)
{
    TestDir dir;
    createLiveAccountSet(dir);
    {
        SqliteDb db(dir.file("Data/QXData.db"));
        // One transaction around all the inserts; without it each of the 3000 rows would be a
        // commit of its own.
        db.exec(QStringLiteral("begin"));
        // Each name is 40 characters of three UTF-8 bytes, so the rows add some 360 KB for the
        // worker to copy.
        for (int i = 0; i < 3000; ++i)
            db.execute(QStringLiteral("insert into B_Emp(E_ID, EName) values(?, ?)"), { Value(QString::number(i)), Value(QString(40, QChar(u'员'))) });
        db.exec(QStringLiteral("commit"));
    }
    QWidget window;
    window.show();
    RecordingSink sink;
    ProgressDialogWork work(&window);
    struct Files : FileChooser {
        QString name;
        QString saveFileName() override { return name; }
        QString openFileName() override { return name; }
    } files;
    // Given without an extension: the backup itself adds .QRK, as the path opened below shows.
    files.name = dir.file("big");
    MaintenanceActions actions(dir.path(), {}, sink, files, work, &window);
    EXPECT_TRUE(actions.backup());
    EXPECT_EQ(sink.messages, QStringList{ "数据备份成功！" });
    SqliteDb copy(dir.file("big.QRK"));
    // The 3000 rows added above and the one employee from the fixture.
    EXPECT_EQ(count(copy, "B_Emp"), 3001);

    // A failure on the worker comes back to the menu entry.
    files.name = dir.file("Data");   // a folder: cannot be written
    // With the extension added, the backup's target is now the name of an existing folder, which
    // makes the write fail.
    QDir().mkpath(dir.file("Data.QRK"));
    sink.messages.clear();
    EXPECT_FALSE(actions.backup());
    ASSERT_EQ(sink.messages.size(), 1);
    // Only the start is compared; the text after it is left open.
    EXPECT_TRUE(sink.messages[0].startsWith(MaintenanceText::BackupFailed));
}
