/*
 * Builds the member card window in code, ties its controls to the record of one MemberCard, and
 * turns clicks into calls on that card. The constructor wires the widgets but opens no card;
 * showEvent fills the list boxes, hands their entries to the card, opens it and shows its values.
 * Edits reach the card through the binder, while the handlers call the card directly and then
 * redraw the photo and the kind page themselves. Card work runs inside guarded, which shows an
 * exception as a message. A money save with an unknown outcome locks the card's controls until a
 * later OK settles it.
 */
#include "FrmBaseVIPEdit.h"
#include "kit/DeskLabels.h"
#include "catalog/CategoryRules.h"

#include "CardValues.h"
#include "MoneyAttempt.h"
#include "DM.h"
#include "FrmBaseVIPImage.h"
#include "FrmCapture.h"
#include "MemberPrompts.h"
#include "QuoletPublic.h"
#include "ServerMessages.h"
#include "kit/Captions.h"
#include "kit/DataBinding.h"
#include "kit/DeskModal.h"
#include "kit/NumberBinding.h"
#include "rights/RightsRules.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// Returns the pointer it was given, in its concrete type, so a widget can be created, named and
// assigned in one expression.
template <class W>
W* named(W* w, const char* name)
{
    w->setObjectName(QString::fromLatin1(name));
    return w;
}


// The box gets no entries here; they come in showEvent, where the base class fills the lists. In
// this window tag 888 goes with a fixed list key and a closed box, tag 889 with a category kind
// and a box that accepts typed text.
QComboBox* listBox(QWidget* parent, const char* name, int tag, const QString& hint, bool editable)
{
    auto* c = named(new QComboBox(parent), name);
    c->setEditable(editable);
    Captions::setTag(c, tag);
    Captions::setHint(c, hint);
    return c;
}

// Buttons in a dialog are auto-default unless told otherwise, so without setAutoDefault(false)
// pressing Enter in an edit could click one of them.
QPushButton* button(QWidget* parent, const char* name, const char* text)
{
    auto* b = named(new QPushButton(QString::fromUtf8(text), parent), name);
    b->setAutoDefault(false);
    return b;
}

// Keeps the order of the box; an empty box gives an empty list.
QStringList items(const QComboBox* c)
{
    QStringList out;
    for (int i = 0; i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

QString categoryList(const char* key)
{
    return Categories::kindOf(QString::fromLatin1(key));
}

} // namespace

// m_card is created in the initializer list because the body binds controls to its Source. The
// body runs in three stages that depend on each other: widgets and layouts, then field bindings,
// then signal connections.
TFrmBaseVIPEdit::TFrmBaseVIPEdit(QWidget* owner)
    : TFrmBase(owner)
    , m_card(std::make_unique<MemberCard>())
{
    setObjectName(QStringLiteral("FrmBaseVIPEdit"));
    setWindowTitle(QStringLiteral("会员资料"));
    setModal(true);

    // Identity panel.
    PTitle = named(new QGroupBox(this), "PTitle");
    auto* t = new QGridLayout(PTitle);
    bsSkinDBEdit1 = named(new QLineEdit(PTitle), "bsSkinDBEdit1");
    bsSkinDBComboBox1 = listBox(PTitle, "bsSkinDBComboBox1", 888, QStringLiteral("VIPtype"), false);
    bsSkinDBComboBox2 = listBox(PTitle, "bsSkinDBComboBox2", 889, categoryList("bsSkinTabControl10"), true);
    bsSkinDBComboBox3 = listBox(PTitle, "bsSkinDBComboBox3", 888, QStringLiteral("VIPStatus"), false);
    bsSkinDBComboBox4 = listBox(PTitle, "bsSkinDBComboBox4", 888, QStringLiteral("VIPUpgrade"), false);
    bsSkinDBDateEdit3 = named(new TDBDateEdit(PTitle), "bsSkinDBDateEdit3");
    bsSkinDBDateEdit4 = named(new TDBDateEdit(PTitle), "bsSkinDBDateEdit4");
    bsSkinDBCheckRadioBox1 = named(new QCheckBox(QStringLiteral("到期"), PTitle), "bsSkinDBCheckRadioBox1");
    bsSkinDBComboBox7 = listBox(PTitle, "bsSkinDBComboBox7", 889, categoryList("bsSkinTabControl14"), true);
    bsSkinDBEdit9 = named(new QLineEdit(PTitle), "bsSkinDBEdit9");
    struct Cell {
        const char* label;
        const char* text;
        QWidget* box;
    };
    const Cell identity[] = {
        {"Label1", "会员卡号", bsSkinDBEdit1}, {"Label2", "卡类型", bsSkinDBComboBox1},
        {"Label3", "会员等级", bsSkinDBComboBox2}, {"Label4", "状态", bsSkinDBComboBox3},
        {"Label5", "升级", bsSkinDBComboBox4}, {"Label6", "入会日期", bsSkinDBDateEdit3},
        {"Label7", "到期日期", bsSkinDBDateEdit4}, {"Label8", "分店", bsSkinDBComboBox7},
        {"Label9", "推荐人卡号", bsSkinDBEdit9},
    };
    // Each cell takes two grid columns, caption then box, with three cells to a row. For i = 7 the
    // row is 7 / 3 = 2, the caption goes to column (7 % 3) * 2 = 2 and the box to column 3.
    int i = 0;
    for (const Cell& c : identity) {
        t->addWidget(DeskLabels::caption(PTitle, c.label, c.text), i / 3, (i % 3) * 2);
        t->addWidget(c.box, i / 3, (i % 3) * 2 + 1);
        ++i;
    }
    // The nine identity cells fill rows 0 to 2, so row 3 is the first free one. A tenth cell would
    // land in this row and need the check box moved.
    t->addWidget(bsSkinDBCheckRadioBox1, 3, 1);

    // Personal data.
    bsSkinPageControl1 = named(new QTabWidget(this), "bsSkinPageControl1");
    auto* personal = named(new QWidget, "bsSkinTabSheet1");
    auto* p = new QGridLayout(personal);
    bsSkinDBEdit2 = named(new QLineEdit(personal), "bsSkinDBEdit2");
    bsSkinDBComboBox5 = listBox(personal, "bsSkinDBComboBox5", 888, QStringLiteral("Sex"), false);
    bsSkinDBEdit3 = named(new QLineEdit(personal), "bsSkinDBEdit3");
    bsSkinDBEdit4 = named(new QLineEdit(personal), "bsSkinDBEdit4");
    bsSkinDBEdit6 = named(new QLineEdit(personal), "bsSkinDBEdit6");
    bsSkinDBEdit7 = named(new QLineEdit(personal), "bsSkinDBEdit7");
    bsSkinDBEdit8 = named(new QLineEdit(personal), "bsSkinDBEdit8");
    bsSkinDBDateEdit1 = named(new TDBDateEdit(personal), "bsSkinDBDateEdit1");
    bsSkinDBDateEdit2 = named(new TDBDateEdit(personal), "bsSkinDBDateEdit2");
    bsSkinDBComboBox6 = listBox(personal, "bsSkinDBComboBox6", 888, QStringLiteral("VIPCardType"), false);
    bsSkinDBEdit5 = named(new QLineEdit(personal), "bsSkinDBEdit5");
    bsSkinDBMemo1 = named(new QPlainTextEdit(personal), "bsSkinDBMemo1");
    const Cell person[] = {
        {"Label10", "姓名", bsSkinDBEdit2}, {"Label11", "性别", bsSkinDBComboBox5},
        {"Label12", "手机", bsSkinDBEdit3}, {"Label13", "电话", bsSkinDBEdit4},
        {"Label14", "地址", bsSkinDBEdit6}, {"Label15", "工作单位", bsSkinDBEdit7},
        {"Label16", "职业", bsSkinDBEdit8}, {"Label17", "生日(公历)", bsSkinDBDateEdit1},
        {"Label18", "生日(农历)", bsSkinDBDateEdit2}, {"Label19", "证件类型", bsSkinDBComboBox6},
        {"Label20", "证件号码", bsSkinDBEdit5},
    };
    // The same scheme with two cells to a row; i restarts at 0 because the identity loop left it
    // at 9.
    i = 0;
    for (const Cell& c : person) {
        p->addWidget(DeskLabels::caption(personal, c.label, c.text), i / 2, (i % 2) * 2);
        p->addWidget(c.box, i / 2, (i % 2) * 2 + 1);
        ++i;
    }
    // Rounds up, so a half-filled last row is not shared with the memo. Eleven cells end in row 5,
    // and (11 + 1) / 2 = 6 puts the memo below them; 11 / 2 = 5 would overlap the last cell.
    const int memoRow = (i + 1) / 2;
    p->addWidget(DeskLabels::caption(personal, "Label21", "备注"), memoRow, 0);
    // Spans columns 1 to 3, the full width beside its caption.
    p->addWidget(bsSkinDBMemo1, memoRow, 1, 1, 3);
    bsSkinPageControl1->addTab(personal, QStringLiteral("会员资料"));

    auto* totals = named(new QWidget, "bsSkinTabSheet2");
    auto* tf = new QFormLayout(totals);
    // Field names and captions are paired by index, and the binding loop further down uses the
    // same index for m_dbTexts. A new total needs an entry in both arrays, a larger m_dbTexts and
    // a higher bound in both loops. The caption names run from Label22 to Label26, so the kind
    // pages go on at Label27.
    const char* totalFields[] = {"VIPTotal", "VIPRecord", "VIPUseRecord", "VIPNoRecord", "VIPUseTimes"};
    const char* totalTexts[] = {"消费总额", "累计积分", "已用积分", "可用积分", "已用次数"};
    for (int k = 0; k < 5; ++k) {
        auto* v = new QLabel(totals);
        v->setObjectName(QStringLiteral("DBText") + QString::fromLatin1(totalFields[k]));
        v->setProperty("dataField", QString::fromLatin1(totalFields[k]));
        m_dbTexts[k] = v;
        tf->addRow(DeskLabels::caption(totals, QStringLiteral("Label%1").arg(22 + k).toLatin1().constData(), totalTexts[k]), v);
    }
    bsSkinPageControl1->addTab(totals, QStringLiteral("消费积分"));

    // Kind pages.
    bsSkinPageControl2 = named(new QStackedWidget(this), "bsSkinPageControl2");
    auto* page0 = new QWidget;
    auto* f0 = new QFormLayout(page0);
    bsSkinDBNumericEdit1 = named(new QLineEdit(page0), "bsSkinDBNumericEdit1");
    f0->addRow(DeskLabels::caption(page0, "Label27", "折扣"), bsSkinDBNumericEdit1);
    auto* page1 = new QWidget;
    auto* f1 = new QFormLayout(page1);
    bsSkinDBNumericEdit2 = named(new QLineEdit(page1), "bsSkinDBNumericEdit2");
    auto* usedTimes = new QLabel(page1);
    // VIPUseTimes is shown on the totals tab as well, so this second label has an object name of
    // its own.
    usedTimes->setObjectName(QStringLiteral("DBTextUseTimes"));
    usedTimes->setProperty("dataField", QStringLiteral("VIPUseTimes"));
    f1->addRow(DeskLabels::caption(page1, "Label28", "次数"), bsSkinDBNumericEdit2);
    f1->addRow(DeskLabels::caption(page1, "Label29", "已用次数"), usedTimes);
    auto* page2 = new QWidget;
    auto* f2 = new QFormLayout(page2);
    bsSkinDBNumericEdit3 = named(new QLineEdit(page2), "bsSkinDBNumericEdit3");
    bsSkinSpeedButton6 = button(page2, "bsSkinSpeedButton6", "充值");
    f2->addRow(DeskLabels::caption(page2, "Label30", "初始金额"), bsSkinDBNumericEdit3);
    f2->addRow(bsSkinSpeedButton6);
    // The order of these three calls sets the page indexes that KindChange selects with KindPage:
    // 0 for the discount, 1 for the times, 2 for the initial balance and top-up.
    bsSkinPageControl2->addWidget(page0);
    bsSkinPageControl2->addWidget(page1);
    bsSkinPageControl2->addWidget(page2);

    // Photo.
    auto* photo = named(new QGroupBox(this), "bsSkinGroupBox1");
    auto* pv = new QVBoxLayout(photo);
    Image1 = DeskLabels::picture(photo, "Image1");
    // showPhoto scales the picture to this size, so the label must not grow or shrink with the
    // layout.
    Image1->setFixedSize(160, 200);
    Image1->setFrameShape(QFrame::Box);
    Image1->setAlignment(Qt::AlignCenter);
    // QLabel has no double-click signal; eventFilter catches the event and opens the viewer.
    Image1->installEventFilter(this);
    bsSkinPanel2 = named(new QWidget(photo), "bsSkinPanel2");
    auto* ph = new QHBoxLayout(bsSkinPanel2);
    ph->setContentsMargins(0, 0, 0, 0);
    bsSkinSpeedButton1 = button(bsSkinPanel2, "bsSkinSpeedButton1", "文件");
    bsSkinSpeedButton2 = button(bsSkinPanel2, "bsSkinSpeedButton2", "摄像头");
    bsSkinSpeedButton3 = button(bsSkinPanel2, "bsSkinSpeedButton3", "清除");
    ph->addWidget(bsSkinSpeedButton1);
    ph->addWidget(bsSkinSpeedButton2);
    ph->addWidget(bsSkinSpeedButton3);
    pv->addWidget(Image1);
    pv->addWidget(bsSkinPanel2);

    // Bottom bar.
    sptOK = button(this, "sptOK", "保存");
    sptClose = button(this, "sptClose", "关闭");
    sptHelp = button(this, "sptHelp", "帮助");
    bsSkinSpeedButton4 = button(this, "bsSkinSpeedButton4", "卡密码");
    bsSkinSpeedButton5 = button(this, "bsSkinSpeedButton5", "刷卡码");
    bsSkinSpeedButton7 = button(this, "bsSkinSpeedButton7", "加减积分");
    bsSkinSpeedButton8 = button(this, "bsSkinSpeedButton8", "消费记录");
    bsSkinSpeedButton9 = button(this, "bsSkinSpeedButton9", "积分兑换");
    bsSkinSpeedButton10 = button(this, "bsSkinSpeedButton10", "充次");
    auto* bar = new QHBoxLayout;
    for (QPushButton* b : {bsSkinSpeedButton4, bsSkinSpeedButton5, bsSkinSpeedButton7, bsSkinSpeedButton8,
                           bsSkinSpeedButton9, bsSkinSpeedButton10})
        bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(sptOK);
    bar->addWidget(sptHelp);
    bar->addWidget(sptClose);

    auto* right = new QVBoxLayout;
    right->addWidget(photo);
    right->addWidget(bsSkinPageControl2);
    right->addStretch();
    auto* left = new QVBoxLayout;
    left->addWidget(PTitle);
    left->addWidget(bsSkinPageControl1, 1);
    auto* body = new QHBoxLayout;
    body->addLayout(left, 1);
    body->addLayout(right);
    auto* v = new QVBoxLayout(this);
    v->addLayout(body, 1);
    v->addLayout(bar);

    // Binding.
    TDataSource& src = m_card->Source;
    m_binder = new TDataBinder(src, this);
    const std::pair<QLineEdit*, const char*> edits[] = {
        {bsSkinDBEdit1, "P_VIP"}, {bsSkinDBEdit2, "VIPName"}, {bsSkinDBEdit3, "VIPMobile"},
        {bsSkinDBEdit4, "VIPTel"}, {bsSkinDBEdit5, "VIPCardNo"}, {bsSkinDBEdit6, "VIPAdress"},
        {bsSkinDBEdit7, "VIPWork"}, {bsSkinDBEdit8, "VIPMajor"}, {bsSkinDBEdit9, "ResumeVIP"},
    };
    for (const auto& [edit, field] : edits)
        m_binder->bindEdit(edit, QString::fromLatin1(field));
    const std::pair<QComboBox*, const char*> combos[] = {
        {bsSkinDBComboBox1, "VIPType"}, {bsSkinDBComboBox2, "VIPClass"}, {bsSkinDBComboBox3, "VIPStatus"},
        {bsSkinDBComboBox4, "VIPUpgrad"}, {bsSkinDBComboBox5, "VIPSex"}, {bsSkinDBComboBox6, "VIPCardType"},
        {bsSkinDBComboBox7, "EFD"},
    };
    for (const auto& [combo, field] : combos)
        m_binder->bindCombo(combo, QString::fromLatin1(field));
    m_binder->bindDate(bsSkinDBDateEdit1, QStringLiteral("VIPBirthDate"));
    m_binder->bindDate(bsSkinDBDateEdit2, QStringLiteral("VIPNBirthDate"));
    m_binder->bindDate(bsSkinDBDateEdit3, QStringLiteral("JoinDate"));
    m_binder->bindDate(bsSkinDBDateEdit4, QStringLiteral("EndDate"));
    m_binder->bindCheck(bsSkinDBCheckRadioBox1, QStringLiteral("isXQ"));
    m_binder->bindMemo(bsSkinDBMemo1, QStringLiteral("VIPRemark"));
    for (int k = 0; k < 5; ++k)
        m_binder->bindText(m_dbTexts[k], QString::fromLatin1(totalFields[k]));
    m_binder->bindText(usedTimes, QStringLiteral("VIPUseTimes"));
    // The discount is held between two limits from CardValues, while the times and the initial
    // balance are given only a lower one.
    NumberBinding::bind(*m_binder, bsSkinDBNumericEdit1, QStringLiteral("Discount"), 4, CardValues::MinDiscount,
                        CardValues::MaxDiscount);
    NumberBinding::bind(*m_binder, bsSkinDBNumericEdit2, QStringLiteral("VIPTimes"), 0, Currency());
    NumberBinding::bind(*m_binder, bsSkinDBNumericEdit3, QStringLiteral("VIPMoney"), 0, Currency());
    // The remark's width: the memo has no length limit of its own.
    connect(bsSkinDBMemo1, &QPlainTextEdit::textChanged, this, [this] {
        // The width is asked for at each change, not once here, because no card has been opened
        // yet when this connection is made. A width of 0 or less sets no limit.
        const int w = m_card->Source.FieldWidth(QStringLiteral("VIPRemark"));
        if (w > 0 && bsSkinDBMemo1->toPlainText().size() > w) {
            QString text = bsSkinDBMemo1->toPlainText().left(w);
            // setPlainText fires textChanged again; the nested call finds the text within the
            // width and stops. With a width of 50, a paste that makes 53 characters loses the last
            // 3, even if it was pasted in the middle. The call also resets the cursor, hence the
            // move to the end.
            bsSkinDBMemo1->setPlainText(text);
            QTextCursor c = bsSkinDBMemo1->textCursor();
            c.movePosition(QTextCursor::End);
            bsSkinDBMemo1->setTextCursor(c);
        }
    });
    // The kind page follows the kind box, however it comes to change.
    connect(&src, &TDataSource::recordMoved, this, &TFrmBaseVIPEdit::KindChange);
    connect(&src, &TDataSource::posted, this, &TFrmBaseVIPEdit::KindChange);
    // The signal carries the name of the changed field; only VIPType bears on the kind page, and
    // its letter case is not relied on.
    connect(&src, &TDataSource::fieldChanged, this, [this](const QString& f) {
        if (f.compare(QLatin1String("VIPType"), Qt::CaseInsensitive) == 0)
            KindChange();
    });

    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseVIPEdit::sptOKClick);
    // The action handed over is the normal OK handler, so a repeated attempt passes through the
    // same error display and the same release of the controls as a click.
    MoneyAttempt::Hold(this, [this] { return m_card->MoneyPending(); }, [this] { sptOKClick(); });
    // The shortcut works independently of the button, so it must test for it: with ViewOnly the OK
    // button is hidden, and without the test the keys would still save.
    connect(ctrlEnter, &QAction::triggered, this, [this] {
        if (sptOK->isVisible())
            sptOKClick();
    });
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(sptHelp, &QPushButton::clicked, this, &TFrmBase::ShowHelp);
    connect(bsSkinSpeedButton1, &QPushButton::clicked, this, &TFrmBaseVIPEdit::PhotoFromFileClick);
    connect(bsSkinSpeedButton2, &QPushButton::clicked, this, &TFrmBaseVIPEdit::PhotoFromCameraClick);
    connect(bsSkinSpeedButton3, &QPushButton::clicked, this, &TFrmBaseVIPEdit::RemovePhotoClick);
    connect(bsSkinSpeedButton4, &QPushButton::clicked, this, &TFrmBaseVIPEdit::PasswordClick);
    connect(bsSkinSpeedButton5, &QPushButton::clicked, this, &TFrmBaseVIPEdit::SwipeCodeClick);
    // Top-up, points and exchange pass a right's number and ask for a reload, as they can change
    // the card. History and packages pass tag 0, which skips the rights check, and leave the card
    // as loaded.
    connect(bsSkinSpeedButton6, &QPushButton::clicked, this,
            [this] { OpenMemberWindow(MemberWindows::TopUp, 3005, true); });
    connect(bsSkinSpeedButton7, &QPushButton::clicked, this,
            [this] { OpenMemberWindow(MemberWindows::Points, 3004, true); });
    connect(bsSkinSpeedButton9, &QPushButton::clicked, this,
            [this] { OpenMemberWindow(MemberWindows::Exchange, 3003, true); });
    connect(bsSkinSpeedButton8, &QPushButton::clicked, this,
            [this] { OpenMemberWindow(MemberWindows::History, 0, false); });
    connect(bsSkinSpeedButton10, &QPushButton::clicked, this,
            [this] { OpenMemberWindow(MemberWindows::Packages, 0, false); });
}

TFrmBaseVIPEdit::~TFrmBaseVIPEdit() = default;

// Both settings are read in showEvent, so they must be set before DeskModal::run shows the window.
// The editor lives on the stack and ends with this call.
void TFrmBaseVIPEdit::Run(QWidget* owner, std::int64_t memberAutId, bool viewOnly)
{
    TFrmBaseVIPEdit editor(owner);
    editor.MemberAut_ID = memberAutId;
    editor.ViewOnly = viewOnly;
    DeskModal::run(editor);
}

// Exceptions must not escape into Qt's event loop, so slots wrap their work in this. A throw skips
// the rest of f, but what f did before it stays done. Only types derived from std::exception are
// caught, and their text is read as UTF-8.
template <class F>
void TFrmBaseVIPEdit::guarded(F f)
{
    try {
        f();
    } catch (const std::exception& e) {
        ServerMessages::show(QString::fromUtf8(e.what()));
    }
}

// Reads the boxes as they are now, so it is of use only after the base class's showEvent has
// filled them.
CardLists TFrmBaseVIPEdit::listsFromBoxes() const
{
    CardLists l;
    l.kinds = items(bsSkinDBComboBox1);
    l.classes = items(bsSkinDBComboBox2);
    l.statuses = items(bsSkinDBComboBox3);
    l.upgrades = items(bsSkinDBComboBox4);
    l.sexes = items(bsSkinDBComboBox5);
    l.cardTypes = items(bsSkinDBComboBox6);
    l.branches = items(bsSkinDBComboBox7);
    return l;
}

// The order matters: fill the lists, pass them to the card, open it, limit the typed boxes, show
// the values, then set the kind page. An exception while opening ends the sequence with a message
// and leaves the window up.
void TFrmBaseVIPEdit::showEvent(QShowEvent* e)
{
    {
        // Filling the list boxes is not an edit of the card.
        std::vector<std::unique_ptr<QSignalBlocker>> quiet;
        // Finds the boxes at any depth, including those on the tabs. Each blocker lasts until the
        // end of this scope, so the boxes signal again before the card is opened and later choices
        // reach the record.
        for (QComboBox* c : findChildren<QComboBox*>())
            quiet.push_back(std::make_unique<QSignalBlocker>(c));
        TFrmBase::showEvent(e);   // captions and the list boxes
    }
    guarded([this] {
        // The card gets the lists before Open, so they are in place for whatever is loaded.
        m_card->setLists(listsFromBoxes());
        m_card->Open(MemberAut_ID);
        // Typed list entries are held to their column's width too.
        for (auto [box, field] : {std::pair{bsSkinDBComboBox2, "VIPClass"}, std::pair{bsSkinDBComboBox7, "EFD"}})
            if (const int w = m_card->Source.FieldWidth(QString::fromLatin1(field)); w > 0 && box->lineEdit())
                box->lineEdit()->setMaxLength(w);
        // Comes after Open, since the controls would otherwise show no loaded values, and before
        // KindChange, which settles the parts that depend on the kind.
        m_binder->ShowAll();
        // Hiding the button also switches off Ctrl+Enter, whose handler tests its visibility.
        sptOK->setVisible(!ViewOnly);
        PTitle->setEnabled(!ViewOnly);
        bsSkinPanel2->setEnabled(!ViewOnly);
        showPhoto();
        KindChange();
    });
}

// Works out the page and the button states from the card alone, so it can be called repeatedly and
// from any signal without knowing what changed.
void TFrmBaseVIPEdit::KindChange()
{
    // Both start disabled and only page 2 turns them on again; a change from a balance kind to
    // another one therefore leaves neither enabled.
    bsSkinSpeedButton6->setEnabled(false);
    bsSkinDBNumericEdit3->setEnabled(false);
    const int page = m_card->KindPage();
    bsSkinPageControl2->setCurrentIndex(page);
    if (page == 2) {
        bsSkinSpeedButton6->setEnabled(true);
        // The top-up button needs only the right page, but the initial amount also needs the
        // card's consent.
        bsSkinDBNumericEdit3->setEnabled(m_card->InitialBalanceAllowed());
    }
    // The box is the initial amount of a new card; a saved card's balance is
    // not its initial amount, so the box shows nothing there.
    bsSkinDBNumericEdit3->setEchoMode(m_card->IsSaved() ? QLineEdit::NoEcho : QLineEdit::Normal);
    // Password and swipe code save the card at once, a new one too; never a card shown for reference.
    bsSkinSpeedButton4->setEnabled(!ViewOnly);
    bsSkinSpeedButton5->setEnabled(!ViewOnly);
}

// The picture is stretched to fill the label, not fitted: a 320 x 240 photo is shown at 160 x 200,
// its width halved but its height cut by only a sixth. Only the shown copy is scaled; a null image
// empties the label.
void TFrmBaseVIPEdit::showPhoto()
{
    const QImage& img = m_card->Photo();
    if (img.isNull())
        Image1->clear();
    else
        Image1->setPixmap(QPixmap::fromImage(img).scaled(Image1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

// Shared by the button, Ctrl+Enter and the repeat of a pending money save.
void TFrmBaseVIPEdit::sptOKClick()
{
    guarded([this] {
        // A new card with a balance whose answer never came: the card is held
        // until the next OK has sent the same call again.
        struct Hold {
            // A destructor does this so that the lock follows MoneyPending even when Save throws.
            // It is declared before the call and so runs last, after KindChange, which would
            // otherwise enable the password and swipe code buttons again.
            TFrmBaseVIPEdit* w;
            ~Hold() { w->holdCard(w->m_card->MoneyPending()); }
        } hold{this};
        // A refused save leaves the tab and the focus where the user was, ready to correct the
        // entry. Any other result returns to the first tab and the kind box for the next card. If
        // Save throws, neither this nor KindChange runs.
        const MemberCard::SaveResult r = m_card->Save();
        if (r != MemberCard::SaveResult::Refused) {
            showPhoto();
            bsSkinPageControl1->setCurrentIndex(0);
            bsSkinDBComboBox1->setFocus();
        }
        KindChange();
    });
}

// Acts only when the state changes. After an ordinary save both on and m_held are false, so the
// enabled states set elsewhere stay untouched. sptOK is left alone because pressing it again is
// what ends the hold.
void TFrmBaseVIPEdit::holdCard(bool on)
{
    if (on == m_held)
        return;
    m_held = on;
    PTitle->setEnabled(!on);
    bsSkinPageControl1->setEnabled(!on);
    bsSkinPageControl2->setEnabled(!on);
    bsSkinPanel2->setEnabled(!on);
    // Releasing the hold must not open these two buttons on a card shown for reference.
    bsSkinSpeedButton4->setEnabled(!on && !ViewOnly);
    bsSkinSpeedButton5->setEnabled(!on && !ViewOnly);
}

// The card number is checked before the file dialog opens, so nobody picks a picture that cannot
// be taken. A cancelled dialog gives an empty path and changes nothing.
void TFrmBaseVIPEdit::PhotoFromFileClick()
{
    guarded([this] {
        if (!m_card->CheckNumber())
            return;
        const QString path = DeskModal::openFile(this, QStringLiteral("bmp图|*.bmp"));
        if (path.isEmpty())
            return;
        m_card->PhotoFromFile(path);
        showPhoto();
    });
}

void TFrmBaseVIPEdit::PhotoFromCameraClick()
{
    guarded([this] {
        if (!m_card->CheckNumber())
            return;
        // The captured image is read while the dialog object still exists. If nothing was
        // captured, the present photo stays.
        TFrmCapture capture(this);
        DeskModal::run(capture);
        if (capture.Captured) {
            m_card->PhotoFromImage(capture.Image);
            showPhoto();
        }
    });
}

// Unlike the two ways to add a photo, this does not check the card number first.
void TFrmBaseVIPEdit::RemovePhotoClick()
{
    guarded([this] {
        m_card->RemovePhoto();
        showPhoto();
    });
}

// Reached by double-clicking the picture; hands over the card's own image, not the scaled copy in
// the label.
void TFrmBaseVIPEdit::ViewPhoto()
{
    guarded([this] { TFrmBaseVIPImage::showPhoto(this, m_card->Photo()); });
}

// ViewOnly is tested here as well as in the button's state, because the method is public. A prompt
// without a value ends the action, whereas an empty string that the prompt does return is still
// passed to SetPassword. The window is redrawn only if the card accepts it.
void TFrmBaseVIPEdit::PasswordClick()
{
    guarded([this] {
        if (ViewOnly || !m_card->CheckNumber())
            return;
        if (const std::optional<QString> pwd = MemberPrompts::ReadCardPassword(this))
            if (m_card->SetPassword(*pwd))
                showSavedCard();
    });
}

void TFrmBaseVIPEdit::SwipeCodeClick()
{
    guarded([this] {
        if (ViewOnly || !m_card->CheckNumber())
            return;
        // A card that already has a swipe code needs a yes to message 2056 before the prompt
        // opens; a card without one goes straight to the prompt.
        if (m_card->CardHasSwipeCode() && !golPub().ShowMsg(QStringLiteral("2056"), true))
            return;
        if (const std::optional<QString> code = MemberPrompts::ReadSwipeCode(this))
            if (m_card->SetSwipeCode(*code))
                showSavedCard();
    });
}

// The binder covers only bound fields, so the photo and the kind page are redrawn separately.
// KindChange matters after a first save, when the card turns from new to saved and the initial
// amount must no longer show.
void TFrmBaseVIPEdit::showSavedCard()
{
    m_binder->ShowAll();
    showPhoto();
    KindChange();
}

// For a new card it returns without a message, as there is no saved row for the other window to
// work on. A missing right is reported with message 0011, and tag 0 means that no right is asked
// for.
void TFrmBaseVIPEdit::OpenMemberWindow(const QString& className, int tag, bool reload)
{
    guarded([&] {
        if (!m_card->IsSaved())
            return;
        if (tag != 0 && !Rights::CheckRight(tag, false)) {
            golPub().ShowMsg(QStringLiteral("0011"));
            return;
        }
        // The id and number are taken before the window opens and serve as its link to this card.
        const std::int64_t id = m_card->AutID();
        const QString cardNo = m_card->TCD.asString(QStringLiteral("P_VIP"));
        // open must stand first: with the operands swapped, a false reload would cut the test
        // short and the history and packages windows would never open. The card is read again only
        // when open returns true and the caller asked for it.
        if (MemberWindows::open(className, this, tag, id, cardNo) && reload) {
            m_card->Reload();
            showSavedCard();
        }
    });
}

// Returning true consumes the double-click on the picture; everything else goes on to the base
// class, which may filter events of its own.
bool TFrmBaseVIPEdit::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == Image1 && e->type() == QEvent::MouseButtonDblClick) {
        ViewPhoto();
        return true;
    }
    return TFrmBase::eventFilter(watched, e);
}
