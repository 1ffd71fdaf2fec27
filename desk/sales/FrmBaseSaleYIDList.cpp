#include "FrmBaseSaleYIDList.h"

TFrmBaseSaleYIDList::TFrmBaseSaleYIDList(QWidget* owner)
    : TFrmGridPick(owner, QStringLiteral("FrmBaseSaleYIDList"), QStringLiteral("选择单据"), QSize(560, 380))
{
}

void TFrmBaseSaleYIDList::LoadBills()
{
    openRows(QStringLiteral("select distinct YID, YDate, P_VIP, VIPName from D_YW where YID like ? order by YID"),
             {Value(QStringLiteral("%") + BillNoText + QStringLiteral("%"))});
    BillNoText.clear();
}

void TFrmBaseSaleYIDList::sptOKClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    BillNoText = TCD.value(row, QStringLiteral("YID")).toString();
    pick();
}
