/*
 * Lists bills whose number contains BillNoText, then uses the same field to return the chosen
 * number. "distinct" folds rows that repeat the same bill data into one.
 */
#include "FrmBaseSaleYIDList.h"

#include "ListGrid.h"
#include "kit/SqlSafe.h"

TFrmBaseSaleYIDList::TFrmBaseSaleYIDList(QWidget* owner)
    : TFrmGridPick(owner, QStringLiteral("FrmBaseSaleYIDList"), QStringLiteral("选择单据"), QSize(560, 380))
{
    using C = GridColumn;
    Grid->setColumns({C::of("YID", "单号", 140), C::of("YDate", "日期", 140), C::of("P_VIP", "会员卡号", 110),
                      C::of("VIPName", "会员姓名", 100)});
}

void TFrmBaseSaleYIDList::LoadBills()
{
    openRows(QStringLiteral("select distinct YID, YDate, P_VIP, VIPName from D_YW where YID like ? order by YID"),
             {SqlSafe::containing(BillNoText)});
    // Cleared once the query has used it, so closing without a choice returns an empty number and
    // not the typed part.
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
