/*
 * Sends one text to the ticked contacts, one after another, with a preview, a progress bar and a
 * log. The list comes from MClient through the model. SendClick copies its row ids, reads each
 * contact again from the database when its turn comes, hands the message to the modem layer and
 * waits in a nested event loop. onResult logs the result and clears m_waiting, which is how
 * SendClick tells a result from a timeout. While m_main.sending() is set, a second send and
 * closing the window are refused.
 */
#include "FrmSend.h"

#include "ContactModel.h"
#include "FrMian.h"
#include "FrmADDNum.h"
#include "FrmFastSMS.h"
#include "SendLog.h"
#include "SmsContacts.h"
#include "SmsPdu.h"
#include "SmsUi.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <limits>

TFrmSend::TFrmSend(TFrMian& main, QWidget* parent)
    : QWidget(parent, Qt::Window)
    , m_main(main)
{
    setWindowTitle(QStringLiteral("短信发送"));
    // Closing destroys the window, so it has to be created with new. SendClick watches it through
    // a QPointer for the same reason.
    setAttribute(Qt::WA_DeleteOnClose);

    model = new ContactModel(main.ConLocal, SmsContacts::SendTable,
                             {ContactModel::ColCType, ContactModel::ColCName, ContactModel::ColCSex, ContactModel::ColCTel,
                              ContactModel::ColRemark, ContactModel::ColSel},
                             this);
    auto* listGroup = new QGroupBox(QStringLiteral("短信接收者"));
    auto* lg = new QVBoxLayout(listGroup);
    grid = new QTableView;
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setAlternatingRowColors(true);
    grid->verticalHeader()->setDefaultSectionSize(22);
    lg->addWidget(grid);
    // With the list, not the message panel: it stays usable during a send.
    RBAll = new QCheckBox(QStringLiteral("全选"));
    lg->addWidget(RBAll);
    // The filter panel exists but is never shown.
    auto* filter = new QWidget;
    filter->setObjectName(QStringLiteral("发送短信过联系人滤过滤"));
    auto* fl = new QHBoxLayout(filter);
    cbType = new QComboBox;
    edTel = new QLineEdit;
    fl->addWidget(cbType);
    fl->addWidget(edTel);
    fl->addWidget(new QPushButton(QStringLiteral("添加到列表")));
    filter->hide();
    lg->addWidget(filter);

    smsGroup = new QGroupBox(QStringLiteral("短信内容"));
    auto* sg = new QVBoxLayout(smsGroup);
    SMS = new QPlainTextEdit;
    SMS->setObjectName(QStringLiteral("SMS"));
    sg->addWidget(SMS);
    auto* checks = new QHBoxLayout;
    RBCH = new QCheckBox(QStringLiteral("短信加入称呼"));
    checks->addWidget(RBCH);
    checks->addStretch();
    sg->addLayout(checks);

    btnSend = new QPushButton(QStringLiteral("短信发送"));
    btnPreview = new QPushButton(QStringLiteral("预览短信内容"));
    btnImport = new QPushButton(QStringLiteral("导入联系人"));
    btnDelete = new QPushButton(QStringLiteral("删除联系人"));
    btnClear = new QPushButton(QStringLiteral("清空列表"));
    btnTemplate = new QPushButton(QStringLiteral("插入祝福语"));
    btnClearText = new QPushButton(QStringLiteral("清除祝福语"));
    btnClearLog = new QPushButton(QStringLiteral("清除日志"));
    btnClose = new QPushButton(QStringLiteral("关闭"));
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {btnSend, btnPreview, btnImport, btnDelete, btnClear, btnTemplate, btnClearText, btnClearLog})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(btnClose);
    sg->addLayout(buttons);

    lowerPages = new QTabWidget;
    preview = new QPlainTextEdit;
    preview->setReadOnly(true);
    ListViewLog = new QTreeWidget;
    ListViewLog->setRootIsDecorated(false);
    ListViewLog->setHeaderLabels({QStringLiteral("号码"), QStringLiteral("发送状态")});
    ListViewLog->header()->resizeSection(0, 120);
    ListViewLog->header()->resizeSection(1, 100);
    lowerPages->addTab(preview, QStringLiteral("短信内容"));
    lowerPages->addTab(ListViewLog, QStringLiteral("发送日志"));
    gauge = new QProgressBar;
    gauge->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(listGroup, 3);
    layout->addWidget(smsGroup, 2);
    layout->addWidget(lowerPages, 2);
    layout->addWidget(gauge);

    // Wraps a member function so that a click runs it inside SmsUi::Guard. The handlers that work
    // on the database or the modem are connected this way; the two buttons that clear a widget
    // call its Qt slot directly.
    auto guarded = [this](void (TFrmSend::*fn)()) {
        return [this, fn] { SmsUi::Guard(this, [this, fn] { (this->*fn)(); }); };
    };
    connect(btnSend, &QPushButton::clicked, this, guarded(&TFrmSend::SendClick));
    connect(btnPreview, &QPushButton::clicked, this, guarded(&TFrmSend::PreviewClick));
    connect(btnImport, &QPushButton::clicked, this, guarded(&TFrmSend::ImportClick));
    connect(btnDelete, &QPushButton::clicked, this, guarded(&TFrmSend::DeleteClick));
    connect(btnClear, &QPushButton::clicked, this, guarded(&TFrmSend::ClearListClick));
    connect(btnTemplate, &QPushButton::clicked, this, guarded(&TFrmSend::TemplateClick));
    connect(btnClearText, &QPushButton::clicked, SMS, &QPlainTextEdit::clear);
    connect(btnClearLog, &QPushButton::clicked, ListViewLog, &QTreeWidget::clear);
    connect(btnClose, &QPushButton::clicked, this, [this] {
        if (!m_main.sending())
            close();
    });
    connect(RBAll, &QCheckBox::clicked, this, guarded(&TFrmSend::SelectAllClick));
    connect(RBCH, &QCheckBox::toggled, this, [this] { preview->setPlainText(BuildMessageText()); });
    connect(SMS, &QPlainTextEdit::textChanged, this, &TFrmSend::SMSChange);
    // The log follows the main window's signal, so a result emitted while this window exists is
    // shown, and the same slot ends the wait of SendClick.
    connect(&main, &TFrMian::sendResult, this, &TFrmSend::onResult);
    connect(&main, &TFrMian::lateResult, this, &TFrmSend::onLateResult);

    // The list gets its current row first, because SMSChange builds the first preview from that
    // row.
    reloadList();
    m_waiting = false;
    LoadContactTypes();
    SMSChange();
}

TFrmSend::~TFrmSend() = default;

// The maximized flag is added to the current state on each show, which leaves the other state
// flags as they are.
void TFrmSend::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Catches closing by the title bar too; btnClose tests the same flag before it calls close().
void TFrmSend::closeEvent(QCloseEvent* e)
{
    // A send under way keeps its window: the loop lives in it.
    if (m_main.sending()) {
        e->ignore();
        return;
    }
    QWidget::closeEvent(e);
}

// Reads the list again and makes its first row current, so the place in the list is lost.
// DeleteClick reloads the model itself to stay near the deleted row.
void TFrmSend::reloadList()
{
    model->reload();
    if (model->count() > 0)
        grid->setCurrentIndex(model->index(0, 0));
}

// Without a current row it asks for row 0, so the preview shows the first contact's message. The
// pointer comes from the model: use it before the next reload.
const Contact* TFrmSend::currentContact() const
{
    const QModelIndex i = grid->currentIndex();
    return model->contact(i.isValid() ? i.row() : 0);
}

QString TFrmSend::BuildMessageText() const
{
    return SmsContacts::BuildMessageText(currentContact(), RBCH->isChecked(), SMS->toPlainText());
}

// The counter measures the typed text alone. A salutation shows up in the preview but is not
// counted.
void TFrmSend::SMSChange()
{
    smsGroup->setTitle(SmsContacts::CounterCaption(SMS->toPlainText()));
    preview->setPlainText(BuildMessageText());
}

// Rebuilds the text for the row that is current now. Moving through the list does not do this,
// since no signal of the grid is connected.
void TFrmSend::PreviewClick()
{
    lowerPages->setCurrentWidget(preview);
    preview->setPlainText(BuildMessageText());
}

// Clears the box first, so with a closed database it ends up empty rather than stale.
void TFrmSend::LoadContactTypes()
{
    cbType->clear();
    if (m_main.ConLocal.isOpen())
        cbType->addItems(SmsContacts::ContactTypes(m_main.ConLocal));
}

void TFrmSend::SelectAllClick()
{
    // The send loop walks its own list of keys: returning to the first
    // contact here never makes it start again.
    grid->setUpdatesEnabled(false);
    // Writes the tick to the whole table. A running send sees it too, for the contacts it has not
    // reached, because it reads isSel from the database one contact at a time.
    SmsContacts::SetAllSelected(m_main.ConLocal, RBAll->isChecked());
    reloadList();
    grid->setUpdatesEnabled(true);
}

void TFrmSend::ImportClick()
{
    TFrmADDNum dlg(m_main, this);
    SmsUi::RunDialog(dlg);
    // Reloads however the dialog ended, since rows may have been added before it was closed; new
    // rows can also bring new contact types.
    reloadList();
    LoadContactTypes();
}

void TFrmSend::DeleteClick()
{
    const QModelIndex i = grid->currentIndex();
    // Row -1 stands for no current row here, unlike the row 0 of currentContact: nothing may be
    // deleted that the user did not pick.
    const Contact* c = model->contact(i.isValid() ? i.row() : -1);
    if (!c)
        return;
    const int row = i.row();
    SmsContacts::Delete(m_main.ConLocal, SmsContacts::SendTable, c->key);
    model->reload();
    // The row after the deleted one moves up into its place and becomes current. After deleting
    // row 4 of 5, min(4, 3) gives row 3, the new last one.
    if (model->count() > 0)
        grid->setCurrentIndex(model->index(std::min(row, model->count() - 1), 0));
}

// Empties MClient, ticked or not. The do-not-send list is left alone.
void TFrmSend::ClearListClick()
{
    SmsContacts::DeleteAll(m_main.ConLocal, SmsContacts::SendTable);
    reloadList();
}

void TFrmSend::TemplateClick()
{
    TFrmFastSMS dlg(this);
    SmsUi::RunDialog(dlg);
    // A null string means that nothing was chosen and keeps the text. Anything else replaces the
    // whole text, and the change runs SMSChange.
    if (!dlg.chosen().isNull())
        SMS->setPlainText(dlg.chosen());
}

// The tree owns the new entry through its constructor. Clearing m_waiting tells SendClick that the
// result is in, even when this runs inside SendTextMessage.
void TFrmSend::onResult(const QString& phone, const QString& status)
{
    new QTreeWidgetItem(ListViewLog, {phone, status});
    m_waiting = false;
}

namespace {
// The list entry of a message the window gave up on: AbandonResult's number.
constexpr int AbandonedRole = Qt::UserRole + 1;
}

// Corrects the entry of an abandoned message once its result arrives after all. An entry without a
// stored number reads as 0, so the match relies on numbers other than 0. If the log was cleared
// meanwhile, nothing is found and nothing changes.
void TFrmSend::onLateResult(int abandoned, const QString& status)
{
    for (int i = ListViewLog->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem* item = ListViewLog->topLevelItem(i);
        if (item->data(0, AbandonedRole).toInt() == abandoned) {
            item->setText(1, status);
            return;
        }
    }
}

// Milliseconds to wait for one message. After setResultLimit(1000, 500) a text of 3 parts gets
// 1000 * 3 + 500 = 3500. The product is formed in 64 bits and capped, because the timer takes an
// int.
int TFrmSend::resultLimitMs(const QString& text) const
{
    const qint64 perPart = m_perPartMs >= 0 ? m_perPartMs : m_main.Corvane1->partLimitMs();
    const qint64 limit = perPart * SmsPdu::partCount(text) + m_marginMs;
    return int(std::min<qint64>(limit, std::numeric_limits<int>::max()));
}

// Text and salutation choice are read once at the start, so the whole run uses the same ones. The
// calls that process events let other handlers run in between, which is why state is checked again
// after them.
void TFrmSend::SendClick()
{
    const QString memo = SMS->toPlainText();
    if (memo.isEmpty())
        return;
    if (!m_main.modemConnected()) {
        SmsUi::ShowMessage(this, QStringLiteral("设备连接失败，不可以发送短信！"));
        return;
    }
    if (m_main.sending())
        return;
    // Set before any event can be processed, so that a second click finds sending() true.
    // Disabling smsGroup also blocks the import, delete and close buttons inside it.
    m_main.setSending(true);
    btnSend->setEnabled(false);
    smsGroup->setEnabled(false);
    const bool salutation = RBCH->isChecked();
    // Row ids rather than pointers or row numbers: ticking all reloads the model during the run,
    // while an id still finds its contact or finds nothing.
    std::vector<qint64> keys;
    keys.reserve(size_t(model->count()));
    for (int i = 0; i < model->count(); ++i)
        keys.push_back(model->contact(i)->key);
    if (!keys.empty())
        grid->setCurrentIndex(model->index(0, 0));
    gauge->setRange(0, int(keys.size()));
    gauge->setValue(0);
    gauge->show();
    QPointer<TFrmSend> self(this);
    // Runs on every way out, exceptions included, and after the closing message below. The
    // QPointer check keeps it from touching widgets of a destroyed window.
    const auto restore = qScopeGuard([this, self] {
        if (!self)
            return;
        gauge->hide();
        m_main.setSending(false);
        btnSend->setEnabled(true);
        smsGroup->setEnabled(true);
    });

    for (qint64 key : keys) {
        // Read when reached: a contact deleted or unticked meanwhile is
        // skipped, and so is one whose number is on the do-not-send list.
        const std::optional<Contact> c = SmsContacts::Find(m_main.ConLocal, key);
        if (c && c->isSel && !SmsContacts::IsDoNotSend(m_main.ConLocal, c->CTel)) {
            const QString text = SmsContacts::BuildMessageText(&*c, salutation, memo);
            if (!text.isEmpty()) {
                // Has to be set before the call: a result delivered during SendTextMessage clears
                // it again, and the loop below is then skipped instead of waiting for a signal
                // already gone.
                m_waiting = true;
                m_main.Corvane1->SendTextMessage(c->CTel, text, 0);
                QEventLoop loop;
                QTimer limit;
                limit.setSingleShot(true);
                connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
                // Queued, so the loop is told to quit only after onResult has handled the same
                // signal and cleared m_waiting.
                auto quitOnResult = connect(&m_main, &TFrMian::sendResult, &loop, &QEventLoop::quit, Qt::QueuedConnection);
                limit.start(resultLimitMs(text));
                if (m_waiting)
                    loop.exec();
                disconnect(quitOnResult);
                // Still set means that the timer ended the loop and not a result.
                if (m_waiting) {
                    // No result in time: failed for now; a late result still counts once.
                    const int abandoned = m_main.AbandonResult(c->CTel, text);
                    // The last entry in the log at this point takes the number by which
                    // onLateResult finds it again.
                    if (QTreeWidgetItem* entry = ListViewLog->topLevelItem(ListViewLog->topLevelItemCount() - 1))
                        entry->setData(0, AbandonedRole, abandoned);
                    m_waiting = false;
                }
            }
        }
        // Skipped contacts count as well, so the bar reaches its end whatever was sent.
        gauge->setValue(gauge->value() + 1);
        // Keeps the windows responsive through a stretch of skipped contacts, where no event loop
        // runs.
        QApplication::processEvents();
    }
    // A modem lost during the run failed every contact after it at once (each
    // logged 失败); the operator is told why the run stopped.
    if (self && !m_main.modemConnected())
        SmsUi::ShowMessage(this, QStringLiteral("设备连接中断，发送已停止，未发送的短信记为失败！") + u'\n'
                                     + m_main.Corvane1->lastError());
}
