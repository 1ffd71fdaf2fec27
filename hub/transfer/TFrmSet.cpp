/*
 * Builds the settings page, fills it from the stored TransferSettings and writes the edited values
 * back. Constructing the dialog pauses the transfer and destroying it resumes it, so the pause
 * follows the object's lifetime and not its visibility. save() stores the values first and then
 * makes the running transfer load them. Closing with the other button leaves both the stored and
 * the running settings as they were.
 */
#include "TFrmSet.h"

#include "BranchTransfer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// The range also limits what gets loaded: QSpinBox moves a value outside it to the nearest bound.
// With a maximum of 12, a stored 1 shows as 3 and a stored 20 as 12, and save() then writes the
// number shown.
QSpinBox* spin(QWidget* parent, const char* name, int max)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(3, max);
    s->setSingleStep(1);
    return s;
}
QCheckBox* box(QWidget* parent, const char* name, const QString& caption)
{
    auto* b = new QCheckBox(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

TFrmSet::TFrmSet(BranchTransfer& transfer, QWidget* owner)
    : QDialog(owner)
    , m_transfer(transfer)
{
    setObjectName(QStringLiteral("FrmSet"));
    setWindowTitle(QStringLiteral("系统设置"));
    // Default sink, a modal box; setMessageSink replaces it. The title is read when the message is
    // shown.
    m_message = [this](const QString& t) { QMessageBox::information(this, windowTitle(), t); };
    auto* pages = new QTabWidget(this);
    auto* page = new QWidget(pages);
    pages->addTab(page, QStringLiteral("自动传输设置"));
    const QString hours = QStringLiteral("每隔             小时下载一次");
    isBase = box(page, "isBase", QStringLiteral("基础资料"));
    BaseisOpen = box(page, "BaseisOpen", QStringLiteral("运行即下载"));
    BaseNum = spin(page, "BaseNum", 12);
    isVIP = box(page, "isVIP", QStringLiteral("会员历史"));
    VIPisOpen = box(page, "VIPisOpen", QStringLiteral("运行即下载"));
    VIPNum = spin(page, "VIPNum", 12);
    isSale = box(page, "isSale", QStringLiteral("销售数据"));
    // This row and StroeNum count minutes by their labels, hence the limit of 600 (10 hours); the
    // rows limited to 12 count hours.
    SaleNum = spin(page, "SaleNum", 600);
    isStore = box(page, "isStore", QStringLiteral("库存数量"));
    StroeNum = spin(page, "StroeNum", 600);
    isStock = box(page, "isStock", QStringLiteral("配送数据"));
    StockisOpen = box(page, "StockisOpen", QStringLiteral("运行即下载"));
    StockNum = spin(page, "StockNum", 12);
    isPS = box(page, "isPS", QStringLiteral("配送数据"));
    PSNum = spin(page, "PSNum", 12);
    iProt = new QSpinBox(page);
    iProt->setObjectName(QStringLiteral("iProt"));
    iProt->setRange(0, 65535);
    iProt->setVisible(false);
    auto* portLabel = new QLabel(QStringLiteral("连接端口"), page);
    portLabel->setVisible(false);

    auto* grid = new QGridLayout(page);
    // One entry per grid line, in display order. A null atStart marks a transfer without a
    // start-up switch, and the loop leaves column 1 empty for it.
    const struct {
        QCheckBox* on;
        QCheckBox* atStart;
        QSpinBox* period;
        QString label;
    } rows[] = {
        {isBase, BaseisOpen, BaseNum, hours},
        {isVIP, VIPisOpen, VIPNum, hours},
        {isSale, nullptr, SaleNum, QStringLiteral("分钟上传一次")},
        {isStore, nullptr, StroeNum, QStringLiteral("分钟上传一次")},
        {isStock, StockisOpen, StockNum, hours},
        {isPS, nullptr, PSNum, QStringLiteral("小时上传一次")},
    };
    int r = 0;
    for (const auto& row : rows) {
        grid->addWidget(row.on, r, 0);
        if (row.atStart)
            grid->addWidget(row.atStart, r, 1);
        grid->addWidget(row.period, r, 2);
        grid->addWidget(new QLabel(row.label, page), r, 3);
        ++r;
    }
    // After six rows r is 6, so the hidden port label and field take the line below them.
    grid->addWidget(portLabel, r, 0);
    grid->addWidget(iProt, r, 2);

    saveButton = new QPushButton(QStringLiteral("保存"), this);
    closeButton = new QPushButton(QStringLiteral("关闭"), this);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(closeButton);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages);
    layout->addLayout(buttons);
    connect(saveButton, &QPushButton::clicked, this, &TFrmSet::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);

    // Whoever adds a setting has to extend both this list and the one in save().
    const TransferSettings s = m_transfer.config().settings();
    isBase->setChecked(s.isBase);
    BaseisOpen->setChecked(s.BaseisOpen);
    BaseNum->setValue(s.BaseNum);
    isVIP->setChecked(s.isVIP);
    VIPisOpen->setChecked(s.VIPisOpen);
    VIPNum->setValue(s.VIPNum);
    isSale->setChecked(s.isSale);
    SaleNum->setValue(s.SaleNum);
    isStore->setChecked(s.isStore);
    StroeNum->setValue(s.StroeNum);
    isStock->setChecked(s.isStock);
    StockisOpen->setChecked(s.StockisOpen);
    StockNum->setValue(s.StockNum);
    isPS->setChecked(s.isPS);
    PSNum->setValue(s.PSNum);
    // The downloads wait while the settings are edited.
    m_transfer.setPaused(true);
}

// Runs after saving and cancelling alike. A dialog that is closed but kept alive still holds the
// pause.
TFrmSet::~TFrmSet() { m_transfer.setPaused(false); }

void TFrmSet::save()
{
    // Starts from a default struct, not from the stored settings, so a member not copied from a
    // widget would be passed on with its default.
    TransferSettings s;
    s.isBase = isBase->isChecked();
    s.BaseisOpen = BaseisOpen->isChecked();
    s.BaseNum = BaseNum->value();
    s.isVIP = isVIP->isChecked();
    s.VIPisOpen = VIPisOpen->isChecked();
    s.VIPNum = VIPNum->value();
    s.isSale = isSale->isChecked();
    s.SaleNum = SaleNum->value();
    s.isStore = isStore->isChecked();
    s.StroeNum = StroeNum->value();
    s.isStock = isStock->isChecked();
    s.StockisOpen = StockisOpen->isChecked();
    s.StockNum = StockNum->value();
    s.isPS = isPS->isChecked();
    s.PSNum = PSNum->value();
    m_transfer.config().saveSettings(s);
    // With the default sink this blocks until the box is dismissed; only then does the running
    // transfer load the values already stored above.
    m_message(QStringLiteral("保存成功！"));
    m_transfer.loadTransferSettings();
    accept();
}
