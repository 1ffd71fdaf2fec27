// The main window "系统服务器" offscreen: status bar, pause, close logic and
// daily copy, switched-off pieces, "随系统启动", "官方网站".
#include "HubStartupTestSupport.h"

#include "DateText.h"
#include "IniFile.h"
#include "SettingsStore.h"
#include "listener/PortList.h"
#include "ui/Autostart.h"
#include "ui/TFrmAbout.h"
#include "ui/MaintenanceHostAdapters.h"
#include "ui/TFrmRuvServer.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QListWidget>
#include <QSpinBox>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

#include <QHeaderView>

#include <QScrollBar>

#include <QTableView>

#include <gtest/gtest.h>

using namespace hubtest;

namespace {

// Runs the hub's startup object and main window over a temporary program folder, triggers menus,
// buttons and clock ticks, and reads the outcome from widgets, the port list, the backup folder
// and the settings store. The MainWindow fixture prepares the files, creates and initialises
// HubStartup and builds the window on it. It then replaces the window's quit, confirm and message
// hooks, so questions and messages are recorded and quitting is a count. Plain TCP sockets play
// the connected desks, and UrlCatcher takes the addresses meant for a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // Called by name through QDesktopServices::setUrlHandler, so it must remain a slot that takes
    // one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// The window is built on *core, so core has to exist first and go last; the hooks record into the
// members below.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Account set, branding and port settings have to be on disk before create() and
        // initialise() run.
        makeAccountSet(dir);
        makeBranding(dir, QStringLiteral("会员管理系统"), QStringLiteral("https://example.com/"));
        port = configurePort(dir);
        core = std::make_unique<HubStartup>(false, messages.sink());
        // Set before the startup steps, so the port is opened on loopback, where the test sockets
        // connect.
        core->setListenAddress(QStringLiteral("127.0.0.1"));
        // A fatal failure in SetUp skips the test body, so no test runs on a half-built hub.
        // TearDown still runs, and resetting an empty pointer does nothing.
        ASSERT_TRUE(core->create());
        ASSERT_TRUE(core->initialise());
        window = std::make_unique<TFrmRuvServer>(*core);
        // Without a notification area a close ends the program, which the tests see in quits. A
        // test of the hiding behaviour switches this on itself.
        window->setTrayAvailable(false);
        window->setQuit([this] { ++quits; });
        window->setConfirm([this](const QString& q) {
            questions << q;
            return answer;
        });
        window->setMessageSink([this](const QString& m) { informed << m; });
        // Comes after the hooks are in place, so anything the window reports while it starts is
        // recorded too.
        window->initialiseWindow();
    }
    void TearDown() override
    {
        // The window goes first because it refers to core.
        window.reset();
        core.reset();
    }
    // A missing folder gives an empty list, so this can be asked before the first copy has been
    // written.
    QStringList dailyCopies() const { return QDir(dir.file("DataBackup")).entryList({"*.QRK"}, QDir::Files); }

    TestDir dir;
    quint16 port = 0;
    Messages messages;
    std::unique_ptr<HubStartup> core;
    std::unique_ptr<TFrmRuvServer> window;
    QStringList questions;
    QStringList informed;
    // "No" by default, so a test has to allow a forced exit explicitly.
    bool answer = false;
    int quits = 0;
};

// Searches all levels of children for the exact caption and gives null when there is none. Hidden
// actions are found as well, which the test of the switched-off features relies on.
QAction* menuAction(QWidget* window, const QString& text)
{
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST_F(MainWindow, StatusBarClockPauseAndConnectionCount)
{
    EXPECT_EQ(window->windowTitle(), QStringLiteral("系统服务器"));
    // A fixed time with one-digit parts shows the zero padding: month 3 becomes 03, and 5:6:7
    // becomes 05:06:07.
    window->clockTick(QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7)));
    EXPECT_EQ(window->statusText(1), QStringLiteral("2026年03月04日 05:06:07"));
    EXPECT_EQ(window->statusText(3), QStringLiteral("0 current connections"));

    // "暂停服务" closes the port; the panel shows the pause text.
    ASSERT_EQ(window->miPause->text(), QStringLiteral("暂停服务"));
    // The same action pauses and starts, and its caption names what the next trigger will do.
    window->miPause->trigger();
    EXPECT_EQ(window->miPause->text(), QStringLiteral("启动服务"));
    EXPECT_FALSE(core->selectedPortOpen());
    // Ticking by hand spares the test a wait for the window's own timer.
    window->clockTick();
    EXPECT_EQ(window->statusText(3), QStringLiteral("服务器暂停状态"));

    window->miPause->trigger();
    EXPECT_EQ(window->miPause->text(), QStringLiteral("暂停服务"));
    EXPECT_TRUE(core->selectedPortOpen());
    window->clockTick();
    EXPECT_EQ(window->statusText(3), QStringLiteral("0 current connections"));

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The socket sends no handshake, so an accepted connection counts before any key is proven.
    // The wait also runs the events that accept it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->statusText(3) == QStringLiteral("1 current connections"); }, 10000));
}

TEST_F(MainWindow, StartServiceOnAPortThatCannotOpenKeepsItsCaption)
{
    window->miPause->trigger();
    ASSERT_EQ(window->miPause->text(), QStringLiteral("启动服务"));
    {
        QTcpServer squatter;
        // Possible because the pause has released the port. The start below then cannot bind it.
        ASSERT_TRUE(squatter.listen(QHostAddress::LocalHost, port));
        window->miPause->trigger();
        EXPECT_FALSE(core->selectedPortOpen());
        EXPECT_EQ(window->miPause->text(), QStringLiteral("启动服务"));
        EXPECT_EQ(window->statusText(3), QStringLiteral("服务器暂停状态"));
        const QStringList logged = IniFile(dir.file("errorlog.ini")).keys("FDServer");
        // The test does not fix the entry's key, so it requires exactly one and reads the text
        // through it.
        ASSERT_EQ(logged.size(), 1);
        EXPECT_TRUE(IniFile(dir.file("errorlog.ini"))
                        .readString("FDServer", logged[0])
                        .startsWith(QString("Error opening port %1 with error: ").arg(port)));
    }
    // The squatter went with its block and freed the port, so the same action now succeeds.
    window->miPause->trigger();
    EXPECT_TRUE(core->selectedPortOpen());
    EXPECT_EQ(window->miPause->text(), QStringLiteral("暂停服务"));
}

TEST_F(MainWindow, AddingAPortAfterRemovingEveryPortEnablesItsEdits)
{
    menuAction(window.get(), QStringLiteral("删除端口"))->trigger();
    ASSERT_EQ(core->ports()->count(), 0);
    EXPECT_FALSE(window->PortNo->isEnabled());
    menuAction(window.get(), QStringLiteral("增加端口"))->trigger();
    ASSERT_EQ(core->ports()->count(), 1);
    EXPECT_TRUE(window->PortNo->isEnabled());
    EXPECT_TRUE(window->ThreadSize->isEnabled());
    // No port is left, yet the proposal still counts from the removed one: after 40000 it is
    // 40001.
    EXPECT_EQ(window->PortNo->value(), port + 1);
    EXPECT_EQ(window->PortList->currentRow(), 0);
    EXPECT_EQ(window->portPages->currentIndex(), 1);   // the page "属性"
}

TEST_F(MainWindow, NoPortSelectedCountsAsPaused)
{
    // Goes past the menu to the port list itself, so the pause text must come from the missing
    // selection and not from the pause action.
    core->ports()->removePort();
    ASSERT_EQ(core->ports()->count(), 0);
    window->clockTick();
    EXPECT_EQ(window->statusText(3), QStringLiteral("服务器暂停状态"));
    EXPECT_FALSE(core->timersMayRun());
}

TEST_F(MainWindow, EveryCloseWritesTodaysCopyReplacingTheFirst)
{
    window->show();
    window->closeButton->click();
    EXPECT_FALSE(window->isVisible());
    const QString copy = dir.file("DataBackup/" + DateText::compactDate(QDate::currentDate()) + ".QRK");
    ASSERT_TRUE(QFileInfo::exists(copy));
    {
        SqliteDb live(dir.file("Data/QXData.db"));
        // Added between the two closes to tell the copies apart: one row in the copy means that
        // the second close replaced the first file.
        live.exec("INSERT INTO B_Emp(EName) VALUES('after the first close')");
    }
    window->show();
    window->miClose->trigger();
    ASSERT_EQ(dailyCopies().size(), 1);
    SqliteDb::Options ro;
    // Opened read-only so that looking at the copy cannot change it.
    ro.readOnly = true;
    EXPECT_EQ(SqliteDb(copy, ro).scalar("SELECT count(*) FROM B_Emp").toInt(), 1);
    // The port settings were saved: a section named by the port.
    EXPECT_TRUE(SettingsStore(dir.registryPath()).keyExists(RegKeys::SocketServer + "\\" + QString::number(port)));
    EXPECT_TRUE(questions.isEmpty()) << "only the exit from the icon's menu asks";
}

TEST_F(MainWindow, ExitFromMenuWithConnectionsAsksFirst)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The hub must have the connection in its list before the exit is tried, or there would be
    // nothing to ask about.
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->ports()->connectionCount() == 1; }, 10000));
    window->show();

    // "No" has to stop the exit before its first effect: no copy is written, the port stays open
    // and the window stays visible.
    answer = false;
    window->exitFromMenu();
    EXPECT_EQ(questions, QStringList{"Cannot exit when there are active connections. Kill connections?"});
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(dailyCopies().isEmpty());
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(core->selectedPortOpen());

    answer = true;
    window->exitFromMenu();
    // The earlier refusal is not remembered, so the second exit asks again and makes it 2.
    EXPECT_EQ(questions.size(), 2);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(core->selectedPortOpen());
    EXPECT_EQ(dailyCopies().size(), 1);
    EXPECT_EQ(quits, 1);
}

// Without a notification area a close ends the program: with desks connected
// it asks first, whichever way the window is closed.
TEST_F(MainWindow, WithoutNotificationAreaEveryCloseAsksWhenDesksAreConnected)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->ports()->connectionCount() == 1; }, 10000));
    // Three routes into the same close check. Each is refused in turn, so one client connection
    // must outlive all three rounds.
    const std::pair<const char*, std::function<void()>> ways[] = {
        {"button", [&] { window->closeButton->click(); }},
        {"menu", [&] { window->miClose->trigger(); }},
        {"close box", [&] { window->close(); }},
    };
    for (const auto& [way, closeIt] : ways) {
        SCOPED_TRACE(way);
        questions.clear();
        window->show();
        answer = false;
        closeIt();
        EXPECT_EQ(questions, QStringList{HubTexts::KillConnections});
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(quits, 0);
        EXPECT_TRUE(core->selectedPortOpen());
        EXPECT_EQ(core->ports()->connectionCount(), 1);
    }
    answer = true;
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(core->selectedPortOpen());
    EXPECT_EQ(quits, 1);

    // With a notification area the same close only hides the window.
    core->openSelectedPort();
    QTcpSocket second;
    second.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->ports()->connectionCount() == 1; }, 10000));
    questions.clear();
    window->setTrayAvailable(true);
    window->show();
    window->closeButton->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(core->selectedPortOpen());
}

// The connection list shows every column, "活动时间" too, with a connection in it.
TEST_F(MainWindow, ConnectionListShowsEveryColumn)
{
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return core->ports()->connectionCount() == 1; }, 10000));
    window->show();
    // Lets pending layout and resize events run, so the widths read below are the settled ones.
    QApplication::processEvents();
    QTableView* list = window->ConnectionList;
    // A scroll bar whose maximum is 0 has nothing to scroll to, so the columns fit the view
    // together.
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    const QFontMetrics fm(list->font());
    for (int c = 0; c < list->model()->columnCount(); ++c) {
        SCOPED_TRACE(c);
        EXPECT_GE(list->columnWidth(c), list->horizontalHeader()->sectionSizeHint(c));
        // Strictly greater, because a cell as wide as its bare text would leave no room for the
        // margins around it.
        EXPECT_GT(list->columnWidth(c), fm.horizontalAdvance(list->model()->index(0, c).data().toString()));
    }
}

// "帮助文档" without the help file and "官方网站" without a browser say so.
TEST_F(MainWindow, HelpAndWebsiteSayWhyWhenTheyCannotOpen)
{
    menuAction(window.get(), QStringLiteral("帮助文档"))->trigger();
    // Stops the test here if nothing was reported, since the next line reads the first message.
    ASSERT_EQ(informed.size(), 1);
    EXPECT_TRUE(informed[0].startsWith(QStringLiteral("没有找到帮助文件："))) << informed[0].toStdString();
    // The offscreen platform has no browser.
    informed.clear();
    menuAction(window.get(), QStringLiteral("官方网站"))->trigger();
    EXPECT_EQ(informed, QStringList{HubTexts::NoBrowser.arg("https://example.com/")});
}

TEST_F(MainWindow, ExitFromMenuWhileTheWindowIsHiddenRunsTheCloseLogic)
{
    ASSERT_FALSE(window->isVisible());   // the program sits in the notification area
    window->exitFromMenu();
    // One quit, one daily copy and the saved section together show that the close logic ran
    // although no window was visible.
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(dailyCopies().size(), 1);
    EXPECT_TRUE(SettingsStore(dir.registryPath()).keyExists(RegKeys::SocketServer + "\\" + QString::number(port)));
}

TEST_F(MainWindow, ShownFromTheNotificationAreaItIsModal)
{
    ASSERT_FALSE(window->isVisible());
    // The checks follow this call while the window is still open, so showing it must not block in
    // an event loop of its own.
    window->miShowWindow->trigger();   // "显示界面", as a double click on the icon
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(QApplication::activeModalWidget(), window.get());
}

TEST_F(MainWindow, SwitchedOffFeaturesStayHidden)
{
    EXPECT_EQ(window->PageControl->tabText(0), QStringLiteral("【 本地账号 】"));
    EXPECT_FALSE(window->PageControl->isTabVisible(1));
    for (const char* hidden : {"帐套管理", "编号管理", "仅注册的机器", "接收XML数据包"}) {
        QAction* a = menuAction(window.get(), QString::fromUtf8(hidden));
        // The action has to exist though it is hidden; the fatal check also protects the
        // dereference that follows.
        ASSERT_NE(a, nullptr) << hidden;
        EXPECT_FALSE(a->isVisible()) << hidden;
    }
    for (const char* shown : {"分店权限", "数据备份", "数据恢复", "数据操作", "修复数据库", "增加端口", "删除端口",
                              "显示主机名称", "断开数据连接", "帮助文档", "官方网站", "关于软件"})
        EXPECT_NE(menuAction(window.get(), QString::fromUtf8(shown)), nullptr) << shown;
    // isHidden() asks for the button's own hidden flag. The window has not been shown, so
    // isVisible() would be false for any of its widgets.
    EXPECT_TRUE(window->downloadButton->isHidden());
    EXPECT_TRUE(window->pauseButton->isHidden());
}

TEST_F(MainWindow, RunAtStartupWritesAndEmptiesTorm)
{
    QTemporaryDir config;
    // Kept apart from the value because unset and empty are different states, and the end of the
    // test has to restore the right one.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Sends the autostart entry into a temporary folder, so the test leaves the user's real one
    // alone.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    EXPECT_FALSE(window->autoStartBox->isChecked());

    window->autoStartBox->click();
    const SettingsStore store(dir.registryPath());
    EXPECT_EQ(store.readString(RegKeys::Run, "TORM"), QCoreApplication::applicationFilePath());
    const QString entry = config.path() + "/autostart/memberhub.desktop";
    ASSERT_TRUE(QFileInfo::exists(entry));
    QFile f(entry);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("--dir"));

    window->autoStartBox->click();
    // Switching off empties the value but keeps it. Existence is asked separately because an empty
    // text alone would not prove that.
    EXPECT_TRUE(store.valueExists(RegKeys::Run, "TORM"));
    EXPECT_EQ(store.readString(RegKeys::Run, "TORM"), QString());
    EXPECT_FALSE(QFileInfo::exists(entry));
    if (hadConfig)
        qputenv("XDG_CONFIG_HOME", oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(MainWindow, WebsiteOpensOnlyWebAddresses)
{
    UrlCatcher catcher;
    // "file" is caught as well, so a local address opened against the rule would be recorded here
    // instead of being launched.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::setUrlHandler(scheme, &catcher, "open");
    menuAction(window.get(), QStringLiteral("官方网站"))->trigger();
    EXPECT_EQ(catcher.opened, QList<QUrl>{QUrl("https://example.com/")});

    // A branding row naming a program or a file is refused and logged.
    TestDir other;
    makeAccountSet(other);
    makeBranding(other, "x", "file:///bin/sh");
    HubStartup core2(false, {});
    ASSERT_TRUE(core2.create());
    TFrmRuvServer window2(core2);
    QStringList said;
    window2.setMessageSink([&](const QString& m) { said << m; });
    menuAction(&window2, QStringLiteral("官方网站"))->trigger();
    // Still 1, the address from the first window: the refused one never reached the handler.
    EXPECT_EQ(catcher.opened.size(), 1);
    EXPECT_EQ(said, QStringList{HubTexts::NoWebsite});
    EXPECT_EQ(IniFile(other.file("errorlog.ini")).keys("FDServer").size(), 1);
    // URL handlers are global to the process and these point to a local object, so they are
    // removed before it is destroyed.
    for (const char* scheme : {"http", "https", "file"})
        QDesktopServices::unsetUrlHandler(scheme);
}

TEST_F(MainWindow, AboutBoxShowsTheBranding)
{
    TFrmAbout about(*core->branding());
    EXPECT_EQ(about.windowTitle(), QStringLiteral("关于--系统服务器"));
    EXPECT_EQ(about.titleLabel->text(), QStringLiteral("会员管理系统"));
    EXPECT_EQ(about.aboutMemo->toPlainText(), QStringLiteral("关于本软件"));
    about.show();
    // An ordinary letter key is enough to close the box.
    QTest::keyClick(&about, Qt::Key_A);
    EXPECT_FALSE(about.isVisible());
}

TEST_F(MainWindow, MaintenanceEntryHoldsTheDialogFlagWhileItsDialogIsOpen)
{
    for (const char* entry : {"数据备份", "分店权限"}) {
        SCOPED_TRACE(entry);
        bool flagWhileOpen = false;
        bool sawDialog = false;
        // trigger() blocks in the dialog's event loop, so the checks are queued beforehand. The
        // zero timer fires once that loop runs, reads the flag while the dialog is open and
        // rejects it, which lets trigger() return.
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            flagWhileOpen = core->dialogOpen();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                sawDialog = true;
                dialog->reject();
            }
        });
        menuAction(window.get(), QString::fromUtf8(entry))->trigger();
        EXPECT_TRUE(sawDialog);
        EXPECT_TRUE(flagWhileOpen);
        EXPECT_FALSE(core->dialogOpen());
        EXPECT_TRUE(core->selectedPortOpen());
    }
}

TEST_F(MainWindow, MaintenancePausesEveryOpenPortAndReopensThem)
{
    PortListControl control(*core);
    // The returned port numbers have to be kept, because resume() is told through them which ports
    // to open again.
    const QList<int> paused = control.pauseAll();
    EXPECT_EQ(paused, QList<int>{port});
    EXPECT_FALSE(core->selectedPortOpen());
    control.resume(paused);
    EXPECT_TRUE(core->selectedPortOpen());

    HubMainConnection con(*core);
    con.closeConnection();
    EXPECT_FALSE(core->accountSet().isOpen());
    con.reopenConnection();
    EXPECT_TRUE(core->accountSet().isOpen());
}

// A desk that leaves while a backup pauses the ports for less than a tick of
// the clock: the count panel follows the connection list once they reopen.
TEST_F(MainWindow, TheCountFollowsTheConnectionsAfterAShortPause)
{
    for (QTimer* t : window->findChildren<QTimer*>())
        t->stop();   // the clock ticks when the test says
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    // The timers are stopped, so the panel must take the new count from the connection list itself
    // and not from a tick.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->statusText(3) == QStringLiteral("1 current connections"); }, 10000));

    PortListControl control(*core);
    const QList<int> paused = control.pauseAll();
    client.abort();
    // Waits until the row is gone while the ports are still paused, so the departure falls
    // entirely inside the pause.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ConnectionList->model()->rowCount() == 0; }, 10000));
    control.resume(paused);
    // The first tick after the pause. It has to show the list's present count, 0, and not the 1
    // from before.
    window->clockTick();
    EXPECT_EQ(window->statusText(3), QStringLiteral("0 current connections"));
}

#include "MainWindowTest.moc"
