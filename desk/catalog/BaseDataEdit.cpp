/*
 * Holds one record in a modal-style editor from opening to saving. Derived editors create their
 * boxes with the builders, which bind them to Source, and finish with finishLayout. The first show
 * opens the row or appends a new one, and Ok passes it to Saver and moves on through StartNext.
 */
#include "BaseDataEdit.h"

#include "CatalogKit.h"
#include "DM.h"
#include "DeskApplication.h"
#include "kit/Captions.h"

#include <QAction>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

// Source is built on TCD, and Binder and Saver on Source. Members are initialised in the order the
// header declares them, so that order must be kept.
TFrmBaseDataEdit::TFrmBaseDataEdit(QWidget* parent, const UniqueFields& fields, qint64 recordKey)
    : TFrmBase(parent)
    , RecordKey(recordKey)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL1"))
    , Source(TCD)
    , Binder(Source)
    , Saver(Source, fields, DM().SocketCon)
    , m_table(fields.table)
    , m_keyColumn(fields.keyColumn)
{
    btnOk = new QPushButton(QStringLiteral("确定"), this);
    btnOk->setObjectName(QStringLiteral("bsSkinButton1"));
    // Without this, Enter in an edit box would press a button of the dialog.
    btnOk->setAutoDefault(false);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("bsSkinButton2"));
    btnClose->setAutoDefault(false);
    Source.setOnNewRecord([this](TDataSource& s) { setListDefaults(s); });
    connect(btnOk, &QPushButton::clicked, this, &TFrmBaseDataEdit::Ok);
    connect(ctrlEnter, &QAction::triggered, this, &TFrmBaseDataEdit::Ok);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

// Call it once: it installs the dialog's own layout, and Qt refuses a second one.
void TFrmBaseDataEdit::finishLayout(QWidget* body)
{
    auto* bar = new QHBoxLayout;
    bar->addStretch(1);
    bar->addWidget(btnOk);
    bar->addWidget(btnClose);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(body, 1);
    lay->addLayout(bar);
}

QLineEdit* TFrmBaseDataEdit::textBox(QFormLayout* form, const char* label, const char* field)
{
    auto* l = new QLabel(QString::fromUtf8(label));
    // The counter is shared by all three builders, so the label names follow the order of the
    // calls. Adding a box in the middle renumbers the labels after it.
    l->setObjectName(QStringLiteral("Label%1").arg(++m_labels));
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("edt") + QString::fromLatin1(field));
    form->addRow(l, e);
    Binder.bindEdit(e, QString::fromLatin1(field));
    return e;
}

QLineEdit* TFrmBaseDataEdit::numberBox(QFormLayout* form, const char* label, const char* field, bool money)
{
    auto* l = new QLabel(QString::fromUtf8(label));
    l->setObjectName(QStringLiteral("Label%1").arg(++m_labels));
    auto* e = new QLineEdit;
    e->setObjectName(QStringLiteral("edt") + QString::fromLatin1(field));
    form->addRow(l, e);
    // Numbers are bound straight to Source and not through Binder, unlike the other boxes.
    CatalogKit::bindNumber(Source, e, QString::fromLatin1(field), money);
    return e;
}

QComboBox* TFrmBaseDataEdit::listBox(QFormLayout* form, const char* label, const char* field, int tag, const QString& hint)
{
    auto* l = new QLabel(QString::fromUtf8(label));
    l->setObjectName(QStringLiteral("Label%1").arg(++m_labels));
    auto* c = new QComboBox;
    c->setObjectName(QStringLiteral("cmb") + QString::fromLatin1(field));
    Captions::setTag(c, tag);
    Captions::setHint(c, hint);
    form->addRow(l, c);
    Binder.bindCombo(c, QString::fromLatin1(field));
    m_lists.emplace_back(c, QString::fromLatin1(field));
    return c;
}

void TFrmBaseDataEdit::setListDefaults(TDataSource& s)
{
    // Takes the first entry and not the one now selected, so the last record's choice is not
    // carried over. An empty list leaves its field untouched.
    for (const auto& [box, field] : m_lists)
        if (box->count() > 0)
            s.SetField(field, Value(box->itemText(0)));
}

void TFrmBaseDataEdit::showEvent(QShowEvent* e)
{
    // The caption loader (base) fills the list boxes first: new rows take their first entries.
    TFrmBase::showEvent(e);
    // Restoring a minimised window also sends a show event, a spontaneous one. Opening the row
    // again then would throw away what has been typed.
    if (e->spontaneous() || m_opened)
        return;
    m_opened = true;
    DeskGuard([this] {
        TCD.open(QStringLiteral("select * from %1 where %2 = ?").arg(m_table, m_keyColumn), {Value(std::int64_t(RecordKey))});
        Source.Refresh();
        // A key whose row no longer exists is treated like -1 and gives a new row.
        if (RecordKey == -1 || TCD.recordCount() == 0)
            Source.Append();
        Binder.ShowAll();
    });
}

void TFrmBaseDataEdit::Ok()
{
    DeskGuard([this] {
        const BaseRecordSave::Outcome o = Saver.Save();
        // Any other outcome stays on the same row, so the user can correct it and press OK again.
        if (o == BaseRecordSave::Outcome::Saved || o == BaseRecordSave::Outcome::NothingPending)
            StartNext();
    });
}
