#include "FrmBaseSaleEditJXXF.h"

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

TFrmBaseSaleEditJXXF::TFrmBaseSaleEditJXXF(QWidget* owner)
    : TFrmBase(owner)
    , TCD(DM().SocketCon, QStringLiteral("DPSQL"))
{
    setObjectName(QStringLiteral("FrmBaseSaleEditJXXF"));
    setWindowTitle(QStringLiteral("选择计次项目"));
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
    resize(720, 420);
    connect(sptOK, &QPushButton::clicked, this, &TFrmBaseSaleEditJXXF::sptOKClick);
    connect(Grid->view(), &QTableView::doubleClicked, this, &TFrmBaseSaleEditJXXF::sptOKClick);
    connect(sptClose, &QPushButton::clicked, this, &QDialog::reject);
    connect(Grid, &ListGrid::titleClicked, this, [this](int c) { Grid->model()->toggleSort(c); });
}

TFrmBaseSaleEditJXXF::~TFrmBaseSaleEditJXXF()
{
    Grid->setSource(nullptr);
}

void TFrmBaseSaleEditJXXF::showEvent(QShowEvent* e)
{
    TFrmBase::showEvent(e);
    if (!m_loaded)
        DeskGuard([this] { LoadPackages(); });
}

void TFrmBaseSaleEditJXXF::closeEvent(QCloseEvent* e)
{
    DeskGuard([this] { ListPub::SaveGridLayout(*Grid, objectName()); });
    TFrmBase::closeEvent(e);
}

void TFrmBaseSaleEditJXXF::LoadPackages()
{
    m_loaded = true;
    Accepted = false;
    WaitCursor wait;
    TCD.open(QStringLiteral("select Aut_ID, P_Date, EndDate, VIPMoney, XFTime, XNum, G_ID, G_Name, G_Unit, S_Price "
                            "from P_VIPTimeXF where P_VIP = ? and XFTime > XNum order by Aut_ID"),
             {Value(MemberCardNo)});
    Grid->model()->reset();
    ListPub::LoadGridLayout(*Grid, objectName());
}

void TFrmBaseSaleEditJXXF::sptOKClick()
{
    if (!TCD.isOpen() || TCD.recordCount() == 0)
        return;
    const QModelIndex cur = Grid->view()->currentIndex();
    const int row = cur.isValid() ? Grid->model()->sourceRow(cur.row()) : 0;
    TCD.setRecNo(row < 0 ? 0 : row);
    ChosenG_ID = TCD.asString(QStringLiteral("G_ID"));
    Remaining = TCD.asCurrency(QStringLiteral("XFTime")) - TCD.asCurrency(QStringLiteral("XNum"));
    RemainingUses = Remaining.toString();
    ChosenAut_ID = TCD.asInt(QStringLiteral("Aut_ID"));
    Accepted = true;
    accept();
}
