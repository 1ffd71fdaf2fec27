/*
 * Edits category entries one after another in a small form. The boxes are bound to a data source
 * over the dialog's own data set, and saving is left to a shared helper that works on that same
 * source. The first show fetches the entry or begins a new one. After a successful OK a blank row
 * is appended, so the form moves on to another entry without reopening the set.
 */
#include "FrmBTypeEdit.h"

#include "DM.h"
#include "DeskApplication.h"

#include <QAction>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {
// Scoping the checks by BType lets the same code or name exist in two kinds: 01 may be used once
// in each list, but not twice in one.
UniqueFields entryFields(const QString& kind)
{
    return {QStringLiteral("B_BaseType"), QStringLiteral("Aut_ID"), QStringLiteral("TID"), QStringLiteral("TName"),
            QStringLiteral("2005"), QStringLiteral("BType = ?"), {Value(kind)}};
}
} // namespace

// The binder and the save helper are built on Source, which in turn is built on TCD, so the
// members must stay declared in that order.
TFrmBTypeEdit::TFrmBTypeEdit(QWidget* parent, const QString& kind, qint64 autId)
    : TFrmBase(parent)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL1"))
    , Source(TCD)
    , m_kind(kind)
    , m_autId(autId)
    , m_binder(Source)
    , m_save(Source, entryFields(kind), DM().SocketCon)
{
    setObjectName(QStringLiteral("FrmBTypeEdit"));
    setWindowTitle(QStringLiteral("资料分类"));
    Pages = new QTabWidget(this);
    auto* page = new QWidget;
    // The page shows the kind, not a caption of the language file.
    Pages->addTab(page, kind);
    edtTID = new QLineEdit(page);
    edtTID->setObjectName(QStringLiteral("edtTID"));
    edtTName = new QLineEdit(page);
    edtTName->setObjectName(QStringLiteral("edtTName"));
    edtTRemark = new QLineEdit(page);
    edtTRemark->setObjectName(QStringLiteral("edtTRemark"));
    auto* form = new QFormLayout(page);
    auto label = [page](const char* name, const char* text) {
        auto* l = new QLabel(QString::fromUtf8(text), page);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    form->addRow(label("Label1", "编号"), edtTID);
    form->addRow(label("Label2", "名称"), edtTName);
    form->addRow(label("Label3", "备注"), edtTRemark);

    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("bsSkinButton1"));
    btnOk->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("bsSkinButton2"));
    btnClose->setAutoDefault(false);
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(btnOk);
    bar->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(Pages, 1);
    lay->addLayout(bar);
    resize(380, 220);

    m_binder.bindEdit(edtTID, QStringLiteral("TID"));
    m_binder.bindEdit(edtTName, QStringLiteral("TName"));
    m_binder.bindEdit(edtTRemark, QStringLiteral("TRemark"));
    // The form has no box for BType, so it is filled in whenever a row is started. This must be
    // set before Open() can append, or the first new row would lack its kind.
    Source.setOnNewRecord([this](TDataSource& s) { s.SetField(QStringLiteral("BType"), Value(m_kind)); });

    connect(btnOk, &QPushButton::clicked, this, &TFrmBTypeEdit::Ok);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBTypeEdit::Ok);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TFrmBTypeEdit::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (e->spontaneous() || m_opened)
        return;
    // Later shows must not run Open() again, as it would query anew and replace what is being
    // edited.
    m_opened = true;
    DeskGuard([this] { Open(); });
}

void TFrmBTypeEdit::Open()
{
    // For a new entry the query is expected to find nothing, but it still opens the set with the
    // table's columns, which the append needs.
    TCD.open(QStringLiteral("select * from B_BaseType where Aut_ID = ?"), {Value(std::int64_t(m_autId))});
    Source.Refresh();
    // An entry that no longer exists, perhaps deleted at another desk, is also turned into a new
    // one.
    if (m_autId == -1 || TCD.recordCount() == 0)
        Source.Append();
    m_binder.ShowAll();
}

void TFrmBTypeEdit::Ok()
{
    DeskGuard([this] {
        const BaseRecordSave::Outcome o = m_save.Save();
        // NothingPending counts as done, so OK on an unchanged entry also moves on to a blank one.
        // Any other outcome keeps the row in the form for correction.
        if (o != BaseRecordSave::Outcome::Saved && o != BaseRecordSave::Outcome::NothingPending)
            return;
        Source.Append();
        edtTID->setFocus();
    });
}
