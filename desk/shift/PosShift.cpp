#include "PosShift.h"

#include "RemoteConnection.h"

#include <stdexcept>

namespace {

const QString Provider = QStringLiteral("DPSQL");
const QString OpenRowsSql =
    QStringLiteral("select * from D_PosBC where NetMac = ? and isJB = ? order by Aut_ID");

// Card kinds whose sales are paid at the desk (cash) or from the card.
const QString KindPoints = QStringLiteral("积分卡");
const QString KindDiscount = QStringLiteral("折扣卡");
const QString KindStoredValue = QStringLiteral("储值卡");

Currency money(const Value& v)
{
    return v.isNull() ? Currency() : v.toCurrency();
}

void add(std::optional<Currency>& sum, Currency c)
{
    sum = sum.value_or(Currency()) + c;
}

// A sum over no bookings is shown as 0, like any other sum.
QString sumText(const std::optional<Currency>& sum)
{
    return sum.value_or(Currency()).toString();
}

int userNumber(const QString& text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : -1;
}

ShiftHeader headerOf(const ClientDataSet& ds)
{
    ShiftHeader h;
    const Value id = ds.value(QStringLiteral("Aut_ID"));
    h.autID = id.isNull() ? -1 : id.toInt();
    h.posBC = ds.asString(QStringLiteral("POSBC"));
    h.bcMoney = money(ds.value(QStringLiteral("BCMoney")));
    h.beginDate = ds.value(QStringLiteral("BeginDate")).toDateTime();
    h.operatorName = ds.asString(QStringLiteral("Operator"));
    h.uAutID = userNumber(ds.asString(QStringLiteral("uAut_ID")));
    return h;
}

// Closes shift S and stores the cash that should be in the drawer, counted
// by the statement itself: whatever was booked into the shift up to this
// moment is in the figure, and nothing can be booked into it afterwards.
const QString CloseShiftSql = QStringLiteral(
    "update D_PosBC set isJB = ?, EndDate = ?, MoneyTotal = CCur(Nz(BCMoney, 0)"
    " + Nz((select sum(Total) from D_YW where BCAut_ID = ? and VIPType in (?, ?)), 0)"
    " + Nz((select sum(P_Money) from P_VIPMoney where BCAut_ID = ?), 0)"
    " + Nz((select sum(VIPMoney) from P_VIPTimeXF where BCAut_ID = ?), 0))"
    " where Aut_ID = ? and isJB = ?");
const QString ShiftRowSql = QStringLiteral("select * from D_PosBC where Aut_ID = ?");

// Stored times have whole seconds.
QDateTime seconds(const QDateTime& t)
{
    QDateTime s = t;
    s.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return s;
}

} // namespace

namespace PosShift {

RemoteConnection::Step ShiftStillOpen(std::int64_t shiftAutID)
{
    return RemoteConnection::Step::check(Provider, QStringLiteral("select ? from D_PosBC where Aut_ID = ? and isJB = ?"),
                                         {Value(ShiftHandedOver), Value(shiftAutID), Value(true)});
}

QStringList ShiftNames(RemoteConnection& con)
{
    ClientDataSet ds(con, Provider);
    ds.open(QStringLiteral("select FieldTitle from S_Dit where FieldName = ? order by Aut_ID"),
            {Value(QStringLiteral("POSBC"))});
    QStringList names;
    for (int i = 0; i < ds.recordCount(); ++i)
        names << ds.value(i, QStringLiteral("FieldTitle")).toString();
    return names;
}

std::optional<ShiftHeader> FindOpenShift(RemoteConnection& con, const QString& netMac)
{
    ClientDataSet ds(con, Provider);
    ds.open(OpenRowsSql, {Value(netMac), Value(false)});
    if (ds.recordCount() == 0)
        return std::nullopt;
    ds.first();
    return headerOf(ds);
}

std::vector<RemoteConnection::Step> TotalsReads(std::int64_t shiftID)
{
    using Step = RemoteConnection::Step;
    const std::vector<Value> shift{Value(shiftID)};
    return {
        Step::read(Provider, QStringLiteral("select VIPType, count(*) as N, sum(Total) as T from D_YW "
                                            "where BCAut_ID = ? group by VIPType"),
                   shift),
        Step::read(Provider, QStringLiteral("select count(*) as N, sum(P_Money) as T from P_VIPMoney where BCAut_ID = ?"),
                   shift),
        Step::read(Provider, QStringLiteral("select count(*) as N, sum(VIPMoney) as T from P_VIPTimeXF where BCAut_ID = ?"),
                   shift),
    };
}

ShiftTotals TotalsFromReads(const Wire::TransactionResult& r, std::size_t first, Currency floatMoney)
{
    if (r.items.size() < first + TotalsReadCount)
        throw std::runtime_error("shift figures missing from the answer");
    const Wire::RowSet& lines = r.items[first].rows;
    const Wire::RowSet& topUps = r.items[first + 1].rows;
    const Wire::RowSet& packages = r.items[first + 2].rows;
    // Columns by position: kind, count, sum (lines); count, sum (the others).
    ShiftTotals t;
    for (const std::vector<Value>& row : lines.rows) {
        const QString kind = row.at(0).toString();
        const std::int64_t n = row.at(1).toInt();
        const Currency total = money(row.at(2));
        t.lineCount += n;
        t.linesByKind.append({kind, n});
        if (kind == KindPoints || kind == KindDiscount)
            add(t.cashSales, total);
        else if (kind == KindStoredValue)
            add(t.storedValueSales, total);
    }
    auto countAndSum = [](const Wire::RowSet& rs, std::int64_t& count, std::optional<Currency>& sum) {
        if (rs.rows.empty())
            return;
        count = rs.rows.front().at(0).toInt();
        if (count > 0)
            sum = money(rs.rows.front().at(1));
    };
    countAndSum(topUps, t.topUpCount, t.topUps);
    countAndSum(packages, t.packageCount, t.packageSales);

    // Stored-value sales were paid from the card: not in the drawer.
    t.cash = floatMoney + t.cashSales.value_or(Currency()) + t.topUps.value_or(Currency())
        + t.packageSales.value_or(Currency());
    return t;
}

ShiftTotals ComputeTotals(RemoteConnection& con, std::int64_t shiftID, Currency floatMoney)
{
    // The reads in one call: one moment of the shift, not three.
    const Wire::TransactionResult r = con.applyInTransaction(TotalsReads(shiftID));
    if (!r.committed)
        throw std::runtime_error(("shift figures not read: " + r.message).toStdString());
    return TotalsFromReads(r, 0, floatMoney);
}

QString DateTimeText(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString();
}

QStringList DefaultLabels()
{
    return {QStringLiteral("班次编号"), QStringLiteral("班次"), QStringLiteral("备用金"), QStringLiteral("开班时间"),
            QStringLiteral("操作员")};
}

QString ReportText(const ShiftHeader& shift, const ShiftTotals& totals, const QDateTime& now,
                   const QStringList& labels)
{
    const QString separator(39, QLatin1Char('-'));
    const QString gap = QStringLiteral(":  ");
    QStringList caption = labels;
    const QStringList defaults = DefaultLabels();
    while (caption.size() < defaults.size())
        caption << defaults.at(caption.size());

    QStringList out;
    out << separator;
    out << caption[0] + gap + QString::number(shift.autID);
    out << caption[1] + gap + shift.posBC;
    out << caption[2] + gap + shift.bcMoney.toString();
    out << caption[3] + gap + DateTimeText(shift.beginDate);
    out << caption[4] + gap + shift.operatorName;
    out << separator;
    out << QStringLiteral("交班时间") + gap + DateTimeText(now);
    out << separator;
    out << QStringLiteral("消费单数") + gap + QString::number(totals.lineCount);
    out << QStringLiteral("充值单数") + gap + QString::number(totals.topUpCount);
    out << QStringLiteral("充卡次消费单") + gap + QString::number(totals.packageCount);
    out << separator;
    for (const auto& kind : totals.linesByKind)
        out << kind.first + QStringLiteral("消费单数") + gap + QString::number(kind.second);
    out << separator;
    out << QStringLiteral("现金消费收款") + gap + sumText(totals.cashSales);
    out << QStringLiteral("储值消费收款") + gap + sumText(totals.storedValueSales);
    out << QStringLiteral("储值充值收款") + gap + sumText(totals.topUps);
    out << QStringLiteral("充卡次消费收款") + gap + sumText(totals.packageSales);
    out << separator;
    out << QStringLiteral("实际现金") + gap + totals.cash.toString();
    return out.join(QLatin1Char('\n'));
}

} // namespace PosShift

// ---- PosShiftSession -----------------------------------------------------------

PosShiftSession::PosShiftSession(RemoteConnection& con, QString netMac, ShiftOperator op)
    : m_con(con)
    , m_netMac(std::move(netMac))
    , m_op(std::move(op))
    , m_cdbc(con, QStringLiteral("DPSQL5"))
{
}

PosShiftSession::Mode PosShiftSession::Load(const QStringList& shiftNames, const QDateTime& now)
{
    m_totals = {};
    m_report.clear();
    m_cdbc.setTableName(QStringLiteral("D_PosBC"));
    m_cdbc.setKeyField(QStringLiteral("Aut_ID"));
    m_cdbc.open(OpenRowsSql, {Value(m_netMac), Value(false)});
    if (m_cdbc.recordCount() > 0) {
        m_cdbc.first();
        m_mode = Mode::Handover;
        return m_mode;
    }
    m_mode = Mode::Opening;
    m_cdbc.append();
    m_cdbc.setValue(QStringLiteral("Operator"), Value(m_op.userName));
    m_cdbc.setValue(QStringLiteral("NetMac"), Value(m_netMac));
    m_cdbc.setValue(QStringLiteral("BeginDate"), Value(seconds(now)));
    m_cdbc.setValue(QStringLiteral("uAut_ID"), Value(QString::number(m_op.userAutID)));
    m_cdbc.setValue(QStringLiteral("isJB"), Value(false));
    m_cdbc.setValue(QStringLiteral("BCMoney"), Value(Currency()));
    if (!shiftNames.isEmpty())
        m_cdbc.setValue(QStringLiteral("POSBC"), Value(shiftNames.first()));
    return m_mode;
}

QString PosShiftSession::shiftName() const
{
    return hasRow() ? m_cdbc.asString(QStringLiteral("POSBC")) : QString();
}

void PosShiftSession::setShiftName(const QString& name)
{
    m_cdbc.setValue(QStringLiteral("POSBC"), name.isEmpty() ? Value() : Value(name));
}

Currency PosShiftSession::floatMoney() const
{
    return hasRow() ? money(m_cdbc.value(QStringLiteral("BCMoney"))) : Currency();
}

void PosShiftSession::setFloatMoney(Currency m)
{
    m_cdbc.setValue(QStringLiteral("BCMoney"), Value(m));
}

QString PosShiftSession::operatorName() const
{
    return hasRow() ? m_cdbc.asString(QStringLiteral("Operator")) : QString();
}

QDateTime PosShiftSession::beginDate() const
{
    return hasRow() ? m_cdbc.value(QStringLiteral("BeginDate")).toDateTime() : QDateTime();
}

ShiftHeader PosShiftSession::header() const
{
    return hasRow() ? headerOf(m_cdbc) : ShiftHeader{};
}

bool PosShiftSession::sendInTransaction()
{
    const Wire::TransactionResult r = m_con.applyInTransaction({RemoteConnection::Step::batch(m_cdbc)});
    return r.committed;
}

PosShiftSession::Outcome PosShiftSession::Open()
{
    if (m_mode != Mode::Opening || !hasRow())
        return {};
    if (shiftName().trimmed().isEmpty())
        return {PosShift::MsgNoShiftName, false};
    if (m_cdbc.changeCount() == 0)
        return {};
    // One open shift per machine: another copy of the desk may have opened
    // one since this window was shown.
    if (PosShift::FindOpenShift(m_con, m_netMac))
        return {PosShift::MsgAlreadyOpen, false};
    if (!sendInTransaction())
        return {PosShift::MsgSaveFailed, false};
    // Two copies opening at the same moment both get a row; the later one
    // (higher Aut_ID) takes its row back.
    const std::optional<ShiftHeader> first = PosShift::FindOpenShift(m_con, m_netMac);
    const std::int64_t mine = m_cdbc.value(QStringLiteral("Aut_ID")).toInt();
    if (first && first->autID != mine) {
        m_con.execute(QStringLiteral("DPSQL"), QStringLiteral("delete from D_PosBC where Aut_ID = ? and isJB = ?"),
                      {Value(mine), Value(false)});
        return {PosShift::MsgAlreadyOpen, false};
    }
    return {PosShift::MsgDone, true};
}

QString PosShiftSession::BuildHandoverReport(const QStringList& labels, const QDateTime& now)
{
    if (!hasRow())
        return QString();
    // What the shift holds now; the hand-over counts again as it closes it.
    const ShiftHeader h = header();
    m_totals = PosShift::ComputeTotals(m_con, h.autID, h.bcMoney);
    m_report = PosShift::ReportText(h, m_totals, seconds(now), labels);
    return m_report;
}

std::optional<PosShiftSession::Outcome> PosShiftSession::ReadBack(const QStringList& labels)
{
    using Step = RemoteConnection::Step;
    const ShiftHeader h = header();
    const Value s(h.autID);
    if (!m_con.isConnected())
        m_con.open();
    // The row and its figures in one call: once handed over, nothing more
    // is booked into the shift, so the figures are those its close counted.
    std::vector<Step> steps{Step::read(Provider, ShiftRowSql, {s})};
    for (Step& read : PosShift::TotalsReads(h.autID))
        steps.push_back(std::move(read));
    Wire::TransactionResult r = m_con.applyInTransaction(steps);
    if (!r.committed || r.items.empty())
        throw RemoteError(QStringLiteral("shift not read back: ") + r.message);
    if (r.items[0].rows.rows.empty())
        throw RemoteError(QStringLiteral("shift not read back: the row is gone"));
    m_cdbc.openRows(ShiftRowSql, {s}, std::move(r.items[0].rows));
    m_cdbc.first();
    m_handOverUnknown = false;
    if (!m_cdbc.value(QStringLiteral("isJB")).toBool())
        return std::nullopt;
    m_totals = PosShift::TotalsFromReads(r, 1, h.bcMoney);
    const Value stored = m_cdbc.value(QStringLiteral("MoneyTotal"));
    if (!stored.isNull())
        m_totals.cash = stored.toCurrency();
    m_report = PosShift::ReportText(h, m_totals, m_cdbc.value(QStringLiteral("EndDate")).toDateTime(), labels);
    return Outcome{PosShift::MsgDone, true};
}

PosShiftSession::Outcome PosShiftSession::HandOver(const QStringList& labels, const QDateTime& now)
{
    using Step = RemoteConnection::Step;
    if (m_mode != Mode::Handover || !hasRow())
        return {};
    // An earlier hand-over of this window had no answer: the shift as
    // memberhub holds it tells whether it went.
    if (m_handOverUnknown)
        if (const std::optional<Outcome> done = ReadBack(labels))
            return *done;
    // The machine's open shift as it is now: none (handed over already), or
    // another operator's, is refused.
    const ShiftHeader h = header();
    const std::optional<ShiftHeader> open = PosShift::FindOpenShift(m_con, m_netMac);
    if (!open || open->uAutID != m_op.userAutID || open->autID != h.autID)
        return {PosShift::MsgNotYourShift, false};
    // One call closes the shift, stores its cash and reads the figures the
    // report prints. Bookings check in their own call that the shift is
    // still open, so none can fall between the count and the close.
    const QDateTime end = seconds(now);
    const Value s(h.autID);
    std::vector<Step> steps{
        PosShift::ShiftStillOpen(h.autID),
        Step::statement(Provider, CloseShiftSql,
                        {Value(true), Value(end), s, Value(KindPoints), Value(KindDiscount), s, s, s, Value(false)}),
    };
    const std::size_t firstRead = steps.size();
    for (Step& read : PosShift::TotalsReads(h.autID))
        steps.push_back(std::move(read));
    const std::size_t rowRead = steps.size();
    steps.push_back(Step::read(Provider, ShiftRowSql, {s}));

    Wire::TransactionResult r;
    try {
        r = m_con.applyInTransaction(steps);
    } catch (const RemoteError&) {
        // No answer: memberhub may have closed the shift. Read it back; when
        // that fails too, the next "Ok" reads it back first.
        m_handOverUnknown = true;
        if (const std::optional<Outcome> done = ReadBack(labels))
            return *done;
        return {PosShift::MsgSaveFailed, false};
    }
    if (!r.committed || r.items.size() != steps.size() || r.items[1].rowsAffected != 1)
        return {PosShift::MsgSaveFailed, false};
    m_totals = PosShift::TotalsFromReads(r, firstRead, h.bcMoney);
    m_cdbc.openRows(ShiftRowSql, {s}, std::move(r.items[rowRead].rows));
    if (m_cdbc.recordCount() > 0) {
        m_cdbc.first();
        // The report's cash is the one stored.
        const Value stored = m_cdbc.value(QStringLiteral("MoneyTotal"));
        if (!stored.isNull())
            m_totals.cash = stored.toCurrency();
    }
    m_report = PosShift::ReportText(h, m_totals, end, labels);
    return {PosShift::MsgDone, true};
}
