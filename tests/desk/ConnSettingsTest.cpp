// The connection settings dialog "服务器信息填写" and the values it keeps.
#include "support/HubFixture.h"

#include "DeskHooks.h"
#include "FrmBaseServerNameProt.h"
#include "FrmMain.h"
#include "NetSettings.h"
#include "ProtectedValue.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Drives the connection dialog through its own controls and Confirm, then checks what reached the
// settings store. raw gives a value under RegKeys::Net exactly as stored, so a protected value can
// be told from clear text, while ReadNetSetting and keyFromSettings give the readable form. The
// tests create the DeskFolder before the dialog, because it supplies the registry path and
// collects the messages shown to the user. Stored values have to be in place before the dialog is
// built, since it opens already showing them.
QString raw(const QString& name)
{
    return SettingsStore::machine().readString(RegKeys::Net, name);
}

} // namespace

TEST(ConnSettings, FirstStartShowsTheDefaults)
{
    DeskFolder desk;
    TFrmBaseServerNameProt dlg;
    EXPECT_EQ(TFrmBaseServerNameProt::instance(), &dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("服务器信息填写"));
    EXPECT_EQ(dlg.SPort->text(), QStringLiteral("211"));
    EXPECT_EQ(dlg.sIP->text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(dlg.RadioButton1->isChecked());
    EXPECT_FALSE(dlg.sIP->isEnabled());
    EXPECT_EQ(dlg.Edit1->maxLength(), 3);
    EXPECT_EQ(dlg.SName->echoMode(), QLineEdit::Password);
}

TEST(ConnSettings, EnterMovesToTheNextBoxAndDoesNotSave)
{
    DeskFolder desk;
    TFrmBaseServerNameProt dlg;
    dlg.show();
    // focusWidget gives nothing useful unless the dialog is the active window, so it is activated
    // before the focus is set.
    QApplication::setActiveWindow(&dlg);
    dlg.Edit1->setFocus();
    dlg.Edit1->setText(QStringLiteral("01"));
    QTest::keyClick(dlg.Edit1, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), dlg.SPort);
    QTest::keyClick(dlg.SPort, Qt::Key_Return);
    QCoreApplication::processEvents();
    // Return only has to leave the port box. The address box is disabled in this mode, so the test
    // does not fix where the focus goes.
    EXPECT_NE(QApplication::focusWidget(), dlg.SPort);
    EXPECT_FALSE(dlg.Accepted);
    EXPECT_TRUE(dlg.isVisible());
    // Edit1 holds "01" by now, so an empty QXFBClient shows that Return did not work as a press on
    // a confirming button.
    EXPECT_TRUE(raw(QStringLiteral("QXFBClient")).isEmpty());
}

TEST(ConnSettings, SavingModeOneWithTheDefaults)
{
    DeskFolder desk;
    TFrmBaseServerNameProt dlg;
    dlg.Edit1->setText(QStringLiteral("01"));
    dlg.SKey->setText(QStringLiteral("site-key"));
    dlg.Confirm();
    EXPECT_TRUE(dlg.Accepted);
    EXPECT_TRUE(desk.messages.isEmpty());
    EXPECT_EQ(raw(QStringLiteral("QXNetType")), QStringLiteral("One"));
    EXPECT_EQ(raw(QStringLiteral("QXoneFBServer")), QStringLiteral("127.0.0.1"));
    // A missing value and an empty one compare equal to QString(), so these two checks show just
    // that no text was stored for password and company.
    EXPECT_EQ(raw(QStringLiteral("QXoneFBPWD")), QString());
    EXPECT_EQ(raw(QStringLiteral("QXoneFBCompany")), QString());
    EXPECT_EQ(raw(QStringLiteral("QXFBPort")), QStringLiteral("211"));
    // The client number is kept as text, so the leading zero survives.
    EXPECT_EQ(raw(QStringLiteral("QXFBClient")), QStringLiteral("01"));
    // The key is stored protected and read back in clear, as the connection reads it.
    EXPECT_TRUE(ProtectedValue::isProtected(raw(QStringLiteral("QXFBKey"))));
    EXPECT_EQ(RemoteConnection::keyFromSettings(), QByteArray("site-key"));
}

TEST(ConnSettings, RefusalsInOrder)
{
    DeskFolder desk;
    TFrmBaseServerNameProt dlg;
    // Clears the old messages first, so the one message found belongs to this Confirm. The ASSERT
    // leaves the lambda, not the test: it keeps messages[0] from being read on an empty list, and
    // the later steps still run.
    const auto refused = [&](const QString& expected) {
        desk.messages.clear();
        dlg.Confirm();
        EXPECT_FALSE(dlg.Accepted);
        ASSERT_EQ(desk.messages.size(), 1);
        EXPECT_EQ(desk.messages[0], expected);
    };
    // Each step mends the box just refused and leaves the next one wrong, which pins the order of
    // the checks: client number, port, address, password, company.
    dlg.Edit1->clear();
    refused(QStringLiteral("请输入客户端编号"));
    dlg.Edit1->setText(QStringLiteral("02"));
    dlg.SPort->clear();
    refused(QStringLiteral("请输入端口"));
    // "21x" fails as a number and 70000 lies above 65535; both get the same message.
    dlg.SPort->setText(QStringLiteral("21x"));
    refused(QStringLiteral("端口必须是 1 到 65535 之间的数字"));
    dlg.SPort->setText(QStringLiteral("70000"));
    refused(QStringLiteral("端口必须是 1 到 65535 之间的数字"));
    dlg.SPort->setText(QStringLiteral("3000"));
    // Mode three is needed from here on, because mode one is accepted with password and company
    // empty.
    dlg.RadioButton3->click();
    EXPECT_TRUE(dlg.SName->isEnabled());
    dlg.sIP->clear();
    refused(QStringLiteral("请输入IP地址"));
    dlg.sIP->setText(QStringLiteral("acct"));
    refused(QStringLiteral("请输入账户密码"));
    dlg.SName->setText(QStringLiteral("pw"));
    refused(QStringLiteral("请输入公司名称"));
    EXPECT_EQ(raw(QStringLiteral("QXNetType")), QString());   // nothing written
    dlg.SCompany->setText(QStringLiteral("公司"));
    dlg.Confirm();
    EXPECT_TRUE(dlg.Accepted);
    EXPECT_TRUE(ProtectedValue::isProtected(raw(QStringLiteral("QXFBPWD"))));
    EXPECT_EQ(NetSettings::ReadNetSetting(QStringLiteral("QXFBPWD")), QStringLiteral("pw"));
}

// Seeds mode three in full and an address for mode two, then saves as mode two. Each mode has its
// own server key (QXoneFBServer, QXtwoFBServer, QXFBServer), so a save in one must leave the
// others alone.
TEST(ConnSettings, SwitchingModesKeepsTheOtherModesValues)
{
    DeskFolder desk;
    desk.setNet(QStringLiteral("QXNetType"), QStringLiteral("Three"));
    desk.setNet(QStringLiteral("QXFBServer"), QStringLiteral("acct"));
    desk.setNet(QStringLiteral("QXFBPWD"), QStringLiteral("pw"));
    desk.setNet(QStringLiteral("QXFBCompany"), QStringLiteral("公司"));
    desk.setNet(QStringLiteral("QXtwoFBServer"), QStringLiteral("10.0.0.5"));
    desk.setNet(QStringLiteral("QXFBClient"), QStringLiteral("03"));
    // Clear text stored earlier is read as it is.
    SettingsStore::machine().writeString(RegKeys::Net, QStringLiteral("QXFBPWD"), QStringLiteral("pw"));

    TFrmBaseServerNameProt dlg;
    EXPECT_TRUE(dlg.RadioButton3->isChecked());
    EXPECT_EQ(dlg.sIP->text(), QStringLiteral("acct"));
    EXPECT_EQ(dlg.SName->text(), QStringLiteral("pw"));
    dlg.RadioButton2->click();
    EXPECT_EQ(dlg.sIP->text(), QStringLiteral("10.0.0.5"));
    EXPECT_FALSE(dlg.SName->isEnabled());
    dlg.Confirm();
    ASSERT_TRUE(dlg.Accepted);
    EXPECT_EQ(raw(QStringLiteral("QXNetType")), QStringLiteral("Two"));
    EXPECT_EQ(raw(QStringLiteral("QXFBServer")), QStringLiteral("acct"));
    // Read through NetSettings, so the check holds whether the password is still clear text or has
    // been protected.
    EXPECT_EQ(NetSettings::ReadNetSetting(QStringLiteral("QXFBPWD")), QStringLiteral("pw"));
    EXPECT_EQ(raw(QStringLiteral("QXFBCompany")), QStringLiteral("公司"));

    // Nothing was stored for mode one, so its default address comes back and the password of mode
    // three must not linger in the box.
    dlg.RadioButton1->click();
    EXPECT_EQ(dlg.sIP->text(), QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(dlg.SName->text().isEmpty());
}

TEST(ConnSettings, AFailedWriteIsReported)
{
    DeskFolder desk;
    TFrmBaseServerNameProt dlg;
    dlg.Edit1->setText(QStringLiteral("01"));
    // The store's folder is a plain file: nothing can be written there.
    desk.dir().write(QStringLiteral("blocked"), "x");
    // Redirected only after the dialog is built, so that the write alone meets the bad path.
    qputenv("MEMBER_REGISTRY", desk.dir().file(QStringLiteral("blocked/registry.ini")).toUtf8());
    dlg.Confirm();
    // The environment belongs to the whole process, so the path is put back at once; otherwise
    // later tests would use the blocked one.
    qputenv("MEMBER_REGISTRY", desk.dir().registryPath().toUtf8());
    EXPECT_FALSE(dlg.Accepted);
    ASSERT_EQ(desk.messages.size(), 1);
    EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("服务器信息未能保存")));
}

TEST(ConnSettings, TheRealDialogDrivenAtStartUp)
{
    HubServer hub;
    DeskFolder desk;
    // Replaces the login with an immediate yes, so that start-up does not stop at a second dialog.
    DeskHooks::setLoginDialog([](TFrmMain&) { return true; });
    desk.setNet(NetSettings::Key, QString::fromUtf8(HubServer::Key));
    // No mode stored: the dialog opens modally; fill and confirm it.
    bool seen = false;
    // Has to be queued before RunStartup, which blocks in the modal dialog; the timer fires inside
    // that dialog's event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<TFrmBaseServerNameProt*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        seen = true;
        dlg->Edit1->setText(QStringLiteral("01"));
        // The default 211 is replaced by the port on which the test hub really listens.
        dlg->SPort->setText(QString::number(hub.port()));
        dlg->bsSkinButton1->click();
    });
    TFrmMain main;
    EXPECT_TRUE(main.RunStartup());
    EXPECT_TRUE(seen);
    // The dialog is gone after start-up, and instance() must not keep pointing at it.
    EXPECT_EQ(TFrmBaseServerNameProt::instance(), nullptr);
    EXPECT_EQ(raw(QStringLiteral("QXNetType")), QStringLiteral("One"));
}
