/*
 * Holds SQL text only; connecting, binding and running are left to the callers. Uploads work in
 * sets: an Unsent query picks rows whose isUp is not yet true, and the matching Mark statement
 * sets the flag by row or bill number, so marking belongs after headquarters has the rows.
 * Downloads pair a header query with a line query that repeats its conditions, so both must run
 * before the bill's flags change. Texts with %1 or %2 are templates whose names are filled in
 * first, because a $n parameter cannot stand for a table or column.
 */
#pragma once
// Every statement of the branch transfer, in PostgreSQL's dialect: those sent
// to headquarters (Hq) and those run on the branch's own server-side account
// set (Local). Values always travel as $n parameters; table and column names
// that come from the transfer configuration are checked and quoted where the
// statement is built.
#include <QString>

namespace TransferSql {

namespace Hq {
// The branch's registry row, by its registered machine identifier.
inline const QString RegisteredBranch = QStringLiteral("SELECT * FROM L_FD WHERE GUID=$1 AND isReg=true");
// Rows a registration may claim: number and password, not yet registered.
inline const QString UnregisteredBranch =
    QStringLiteral("SELECT * FROM L_FD WHERE L_ID=$1 AND PWD=$2 AND isReg=false");
// Headquarters' clock (local time of the headquarters server).
inline const QString ServerTime = QStringLiteral("SELECT localtimestamp(3) AS \"ServerTime\"");
// The change-time condition of a copy definition ($1 = since).
inline const QString TimeConditionAnd = QStringLiteral(" and (%1>=$1 or %1 is null)");
// For a definition that has no WHERE of its own. The form above needs its brackets because "and"
// binds tighter than "or"; here the pair stands alone. Rows without a change time are taken on
// every run.
inline const QString TimeConditionWhere = QStringLiteral(" where %1>=$1 or %1 is null");

// Bills taken down by this branch ($1 = the branch name): delivery bills,
// transfers into the branch, transfers out of it; their lines.
inline const QString DeliveryHeaders = QStringLiteral(
    "SELECT * FROM L_SaleOut WHERE BillType=1 AND is_ShenHe AND NOT is_Check2 AND NOT isDown AND L_ID=$1 ORDER BY O_ID");
// Sorted by line number first, so lines of different bills can alternate; match them to their
// headers by O_ID, not by position.
inline const QString DeliveryLines = QStringLiteral(
    "SELECT D.* FROM L_SaleOut M INNER JOIN L_SaleOutDetail D ON M.O_ID=D.O_ID WHERE M.BillType=1 AND M.is_ShenHe"
    " AND NOT M.is_Check2 AND NOT M.isDown AND M.L_ID=$1 ORDER BY D.Aut_ID, D.O_ID");
// A transfer has two ends: IL_ID is matched for the receiving branch and L_ID for the giving one.
// Each end has its own flag, isDown here and isDown1 below, so one branch taking the bill does not
// hide it from the other.
inline const QString IncomingHeaders = QStringLiteral(
    "SELECT * FROM L_SaleOut WHERE BillType=3 AND is_ShenHe AND NOT is_Check2 AND NOT isDown AND IL_ID=$1 ORDER BY O_ID");
inline const QString IncomingLines = QStringLiteral(
    "SELECT D.* FROM L_SaleOut M INNER JOIN L_SaleOutDetail D ON M.O_ID=D.O_ID WHERE M.BillType=3 AND M.is_ShenHe"
    " AND NOT M.is_Check2 AND NOT M.isDown AND M.IL_ID=$1 ORDER BY D.Aut_ID");
// Tests isDown1, not isDown: the receiving branch may already have taken the same bill.
inline const QString OutgoingHeaders = QStringLiteral(
    "SELECT * FROM L_SaleOut WHERE BillType=3 AND is_ShenHe AND NOT is_Check2 AND NOT isDown1 AND L_ID=$1 ORDER BY O_ID");
inline const QString OutgoingLines = QStringLiteral(
    "SELECT D.* FROM L_SaleOut M INNER JOIN L_SaleOutDetail D ON M.O_ID=D.O_ID WHERE M.BillType=3 AND M.is_ShenHe"
    " AND NOT M.is_Check2 AND NOT M.isDown1 AND M.L_ID=$1 ORDER BY D.Aut_ID");
inline const QString BillCount = QStringLiteral("SELECT count(*) AS CT FROM L_SaleOut WHERE O_ID=$1");
// One bill with its lines nested (provider DSPLStock); an empty set to append bills to.
inline const QString Bill = QStringLiteral("SELECT * FROM L_SaleOut WHERE O_ID=$1");
// The condition is never true, so the result has the table's columns and no rows.
inline const QString NoBill = QStringLiteral("SELECT * FROM L_SaleOut WHERE 1<>1");

// Branch stock ($1 = branch).
inline const QString BranchStock = QStringLiteral("SELECT * FROM L_StoreGoodsSum WHERE L_ID=$1");
// Flow rows of this branch's sources, replaced when a retry sends them again
// ($1 = branch, $2 = the source rows' numbers as an array text "{1,2}").
inline const QString DropLedgerLines = QStringLiteral("DELETE FROM L_BillFlow WHERE L_ID=$1 AND D_ID = ANY($2::int[])");
// The branch condition is essential: the numbers come from the branch's own tables, and another
// branch can have a line with the same number. An empty array "{}" matches nothing and deletes
// nothing. The source number is in iAut_ID here and in D_ID for the ledger.
inline const QString DropRetailLines = QStringLiteral("DELETE FROM L_PBillFlow WHERE L_ID=$1 AND iAut_ID = ANY($2::int[])");
inline const QString DropGiftRows = QStringLiteral("DELETE FROM P_VIPGoodsList WHERE F_ID=$1 AND iAut_ID = ANY($2::int[])");
inline const QString DropPointsRows = QStringLiteral("DELETE FROM P_VIPAddRecord WHERE F_ID=$1 AND iAut_ID = ANY($2::int[])");
inline const QString DropMoneyRows = QStringLiteral("DELETE FROM P_VIPMoney WHERE F_ID=$1 AND iAut_ID = ANY($2::int[])");
// Removes a bill's flow rows by bill number, whatever lines they came from;
// Local::WithdrawnLedgerBills supplies the numbers.
inline const QString DropWithdrawnBill = QStringLiteral("DELETE FROM L_BillFlow WHERE L_ID=$1 AND BillNo=$2");
inline const QString BranchRow = QStringLiteral("SELECT Aut_ID, L_ID, L_Name, upDataTime FROM L_FD WHERE L_Name=$1");
// $1 is the highest number already held, and $2 leaves out the branch's own sales. Newest rows
// come first, so the first row read carries the next $1.
inline const QString RetailHistory = QStringLiteral(
    "SELECT * FROM L_PBillFlow WHERE Aut_ID>$1 AND L_ID<>$2 ORDER BY Aut_ID DESC");
inline const QString RetailHistoryHq = QStringLiteral("SELECT * FROM P_BillFlow WHERE Aut_ID>$1 ORDER BY Aut_ID DESC");
// The range includes $2 and excludes $3, so adjoining ranges neither overlap nor leave a gap: a
// row stamped exactly at midnight between two days falls in the later one only.
inline const QString GiftHistory = QStringLiteral(
    "SELECT * FROM P_VIPGoodsList WHERE F_ID<>$1 AND VDate>=$2 AND VDate<$3 ORDER BY Aut_ID DESC");
inline const QString PointsHistory = QStringLiteral(
    "SELECT * FROM P_VIPAddRecord WHERE F_ID<>$1 AND updateDate>=$2 AND updateDate<$3 ORDER BY Aut_ID DESC");
inline const QString PointsRule = QStringLiteral("SELECT * FROM P_BuyTotalDiscountRule ORDER BY Aut_ID LIMIT 1");
inline const QString CardSettings = QStringLiteral("SELECT * FROM P_VIPSet ORDER BY Aut_ID LIMIT 1");
inline const QString CardOffers = QStringLiteral("SELECT * FROM P_VIPMoneyCL ORDER BY Aut_ID");
// $2 fits the result of Local::HighestHqMoney: with 120 stored, the next row taken is 121 or
// higher. Ascending order matters, because a run that stops midway can then resume from the
// highest number it stored.
inline const QString OtherBranchesMoney = QStringLiteral(
    "SELECT * FROM P_VIPMoney WHERE F_Name<>$1 AND Aut_ID>$2 ORDER BY Aut_ID");
// Only the column is lowered, so the array must already hold lower-case numbers: "A12" in it would
// match no card, while "a12" finds both spellings.
inline const QString CardsByNumber = QStringLiteral(
    "SELECT Aut_ID,VIP,VType,VTID,E_ID,V_Name,V_Sex,is_VIPPrice,is_VIPDiscount,DisCountNum,UseState,OldNo,V_Addr,"
    "V_Mobil,V_tel,BirthDay,NLBirthDay,BeginDate,EndDate,BillNo,CardNo,Remark,CCIP,COD,ZCFD,JSVIP FROM P_VIP"
    " WHERE lower(VIP) = ANY($1::text[])");
inline const QString AllRows = QStringLiteral("SELECT * FROM %1");
// Empty sets of the appended tables (their columns for the batches).
inline const QString Empty = QStringLiteral("SELECT * FROM %1 WHERE 1<>1");
// Changed pictures: one picture by its number.
inline const QString Picture = QStringLiteral("SELECT * FROM imgList WHERE Aut_ID=$1");
// Names the columns instead of using *, so comparing file times does not fetch whole rows; Picture
// then gets a single one.
inline const QString ImageList = QStringLiteral("SELECT Aut_ID, fileName, fTime FROM imgList");
// Branch stock search ($1 = the text to find).
inline const QString StockSearch = QStringLiteral(
    "SELECT * FROM L_StoreGoodsSum WHERE coalesce(G_ID,'')||coalesce(G_Name,'')||coalesce(G_BarCode,'')||"
    "coalesce(G_UnitRate,'') LIKE '%' || $1 || '%' ORDER BY L_ID, StoreID, G_ID");
} // namespace Hq

namespace Local {
// Reads the row with the lowest Aut_ID. The two updates below pick the same row through
// min(Aut_ID); on an empty table min is null and they change nothing.
inline const QString AccountInf = QStringLiteral("SELECT * FROM B_AccountInf ORDER BY Aut_ID LIMIT 1");
inline const QString SetAccountBranch =
    QStringLiteral("UPDATE B_AccountInf SET L_Name=$1, L_ID=$2 WHERE Aut_ID=(SELECT min(Aut_ID) FROM B_AccountInf)");
inline const QString SetAccountNumber =
    QStringLiteral("UPDATE B_AccountInf SET F_ID=$1 WHERE Aut_ID=(SELECT min(Aut_ID) FROM B_AccountInf)");
// Finds the column that numbers itself, either a true identity column or a serial one whose
// default calls nextval. The name goes into ResyncIdentity, which is needed because explicit
// values do not advance the sequence: with a highest value of 57 the next is 58, and with an empty
// table setval gets 1 and false, so the next is 1. The cast to regclass raises an error for an
// unknown table.
inline const QString IdentityColumn = QStringLiteral(
    "SELECT a.attname FROM pg_attribute a WHERE a.attrelid=$1::regclass AND a.attnum>0 AND NOT a.attisdropped"
    " AND (a.attidentity<>'' OR EXISTS (SELECT 1 FROM pg_attrdef d WHERE d.adrelid=a.attrelid AND d.adnum=a.attnum"
    " AND pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval%'))");
// After explicit identity values: the next generated value follows the highest stored.
inline const QString ResyncIdentity = QStringLiteral(
    "SELECT setval(pg_get_serial_sequence($1, $2), greatest(coalesce(max(%1), 0), 1), coalesce(max(%1), 0) > 0)"
    " FROM %2");
inline const QString FirstBank = QStringLiteral("SELECT B_Name FROM B_Bank ORDER BY Aut_ID LIMIT 1");
inline const QString FirstDepartment = QStringLiteral("SELECT DepName FROM B_Department ORDER BY Aut_ID LIMIT 1");
inline const QString RowCount = QStringLiteral("SELECT count(*) AS CT FROM %1 WHERE %2=$1");
// For tables where a number is unique only within a branch.
inline const QString RowCountOfBranch = QStringLiteral("SELECT count(*) AS CT FROM %1 WHERE %2=$1 AND L_ID=$2");
inline const QString BillLineCount = QStringLiteral("SELECT count(*) FROM L_SaleOutDetail WHERE O_ID=$1 AND BID=$2");
inline const QString UnsentRequests = QStringLiteral(
    "SELECT * FROM L_SaleOut WHERE BillType=0 AND is_ShenHe AND NOT is_Check2 AND NOT isUp ORDER BY O_ID");
inline const QString UnsentRequestLines = QStringLiteral(
    "SELECT D.* FROM L_SaleOut M INNER JOIN L_SaleOutDetail D ON M.O_ID=D.O_ID WHERE M.BillType=0 AND M.is_ShenHe"
    " AND NOT M.is_Check2 AND NOT M.isUp ORDER BY D.Aut_ID");
// Gives bill numbers only; BillLines then reads the lines bill by bill.
inline const QString UnsentAcceptances = QStringLiteral(
    "SELECT O_ID, isUp FROM L_SaleOut WHERE BillType=5 AND is_ShenHe AND NOT is_Check2 AND NOT isUp ORDER BY O_ID");
inline const QString BillLines = QStringLiteral("SELECT * FROM L_SaleOutDetail WHERE O_ID=$1 ORDER BY Aut_ID");
// Takes one bill at a time, so a failure partway leaves the remaining bills unsent and they are
// picked up again.
inline const QString MarkBillSent = QStringLiteral("UPDATE L_SaleOut SET isUp=true WHERE O_ID=$1");

inline const QString UnsentStock = QStringLiteral("SELECT * FROM S_StoreGoodsSum WHERE NOT isUp ORDER BY Aut_ID");
inline const QString MarkStockSent = QStringLiteral("UPDATE S_StoreGoodsSum SET isUp=true WHERE Aut_ID = ANY($1::int[])");
// Both tables have D_Num, Total, Remark and C_ID, and D.* repeats the line's own. The MD_, DD_, M
// and D aliases give each a distinct name; without them a lookup by column name could return the
// wrong table's value. Filtering on D.isUp makes the upload resume line by line, not bill by bill.
inline const QString UnsentLedgerLines = QStringLiteral(
    "SELECT M.D_Num AS MD_Num, D.D_Num AS DD_Num, M.Total AS MTotal, D.Total AS DTotal, M.Remark AS MRemark,"
    " D.Remark AS DRemark, D.Aut_ID AS DAut_ID, M.C_ID AS MC_ID, D.C_ID AS DC_ID, M.O_ID, M.O_Date, M.BillType,"
    " M.StoreID, M.E_ID, M.B_ID, M.Operator, M.DepID, M.W_ID, M.SaleGath, M.GathTotal, M.NoGathTotal, M.ShMen, D.*"
    " FROM D_SaleOut M INNER JOIN D_SaleOutDetail D ON M.O_ID=D.O_ID"
    " WHERE M.BillType IN (1,2) AND M.is_ShenHe AND NOT M.is_Check2 AND NOT D.isUp ORDER BY D.Aut_ID");
// The flag is a parameter, so the same statement can also take a mark back.
inline const QString MarkLedgerLines = QStringLiteral("UPDATE D_SaleOutDetail SET isUp=$2 WHERE Aut_ID = ANY($1::int[])");
// Finds bills that were sent and withdrawn afterwards: is_Check2 is set while lines still carry
// isUp. DISTINCT is needed because the join yields one row per sent line.
inline const QString WithdrawnLedgerBills = QStringLiteral(
    "SELECT DISTINCT M.O_ID FROM D_SaleOut M INNER JOIN D_SaleOutDetail D ON M.O_ID=D.O_ID"
    " WHERE M.BillType IN (1,2) AND M.is_ShenHe AND M.is_Check2 AND D.isUp ORDER BY M.O_ID");
// Takes the bill out of the query above, so it belongs after Hq::DropWithdrawnBill. If the run
// stops between the two, the delete is merely repeated; in the reverse order the rows at
// headquarters would stay with nothing left to point to them.
inline const QString UnmarkWithdrawnBill = QStringLiteral("UPDATE D_SaleOutDetail SET isUp=false WHERE O_ID=$1");
inline const QString SetBranchUploadTime = QStringLiteral("UPDATE L_FD SET upDataTime=$2 WHERE L_Name=$1");
inline const QString BranchCount = QStringLiteral("SELECT count(*) FROM L_FD WHERE L_Name=$1");
// A null isUp counts as unsent through coalesce; a plain NOT on null gives null and would skip the
// line. The aliases keep master and line values of the same name apart, as in UnsentLedgerLines.
inline const QString UnsentRetailLines = QStringLiteral(
    "SELECT D.E_ID AS DE_ID, D.E_Name AS DE_Name, D.Total AS DTotal, D.disCount AS DdisCount,"
    " M.Discount AS MdisCount, M.Total AS MTotal, D.Aut_ID AS DAut_ID, M.MachineID, M.ID, M.ClassID, M.DepID, M.P_Date,"
    " M.VIPID, M.W_ID, M.CNo, D.*"
    " FROM P_PosMaster M INNER JOIN P_PosDetail D ON M.P_ID=D.P_ID WHERE NOT coalesce(D.isUp, false) ORDER BY D.Aut_ID");
inline const QString MarkRetailLines = QStringLiteral("UPDATE P_PosDetail SET isUp=true WHERE Aut_ID = ANY($1::int[])");
// Restricted to the branch's own F_ID, so rows recorded for another branch are not sent back as
// its own.
inline const QString UnsentGifts = QStringLiteral(
    "SELECT * FROM P_VIPGoodsList WHERE NOT coalesce(isUp, false) AND F_ID=$1 ORDER BY Aut_ID");
inline const QString UnsentPoints = QStringLiteral(
    "SELECT * FROM P_VIPAddRecord WHERE NOT coalesce(isUp, false) AND F_ID=$1 ORDER BY Aut_ID");
inline const QString MarkSent = QStringLiteral("UPDATE %1 SET isUp=true WHERE Aut_ID = ANY($1::int[])");
// is_Check2 is a number in this table but a boolean in the bill tables; PostgreSQL does not
// compare the two types, so the conditions cannot be exchanged.
inline const QString ChangedCards = QStringLiteral("SELECT * FROM P_VIP WHERE is_Check2=1 ORDER BY VIP");
inline const QString PointsRuleRow = QStringLiteral("SELECT * FROM P_BuyTotalDiscountRule ORDER BY Aut_ID LIMIT 1");
// The key is the source table's name plus its row number. Retail history is read from two
// headquarters tables that number their rows separately, so the number alone could match the wrong
// row.
inline const QString HistoryRowExists = QStringLiteral("SELECT count(*) FROM %1 WHERE HQTable=$1 AND HQAut_ID=$2");
inline const QString CardSettings = QStringLiteral("SELECT * FROM P_VIPSet ORDER BY Aut_ID LIMIT 1");
inline const QString BranchType = QStringLiteral("SELECT TType FROM L_FD WHERE L_Name=$1");
inline const QString UnsentMoney = QStringLiteral("SELECT * FROM P_VIPMoney WHERE NOT isUp ORDER BY Aut_ID");
// Gives 0 on an empty table, where max is null; comparing with null would fetch nothing.
inline const QString HighestHqMoney = QStringLiteral("SELECT coalesce(max(FAut_ID), 0) AS FAut_ID FROM P_VIPMoney");
// Empties the table without a condition, so the replacement rows should be in hand first or share
// its transaction.
inline const QString ClearOffers = QStringLiteral("DELETE FROM P_VIPMoneyCL");
// USER leaves the internal triggers that enforce foreign keys active. The setting belongs to the
// table, not the session, and lasts after commit, so EnableTriggers must follow on failure paths
// too, unless a rollback undoes both.
inline const QString DisableTriggers = QStringLiteral("ALTER TABLE %1 DISABLE TRIGGER USER");
inline const QString EnableTriggers = QStringLiteral("ALTER TABLE %1 ENABLE TRIGGER USER");
} // namespace Local

} // namespace TransferSql
