/*
 * Builds the chain server page and turns its clicks into calls on the shared branch transfer.
 * Account edits are mirrored into the transfer as they change, while log lines, log clearing and
 * gauge steps come back as signals that update the memo and the progress bar. Click handlers do
 * their work inside one wrapper that logs exceptions, so the state they changed beforehand can be
 * restored after it. The running and paused flags live in the transfer, and the windows opened
 * here set them to hold off other work while they are open.
 */
#include "ChainServerPage.h"

#include "ErrorLog.h"
#include "TFrmSet.h"
#include "TFrmSetTime.h"
#include "TFrmFDStore.h"
#include "TFrmimg.h"

#include <QAction>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Runs a handler's body and writes a std::exception to the error log instead of letting it leave
// the slot, since Qt does not support exceptions passing through its event loop. The caller
// continues normally after a failure, which the handlers rely on to re-enable buttons and reset
// flags. The operator sees no message from here.
void guarded(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        ErrorLog::errorLog(QStringLiteral("FDServer")).write(QString::fromUtf8(e.what()));
    }
}
} // namespace

ChainServerPage::ChainServerPage(BranchTransfer& transfer, QWidget* parent)
    : QWidget(parent)
    , m_transfer(transfer)
{
    setObjectName(QStringLiteral("ChainServerTab"));
    // Default runner: a plain modal exec(). The handlers open their windows through it and ignore
    // the result, so a replacement only has to return.
    m_run = [](QDialog& d) { return d.exec(); };

    accountGroup = new QGroupBox(QStringLiteral("【服务器账号】"), this);
    edtServerCompany = new QLineEdit(accountGroup);
    edtServerAccount = new QLineEdit(accountGroup);
    edtServerPWD = new QLineEdit(accountGroup);
    edtServerPWD->setEchoMode(QLineEdit::Password);
    edtServerPort = new QLineEdit(QStringLiteral("211"), accountGroup);
    sbtServer = new QPushButton(QStringLiteral("登陆"), accountGroup);
    bsSkinButton3 = new QPushButton(QStringLiteral("传输设置"), accountGroup);
    auto* form = new QFormLayout(accountGroup);
    form->addRow(QStringLiteral("公司"), edtServerCompany);
    form->addRow(QStringLiteral("账号"), edtServerAccount);
    form->addRow(QStringLiteral("密码"), edtServerPWD);
    form->addRow(QStringLiteral("端口"), edtServerPort);
    auto* accountButtons = new QHBoxLayout;
    accountButtons->addWidget(sbtServer);
    accountButtons->addWidget(bsSkinButton3);
    form->addRow(accountButtons);

    innerPages = new QTabWidget(this);
    auto* logPage = new QWidget(innerPages);
    auto* logGroup = new QGroupBox(QStringLiteral("日志记录"), logPage);
    bsSkinGauge1 = new QProgressBar(logGroup);
    bsSkinMemo1 = new QPlainTextEdit(logGroup);
    bsSkinMemo1->setReadOnly(true);
    bsSkinMemo1->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* clearLog = new QAction(QStringLiteral("清除事件日志"), bsSkinMemo1);
    bsSkinMemo1->addAction(clearLog);
    auto* logLayout = new QVBoxLayout(logGroup);
    logLayout->addWidget(bsSkinGauge1);
    logLayout->addWidget(bsSkinMemo1);
    (new QVBoxLayout(logPage))->addWidget(logGroup);
    innerPages->addTab(logPage, QStringLiteral("【传输记录】"));

    auto* actionPage = new QWidget(innerPages);
    auto* grid = new QGridLayout(actionPage);
    const std::pair<TransferButton, QString> buttons[] = {
        {TransferButton::Base, QStringLiteral("下载基础数据")},
        {TransferButton::MemberHistory, QStringLiteral("下载会员历史")},
        {TransferButton::DeliveryDown, QStringLiteral("下载配送数据")},
        {TransferButton::DeliveryUp, QStringLiteral("上传配送数据")},
        {TransferButton::SalesUp, QStringLiteral("上传销售数据")},
        {TransferButton::StockUp, QStringLiteral("上传库存数据")},
    };
    int i = 0;
    for (const auto& [b, caption] : buttons) {
        // The enum value is the index into the six-entry array, so a new button needs both a value
        // within range and a larger array.
        m_buttons[int(b)] = new QPushButton(caption, actionPage);
        // Three buttons to a row: i = 4 gives row 1, column 1. Six buttons fill rows 0 and 1,
        // which is why the three further buttons are placed in row 2.
        grid->addWidget(m_buttons[int(b)], i / 3, i % 3);
        // A named copy for the lambda to capture by value: the button table is local to the
        // constructor, and the click arrives long after it is gone.
        const TransferButton which = b;
        connect(m_buttons[int(b)], &QPushButton::clicked, this, [this, which] { transferClick(which); });
        ++i;
    }
    imageButton = new QPushButton(QStringLiteral("下载图片(手工)"), actionPage);
    stockQueryButton = new QPushButton(QStringLiteral("查询各店库存"), actionPage);
    timesButton = new QPushButton(QStringLiteral("传输时间"), actionPage);
    grid->addWidget(imageButton, 2, 0);
    grid->addWidget(stockQueryButton, 2, 1);
    grid->addWidget(timesButton, 2, 2);
    innerPages->addTab(actionPage, QStringLiteral("【传输操作】"));

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(accountGroup);
    layout->addWidget(innerPages, 1);

    // The transfer reads the account from these edits.
    for (QLineEdit* e : {edtServerCompany, edtServerAccount, edtServerPWD, edtServerPort})
        connect(e, &QLineEdit::textChanged, this, [this] {
            m_transfer.chainAccount() = {edtServerCompany->text(), edtServerAccount->text(), edtServerPWD->text(),
                                         edtServerPort->text()};
        });
    connect(sbtServer, &QPushButton::clicked, this, &ChainServerPage::loginClick);
    connect(bsSkinButton3, &QPushButton::clicked, this, &ChainServerPage::settingsClick);
    connect(timesButton, &QPushButton::clicked, this, &ChainServerPage::timesClick);
    connect(imageButton, &QPushButton::clicked, this, &ChainServerPage::imageClick);
    connect(stockQueryButton, &QPushButton::clicked, this, &ChainServerPage::stockQueryClick);
    connect(clearLog, &QAction::triggered, this, [this] { m_transfer.clearLog(); });
    connect(&m_transfer, &BranchTransfer::logged, bsSkinMemo1, &QPlainTextEdit::appendPlainText);
    connect(&m_transfer, &BranchTransfer::logCleared, bsSkinMemo1, &QPlainTextEdit::clear);
    connect(&m_transfer, &BranchTransfer::gaugeChanged, this, [this](int value, int maximum) {
        // The maximum is kept at 1 or more because QProgressBar shows a moving busy bar when its
        // range is 0 to 0; an empty gauge (0, 0) thus appears as 0 of 1. The value is capped as
        // well, since the bar ignores values beyond its maximum: 7 of 5 is shown as 5. The maximum
        // has to be set first so that the new value fits.
        bsSkinGauge1->setMaximum(std::max(maximum, 1));
        bsSkinGauge1->setValue(std::min(value, std::max(maximum, 1)));
    });
}

void ChainServerPage::clearAccountEdits()
{
    edtServerCompany->clear();
    edtServerAccount->clear();
    edtServerPWD->clear();
    // Clearing an edit that is already empty emits no textChanged, so the account is also set
    // directly. The port is not cleared and is carried over.
    m_transfer.chainAccount() = {{}, {}, {}, edtServerPort->text()};
}

void ChainServerPage::showLogPage() { innerPages->setCurrentIndex(0); }

void ChainServerPage::loginClick()
{
    // Disabled until the login attempt ends, so a second click cannot start another one meanwhile.
    // The wrapper returns after a logged failure too, so the button comes back.
    sbtServer->setEnabled(false);
    guarded([this] {
        m_transfer.saveChainAccount({edtServerCompany->text(), edtServerAccount->text(), edtServerPWD->text(),
                                     edtServerPort->text()});
    });
    sbtServer->setEnabled(true);
}

void ChainServerPage::settingsClick()
{
    guarded([this] {
        TFrmSet w(m_transfer, this);
        m_run(w);
    });
}

void ChainServerPage::timesClick()
{
    if (m_transfer.running()) {
        m_transfer.showMessage(TransferTexts::Busy);
        return;
    }
    // Held while the window is open, so that handlers testing the flag, such as the picture
    // download, answer with the busy message. The check above ensures that the reset at the end
    // does not clear a flag set by another transfer.
    m_transfer.setRunning(true);
    guarded([this] {
        TFrmSetTime w(m_transfer.config(), this);
        m_run(w);
    });
    m_transfer.setRunning(false);
}

void ChainServerPage::transferClick(TransferButton b)
{
    guarded([&] {
        // The callback picks the inner tab: true shows the log (index 0), false the buttons (index
        // 1).
        pressTransferButton(m_transfer, b, [this](bool log) { innerPages->setCurrentIndex(log ? 0 : 1); });
    });
    // Read after the attempt, whether it succeeded or was logged as failed, since the transfer
    // holds the current caption.
    accountGroup->setTitle(m_transfer.groupCaption());
}

void ChainServerPage::imageClick()
{
    if (m_transfer.running()) {
        m_transfer.showMessage(QStringLiteral("系统正在数据转中....."));
        return;
    }
    guarded([this] {
        if (!m_transfer.connectHeadquarters())
            return;
        // The table-driven downloads wait while the pictures come down.
        m_transfer.setPaused(true);
        TFrmimg w(m_transfer, m_folder, this);
        m_run(w);
        m_transfer.setPaused(false);
    });
    // Repeats the reset for the case where the window throws and the line inside the wrapper is
    // skipped. It also runs after a refused connection.
    m_transfer.setPaused(false);
}

void ChainServerPage::stockQueryClick()
{
    guarded([this] {
        if (!m_transfer.connectHeadquarters())
            return;
        // Read after connecting, so what gets restored is the state the connection left. Restoring
        // the old value rather than false matters because a failed transfer leaves the flag set on
        // purpose.
        const bool was = m_transfer.running();
        m_transfer.setRunning(true);
        try {
            TFrmFDStore w(m_transfer, this);
            m_run(w);
        } catch (...) {
            // Restored before rethrowing, so the flag is right by the time the wrapper logs the
            // error.
            m_transfer.setRunning(was);
            throw;
        }
        m_transfer.setRunning(was);
    });
}
