#include "FrmBaseSaleEditJXXF.h"

TFrmBaseSaleEditJXXF::TFrmBaseSaleEditJXXF(QWidget* owner)
    : TFrmGridPick(owner, QStringLiteral("FrmBaseSaleEditJXXF"), QStringLiteral("选择计次项目"), QSize(720, 420))
{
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
    TCD.setRecNo(row);
    ChosenG_ID = TCD.asString(QStringLiteral("G_ID"));
    Remaining = TCD.asCurrency(QStringLiteral("XFTime")) - TCD.asCurrency(QStringLiteral("XNum"));
    RemainingUses = Remaining.toString();
    ChosenAut_ID = TCD.asInt(QStringLiteral("Aut_ID"));
    pick();
}
