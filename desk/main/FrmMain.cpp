#include "FrmMain.h"

#include "DM.h"
#include "DateText.h"
#include "DeskApplication.h"
#include "DeskHooks.h"
#include "FrmAbout.h"
#include "FrmBaseServerNameProt.h"
#include "NetSettings.h"
#include "ProgramFolder.h"
#include "QuoletPublic.h"
#include "vqenet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

TFrmMain* g_main = nullptr;
TFrmMain::SettingsRunner g_settingsRunner;
TFrmMain::QuitFn g_quit;

// The account-set kind this desk serves (S_Sys.IIT).
constexpr int AccountSetKind = 6;

QLabel* panel(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

bool isWebAddress(const QString& text)
{
    const QUrl u(text);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"));
}

} // namespace

TFrmMain* TFrmMain::instance()
{
    return g_main;
}

QString TFrmMain::AppTitle()
{
    return QStringLiteral("Client System");
}

void TFrmMain::setSettingsRunner(SettingsRunner runner)
{
    g_settingsRunner = std::move(runner);
}

void TFrmMain::setQuit(QuitFn quit)
{
    g_quit = std::move(quit);
}

TFrmMain::TFrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    g_main = this;
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(AppTitle());

    TQuoletPublic& pub = golPub();
    pub.LangInit = false;
    pub.AppDir = QDir::cleanPath(ProgramFolder::path());

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    buildMenus();
    buildToolBar();
    buildLeftPanel();
    buildStatusBar();

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("bsSkinSplitter1"));
    m_splitter->addWidget(m_leftPanel);
    m_splitter->addWidget(m_mdi);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 800});
    setCentralWidget(m_splitter);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    connect(m_timer1, &QTimer::timeout, this, [this] { DeskGuard([this] { Timer1Tick(); }); });
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(100);
    connect(m_timer2, &QTimer::timeout, this, &TFrmMain::Timer2Tick);
    m_timer2->start();
    // A connection whose peer went away is noticed here even when no call is
    // running; the close reports it like a failed call does.
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &TFrmMain::watchConnection);

    RemoteConnection& con = DM().SocketCon;
    connect(&con, &RemoteConnection::connected, this, &TFrmMain::socketConnected);
    // Queued: the drop is seen inside a failing call; the dialog opens after
    // that call's failure has been reported.
    connect(&con, &RemoteConnection::disconnected, this, &TFrmMain::socketDisconnected, Qt::QueuedConnection);

    const QString nav = QDir(pub.AppDir).filePath(QStringLiteral("nav/inf.htm"));
    if (QFileInfo::exists(nav))
        m_webBrowser->setSource(QUrl::fromLocalFile(nav));
}

TFrmMain::~TFrmMain()
{
    if (DMExists()) {
        DM().SocketCon.disconnect(this);
    }
    if (g_main == this)
        g_main = nullptr;
}

QString TFrmMain::ProgramPath() const
{
    return golPub().AppDir + QLatin1Char('/');
}

QAction* TFrmMain::moduleAction(QMenu* menu, const QString& objectName, const QString& caption, int tag)
{
    QAction* a = menu->addAction(caption);
    a->setObjectName(objectName);
    a->setData(tag);
    connect(a, &QAction::triggered, this, [this, tag] { DeskGuard([&] { OpenModule(tag); }); });
    m_tagActions.insert(tag, a);
    return a;
}

QAction* TFrmMain::actionForTag(int tag) const
{
    return m_tagActions.value(tag, nullptr);
}

void TFrmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("bsSkinMainMenu1"));

    QMenu* sys = bar->addMenu(QStringLiteral("【系统管理】"));
    sys->setObjectName(QStringLiteral("N1"));
    sys->menuAction()->setObjectName(QStringLiteral("N1"));
    moduleAction(sys, QStringLiteral("N1001"), QStringLiteral("更换操作员..."), 1001);
    moduleAction(sys, QStringLiteral("N1002"), QStringLiteral("修改密码..."), 1002);
    moduleAction(sys, QStringLiteral("N1003"), QStringLiteral("系统参数..."), 1003);
    moduleAction(sys, QStringLiteral("N1004"), QStringLiteral("操作员管理..."), 1004);
    moduleAction(sys, QStringLiteral("N2006"), QStringLiteral("升级设置"), 2006);
    sys->addSeparator();
    QAction* net = sys->addAction(QStringLiteral("联机信息..."));
    net->setObjectName(QStringLiteral("NNet"));
    connect(net, &QAction::triggered, this, [this] { DeskGuard([this] { EditConnection(); }); });
    QAction* exit = sys->addAction(QStringLiteral("退出系统(&Exit)"));
    exit->setObjectName(QStringLiteral("NExit"));
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* base = bar->addMenu(QStringLiteral("【营业基础】"));
    base->setObjectName(QStringLiteral("N2"));
    base->menuAction()->setObjectName(QStringLiteral("N2"));
    moduleAction(base, QStringLiteral("N2001"), QStringLiteral("资料分类"), 2001);
    moduleAction(base, QStringLiteral("N2002"), QStringLiteral("消费项目"), 2002);
    moduleAction(base, QStringLiteral("N2004"), QStringLiteral("员工资料"), 2004);
    moduleAction(base, QStringLiteral("N2005"), QStringLiteral("会员登记"), 2005);

    QMenu* ops = bar->addMenu(QStringLiteral("【业务操作】"));
    ops->setObjectName(QStringLiteral("N3"));
    ops->menuAction()->setObjectName(QStringLiteral("N3"));
    moduleAction(ops, QStringLiteral("N2007"), QStringLiteral("会员结算"), 2007);
    moduleAction(ops, QStringLiteral("N2008"), QStringLiteral("预约登记"), 2008);
    moduleAction(ops, QStringLiteral("N2009"), QStringLiteral("预约提醒"), 2009);
    ops->addSeparator();
    moduleAction(ops, QStringLiteral("N3002"), QStringLiteral("会员消费"), 3002);
    moduleAction(ops, QStringLiteral("N3003"), QStringLiteral("积分兑换"), 3003);
    moduleAction(ops, QStringLiteral("N3004"), QStringLiteral("加减积分"), 3004);
    moduleAction(ops, QStringLiteral("N3005"), QStringLiteral("会员充值"), 3005);
    moduleAction(ops, QStringLiteral("N3006"), QStringLiteral("提醒备注"), 3006);
    moduleAction(ops, QStringLiteral("N3007"), QStringLiteral("批量充值"), 3007);

    QMenu* tools = bar->addMenu(QStringLiteral("【常用工具】"));
    tools->setObjectName(QStringLiteral("N4"));
    tools->menuAction()->setObjectName(QStringLiteral("N4"));
    QAction* calc = tools->addAction(QStringLiteral("计算器..."));
    calc->setObjectName(QStringLiteral("NCalc"));
    connect(calc, &QAction::triggered, this, &TFrmMain::showCalculator);
    QAction* cal = tools->addAction(QStringLiteral("万年历..."));
    cal->setObjectName(QStringLiteral("NCalendar"));
    connect(cal, &QAction::triggered, this, [this] {
        DeskGuard([this] {
            if (const auto& open = DeskHooks::calendarOpener())
                open(*this, 0);
        });
    });

    QMenu* about = bar->addMenu(QStringLiteral("【关于】"));
    about->setObjectName(QStringLiteral("N5"));
    about->menuAction()->setObjectName(QStringLiteral("N5"));
    QAction* ab = about->addAction(QStringLiteral("关于软件..."));
    ab->setObjectName(QStringLiteral("NAbout"));
    connect(ab, &QAction::triggered, this, [this] { DeskGuard([this] { showAbout(); }); });
    QAction* web = about->addAction(QStringLiteral("官方网站..."));
    web->setObjectName(QStringLiteral("NWeb"));
    connect(web, &QAction::triggered, this, [this] { shellOpen(m_oem.Http); });
    QAction* help = about->addAction(QStringLiteral("帮助(&help)"));
    help->setObjectName(QStringLiteral("NHelp"));
    connect(help, &QAction::triggered, this, [this] { shellOpen(ProgramPath() + QStringLiteral("hlp.chm")); });
}

void TFrmMain::buildToolBar()
{
    QToolBar* tb = addToolBar(QStringLiteral("工具栏"));
    tb->setObjectName(QStringLiteral("bsSkinToolBar1"));
    tb->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const struct {
        const char* name;
        const char* caption;
        int tag;
    } buttons[] = {
        {"bsSkinSpeedButton1", "消费内容", 2002}, {"bsSkinSpeedButton2", "会员登记", 2005},
        {"bsSkinSpeedButton3", "会员提醒", 2008}, {"bsSkinSpeedButton4", "会员消费", 3002},
        {"bsSkinSpeedButton5", "会员充值", 3005}, {"bsSkinSpeedButton6", "当班/交班", 3008},
    };
    for (const auto& b : buttons) {
        QAction* a = tb->addAction(QString::fromUtf8(b.caption));
        a->setObjectName(QString::fromLatin1(b.name));
        a->setData(b.tag);
        const int tag = b.tag;
        connect(a, &QAction::triggered, this, [this, tag] { DeskGuard([&] { OpenModule(tag); }); });
        if (!m_tagActions.contains(tag))
            m_tagActions.insert(tag, a);
    }
    tb->addSeparator();
    QAction* close = tb->addAction(QStringLiteral("关闭系统"));
    close->setObjectName(QStringLiteral("bsSkinSpeedButton8"));
    connect(close, &QAction::triggered, this, &QWidget::close);
}

void TFrmMain::buildLeftPanel()
{
    m_leftPanel = new QTabWidget(this);
    m_leftPanel->setObjectName(QStringLiteral("bsSkinPanel1"));

    m_webBrowser = new QTextBrowser(m_leftPanel);
    m_webBrowser->setObjectName(QStringLiteral("WebBrowser"));
    m_webBrowser->setOpenLinks(false);
    connect(m_webBrowser, &QTextBrowser::anchorClicked, this,
            [this](const QUrl& url) { DeskGuard([&] { openNavigation(url); }); });
    m_leftPanel->addTab(m_webBrowser, QStringLiteral("操作流程"));

    m_reportBar = new QToolBox(m_leftPanel);
    m_reportBar->setObjectName(QStringLiteral("bsSkinButtonsBar1"));
    m_leftPanel->addTab(m_reportBar, QStringLiteral("经理分析"));

    auto* extra = new QWidget(m_leftPanel);
    extra->setObjectName(QStringLiteral("TabExtra"));
    auto* lay = new QVBoxLayout(extra);
    auto* b9001 = new QToolButton(extra);
    b9001->setObjectName(QStringLiteral("bsSkinSpeedButton16"));
    b9001->setText(QStringLiteral("空中充值登记"));
    b9001->setProperty("tag", 9001);
    connect(b9001, &QToolButton::clicked, this, [this] { DeskGuard([this] { OpenModule(9001); }); });
    lay->addWidget(b9001);
    lay->addStretch();
    m_leftPanel->addTab(extra, QStringLiteral("附加功能"));

    connect(m_leftPanel, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_loggedIn)
            golPub().WriteSetting(QStringLiteral("ClientNavIndex"), QString::number(index));
    });
}

void TFrmMain::buildStatusBar()
{
    QStatusBar* sb = statusBar();
    sb->setObjectName(QStringLiteral("bsSkinStatusBar2"));

    auto* toggle = new QToolButton(sb);
    toggle->setObjectName(QStringLiteral("bsSkinSpeedButton7"));
    toggle->setText(QStringLiteral("隐藏/显示信息栏"));
    connect(toggle, &QToolButton::clicked, this, &TFrmMain::toggleLeftPanel);
    sb->addWidget(toggle);

    m_skinBox = new QCheckBox(QStringLiteral("换肤"), sb);
    m_skinBox->setObjectName(QStringLiteral("bsSkinCheckRadioBox1"));
    sb->addWidget(m_skinBox);

    m_panel2 = panel(sb, "bsSkinStatusPanel2", QStringLiteral("操作员："));
    m_panel1 = panel(sb, "bsSkinStatusPanel1");
    m_panel3 = panel(sb, "bsSkinStatusPanel3");
    m_panel4 = panel(sb, "bsSkinStatusPanel4");
    m_panel4->installEventFilter(this);
    m_pfd = panel(sb, "PFD");
    for (QLabel* l : {m_panel2, m_panel1, m_panel3, m_panel4, m_pfd})
        sb->addWidget(l);
    // Status panels that show values (operator, clock, connection, branch)
    // carry no caption of their own; only "操作员：" is a text to translate.
    for (QLabel* l : {m_panel1, m_panel3, m_panel4, m_pfd})
        l->setProperty("notCaption", true);

    m_edit1 = new QLineEdit(sb);
    m_edit1->setObjectName(QStringLiteral("bsSkinEdit1"));
    m_edit1->setFixedWidth(14);
    connect(m_edit1, &QLineEdit::returnPressed, this, &TFrmMain::harvestKeyword);
    sb->addWidget(m_edit1);

    m_marqueeStrip = new QWidget(sb);
    m_marqueeStrip->setObjectName(QStringLiteral("Panel1"));
    m_marqueeStrip->setAutoFillBackground(true);
    QPalette pal = m_marqueeStrip->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_marqueeStrip->setPalette(pal);
    m_marqueeStrip->setMinimumSize(300, 18);
    m_lblMsg = new QLabel(m_marqueeStrip);
    m_lblMsg->setObjectName(QStringLiteral("lblMsg"));
    m_lblMsg->setProperty("notCaption", true);   // the company text, rebuilt by the clock
    m_lblMsg->setStyleSheet(QStringLiteral("color: yellow;"));
    m_lblMsg->move(0, 0);
    sb->addWidget(m_marqueeStrip, 1);
}

// ---- start-up ----------------------------------------------------------

bool TFrmMain::RunStartup()
{
    TQuoletPublic& pub = golPub();
    try {
        m_skinBox->setChecked(pub.ReadSetting(QStringLiteral("ClientSkin")) == QLatin1String("true"));
        QDir(pub.AppDir).mkdir(QStringLiteral("VIPimage"));
        if (const auto& load = DeskHooks::captionLoader())
            load(*this, objectName());

        if (!ConnectServer()) {
            EndProgram();
            return false;
        }
        setWindowTitle(CaptionFor(m_oem));
        if (!CheckAccountSetKind()) {
            pub.ShowMsg(QStringLiteral("0000"));
            EndProgram();
            return false;
        }
        if (!ShowLoginDialog()) {
            EndProgram();
            return false;
        }
    } catch (const std::exception& e) {
        // Without a connection and a login the window is of no use: report
        // the failure (a missing local file by its name) and end.
        HandleDeskException(QString::fromUtf8(e.what()));
        EndProgram();
        return false;
    }
    m_loggedIn = true;

    // Logged in: a failure from here on is reported and the window stays.
    DeskGuard([&] {
        const QString nav = pub.ReadSetting(QStringLiteral("ClientNavIndex"));
        const int index = nav.isEmpty() ? 0 : nav.toInt();
        if (index >= 0 && index < m_leftPanel->count())
            m_leftPanel->setCurrentIndex(index);

        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            pub.LoadCompanyInfo();
        } catch (...) {
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        ShowBranch();

        m_ticks = 1798;
        if (const auto& build = DeskHooks::reportBarBuilder())
            build(*this);
        DM().CDS_Dit.close();
        DM().CDS_Dit.open();
        m_timer1->start();

        if (const auto& open = DeskHooks::startupWindowOpener()) {
            if (pub.ReadSetting(QStringLiteral("VIPAlter")) == QLatin1String("true"))
                open(*this, 3006);
            if (pub.ReadSetting(QStringLiteral("VIPDateAlter")) == QLatin1String("true"))
                open(*this, 2009);
        }
    });
    return !m_ending;
}

void TFrmMain::LoadOEM()
{
    m_oem = OEMInfo{};
    SqliteStatement st = DM().OEMCon.prepare(QStringLiteral("select Title, Version, Http, About, AboutImg from DBOEM"));
    if (st.step()) {
        m_oem.Title = st.value(0).toString();
        m_oem.Version = st.value(1).toString();
        m_oem.Http = st.value(2).toString();
        m_oem.About = st.value(3).toString();
        m_oem.AboutImg = st.value(4).toBlob();
    }
}

QString TFrmMain::CaptionFor(const OEMInfo& oem)
{
    return oem.Title + QStringLiteral("   ") + AppTitle() + QStringLiteral("        Version: ") + oem.Version;
}

bool TFrmMain::ConnectServer()
{
    TQuoletPublic& pub = golPub();
    DM().OpenOEMCon(pub.AppDir);
    LoadOEM();
    for (;;) {
        if (NetSettings::ReadNetSetting(NetSettings::NetType).isEmpty()) {
            if (!ShowConnectionSettings())
                return false;
            continue;
        }
        bool retry = false;
        if (connectOnce(&retry))
            return true;
        if (!retry)
            return false;
    }
}

bool TFrmMain::connectOnce(bool* retryWithSettings)
{
    using namespace NetSettings;
    TQuoletPublic& pub = golPub();
    RemoteConnection& con = DM().SocketCon;
    *retryWithSettings = false;

    m_connecting = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_connecting};

    QString failure;
    try {
        QString portText = ReadNetSetting(Port);
        if (portText.isEmpty())
            portText = QStringLiteral("211");
        con.close();
        const quint16 port = PortNumber(portText);
        if (port == 0)
            throw RemoteError(QStringLiteral("'%1' is not a valid port").arg(portText));
        con.setPort(port);

        const QString mode = ReadNetSetting(NetType);
        if (mode == QLatin1String("One"))
            con.setHost(ReadNetSetting(QStringLiteral("QXoneFBServer")));
        else if (mode == QLatin1String("Two"))
            con.setHost(ReadNetSetting(QStringLiteral("QXtwoFBServer")));
        else if (mode == QLatin1String("Three"))
            con.setHost(vqegetIP(ReadNetSetting(QStringLiteral("QXFBCompany")), ReadNetSetting(QStringLiteral("QXFBServer")),
                                 ReadNetSetting(QStringLiteral("QXFBPWD"))));
        con.setKey(ReadNetSetting(Key).toUtf8());
        if (con.host().trimmed().isEmpty())
            throw RemoteError(QStringLiteral("No server address"));
        con.open();
        DM().OpenDitCon(pub.AppDir);
        m_watch->start();
        return true;
    } catch (const LocalFileError&) {
        con.close();
        throw;   // reported by name, not as a network failure
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }

    con.close();
    if (failure.contains(QLatin1String("Invalid data packet"))) {
        pub.ShowMsg(QStringLiteral("0002"));
        return false;
    }
    pub.ShowText(pub.GetLangText(QStringLiteral("china"), QStringLiteral("0003")) + QLatin1Char('\n') + failure);
    *retryWithSettings = ShowConnectionSettings();
    return false;
}

bool TFrmMain::CheckAccountSetKind()
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select top 1 * from S_Sys order by Aut_ID"));
    const std::int64_t kind = ds.recordCount() > 0 ? ds.asInt(QStringLiteral("IIT")) : 0;
    return kind == AccountSetKind;
}

bool TFrmMain::ShowLoginDialog()
{
    const auto& login = DeskHooks::loginDialog();
    if (!login) {
        qWarning("memberdesk: no login dialog installed");
        return false;
    }
    return login(*this);
}

void TFrmMain::ShowBranch()
{
    const QString branch = golPub().BranchID;
    m_pfd->setText(branch.isEmpty() ? QStringLiteral("未指定分店") : branch);
}

void TFrmMain::UpdateMarquee()
{
    const TQuoletPublic& p = golPub();
    const QStringList parts{p.CompanyName, p.CompanyTel, p.CompanyFax, p.LocalCompanyName,
                            p.LocalCompanyTel, p.LocalCompanyFax, p.LocalCompanyAddr};
    m_lblMsg->setText(parts.join(QStringLiteral("  ")));
    m_lblMsg->adjustSize();
}

void TFrmMain::OpenModule(int tag)
{
    if (const auto& open = DeskHooks::moduleOpener())
        open(*this, tag);
}

bool TFrmMain::ShowConnectionSettings()
{
    m_settingsOpen = true;
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_settingsOpen};
    if (g_settingsRunner)
        return g_settingsRunner(*this);
    TFrmBaseServerNameProt dlg(this);
    dlg.exec();
    return dlg.Accepted;
}

void TFrmMain::EditConnection()
{
    if (ShowConnectionSettings())
        ConnectServer();
}

void TFrmMain::EndProgram()
{
    if (m_ending)
        return;
    m_ending = true;
    m_timer1->stop();
    m_watch->stop();
    if (DMExists()) {
        DM().SocketCon.disconnect(this);
        DM().SocketCon.close();
    }
    if (g_quit)
        g_quit();
    else
        QCoreApplication::exit(0);
    close();
}

// ---- timers and events --------------------------------------------------

void TFrmMain::Timer1Tick()
{
    m_panel3->setText(DateText::chineseClock(QDateTime::currentDateTime()));
    ++m_ticks;
    if (m_ticks > 600) {
        m_ticks = 0;
        UpdateMarquee();
    }
}

void TFrmMain::Timer2Tick()
{
    int left = m_lblMsg->x();
    const int width = m_lblMsg->width();
    const int strip = m_marqueeStrip->width();
    if (left <= 0 && left < strip - width + 10)
        left = strip;
    left -= 3;
    m_lblMsg->move(left, m_lblMsg->y());
}

void TFrmMain::socketConnected()
{
    m_panel4->setText(QStringLiteral("正常联网状态"));
}

void TFrmMain::watchConnection()
{
    RemoteConnection& con = DM().SocketCon;
    if (!m_connecting && !con.isConnected()) {
        m_watch->stop();
        con.close();   // announces the loss when the connection was up
    }
}

void TFrmMain::socketDisconnected()
{
    if (m_ending || m_connecting || m_settingsOpen || TFrmBaseServerNameProt::instance())
        return;
    if (DM().SocketCon.isConnected())
        return;   // a deliberate reconnect has already succeeded
    DeskGuard([this] {
        if (ShowConnectionSettings())
            ConnectServer();
    });
    if (m_ending)
        return;
    if (!DM().SocketCon.isConnected()) {
        m_panel4->setText(QStringLiteral("系统断网"));
        golPub().ShowMsg(QStringLiteral("0008"));
        EndProgram();
    }
}

void TFrmMain::toggleLeftPanel()
{
    const bool show = !m_leftPanel->isVisible();
    m_leftPanel->setVisible(show);
    if (show)
        m_splitter->setSizes({400, qMax(100, width() - 400)});
}

void TFrmMain::harvestKeyword()
{
    if (m_edit1->text().trimmed().compare(QLatin1String("INIT"), Qt::CaseInsensitive) == 0)
        golPub().LangInit = true;
}

void TFrmMain::SetOperatorText(const QString& operatorName)
{
    m_operatorName = operatorName;
    m_panel1->setText(QStringLiteral("【") + operatorName + QStringLiteral("】"));
}

void TFrmMain::openNavigation(const QUrl& url)
{
    const QString target = url.toString();
    const int at = target.indexOf(QLatin1Char('@'));
    if (at >= 0) {
        bool ok = false;
        const QString tail = target.mid(at + 1);
        const int tag = tail.toInt(&ok);
        if (!ok)
            throw std::runtime_error(QStringLiteral("'%1' is not a valid integer value").arg(tail).toStdString());
        OpenModule(tag);
        return;
    }
    if (url.isLocalFile() || url.isRelative())
        m_webBrowser->setSource(url);
    else
        shellOpen(target);
}

void TFrmMain::shellOpen(const QString& target)
{
    if (target.isEmpty())
        return;
    if (isWebAddress(target)) {
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    if (QFileInfo::exists(target))
        QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

void TFrmMain::showCalculator()
{
    for (const char* program : {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"}) {
        if (QProcess::startDetached(QString::fromLatin1(program), {}))
            return;
    }
}

void TFrmMain::showAbout()
{
    Desk::TFrmAbout about(m_oem, this);
    about.exec();
}

void TFrmMain::closeEvent(QCloseEvent* e)
{
    if (m_ending) {
        e->accept();
        return;
    }
    TQuoletPublic& pub = golPub();
    if (!pub.ShowMsg(QStringLiteral("0007"), true)) {
        e->ignore();
        return;
    }
    DeskGuard([&] {
        if (pub.ReadIni(QStringLiteral("VIPOPT.ini"), QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"))
            == QLatin1String("true")) {
            if (const auto& run = DeskHooks::closeCalcRunner())
                run(*this, 2007);
        }
    });
    m_ending = true;
    m_timer1->stop();
    m_watch->stop();
    if (DMExists()) {
        DM().SocketCon.disconnect(this);
        DM().SocketCon.close();
    }
    e->accept();
}

void TFrmMain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowStateChange && !m_ending && isVisible()
        && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        QTimer::singleShot(0, this, [this] {
            if (!m_ending)
                showMaximized();
        });
}

bool TFrmMain::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_panel4 && e->type() == QEvent::MouseButtonDblClick)
        emit connectionPanelDoubleClicked();
    return QMainWindow::eventFilter(watched, e);
}
