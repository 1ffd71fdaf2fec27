/*
 * Edits the search field records of one owner through a dataset shown in a grid. Append() and
 * Delete() change the dataset directly and then reset the grid's model, while cells are edited in
 * place. The changes stay pending in the dataset until Ok() applies them.
 */
#include "FrmFrmFind.h"

#include "Captions.h"
#include "DM.h"
#include "ListGrid.h"
#include "QuoletPublic.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {

// Titles go through fromUtf8 because they hold Chinese text, which fromLatin1, enough for the
// field names, would garble.
GridColumn column(const char* field, const char* title, int width)
{
    GridColumn c;
    c.field = QString::fromLatin1(field);
    c.title = QString::fromUtf8(title);
    c.width = width;
    return c;
}

} // namespace

TFrmFrmFind::TFrmFrmFind(const QString& owner, QWidget* parent)
    : TFrmBase(parent)
    , m_owner(owner)
    , m_ds(std::make_unique<ClientDataSet>(DM().SocketCon, QStringLiteral("DPSQL")))
    , m_grid(new ListGrid(this))
{
    setObjectName(QStringLiteral("FrmFrmFind"));
    setWindowTitle(QStringLiteral("查询条件设置"));
    m_ds->setTableName(QStringLiteral("S_FrmFilter"));
    m_ds->setKeyField(QStringLiteral("Aut_ID"));
    m_ds->open(QStringLiteral("select * from S_FrmFilter where RID = ? order by iOrder"), {Value(owner)});

    m_grid->setColumns({column("RID", "报表编号", 90), column("iOrder", "顺序", 50), column("FieldName", "字段", 100),
                        column("FieldTitle", "显示名", 100), column("DataType", "数类", 50),
                        column("iWidth", "宽度", 50), column("FTabName", "外表", 90), column("FKeyField", "主键", 80),
                        column("FListField", "显键", 80), column("FWhere", "条件", 160)});
    m_grid->setSource(std::make_shared<DataSetSource>(*m_ds));
    m_grid->setCellEditing(true);   // the search fields are edited in place
    m_grid->view()->setSelectionBehavior(QAbstractItemView::SelectItems);

    auto* add = new QPushButton(QStringLiteral("+"), this);
    auto* del = new QPushButton(QStringLiteral("-"), this);
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bsSkinButton1"));
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("bsSkinButton2"));
    m_grid->setObjectName(QStringLiteral("DBGridEh1"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then press
    // one.
    for (QPushButton* b : {add, del, ok, close})
        b->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(del);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(close);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(m_grid, 1);
    lay->addLayout(buttons);
    resize(860, 380);

    connect(add, &QPushButton::clicked, this, &TFrmFrmFind::Append);
    connect(del, &QPushButton::clicked, this, &TFrmFrmFind::Delete);
    connect(ok, &QPushButton::clicked, this, &TFrmFrmFind::Ok);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

// Defined here because the header only declares ClientDataSet, and unique_ptr needs the complete
// type to delete it.
TFrmFrmFind::~TFrmFrmFind() = default;

void TFrmFrmFind::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);   // the captions too
}

// The dataset is changed behind the model's back, so the view has to be told to read the rows
// again.
void TFrmFrmFind::refreshGrid()
{
    m_grid->model()->reset();
}

void TFrmFrmFind::Append()
{
    m_ds->append();
    m_ds->setValue(QStringLiteral("RID"), Value(m_owner));
    m_ds->setValue(QStringLiteral("iWidth"), Value(120));
    refreshGrid();
    // Comes after the reset, when the model counts the new row. Column 2 is FieldName, after RID
    // (0) and iOrder (1), so typing can start there.
    m_grid->view()->setCurrentIndex(m_grid->model()->index(m_grid->model()->rowCount() - 1, 2));
}

void TFrmFrmFind::Delete()
{
    if (!m_grid->view()->currentIndex().isValid())
        return;
    // The dataset has its own current record; it is moved to the grid's row first, or another
    // record could be deleted.
    m_ds->setRecNo(m_grid->currentRow());
    m_ds->deleteRecord();
    refreshGrid();
}

void TFrmFrmFind::Ok()
{
    // With nothing pending, no message appears. Otherwise 0 errors gives message 1029 and any
    // other count 1030.
    if (m_ds->changeCount() == 0)
        return;
    const int errors = m_ds->applyUpdates(0);
    golPub().ShowMsg(errors == 0 ? QStringLiteral("1029") : QStringLiteral("1030"));
    refreshGrid();
}
