// What the delivered main window shows of the switched-off branch transfer:
// a hidden page, idle schedulers, and the hidden buttons "下载设置", "下载",
// "暂停" that a double click on status panel 1 brings up; "下载设置" opens the
// content settings of the table-driven downloads.
#include "HubStartupTestSupport.h"

#include "transfer/BranchTransfer.h"
#include "transfer/ChainServerPage.h"
#include "transfer/TFrmupdownset.h"
#include "ui/TFrmRuvServer.h"

#include <QAbstractItemModel>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

using namespace hubtest;

namespace {
// Starts a hub on a temporary account set, builds the main window on it and works the window's
// buttons and settings dialog directly. SetUp goes from folder to core to window, and TearDown
// takes window and core down in the opposite order, since the window is built on a reference to
// the core. Messages and dialogs are diverted, so no test waits for a user: the dialog runner
// notes each title in `opened` and hands the dialog to `onDialog`, where a test plays the user's
// part.
class TransferPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeAccountSet(dir);
        configurePort(dir);
        core = std::make_unique<HubStartup>(false, messages.sink());
        core->setListenAddress(QStringLiteral("127.0.0.1"));
        // A failed assertion here ends SetUp and keeps the test body from running; TearDown still
        // runs, and resetting the empty window pointer does no harm.
        ASSERT_TRUE(core->create());
        ASSERT_TRUE(core->initialise());
        window = std::make_unique<TFrmRuvServer>(*core);
        window->setTrayAvailable(false);
        window->setMessageSink([](const QString&) {});
        window->initialiseWindow();
        window->setDialogRunner([this](QDialog& d) {
            opened << d.windowTitle();
            if (onDialog)
                onDialog(d);
            // 0 is QDialog::Rejected: to its caller the dialog looks cancelled, whatever the hook
            // did in it.
            return 0;
        });
    }
    void TearDown() override
    {
        window.reset();
        core.reset();
    }
    TestDir dir;
    Messages messages;
    std::unique_ptr<HubStartup> core;
    std::unique_ptr<TFrmRuvServer> window;
    QStringList opened;
    std::function<void(QDialog&)> onDialog;
};
} // namespace

TEST_F(TransferPage, DeliveredWindowKeepsTheTransferOffAndShowsOnlyTheHiddenButtons)
{
    EXPECT_TRUE(window->transfer().gateSet());
    EXPECT_FALSE(window->PageControl->isTabVisible(1));
    EXPECT_EQ(window->PageControl->tabText(1), QStringLiteral("【 连锁服务器 】"));
    EXPECT_FALSE(window->Timer11->isActive());
    EXPECT_FALSE(window->Timer22->isActive());
    EXPECT_EQ(window->Timer11->interval(), 30000);
    EXPECT_EQ(window->Timer22->interval(), 60000);
    EXPECT_EQ(window->LblPort->text(), QStringLiteral("--"));
    EXPECT_EQ(window->chainPage->edtServerPort->text(), QStringLiteral("211"));
    EXPECT_TRUE(window->chainPage->edtServerCompany->text().isEmpty());
    // The buttons of the page do nothing while the gate is set.
    window->chainPage->transferButton(TransferButton::Base)->click();
    EXPECT_FALSE(window->transfer().headquarters().isConnected());
    EXPECT_TRUE(window->transfer().logLines().isEmpty());

    // isHidden asks for the button's own state; isVisible would also be false merely because the
    // window has not been shown.
    for (QPushButton* b : {window->downloadSettingsButton, window->downloadButton, window->pauseButton})
        EXPECT_TRUE(b->isHidden());
    auto* panel1 = window->statusBar()->findChild<QLabel*>(QStringLiteral("StatusPanel1"));
    ASSERT_NE(panel1, nullptr);
    QTest::mouseDClick(panel1, Qt::LeftButton);
    for (QPushButton* b : {window->downloadSettingsButton, window->downloadButton, window->pauseButton})
        EXPECT_FALSE(b->isHidden());

    window->downloadButton->click();
    // Checked before the next click, so that the single title expected below can come from the
    // settings button alone.
    EXPECT_TRUE(opened.isEmpty());
    window->downloadSettingsButton->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("内容设置")});
    EXPECT_TRUE(QFileInfo::exists(dir.file("sysinit.db")));
    EXPECT_FALSE(window->Timer11->isActive());
    EXPECT_FALSE(window->Timer22->isActive());
    // The transfer's running flag keeps the address-service timers idle.
    EXPECT_FALSE(core->transferRunning());
    // Set by hand, without a transfer, to show that the core reads the flag through the window's
    // transfer object; it is put back before the teardown.
    window->transfer().setRunning(true);
    EXPECT_TRUE(core->transferRunning());
    EXPECT_FALSE(core->timersMayRun());
    window->transfer().setRunning(false);
}

TEST_F(TransferPage, ContentSettingsImportTheFieldsOfTheLocalStatement)
{
    QStringList shown;
    onDialog = [&](QDialog& d) {
        // The cast to a reference throws if another dialog was opened, so the hook cannot go on
        // with the wrong one.
        auto& w = dynamic_cast<TFrmupdownset&>(d);
        w.setMessageSink([&](const QString& m) { shown << m; });
        w.appendDefinition();
        // Five result columns of different kinds: a plain field, an expression, a renamed field
        // and a constant. Each must give one map row, named by its alias where it has one, as
        // `Five` in the last row shows.
        w.clientSqlMemo->setPlainText(QStringLiteral("select Aut_ID, EName, Aut_ID+1 AS Next, EName AS Name2, 5 AS Five from B_Emp"));
        // Refused with a message, as the map rows need a saved definition; after post() the same
        // click fills them. The single message expected at the end proves that the second click
        // was accepted.
        w.importFieldsClick();  // not saved yet
        w.post();
        w.importFieldsClick();
        const QAbstractItemModel* fields = w.fieldGrid->model();
        // Inside the lambda a failed assertion leaves just the hook; the checks after
        // openDownloadSettings() still run.
        ASSERT_EQ(fields->rowCount(), 5);
        EXPECT_EQ(fields->index(0, 0).data().toString(), QStringLiteral("Aut_ID"));
        EXPECT_EQ(fields->index(4, 0).data().toString(), QStringLiteral("Five"));
        for (int r = 0; r < 5; ++r)
            EXPECT_EQ(fields->index(r, 1).data().toInt(), 1);
        // A new map row of a saved definition starts as kind 1.
        w.appendField();
        EXPECT_EQ(fields->rowCount(), 6);
        EXPECT_EQ(fields->index(5, 1).data().toInt(), 1);
    };
    // The runner calls the hook before it returns, so `shown` is complete on the next line.
    window->openDownloadSettings();
    EXPECT_EQ(shown, QStringList{QStringLiteral("主表还没有保存")});
    // Kept in the file: the next opening shows the definition with its map.
    onDialog = [&](QDialog& d) {
        auto& w = dynamic_cast<TFrmupdownset&>(d);
        EXPECT_EQ(w.definitionGrid->model()->rowCount(), 1);
        // Five imported rows and the one from appendField(), which was kept although the hook
        // called no post() after it.
        EXPECT_EQ(w.fieldGrid->model()->rowCount(), 6);
        EXPECT_EQ(w.clientSqlMemo->toPlainText(), QStringLiteral("select Aut_ID, EName, Aut_ID+1 AS Next, EName AS Name2, 5 AS Five from B_Emp"));
    };
    window->openDownloadSettings();
}
