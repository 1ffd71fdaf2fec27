#include "TopUpBatch.h"

#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "TopUp.h"

#include <atomic>

namespace TopUpBatch {

namespace {

std::atomic<bool> g_running{false};

// Holds the one-run-at-a-time flag for the life of a run.
class RunGuard {
public:
    RunGuard() : m_owned(!g_running.exchange(true)) {}
    ~RunGuard()
    {
        if (m_owned)
            g_running = false;
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
    bool owned() const { return m_owned; }

private:
    bool m_owned;
};

} // namespace

QString FindRefusal(const QString& vipClass, const QString& from, const QString& to)
{
    if (vipClass.isEmpty() && from.isEmpty() && to.isEmpty())
        return QStringLiteral("2053");
    if (from.isEmpty() != to.isEmpty())
        return QStringLiteral("2052");
    return {};
}

void OpenFind(ClientDataSet& ds, const QString& vipClass, const QString& from, const QString& to)
{
    QString sql = QStringLiteral("select * from P_VIP where VIPType = ?");
    std::vector<Value> params{Value(TopUp::StoredValue)};
    if (!vipClass.isEmpty()) {
        sql += QStringLiteral(" and VIPClass = ?");
        params.emplace_back(vipClass);
    }
    if (!from.isEmpty() && !to.isEmpty()) {
        sql += QStringLiteral(" and P_VIP >= ? and P_VIP <= ?");
        params.emplace_back(from);
        params.emplace_back(to);
    }
    ds.open(sql, std::move(params));
}

int Result::done() const
{
    int n = 0;
    for (const Line& l : lines)
        n += l.done ? 1 : 0;
    return n;
}

bool Running()
{
    return g_running;
}

Result Run(RemoteConnection& conn, const std::vector<Card>& cards, const Settings& s,
           const std::function<QStringList(int)>& billNos, const std::function<void(int)>& progress,
           const std::function<QDateTime()>& now)
{
    Result out;
    RunGuard guard;
    if (!guard.owned())
        return out;
    out.started = true;
    if (cards.empty())
        return out;
    const QStringList bills = billNos(int(cards.size()));
    out.lines.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const Card& c = cards[i];
        Line line{c.autId, c.cardNo, false, {}};
        TopUp::Entry e;
        e.cardAutId = c.autId;
        e.cardNo = c.cardNo;
        e.balance = c.balance;
        e.billNo = bills.value(qsizetype(i));
        e.date = now();
        e.paid = s.paid;
        e.credited = s.credited;
        e.kind = s.kind;
        e.branch = s.branch;
        e.memo = s.memo;
        e.operatorName = s.operatorName;
        e.writeTotal = false;  // the batch records no balance after and no shift
        try {
            const TopUp::Outcome o = TopUp::Book(conn, e);
            line.done = o.booked();
            if (!line.done)
                line.reason = o.reason;
        } catch (const std::exception& ex) {
            line.reason = QString::fromUtf8(ex.what());
        }
        out.lines.push_back(std::move(line));
        if (progress)
            progress(int(i + 1));
    }
    return out;
}

} // namespace TopUpBatch
