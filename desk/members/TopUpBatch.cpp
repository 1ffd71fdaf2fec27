#include "TopUpBatch.h"

#include "ClientDataSet.h"
#include "MoneyAttempt.h"
#include "RemoteConnection.h"
#include "ServerMessages.h"
#include "MemberLookup.h"
#include "TopUp.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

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
    QString sql = QStringLiteral("select %1 from P_VIP where VIPType = ?").arg(MemberLookup::CardColumns());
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

QString Summary(const Result& r)
{
    const int unknown = r.unconfirmed();
    const int notDone = int(r.lines.size()) - r.done() - unknown;
    if (unknown == 0)
        return QStringLiteral("%1 张卡已充值，%2 张卡未充值，原因见结果列表").arg(r.done()).arg(notDone);
    return QStringLiteral("%1 张卡已充值，%2 张卡未充值，%3 张卡连接中断未能确认，原因见结果列表")
        .arg(r.done())
        .arg(notDone)
        .arg(unknown);
}

int Result::unconfirmed() const
{
    int n = 0;
    for (const Line& l : lines)
        n += !l.done && l.reason.startsWith(Unconfirmed) ? 1 : 0;
    return n;
}

bool Running()
{
    return g_running;
}

namespace {

// Cards are booked over a few connections at once: each card stays one
// transaction of its own, while the server writes the commits of cards booked
// at the same moment to disk together instead of one after another.
constexpr int Lanes = 8;

struct Shared {
    const std::vector<Card>& cards;
    const Settings& settings;
    const QStringList& bills;
    const std::function<QDateTime()>& now;
    std::vector<Line>& lines;
    std::vector<char> numberTaken;   // per card: another booking held its bill number
    std::mutex nowMutex;
    std::atomic<std::size_t> next{0};
    std::atomic<int> done{0};
};

TopUp::Entry entryFor(Shared& sh, std::size_t i, const QString& billNo)
{
    const Card& c = sh.cards[i];
    const Settings& s = sh.settings;
    TopUp::Entry e;
    e.cardAutId = c.autId;
    e.cardNo = c.cardNo;
    e.balance = c.balance;
    e.billNo = billNo;
    {
        const std::lock_guard lock(sh.nowMutex);
        e.date = sh.now();
    }
    e.paid = s.paid;
    e.credited = s.credited;
    e.kind = s.kind;
    e.branch = s.branch;
    e.memo = s.memo;
    e.operatorName = s.operatorName;
    e.writeTotal = false;  // the batch records no balance after and no shift
    return e;
}

// A card's failure as the operator reads it; the server's words go to the log.
QString failure(const std::exception& ex)
{
    const QString message = QString::fromUtf8(ex.what());
    ServerMessages::logDetail(message);
    return ServerMessages::operatorText(message);
}

// Books card i under billNo and lists what is true of it. A call that fails
// in transport may have been booked before its answer was lost: the
// connection is opened again and the same call goes again under the same
// attempt id, which memberhub answers "already saved" when it had booked it.
void bookCard(RemoteConnection& conn, Shared& sh, std::size_t i, const QString& billNo)
{
    Line& line = sh.lines[i];
    line = Line{sh.cards[i].autId, sh.cards[i].cardNo, false, {}};
    const TopUp::Entry e = entryFor(sh, i, billNo);
    try {
        // A connection cut at an earlier card: nothing of this one is sent without it.
        if (!conn.isConnected())
            conn.open();
    } catch (const std::exception& ex) {
        line.reason = failure(ex);
        return;
    }
    MoneyAttempt attempt;
    const auto book = [&] {
        const TopUp::Outcome o = TopUp::Book(conn, e, attempt);
        line.done = o.saved();
        sh.numberTaken[i] = o.kind == TopUp::Outcome::NumberTaken;
        if (!line.done)
            line.reason = ServerMessages::operatorText(o.reason);
    };
    try {
        book();
    } catch (const std::exception&) {
        try {
            book();
        } catch (const std::exception& again) {
            line.reason = Unconfirmed + QLatin1Char('\n') + failure(again);
        }
    }
}

// Books the next card of the list; false when none is left. A card the server
// refuses, or whose call fails, is listed with the reason.
bool bookNext(RemoteConnection& conn, Shared& sh)
{
    const std::size_t i = sh.next++;
    if (i >= sh.cards.size())
        return false;
    bookCard(conn, sh, i, sh.bills.value(qsizetype(i)));
    ++sh.done;
    return true;
}

// A helper lane on a connection of its own; it ends when its connection
// cannot be opened or breaks (the other lanes take the rest).
void helperLane(const RemoteConnection& main, Shared& sh)
{
    try {
        const std::unique_ptr<RemoteConnection> conn = main.sibling();
        conn->open();
        while (conn->isConnected() && bookNext(*conn, sh)) {
        }
    } catch (const std::exception&) {
        // Not opened: the calling thread's lane goes on alone.
    }
}

} // namespace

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
    out.lines.resize(cards.size());
    Shared sh{cards, s, bills, now, out.lines, std::vector<char>(cards.size(), 0), {}, {}, {}};
    int reported = 0;
    const auto report = [&] {
        for (const int done = sh.done; reported < done;)
            if (progress)
                progress(++reported);
            else
                ++reported;
    };
    {
        std::vector<std::jthread> helpers;
        if (cards.size() >= 2 * Lanes)
            for (int k = 1; k < Lanes; ++k)
                helpers.emplace_back([&conn, &sh] { helperLane(conn, sh); });
        // The calling thread's own lane reports the progress of all.
        while (bookNext(conn, sh))
            report();
    }
    report();
    // Cards whose numbers another desk of this operator had used: new numbers,
    // drawn on this thread, and booked once more.
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (sh.numberTaken[i])
            if (const QStringList again = billNos(1); !again.isEmpty())
                bookCard(conn, sh, i, again.front());
    return out;
}

} // namespace TopUpBatch
