/*
 * Lists a member's packages that still have uses left and copies the chosen one into the Chosen
 * and Remaining fields. MemberCardNo must be set before the first showing, when the base class
 * calls loadRows; the results are meaningful only once Accepted is true.
 */
#include "FrmBaseSaleEditJXXF.h"

#include "ListGrid.h"

TFrmBaseSaleEditJXXF::TFrmBaseSaleEditJXXF(QWidget* owner)
    : TFrmGridPick(owner, QStringLiteral("FrmBaseSaleEditJXXF"), QStringLiteral("选择计次项目"), QSize(720, 420))
{
    using C = GridColumn;
    Grid->setColumns({C::of("P_Date", "购买日期", 90), C::of("EndDate", "有效期", 90), C::of("VIPMoney", "金额", 80, true),
                      C::of("XFTime", "次数", 60), C::of("XNum", "已用次数", 70), C::of("G_ID", "项目编号", 90),
                      C::of("G_Name", "项目名称", 130), C::of("G_Unit", "单位", 50), C::of("S_Price", "单价", 80, true)});
}

void TFrmBaseSaleEditJXXF::LoadPackages()
{
    openRows(QStringLiteral("select Aut_ID, P_Date, EndDate, VIPMoney, XFTime, XNum, G_ID, G_Name, G_Unit, S_Price "
                            "from P_VIPTimeXF where P_VIP = ? and XFTime > XNum order by Aut_ID"),
             {Value(MemberCardNo)});
}

void TFrmBaseSaleEditJXXF::sptOKClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // asString, asCurrency and asInt without a row argument read the current record, so the data
    // set must first be moved to the grid's row.
    TCD.setRecNo(row);
    ChosenG_ID = TCD.asString(QStringLiteral("G_ID"));
    // 10 bought and 3 used leave 7; the query's XFTime > XNum keeps this above zero.
    Remaining = TCD.asCurrency(QStringLiteral("XFTime")) - TCD.asCurrency(QStringLiteral("XNum"));
    RemainingUses = Remaining.toString();
    ChosenAut_ID = TCD.asInt(QStringLiteral("Aut_ID"));
    pick();
}
