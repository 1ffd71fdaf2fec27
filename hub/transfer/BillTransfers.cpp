// The bill transfers between the branch and headquarters. Every step stores
// on the receiving side first, in one transaction there, and only then marks
// the rows on the sending side; a retry after a failure in between finds the
// rows already stored and only marks them, so no bill is lost or doubled.
#include "BranchTransfer.h"

#include "ClientDataSet.h"
#include "DateText.h"
#include "ErrorLog.h"
#include "TransferColumns.h"
#include "TransferRows.h"
#include "TransferStatements.h"

#include <QCoreApplication>
#include <QSet>

using namespace TransferSql;

// What sets the three bill downloads apart, so that downloadBills can serve them with one
// sequence. kind decides which columns a stored header and its lines receive; it has no default
// value, so a caller must set it.
struct BranchTransfer::BillDownload {
    QString headers, lines;        // headquarters statements
    QString mark;                  // isDown or isDown1
    QString lastRun;               // sysinf column
    QString headerLog, lineLog;    // "正在下载....配送单(主表) 资料" ...
    QString doneLog, markErrorLog;
    enum Kind { Delivery, Incoming, Outgoing } kind;
};

Wire::RowSet BranchTransfer::hqOpen(const QString& provider, const QString& sql, const std::vector<Value>& params)
{
    return m_hq->openProvider(provider, sql, params);
}

bool BranchTransfer::hqTransaction(const std::vector<Wire::TransactionItem>& items, QString* error)
{
    const Wire::TransactionResult r = m_hq->applyInTransaction(items);
    if (!r.committed && error)
        *error = r.message;
    return r.committed;
}

QString BranchTransfer::sinceText(const QString& lastRunColumn)
{
    const auto last = config().lastRun(lastRunColumn);
    return last ? DateText::storage(*last) : QStringLiteral("2000-01-01 00:00:00");
}

QDateTime BranchTransfer::headquartersTime()
{
    return hqOpen(QStringLiteral("DSPQuery"), Hq::ServerTime).rows.at(0).at(0).toDateTime();
}

// An empty branch means the key alone identifies the row; otherwise the row must belong to that
// branch too. PostgreSQL takes no parameters for table and column names, so these become statement
// text, while value and branch are bound.
bool BranchTransfer::localRowExists(const QString& keyColumn, const QString& table, const QString& branch,
                                    const QString& value)
{
    const QString t = PgValues::identifier(table), k = PgValues::identifier(keyColumn);
    if (branch.isEmpty())
        return branchDatabase().scalar(Local::RowCount.arg(t, k), {value}).toLongLong() > 0;
    return branchDatabase().scalar(Local::RowCountOfBranch.arg(t, k), {value, branch}).toLongLong() > 0;
}

void BranchTransfer::logTransferError(const QString& file, const QString& section, const QString& message)
{
    ErrorLog(m_o.programFolder + QLatin1Char('/') + file + QStringLiteral(".ini"), section).write(message, m_o.now());
}

// Reads headers and lines from headquarters, stores what the branch lacks in one local transaction
// and marks the headers after the commit. The result comes from finishRun, which returns true on
// failure as well, so success shows in the log line and the last-run time, not in the return
// value.
bool BranchTransfer::downloadBills(const BillDownload& k)
{
    setRunning(true);
    // Taken before the headers are read, so the recorded last run does not lie after bills that
    // arrived while this run was working.
    const QDateTime started = m_o.now();
    ClientDataSet headers(*m_hq, QStringLiteral("dsSaleOut"));
    headers.open(k.headers, {m_branchName});
    if (headers.recordCount() == 0) {
        return finishRun(k.doneLog, k.lastRun, started);
    }
    const Wire::RowSet lineSet = hqOpen(QStringLiteral("DSPQuery"), k.lines, {m_branchName});
    const HqRows lines(lineSet);
    // Headers and lines come from two separate queries, so a bill entered between them can show up
    // with lines but no header. The set confines the second loop to bills whose header was
    // fetched; the others wait for a later run.
    QSet<QString> fetched;
    for (int i = 0; i < headers.recordCount(); ++i)
        fetched.insert(headers.value(i, QStringLiteral("O_ID")).toString());

    PgConn& con = branchDatabase();
    try {
        PgTransaction tx(con);
        const QString bank = con.scalar(Local::FirstBank).toString();
        const QString department = con.scalar(Local::FirstDepartment).toString();
        setGauge(0, headers.recordCount() + 2);
        log(k.headerLog);
        for (headers.first(); !headers.eof(); headers.next()) {
            stepGauge();
            // The check runs on the connection that holds the open transaction, so it also sees
            // headers inserted by this run: an O_ID listed twice is stored once.
            const QString id = headers.asString(QStringLiteral("O_ID"));
            // Stored by an earlier run whose marks did not reach headquarters.
            if (localRowExists(QStringLiteral("O_ID"), QStringLiteral("L_SaleOut"), QString(), id))
                continue;
            log(QStringLiteral("在下载....") + id + QStringLiteral(" 数据"));
            TargetRow h;
            h.set(QStringLiteral("O_ID"), id);
            h.set(QStringLiteral("O_Date"), headers.value(QStringLiteral("O_Date")));
            h.set(QStringLiteral("Remark"), headers.value(QStringLiteral("Remark")));
            switch (k.kind) {
            case BillDownload::Delivery: {
                h.set(QStringLiteral("D_Num"), headers.value(QStringLiteral("D_Num")));
                h.set(QStringLiteral("L_ID"), headers.value(QStringLiteral("L_ID")));
                h.set(QStringLiteral("BillType"), 5);
                h.set(QStringLiteral("B_ID"), bank);
                h.set(QStringLiteral("DepID"), department);
                const QString way = headers.asString(QStringLiteral("Way"));
                // "欠款" is the one value passed through; anything else, an empty text included, is
                // stored as "付讫".
                h.set(QStringLiteral("Way"), way == QStringLiteral("欠款") ? way : QStringLiteral("付讫"));
                h.set(QStringLiteral("Invoice"), headers.value(QStringLiteral("Invoice")));
                h.set(QStringLiteral("O_FinishDate"), headers.value(QStringLiteral("O_FinishDate")));
                break;
            }
            case BillDownload::Incoming:
                h.set(QStringLiteral("D_Num"), Currency::fromInt(1));
                h.set(QStringLiteral("BillType"), 5);
                // An incoming transfer files headquarters' IL_ID under the local L_ID and stores
                // no IL_ID; the outgoing case keeps both columns as they are.
                h.set(QStringLiteral("L_ID"), headers.value(QStringLiteral("IL_ID")));
                h.set(QStringLiteral("Way"), QStringLiteral("付讫"));
                h.set(QStringLiteral("Invoice"), QStringLiteral("收据"));
                h.set(QStringLiteral("Operator"), headers.value(QStringLiteral("Operator")));
                break;
            case BillDownload::Outgoing:
                h.set(QStringLiteral("L_ID"), headers.value(QStringLiteral("L_ID")));
                h.set(QStringLiteral("IL_ID"), headers.value(QStringLiteral("IL_ID")));
                h.set(QStringLiteral("BillType"), 4);
                h.set(QStringLiteral("D_Num"), Currency::fromInt(1));
                h.set(QStringLiteral("Way"), QStringLiteral("付讫"));
                h.set(QStringLiteral("Invoice"), QStringLiteral("收据"));
                h.set(QStringLiteral("Operator"), headers.value(QStringLiteral("Operator")));
                break;
            }
            insertLocal(con, QStringLiteral("L_SaleOut"), h);
            QCoreApplication::processEvents();
        }
        setGauge(0, lines.size() + 2);
        log(k.lineLog);
        for (int i = 0; i < lines.size(); ++i) {
            stepGauge();
            const QString id = lines.text(i, QStringLiteral("O_ID"));
            const Value bid = lines.get(i, QStringLiteral("Aut_ID"));
            // A line is skipped when its header was not fetched, or when the bill already has a
            // line with the same BID. Bills whose header was skipped above still pass through
            // here, so lines missing from a bill stored earlier are added.
            if (!fetched.contains(id)
                || con.scalar(Local::BillLineCount, {id, QVariant(qlonglong(bid.toInt()))}).toLongLong() > 0)
                continue;
            log(QStringLiteral("在下载....") + id + QStringLiteral(" 数据"));
            TargetRow l;
            // Keeps headquarters' Aut_ID of the line. uploadAcceptances later finds the
            // headquarters line by this BID, so it must not be replaced by a local number.
            l.set(QStringLiteral("BID"), bid);
            l.set(QStringLiteral("O_ID"), id);
            if (k.kind == BillDownload::Delivery) {
                l.set(QStringLiteral("D_ID"), bid);
                l.copy(lines, i, TransferColumns::deliveryLine());
            } else {
                l.copy(lines, i, TransferColumns::transferLine());
                if (k.kind == BillDownload::Incoming)
                    l.set(QStringLiteral("D_Num"), Currency::fromInt(1));
            }
            insertLocal(con, QStringLiteral("L_SaleOutDetail"), l);
            QCoreApplication::processEvents();
        }
        tx.commit();
    } catch (const std::exception& e) {
        // Nothing stored and nothing marked: the next run takes the same bills.
        logTransferError(QStringLiteral("TradError"), QStringLiteral("配送单保存错误"), QString::fromUtf8(e.what()));
        return finishRun(k.markErrorLog);
    }
    // Stored: now mark them taken at headquarters.
    for (headers.first(); !headers.eof(); headers.next())
        headers.setValue(k.mark, true);
    // The marks cover the bills skipped as already stored too, which is how a run makes up for
    // marks lost earlier. On a nonzero result the last-run time stays, and the next run finds the
    // bills in L_SaleOut and repeats just the marking.
    if (headers.applyUpdates(0) != 0) {
        return finishRun(k.markErrorLog);
    }
    return finishRun(k.doneLog, k.lastRun, started);
}

bool BranchTransfer::downloadDeliveryBills()
{
    BillDownload k;
    k.headers = Hq::DeliveryHeaders;
    k.lines = Hq::DeliveryLines;
    k.mark = QStringLiteral("isDown");
    k.lastRun = QStringLiteral("downFDPSDate");
    k.headerLog = QStringLiteral("正在下载....配送单(主表) 资料");
    k.lineLog = QStringLiteral("正在下载....配送单(从表) 资料");
    k.doneLog = QStringLiteral("下载....数据.配送单.完成！");
    k.markErrorLog = QStringLiteral("下载....数据.配送单.更新出错！");
    k.kind = BillDownload::Delivery;
    return downloadBills(k);
}

bool BranchTransfer::downloadIncomingTransfers()
{
    BillDownload k;
    k.headers = Hq::IncomingHeaders;
    k.lines = Hq::IncomingLines;
    k.mark = QStringLiteral("isDown");
    k.lastRun = QStringLiteral("downFDDHDate");
    k.headerLog = QStringLiteral("正在下载....调货单(主表) 资料");
    k.lineLog = QStringLiteral("正在下载....调货单(从表) 资料");
    k.doneLog = QStringLiteral("下载....数据.调货单.完成！");
    k.markErrorLog = QStringLiteral("下载....数据.调货单..更新出错！");
    k.kind = BillDownload::Incoming;
    return downloadBills(k);
}

bool BranchTransfer::downloadOutgoingTransfers()
{
    BillDownload k;
    k.headers = Hq::OutgoingHeaders;
    k.lines = Hq::OutgoingLines;
    // Incoming transfers are marked in isDown and outgoing ones in isDown1, so taking a transfer
    // in one role leaves its mark for the other role untouched.
    k.mark = QStringLiteral("isDown1");
    k.lastRun = QStringLiteral("downFDDH1Date");
    k.headerLog = QStringLiteral("正在下载....调货单(主表) 资料");
    k.lineLog = QStringLiteral("正在下载....调货单(从表) 资料");
    k.doneLog = QStringLiteral("下载....数据.调出单.完成！");
    k.markErrorLog = QStringLiteral("下载....数据.调出单..更新出错！");
    k.kind = BillDownload::Outgoing;
    return downloadBills(k);
}

// Sends the unsent requests with their lines in one headquarters transaction, then marks them
// here. A refused transaction also returns true; the difference is that nothing is marked and the
// last-run time stays, so the same requests go again next time.
bool BranchTransfer::uploadRequests()
{
    setRunning(true);
    const QDateTime started = m_o.now();
    PgConn& con = branchDatabase();
    const LocalRows bills(con.exec(Local::UnsentRequests));
    if (bills.size() > 0) {
        const LocalRows lines(con.exec(Local::UnsentRequestLines));
        Wire::UpdateBatch headerBatch{QStringLiteral("L_SaleOut"), QStringLiteral("O_ID"), {}};
        Wire::UpdateBatch lineBatch{QStringLiteral("L_SaleOutDetail"), QStringLiteral("Aut_ID"), {}};
        // toMark holds the bills to mark here, sending those that still have to travel. With bills
        // A and B of which A already reached headquarters, toMark is A, B and sending is B, so A's
        // lines are left out below and A is merely marked.
        QStringList toMark, sending;
        setGauge(0, bills.size() + lines.size() + 2);
        for (int i = 0; i < bills.size(); ++i) {
            const QString id = bills.text(i, QStringLiteral("O_ID"));
            log(QStringLiteral("在上传....") + id + QStringLiteral(" 数据"));
            toMark << id;
            // Sent by an earlier run whose marks were not stored here.
            if (hqOpen(QStringLiteral("DSPQuery"), Hq::BillCount, {id}).rows.at(0).at(0).toInt() > 0)
                continue;
            sending << id;
            TargetRow h;
            h.copy(bills, i, {"O_ID", "L_ID", "O_Date", "O_FinishDate", "Remark", "Operator", "SaleGath"});
            h.set(QStringLiteral("BillType"), 0);
            Wire::ChangeRecord rec = h.insertRecord();
            rec.key = id;
            headerBatch.records.push_back(rec);
            stepGauge();
        }
        for (int i = 0; i < lines.size(); ++i) {
            const QString id = lines.text(i, QStringLiteral("O_ID"));
            if (!sending.contains(id))
                continue;
            log(QStringLiteral("在上传....") + id + QStringLiteral(" 数据"));
            TargetRow l;
            l.copy(lines, i, TransferColumns::requestLine());
            l.set(QStringLiteral("D_Num"), Currency::fromInt(1));
            lineBatch.records.push_back(l.insertRecord());
            stepGauge();
        }
        // With sending empty, setting the lost marks is all that is left to do. Headers and lines
        // share one transaction because the check above asks by O_ID alone: a header that arrived
        // without its lines would count as sent, and the lines would not follow.
        if (!sending.isEmpty()
            && !hqTransaction({batchItem(QStringLiteral("DSPLStock"), headerBatch),
                               batchItem(QStringLiteral("DSPLStock"), lineBatch)})) {
            log(QStringLiteral("下载....数据.请货单..上传出错！"));
            setRunning(false);
            return true;
        }
        PgTransaction tx(con);
        for (const QString& id : toMark)
            con.exec(Local::MarkBillSent, {id});
        tx.commit();
    }
    return finishRun(QStringLiteral("上传....数据.请货单.完成！"), QStringLiteral("upFDLStockDate"), started);
}

// Handles one bill at a time: compares its local lines with the bill at headquarters, sends the
// differing columns together with isUp, and marks it here after the commit. Bills finished before
// a failure therefore keep their marks and are not sent again.
bool BranchTransfer::uploadAcceptances()
{
    setRunning(true);
    const QDateTime started = m_o.now();
    PgConn& con = branchDatabase();
    const LocalRows bills(con.exec(Local::UnsentAcceptances));
    setGauge(0, bills.size() + 2);
    bool failed = false;
    for (int b = 0; b < bills.size() && !failed; ++b) {
        const QString id = bills.text(b, QStringLiteral("O_ID"));
        const LocalRows lines(con.exec(Local::BillLines, {id}));
        const Wire::RowSet bill = hqOpen(QStringLiteral("DSPLStock"), Hq::Bill, {id});
        // A bill that headquarters does not return exactly once is passed over without a mark, so
        // it stays among the unsent ones.
        if (bill.rows.size() != 1)
            continue;
        const HqRows hqBill(bill);
        Wire::UpdateBatch header{QStringLiteral("L_SaleOut"), QStringLiteral("O_ID"), {}};
        Wire::ChangeRecord mark;
        mark.kind = Wire::ChangeKind::Modify;
        mark.key = id;
        mark.changes.push_back({QStringLiteral("isUp"), true, hqBill.get(0, QStringLiteral("isUp"))});
        header.records.push_back(mark);
        // The bill arrives as one row with its lines nested in detailRows. Index 0 belongs to that
        // single row; joined with detailFields it forms a row set that HqRows can read by column
        // name.
        Wire::RowSet detail;
        detail.fields = bill.detailFields;
        detail.rows = bill.detailRows.at(0);
        const HqRows hqLines(detail);
        Wire::UpdateBatch lineBatch{QStringLiteral("L_SaleOutDetail"), QStringLiteral("Aut_ID"), {}};
        for (int i = 0; i < lines.size(); ++i) {
            // BID holds the Aut_ID headquarters gave the line at download, so the pair is found by
            // comparing the two as text, ignoring case. A local line without a counterpart sends
            // nothing.
            const QString bid = lines.text(i, QStringLiteral("BID"));
            for (int j = 0; j < hqLines.size(); ++j) {
                if (hqLines.text(j, QStringLiteral("Aut_ID")).compare(bid, Qt::CaseInsensitive) != 0)
                    continue;
                Wire::ChangeRecord rec;
                rec.kind = Wire::ChangeKind::Modify;
                rec.key = hqLines.get(j, QStringLiteral("Aut_ID"));
                for (const QString& c : TransferColumns::acceptedText() + TransferColumns::acceptedMoney()) {
                    // A null stays null instead of turning into zero; other values are compared as
                    // currency. A column equal on both sides adds no change, so an untouched line
                    // yields an empty record that is dropped below.
                    const Value v = lines.get(i, c).isNull() ? Value() : Value(lines.get(i, c).toCurrency());
                    if (v != hqLines.get(j, c))
                        rec.changes.push_back({c, v, hqLines.get(j, c)});
                }
                if (!rec.changes.empty())
                    lineBatch.records.push_back(rec);
                break;
            }
        }
        if (!hqTransaction({batchItem(QStringLiteral("DSPLStock"), header),
                            batchItem(QStringLiteral("DSPLStock"), lineBatch)})) {
            log(QStringLiteral("更新....数据.配送验收单.出错！"));
            failed = true;
            break;
        }
        // If this mark is lost, the next run repeats the bill: the lines then equal those at
        // headquarters and isUp is set once more, so repeating changes no amounts.
        con.exec(Local::MarkBillSent, {id});
        stepGauge();
    }
    log(QStringLiteral("更新....数据.配送验收单.完成！"));
    setGauge(0, 0);
    setRunning(false);
    if (!failed)
        config().setLastRun(QStringLiteral("upStockInDetailDate"), started);
    return true;
}
