/*
 * Builds a batch of member cards in a client dataset and saves them together. Generate empties the
 * dataset, checks the shared settings and the numbering, and appends the new cards; the operator
 * may remove rows, and Save sends what is left through VIPCardBatch. While m_busy is set, a run or
 * a save is under way and the other actions return at once. While m_attempt is pending, a save has
 * had no answer, and the rows must stay as they are so that it can be sent again.
 */
#include "FrmBaseVIPCreate.h"

#include "CardValues.h"
#include "Captions.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "DataBinding.h"
#include "DeskApplication.h"
#include "FrmBaseVIPList.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "MoneyAttempt.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "WaitCursor.h"
#include "kit/DeskButtons.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableView>
#include <QVBoxLayout>

using DeskButtons::button;

namespace {

template <class W>
W* named(QWidget* parent, const char* name)
{
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QDoubleSpinBox* amount(QWidget* parent, const char* name, double value)
{
    auto* e = named<QDoubleSpinBox>(parent, name);
    // Range and decimals come before the value, because a QDoubleSpinBox clamps and rounds what
    // setValue gets, and its default maximum is 99.99.
    e->setRange(0, 99999999);
    e->setDecimals(2);
    e->setValue(value);
    return e;
}

QLabel* label(QWidget* parent, const char* name, const char* caption)
{
    auto* l = new QLabel(QString::fromUtf8(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TFrmBaseVIPCreate::TFrmBaseVIPCreate(QWidget* parent)
    : TFrmBase(parent)
    , m_tcd(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL1")))
    , m_attempt(std::make_unique<MoneyAttempt>())
{
    setObjectName(QStringLiteral("FrmBaseVIPCreate"));
    setWindowTitle(QStringLiteral("批量制卡"));
    m_tcd->setTableName(QStringLiteral("P_VIP"));
    m_tcd->setKeyField(QStringLiteral("Aut_ID"));

    auto* group = named<QGroupBox>(this, "bsSkinGroupBox1");
    group->setTitle(QStringLiteral("卡设置"));
    bsSkinComboBox1 = named<QComboBox>(group, "bsSkinComboBox1");
    Captions::setTag(bsSkinComboBox1, 888);
    Captions::setHint(bsSkinComboBox1, QStringLiteral("VIPtype"));
    bsSkinComboBox2 = named<QComboBox>(group, "bsSkinComboBox2");
    Captions::setTag(bsSkinComboBox2, 889);
    Captions::setHint(bsSkinComboBox2, TFrmBaseVIP::ClassListName());
    bsSkinComboBox3 = named<QComboBox>(group, "bsSkinComboBox3");
    Captions::setTag(bsSkinComboBox3, 888);
    Captions::setHint(bsSkinComboBox3, QStringLiteral("VIPStatus"));
    bsSkinComboBox4 = named<QComboBox>(group, "bsSkinComboBox4");
    Captions::setTag(bsSkinComboBox4, 888);
    Captions::setHint(bsSkinComboBox4, QStringLiteral("VIPUpgrade"));
    bsSkinNumericEdit1 = amount(group, "bsSkinNumericEdit1", CardValues::NewCardDiscount.toDouble());
    // The factor keeps the card editor's limits and its four decimals.
    bsSkinNumericEdit1->setDecimals(4);
    // Replaces the wide range that amount() gave; the new card factor of 1 set there lies within
    // these limits.
    bsSkinNumericEdit1->setRange(CardValues::MinDiscount.toDouble(), CardValues::MaxDiscount.toDouble());
    bsSkinNumericEdit2 = amount(group, "bsSkinNumericEdit2", 0.0);
    // Stays disabled until KindChanged finds the stored-value kind selected.
    bsSkinNumericEdit2->setEnabled(false);
    bsSkinNumericEdit3 = amount(group, "bsSkinNumericEdit3", 0.0);
    bsSkinCheckRadioBox1 = named<QCheckBox>(group, "bsSkinCheckRadioBox1");
    bsSkinCheckRadioBox1->setText(QStringLiteral("有效期"));
    bsSkinDateEdit1 = named<TDBDateEdit>(group, "bsSkinDateEdit1");
    // Starts without a date, so settings() leaves endDate alone until one is entered.
    bsSkinDateEdit1->Clear();
    auto* form = new QFormLayout(group);
    form->addRow(label(group, "bsSkinStdLabel1", "卡类型"), bsSkinComboBox1);
    form->addRow(label(group, "bsSkinStdLabel2", "会员等级"), bsSkinComboBox2);
    form->addRow(label(group, "bsSkinStdLabel3", "状态"), bsSkinComboBox3);
    form->addRow(label(group, "bsSkinStdLabel4", "升级"), bsSkinComboBox4);
    form->addRow(label(group, "bsSkinStdLabel5", "折扣"), bsSkinNumericEdit1);
    form->addRow(label(group, "bsSkinStdLabel6", "初始金额"), bsSkinNumericEdit2);
    form->addRow(label(group, "bsSkinStdLabel7", "购买次数"), bsSkinNumericEdit3);
    form->addRow(bsSkinCheckRadioBox1, bsSkinDateEdit1);

    auto* panel = named<QGroupBox>(this, "bsSkinPanel2");
    panel->setTitle(QStringLiteral("卡号"));
    bsSkinEdit1 = named<QLineEdit>(panel, "bsSkinEdit1");
    bsSkinEdit2 = named<QLineEdit>(panel, "bsSkinEdit2");
    bsSkinSpinEdit1 = named<QSpinBox>(panel, "bsSkinSpinEdit1");
    bsSkinSpinEdit1->setRange(0, 100000);
    bsSkinSpinEdit1->setValue(10);
    bsSkinCheckRadioBox2 = named<QCheckBox>(panel, "bsSkinCheckRadioBox2");
    bsSkinCheckRadioBox2->setText(QStringLiteral("卡号中不含"));
    bsSkinEdit3 = named<QLineEdit>(panel, "bsSkinEdit3");
    bsSkinEdit3->setText(QStringLiteral("4"));
    bsSkinEdit4 = named<QLineEdit>(panel, "bsSkinEdit4");
    bsSkinEdit4->setText(QStringLiteral("7"));
    bsSkinSpeedButton1 = button(panel, "bsSkinSpeedButton1", "生成卡号");
    Progress = named<QProgressBar>(panel, "Progress");
    Progress->setTextVisible(true);
    auto* numbering = new QFormLayout(panel);
    numbering->addRow(label(panel, "bsSkinStdLabel8", "前缀"), bsSkinEdit1);
    numbering->addRow(label(panel, "bsSkinStdLabel9", "起始号码"), bsSkinEdit2);
    numbering->addRow(label(panel, "bsSkinStdLabel10", "数量"), bsSkinSpinEdit1);
    auto* avoid = new QHBoxLayout;
    avoid->addWidget(bsSkinEdit3);
    avoid->addWidget(bsSkinEdit4);
    numbering->addRow(bsSkinCheckRadioBox2, avoid);
    numbering->addRow(bsSkinSpeedButton1);
    numbering->addRow(Progress);

    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setColumns(TFrmBaseVIP::DesignColumns());
    Grid->setSource(std::make_shared<DataSetSource>(*m_tcd));

    sptDelete = button(this, "sptDelete", "删除");
    sbtRefresh = button(this, "sbtRefresh", "刷新");
    sbtField = button(this, "sbtField", "字段");
    bsSkinButton1 = button(this, "bsSkinButton1", "确定");
    bsSkinButton2 = button(this, "bsSkinButton2", "关闭");
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {sptDelete, sbtRefresh, sbtField})
        bar->addWidget(b);
    bar->addStretch(1);
    bar->addWidget(bsSkinButton1);
    bar->addWidget(bsSkinButton2);

    auto* left = new QVBoxLayout;
    left->addWidget(group);
    left->addWidget(panel);
    left->addStretch(1);
    auto* body = new QHBoxLayout;
    body->addLayout(left);
    body->addWidget(Grid, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(body, 1);
    lay->addLayout(bar);
    resize(900, 560);

    connect(bsSkinComboBox1, &QComboBox::currentIndexChanged, this, [this] { KindChanged(); });
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseVIPCreate::Generate);
    connect(sptDelete, &QPushButton::clicked, this, &TFrmBaseVIPCreate::RemoveRow);
    connect(sbtRefresh, &QPushButton::clicked, this, &TFrmBaseVIPCreate::RefreshRows);
    connect(sbtField, &QPushButton::clicked, this, &TFrmBaseVIPCreate::EditColumns);
    connect(bsSkinButton1, &QPushButton::clicked, this, &TFrmBaseVIPCreate::Save);
    // Hold receives a test for an unanswered save and, as the way to send it again, Save itself.
    MoneyAttempt::Hold(this, [this] { return m_attempt->pending(); }, [this] { Save(); });
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseVIPCreate::Save);
    connect(bsSkinButton2, &QPushButton::clicked, this, &QDialog::reject);
}

TFrmBaseVIPCreate::~TFrmBaseVIPCreate()
{
    // The grid is a child widget and is deleted by the base class, after the member m_tcd has
    // gone. Without this line it would still have a source built on a destroyed dataset.
    Grid->setSource(nullptr);
}

// Sets the window up at its first showing only. Later showings, and spontaneous events such as
// restoring a minimised window, return early; otherwise reopen() would throw away the generated
// rows.
void TFrmBaseVIPCreate::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (e->spontaneous() || m_shown)
        return;
    m_shown = true;
    DeskGuard([this] {
        reopen();
        ListPub::LoadGridLayout(*Grid, objectName());
        for (QComboBox* box : {bsSkinComboBox1, bsSkinComboBox2, bsSkinComboBox3, bsSkinComboBox4})
            if (box->count() > 0)
                box->setCurrentIndex(0);
        // Called directly as well, because setting index 0 on a box that already stands at 0 emits
        // no signal.
        KindChanged();
    });
}

void TFrmBaseVIPCreate::closeEvent(QCloseEvent* e)
{
    // Generate runs the event loop between its steps, where a close request from the window system
    // can still arrive.
    if (m_busy) {
        e->ignore();
        return;
    }
    // A window that was never shown has not loaded its column layout, so it has none to store.
    if (m_shown)
        DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

// Drops all rows, unsaved ones included, but keeps the columns: the condition 1<>1 matches
// nothing, so only the structure comes back. The model is reset after the close and again after
// the open, so that the grid does not go on describing rows that are gone.
void TFrmBaseVIPCreate::reopen()
{
    Grid->clearSort();
    m_tcd->close();
    Grid->model()->reset();
    m_tcd->open(TFrmBaseVIP::BaseQuery() + QStringLiteral(" where 1<>1"));
    Grid->model()->reset();
}

void TFrmBaseVIPCreate::KindChanged()
{
    // The box is being refilled (each showing): no kind chosen yet.
    if (bsSkinComboBox1->currentIndex() < 0)
        return;
    // Only the stored-value kind may carry an initial balance. If 100 was typed and the kind is
    // then changed, the balance returns to 0 and the 100 does not reach the cards.
    const bool storedValue = bsSkinComboBox1->currentText() == QStringLiteral("储值卡");
    bsSkinNumericEdit2->setEnabled(storedValue);
    if (!storedValue)
        bsSkinNumericEdit2->setValue(0);
}

VIPCardBatch::Numbering TFrmBaseVIPCreate::numbering() const
{
    VIPCardBatch::Numbering n;
    n.prefix = bsSkinEdit1->text();
    // Only the start number is trimmed; spaces in the prefix and in the texts to avoid count as
    // typed.
    n.start = bsSkinEdit2->text().trimmed();
    n.count = bsSkinSpinEdit1->value();
    n.skip = bsSkinCheckRadioBox2->isChecked();
    n.avoid1 = bsSkinEdit3->text();
    n.avoid2 = bsSkinEdit4->text();
    // Here P_VIP is a column of the table of the same name, and its width limits the length of a
    // number. Without the column or a width, maxLength keeps its default. The fields are known
    // only while the dataset is open, which is why Generate calls reopen() first.
    const int f = m_tcd->fieldIndex(QStringLiteral("P_VIP"));
    if (f >= 0 && m_tcd->fields()[std::size_t(f)].width > 0)
        n.maxLength = m_tcd->fields()[std::size_t(f)].width;
    return n;
}

VIPCardBatch::CardSettings TFrmBaseVIPCreate::settings() const
{
    VIPCardBatch::CardSettings s;
    s.kind = bsSkinComboBox1->currentText();
    s.vipClass = bsSkinComboBox2->currentText();
    s.discount = Currency::fromDouble(bsSkinNumericEdit1->value());
    s.money = Currency::fromDouble(bsSkinNumericEdit2->value());
    s.times = Currency::fromDouble(bsSkinNumericEdit3->value());
    s.expires = bsSkinCheckRadioBox1->isChecked();
    // An empty date leaves endDate at its default. The check box travels separately in expires, so
    // a date is passed on even while the box is unchecked.
    if (!bsSkinDateEdit1->IsEmpty())
        s.endDate = bsSkinDateEdit1->date();
    s.branch = golPub().BranchID;
    return s;
}

// Shows the refusal by its message number if it has one, otherwise by its text. The result is
// always false; callers inside a guarded lambda discard it with a void cast to leave in one
// statement.
bool TFrmBaseVIPCreate::refuse(const VIPCardBatch::Refusal& r)
{
    if (!r.messageId.isEmpty())
        golPub().ShowMsg(r.messageId);
    else
        golPub().ShowText(r.text);
    return false;
}

// The flag is the real lock and the disabled buttons only show it: Ctrl+Enter and close requests
// do not pass through a button.
void TFrmBaseVIPCreate::setBusy(bool busy)
{
    m_busy = busy;
    for (QPushButton* b : {bsSkinSpeedButton1, bsSkinButton1, bsSkinButton2, sptDelete, sbtRefresh, sbtField})
        b->setEnabled(!busy);
}

void TFrmBaseVIPCreate::Generate()
{
    if (m_busy)
        return;
    DeskGuard([this] {
        // The old rows go before the checks are made, so a refused setting leaves an empty grid
        // and not the previous run.
        reopen();
        const VIPCardBatch::Numbering n = numbering();
        const VIPCardBatch::CardSettings s = settings();
        if (n.start.isEmpty())
            return void(refuse({QStringLiteral("2037"), {}}));
        if (auto r = VIPCardBatch::checkSettings(s))
            return void(refuse(*r));
        if (auto r = VIPCardBatch::check(n))
            return void(refuse(*r));

        setBusy(true);
        // The destructor ends the busy state on every way out, whether by refusal, success or
        // exception.
        struct Idle {
            TFrmBaseVIPCreate* w;
            ~Idle() { w->setBusy(false); }
        } idle{this};
        WaitCursor wait;
        Progress->setRange(0, n.count);
        Progress->setValue(0);
        const auto run = VIPCardBatch::generate(
            n, [](const QStringList& c) { return VIPCardBatch::usedOnServer(DM().SocketCon, c); },
            [this](int done) {
                Progress->setValue(done);
                // Lets the bar repaint during a long run. Keys and mouse clicks are held back, and
                // m_busy turns away whatever else could touch the rows.
                QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
            });
        if (run.refusal)
            return void(refuse(*run.refusal));
        // Reached only without a refusal, so a failed run never leaves part of its cards in the
        // grid.
        VIPCardBatch::appendCards(*m_tcd, run.numbers, s);
        m_tcd->first();
        Grid->model()->reset();
    });
}

void TFrmBaseVIPCreate::RemoveRow()
{
    DeskGuard([this] {
        // A pending save has to go out again with the same rows, so none may be removed until it
        // is answered.
        if (m_busy || m_attempt->pending() || m_tcd->recordCount() == 0)
            return;
        // Moves the dataset to the row selected in the grid first, since deleteRecord() is given
        // no row of its own.
        m_tcd->setRecNo(Grid->currentRow());
        m_tcd->deleteRecord();
        Grid->model()->reset();
    });
}

// Refreshing means starting over here: the rows exist only in this window, so reopen() empties the
// grid and reads no cards back.
void TFrmBaseVIPCreate::RefreshRows()
{
    DeskGuard([this] {
        if (!m_busy && !m_attempt->pending() && m_tcd->isOpen())
            reopen();
    });
}

void TFrmBaseVIPCreate::EditColumns()
{
    DeskGuard([this] {
        // The layout is stored under objectName(), the same key that showing and closing the
        // window use, and is loaded again only if the setup reports a change.
        if (ListPub::ShowGridColSetup(objectName(), this))
            ListPub::LoadGridLayout(*Grid, objectName());
    });
}

void TFrmBaseVIPCreate::Save()
{
    // Ctrl+Enter and the hold reach this method without the OK button, so disabling the button
    // would not stop a second save.
    if (m_busy)
        return;
    DeskGuard([this] {
        // With no changes in the dataset there is nothing to send, and OK simply closes the
        // window.
        if (m_tcd->changeCount() == 0)
            return void(accept());
        setBusy(true);
        // A save whose answer never came leaves everything but OK held: the
        // next OK sends the same call again.
        struct Idle {
            TFrmBaseVIPCreate* w;
            ~Idle()
            {
                // This enables all six buttons, so it must come before the pending case disables
                // four of them again, which leaves OK and close enabled here. The grid is frozen
                // too, to keep the rows as they were sent.
                w->setBusy(false);
                if (w->m_attempt->pending()) {
                    for (QPushButton* b : {w->bsSkinSpeedButton1, w->sptDelete, w->sbtRefresh, w->sbtField})
                        b->setEnabled(false);
                    w->Grid->setEnabled(false);
                } else {
                    w->Grid->setEnabled(true);
                }
            }
        } idle{this};
        WaitCursor wait;
        // Passed as a function, so that the save itself asks for as many P_VIPMoney bill numbers
        // as it needs.
        const auto billNos = [](int n) {
            return golPub().GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), n);
        };
        const VIPCardBatch::SaveResult r =
            VIPCardBatch::save(DM().SocketCon, *m_tcd, golPub().UserName, billNos, *m_attempt);
        if (r.unconfirmed)
            return;   // said; a new try is refused for the numbers if they are saved
        if (!r.saved) {
            // Nothing was written: the rows stay for another try.
            const QString why = !r.usedNumber.isEmpty()
                ? QStringLiteral("卡号 %1 已被使用，请重新生成卡号").arg(r.usedNumber)
                : ServerMessages::operatorText(r.reason);
            // The full reason goes to the log, while the operator sees message 1030 followed by
            // the used card number or a reworded reason.
            ServerMessages::logDetail(r.reason);
            golPub().ShowText(golPub().GetLangText(QStringLiteral("china"), QStringLiteral("1030")) + QLatin1Char('\n') + why);
            return;
        }
        Grid->model()->reset();
        golPub().ShowMsg(QStringLiteral("1029"));
        // Cleared by hand because idle is still alive at this point: accept() can lead to
        // closeEvent, which ignores a close while the window is busy.
        m_busy = false;
        accept();
    });
}
