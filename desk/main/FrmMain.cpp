/*
 * Runs the desk's main window from start-up to shutdown. The constructor builds menus, tool bar,
 * left panel, status bar and timers; RunStartup then connects, checks the account set, asks for
 * the login and opens the reminders. Menu items, buttons and navigation links carry a module
 * number that ends up in OpenModule, which hands it to the installed hook. A lost connection leads
 * through socketDisconnected to the settings dialog and, failing that, to EndProgram. The flags
 * m_connecting, m_settingsOpen and m_ending keep these paths from running into each other.
 */
#include "FrmMain.h"

#include "Branding.h"
#include "DM.h"
#include "DateText.h"
#include "DeskApplication.h"
#include "DeskHooks.h"
#include "rights/ModuleDispatch.h"
#include "ErrorLog.h"
#include "FrmAbout.h"
#include "FrmBase.h"
#include "FrmBaseServerNameProt.h"
#include "NetSettings.h"
#include "ProgramFolder.h"
#include "MoneyJournal.h"
#include "QuoletPublic.h"
#include "WaitCursor.h"
#include "WindowKeys.h"
#include "vqenet.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBrowser>
#include <QMdiSubWindow>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Set by the constructor and cleared by the destructor; null while there is no main window.
TFrmMain* g_main = nullptr;
// Replacements for the settings dialog, the way of quitting and the caption editor. Each is looked
// up at the moment of use, and an empty one means the built-in behaviour.
TFrmMain::SettingsRunner g_settingsRunner;
TFrmMain::QuitFn g_quit;
TFrmMain::CaptionEditorRunner g_captionEditorRunner;

// The account-set kind this desk serves (S_Sys.IIT).
constexpr int AccountSetKind = 6;

QLabel* panel(QWidget* parent, const char* name, const QString& text = QString())
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The desk's own test (no trimming, no host required) kept apart from the
// stricter one beside Branding.
bool isDeskWebAddress(const QString& text)
{
    const QUrl u(text);
    return u.isValid() && (u.scheme() == QLatin1String("http") || u.scheme() == QLatin1String("https"));
}

// A top-level menu; the menu and its bar entry carry the form's item name.
QMenu* namedMenu(QMenuBar* bar, const QString& name, const QString& caption)
{
    QMenu* menu = bar->addMenu(caption);
    menu->setObjectName(name);
    menu->menuAction()->setObjectName(name);
    return menu;
}

// An action of a menu or tool bar under the form's item name.
QAction* namedAction(QWidget* owner, const QString& name, const QString& caption)
{
    QAction* a = owner->addAction(caption);
    a->setObjectName(name);
    return a;
}

// A busy flag raised for as long as a step runs, lowered on every way out.
class RaisedFlag {
public:
    explicit RaisedFlag(bool& flag) : m_flag(flag) { m_flag = true; }
    // Lowers the flag to false instead of restoring its former value, so two of these must not
    // overlap on the same flag.
    ~RaisedFlag() { m_flag = false; }
    RaisedFlag(const RaisedFlag&) = delete;
    RaisedFlag& operator=(const RaisedFlag&) = delete;

private:
    bool& m_flag;
};

} // namespace

void TFrmMain::LogRawFailure(const QString& text)
{
    // AppDir is filled by the main window's constructor; a failure logged before that still finds
    // the program's folder.
    const QString folder = golPub().AppDir.isEmpty() ? ProgramFolder::path() : golPub().AppDir;
    ErrorLog(QDir(folder).filePath(QStringLiteral("errorlog.ini")), QStringLiteral("PSetALog")).write(text);
}

TFrmMain* TFrmMain::instance()
{
    return g_main;
}

QString TFrmMain::AppTitle()
{
    return TQuoletPublic::AppTitle();
}

void TFrmMain::setSettingsRunner(SettingsRunner runner)
{
    g_settingsRunner = std::move(runner);
}

void TFrmMain::setQuit(QuitFn quit)
{
    g_quit = std::move(quit);
}

void TFrmMain::setCaptionEditorRunner(CaptionEditorRunner runner)
{
    g_captionEditorRunner = std::move(runner);
}

TFrmMain::TFrmMain(QWidget* parent)
    : QMainWindow(parent)
{
    g_main = this;
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(AppTitle());

    TQuoletPublic& pub = golPub();
    // Stays off until the keyword is entered in the status bar, see harvestKeyword.
    pub.LangInit = false;
    // Set before the parts below are built: the navigation page is looked for in this folder, and
    // later the local files and the log are too.
    pub.AppDir = QDir::cleanPath(ProgramFolder::path());

    m_mdi = new QMdiArea(this);
    m_mdi->setObjectName(QStringLiteral("MDIClient"));
    // The module windows take their icon from here (the program has none of
    // its own): an empty one, so neither their title bars nor the menu bar,
    // where a maximised window's icon goes, show the toolkit's logo.
    QPixmap blank(16, 16);
    blank.fill(Qt::transparent);
    m_mdi->setWindowIcon(QIcon(blank));
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [this] { queueTitleCheck(); });
    buildMenus();
    // A maximised window's buttons come into the menu bar and leave it as
    // children of it; the caption follows them.
    menuBar()->installEventFilter(this);
    // Has to follow buildMenus, since moduleAction keeps the first action registered for a number.
    buildToolBar();
    buildLeftPanel();
    buildStatusBar();

    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_splitter->setObjectName(QStringLiteral("bsSkinSplitter1"));
    m_splitter->addWidget(m_leftPanel);
    m_splitter->addWidget(m_mdi);
    // Only the work area grows with the window; the left panel keeps its width.
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 800});
    setCentralWidget(m_splitter);

    m_timer1 = new QTimer(this);
    m_timer1->setObjectName(QStringLiteral("Timer1"));
    m_timer1->setInterval(1000);
    // Connected here but started at the end of a successful login, as the clock and the company
    // text belong to a running session.
    connect(m_timer1, &QTimer::timeout, this, [this] { DeskGuard([this] { Timer1Tick(); }); });
    m_timer2 = new QTimer(this);
    m_timer2->setObjectName(QStringLiteral("Timer2"));
    m_timer2->setInterval(100);
    connect(m_timer2, &QTimer::timeout, this, &TFrmMain::Timer2Tick);
    m_timer2->start();
    // A connection whose peer went away is noticed here even when no call is
    // running; the close reports it like a failed call does.
    m_watch = new QTimer(this);
    // connectOnce starts it once a connection stands, and watchConnection stops it at a loss.
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, &TFrmMain::watchConnection);

    RemoteConnection& con = DM().SocketCon;
    connect(&con, &RemoteConnection::connected, this, &TFrmMain::socketConnected);
    // Queued: the drop is seen inside a failing call; the dialog opens after
    // that call's failure has been reported.
    connect(&con, &RemoteConnection::disconnected, this, &TFrmMain::socketDisconnected, Qt::QueuedConnection);

    // Ctrl+F1: the caption editor on the section "FrmMain", then the captions again.
    auto* captions = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1), this);
    captions->setContext(Qt::WindowShortcut);
    connect(captions, &QShortcut::activated, this, [this] { DeskGuard([this] { EditCaptions(); }); });

    const QString nav = QDir(pub.AppDir).filePath(QStringLiteral("nav/inf.htm"));
    // The page is optional; without the file the browser stays empty.
    if (QFileInfo::exists(nav))
        m_webBrowser->setSource(QUrl::fromLocalFile(nav));
}

TFrmMain::~TFrmMain()
{
    // The data module may already be gone when the window is destroyed, so it is touched only
    // while it exists.
    if (DMExists()) {
        DM().SocketCon.disconnect(this);
    }
    if (g_main == this)
        g_main = nullptr;
}

QString TFrmMain::ProgramPath() const
{
    // cleanPath left AppDir without a trailing slash, so this gives "/opt/desk/" for "/opt/desk".
    return golPub().AppDir + QLatin1Char('/');
}

// Ties a menu item or tool-bar button to a module: the number is stored as the action's data and
// passed to OpenModule on a click. Number 2002, for instance, is on the menu and on the tool bar,
// and actionForTag(2002) returns the menu item. Number 3008 is on the tool bar alone, so there the
// button is returned.
QAction* TFrmMain::moduleAction(QWidget* owner, const QString& objectName, const QString& caption, int tag)
{
    QAction* a = namedAction(owner, objectName, caption);
    a->setData(tag);
    connect(a, &QAction::triggered, this, [this, tag] { DeskGuard([&] { OpenModule(tag); }); });
    // The menu item comes first; a tool-bar button for the same module does
    // not replace it.
    if (!m_tagActions.contains(tag))
        m_tagActions.insert(tag, a);
    return a;
}

QAction* TFrmMain::actionForTag(int tag) const
{
    // Null for a number that no menu item or tool-bar button carries, such as 9001, whose button
    // in the left panel is not an action.
    return m_tagActions.value(tag, nullptr);
}

void TFrmMain::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("bsSkinMainMenu1"));

    QMenu* sys = namedMenu(bar, QStringLiteral("N1"), QStringLiteral("【系统管理】"));
    moduleAction(sys, QStringLiteral("N1001"), QStringLiteral("更换操作员..."), 1001);
    moduleAction(sys, QStringLiteral("N1002"), QStringLiteral("修改密码..."), 1002);
    moduleAction(sys, QStringLiteral("N1003"), QStringLiteral("系统参数..."), 1003);
    moduleAction(sys, QStringLiteral("N1004"), QStringLiteral("操作员管理..."), 1004);
    moduleAction(sys, QStringLiteral("N2006"), QStringLiteral("升级设置"), 2006);
    sys->addSeparator();
    QAction* net = namedAction(sys, QStringLiteral("NNet"), QStringLiteral("联机信息..."));
    connect(net, &QAction::triggered, this, [this] { DeskGuard([this] { EditConnection(); }); });
    QAction* exit = namedAction(sys, QStringLiteral("NExit"), QStringLiteral("退出系统(&Exit)"));
    // Goes through closeEvent, so the operator is asked before the program ends, as with the
    // window's own close button.
    connect(exit, &QAction::triggered, this, &QWidget::close);

    QMenu* base = namedMenu(bar, QStringLiteral("N2"), QStringLiteral("【营业基础】"));
    moduleAction(base, QStringLiteral("N2001"), QStringLiteral("资料分类"), 2001);
    moduleAction(base, QStringLiteral("N2002"), QStringLiteral("消费项目"), 2002);
    moduleAction(base, QStringLiteral("N2004"), QStringLiteral("员工资料"), 2004);
    moduleAction(base, QStringLiteral("N2005"), QStringLiteral("会员登记"), 2005);

    QMenu* ops = namedMenu(bar, QStringLiteral("N3"), QStringLiteral("【业务操作】"));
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

    QMenu* tools = namedMenu(bar, QStringLiteral("N4"), QStringLiteral("【常用工具】"));
    QAction* calc = namedAction(tools, QStringLiteral("NCalc"), QStringLiteral("计算器..."));
    connect(calc, &QAction::triggered, this, &TFrmMain::showCalculator);
    QAction* cal = namedAction(tools, QStringLiteral("NCalendar"), QStringLiteral("万年历..."));
    connect(cal, &QAction::triggered, this, [this] {
        DeskGuard([this] {
            // The hook is looked up at the click, so it need not be installed yet when the menus
            // are built.
            if (const auto& open = DeskHooks::calendarOpener())
                open(*this, 0);
            else
                golPub().ShowText(ModuleDispatch::NotAvailableText());
        });
    });

    QMenu* about = namedMenu(bar, QStringLiteral("N5"), QStringLiteral("【关于】"));
    QAction* ab = namedAction(about, QStringLiteral("NAbout"), QStringLiteral("关于软件..."));
    connect(ab, &QAction::triggered, this, [this] { DeskGuard([this] { showAbout(); }); });
    QAction* web = namedAction(about, QStringLiteral("NWeb"), QStringLiteral("官方网站..."));
    connect(web, &QAction::triggered, this, [this] { DeskGuard([this] { openWebsite(); }); });
    QAction* help = namedAction(about, QStringLiteral("NHelp"), QStringLiteral("帮助(&help)"));
    connect(help, &QAction::triggered, this, [] { DeskGuard([] { WindowKeys::openHelpFile(); }); });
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
    for (const auto& b : buttons)
        moduleAction(tb, QString::fromLatin1(b.name), QString::fromUtf8(b.caption), b.tag);
    tb->addSeparator();
    QAction* close = namedAction(tb, QStringLiteral("bsSkinSpeedButton8"), QStringLiteral("关闭系统"));
    connect(close, &QAction::triggered, this, &QWidget::close);
}

void TFrmMain::buildLeftPanel()
{
    m_leftPanel = new QTabWidget(this);
    m_leftPanel->setObjectName(QStringLiteral("bsSkinPanel1"));

    m_webBrowser = new QTextBrowser(m_leftPanel);
    m_webBrowser->setObjectName(QStringLiteral("WebBrowser"));
    // The browser must not follow links by itself: openNavigation decides whether a link means a
    // module, a page for this panel or something to open outside.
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

    // Remembers the chosen page for the next start. Before the login nothing is written; when
    // RunStartup restores the saved page, m_loggedIn is already set and the same index is simply
    // written back.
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
    // A label has no double-click signal, so eventFilter picks the event up and emits one.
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
    // Just a narrow slot for the keyword that harvestKeyword looks for.
    m_edit1->setFixedWidth(14);
    connect(m_edit1, &QLineEdit::returnPressed, this, &TFrmMain::harvestKeyword);
    sb->addWidget(m_edit1);

    m_marqueeStrip = new QWidget(sb);
    m_marqueeStrip->setObjectName(QStringLiteral("Panel1"));
    // Without this a plain child widget does not paint the palette's black background.
    m_marqueeStrip->setAutoFillBackground(true);
    QPalette pal = m_marqueeStrip->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_marqueeStrip->setPalette(pal);
    m_marqueeStrip->setMinimumSize(300, 18);
    // Placed in no layout, so that Timer2Tick can move it freely across the strip.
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
    // Up to and including the login, each refusal or exception ends the program and returns false.
    // After the login, failures are reported and the sequence leaves the window open.
    TQuoletPublic& pub = golPub();
    try {
        m_skinBox->setChecked(pub.ReadSetting(QStringLiteral("ClientSkin")) == QLatin1String("true"));
        // mkdir returns false when the folder is already there, which is the usual case, so the
        // result is not looked at.
        QDir(pub.AppDir).mkdir(QStringLiteral("VIPimage"));
        if (const auto& load = DeskHooks::captionLoader())
            load(*this, objectName());

        if (!ConnectServer()) {
            EndProgram();
            return false;
        }
        // The branding row is read inside ConnectServer, so the full caption cannot be set
        // earlier.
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
    // From here on a change of page in the left panel is stored.
    m_loggedIn = true;

    // Money calls left unanswered when the desk last ended go again first,
    // and the operator learns what became of them.
    DeskGuard([] { MoneyJournal::ResendLeftOver(DM().SocketCon); });

    // Logged in: a failure from here on is reported and the window stays.
    DeskGuard([&] {
        const QString nav = pub.ReadSetting(QStringLiteral("ClientNavIndex"));
        // An empty or non-numeric setting gives page 0. An index outside the existing pages is
        // ignored: with three pages, "7" leaves the current one in front.
        const int index = nav.isEmpty() ? 0 : nav.toInt();
        if (index >= 0 && index < m_leftPanel->count())
            m_leftPanel->setCurrentIndex(index);

        {
            // The inner block ends the wait cursor as soon as the company data is loaded, before
            // windows open below.
            WaitCursor wait;
            pub.LoadCompanyInfo();
        }
        ShowBranch();

        // Above the limit of 600 in Timer1Tick, so the first tick counts to 1799 and fills the
        // marquee at once instead of after ten minutes.
        m_ticks = 1798;
        if (const auto& build = DeskHooks::reportBarBuilder())
            build(*this);
        DM().CDS_Dit.close();
        DM().CDS_Dit.open();
        m_timer1->start();

        // The two reminder windows open in this order, each only if its setting is exactly "true";
        // a missing setting counts as off.
        for (const auto& [setting, tag] : {std::pair{"VIPAlter", 3006}, std::pair{"VIPDateAlter", 2009}}) {
            if (pub.ReadSetting(QString::fromLatin1(setting)) != QLatin1String("true"))
                continue;
            if (const auto& open = DeskHooks::startupWindowOpener())
                open(*this, tag);
            else
                pub.ShowText(ModuleDispatch::NotAvailableText());
        }
    });
    // The steps above can show dialogs, and a connection lost meanwhile may have ended the program
    // through socketDisconnected.
    return !m_ending;
}

void TFrmMain::LoadOEM()
{
    // Reads through OEMCon, so OpenOEMCon must have run first, as it does in ConnectServer.
    const Branding b = Branding::read(DM().OEMCon);
    m_oem = OEMInfo{b.title, b.version, b.http, b.about, b.aboutImg};
}

QString TFrmMain::CaptionFor(const OEMInfo& oem)
{
    // A title "A" and version "2" give "A", the application title and "Version: 2" in one line,
    // separated by runs of blanks.
    return oem.Title + QStringLiteral("   ") + AppTitle() + QStringLiteral("        Version: ") + oem.Version;
}

bool TFrmMain::ConnectServer()
{
    TQuoletPublic& pub = golPub();
    DM().OpenOEMCon(pub.AppDir);
    LoadOEM();
    // Repeats until a connection stands or the operator gives up. With no mode stored, the
    // settings dialog comes first and the loop reads the setting again after a save. After a
    // failed attempt it goes round again only if connectOnce reports that new settings were saved.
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

// One attempt with the stored settings. On failure it shows the message itself and, except after
// an invalid data packet, offers the settings dialog; the out-parameter then says whether another
// attempt makes sense.
bool TFrmMain::connectOnce(bool* retryWithSettings)
{
    using namespace NetSettings;
    TQuoletPublic& pub = golPub();
    RemoteConnection& con = DM().SocketCon;
    *retryWithSettings = false;

    // Stays up until the function returns, the settings dialog at the end included, so that
    // closing the old connection here is not taken for a loss by watchConnection or
    // socketDisconnected.
    const RaisedFlag connecting(m_connecting);

    QString failure;
    try {
        QString portText = ReadNetSetting(Port);
        if (portText.isEmpty())
            portText = QStringLiteral("211");
        // The old connection goes before port, host and key are replaced.
        con.close();
        // Zero stands for a text that is no usable port and is refused before a connection is
        // tried.
        const quint16 port = PortNumber(portText);
        if (port == 0)
            throw RemoteError(QStringLiteral("'%1' is not a valid port").arg(portText));
        con.setPort(port);

        // One and Two each have an address setting of their own. Three has no fixed address:
        // vqegetIP supplies the host from the company name, server and password.
        const QString mode = ReadNetSetting(NetType);
        if (mode == QLatin1String("One"))
            con.setHost(ReadNetSetting(QStringLiteral("QXoneFBServer")));
        else if (mode == QLatin1String("Two"))
            con.setHost(ReadNetSetting(QStringLiteral("QXtwoFBServer")));
        else if (mode == QLatin1String("Three"))
            con.setHost(vqegetIP(ReadNetSetting(QStringLiteral("QXFBCompany")), ReadNetSetting(QStringLiteral("QXFBServer")),
                                 ReadNetSetting(QStringLiteral("QXFBPWD"))));
        con.setKey(RemoteConnection::keyFromSettings());
        if (con.host().trimmed().isEmpty())
            throw RemoteError(QStringLiteral("No server address"));
        con.open();
        // Opened after the server has answered. If this local file fails, the connection is closed
        // again and the error is passed on, which is why it has a catch of its own.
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
        // The out-parameter is still false, so ConnectServer gives up and does not offer other
        // settings.
        return false;
    }
    // The operator gets the message; the socket's own words go to the log.
    LogRawFailure(failure);
    pub.ShowMsg(QStringLiteral("0003"));
    *retryWithSettings = ShowConnectionSettings();
    // False even when new settings were saved: the next attempt belongs to the loop in
    // ConnectServer.
    return false;
}

bool TFrmMain::CheckAccountSetKind()
{
    ClientDataSet ds = DM().NewDataSet();
    try {
        // The row with the lowest Aut_ID decides, whatever else the table holds.
        ds.open(QStringLiteral("select top 1 * from S_Sys order by Aut_ID"));
    } catch (const RemoteError& e) {
        // An account set without a readable S_Sys is not of this kind; a
        // lost connection is not a verdict on the account set.
        if (!DM().SocketCon.isConnected())
            throw;
        LogRawFailure(e.text());
        return false;
    }
    // An empty table counts as kind 0 and is therefore refused, like a row with a number other
    // than 6.
    const std::int64_t kind = ds.recordCount() > 0 ? ds.asInt(QStringLiteral("IIT")) : 0;
    return kind == AccountSetKind;
}

bool TFrmMain::ShowLoginDialog()
{
    const auto& login = DeskHooks::loginDialog();
    if (!login) {
        qWarning("memberdesk: no login dialog installed");
        // Without a login dialog nobody can log in, so the start-up ends as if the login had been
        // cancelled.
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
    // Empty values are not skipped, so their separators remain and show as a wider gap.
    m_lblMsg->setText(parts.join(QStringLiteral("  ")));
    // No layout sizes the label. Timer2Tick reads its width to decide when the text starts over,
    // so it must fit the new text.
    m_lblMsg->adjustSize();
}

void TFrmMain::OpenModule(int tag)
{
    // With no opener installed the call does nothing and shows no message.
    if (const auto& open = DeskHooks::moduleOpener())
        open(*this, tag);
}

bool TFrmMain::ShowConnectionSettings()
{
    // Tells socketDisconnected that the operator is already at the settings, also when a
    // replacement runner is used.
    const RaisedFlag settingsOpen(m_settingsOpen);
    if (g_settingsRunner)
        return g_settingsRunner(*this);
    TFrmBaseServerNameProt dlg(this);
    dlg.exec();
    // True only after a save, so closing the dialog without saving counts as no change.
    return dlg.Accepted;
}

void TFrmMain::EditConnection()
{
    // Cancelling leaves the present connection as it is. The result of ConnectServer is not passed
    // on; socketDisconnected looks at the connection itself afterwards.
    if (ShowConnectionSettings())
        ConnectServer();
}

void TFrmMain::EndProgram()
{
    // StopWork raises m_ending, so a second call, for example from an event handled while a
    // message is open, returns here.
    if (m_ending)
        return;
    StopWork();
    if (g_quit)
        g_quit();
    else
        QCoreApplication::exit(0);
    // closeEvent sees m_ending and accepts without asking the operator.
    close();
}

void TFrmMain::StopWork()
{
    // Raised before anything else: the message below lets further events in, and their handlers
    // must already see that the program is ending.
    m_ending = true;
    m_timer1->stop();
    m_watch->stop();
    // Calls still waiting for their answer stay in the money journal.
    if (const QStringList held = MoneyJournal::HeldHere(); !held.isEmpty()) {
        TQuoletPublic& pub = golPub();
        const QString text = pub.GetLangText(QStringLiteral("china"), QStringLiteral("2186")) + QLatin1Char('\n')
                             + held.join(QLatin1Char('\n'));
        LogRawFailure(text);
        pub.ShowText(text);
    }
    if (DMExists()) {
        // Cut off before the close, so that closing on purpose is not announced to this window as
        // a lost connection.
        DM().SocketCon.disconnect(this);
        DM().SocketCon.close();
    }
}

// ---- timers and events --------------------------------------------------

void TFrmMain::Timer1Tick()
{
    m_panel3->setText(DateText::chineseClock(QDateTime::currentDateTime()));
    ++m_ticks;
    // The clock changes every second, the company text far less often: counting from 0, the 601st
    // tick passes the limit and rebuilds it.
    if (m_ticks > 600) {
        m_ticks = 0;
        UpdateMarquee();
    }
}

void TFrmMain::Timer2Tick()
{
    // Runs every 100 ms and moves the text 3 pixels to the left. With a strip of 300 and a text of
    // 500 the limit is -190: from 0 the text runs down to -192, then jumps to 300 and is placed at
    // 297. A text of 100 gives a limit of 210, so there the first condition decides and it starts
    // over on reaching the left edge.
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
    // While connectOnce is at work a closed connection is expected and not a loss.
    if (!m_connecting && !con.isConnected()) {
        // One report per loss is enough; the next successful connectOnce starts the timer again.
        m_watch->stop();
        con.close();   // announces the loss when the connection was up
    }
}

void TFrmMain::socketDisconnected()
{
    // Nothing to do when the program is ending, a connection attempt is running or a settings
    // dialog is open in one way or another; whoever runs those deals with the outcome.
    if (m_ending || m_connecting || m_settingsOpen || TFrmBaseServerNameProt::instance())
        return;
    if (DM().SocketCon.isConnected())
        return;   // a deliberate reconnect has already succeeded
    // Gives the operator the chance to reconnect. If there is still no connection afterwards, the
    // program reports it and ends.
    DeskGuard([this] { EditConnection(); });
    // The dialog above runs its own event loop, in which the program may have been ended.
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
    // A hidden panel needs no sizes. Shown in a window 1200 wide it gets 400 and the work area
    // 800; in a narrow window the work area is still given at least 100.
    if (show)
        m_splitter->setSizes({400, qMax(100, width() - 400)});
}

void TFrmMain::harvestKeyword()
{
    // Blanks around the word and its case do not matter, so " init " works as well.
    if (m_edit1->text().trimmed().compare(QLatin1String("INIT"), Qt::CaseInsensitive) == 0)
        golPub().LangInit = true;
    // Emptied on every Enter, so the keyword does not stay readable in the status bar.
    m_edit1->clear();
}

void TFrmMain::EditCaptions()
{
    TFrmLanguageEdit editor(this);
    editor.SectionName = objectName();
    if (g_captionEditorRunner)
        g_captionEditorRunner(editor);
    else
        editor.exec();
    // Loaded again however the editor was left, so saved changes show at once.
    if (const auto& load = DeskHooks::captionLoader())
        load(*this, objectName());
}

void TFrmMain::SetOperatorText(const QString& operatorName)
{
    m_operatorName = operatorName;
    m_panel1->setText(QStringLiteral("【") + operatorName + QStringLiteral("】"));
}

void TFrmMain::openNavigation(const QUrl& url)
{
    const QString target = url.toString();
    // An "@" anywhere marks a module link, and what follows the first one must be a whole number:
    // a link ending in "@2005" opens module 2005. Other text, or a second "@", makes toInt fail
    // and throws, which the guard around the click handler receives.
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
    // Pages of the local navigation stay in the panel; the rest goes to shellOpen.
    if (url.isLocalFile() || url.isRelative())
        m_webBrowser->setSource(url);
    else
        shellOpen(target);
}

void TFrmMain::shellOpen(const QString& target)
{
    if (target.isEmpty())
        return;
    if (isDeskWebAddress(target)) {
        QDesktopServices::openUrl(QUrl(target));
        return;
    }
    // What is neither a web address nor an existing file is dropped without a message.
    if (QFileInfo::exists(target))
        QDesktopServices::openUrl(QUrl::fromLocalFile(target));
}

void TFrmMain::openWebsite()
{
    // Trimmed here because isDeskWebAddress does not do it.
    const QString address = m_oem.Http.trimmed();
    if (!isDeskWebAddress(address))
        golPub().ShowText(QStringLiteral("没有设置官方网站的网址。"));
    else if (!QDesktopServices::openUrl(QUrl(address)))
        golPub().ShowText(QStringLiteral("没有可以打开网页的浏览器，请手动访问：%1").arg(address));
}

void TFrmMain::showCalculator()
{
    const char* const programs[] = {"gnome-calculator", "kcalc", "galculator", "mate-calc", "xcalc"};
    for (const char* program : programs) {
        // The first program that starts wins, so the list is in order of preference. startDetached
        // returns false for one that cannot be started, and the next is tried.
        if (QProcess::startDetached(QString::fromLatin1(program), {}))
            return;
    }
    QStringList names;
    for (const char* program : programs)
        names << QString::fromLatin1(program);
    golPub().ShowText(QStringLiteral("没有找到计算器程序，请安装其中一个：%1").arg(names.join(QStringLiteral("、"))));
}

void TFrmMain::showAbout()
{
    Desk::TFrmAbout about(m_oem, this);
    about.exec();
}

void TFrmMain::closeEvent(QCloseEvent* e)
{
    // EndProgram has already stopped the work and closes the window itself, so there is no
    // question and no closing settlement.
    if (m_ending) {
        e->accept();
        return;
    }
    TQuoletPublic& pub = golPub();
    if (!pub.ShowMsg(QStringLiteral("0007"), true)) {
        e->ignore();
        return;
    }
    // Must run before StopWork, while the connection is still open. A failure is reported by the
    // guard and does not stop the closing.
    DeskGuard([&] {
        if (pub.ReadIni(QStringLiteral("VIPOPT.ini"), QStringLiteral("VIPSet"), QStringLiteral("bCloseCalc"))
            == QLatin1String("true")) {
            if (const auto& run = DeskHooks::closeCalcRunner())
                run(*this, 2007);
            else
                pub.ShowText(ModuleDispatch::NotAvailableText());
        }
    });
    StopWork();
    e->accept();
}

void TFrmMain::queueTitleCheck()
{
    // Several changes in a row lead to a single check. It is queued so that it sees the caption
    // after the MDI area has made its own change.
    if (m_titleQueued)
        return;
    m_titleQueued = true;
    QTimer::singleShot(0, this, [this] { checkTitle(); });
}

QMdiSubWindow* TFrmMain::maximizedInMenuBar() const
{
    // menuWidget() returns what is there, whereas menuBar() would create a bar if none existed.
    const QMenuBar* bar = qobject_cast<QMenuBar*>(menuWidget());
    const QWidget* corner = bar ? bar->cornerWidget(Qt::TopRightCorner) : nullptr;
    if (!corner)
        return nullptr;
    // The corner widget belongs to the maximised window whose buttons it shows, so comparing the
    // pointers finds that window.
    for (QMdiSubWindow* sub : m_mdi->subWindowList())
        if (sub->maximizedButtonsWidget() == corner)
            return sub;
    return nullptr;
}

void TFrmMain::checkTitle()
{
    // Lowered first, so that the title change made below can queue another check.
    m_titleQueued = false;
    const QString now = windowTitle();
    const QString mark = QStringLiteral(" - [");
    const int cut = now.indexOf(mark);
    // Cuts off the old window name before the present one is added: with "Members" in front, "Desk
    // - [Sales]" becomes "Desk" and then "Desk - [Members]".
    QString want = cut < 0 ? now : now.left(cut);
    // The window whose buttons the menu bar holds, whether the frame is
    // active or not (a modal dialog in front): the MDI area appends that
    // window's name after every change of the caption, so the caption names
    // exactly it, or a caption without it would be answered with one with it.
    const QMdiSubWindow* front = maximizedInMenuBar();
    if (front && !front->windowTitle().isEmpty())
        want += mark + front->windowTitle() + u']';
    // Setting the title raises another WindowTitleChange and so another check. That one finds both
    // texts equal and stops here; without the comparison the checks would go on forever.
    if (want != now)
        setWindowTitle(want);
}

void TFrmMain::changeEvent(QEvent* e)
{
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::WindowTitleChange)
        queueTitleCheck();
    // The frame is either maximised or minimised: restored to its normal size, it is maximised
    // again. This is queued to let the state change finish, and m_ending is tested once more
    // because the program may have ended in between.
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
    // Maximising or restoring a module window can change the bar's children without changing the
    // title, so the caption is checked from here too.
    if (watched == menuWidget() && (e->type() == QEvent::ChildAdded || e->type() == QEvent::ChildRemoved))
        queueTitleCheck();
    // The filter only watches; both events go on to their widgets as usual.
    return QMainWindow::eventFilter(watched, e);
}
