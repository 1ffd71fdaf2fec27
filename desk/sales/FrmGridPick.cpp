/*
 * Provides the shared window of the pick lists: a grid bound to a data set, OK and close buttons,
 * and a stored layout. At the first showing it calls the derived loadRows, which opens its query
 * through openRows. On OK or a double click the derived sptOKClick checks currentRow, copies its
 * results and ends with pick().
 */
#include "FrmGridPick.h"

#include "DM.h"
#include "DeskApplication.h"
#include "GridModel.h"
#include "ListGrid.h"
#include "ListPub.h"
#include "WaitCursor.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmGridPick::TFrmGridPick(QWidget* owner, const QString& name, const QString& title, QSize size)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(name);
    setWindowTitle(title);
    Grid = new ListGrid(this);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setSource(std::make_shared<DataSetSource>(TCD));
    sptOK = new QPushButton(QStringLiteral("确定"), this);
    sptOK->setObjectName(QStringLiteral("sptOK"));
    sptClose = new QPushButton(QStringLiteral("关闭"), this);
    sptClose->setObjectName(QStringLiteral("sptClose"));
    auto* bar = new QHBoxLayout;
    bar->addWidget(sptOK);
    bar->addWidget(sptClose);
    bar->addStretch(1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addWidget(Grid, 1);
    resize(size);
    connect(sptOK, &QPushButton::clicked, this, [this] { sptOKClick(); });
    connect(Grid->view(), &QTableView::doubleClicked, this, [this] { sptOKClick(); });
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &ListGrid::titleClicked, this, [this](int c) { Grid->model()->toggleSort(c); });
}

TFrmGridPick::~TFrmGridPick()
{
    // The grid's source refers to TCD, a member destroyed before the base class deletes the child
    // widgets; detaching it keeps the grid from reaching a dead data set.
    Grid->setSource(nullptr);
}

void TFrmGridPick::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (!m_loaded)
        DeskGuard([this] {
            // Set first, so a failed load is not repeated. Loading waits until now because a
            // constructor could not reach the derived loadRows.
            m_loaded = true;
            Accepted = false;
            loadRows();
        });
}

void TFrmGridPick::closeEvent(QCloseEvent* e)
{
    DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

void TFrmGridPick::openRows(const QString& sql, std::vector<Value> params)
{
    WaitCursor wait;
    TCD.open(sql, std::move(params));
    // The model must take up the new rows before the stored layout is applied to it. The layout is
    // keyed by objectName, as in closeEvent, so each derived window needs its own name.
    Grid->model()->reset();
    ListPub::LoadGridLayout(*Grid, objectName());
}

int TFrmGridPick::currentRow() const
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return -1;
    return Grid->currentRow();
}

void TFrmGridPick::pick()
{
    Accepted = true;
    accept();
}
