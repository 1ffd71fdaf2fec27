#include "TopUpBatch.h"

#include "ClientDataSet.h"
#include "MoneyAttempt.h"
#include "RemoteConnection.h"
#include "ServerMessages.h"
#include "MemberLookup.h"
#include "TopUp.h"

#include <algorithm>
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

// Groups are booked over a few connections at once (with groups, more lanes
// than this gain nothing: the server's write turn is the bound).
constexpr int Lanes = 4;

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

// One card of a group: its index in the list and the items that book it.
struct Booking {
    std::size_t card = 0;
    QString cardNo;
    QString billNo;
    std::vector<Wire::TransactionItem> items;
    Currency paid;
};

struct Sent {
    Wire::TransactionResult result;
    // The second try was refused for a number: perhaps the first one's booking.
    bool unconfirmed = false;
};

// Sends the group's cards as one call under a new attempt id. A call that
// fails in transport may have been booked before its answer was lost: it goes
// again unchanged under the same id (the connection opened again), which
// memberhub answers "already saved" when it had booked it. Throws when the
// second try fails too: the outcome is then not known, and the call stays in
// the money journal for the desk's next start.
Sent sendGroup(RemoteConnection& conn, const std::vector<Booking>& group)
{
    std::vector<Wire::TransactionItem> items;
    QStringList cards, bills;
    Currency paid;
    for (const Booking& b : group) {
        items.insert(items.end(), b.items.begin(), b.items.end());
        cards << b.cardNo;
        bills << b.billNo;
        paid += b.paid;
    }
    MoneyAttempt attempt;
    attempt.begin(std::move(items));
    attempt.describe({QStringLiteral("批量充值"), cards.join(u','), bills.join(u','), 0, TopUp::AlreadySaved, MoneyJournal::Subject::Money(paid)});
    Sent out;
    try {
        out.result = attempt.send(conn);
    } catch (const MoneyJournal::NotKept&) {
        throw;   // nothing went
    } catch (const std::exception&) {
        out.result = attempt.send(conn);
        out.unconfirmed = attempt.unconfirmed();
    }
    return out;
}

// The card of the group whose item the server refused; none when it did not say.
std::optional<std::size_t> refusedCard(const std::vector<Booking>& group, int failedItem)
{
    if (failedItem < 0)
        return std::nullopt;
    std::size_t first = 0;
    for (std::size_t k = 0; k < group.size(); ++k) {
        first += group[k].items.size();
        if (std::size_t(failedItem) < first)
            return k;
    }
    return std::nullopt;
}

void bookGroup(RemoteConnection& conn, Shared& sh, std::vector<Booking> group);

// Books the listed cards (indices into the list) under their bill numbers, in
// one call, and lists what is true of each.
void bookCards(RemoteConnection& conn, Shared& sh, const std::vector<std::size_t>& cards, const QStringList& billNos)
{
    std::vector<Booking> group;
    group.reserve(cards.size());
    for (std::size_t k = 0; k < cards.size(); ++k) {
        const std::size_t i = cards[k];
        sh.lines[i] = Line{sh.cards[i].autId, sh.cards[i].cardNo, false, {}};
        sh.numberTaken[i] = 0;
        const QString billNo = billNos.value(qsizetype(k));
        const TopUp::Entry e = entryFor(sh, i, billNo);
        group.push_back({i, e.cardNo, billNo, TopUp::Items(e), e.paid});
    }
    bookGroup(conn, sh, std::move(group));
}

// A card the server refuses is listed with its reason and nothing of that call
// was booked: the others go again as a new call under a new id.
void bookGroup(RemoteConnection& conn, Shared& sh, std::vector<Booking> group)
{
    try {
        // A connection cut at an earlier group: nothing of this one is sent without it.
        if (!conn.isConnected())
            conn.open();
    } catch (const std::exception& ex) {
        const QString reason = failure(ex);
        for (const Booking& b : group)
            sh.lines[b.card].reason = reason;
        return;
    }
    while (!group.empty()) {
        Sent sent;
        try {
            sent = sendGroup(conn, group);
        } catch (const MoneyJournal::NotKept& notKept) {
            // Not sent: not done, and why.
            const QString reason = QString::fromUtf8(notKept.what());
            for (const Booking& b : group)
                sh.lines[b.card].reason = reason;
            return;
        } catch (const std::exception& again) {
            const QString reason = Unconfirmed + QLatin1Char('\n') + failure(again);
            for (const Booking& b : group)
                sh.lines[b.card].reason = reason;
            return;
        }
        Wire::TransactionResult& r = sent.result;
        if (sent.unconfirmed) {
            // The group may stand booked by its first call: none of it goes again.
            const QString reason = Unconfirmed + QLatin1Char('\n') + ServerMessages::operatorText(r.message);
            for (const Booking& b : group)
                sh.lines[b.card].reason = reason;
            return;
        }
        if (r.committed || r.alreadySaved) {
            for (const Booking& b : group)
                sh.lines[b.card].done = true;
            return;
        }
        const std::optional<std::size_t> k = refusedCard(group, r.failedItem);
        if (!k) {
            // Not told which card: each goes apart, so one refusal stops only its card.
            if (group.size() == 1) {
                sh.lines[group.front().card].reason = ServerMessages::operatorText(r.message);
                return;
            }
            for (Booking& b : group)
                bookGroup(conn, sh, std::vector<Booking>{std::move(b)});
            return;
        }
        const std::size_t card = group[*k].card;
        sh.lines[card].reason = ServerMessages::operatorText(r.message);
        sh.numberTaken[card] = TopUp::RefusalKind(r.message) == TopUp::Outcome::NumberTaken;
        group.erase(group.begin() + std::ptrdiff_t(*k));
    }
}

// Books the next group of the list; false when none is left. A card the
// server refuses, or whose call fails, is listed with the reason.
bool bookNext(RemoteConnection& conn, Shared& sh)
{
    const std::size_t first = sh.next.fetch_add(GroupCards);
    if (first >= sh.cards.size())
        return false;
    const std::size_t end = std::min(sh.cards.size(), first + GroupCards);
    std::vector<std::size_t> cards;
    QStringList bills;
    for (std::size_t i = first; i < end; ++i) {
        cards.push_back(i);
        bills << sh.bills.value(qsizetype(i));
    }
    bookCards(conn, sh, cards, bills);
    sh.done += int(end - first);
    return true;
}

// A helper lane on a connection of its own; it ends when its connection
// cannot be opened or breaks (the other lanes take the rest).
void helperLane(const RemoteConnection& main, Shared& sh)
{
    try {
        const std::unique_ptr<RemoteConnection> conn = main.sibling();
        if (!conn)
            return;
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
        const std::size_t groups = (cards.size() + GroupCards - 1) / GroupCards;
        for (std::size_t k = 1; k < std::min<std::size_t>(Lanes, groups); ++k)
            helpers.emplace_back([&conn, &sh] { helperLane(conn, sh); });
        // The calling thread's own lane reports the progress of all.
        while (bookNext(conn, sh))
            report();
    }
    report();
    // Cards whose numbers another desk of this operator had used: new numbers,
    // drawn on this thread, and booked once more.
    std::vector<std::size_t> taken;
    for (std::size_t i = 0; i < cards.size(); ++i)
        if (sh.numberTaken[i])
            taken.push_back(i);
    for (std::size_t from = 0; from < taken.size(); from += GroupCards) {
        const std::vector<std::size_t> part(taken.begin() + std::ptrdiff_t(from),
                                            taken.begin() + std::ptrdiff_t(std::min(taken.size(), from + GroupCards)));
        if (const QStringList again = billNos(int(part.size())); again.size() == qsizetype(part.size()))
            bookCards(conn, sh, part, again);
    }
    return out;
}

} // namespace TopUpBatch
