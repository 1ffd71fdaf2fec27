/*
 * Builds the column name lists that the named transfers copy by, each from space-separated
 * literals and numbered runs. A list is built on the first call of its function and kept in a
 * static, so callers share one constant list for the life of the program. TargetRow::copy reads
 * the listed names from the source row, and the row readers throw on a name the source lacks, so a
 * list and its source statement have to change together.
 */
#include "TransferColumns.h"

namespace TransferColumns {

// Both ends are included: numbered("S", 1, 15) gives S1 to S15, and a from greater than to gives
// an empty list.
QStringList numbered(const QString& prefix, int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << prefix + QString::number(i);
    return out;
}

namespace {
// Skipping empty parts makes doubled or trailing spaces harmless. Where a literal continues on the
// next source line, the space before the closing quote is what keeps two names from fusing into
// one.
QStringList words(const char* text) { return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts); }
} // namespace

// Three bill line lists append this one, so a name added here widens deliveryLine, transferLine
// and requestLine together.
const QStringList& itemCopy()
{
    static const QStringList c = words("G_PinYin G_Name G_FullName G_BarCode TypeID CClass MMark Season Mertic G_Unit "
                                       "G_UnitRate G_Manufacturer G_PArea CColor BG_Unit BG_UnitRate");
    return c;
}

// Carries everything in transferLine plus D_Num, OrderID, OrderBID, CreateDate and isPresent.
const QStringList& deliveryLine()
{
    static const QStringList c = words("G_ID C_ID Price O_Price O_Amount D_Num OrderID OrderBID") + numbered("UserMem", 1, 5)
        + words("Remark") + numbered("cal", 1, 5) + words("CreateDate isPresent") + itemCopy() + words("BAmount")
        + numbered("S", 1, 15) + words("Total");
    return c;
}

const QStringList& transferLine()
{
    static const QStringList c = words("G_ID C_ID Price O_Price O_Amount") + numbered("UserMem", 1, 5) + words("Remark")
        + numbered("cal", 1, 5) + itemCopy() + words("BAmount") + numbered("S", 1, 15) + words("Total");
    return c;
}

// Unlike the two downloaded line lists, this one copies BID and O_ID from the source row as well.
const QStringList& requestLine()
{
    static const QStringList c = words("BID O_ID G_ID C_ID Price O_Price O_Amount Total") + numbered("UserMem", 1, 5)
        + words("Remark") + numbered("cal", 1, 5) + itemCopy() + words("BAmount") + numbered("S", 1, 15);
    return c;
}

const QStringList& acceptedText()
{
    static const QStringList c = numbered("OS", 1, 15);
    return c;
}

const QStringList& acceptedMoney()
{
    static const QStringList c = words("OO_Amount FTotal O_ReturnNum");
    return c;
}

// The cal1sum names are written out because numbered puts the number at the end of a name and
// cannot place it in the middle.
const QStringList& branchStock()
{
    static const QStringList c = words("S_Sum Price LastSum") + QStringList{"cal1sum", "cal2sum", "cal3sum", "cal4sum", "cal5sum"}
        + words("DepID G_BarCode G_Name G_Unit G_UnitRate TypeID CClass Mertic MMark Season V_ID S_ID Tank G_PArea "
                "G_Manufacturer")
        + numbered("S", 1, 15);
    return c;
}

// Spells out the itemCopy names itself, with S_ID and V_ID among them, so a change to itemCopy
// does not reach this list.
const QStringList& ledgerFlow()
{
    static const QStringList c = words("StoreID E_ID B_ID Operator DepID W_ID SaleGath GathTotal NoGathTotal ShMen BID G_ID "
                                       "G_PinYin G_Name G_FullName G_BarCode TypeID CClass MMark Season Mertic G_Unit "
                                       "G_UnitRate S_ID G_PArea V_ID G_Manufacturer CColor BG_Unit BG_UnitRate BAmount")
        + numbered("S", 1, 15) + words("Price TaxRate") + numbered("cal", 1, 5) + numbered("UserMem", 1, 5);
    return c;
}

// Also independent of itemCopy: it has no BG_Unit or BG_UnitRate, and carries a single SSize.
const QStringList& retailFlow()
{
    static const QStringList c = words("MachineID ID ClassID P_ID DepID P_Date VIPID W_ID CNo G_ID G_BarCode G_PinYin G_Name "
                                       "G_FullName C_ID TypeID CClass MMark Season Mertic G_Unit G_UnitRate "
                                       "G_Manufacturer CColor SSize V_ID S_ID G_PArea Price P_Price YPrice P_Amount "
                                       "TaxRate RMemo");
    return c;
}

const QStringList& retailHistory()
{
    static const QStringList c =
        words("P_ID P_Date VIPID G_ID C_ID E_ID Price P_Price YPrice P_Amount disCount TaxRate Total bTJ");
    return c;
}

const QStringList& giftRecord()
{
    static const QStringList c = words("VIP VDate Record G_ID G_Name G_Unit RecordSum Amount UDate");
    return c;
}

const QStringList& pointsRecord()
{
    static const QStringList c = words("P_VIP UDate AddRecord RedureRecord Remark operator FAut_ID");
    return c;
}

const QStringList& cardChange()
{
    static const QStringList c = words("VType VTID E_ID V_Name V_Sex is_VIPPrice is_VIPDiscount DisCountNum UseState OldNo "
                                       "V_Addr V_Mobil V_tel BirthDay NLBirthDay BeginDate EndDate BillNo CardNo Remark "
                                       "CCIP COD ZCFD JSVIP");
    return c;
}

const QStringList& storedValue()
{
    static const QStringList c = words("VIP CCIP F_Name F_ID M_ID CZTT CMoney YMoney MDate XFID Operator Remark XFDate");
    return c;
}

const QStringList& cardSettings()
{
    static const QStringList c = words("RecordMoney RecodeSum isFDSelf isCZCard isFindCard isUMIMa isNotNet UseState CarType "
                                       "DServer DUser DPwd isPrint");
    return c;
}

} // namespace TransferColumns
