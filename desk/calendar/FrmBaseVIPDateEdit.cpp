/*
 * Edits one appointment through a one-table data set whose fields are bound to the controls.
 * Showing the window fills the combo boxes, then loads the record or appends a new one; only after
 * that may the time box write to the record. The position of the chosen kind selects the notebook
 * page and is stored on saving, so pages and list entries must keep the same order. Member lookups
 * copy name and phone numbers into the record, and Save checks everything before sending it.
 */
#include "FrmBaseVIPDateEdit.h"

#include "Captions.h"
#include "ClientDataSet.h"
#include "DM.h"
#include "DataBinding.h"
#include "DeskApplication.h"
#include "FrmBaseVIPDate.h"
#include "kit/DeskModal.h"
#include "QuoletPublic.h"
#include "members/MemberLookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace {

// The function-local static is built empty on first use and returned by reference, so the setter
// and the swipe button share one prompt for all editors. Callers must test it before calling.
TFrmBaseVIPDateEdit::SwipePrompt& swipeHook()
{
    static TFrmBaseVIPDateEdit::SwipePrompt p;
    return p;
}
TFrmBaseVIPDateEdit::NewCardEditor& newCardHook()
{
    static TFrmBaseVIPDateEdit::NewCardEditor e;
    return e;
}

const QDate kTimeDay(1899, 12, 30); // a time of day is stored on the zero day

QLineEdit* lineEdit(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

} // namespace

void TFrmBaseVIPDateEdit::setSwipePrompt(SwipePrompt prompt) { swipeHook() = std::move(prompt); }
void TFrmBaseVIPDateEdit::setNewCardEditor(NewCardEditor editor) { newCardHook() = std::move(editor); }

TFrmBaseVIPDateEdit::TFrmBaseVIPDateEdit(QWidget* parent, qint64 appointmentAutId, Reminders::Today today)
    : TFrmBase(parent)
    , AppointmentAut_ID(appointmentAutId)
    , m_today(std::move(today))
{
    setObjectName(QStringLiteral("FrmBaseVIPDateEdit"));
    setWindowTitle(QStringLiteral("预约登记"));

    // Source and binder refer to this data set. As members are destroyed in reverse order of
    // declaration, the binder goes first and the data set last.
    m_tcd = std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL1"));
    m_tcd->setTableName(QStringLiteral("P_VIPDate"));
    m_tcd->setKeyField(QStringLiteral("Aut_ID"));
    m_source = std::make_unique<TDataSource>(*m_tcd, this);
    m_binder = std::make_unique<TDataBinder>(*m_source, this);

    edtYID = lineEdit(this, "edtYID");
    edtYID->setReadOnly(true);
    cmbKind = new QComboBox(this);
    cmbKind->setObjectName(QStringLiteral("cmbKind"));
    // Tag and hint tell the base class which list to load into the box on show; until then it is
    // empty.
    Captions::setTag(cmbKind, 888);
    Captions::setHint(cmbKind, QStringLiteral("VIPDate"));
    cmbBranch = new QComboBox(this);
    cmbBranch->setObjectName(QStringLiteral("cmbBranch"));
    Captions::setTag(cmbBranch, 889);
    Captions::setHint(cmbBranch, TFrmBaseVIPDate::BranchListName());

    Notebook = new QStackedWidget(this);
    Notebook->setObjectName(QStringLiteral("bsSkinNotebook1"));
    auto* pageDate = new QWidget;
    edtDDate = new TDBDateEdit(pageDate);
    edtDDate->setObjectName(QStringLiteral("edtDDate"));
    edtDTime = new QTimeEdit(pageDate);
    edtDTime->setObjectName(QStringLiteral("edtDTime"));
    edtDTime->setDisplayFormat(QStringLiteral("HH:mm"));
    auto* dateLay = new QFormLayout(pageDate);
    dateLay->addRow(QStringLiteral("提醒日期"), edtDDate);
    dateLay->addRow(QStringLiteral("提醒时间"), edtDTime);
    auto* pageWeek = new QWidget;
    auto* weekLay = new QHBoxLayout(pageWeek);
    const char* const weekNames[7] = {"一", "二", "三", "四", "五", "六", "日"};
    // Field names matched by position with the check boxes: index 0 is Monday and Week1, index 6
    // is Sunday and week7.
    const char* const weekFields[7] = {"Week1", "Week2", "Week3", "week4", "week5", "week6", "week7"};
    for (int i = 0; i < 7; ++i) {
        chkWeek[i] = new QCheckBox(QStringLiteral("星期") + QString::fromUtf8(weekNames[i]), pageWeek);
        chkWeek[i]->setObjectName(QStringLiteral("chkWeek%1").arg(i + 1));
        weekLay->addWidget(chkWeek[i]);
    }
    auto* pageMonth = new QWidget;
    cmbMDate = new QComboBox(pageMonth);
    cmbMDate->setObjectName(QStringLiteral("cmbMDate"));
    // Each entry carries its number as item data too, because MDate is bound to the data and not
    // to the text.
    for (int d = 1; d <= 31; ++d)
        cmbMDate->addItem(QString::number(d), d);
    auto* monthLay = new QFormLayout(pageMonth);
    monthLay->addRow(QStringLiteral("每月日期"), cmbMDate);
    // The order fixes the page numbers: 0 date and time, 1 weekdays, 2 day of month. KindChosen
    // uses the kind's list index as the page number without any mapping.
    Notebook->addWidget(pageDate);
    Notebook->addWidget(pageWeek);
    Notebook->addWidget(pageMonth);

    edtTitle = lineEdit(this, "edtTitle");
    edtRemark = lineEdit(this, "edtRemark");
    edtLookup = lineEdit(this, "edtLookup");
    edtLookup->setPlaceholderText(QStringLiteral("卡号或手机，回车查找"));
    handlesEnter(edtLookup);
    // Routes key presses in the lookup box through eventFilter, where Enter starts a search.
    edtLookup->installEventFilter(this);
    btnSwipe = new QPushButton(QStringLiteral("刷卡"), this);
    btnSwipe->setObjectName(QStringLiteral("btnSwipe"));
    btnNewMember = new QPushButton(QStringLiteral("新会员"), this);
    btnNewMember->setObjectName(QStringLiteral("btnNewMember"));
    edtVIPName = lineEdit(this, "edtVIPName");
    edtVIPTel = lineEdit(this, "edtVIPTel");
    edtVIPMobile = lineEdit(this, "edtVIPMobile");
    btnOk = new QPushButton(QStringLiteral("保存"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("预约单号"), edtYID);
    form->addRow(QStringLiteral("提醒类型"), cmbKind);
    form->addRow(QString(), Notebook);
    form->addRow(QStringLiteral("预约主题"), edtTitle);
    form->addRow(QStringLiteral("备注"), edtRemark);
    form->addRow(QStringLiteral("分店"), cmbBranch);
    auto* member = new QGroupBox(QStringLiteral("会员"), this);
    member->setObjectName(QStringLiteral("grpMember"));
    auto* find = new QHBoxLayout;
    find->addWidget(edtLookup, 1);
    find->addWidget(btnSwipe);
    find->addWidget(btnNewMember);
    auto* memberForm = new QFormLayout(member);
    memberForm->addRow(QStringLiteral("查找"), find);
    memberForm->addRow(QStringLiteral("会员姓名"), edtVIPName);
    memberForm->addRow(QStringLiteral("电话"), edtVIPTel);
    memberForm->addRow(QStringLiteral("手机"), edtVIPMobile);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    buttons->addWidget(btnClose);
    auto* root = new QVBoxLayout(this);
    root->addLayout(form);
    root->addWidget(member);
    root->addLayout(buttons);

    m_binder->bindEdit(edtYID, QStringLiteral("YID"));
    m_binder->bindCombo(cmbKind, QStringLiteral("DateType"));
    m_binder->bindDate(edtDDate, QStringLiteral("DDate"));
    for (int i = 0; i < 7; ++i)
        m_binder->bindCheck(chkWeek[i], QString::fromLatin1(weekFields[i]));
    m_binder->bindComboData(cmbMDate, QStringLiteral("MDate"));
    m_binder->bindEdit(edtTitle, QStringLiteral("MTitle"));
    m_binder->bindEdit(edtRemark, QStringLiteral("MRemark"));
    m_binder->bindCombo(cmbBranch, QStringLiteral("EFD"));
    m_binder->bindEdit(edtVIPName, QStringLiteral("VIPName"));
    m_binder->bindEdit(edtVIPTel, QStringLiteral("VIPTel"));
    m_binder->bindEdit(edtVIPMobile, QStringLiteral("VIPMobile"));
    // The time of day has no bound editor of its own: kept here.
    connect(edtDTime, &QTimeEdit::timeChanged, this, [this](const QTime& t) {
        if (m_loaded && m_source->Field(QStringLiteral("DTime")).toDateTime().time() != t)
            m_source->SetField(QStringLiteral("DTime"), Value(QDateTime(kTimeDay, t)));
    });
    // Without this the unbound time box would keep the previous record's time when the source
    // moves.
    connect(m_source.get(), &TDataSource::recordMoved, this, &TFrmBaseVIPDateEdit::showTime);

    // Runs when LoadAppointment appends a record. The number is drawn at that moment, not on
    // saving. Kind and branch default to the first list entry, which works only because the combo
    // boxes are filled before the load; an empty list leaves the field unset.
    m_source->setOnNewRecord([this](TDataSource& s) {
        s.SetField(QStringLiteral("YID"), Value(golPub().GetBillNo(QStringLiteral("VIPDate"), QStringLiteral("P_VIPDate"),
                                                                 QStringLiteral("YID"))));
        s.SetField(QStringLiteral("YDate"), Value(m_today()));
        if (cmbKind->count() > 0)
            s.SetField(QStringLiteral("DateType"), Value(cmbKind->itemText(0)));
        if (cmbBranch->count() > 0)
            s.SetField(QStringLiteral("EFD"), Value(cmbBranch->itemText(0)));
    });

    connect(cmbKind, qOverload<int>(&QComboBox::currentIndexChanged), this, &TFrmBaseVIPDateEdit::KindChosen);
    connect(btnSwipe, &QPushButton::clicked, this, &TFrmBaseVIPDateEdit::LookupSwiped);
    connect(btnNewMember, &QPushButton::clicked, this, [this] {
        DeskGuard([this] {
            if (newCardHook())
                newCardHook()(this);
        });
    });
    connect(btnOk, &QPushButton::clicked, this, &TFrmBaseVIPDateEdit::Save);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseVIPDateEdit::Save);
    connect(btnClose, &QPushButton::clicked, this, &QWidget::close);
}

// Defined here, where the classes held by the unique_ptr members are complete; the header only
// forward-declares them.
TFrmBaseVIPDateEdit::~TFrmBaseVIPDateEdit() = default;

void TFrmBaseVIPDateEdit::run(QWidget* owner, qint64 appointmentAutId)
{
    // Lives on the stack, so the window and its data set are gone when run returns and the caller
    // can reload its list.
    TFrmBaseVIPDateEdit editor(owner, appointmentAutId);
    DeskModal::run(editor);
}

void TFrmBaseVIPDateEdit::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e); // captions and the tagged combo boxes first
    // Loads once, so hiding and showing again keeps unsaved input. If loading throws, m_loaded
    // stays false and the next show tries again.
    if (!m_loaded)
        DeskGuard([this] { LoadAppointment(); });
}

void TFrmBaseVIPDateEdit::LoadAppointment()
{
    // Runs for -1 as well, so that Append has an open data set to work on.
    m_tcd->open(QStringLiteral("select %1 from P_VIPDate where Aut_ID = ?")
                    .arg(MemberLookup::ColumnsWithoutPassword(QStringLiteral("P_VIPDate"))), {Value(std::int64_t(AppointmentAut_ID))});
    m_source->Refresh();
    // An id whose row no longer exists also ends up as a new appointment instead of an empty form.
    if (AppointmentAut_ID == -1 || m_tcd->recordCount() == 0)
        m_source->Append();
    // Set after the record is in place: from here on a change in the time box counts as the
    // user's.
    m_loaded = true;
    showTime();
    // The page is found by the stored kind's text. An unknown kind gives -1 and falls back to page
    // 0, as does an index past the last page, such as 3 with three pages.
    const int kind = cmbKind->findText(m_source->FieldText(QStringLiteral("DateType")));
    Notebook->setCurrentIndex(kind >= 0 && kind < Notebook->count() ? kind : 0);
}

void TFrmBaseVIPDateEdit::showTime()
{
    const Value t = m_source->Field(QStringLiteral("DTime"));
    // Stops setTime from emitting timeChanged, which would otherwise write the shown time back
    // into the field. A null time shows as 00:00 and remains null in the record.
    QSignalBlocker block(edtDTime);
    edtDTime->setTime(t.isNull() ? QTime(0, 0) : t.toDateTime().time());
}

void TFrmBaseVIPDateEdit::KindChosen(int index)
{
    // An emptied combo box reports -1, and a longer kind list can pass the last page; in both
    // cases the current page stays, unlike on loading, which falls back to page 0.
    if (index >= 0 && index < Notebook->count())
        Notebook->setCurrentIndex(index);
}

bool TFrmBaseVIPDateEdit::eventFilter(QObject* watched, QEvent* e)
{
    // Returning true swallows the key, so Enter does not go on to the form's other handling and
    // Escape clears the box without reaching the window. Other keys take the normal path.
    if (watched == edtLookup && e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            LookupTyped();
            return true;
        }
        if (key == Qt::Key_Escape) {
            edtLookup->clear();
            return true;
        }
    }
    return TFrmBase::eventFilter(watched, e);
}

// Shared end of typed and swiped lookups. A message wins over a member: when one is set, nothing
// is copied, and a result with neither leaves the record as it was.
void TFrmBaseVIPDateEdit::applyLookup(const Appointments::LookupResult& r)
{
    if (!r.messageId.isEmpty()) {
        golPub().ShowMsg(r.messageId);
        return;
    }
    if (!r.member)
        return;
    // The values are copied, not linked, so they can still be edited by hand for this appointment.
    m_source->SetField(QStringLiteral("VIPName"), Value(r.member->name));
    m_source->SetField(QStringLiteral("VIPTel"), Value(r.member->tel));
    m_source->SetField(QStringLiteral("VIPMobile"), Value(r.member->mobile));
    m_source->Post();
}

void TFrmBaseVIPDateEdit::LookupTyped()
{
    DeskGuard([this] {
        const QString text = edtLookup->text().trimmed();
        if (text.isEmpty())
            return;
        // Cleared before the query, so the box is ready for the next entry even when nobody is
        // found or the lookup throws.
        edtLookup->clear();
        applyLookup(Appointments::lookupByText(DM().SocketCon, text, m_today()));
    });
}

void TFrmBaseVIPDateEdit::LookupSwiped()
{
    DeskGuard([this] {
        // The comma with void() turns the call into a void expression, which lets the message and
        // the return share one statement.
        if (!swipeHook())
            return golPub().ShowText(QStringLiteral("该功能尚未提供")), void();
        // An empty optional means no code was given, and the record stays untouched.
        if (const auto code = swipeHook()(this))
            applyLookup(Appointments::lookupByCode(DM().SocketCon, *code, m_today()));
    });
}

void TFrmBaseVIPDateEdit::Save()
{
    DeskGuard([this] {
        const Value id = m_source->Field(QStringLiteral("Aut_ID"));
        // A record not yet stored has no Aut_ID, so the check gets no key; for a stored one it
        // gets the record's own.
        const std::optional<Value> key = id.isNull() ? std::nullopt : std::optional<Value>(id);
        const QString refused = Appointments::checkBeforeSave(*m_source, key);
        if (!refused.isEmpty()) {
            golPub().ShowMsg(refused);
            return;
        }
        // Pending: an edit in the buffer, or a posted row not yet sent (a
        // member lookup posts its copy at once).
        if (m_source->IsPending() || m_tcd->changeCount() > 0) {
            // Stores the kind's position beside its text: the second entry gives DType 1. With
            // nothing selected the index is -1, which is raised to 0.
            m_source->SetField(QStringLiteral("DType"), Value(std::max(0, cmbKind->currentIndex())));
            m_source->Post();
            // On failure nothing is cancelled, in contrast to deletion in the list, so the input
            // stays in the form.
            if (m_tcd->applyUpdates(0) > 0) {
                golPub().ShowMsg(QStringLiteral("1030"));
                return;
            }
            golPub().ShowMsg(QStringLiteral("1029"));
        }
        // Reached after a successful save and also when there was nothing to save; the window
        // stays open in both cases.
        cmbKind->setFocus();
    });
}
