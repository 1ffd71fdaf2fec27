// Start-up of the desk against a real memberhub listener: network modes,
// the settings dialog opening by itself, failures and their messages, the
// lost connection, the account-set kind check, the window title and the
// application-wide failure handler.
#include "support/HubFixture.h"

#include "Captions.h"
#include "DM.h"
#include "DeskApplication.h"
#include "DeskHooks.h"
#include "FrmBG.h"
#include "FrmBase.h"
#include "FrmBG.h"
#include "FrmMain.h"
#include "IniFile.h"
#include "rights/ModuleDispatch.h"
#include "NetSettings.h"
#include "QuoletPublic.h"
#include "SettingsStore.h"
#include "SqliteDb.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QTabWidget>
#include <QTcpServer>
#include <QTextBrowser>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Counts logins and settings dialogs; the dialog's answer is a function.
struct Startup {
    DeskFolder desk;
    int logins = 0;
    int dialogs = 0;
    std::function<bool()> dialog = [] { return false; };

    Startup()
    {
        DeskHooks::setLoginDialog([this](TFrmMain&) {
            ++logins;
            return true;
        });
        TFrmMain::setSettingsRunner([this](TFrmMain&) {
            ++dialogs;
            return dialog();
        });
    }

    // Mode "Three": the hub's address asked of the address service under a
    // company, account and password.
    void useAddressService(quint16 port, const QString& company, const QString& account, const QString& password)
    {
        desk.setNet(QStringLiteral("AddrService"), QStringLiteral("127.0.0.1:%1").arg(port));
        desk.setNet(QStringLiteral("QXFBCompany"), company);
        desk.setNet(QStringLiteral("QXFBServer"), account);
        desk.setNet(QStringLiteral("QXFBPWD"), password);
    }
};

// The texts written to the desk's errorlog.ini.
QStringList loggedTexts(DeskFolder& desk)
{
    const IniFile log(desk.dir().file(QStringLiteral("errorlog.ini")));
    QStringList texts;
    for (const QString& key : log.keys(QStringLiteral("PSetALog")))
        texts << log.readString(QStringLiteral("PSetALog"), key);
    return texts;
}

} // namespace

TEST(Startup, EachNetworkModeReachesTheHubAndLogsIn)
{
    HubServer hub;
    AddressServiceThread addr(QStringLiteral("公司"), QStringLiteral("acct"), QStringLiteral("pw"),
                              QStringLiteral("127.0.0.1"));
    for (const QString& mode : {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")}) {
        SCOPED_TRACE(mode.toStdString());
        Startup s;
        s.desk.pointAt(hub.port(), mode);
        if (mode == QLatin1String("Three")) {
            // Company, account, password: registered at the address service.
            s.useAddressService(addr.port(), QStringLiteral("公司"), QStringLiteral("acct"), QStringLiteral("pw"));
        }
        TFrmMain main;
        ASSERT_TRUE(main.RunStartup()) << s.desk.messages.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(s.logins, 1);
        EXPECT_EQ(s.dialogs, 0);
        EXPECT_TRUE(DM().SocketCon.isConnected());
        EXPECT_EQ(main.connectionPanel()->text(), QStringLiteral("正常联网状态"));
        EXPECT_TRUE(DM().DBDitCon.isOpen());
        // Company data loaded after login: template company, local branch 总店 unknown on the server.
        EXPECT_EQ(golPub().CompanyName, QStringLiteral("会员管理系统"));
        EXPECT_EQ(main.branchPanel()->text(), golPub().BranchID.isEmpty() ? QStringLiteral("未指定分店") : golPub().BranchID);
        EXPECT_EQ(main.tickCounter(), 1798);
        EXPECT_TRUE(s.desk.messages.isEmpty());
    }
}

TEST(Startup, WrongAddressServiceAccountIsAFailedConnection)
{
    HubServer hub;
    AddressServiceThread addr(QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("127.0.0.1"));
    Startup s;
    s.desk.pointAt(hub.port(), QStringLiteral("Three"));
    s.useAddressService(addr.port(), QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("wrong"));
    TFrmMain main;
    EXPECT_FALSE(main.RunStartup());
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0003")));
    EXPECT_EQ(s.dialogs, 1);
    EXPECT_TRUE(main.isEnding());
}

TEST(Startup, NoModeStoredOpensTheSettingsFirst)
{
    HubServer hub;
    {
        // Cancelled: no connection attempt, no message, the desk ends.
        Startup s;
        TFrmMain main;
        EXPECT_FALSE(main.RunStartup());
        EXPECT_EQ(s.dialogs, 1);
        EXPECT_EQ(s.logins, 0);
        EXPECT_TRUE(s.desk.messages.isEmpty());
        EXPECT_FALSE(DM().SocketCon.isConnected());
        EXPECT_TRUE(main.isEnding());
    }
    {
        // Saved: the start-up goes on with the new values.
        Startup s;
        s.dialog = [&] {
            s.desk.pointAt(hub.port());
            return true;
        };
        TFrmMain main;
        EXPECT_TRUE(main.RunStartup());
        EXPECT_EQ(s.dialogs, 1);
        EXPECT_EQ(s.logins, 1);
    }
}

TEST(Startup, EmptyPortMeans211)
{
    Startup s;
    s.desk.pointAt(1);
    s.desk.setNet(NetSettings::Port, QString());
    TFrmMain main;
    main.RunStartup();
    EXPECT_EQ(DM().SocketCon.port(), 211);
}

TEST(Startup, WrongPortThenCorrected)
{
    HubServer hub;
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    Startup s;
    s.desk.pointAt(closedPort);
    s.dialog = [&] {
        s.desk.setNet(NetSettings::Port, QString::number(hub.port()));
        return true;
    };
    TFrmMain main;
    EXPECT_TRUE(main.RunStartup());
    // The message alone; the socket's own words ("Connection refused") go to the log.
    EXPECT_EQ(s.desk.messages, QStringList{DeskFolder::text(QStringLiteral("0003"))});
    EXPECT_EQ(loggedTexts(s.desk).size(), 1);
    EXPECT_EQ(s.dialogs, 1);
    EXPECT_EQ(s.logins, 1);
}

TEST(Startup, WrongConnectionKeyIsAFailedConnectionNotGarbage)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    s.desk.setNet(NetSettings::Key, QStringLiteral("not the key"));
    TFrmMain main;
    EXPECT_FALSE(main.RunStartup());
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0003")));
    EXPECT_FALSE(s.desk.shown(QStringLiteral("0002")));
    EXPECT_EQ(s.dialogs, 1);
}

// On the server's machine the desk shares the server's settings store and
// connects without the key typed into its settings.
TEST(Startup, DeskOnTheServersMachineNeedsNoTypedKey)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    s.desk.setNet(NetSettings::Key, QString());
    SettingsStore::machine().writeProtected(RegKeys::SocketServer, RegKeys::ServerKeyValue, QString::fromUtf8(HubServer::Key));
    TFrmMain main;
    EXPECT_TRUE(main.RunStartup());
    EXPECT_EQ(s.dialogs, 0);
    EXPECT_EQ(s.logins, 1);
}

TEST(Startup, GarbageAnswerEndsWith0002WithoutTheSettings)
{
    GarbageServer garbage;
    Startup s;
    s.desk.pointAt(garbage.port());
    TFrmMain main;
    EXPECT_FALSE(main.RunStartup());
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0002")));
    EXPECT_EQ(s.dialogs, 0);
    EXPECT_EQ(s.logins, 0);
    EXPECT_TRUE(main.isEnding());
}

TEST(Startup, AccountSetKindOtherThan6Ends0000)
{
    for (const char* change : {"update S_Sys set IIT = 5", "delete from S_Sys", "drop table S_Sys"}) {
        SCOPED_TRACE(change);
        HubServer hub([&](SqliteDb& db) { db.exec(QString::fromLatin1(change)); });
        Startup s;
        s.desk.pointAt(hub.port());
        TFrmMain main;
        EXPECT_FALSE(main.RunStartup());
        // The message alone; a missing table is told to the log, not the operator.
        EXPECT_EQ(s.desk.messages, QStringList{DeskFolder::text(QStringLiteral("0000"))});
        EXPECT_EQ(loggedTexts(s.desk).join(' ').contains("S_Sys"), QByteArray(change).startsWith("drop"));
        EXPECT_EQ(s.logins, 0);
        EXPECT_FALSE(DM().SocketCon.isConnected());
    }
}

TEST(Startup, LoginClosedEndsTheDesk)
{
    HubServer hub;
    Startup s;
    DeskHooks::setLoginDialog([](TFrmMain&) { return false; });
    s.desk.pointAt(hub.port());
    TFrmMain main;
    EXPECT_FALSE(main.RunStartup());
    EXPECT_TRUE(main.isEnding());
    EXPECT_FALSE(DM().SocketCon.isConnected());
}

TEST(Startup, MissingLocalFileIsReportedByNameNotAsNetworkFailure)
{
    HubServer hub;
    for (const QString& file : {QStringLiteral("tmp/Temp.db"), QStringLiteral("Report/dit.mdb")}) {
        SCOPED_TRACE(file.toStdString());
        Startup s;
        s.desk.pointAt(hub.port());
        QFile::remove(s.desk.dir().file(file));
        TFrmMain main;
        EXPECT_FALSE(main.RunStartup());
        ASSERT_FALSE(s.desk.messages.isEmpty());
        EXPECT_TRUE(s.desk.messages.first().contains(QDir::toNativeSeparators(file)));
        EXPECT_FALSE(s.desk.shown(QStringLiteral("0003")));
        EXPECT_EQ(s.dialogs, 0);
        EXPECT_EQ(s.logins, 0);   // no window without a login
        EXPECT_TRUE(main.isEnding());
        EXPECT_TRUE(IniFile(s.desk.dir().file(QStringLiteral("errorlog.ini"))).sectionExists(QStringLiteral("PSetALog")));
    }
}

TEST(Startup, ServerStoppingMidSessionEndsWith0008)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    TFrmMain main;
    ASSERT_TRUE(main.RunStartup());
    hub.stop();
    // The watchdog notices the closed socket; the dialog is cancelled.
    QTRY_VERIFY_WITH_TIMEOUT(main.isEnding(), 15000);
    EXPECT_EQ(s.dialogs, 1);
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0008")));
    EXPECT_EQ(main.connectionPanel()->text(), QStringLiteral("系统断网"));
}

TEST(Startup, LostConnectionReconnectsThroughTheSettings)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    TFrmMain main;
    ASSERT_TRUE(main.RunStartup());
    hub.stop();
    s.dialog = [&] {
        hub.start();   // the server is back (same port)
        return true;
    };
    // A call on the dead connection fails; the settings follow and reconnect.
    EXPECT_ANY_THROW(golPub().GetMaxKID());
    QTRY_COMPARE_WITH_TIMEOUT(s.dialogs, 1, 15000);
    EXPECT_TRUE(DM().SocketCon.isConnected());
    EXPECT_FALSE(main.isEnding());
    EXPECT_FALSE(s.desk.shown(QStringLiteral("0008")));
    EXPECT_EQ(golPub().GetMaxKID(), 0);
}

TEST(Startup, TitleFromBranding)
{
    HubServer hub;
    const struct {
        const char* change;   // to DBOEM in tmp/Temp.db
        QString title;
    } cases[] = {
        {"delete from DBOEM", QStringLiteral("   Client System        Version: ")},
        {"update DBOEM set Title = '美容会员', Version = '6.2'", QStringLiteral("美容会员   Client System        Version: 6.2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        Startup s;
        s.desk.pointAt(hub.port());
        SqliteDb(s.desk.dir().file(QStringLiteral("tmp/Temp.db"))).exec(QString::fromUtf8(c.change));
        TFrmMain main;
        ASSERT_TRUE(main.RunStartup());
        EXPECT_EQ(main.windowTitle(), c.title);
    }
}

TEST(Startup, MarqueeAndClock)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    TFrmMain main;
    ASSERT_TRUE(main.RunStartup());
    TQuoletPublic& p = golPub();
    p.CompanyName = QStringLiteral("甲");
    p.CompanyTel = p.CompanyFax = p.LocalCompanyName = p.LocalCompanyTel = p.LocalCompanyFax = QString();
    p.LocalCompanyAddr = QStringLiteral("乙");
    main.Timer1Tick();   // the counter starts at 1798: the first tick fills the text
    EXPECT_EQ(main.tickCounter(), 0);
    EXPECT_EQ(main.marqueeLabel()->text(), QStringLiteral("甲            乙"));
    EXPECT_TRUE(main.clockPanel()->text().contains(QStringLiteral("年")));
    for (int i = 0; i < 600; ++i)
        main.Timer1Tick();
    EXPECT_EQ(main.tickCounter(), 600);
    golPub().CompanyName = QStringLiteral("丙");
    main.Timer1Tick();
    EXPECT_TRUE(main.marqueeLabel()->text().startsWith(QStringLiteral("丙")));
}

TEST(Startup, NavigationLinksOpenModules)
{
    Startup s;
    QList<int> opened;
    DeskHooks::setModuleOpener([&](TFrmMain&, int tag) { opened << tag; });
    TFrmMain main;
    emit main.webBrowser()->anchorClicked(QUrl(QStringLiteral("nav/x.htm@2003")));
    EXPECT_EQ(opened, QList<int>{2003});
    // Not a number: the handler shows and logs it, nothing opens.
    emit main.webBrowser()->anchorClicked(QUrl(QStringLiteral("@abc")));
    EXPECT_EQ(opened.size(), 1);
    EXPECT_EQ(s.desk.messages.size(), 1);
}

TEST(Startup, FailureHandlerLogsAndEndsOn000000)
{
    Startup s;
    TFrmMain main;
    HandleDeskException(QStringLiteral("普通错误"));
    EXPECT_FALSE(main.isEnding());
    HandleDeskException(QStringLiteral("错误 000000"));
    EXPECT_TRUE(main.isEnding());
    ASSERT_EQ(s.desk.messages.size(), 3);
    EXPECT_EQ(s.desk.messages[1], QStringLiteral("错误 000000"));
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0004")));
    IniFile log(s.desk.dir().file(QStringLiteral("errorlog.ini")));
    const QStringList keys = log.keys(QStringLiteral("PSetALog"));
    ASSERT_EQ(keys.size(), 2);
    EXPECT_EQ(log.readString(QStringLiteral("PSetALog"), keys.last()), QStringLiteral("错误 000000"));
}

// A cashier whose call the connection lost reads it in Chinese; the
// connection's own words are in the log.
TEST(Startup, FailureHandlerShowsTheServersWordsInChinese)
{
    Startup s;
    TFrmMain main;
    HandleDeskException(QStringLiteral("The connection to the server was lost"));
    ASSERT_EQ(s.desk.messages.size(), 1);
    EXPECT_EQ(s.desk.messages[0], QStringLiteral("与服务器的连接已断开，请检查网络后重试"));
    IniFile log(s.desk.dir().file(QStringLiteral("errorlog.ini")));
    const QStringList keys = log.keys(QStringLiteral("PSetALog"));
    ASSERT_EQ(keys.size(), 1);
    EXPECT_EQ(log.readString(QStringLiteral("PSetALog"), keys.last()), QStringLiteral("The connection to the server was lost"));
}

TEST(Startup, ClosingAsks0007)
{
    Startup s;
    TFrmMain main;
    main.show();
    s.desk.answer = [](const QString&) { return false; };
    main.close();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(s.desk.shown(QStringLiteral("0007")));
    s.desk.answer = [](const QString&) { return true; };
    main.close();
    EXPECT_FALSE(main.isVisible());
}

// The preferences the start-up reads: the skin box, the left panel's page
// (stored again when the operator changes it), the reminder windows; the
// picture folder is created.
TEST(Startup, PreferencesReadAtStartUp)
{
    HubServer hub;
    const struct {
        const char* navIndex;   // ClientNavIndex, nullptr: not stored
        int page;
        const char* skin;
        const char* vipAlter;
        const char* vipDateAlter;
        QList<int> reminders;
    } cases[] = {
        {nullptr, 0, nullptr, nullptr, nullptr, {}},
        {"2", 2, "true", "true", "false", {3006}},
        {"1", 1, "false", "true", "true", {3006, 2009}},
        // Outside the pages: the first page stays current.
        {"7", 0, nullptr, "false", "true", {2009}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.navIndex ? c.navIndex : "none");
        Startup s;
        s.desk.pointAt(hub.port());
        TQuoletPublic& pub = golPub();
        auto store = [&](const char* name, const char* value) {
            if (value)
                pub.WriteSetting(QString::fromLatin1(name), QString::fromLatin1(value));
        };
        store("ClientNavIndex", c.navIndex);
        store("ClientSkin", c.skin);
        store("VIPAlter", c.vipAlter);
        store("VIPDateAlter", c.vipDateAlter);
        QList<int> opened;
        DeskHooks::setStartupWindowOpener([&](TFrmMain&, int tag) { opened << tag; });

        TFrmMain main;
        ASSERT_TRUE(main.RunStartup());
        EXPECT_EQ(main.leftPanel()->currentIndex(), c.page);
        auto* skin = main.findChild<QCheckBox*>(QStringLiteral("bsSkinCheckRadioBox1"));
        ASSERT_NE(skin, nullptr);
        EXPECT_EQ(skin->isChecked(), c.skin && QByteArray(c.skin) == "true");
        EXPECT_EQ(opened, c.reminders);
        EXPECT_TRUE(QDir(s.desk.dir().file(QStringLiteral("VIPimage"))).exists());

        main.leftPanel()->setCurrentIndex(c.page == 1 ? 2 : 1);
        EXPECT_EQ(pub.ReadSetting(QStringLiteral("ClientNavIndex")), QString::number(main.leftPanel()->currentIndex()));
    }
}

// The status-bar box: "init" in any case switches the caption harvest on for
// the rest of the run; the box is emptied on every Enter.
TEST(Startup, HarvestKeywordBox)
{
    Startup s;
    TFrmMain main;
    QLineEdit* box = main.harvestEdit();
    const struct {
        const char* typed;
        bool langInit;
    } steps[] = {{"abc", false}, {"init", true}, {"xyz", true}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.typed);
        box->setText(QString::fromLatin1(step.typed));
        QTest::keyClick(box, Qt::Key_Return);
        EXPECT_EQ(golPub().LangInit, step.langInit);
        EXPECT_TRUE(box->text().isEmpty());
    }
}

// Ctrl+F1 in the main window edits the section "FrmMain" of language.cs and
// loads the main window's captions again.
TEST(Startup, CtrlF1EditsTheMainWindowCaptions)
{
    Startup s;
    Captions::installLoader();
    QString section;
    TFrmMain::setCaptionEditorRunner([&](TFrmLanguageEdit& editor) {
        section = editor.SectionName;
        IniFile(s.desk.dir().file(QStringLiteral("language.cs")))
            .writeString(QStringLiteral("FrmMain"), QStringLiteral("N1001"), QStringLiteral("换人..."));
    });
    TFrmMain main;
    main.show();
    // The background window inside the main window is a window of its own.
    TFrmBG* bg = TFrmBG::showIn(main.mdiArea(), s.desk.path(), OEMInfo{});
    auto* bgPages = bg->findChild<QTabWidget*>();
    ASSERT_NE(bgPages, nullptr);
    const QStringList bgTabs{bgPages->tabText(0), bgPages->tabText(1)};
    QAction* changeOperator = main.actionForTag(1001);
    ASSERT_NE(changeOperator, nullptr);
    EXPECT_NE(changeOperator->text(), QStringLiteral("换人..."));
    // The key reaches a shortcut only in the active window; offscreen, the
    // shortcut bound to Ctrl+F1 is fired directly.
    QShortcut* ctrlF1 = nullptr;
    for (QShortcut* sc : main.findChildren<QShortcut*>())
        if (sc->key() == QKeySequence(Qt::CTRL | Qt::Key_F1))
            ctrlF1 = sc;
    ASSERT_NE(ctrlF1, nullptr);
    emit ctrlF1->activated();
    EXPECT_EQ(section, QStringLiteral("FrmMain"));
    EXPECT_EQ(changeOperator->text(), QStringLiteral("换人..."));
    EXPECT_EQ((QStringList{bgPages->tabText(0), bgPages->tabText(1)}), bgTabs);
    const IniFile language(s.desk.dir().file(QStringLiteral("language.cs")));
    for (const char* key : {"Image1", "WebBrowser1", "FrmBG"})
        EXPECT_FALSE(language.keyExists(QStringLiteral("FrmMain"), QString::fromLatin1(key))) << key;
}

// Closing with bCloseCalc "true" runs the settlement at close (tag 2007);
// otherwise it does not run.
TEST(Startup, ClosingRunsTheSettlementWhenAsked)
{
    for (const char* flag : {"true", "false"}) {
        SCOPED_TRACE(flag);
        Startup s;
        IniFile(s.desk.dir().file(QStringLiteral("VIPOPT.ini")))
            .writeString(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"), QString::fromLatin1(flag));
        QList<int> runs;
        DeskHooks::setCloseCalcRunner([&](TFrmMain&, int tag) { runs << tag; });
        TFrmMain main;
        main.show();
        main.close();
        EXPECT_FALSE(main.isVisible());
        EXPECT_EQ(runs, QByteArray(flag) == "true" ? QList<int>{2007} : QList<int>{});
    }
}

// Until the areas that own them install their windows, the reminders at
// start-up, the settlement at close and the calendar say so.
TEST(Startup, HooksWithoutTheirWindowsSaySo)
{
    HubServer hub;
    Startup s;
    s.desk.pointAt(hub.port());
    golPub().WriteSetting(QStringLiteral("VIPAlter"), QStringLiteral("true"));
    golPub().WriteSetting(QStringLiteral("VIPDateAlter"), QStringLiteral("true"));
    IniFile(s.desk.dir().file(QStringLiteral("VIPOPT.ini")))
        .writeString(QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"), QStringLiteral("true"));
    const QString notYet = ModuleDispatch::NotAvailableText();

    TFrmMain main;
    ASSERT_TRUE(main.RunStartup());
    EXPECT_EQ(s.desk.messages, (QStringList{notYet, notYet}));

    s.desk.messages.clear();
    auto* calendar = main.findChild<QAction*>(QStringLiteral("NCalendar"));
    ASSERT_NE(calendar, nullptr);
    calendar->trigger();
    EXPECT_EQ(s.desk.messages, QStringList{notYet});

    s.desk.messages.clear();
    main.show();
    main.close();
    EXPECT_FALSE(main.isVisible());
    ASSERT_FALSE(s.desk.messages.isEmpty());
    EXPECT_EQ(s.desk.messages.last(), notYet);
}

// The background window goes back to maximised whenever it is restored or resized.
TEST(Startup, BackgroundWindowStaysMaximised)
{
    DeskFolder desk(false);
    QMdiArea area;
    area.resize(800, 600);
    area.show();
    TFrmBG::showIn(&area, desk.path(), OEMInfo{});
    ASSERT_EQ(area.subWindowList().size(), 1);
    QMdiSubWindow* sub = area.subWindowList().front();
    EXPECT_TRUE(sub->isMaximized());
    sub->showNormal();
    QCoreApplication::processEvents();
    EXPECT_TRUE(sub->isMaximized());
    sub->resize(200, 100);
    QCoreApplication::processEvents();
    EXPECT_TRUE(sub->isMaximized());
    EXPECT_EQ(sub->size(), area.viewport()->size());
}

// Beside module windows the background still covers the area but stays
// behind them: a module window that maximises itself, or is opened, brought
// back or clicked, is the active sub-window, on top, and keeps the keyboard.
TEST(Startup, BackgroundStaysBehindTheModuleWindows)
{
    DeskFolder desk(false);
    QMainWindow main;
    auto* area = new QMdiArea;
    main.setCentralWidget(area);
    main.resize(1024, 768);
    main.show();
    QApplication::setActiveWindow(&main);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
    TFrmBG::showIn(area, desk.path(), OEMInfo{});
    QCoreApplication::processEvents();
    QMdiSubWindow* bg = area->subWindowList().front();

    auto settle = [] {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    };
    auto open = [&](bool maximise) {
        auto* w = new QWidget;
        auto* box = new QLineEdit(w);
        box->setObjectName(QStringLiteral("box"));
        box->move(20, 20);
        QMdiSubWindow* sub = area->addSubWindow(w);
        sub->resize(400, 300);
        sub->show();
        area->setActiveSubWindow(sub);
        if (maximise)
            sub->showMaximized();
        settle();
        return sub;
    };
    auto inFront = [&](QMdiSubWindow* sub) {
        EXPECT_EQ(area->activeSubWindow(), sub);
        QWidget* hit = area->viewport()->childAt(sub->geometry().center());
        EXPECT_TRUE(hit == sub || sub->isAncestorOf(hit));
        EXPECT_EQ(bg->geometry(), area->viewport()->rect());
        // A click into its text box gives it the keyboard; typed text arrives.
        auto* box = sub->widget()->findChild<QLineEdit*>(QStringLiteral("box"));
        box->clear();
        QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
        settle();
        EXPECT_EQ(QApplication::focusWidget(), box);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("8001"));
        EXPECT_EQ(box->text(), QStringLiteral("8001"));
        EXPECT_EQ(area->activeSubWindow(), sub);
    };

    QMdiSubWindow* first = open(true);
    inFront(first);
    QMdiSubWindow* second = open(false);
    inFront(second);
    // Back to the first, and the background itself activated: the module window stays in front.
    area->setActiveSubWindow(first);
    settle();
    inFront(first);
    area->setActiveSubWindow(bg);
    settle();
    EXPECT_NE(area->activeSubWindow(), bg);
    first->close();
    second->close();
    settle();
    // Alone again: maximised.
    EXPECT_TRUE(bg->isMaximized());
    EXPECT_EQ(bg->geometry(), area->viewport()->rect());
}
