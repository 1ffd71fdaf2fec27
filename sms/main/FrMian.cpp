/*
 * Runs the main window of the SMS sender, from startup checks to the recording of send results.
 * The constructor only builds and connects widgets; the first show event queues FormShow(), which
 * opens the SMS database, the modem, the data source and the about database in that order. Modem
 * results are first matched against messages already given up, then logged in ConLocal and passed
 * on through the sendResult signal. The m_sending flag decides whether closing the window ends it
 * or only hides it.
 */
#include "FrMian.h"

#include "AppInfo.h"
#include "DateText.h"
#include "FrmModemSet.h"
#include "FrmSend.h"
#include "FrmSendLog.h"
#include "FrmSmsAbout.h"
#include "SendLog.h"
#include "ProgramFolder.h"
#include "SmsSettings.h"
#include "SmsUi.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QScopeGuard>
#include <QToolBar>

namespace {

// A local file that must exist: never created, and read once so a damaged
// file fails here rather than at the first query.
SqliteDb openLocal(const QString& relative)
{
    const QString path = ProgramFolder::file(relative);
    // SQLite by default creates a missing file on open, so an absent database would otherwise pass
    // as an empty one.
    if (!QFileInfo(path).isFile())
        throw SqliteError(QStringLiteral("%1: file not found").arg(relative), 14);
    SqliteDb db(path);
    db.scalar(QStringLiteral("select count(*) from sqlite_master"));
    return db;
}

} // namespace

TFrMian::TFrMian(QWidget* parent)
    : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral("手机短信群发系统"));
    m_started = false;
    Source.SocketCon.close();

    Corvane1 = new TCorvane(this);
    // Losing the device only updates the flag, the status text and the log; reconnecting waits for
    // ConnectModem(), which the settings dialog can lead to.
    connect(Corvane1, &TCorvane::OnDeviceLost, this, [this] {
        m_modemConnected = false;
        setModemStatus(QStringLiteral("设备连接失败!"));
        SmsUi::LogError(QStringLiteral("设备连接中断：") + Corvane1->lastError());
    });

    QMenu* system = menuBar()->addMenu(QStringLiteral("【系统管理】(&System)"));
    actSettings = system->addAction(QStringLiteral("设备设置..."));
    system->addSeparator();
    actExit = system->addAction(QStringLiteral("退出系统(&Exit)"));
    QMenu* function = menuBar()->addMenu(QStringLiteral("【短信功能】(Function)"));
    actSend = function->addAction(QStringLiteral("短信群发..."));
    function->addSeparator();
    actSendLog = function->addAction(QStringLiteral("发送日志..."));
    QMenu* about = menuBar()->addMenu(QStringLiteral("【关于】(&About)"));
    actAbout = about->addAction(QStringLiteral("关于软件..."));
    actSite = about->addAction(QStringLiteral("官方网站..."));

    QToolBar* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("ToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The buttons trigger the menu actions, so menu and tool bar run the same handlers connected
    // further down.
    bar->addAction(style()->standardIcon(QStyle::SP_FileDialogNewFolder), QStringLiteral("短信群发"), actSend, &QAction::trigger);
    bar->addAction(style()->standardIcon(QStyle::SP_ComputerIcon), QStringLiteral("设备设置"), actSettings, &QAction::trigger);
    bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("发送日志"), actSendLog, &QAction::trigger);
    actMinimize = bar->addAction(style()->standardIcon(QStyle::SP_TitleBarMinButton), QStringLiteral("关闭最小化"));

    m_panel1 = new QLabel(QStringLiteral("设备连接状态："));
    m_panel2 = new QLabel;
    m_panel2->setObjectName(QStringLiteral("ModemStatus"));
    m_panel3 = new QLabel;
    m_panel3->setObjectName(QStringLiteral("Clock"));
    statusBar()->addWidget(m_panel1);
    statusBar()->addWidget(m_panel2, 1);
    statusBar()->addPermanentWidget(m_panel3);
    // Fills the clock at once; the timer's first tick comes a second later.
    tick();
    m_clock.setInterval(1000);
    connect(&m_clock, &QTimer::timeout, this, &TFrMian::tick);
    m_clock.start();
    // A window of its own size, not the few pixels its bars need: the
    // settings dialog of the first start opens over it, not in its place.
    resize(800, 560);

    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_tray->setToolTip(SmsInfo::appTitle());
    auto* trayMenu = new QMenu(this);
    QAction* restore = trayMenu->addAction(QStringLiteral("还原界面"));
    trayMenu->addSeparator();
    QAction* trayExit = trayMenu->addAction(QStringLiteral("退出系统"));
    m_tray->setContextMenu(trayMenu);
    connect(restore, &QAction::triggered, this, &TFrMian::RestoreFromTray);
    // Leaving goes through close(), so closeEvent() still turns it into hiding while a send is
    // running.
    connect(trayExit, &QAction::triggered, this, &QWidget::close);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        if (r == QSystemTrayIcon::DoubleClick)
            RestoreFromTray();
    });

    connect(actSettings, &QAction::triggered, this, [this] { SmsUi::Guard(this, [this] { ShowModemSettings(); }); });
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actAbout, &QAction::triggered, this, [this] { SmsUi::Guard(this, [this] { ShowAbout(); }); });
    connect(actMinimize, &QAction::triggered, this, &TFrMian::MinimizeToTray);
    connect(actSend, &QAction::triggered, this, [this] { SmsUi::Guard(this, [this] { OpenSendWindow(); }); });
    connect(actSendLog, &QAction::triggered, this, [this] { SmsUi::Guard(this, [this] { OpenSendLog(); }); });
    connect(Corvane1, &TCorvane::OnSendMessageResult, this,
            [this](QObject*, const QString& phone, const QString& mission, int result) {
                SmsUi::Guard(this, [&] { Corvane1SendMessageResult(phone, mission, result); });
            });
}

TFrMian::~TFrMian()
{
    m_clock.stop();
}

QString TFrMian::modemStatus() const
{
    // The label is the only place the status text is kept here; setModemStatus() writes it.
    return m_panel2->text();
}

QString TFrMian::clockText() const
{
    return m_panel3->text();
}

void TFrMian::setModemStatus(const QString& text)
{
    m_panel2->setText(text);
}

void TFrMian::tick()
{
    m_panel3->setText(DateText::chineseClock(QDateTime::currentDateTime()));
}

void TFrMian::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // Coming back from the notification area raises another show event, which must not run the
    // startup again.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // After the window is on screen, so the messages have an owner to show over.
    QTimer::singleShot(0, this, [this] {
        SmsUi::Guard(this, [this] { FormShow(); });
        // Set even when FormShow() returned early; m_started is what tells that the startup went
        // through.
        m_startupFinished = true;
    });
}

void TFrMian::endProgram()
{
    SmsUi::EndApplication();
    close();
}

void TFrMian::FormShow()
{
    // Must be cleared before any endProgram(): with it set, closeEvent() would refuse the close
    // and only hide the window.
    m_sending = false;
    if (!OpenSmsDatabase()) {
        SmsUi::ShowMessage(this, QStringLiteral("无法连接短信数据库，系统退出！"));
        endProgram();
        return;
    }
    m_modemConnected = false;
    // A missing modem does not stop the startup. The settings dialog is offered once and the steps
    // go on whatever comes of it, while a failed database or data source ends the program.
    if (!ConnectModem())
        ShowModemSettings();
    if (!ConnectDataSource()) {
        endProgram();
        return;
    }
    ABout.close();
    try {
        ABout = openLocal(AboutFile);
    } catch (const std::exception& e) {
        SmsUi::LogError(QString::fromUtf8(e.what()));
        SmsUi::ShowMessage(this, QStringLiteral("数据库连接失败，系统退出！"));
        endProgram();
        return;
    }
    // Reached only with both local databases and the data source open; the modem may still be
    // unconnected.
    m_started = true;
}

bool TFrMian::OpenSmsDatabase()
{
    // Closed before the attempt: when openLocal() throws, the assignment never happens and no
    // earlier connection stays in use.
    ConLocal.close();
    try {
        ConLocal = openLocal(MobileFile);
        return true;
    } catch (const std::exception& e) {
        SmsUi::LogError(QString::fromUtf8(e.what()));
        return false;
    }
}

bool TFrMian::ConnectModem()
{
    // Without saved settings the result is false and the status text stays as it was; during
    // startup this leads to the settings dialog.
    if (!SmsSettings::exists())
        return false;
    const SmsSettings::ModemSet set = SmsSettings::ReadModemSet();
    if (Corvane1->DeviceConnected()) {
        // Left open by a successful test in the settings dialog: it is the
        // modem of the saved settings, so it counts as connected now.
        m_modemConnected = true;
        setModemStatus(QStringLiteral("设备连接成功!"));
        return true;
    }
    if (Corvane1->ConnectDevice(set.com, set.baud, set.centre) != 0) {
        SmsUi::LogError(QStringLiteral("设备连接失败：") + Corvane1->lastError());
        setModemStatus(QStringLiteral("设备连接失败!"));
        m_modemConnected = false;
        return false;
    }
    m_modemConnected = true;
    setModemStatus(QStringLiteral("设备连接成功!"));
    return true;
}

bool TFrMian::ConnectDataSource()
{
    const SmsDataSource::Outcome o = Source.ConnectDataSource();
    if (o.ok)
        return true;
    // The technical detail goes to the log, the readable message to the operator.
    if (!o.detail.isEmpty())
        SmsUi::LogError(o.detail);
    SmsUi::ShowMessage(this, o.message);
    return false;
}

void TFrMian::ShowModemSettings()
{
    TFrmModemSet dlg(*Corvane1, this);
    SmsUi::RunDialog(dlg);
    // Called on its own line because inside the condition || would skip it whenever saved() is
    // true.
    const bool undone = dlg.UndoUnsavedTest();
    // Reconnects after a save or an undone test. The return value is not needed: a failed
    // connection shows in the status bar and the log.
    if (dlg.saved() || undone)
        ConnectModem();
}

void TFrMian::ShowAbout()
{
    // Opens the database on demand if startup did not get that far; a failure is thrown to the
    // caller.
    if (!ABout.isOpen())
        ABout = openLocal(AboutFile);
    TFrmSmsAbout dlg(ABout, this);
    SmsUi::RunDialog(dlg);
}

void TFrMian::MinimizeToTray()
{
    // Without a notification area a hidden window would have no icon to bring it back, so it is
    // minimised instead.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray->show();
        hide();
    } else {
        showMinimized();
    }
}

void TFrMian::RestoreFromTray()
{
    showNormal();
    raise();
    activateWindow();
    m_tray->hide();
}

void TFrMian::closeEvent(QCloseEvent* e)
{
    if (m_sending) {
        // A bulk send is under way: keep running out of sight.
        e->ignore();
        MinimizeToTray();
        return;
    }
    m_tray->hide();
    QMainWindow::closeEvent(e);
}

TFrmSend* TFrMian::sendWindow() const
{
    // Gives null while m_send holds no window, since qobject_cast accepts a null pointer.
    return qobject_cast<TFrmSend*>(m_send.data());
}

void TFrMian::OpenSendWindow()
{
    // One sending window is reused: a further call brings the existing one to the front.
    if (!m_send)
        m_send = new TFrmSend(*this, this);
    m_send->show();
    m_send->raise();
    m_send->activateWindow();
}

void TFrMian::OpenSendLog()
{
    TFrmSendLog dlg(ConLocal, this);
    SmsUi::RunDialog(dlg);
}

void TFrMian::Corvane1SendMessageResult(const QString& PhoneNum, const QString& Mission, int Result)
{
    // Must come first: an abandoned message already has its failed entry and its sendResult, and
    // going on would produce both a second time.
    if (takeLateResult(PhoneNum, Mission, Result))
        return;
    // Zero means sent and any other value failed; the two timeout codes only choose the log text.
    const QString status = Result != 0 ? SendLog::Failed : SendLog::Sent;
    if (Result == TCorvane::TimedOut)
        LogTimedOut(PhoneNum);
    else if (Result == TCorvane::TimedOutUnsent)
        LogTimedOutUnsent(PhoneNum);
    // The result reaches the sending window even when the log row fails.
    const auto notify = qScopeGuard([&] { emit sendResult(PhoneNum, status); });
    if (ConLocal.isOpen())
        SendLog::Append(ConLocal, PhoneNum, Mission, QDateTime::currentDateTime(), status);
}

int TFrMian::AbandonResult(const QString& PhoneNum, const QString& Mission)
{
    // The number links this entry to a later lateResult. With m_abandonedCount at 4 the entry gets
    // 5; if Append() then returns row 120, a late result of 0 sets row 120 to Sent and emits
    // lateResult(5, Sent). A logRow of -1 means no row was written.
    Abandoned a{PhoneNum, Mission, -1, ++m_abandonedCount};
    LogTimedOut(PhoneNum);
    // Runs on leaving the function, after Append() has filled a.logRow, and also when Append()
    // throws. The entry is listed before the signal, so a slot already finds it. The signal also
    // goes out before the caller receives the number.
    const auto notify = qScopeGuard([&] {
        m_abandoned.append(a);
        emit sendResult(PhoneNum, SendLog::Failed);
    });
    if (ConLocal.isOpen())
        a.logRow = SendLog::Append(ConLocal, PhoneNum, Mission, QDateTime::currentDateTime(), SendLog::Failed);
    return a.number;
}

bool TFrMian::takeLateResult(const QString& PhoneNum, const QString& Mission, int Result)
{
    // Entries are appended at the end, so of several with the same phone and text the oldest
    // matches, and each result uses up one entry.
    const auto late = std::find_if(m_abandoned.begin(), m_abandoned.end(), [&](const Abandoned& a) {
        return a.phone == PhoneNum && a.mission == Mission;
    });
    if (late == m_abandoned.end())
        return false;
    // Copied because erase() invalidates the iterator, while number and logRow are still needed.
    const Abandoned a = *late;
    m_abandoned.erase(late);
    // A failure only confirms the entry.
    if (Result != 0)
        return true;
    SmsUi::LogError(QStringLiteral("短信超时后设备确认已发出，记录改为成功：") + PhoneNum);
    const auto notify = qScopeGuard([&] { emit lateResult(a.number, SendLog::Sent); });
    // With no row to correct, the update is skipped, but lateResult is still emitted by the guard
    // above.
    if (a.logRow >= 0 && ConLocal.isOpen())
        SendLog::SetStatus(ConLocal, a.logRow, SendLog::Sent);
    return true;
}

// Serves both the modem's own timeout result and AbandonResult(), where the outcome is still open.
void TFrMian::LogTimedOut(const QString& PhoneNum)
{
    // The modem may have sent it all the same: the operator should know why it reads 失败.
    SmsUi::LogError(QStringLiteral("短信发送超时，记为失败（设备可能已发出）：") + PhoneNum);
}

// Kept apart from LogTimedOut() because here no late success is to be expected.
void TFrMian::LogTimedOutUnsent(const QString& PhoneNum)
{
    // The modem never took the text: it is certain that nothing went out.
    SmsUi::LogError(QStringLiteral("短信发送超时，记为失败（设备未接收短信内容，未发出）：") + PhoneNum);
}
