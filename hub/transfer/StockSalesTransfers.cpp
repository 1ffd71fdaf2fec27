// The stock, sales and member transfers. Rows appended at headquarters carry
// their branch row number (iAut_ID), and a retry replaces the rows of the same
// numbers in the same transaction, so a step repeated after a failure between
// storing and marking stores every row exactly once. Rows downloaded carry
// headquarters' row number (HQAut_ID, FAut_ID) and are skipped when present.
#include "BranchTransfer.h"

#include "ClientDataSet.h"
#include "DateText.h"
#include "TransferColumns.h"
#include "TransferRows.h"
#include "TransferStatements.h"

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace TransferSql;

namespace {
// The condition that finds a local row by a key column: text ignoring case, other values equal.
QString keyCondition(const QString& column, const Value& v)
{
    // The caller must bind the key as $1. For column G_ID a text key gives
    // lower("g_id"::text)=lower($1), so "ab1" finds "AB1"; an integer key on TypeID gives
    // "typeid"=$1.
    return v.isText() ? QStringLiteral("lower(%1::text)=lower($1)").arg(PgValues::identifier(column))
                      : QStringLiteral("%1=$1").arg(PgValues::identifier(column));
}

bool sameText(const Value& a, const Value& b) { return a.toString().compare(b.toString(), Qt::CaseInsensitive) == 0; }
} // namespace

// Reads this branch's rows from headquarters once, pairs them with the unsent local rows in
// memory, and sends all differences as one batch. The local rows are marked only after that batch
// has been accepted.
bool BranchTransfer::uploadBranchStock()
{
    setRunning(true);
    PgConn& con = branchDatabase();
    const LocalRows local(con.exec(Local::UnsentStock));
    if (local.size() > 0) {
        const Wire::RowSet hqSet = hqOpen(QStringLiteral("DSPStore"), Hq::BranchStock, {m_branchName});
        const HqRows hq(hqSet);
        Wire::UpdateBatch batch{QStringLiteral("L_StoreGoodsSum"), QStringLiteral("Aut_ID"), {}};
        std::vector<std::int64_t> sent;
        setGauge(0, local.size() + 2);
        for (int i = 0; i < local.size(); ++i) {
            const Value store = local.get(i, QStringLiteral("StoreID")), item = local.get(i, QStringLiteral("G_ID")),
                        colour = local.get(i, QStringLiteral("CColor"));
            int found = -1;
            // The first match ends the search, because the loop condition also tests found. Store
            // and item must agree ignoring case; a local row without a colour matches on those two
            // alone, whatever colour the headquarters row has.
            for (int j = 0; j < hq.size() && found < 0; ++j)
                if (sameText(hq.get(j, QStringLiteral("StoreID")), store) && sameText(hq.get(j, QStringLiteral("G_ID")), item)
                    && (colour.isNull() || sameText(hq.get(j, QStringLiteral("CColor")), colour)))
                    found = j;
            log(QStringLiteral("在上传....") + item.toString() + QStringLiteral(" 数据"));
            TargetRow r;
            r.copy(local, i, TransferColumns::branchStock());
            if (found >= 0) {
                // The headquarters row is passed in for comparison and its Aut_ID addresses the
                // change. A row with no changes adds nothing to the batch.
                const Wire::ChangeRecord rec = modifyRecord(hq.get(found, QStringLiteral("Aut_ID")), r, hq, found);
                if (!rec.changes.empty())
                    batch.records.push_back(rec);
            } else {
                // A new row needs its identifying columns as well, so they come first and the
                // copied stock columns are appended. columns and values are parallel lists: both
                // must be extended in the same order, or amounts land under the wrong names.
                TargetRow n;
                n.set(QStringLiteral("L_ID"), m_branchName);
                n.set(QStringLiteral("StoreID"), store);
                n.set(QStringLiteral("G_ID"), item);
                n.set(QStringLiteral("CColor"), colour);
                n.columns += r.columns;
                n.values.insert(n.values.end(), r.values.begin(), r.values.end());
                batch.records.push_back(n.insertRecord());
            }
            // Collected for unchanged rows too, since headquarters already holds their figures and
            // they need marking just like the sent ones.
            sent.push_back(local.get(i, QStringLiteral("Aut_ID")).toInt());
            stepGauge();
        }
        // With an empty batch the test short-circuits: nothing is sent and the rows are marked at
        // once. Otherwise a false result from hqTransaction leaves them unmarked, so they stay in
        // the unsent selection.
        if (batch.records.empty() || hqTransaction({batchItem(QStringLiteral("DSPStore"), batch)}))
            con.exec(Local::MarkStockSent, {intArray(sent)});
    }
    return finishRun(QStringLiteral("上传....数据.分店库存.完成！"));
}

// Works in three stages: send the unsent lines, remove withdrawn bills from headquarters, then
// record the upload time in the configuration, at headquarters and in the branch database. A
// failed line upload returns before the second and third stages, so the upload time keeps its old
// value. Both exits return true; the log tells them apart.
bool BranchTransfer::uploadLedgerFlow()
{
    setRunning(true);
    // Taken before the unsent lines are read, so the recorded time does not cover lines written
    // while the upload is running.
    const QDateTime started = m_o.now();
    PgConn& con = branchDatabase();
    const LocalRows rows(con.exec(Local::UnsentLedgerLines));
    if (rows.size() > 0) {
        log(QStringLiteral("上传....数据.往来帐.开始！"));
        Wire::UpdateBatch batch{QStringLiteral("L_BillFlow"), QStringLiteral("Aut_ID"), {}};
        std::vector<std::int64_t> lines;
        setGauge(0, rows.size() + 2);
        for (int i = 0; i < rows.size(); ++i) {
            log(QStringLiteral("在上传....") + rows.text(i, QStringLiteral("O_ID")) + QStringLiteral(" 数据"));
            TargetRow f;
            // Columns whose names differ between the local result and L_BillFlow are set one by
            // one; the copy further down brings over those listed in ledgerFlow().
            f.set(QStringLiteral("L_ID"), m_branchName);
            f.set(QStringLiteral("BillTypeID"), rows.get(i, QStringLiteral("BillType")));
            f.set(QStringLiteral("IOType"), -1);
            f.set(QStringLiteral("BillNo"), rows.get(i, QStringLiteral("O_ID")));
            f.set(QStringLiteral("BillDate"), rows.get(i, QStringLiteral("O_Date")));
            f.set(QStringLiteral("DD_Num"), rows.get(i, QStringLiteral("MD_Num")));
            f.set(QStringLiteral("BillTotal"), rows.get(i, QStringLiteral("MTotal")));
            f.set(QStringLiteral("BillRemark"), rows.get(i, QStringLiteral("MRemark")));
            // The line's local number is stored with the row and also collected in lines, which
            // drives both the removal before the insert and the marking after it.
            f.set(QStringLiteral("D_ID"), rows.get(i, QStringLiteral("DAut_ID")));
            f.set(QStringLiteral("OPrice"), rows.get(i, QStringLiteral("O_Price")));
            f.set(QStringLiteral("OAmount"), rows.get(i, QStringLiteral("O_Amount")));
            f.set(QStringLiteral("D_Num"), rows.get(i, QStringLiteral("DD_Num")));
            f.set(QStringLiteral("C_ID"), rows.get(i, QStringLiteral("DC_ID")));
            f.set(QStringLiteral("CVID"), rows.get(i, QStringLiteral("MC_ID")));
            f.set(QStringLiteral("Total"), rows.get(i, QStringLiteral("DTotal")));
            f.copy(rows, i, TransferColumns::ledgerFlow());
            batch.records.push_back(f.insertRecord());
            lines.push_back(rows.get(i, QStringLiteral("DAut_ID")).toInt());
            stepGauge();
        }
        if (!hqTransaction({statementItem(QStringLiteral("DSPStore"), Hq::DropLedgerLines, {m_branchName, intArray(lines)}),
                            batchItem(QStringLiteral("DSPStore"), batch)})) {
            setGauge(0, 0);
            log(QStringLiteral("上传....数据.往来帐.错误！"));
            setRunning(false);
            return true;
        }
        // Runs only after headquarters has accepted the transaction; marking earlier would lose
        // the lines if the transfer failed.
        con.exec(Local::MarkLedgerLines, {intArray(lines), true});
    }
    // Bills withdrawn after their upload leave headquarters' flow.
    const LocalRows withdrawn(con.exec(Local::WithdrawnLedgerBills));
    // Each bill is removed at headquarters before its local mark is cleared. If the remote call
    // throws, the mark is still there and the bill is picked up again by the next run.
    for (int i = 0; i < withdrawn.size(); ++i) {
        const QString bill = withdrawn.text(i, QStringLiteral("O_ID"));
        m_hq->execute(QStringLiteral("DSPStore"), Hq::DropWithdrawnBill, {m_branchName, bill});
        con.exec(Local::UnmarkWithdrawnBill, {bill});
    }
    config().setLastRun(QStringLiteral("upHistoryDate"), started);
    ClientDataSet fd(*m_hq, QStringLiteral("DSPQuery"));
    fd.open(Hq::BranchRow, {m_branchName});
    // The time is written only if the name finds exactly one branch row; with none or several, the
    // headquarters record stays untouched. The local update below applies the same rule through a
    // count.
    if (fd.recordCount() == 1) {
        fd.first();
        fd.setValue(QStringLiteral("upDataTime"), started);
        fd.applyUpdates(0);
    }
    if (con.scalar(Local::BranchCount, {m_branchName}).toLongLong() == 1)
        con.exec(Local::SetBranchUploadTime, {m_branchName, DateText::storage(started)});
    setGauge(0, 0);
    log(QStringLiteral("上传....数据.往来帐.完成！"));
    setRunning(false);
    return true;
}

// Sends retail lines, gift records and points additions in up to three separate headquarters
// transactions. A failure in one does not stop the others: if gifts fail and points succeed, the
// points are marked, the gifts stay unsent, and the last-run time is not advanced because ok has
// become false.
bool BranchTransfer::uploadRetail()
{
    setRunning(true);
    const QDateTime started = m_o.now();
    PgConn& con = branchDatabase();
    bool ok = true;
    const LocalRows rows(con.exec(Local::UnsentRetailLines));
    if (rows.size() > 0) {
        log(QStringLiteral("上传....数据.零售数据.开始！"));
        Wire::UpdateBatch batch{QStringLiteral("L_PBillFlow"), QStringLiteral("Aut_ID"), {}};
        std::vector<std::int64_t> lines;
        for (int i = 0; i < rows.size(); ++i) {
            log(QStringLiteral("在上传....") + rows.text(i, QStringLiteral("P_ID")) + QStringLiteral(" 数据"));
            TargetRow f;
            f.set(QStringLiteral("L_ID"), m_branchName);
            f.set(QStringLiteral("iAut_ID"), rows.get(i, QStringLiteral("DAut_ID")));
            f.copy(rows, i, TransferColumns::retailFlow());
            // The local result holds two sets of similar columns, so the source name matters:
            // disCount takes DdisCount and Total takes DTotal, while BilldisCount takes MdisCount
            // and BillTotal takes MTotal.
            f.set(QStringLiteral("E_ID"), rows.get(i, QStringLiteral("DE_ID")));
            f.set(QStringLiteral("E_Name"), rows.get(i, QStringLiteral("DE_Name")));
            f.set(QStringLiteral("Total"), rows.get(i, QStringLiteral("DTotal")));
            f.set(QStringLiteral("disCount"), rows.get(i, QStringLiteral("DdisCount")));
            f.set(QStringLiteral("BilldisCount"), rows.get(i, QStringLiteral("MdisCount")));
            f.set(QStringLiteral("BillTotal"), rows.get(i, QStringLiteral("MTotal")));
            f.set(QStringLiteral("bTJ"), rows.get(i, QStringLiteral("bTJ")).toBool());
            // The S columns numbered 1 to 15 are converted to Currency one at a time, so they go
            // out as money values whatever type the local query gave them.
            for (const QString& s : TransferColumns::numbered(QStringLiteral("S"), 1, 15))
                f.set(s, rows.get(i, s).toCurrency());
            batch.records.push_back(f.insertRecord());
            lines.push_back(rows.get(i, QStringLiteral("DAut_ID")).toInt());
        }
        QElapsedTimer t;
        t.start();
        const bool sent = hqTransaction(
            {statementItem(QStringLiteral("DSPStore"), Hq::DropRetailLines, {m_branchName, intArray(lines)}),
             batchItem(QStringLiteral("DSPStore"), batch)});
        // Milliseconds divided by 60000 give minutes: a transfer of 90000 ms is logged as 1.5.
        log(QString::number(double(t.elapsed()) / 60000.0));
        log(QStringLiteral("上传....数据.零售数据.完成！"));
        if (sent)
            con.exec(Local::MarkRetailLines, {intArray(lines)});
        ok = ok && sent;
    }
    // Gift records and points additions of this branch.
    const struct {
        // Each entry describes one table completely: what to select, what to remove at
        // headquarters, what to log and which columns to copy. The loop below has no
        // table-specific code, so select and drop must belong to the same table as the entry.
        QString select, table, drop, startLog, doneLog, logColumn;
        const QStringList& columns;
    } sets[] = {
        {Local::UnsentGifts, QStringLiteral("P_VIPGoodsList"), Hq::DropGiftRows, QStringLiteral("上传....数据.赠品处理.开始！"),
         QStringLiteral("上传....数据.赠品处理.完成！"), QStringLiteral("VIP"), TransferColumns::giftRecord()},
        {Local::UnsentPoints, QStringLiteral("P_VIPAddRecord"), Hq::DropPointsRows,
         QStringLiteral("上传....数据.加减积分处理.开始！"), QStringLiteral("上传....数据.加减积分处理.完成！"),
         QStringLiteral("P_VIP"), TransferColumns::pointsRecord()},
    };
    for (const auto& set : sets) {
        // Tables without unsent rows are skipped and leave ok as it was, so an idle table does not
        // hold back the last-run time.
        const LocalRows local(con.exec(set.select, {m_branchName}));
        if (local.size() == 0)
            continue;
        log(set.startLog);
        Wire::UpdateBatch batch{set.table, QStringLiteral("Aut_ID"), {}};
        std::vector<std::int64_t> ids;
        for (int i = 0; i < local.size(); ++i) {
            log(QStringLiteral("在上传....") + local.text(i, set.logColumn) + QStringLiteral(" 数据"));
            TargetRow r;
            r.set(QStringLiteral("F_ID"), m_branchName);
            r.set(QStringLiteral("iAut_ID"), local.get(i, QStringLiteral("Aut_ID")));
            r.copy(local, i, set.columns);
            batch.records.push_back(r.insertRecord());
            ids.push_back(local.get(i, QStringLiteral("Aut_ID")).toInt());
        }
        const bool sent = hqTransaction({statementItem(QStringLiteral("DSPStore"), set.drop, {m_branchName, intArray(ids)}),
                                         batchItem(QStringLiteral("DSPStore"), batch)});
        // MarkSent is a template that takes the quoted table name, so one statement text serves
        // both tables. It runs only for a batch that was accepted.
        if (sent)
            con.exec(Local::MarkSent.arg(PgValues::identifier(set.table)), {intArray(ids)});
        ok = ok && sent;
        log(set.doneLog);
    }
    setRunning(false);
    // One time covers all three uploads, so it moves forward only when none of them failed.
    if (ok)
        config().setLastRun(QStringLiteral("upVIPHistoreyDate"), started);
    return true;
}

// Fetches all affected cards from headquarters in one query, edits them in the client data set,
// and sends the edits together with a single applyUpdates.
bool BranchTransfer::uploadCardChanges()
{
    PgConn& con = branchDatabase();
    const LocalRows local(con.exec(Local::ChangedCards));
    if (local.size() == 0) {
        log(QStringLiteral("更新....数据.会员登记 完成！"));
        return true;
    }
    QStringList cards;
    for (int i = 0; i < local.size(); ++i)
        cards << local.text(i, QStringLiteral("VIP")).toLower();
    ClientDataSet hq(*m_hq, QStringLiteral("DSPQuery"));
    hq.open(Hq::CardsByNumber, {textArray(cards)});
    for (int i = 0; i < local.size(); ++i) {
        // A card missing at headquarters is skipped (and tried again next time).
        if (!hq.locate(QStringLiteral("VIP"), local.get(i, QStringLiteral("VIP"))))
            continue;
        for (const QString& c : TransferColumns::cardChange()) {
            // Columns whose names start with "is_" are converted to booleans before they are
            // assigned; the others keep the type they were read with.
            const Value v = local.get(i, c);
            hq.setValue(c, c.startsWith(QLatin1String("is_")) ? Value(v.toBool()) : v);
        }
    }
    // A nonzero result from applyUpdates is logged as an error. The method returns true in either
    // case, so the log line is where a failure shows.
    log(hq.applyUpdates(0) != 0 ? QStringLiteral("更新....数据.会员登记 错误！") : QStringLiteral("更新....数据.会员登记 完成！"));
    setGauge(0, 0);
    return true;
}

// Brings over the single rule row and three keyed tables inside one local transaction. An
// exception at headquarters or in a local statement leaves before the commit and before finishRun
// is given the new time, so a partly loaded set of rules does not take effect.
bool BranchTransfer::downloadPointsRules()
{
    setRunning(true);
    const QDateTime started = m_o.now();
    PgConn& con = branchDatabase();
    const Wire::RowSet ruleSet = hqOpen(QStringLiteral("DSPQuery"), Hq::PointsRule);
    const HqRows rule(ruleSet);
    {
        PgTransaction tx(con);
        log(QStringLiteral("正在下载....积分规则 资料"));
        // An empty answer leaves the existing local rule as it is. Otherwise the one local row is
        // updated through its own Aut_ID, or inserted if the branch has none; headquarters' row
        // number is not taken over.
        if (rule.size() > 0) {
            log(QStringLiteral("在更新....积分规则 数据"));
            TargetRow r;
            r.set(QStringLiteral("Total"), rule.get(0, QStringLiteral("Total")));
            r.set(QStringLiteral("RecordType"), rule.get(0, QStringLiteral("RecordType")).toString());
            r.set(QStringLiteral("CXNo"), rule.get(0, QStringLiteral("CXNo")).toBool());
            const LocalRows local(con.exec(Local::PointsRuleRow));
            if (local.size() > 0)
                updateLocal(con, QStringLiteral("P_BuyTotalDiscountRule"), QStringLiteral("Aut_ID=$1"),
                            {QVariant(qlonglong(local.get(0, QStringLiteral("Aut_ID")).toInt()))}, r);
            else
                insertLocal(con, QStringLiteral("P_BuyTotalDiscountRule"), r);
        }
        // key must also appear in columns, since an inserted row takes its key from there. Rows
        // are updated or inserted by that key, and local rows absent from headquarters' answer are
        // not deleted.
        const struct {
            QString table, key;
            QStringList columns;
        } tables[] = {
            {QStringLiteral("P_GoodsType"), QStringLiteral("TypeID"), {"TypeID", "Name", "Total", "Record"}},
            {QStringLiteral("P_Goods"), QStringLiteral("G_ID"), {"G_ID", "Record", "G_Unit", "G_Name"}},
            {QStringLiteral("P_RecordDiscount"), QStringLiteral("Record"), {"Record", "disCount"}},
        };
        int n = 0;
        for (const auto& t : tables) {
            ++n;
            const Wire::RowSet set = hqOpen(QStringLiteral("DSPQuery"), Hq::AllRows.arg(PgValues::identifier(t.table)));
            const HqRows rows(set);
            log(QStringLiteral("正在下载....积分规则%1 资料").arg(n));
            for (int i = 0; i < rows.size(); ++i) {
                log(QStringLiteral("在下载....积分规则%1 数据").arg(n));
                TargetRow r;
                // A column that headquarters does not return is left out of r altogether, instead
                // of being set to null.
                for (const QString& c : t.columns)
                    if (rows.has(c))  // Total may be missing at headquarters
                        r.set(c, rows.get(i, c));
                const Value key = rows.get(i, t.key);
                // The same condition and parameter serve the existence test and the update, so
                // both address the same row. A text key "ab1" finds a local "AB1", and the update
                // then writes headquarters' spelling because the key is among the copied columns.
                const QString where = keyCondition(t.key, key);
                const QVariant keyParam = key.isText() ? QVariant(key.toString()) : PgValues::param(key);
                if (con.exec(QStringLiteral("SELECT 1 FROM %1 WHERE %2 LIMIT 1").arg(PgValues::identifier(t.table), where),
                             {keyParam})
                        .rows()
                    > 0)
                    updateLocal(con, t.table, where, {keyParam}, r);
                else
                    insertLocal(con, t.table, r);
            }
        }
        tx.commit();
    }
    return finishRun(QStringLiteral("下载....数据.积分规则.完成！"), QStringLiteral("downVIPRuleDate"), started);
}

// Combines two ways of tracking progress. Retail rows are fetched after the last row number, with
// one counter for each of the two sources; gift and points rows are fetched for a time span. All
// rows are stored in one local transaction, and the counters and the time are saved after its
// commit.
bool BranchTransfer::downloadRetailHistory()
{
    setRunning(true);
    const QString since = sinceText(QStringLiteral("downVIPHisToryDate"));
    // Headquarters' clock is used here because this time bounds the query on headquarters' rows
    // and becomes the start of the next span; a branch clock running ahead or behind would shift
    // that span.
    const QDateTime started = headquartersTime();
    std::int64_t last = config().counter(QStringLiteral("VIP"));
    std::int64_t lastM = config().counter(QStringLiteral("MVIP"));
    PgConn& con = branchDatabase();
    {
        PgTransaction tx(con);
        // Disabled and enabled again within the same transaction. PostgreSQL rolls such changes
        // back with the data, so a failure in between does not leave the table with its triggers
        // off.
        con.exec(Local::DisableTriggers.arg(PgValues::identifier(QStringLiteral("L_PBillFlow"))));
        // Retail rows of the other branches, then those kept at headquarters.
        const struct {
            // params copies the counters as they stand now, while mark points at the local
            // variables, so storing a new mark in the loop does not alter the query parameters.
            QString sql, tag, startLog;
            std::vector<Value> params;
            std::int64_t* mark;
            bool branchFromF;
        } parts[] = {
            {Hq::RetailHistory, QStringLiteral("L"), QStringLiteral("下载....数据.零售数据1.开始！"), {last, m_branchName}, &last, false},
            {Hq::RetailHistoryHq, QStringLiteral("P"), QStringLiteral("下载....数据.零售数据2.开始！"), {lastM}, &lastM, true},
        };
        for (const auto& part : parts) {
            const Wire::RowSet set = hqOpen(QStringLiteral("DSPQuery"), part.sql, part.params);
            const HqRows rows(set);
            // Without rows the mark keeps its old value, so the next run asks from the same number
            // again.
            if (rows.size() == 0)
                continue;
            log(part.startLog);
            *part.mark = rows.get(0, QStringLiteral("Aut_ID")).toInt();
            QString previous;
            for (int i = 0; i < rows.size(); ++i) {
                const QString bill = rows.text(i, QStringLiteral("P_ID"));
                // The tag is part of the test because the two sources number their rows
                // independently: row 500 tagged L and row 500 tagged P are different rows.
                if (con.scalar(Local::HistoryRowExists.arg(PgValues::identifier(QStringLiteral("L_PBillFlow"))),
                               {part.tag, QVariant(qlonglong(rows.get(i, QStringLiteral("Aut_ID")).toInt()))})
                        .toLongLong()
                    > 0)
                    continue;
                // Only the first line of a bill is checked against the stored bills. For a new
                // bill with three lines, the first is inserted and sets previous; without that
                // comparison, lines two and three would find the bill just stored and be dropped.
                // A bill already present does not set previous, so all its lines are skipped. This
                // needs the lines of a bill to arrive next to each other.
                if (bill != previous && localRowExists(QStringLiteral("P_ID"), QStringLiteral("L_PBillFlow"), m_branchName, bill))
                    continue;
                log(QStringLiteral("在下载....") + bill + QStringLiteral(" 数据"));
                TargetRow r;
                // The two sources name the branch column differently: F_ID in the rows kept at
                // headquarters, L_ID in the others. Locally both end up in L_ID.
                r.set(QStringLiteral("L_ID"), rows.get(i, part.branchFromF ? QStringLiteral("F_ID") : QStringLiteral("L_ID")));
                r.copy(rows, i, TransferColumns::retailHistory());
                r.set(QStringLiteral("bTJ"), rows.get(i, QStringLiteral("bTJ")).toBool());
                r.set(QStringLiteral("HQTable"), part.tag);
                r.set(QStringLiteral("HQAut_ID"), rows.get(i, QStringLiteral("Aut_ID")));
                insertLocal(con, QStringLiteral("L_PBillFlow"), r);
                previous = bill;
            }
            log(part.tag == QLatin1String("L") ? QStringLiteral("下载....数据.零售数据1.完成！")
                                               : QStringLiteral("下载....数据.零售数据2.完成！"));
        }
        con.exec(Local::EnableTriggers.arg(PgValues::identifier(QStringLiteral("L_PBillFlow"))));
        // Gift and points history of the other branches since the last run.
        const struct {
            QString sql, table, startLog, doneLog, logColumn;
            const QStringList& columns;
        } history[] = {
            {Hq::GiftHistory, QStringLiteral("P_VIPGoodsList"), QStringLiteral("下载....数据.赠品历史.开始！"),
             QStringLiteral("下载....数据.赠品历史.完成！"), QStringLiteral("VIP"), TransferColumns::giftRecord()},
            {Hq::PointsHistory, QStringLiteral("P_VIPAddRecord"), QStringLiteral("下载....数据.积分加减处理.开始！"),
             QStringLiteral("下载....数据.积分加减处理.完成！"), QStringLiteral("P_VIP"), TransferColumns::pointsRecord()},
        };
        for (const auto& h : history) {
            // The span runs from the previous run's time to started, which is saved at the end as
            // the start of the next span.
            const Wire::RowSet set = hqOpen(QStringLiteral("DSPQuery"), h.sql, {m_branchName, since, started});
            const HqRows rows(set);
            if (rows.size() == 0)
                continue;
            const QString table = PgValues::identifier(h.table);
            con.exec(Local::DisableTriggers.arg(table));
            log(h.startLog);
            for (int i = 0; i < rows.size(); ++i) {
                const Value hqId = rows.get(i, QStringLiteral("Aut_ID"));
                // Both tables use the tag H, and equal numbers do not collide because the test
                // looks only in the table being filled.
                if (con.scalar(Local::HistoryRowExists.arg(table), {QStringLiteral("H"), QVariant(qlonglong(hqId.toInt()))})
                        .toLongLong()
                    > 0)
                    continue;
                log(QStringLiteral("在下载....") + rows.text(i, h.logColumn) + QStringLiteral(" 数据"));
                TargetRow r;
                r.copy(rows, i, h.columns);
                r.set(QStringLiteral("F_ID"), rows.get(i, QStringLiteral("F_ID")));
                // Set because the row came from headquarters and so needs no upload from here.
                r.set(QStringLiteral("isUp"), true);
                r.set(QStringLiteral("HQTable"), QStringLiteral("H"));
                r.set(QStringLiteral("HQAut_ID"), hqId);
                insertLocal(con, h.table, r);
            }
            con.exec(Local::EnableTriggers.arg(table));
            log(h.doneLog);
        }
        tx.commit();
    }
    // Advanced only once everything of the run is stored.
    config().setCounter(QStringLiteral("VIP"), last);
    config().setCounter(QStringLiteral("MVIP"), lastM);
    config().setLastRun(QStringLiteral("downVIPHisToryDate"), started);
    setGauge(0, 0);
    setRunning(false);
    return true;
}

// Exchanges stored-value movements in both directions. Nothing is transferred if isFDSelf is set,
// or if UseState is not "各店通用" and the branch is not a "直营店". Without a settings row neither test
// applies and the exchange goes ahead.
bool BranchTransfer::transferStoredValue()
{
    PgConn& con = branchDatabase();
    const LocalRows set(con.exec(Local::CardSettings));
    if (set.size() > 0) {
        if (set.get(0, QStringLiteral("isFDSelf")).toBool())
            return true;
        if (set.text(0, QStringLiteral("UseState")) != QStringLiteral("各店通用")
            && con.scalar(Local::BranchType, {m_branchName}).toString() != QStringLiteral("直营店"))
            return true;
    }
    // Up: this branch's movements.
    const LocalRows up(con.exec(Local::UnsentMoney));
    if (up.size() > 0) {
        Wire::UpdateBatch batch{QStringLiteral("P_VIPMoney"), QStringLiteral("Aut_ID"), {}};
        std::vector<std::int64_t> ids;
        setGauge(0, up.size());
        for (int i = 0; i < up.size(); ++i) {
            TargetRow r;
            r.copy(up, i, TransferColumns::storedValue());
            // The copied F_Name and F_ID are overwritten in place with this branch's name, as a
            // second set would name the columns twice. storedValue() must contain both: indexOf
            // returns -1 for a missing name, which is no valid position in values.
            r.values[r.columns.indexOf(QStringLiteral("F_Name"))] = m_branchName;
            r.values[r.columns.indexOf(QStringLiteral("F_ID"))] = m_branchName;
            r.set(QStringLiteral("iAut_ID"), up.get(i, QStringLiteral("Aut_ID")));
            batch.records.push_back(r.insertRecord());
            ids.push_back(up.get(i, QStringLiteral("Aut_ID")).toInt());
            stepGauge();
            log(QStringLiteral("正在上传....储值卡消费") + up.text(i, QStringLiteral("XFID")));
        }
        // A failed upload is logged and its rows stay unmarked, but the download below still runs.
        if (!hqTransaction({statementItem(QStringLiteral("DSPStore"), Hq::DropMoneyRows, {m_branchName, intArray(ids)}),
                            batchItem(QStringLiteral("DSPStore"), batch)})) {
            log(QStringLiteral("正在上传....储值卡消费 错误"));
        } else {
            con.exec(Local::MarkSent.arg(PgValues::identifier(QStringLiteral("P_VIPMoney"))), {intArray(ids)});
            log(QStringLiteral("正在上传....储值卡消费 完成"));
        }
    }
    // Down: the other branches' movements after the highest taken so far.
    const std::int64_t highest = con.scalar(Local::HighestHqMoney).toLongLong();
    const Wire::RowSet downSet = hqOpen(QStringLiteral("DSPQuery"), Hq::OtherBranchesMoney, {m_branchName, highest});
    const HqRows down(downSet);
    if (down.size() > 0) {
        // All rows are stored or none. If a failure left only row 125 out of 121 to 125, the next
        // run would start after 125 and miss the other four.
        PgTransaction tx(con);
        for (int i = 0; i < down.size(); ++i) {
            TargetRow r;
            r.copy(down, i, TransferColumns::storedValue());
            r.set(QStringLiteral("FAut_ID"), down.get(i, QStringLiteral("Aut_ID")));
            r.set(QStringLiteral("isUp"), true);
            insertLocal(con, QStringLiteral("P_VIPMoney"), r);
            stepGauge();
        }
        tx.commit();
    }
    return true;
}

// Both headquarters queries finish before the local transaction opens, so a failed read leaves
// settings and offers untouched. The settings row is updated or inserted; the offers are replaced
// as a whole.
bool BranchTransfer::downloadCardSettings()
{
    PgConn& con = branchDatabase();
    const Wire::RowSet hqSet = hqOpen(QStringLiteral("DSPQuery"), Hq::CardSettings);
    const HqRows hq(hqSet);
    const Wire::RowSet offerSet = hqOpen(QStringLiteral("DSPQuery"), Hq::CardOffers);
    const HqRows offers(offerSet);
    PgTransaction tx(con);
    if (hq.size() > 0) {
        TargetRow r;
        // The prefix tested here is "is" without an underscore, so names such as isFDSelf are
        // converted to booleans too.
        for (const QString& c : TransferColumns::cardSettings()) {
            const Value v = hq.get(0, c);
            r.set(c, c.startsWith(QLatin1String("is")) ? Value(v.toBool()) : v);
        }
        const LocalRows local(con.exec(Local::CardSettings));
        if (local.size() > 0)
            updateLocal(con, QStringLiteral("P_VIPSet"), QStringLiteral("Aut_ID=$1"),
                        {QVariant(qlonglong(local.get(0, QStringLiteral("Aut_ID")).toInt()))}, r);
        else
            insertLocal(con, QStringLiteral("P_VIPSet"), r);
    }
    log(QStringLiteral("正在下载....储值卡规则 资料"));
    // Clearing and refilling share the transaction, so other connections do not see the list half
    // filled. If headquarters has no offers, the branch ends up with none.
    con.exec(Local::ClearOffers);
    for (int i = 0; i < offers.size(); ++i) {
        TargetRow r;
        r.copy(offers, i, {"Aut_ID", "CLName", "CMoney", "SMoney", "Remark"});
        insertLocal(con, QStringLiteral("P_VIPMoneyCL"), r);
    }
    // The offers keep headquarters' numbers; new local ones follow them.
    con.exec(Local::ResyncIdentity.arg(PgValues::identifier(QStringLiteral("Aut_ID")), PgValues::identifier(QStringLiteral("P_VIPMoneyCL"))),
             {QStringLiteral("p_vipmoneycl"), QStringLiteral("aut_id")});
    tx.commit();
    log(QStringLiteral("正在下载....储值卡优惠策略 资料"));
    return true;
}
