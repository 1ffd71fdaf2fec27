#include "FrmBaseSaleYIDList.h"

#include "DM.h"
#include "DeskApplication.h"
#include "GridModel.h"
#include "ListGrid.h"
#include "ListPub.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

TFrmBaseSaleYIDList::TFrmBaseSaleYIDList(QWidget* owner)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseSaleYIDList"));
    setWindowTitle(QStringLiteral("选择单据"));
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
    resize(560, 380);
    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseSaleYIDList::sptOKClick);
    connect(Grid->view(), &QTableView::doubleClicked, this, &TFrmBaseSaleYIDList::sptOKClick);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &ListGrid::titleClicked, this, [this](int c) { Grid->model()->toggleSort(c); });
}

TFrmBaseSaleYIDList::~TFrmBaseSaleYIDList()
{
    Grid->setSource(nullptr);
}

void TFrmBaseSaleYIDList::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (!m_loaded)
        DeskGuard([this] { LoadBills(); });
}

void TFrmBaseSaleYIDList::closeEvent(QCloseEvent* e)
{
    DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

void TFrmBaseSaleYIDList::LoadBills()
{
    m_loaded = true;
    Accepted = false;
    TCD.open(QStringLiteral("select distinct YID, YDate, P_VIP, VIPName from D_YW where YID like ? order by YID"),
             {Value(QStringLiteral("%") + BillNoText + QStringLiteral("%"))});
    BillNoText.clear();
    Grid->model()->reset();
    ListPub::LoadGridLayout(*Grid, objectName());
}

void TFrmBaseSaleYIDList::sptOKClick()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return;
    const QModelIndex cur = Grid->view()->currentIndex();
    const int row = cur.isValid() ? Grid->model()->sourceRow(cur.row()) : 0;
    BillNoText = TCD.value(row < 0 ? 0 : row, QStringLiteral("YID")).toString();
    Accepted = true;
    accept();
}
