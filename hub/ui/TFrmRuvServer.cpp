/*
 * Shows the running server to the operator and turns menu, button and tray actions into calls on
 * HubStartup, the port list, the branch transfer and maintenance. The constructor builds the
 * widgets; initialiseWindow() then binds them to the port list, which must exist by that time.
 * From there changes arrive as signals from the list, and a one-second clock refreshes the status
 * panels. Edits travel the other way through pushPropertyPage(), with a flag that keeps a refill
 * from being taken for an edit. Much of the work runs inside guarded(), which logs exceptions
 * instead of letting them escape into Qt's event loop.
 */
#include "TFrmRuvServer.h"

#include "Autostart.h"
#include "DateText.h"
#include "ProgramFolder.h"
#include "SettingsStore.h"
#include "MaintenanceHostAdapters.h"
#include "TFrmAbout.h"
#include "accountsets/AccountSetEntries.h"
#include "address/LocalAccountPage.h"
#include "listener/PortList.h"
#include "maintenance/LongWork.h"
#include "maintenance/MaintenanceActions.h"
#include "server/ServerRegistration.h"
#include "transfer/ChainServerPage.h"
#include "transfer/TFrmProcess.h"
#include "transfer/TFrmRegFD.h"
#include "transfer/TFrmupdownset.h"
#include "transfer/TransferScheduler.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {
// Panel numbers start at 1, while m_panels starts at 0: CountPanel, 3, is m_panels[2].
constexpr int ClockPanel = 1, AddressPanel = 2, CountPanel = 3, TransferPanel = 4;
}

TFrmRuvServer::TFrmRuvServer(HubStartup& core, QWidget* parent)
    : QMainWindow(parent)
    , m_core(core)
    , m_clock(new QTimer(this))
    , m_trayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    setObjectName(QStringLiteral("FrmRuvServer"));
    setWindowTitle(HubTexts::Caption);
    setWindowIcon(style()->standardIcon(QStyle::SP_ComputerIcon));

    // The questions, notices, the quit call and the maintenance entry are held as functions, so
    // the code below does not depend on a message box or on the real application ending.
    m_confirm = [this](const QString& question) {
        return QMessageBox::question(this, windowTitle(), question, QMessageBox::Yes | QMessageBox::No)
            == QMessageBox::Yes;
    };
    m_inform = [this](const QString& text) { QMessageBox::information(this, windowTitle(), text); };
    m_quit = [] { QCoreApplication::quit(); };
    m_maintenance = [this](Maintenance m) { runMaintenance(m); };

    // The menu actions refer to widgets that are made further down. This works because their
    // lambdas capture this and read the members only when an action is triggered.
    buildMenus();

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->addTab(buildAccountTab(), QStringLiteral("【 本地账号 】"));
    // The branch transfer is switched off: the gate is set here and nothing
    // clears it; its page exists and stays hidden, its schedulers idle.
    m_runDialog = [](QDialog& d) { return d.exec(); };
    {
        BranchTransfer::Options o;
        o.programFolder = m_core.programFolder();
        // The branch works on the main set of the account-set manager.
        o.accountSets = AccountSetEntries::connectionParams(SettingsStore::machine());
        // Called after construction, when Timer11 exists; at this point the member is not set yet.
        o.registerWindow = [this](BranchTransfer& t, const QString& guid) {
            TFrmRegFD w(t, guid, this);
            // A modal dialog runs its own event loop in which timers go on firing, so Timer11 is
            // stopped for its duration. It is started again only if it was running before.
            const bool timer11 = Timer11->isActive();
            Timer11->stop();
            m_runDialog(w);
            if (timer11)
                Timer11->start();
            return w.registered();
        };
        o.waitingPopup = [this](const std::function<void()>& work) { TFrmProcess::around(this, work); };
        m_transfer = std::make_unique<BranchTransfer>(TransferGate::delivered(), std::move(o));
    }
    // The scheduler and the chain page both take a reference to the transfer, so it has to be made
    // before them.
    m_scheduler = std::make_unique<TransferScheduler>(*m_transfer);
    connect(m_transfer.get(), &BranchTransfer::statusChanged, this, [this](const QString& t) { setStatus(TransferPanel, t); });
    // The core keeps this raw pointer beyond the window's life unless it is taken back; the
    // destructor does that.
    m_core.setTransferRunningSource([t = m_transfer.get()] { return t->running(); });
    chainPage = new ChainServerPage(*m_transfer, this);
    chainPage->setProgramFolder(m_core.programFolder());
    PageControl->addTab(chainPage, QStringLiteral("【 连锁服务器 】"));
    // Index 1 is the chain page because the account tab was added first; the handler below relies
    // on the same number.
    PageControl->setTabVisible(1, false);
    connect(PageControl, &QTabWidget::currentChanged, this, [this](int i) {
        if (i == 1)
            chainPage->showLogPage();
    });
    // Only the intervals are set here, 30 and 60 seconds; neither timer is started by the
    // constructor.
    Timer11 = new QTimer(this);
    Timer11->setInterval(30000);
    Timer22 = new QTimer(this);
    Timer22->setInterval(60000);
    // Calling start() on a running QTimer begins its interval anew, so an active timer is left
    // alone. Otherwise each 30-second tick of Timer11 would push back the 60-second Timer22, which
    // would then never fire.
    const auto setActive = [](QTimer* t, bool on) {
        if (!on)
            t->stop();
        else if (!t->isActive())
            t->start();
    };
    connect(m_transfer.get(), &BranchTransfer::settingsLoaded, this,
            [this](int port) { LblPort->setText(QStringLiteral("连接端口：") + QString::number(port)); });
    connect(Timer11, &QTimer::timeout, this, [this, setActive] {
        guarded([&] {
            // The state goes both ways: the scheduler first learns whether the timer really runs,
            // and after the tick its decision is applied to both timers. A tick can therefore stop
            // its own timer or start the other one.
            m_scheduler->setTimer11Enabled(Timer11->isActive());
            m_scheduler->tick11();
            setActive(Timer11, m_scheduler->timer11Enabled());
            setActive(Timer22, m_scheduler->timer22Enabled());
        });
    });
    connect(Timer22, &QTimer::timeout, this, [this, setActive] {
        guarded([&] {
            m_transfer->setTimer22Enabled(Timer22->isActive());
            m_scheduler->tick22();
            setActive(Timer22, m_scheduler->timer22Enabled());
        });
    });

    picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("TImg"));
    showPicture();

    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    autoStartBox = new QCheckBox(QStringLiteral("随系统启动"), this);
    downloadSettingsButton = new QPushButton(QStringLiteral("下载设置"), this);
    downloadButton = new QPushButton(QStringLiteral("下载"), this);
    pauseButton = new QPushButton(QStringLiteral("暂停"), this);
    LblPort = new QLabel(QStringLiteral("--"), this);
    LblPort->setObjectName(QStringLiteral("LblPort"));
    // These stay hidden until the clock panel is double-clicked; see eventFilter().
    for (QPushButton* b : {downloadSettingsButton, downloadButton, pauseButton})
        b->setVisible(false);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(autoStartBox);
    bottom->addWidget(downloadSettingsButton);
    bottom->addWidget(downloadButton);
    bottom->addWidget(pauseButton);
    bottom->addStretch();
    bottom->addWidget(LblPort);
    bottom->addWidget(closeButton);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(picture);
    layout->addWidget(PageControl, 1);
    layout->addLayout(bottom);
    setCentralWidget(central);

    buildStatusBar();

    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
    // The clicked signal comes from the operator's action, not from setChecked(), so setting the
    // box in code would not write the autostart entry.
    connect(autoStartBox, &QCheckBox::clicked, this, [this](bool on) { guarded([&] { setAutoStart(on); }); });
    // "下载" has no action; "下载设置" opens the transfer's content settings.
    connect(downloadSettingsButton, &QPushButton::clicked, this, [this] { guarded([&] { openDownloadSettings(); }); });
    connect(accountPage->clearButton, &QPushButton::clicked, chainPage, &ChainServerPage::clearAccountEdits);
    // The tick afterwards shows the pause text or the count at once instead of up to a second
    // later.
    connect(pauseButton, &QPushButton::clicked, this, [this] {
        guarded([&] { m_core.togglePause(); });
        clockTick();
    });

    accountPage->loadSaved();
    // The lambda looks m_inform up at each call, so a handler exchanged later is used here as
    // well.
    accountPage->setMessageSink([this](const QString& text) { m_inform(text); });
    connect(accountPage, &LocalAccountPage::accountSaved, this, [this] {
        // Looked up when the account is saved, since the registration exists only once the core's
        // create() has made it.
        if (AddressRegistration* r = m_core.registration())
            r->registerAtOnce();
    });
    // The address panel is connected only if the registration is already there, so create() has to
    // run before the window is built.
    if (AddressRegistration* r = m_core.registration()) {
        connect(r, &AddressRegistration::statusTextChanged, this, [this](const QString& text) {
            setStatus(AddressPanel, text);
            // Each refresh of the address also refreshes the chain account's state.
            guarded([&] { m_transfer->checkChainAccount(); });
        });
        // The signal reports later changes only, so the text of the moment is fetched by hand.
        setStatus(AddressPanel, r->statusText());
    }

    connect(m_clock, &QTimer::timeout, this, [this] {
        clockTick();
        m_transfer->secondTick();
    });
    m_clock->start(1000);
    // Fills the clock and count panels now; the timer's first tick is a second away.
    clockTick();
}

void TFrmRuvServer::setDialogRunner(std::function<int(QDialog&)> run)
{
    // Copied here and moved on the next line; the other way round this member would receive an
    // emptied function.
    m_runDialog = run;
    chainPage->setDialogRunner(std::move(run));
}

void TFrmRuvServer::openDownloadSettings()
{
    // "导入字段" reads the result columns of a definition's local statement
    // from the account set (compiled, never run).
    TFrmupdownset w(m_transfer->config(),
                    [this](const QString& sql) {
                        QStringList names;
                        // A statement that does not compile throws out of this callback, so no
                        // partial list of names is returned.
                        SqliteStatement st = m_core.accountSet().prepare(sql);
                        for (int i = 0; i < st.columnCount(); ++i)
                            names << st.columnName(i);
                        return names;
                    },
                    this);
    m_runDialog(w);
}

TFrmRuvServer::~TFrmRuvServer()
{
    // The source holds a pointer to the transfer, which dies with this window, while the core
    // lives on and would still call it from timersMayRun().
    m_core.setTransferRunningSource({});
    if (m_tray)
        m_tray->hide();
}

void TFrmRuvServer::setConfirm(std::function<bool(const QString&)> confirm)
{
    m_confirm = std::move(confirm);
    // In this class PortList is also the name of the list widget, which hides the type; writing
    // "class PortList" reaches the type. A list that is already set up has its own copy of the
    // question handler, so the new one is passed on.
    if (class PortList* ports = m_core.ports())
        ports->setConfirm(m_confirm);
}

// Qt does not support exceptions thrown through its event loop, so handlers wrap their work in
// this. After a failure it returns normally and the caller's next lines still run; a caller that
// needs the outcome sets a variable captured by reference, as closeEvent() does.
void TFrmRuvServer::guarded(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& e) {
        HubStartup::logFailure(QString::fromUtf8(e.what()));
    } catch (...) {
        HubStartup::logFailure(QStringLiteral("Unknown failure"));
    }
}

void TFrmRuvServer::buildMenus()
{
    QMenu* system = menuBar()->addMenu(QStringLiteral("系统(&S)"));
    // Account sets on SQL Server and bill-number prefixes are switched off.
    miAccount = system->addAction(QStringLiteral("帐套管理"));
    // Hidden but still connected, so the entry works as soon as the action is made visible or is
    // triggered from code.
    miAccount->setVisible(false);
    connect(miAccount, &QAction::triggered, this, &TFrmRuvServer::openAccountSets);
    miBNoManger = system->addAction(QStringLiteral("编号管理"));
    miBNoManger->setVisible(false);
    connect(miBNoManger, &QAction::triggered, this, &TFrmRuvServer::openBillNumbers);
    // Goes through m_maintenance rather than straight to runMaintenance(), so an exchanged handler
    // receives all five maintenance entries.
    connect(system->addAction(QStringLiteral("分店权限")), &QAction::triggered, this,
            [this] { m_maintenance(Maintenance::BranchRights); });
    system->addSeparator();
    // The text doubles as the state: togglePauseService() compares it to decide between closing
    // and opening.
    miPause = system->addAction(HubTexts::PauseService);
    connect(miPause, &QAction::triggered, this, &TFrmRuvServer::togglePauseService);
    system->addSeparator();
    connect(system->addAction(QStringLiteral("数据备份")), &QAction::triggered, this,
            [this] { m_maintenance(Maintenance::Backup); });
    connect(system->addAction(QStringLiteral("数据恢复")), &QAction::triggered, this,
            [this] { m_maintenance(Maintenance::Restore); });
    connect(system->addAction(QStringLiteral("数据操作")), &QAction::triggered, this,
            [this] { m_maintenance(Maintenance::ClearData); });
    connect(system->addAction(QStringLiteral("修复数据库")), &QAction::triggered, this,
            [this] { m_maintenance(Maintenance::Repair); });
    system->addSeparator();
    miClose = system->addAction(QStringLiteral("关闭"));
    connect(miClose, &QAction::triggered, this, &QWidget::close);

    QMenu* port = menuBar()->addMenu(QStringLiteral("端口(&P)"));
    connect(port->addAction(ListenerTexts::AddPort), &QAction::triggered, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports()) {
                // The values on the page belong to the port selected now, so they are handed over
                // before adding a port can move the selection.
                pushPropertyPage();
                ports->addPort();
            }
        });
    });
    connect(port->addAction(ListenerTexts::RemovePort), &QAction::triggered, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports()) {
                pushPropertyPage();
                ports->removePort();
            }
        });
    });

    QMenu* connections = menuBar()->addMenu(QStringLiteral("连接(&N)"));
    miShowHost = connections->addAction(ListenerTexts::ShowHostName);
    miShowHost->setCheckable(true);
    // The triggered signal is not emitted by setChecked(), so the update that comes back through
    // showHostChanged does not toggle the setting again.
    connect(miShowHost, &QAction::triggered, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports())
                ports->toggleShowHost();
        });
    });
    QAction* registered = connections->addAction(ListenerTexts::RegisteredOnly);
    registered->setVisible(false);
    connect(registered, &QAction::triggered, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports())
                ports->toggleRegisteredOnly();
        });
    });
    QAction* xml = connections->addAction(ListenerTexts::XmlPackets);
    xml->setVisible(false);
    connect(xml, &QAction::triggered, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports())
                ports->toggleXmlPackets();
        });
    });
    connections->addSeparator();
    connect(connections->addAction(ListenerTexts::Disconnect), &QAction::triggered, this, [this] {
        guarded([&] {
            class PortList* ports = m_core.ports();
            // The view has no selection model until initialiseWindow() gives it a model.
            if (!ports || !ConnectionList->selectionModel())
                return;
            // The row numbers are gathered first and passed in one call, so all of them refer to
            // the list as the operator saw it when selecting.
            QList<int> rows;
            for (const QModelIndex& i : ConnectionList->selectionModel()->selectedRows())
                rows << i.row();
            ports->disconnectRows(rows);
        });
    });

    QMenu* about = menuBar()->addMenu(QStringLiteral("关于(&A)"));
    connect(about->addAction(QStringLiteral("帮助文档")), &QAction::triggered, this,
            [this] { guarded([&] { openHelp(); }); });
    connect(about->addAction(QStringLiteral("官方网站")), &QAction::triggered, this,
            [this] { guarded([&] { openWebsite(); }); });
    connect(about->addAction(QStringLiteral("关于软件")), &QAction::triggered, this,
            [this] { guarded([&] { showAbout(); }); });

    // The menu is made even where no notification area exists; buildTray() attaches it when there
    // is one.
    trayMenu = new QMenu(this);
    miShowWindow = trayMenu->addAction(QStringLiteral("显示界面"));
    trayMenu->addSeparator();
    miExit = trayMenu->addAction(QStringLiteral("退出系统"));
    connect(miShowWindow, &QAction::triggered, this, &TFrmRuvServer::showFromTray);
    connect(miExit, &QAction::triggered, this, &TFrmRuvServer::exitFromMenu);
}

// Sets accountPage, PortList, ConnectionList and portPages, which the rest of the constructor and
// initialiseWindow() use, so it has to run before them.
QWidget* TFrmRuvServer::buildAccountTab()
{
    auto* tab = new QWidget(this);
    accountPage = new LocalAccountPage(tab);
    PortList = new QListWidget(tab);
    PortList->setObjectName(QStringLiteral("PortList"));
    ConnectionList = new QTableView(tab);
    ConnectionList->setObjectName(QStringLiteral("ConnectionList"));
    // The disconnect action reads selectedRows(), which reports only rows selected across all
    // columns; selecting by row guarantees that.
    ConnectionList->setSelectionBehavior(QAbstractItemView::SelectRows);
    ConnectionList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ConnectionList->verticalHeader()->hide();

    portPages = new QTabWidget(tab);
    portPages->addTab(ConnectionList, ListenerTexts::ConnectionPage);
    portPages->addTab(buildPropertyPage(), ListenerTexts::PropertyPage);

    auto* left = new QVBoxLayout;
    left->addWidget(accountPage);
    left->addWidget(PortList, 1);
    auto* layout = new QHBoxLayout(tab);
    layout->addLayout(left);
    layout->addWidget(portPages, 1);

    // Clicking a port selects it, so the settings of every port can be edited.
    connect(PortList, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (class PortList* ports = m_core.ports())
            ports->selectPort(PortList->row(item));
    });
    return tab;
}

QWidget* TFrmRuvServer::buildPropertyPage()
{
    auto* page = new QWidget(this);
    PortNo = new QSpinBox(page);
    PortNo->setObjectName(QStringLiteral("PortNo"));
    // Ports above 32767 are shown as they are (a free port a site chose).
    PortNo->setRange(PortPageRange::PortMin, 65535);
    ThreadSize = new QSpinBox(page);
    ThreadSize->setObjectName(QStringLiteral("ThreadSize"));
    ThreadSize->setRange(PortPageRange::ThreadSizeMin, PortPageRange::ThreadSizeMax);
    Timeout = new QSpinBox(page);
    Timeout->setObjectName(QStringLiteral("Timeout"));
    Timeout->setRange(PortPageRange::TimeoutMin, PortPageRange::TimeoutMax);
    Timeout->setSingleStep(PortPageRange::TimeoutStep);
    InterceptGUID = new QLineEdit(page);
    InterceptGUID->setObjectName(QStringLiteral("InterceptGUID"));
    saveButton = new QPushButton(ListenerTexts::Save, page);

    auto* form = new QFormLayout(page);
    form->addRow(ListenerTexts::PortNoLabel, PortNo);
    form->addRow(ListenerTexts::ThreadSizeLabel, ThreadSize);
    form->addRow(ListenerTexts::TimeoutLabel, Timeout);
    form->addRow(ListenerTexts::InterceptGuidLabel, InterceptGUID);
    form->setRowVisible(InterceptGUID, false);
    // The key a desk enters in its connection settings ("连接密钥").
    auto* connectionKey = new QLineEdit(page);
    connectionKey->setObjectName(QStringLiteral("ConnectionKey"));
    connectionKey->setReadOnly(true);
    // A key that cannot be read or made leaves the field empty and is logged; the window still
    // opens.
    guarded([&] { connectionKey->setText(QString::fromLatin1(ensureConnectionKey())); });
    form->addRow(QStringLiteral("连接密钥"), connectionKey);
    limitsLabel = new QLabel(page);
    limitsLabel->setObjectName(QStringLiteral("ConnectionLimits"));
    limitsLabel->setWordWrap(true);
    limitsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(ListenerTexts::LimitsLabel, limitsLabel);
    form->addRow(QString(), saveButton);

    // Connected after the ranges are set, because setRange() can move a value and emit
    // valueChanged. Filling the page emits it too, which is why pushPropertyPage() checks
    // m_fillingPage.
    for (QSpinBox* box : {PortNo, ThreadSize, Timeout})
        connect(box, &QSpinBox::valueChanged, this, [this] { pushPropertyPage(); });
    // Unlike textChanged, textEdited is not emitted by setText(), so filling the field from the
    // page causes no push.
    connect(InterceptGUID, &QLineEdit::textEdited, this, [this] { pushPropertyPage(); });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        guarded([&] {
            if (class PortList* ports = m_core.ports()) {
                // Hands the shown values over first, so what is saved is what the operator sees.
                pushPropertyPage();
                ports->save();
            }
        });
    });
    return page;
}

void TFrmRuvServer::buildStatusBar()
{
    for (int i = 0; i < 4; ++i) {
        m_panels[i] = new QLabel(this);
        m_panels[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i + 1));
        // Only the last panel stretches; the first three keep to their minimum width or their
        // text.
        statusBar()->addWidget(m_panels[i], i == 3 ? 1 : 0);
    }
    m_panels[0]->setMinimumWidth(180);
    m_panels[1]->setMinimumWidth(160);
    m_panels[2]->setMinimumWidth(140);
    // Double-clicking the clock shows or hides the transfer buttons.
    m_panels[0]->installEventFilter(this);
}

bool TFrmRuvServer::eventFilter(QObject* watched, QEvent* event)
{
    // QLabel has no double-click signal, so the clock's events are watched here. Returning true
    // ends the handling of this event; the others go on to the base class.
    if (watched == m_panels[0] && event->type() == QEvent::MouseButtonDblClick) {
        for (QPushButton* b : {downloadSettingsButton, downloadButton, pauseButton})
            b->setVisible(!b->isVisible());
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmRuvServer::showPicture()
{
    QPixmap image;
    const auto& branding = m_core.branding();
    // The label is hidden unless a picture was decoded, so missing branding, empty data and
    // unreadable data all leave no gap in the layout.
    if (branding && !branding->tImg.isEmpty() && image.loadFromData(branding->tImg))
        picture->setPixmap(image);
    picture->setVisible(!image.isNull());
}

// Call it once, after the core's initialise(): without a port list the lists stay empty, and a
// second call would connect the signals twice. The explicit refreshes at the end of the block are
// needed because the ports were loaded before anything was connected.
void TFrmRuvServer::initialiseWindow()
{
    if (class PortList* ports = m_core.ports()) {
        ports->setConfirm(m_confirm);
        ports->setInform([this](const QString& text) { m_inform(text); });
        ConnectionList->setModel(ports->connectionModel());
        sizeConnectionColumns();
        connect(ports, &PortList::portsChanged, this, &TFrmRuvServer::refreshPortList);
        // A new selection changes both the highlighted row and the values on the property page, so
        // both are refreshed.
        connect(ports, &PortList::selectionChanged, this, [this] {
            refreshPortList();
            fillPropertyPage();
        });
        connect(ports, &PortList::pageChanged, this, &TFrmRuvServer::fillPropertyPage);
        connect(ports, &PortList::propertyPageRequested, this, [this] {
            // Index 1 is the property page, which buildAccountTab() adds after the connection
            // list.
            portPages->setCurrentIndex(1);
            PortNo->setFocus();
        });
        connect(ports, &PortList::showHostChanged, miShowHost, &QAction::setChecked);
        connect(ports, &PortList::connectionCountChanged, this, &TFrmRuvServer::showConnectionCount);
        miShowHost->setChecked(ports->showHost());
        refreshPortList();
        fillPropertyPage();
        showConnectionCount(ports->connectionCountText());
    }
    clockTick();
    buildTray();
}

void TFrmRuvServer::sizeConnectionColumns()
{
    // Wide enough for the title and for the longest value a column takes, at
    // the font in use, so that "活动时间" is in sight without scrolling.
    const QString samples[ConnectionListModel::ColumnCount] = {
        QStringLiteral("65535"), QStringLiteral("255.255.255.255"), ListenerTexts::NotShown,
        QStringLiteral("2026-12-31 23:59:59")};
    const QFontMetrics fm(ConnectionList->font());
    const int padding = 2 * fm.horizontalAdvance(u'M');
    QHeaderView* header = ConnectionList->horizontalHeader();
    // Starts with the space the columns cannot use: the frame on both sides and the vertical
    // scroll bar.
    int total = 2 * ConnectionList->frameWidth() + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < ConnectionListModel::ColumnCount; ++c) {
        // The widest of three wins. With a preset of 100, a title needing 80 and a sample of 120
        // plus 20 padding, the column becomes 140 wide.
        const int width = std::max({ConnectionListModel::columnWidth(c), header->sectionSizeHint(c),
                                fm.horizontalAdvance(samples[c]) + padding});
        ConnectionList->setColumnWidth(c, width);
        total += width;
    }
    header->setStretchLastSection(true);
    // The window opens wide enough for the whole list.
    ConnectionList->setMinimumWidth(total);
}

void TFrmRuvServer::buildTray()
{
    // Does nothing where the desktop has no notification area, or when the icon already exists.
    if (!m_trayAvailable || m_tray)
        return;
    m_tray = new QSystemTrayIcon(windowIcon(), this);
    m_tray->setToolTip(windowTitle());
    m_tray->setContextMenu(trayMenu);
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::DoubleClick)
            showFromTray();
    });
    m_tray->show();
}

void TFrmRuvServer::showFromTray()
{
    // A hidden window comes back modal (the operator deals with it before
    // anything else of the program); a visible one is only brought forward.
    if (!isVisible())
        setWindowModality(Qt::ApplicationModal);
    // Also brings back a minimised window. The modality set above takes effect with this call,
    // since Qt applies it when a window is shown.
    showNormal();
    raise();
    activateWindow();
}

void TFrmRuvServer::refreshPortList()
{
    class PortList* ports = m_core.ports();
    if (!ports)
        return;
    // Rebuilt from scratch each time, so the rows keep the order of the port list and a row number
    // can serve as the port's index.
    PortList->clear();
    PortList->addItems(ports->portTexts());
    PortList->setCurrentRow(ports->selectedIndex());
}

void TFrmRuvServer::fillPropertyPage()
{
    class PortList* ports = m_core.ports();
    if (!ports)
        return;
    const PortPage& page = ports->page();
    // Each setValue() emits valueChanged, which leads to pushPropertyPage(). Without the flag,
    // changing PortNo from 211 to 212 would at once push port 212 together with the thread size
    // and timeout of the port shown before.
    m_fillingPage = true;
    PortNo->setValue(page.portNo.toInt());
    ThreadSize->setValue(page.threadSize.toInt());
    Timeout->setValue(page.timeout.toInt());
    InterceptGUID->setText(page.interceptGuid);
    limitsLabel->setText(page.limits);
    // With no page to edit the fields are greyed out, and pushPropertyPage() tests the same
    // enabled value.
    for (QWidget* w : std::initializer_list<QWidget*>{PortNo, ThreadSize, Timeout, InterceptGUID})
        w->setEnabled(page.enabled);
    m_fillingPage = false;
}

void TFrmRuvServer::pushPropertyPage()
{
    class PortList* ports = m_core.ports();
    if (m_fillingPage || !ports || !ports->page().enabled)
        return;
    // Starts from a copy of the present page, so members without an input field, such as limits,
    // keep their values.
    PortPage page = ports->page();
    page.portNo = QString::number(PortNo->value());
    page.threadSize = QString::number(ThreadSize->value());
    page.timeout = QString::number(Timeout->value());
    page.interceptGuid = InterceptGUID->text();
    ports->setPage(page);
}

void TFrmRuvServer::showConnectionCount(const QString& text)
{
    // While paused the panel keeps the pause text; the clock puts the count back.
    if (m_core.selectedPortOpen())
        setStatus(CountPanel, text);
}

// Takes the 1-based panel number; one outside 1 to 4 is ignored.
void TFrmRuvServer::setStatus(int panel, const QString& text)
{
    if (panel >= 1 && panel <= 4)
        m_panels[panel - 1]->setText(text);
}

QString TFrmRuvServer::statusText(int panel) const
{
    return panel >= 1 && panel <= 4 ? m_panels[panel - 1]->text() : QString();
}

void TFrmRuvServer::clockTick(const QDateTime& now)
{
    // Only the clock text depends on the time passed in; the count is read from the current state.
    setStatus(ClockPanel, DateText::chineseClock(now));
    // The count is read from the connection list each time: the changes it
    // hears of while paused are not shown, and a pause shorter than a tick
    // leaves the panel with the count from before it.
    setStatus(CountPanel, m_core.selectedPortOpen() ? m_core.ports()->connectionCountText() : HubTexts::PausedText);
}

void TFrmRuvServer::togglePauseService()
{
    guarded([&] {
        // The menu text tells which action is next. Closing always switches it to the start text,
        // but it goes back only when the port has really opened.
        if (miPause->text() == HubTexts::PauseService) {
            m_core.closeSelectedPort();
            miPause->setText(HubTexts::StartService);
        } else if (m_core.openSelectedPort()) {
            // A port that cannot open (logged) leaves "启动服务" for another try.
            miPause->setText(HubTexts::PauseService);
        }
    });
    clockTick();
}

void TFrmRuvServer::exitFromMenu()
{
    // Tells closeEvent() that this close is meant to end the program rather than to hide the
    // window.
    m_closingFromMenu = true;
    close();   // a hidden window gets its close event too
}

void TFrmRuvServer::closeEvent(QCloseEvent* event)
{
    const bool fromMenu = m_closingFromMenu;
    // Cleared before the question is asked, so an exit the operator declines does not turn the
    // next ordinary close into an exit.
    m_closingFromMenu = false;
    // Without a notification area there is nothing to hide into: every close
    // ends the program, so it asks first like "退出系统" does.
    const bool ends = fromMenu || !m_trayAvailable;
    // Starts as true, so if the question itself throws, the failure is logged and the window can
    // still be closed.
    bool mayClose = true;
    guarded([&] { mayClose = !ends || m_core.confirmExitWithConnections(m_confirm); });
    if (!mayClose) {
        event->ignore();
        return;
    }
    m_core.savePortSettings();
    event->accept();
    // Runs on each accepted close, including one that only hides the window; a later close on the
    // same day replaces that day's copy.
    m_core.makeDailyCopy();
    // Closing the shown window puts it back into the notification area; "退出系统",
    // or a desktop without one, ends the program.
    if (ends)
        m_quit();
}

namespace {
// Maintenance messages reach the operator the way the window's own do.
class WindowMessages : public MessageSink {
public:
    // Notices and warnings both end in the one function given here, so they look alike to the
    // operator.
    explicit WindowMessages(std::function<void(const QString&)> show) : m_show(std::move(show)) {}
    void inform(const QString& text) override { m_show(text); }
    void warn(const QString& text) override { m_show(text); }

private:
    std::function<void(const QString&)> m_show;
};
} // namespace

void TFrmRuvServer::runMaintenance(Maintenance m)
{
    guarded([&] {
        // The host takes plain pointers to these adapters, so they are declared before the actions
        // object and outlive it.
        PortListControl listeners(m_core);
        HubMainConnection connection(m_core);
        WindowMessages messages(m_inform);
        BackupFileDialogs files(this);
        ProgressDialogWork work(this);
        MaintenanceActions::Host host;
        host.listeners = &listeners;
        host.mainConnection = &connection;
        // While a dialog is open the flag makes timersMayRun() false, which holds back the
        // registration schedule.
        host.setDialogOpen = [this](bool open) { m_core.setDialogOpen(open); };
        MaintenanceActions actions(m_core.programFolder(), host, messages, files, work, this);
        switch (m) {
        case Maintenance::BranchRights:
            actions.branchRights();
            break;
        case Maintenance::Backup:
            actions.backup();
            break;
        case Maintenance::Restore:
            actions.restore();
            break;
        case Maintenance::ClearData:
            actions.clearData();
            break;
        case Maintenance::Repair:
            actions.repair();
            break;
        }
    });
    // The flag must never stay set after a failure.
    m_core.setDialogOpen(false);
    clockTick();
}

void TFrmRuvServer::openAccountSets()
{
    // No desk works on the server while sets are created, restored or rebuilt.
    const bool wasOpen = m_core.selectedPortOpen();
    if (wasOpen)
        m_core.closeSelectedPort();
    m_core.setDialogOpen(true);
    AccountSetPrompts prompts = AccountSetPrompts::standard();
    // Posted to the event loop, so the window is not closed from inside the manager's own
    // callback.
    prompts.quit = [this] { QTimer::singleShot(0, this, &TFrmRuvServer::exitFromMenu); };
    AccountSetEntries::openManager(m_core.programFolder(), prompts, this);
    m_core.setDialogOpen(false);
    if (!m_core.selectedPortOpen())
        guarded([&] { m_core.openSelectedPort(); });
    clockTick();
}

void TFrmRuvServer::openBillNumbers()
{
    AccountSetEntries::openBillNumbers(m_core.programFolder(), AccountSetPrompts::standard(), this);
}

void TFrmRuvServer::openHelp()
{
    const QString help = ProgramFolder::file(QStringLiteral("iphlp.chm"));
    // A missing file and a missing viewer get different messages, so the operator knows which of
    // the two to provide.
    if (!QFile::exists(help)) {
        m_inform(HubTexts::NoHelpFile.arg(QDir::toNativeSeparators(help)));
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(help)))
        m_inform(HubTexts::NoViewer.arg(QDir::toNativeSeparators(help)));
}

void TFrmRuvServer::openWebsite()
{
    // Missing branding gives an empty address, which takes the same path as one that is not a web
    // address.
    const QString address = m_core.branding() ? m_core.branding()->http.trimmed() : QString();
    // Only web addresses are handed to the browser, never a file or a program.
    if (!isWebAddress(address)) {
        m_inform(HubTexts::NoWebsite);
        // The operator has already been told; the exception carries the rejected address to
        // guarded() in the menu handler, which logs it.
        throw std::runtime_error(QStringLiteral("Not a web address: %1").arg(address).toStdString());
    }
    if (!QDesktopServices::openUrl(QUrl(address)))
        m_inform(HubTexts::NoBrowser.arg(address));
}

void TFrmRuvServer::showAbout()
{
    // Without branding the box still opens, with a default-made Branding in its place.
    TFrmAbout about(m_core.branding().value_or(Branding{}), this);
    about.exec();
}

void TFrmRuvServer::setAutoStart(bool on)
{
    // Passes the path of the running executable, so after the program is moved the entry has to be
    // set again.
    Autostart::setEnabled(on, QCoreApplication::applicationFilePath(), m_core.programFolder());
}
