// The transfer's windows offscreen: settings, transfer times, registration
// and the chain page's account and busy handling.
#include "support/TransferFixture.h"

#include "address/NetValues.h"
#include "transfer/ChainServerPage.h"
#include "transfer/TFrmRegFD.h"
#include "transfer/TFrmSet.h"
#include "transfer/TFrmSetTime.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>

// Unlike the other transfer tests, these do not connect in SetUp. Each test brings up the
// connection it needs, so windows can also be tried before one exists.
class TransferWindowsTest : public TransferFixture {};

TEST_F(TransferWindowsTest, SettingsAreSavedLoadedAndPauseTheDownloadsWhileOpen)
{
    QStringList shown;
    int loadedPort = 0;
    // Connected before the window opens, so the load that follows saving is seen with its port.
    QObject::connect(engine.get(), &BranchTransfer::settingsLoaded, [&](int p) { loadedPort = p; });
    {
        // The inner block matters: the downloads are paused from the window's construction, even
        // without showing it, and are released once it is destroyed at the end of the block.
        TFrmSet w(*engine, nullptr);
        w.setMessageSink([&](const QString& m) { shown << m; });
        EXPECT_TRUE(engine->paused());
        EXPECT_EQ(w.SaleNum->minimum(), 3);
        EXPECT_EQ(w.SaleNum->maximum(), 600);
        EXPECT_EQ(w.BaseNum->maximum(), 12);
        EXPECT_TRUE(w.iProt->isHidden());
        w.isSale->setChecked(true);
        w.SaleNum->setValue(15);
        w.isBase->setChecked(true);
        w.BaseisOpen->setChecked(true);
        w.BaseNum->setValue(4);
        w.saveButton->click();
        EXPECT_EQ(w.result(), QDialog::Accepted);
    }
    EXPECT_FALSE(engine->paused());
    EXPECT_EQ(shown, QStringList{QStringLiteral("保存成功！")});
    EXPECT_TRUE(engine->settings().isSale);
    // The running engine has the new value without a restart, and the stored configuration is
    // compared separately below.
    EXPECT_EQ(engine->settings().SaleNum, 15);
    EXPECT_TRUE(engine->settings().BaseisOpen);
    EXPECT_EQ(engine->settings().BaseNum, 4);
    EXPECT_EQ(loadedPort, peer->port());
    EXPECT_EQ(engine->config().settings().SaleNum, 15);

    // A port that is not a number makes loading fail.
    WriteNetValue(QStringLiteral("LSPort"), QStringLiteral("abc"));
    EXPECT_THROW(engine->loadTransferSettings(), std::runtime_error);
    WriteNetValue(QStringLiteral("LSPort"), QString());
    engine->loadTransferSettings();
    // An empty port falls back to 211, whereas text that is not a number throws.
    EXPECT_EQ(engine->hqPort(), 211);
}

TEST_F(TransferWindowsTest, TransferTimesAreStoredOnlyWhenEdited)
{
    QStringList shown;
    TFrmSetTime w(engine->config(), nullptr);
    w.setMessageSink([&](const QString& m) { shown << m; });
    // Saving untouched fields writes nothing and shows no message. Otherwise opening and saving
    // the window would give a watermark to a kind that has never run.
    w.saveButton->click();
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_FALSE(engine->config().lastRun("downDataDate").has_value());
    // A time in whole seconds, so the stored value can be compared exactly.
    const QDateTime t(QDate(2026, 5, 6), QTime(7, 8, 9));
    w.editFor("downDataDate")->setDateTime(t);
    w.saveButton->click();
    EXPECT_EQ(shown, QStringList{QStringLiteral("保存成功")});
    EXPECT_EQ(engine->config().lastRun("downDataDate"), t);
    EXPECT_EQ(w.result(), QDialog::Accepted);
}

TEST_F(TransferWindowsTest, RegistrationWindowRegistersAndStaysOpenOnRefusal)
{
    // The window is given the identifier, shows it in its title and stores it as FDGUID only after
    // headquarters accepts the registration.
    const QString guid = BranchTransfer::newGuid();
    TFrmRegFD w(*engine, guid, nullptr);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("注册分店 ") + guid);
    // Not connected yet: the failure is logged and the window stays open.
    w.bsSkinEdit1->setText("A01");
    w.bsSkinPasswordEdit1->setText("pw-A01");
    w.registerButton->click();
    EXPECT_FALSE(w.registered());

    // Host, port and key have to be set before open(), which uses them.
    engine->headquarters().setHost("127.0.0.1");
    engine->headquarters().setPort(peer->port());
    engine->headquarters().setKey(key);
    engine->headquarters().open();
    w.bsSkinPasswordEdit1->setText("wrong");
    w.registerButton->click();
    EXPECT_FALSE(w.registered());
    // One message covers a wrong number, a wrong password and a branch already registered, so the
    // user is not told which it was.
    EXPECT_EQ(messages.last(), QStringLiteral("分店编号或密码错误，或此店编号已经给注册，请确认！"));
    w.bsSkinPasswordEdit1->setText("pw-A01");
    w.registerButton->click();
    // The same window succeeds after the refusals, so a failed attempt leaves it usable.
    EXPECT_TRUE(w.registered());
    EXPECT_EQ(ReadNetValue("FDGUID"), guid);
}

TEST_F(TransferWindowsTest, ChainPageLogsInWithItsEditsAndRefusesWhileBusy)
{
    ChainServerPage page(*engine);
    QStringList opened;
    // Stands in for showing the dialog: it notes the title and returns at once, so the test does
    // not wait for a user. The check inside proves that the running flag is held while the window
    // is open.
    page.setDialogRunner([&](QDialog& d) {
        opened << d.windowTitle();
        EXPECT_TRUE(engine->running());
        return 0;
    });
    page.edtServerCompany->setText("总部");
    page.edtServerAccount->setText("hq");
    page.edtServerPWD->setText("secret");
    page.edtServerPort->setText(QString::number(peer->port()));
    page.sbtServer->click();
    // The login button has to be usable again once the attempt is over.
    EXPECT_TRUE(page.sbtServer->isEnabled());
    EXPECT_EQ(engine->statusText(), QStringLiteral("连锁账号连接成功！"));
    // Logging in also stores the edits, so the account is found under LSServer afterwards.
    EXPECT_EQ(ReadNetValue("LSServer"), QStringLiteral("hq"));

    page.timesButton->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("传输时间")});
    EXPECT_FALSE(engine->running());

    engine->setRunning(true);
    page.timesButton->click();
    page.transferButton(TransferButton::Base)->click();
    // Still the one window from before: both buttons were refused, each with its own message.
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(messages, (QStringList{QStringLiteral("系统正在数据运转中....."), QStringLiteral("系统正在数据运转中.....")}));
    engine->setRunning(false);

    page.transferButton(TransferButton::Base)->click();
    // After the transfer the page stays on the log, with the branch name in the group title.
    EXPECT_EQ(page.accountGroup->title(), QStringLiteral("日志记录--一分店"));
    EXPECT_EQ(page.innerPages->currentIndex(), 1);
    EXPECT_TRUE(page.bsSkinMemo1->toPlainText().contains(QStringLiteral("下载....数据.第二类.完成！")));

    // The picture window is busy-checked; the stock window connects and holds the running flag.
    engine->setRunning(true);
    messages.clear();
    page.imageButton->click();
    // This window has its own busy text, one character shorter than the one above, so the two
    // strings are not interchangeable.
    EXPECT_EQ(messages, QStringList{QStringLiteral("系统正在数据转中.....")});
    engine->setRunning(false);
    opened.clear();
    page.stockQueryButton->click();
    EXPECT_EQ(opened, QStringList{QStringLiteral("查询分店库存")});
    EXPECT_FALSE(engine->running());
    // The runner is replaced because the picture window pauses the downloads, while the windows
    // before it hold the running flag.
    page.setDialogRunner([&](QDialog& d) {
        opened << d.windowTitle();
        EXPECT_TRUE(engine->paused());
        return 0;
    });
    page.imageButton->click();
    EXPECT_EQ(opened.last(), QStringLiteral("下载图片"));
    EXPECT_FALSE(engine->paused());

    page.clearAccountEdits();
    EXPECT_TRUE(page.edtServerAccount->text().isEmpty());
    // Clearing the edits also clears the account held by the engine, so the old login does not
    // live on behind empty fields.
    EXPECT_TRUE(engine->chainAccount().account.isEmpty());
}
