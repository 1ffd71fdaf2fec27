#include "VIPSettlement.h"

#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "VIPUpgradeRules.h"

namespace {

const QString Provider = QStringLiteral("DPSQL");

// Whole points as the rules use them: a half goes to the even neighbour.
std::int64_t wholePoints(const Value& v)
{
    if (v.isNull())
        return 0;
    const std::int64_t units = v.toCurrency().units();
    std::int64_t q = units / Currency::Scale;
    std::int64_t rem = units % Currency::Scale;
    if (rem < 0) {
        rem += Currency::Scale;
        --q;
    }
    if (rem * 2 > Currency::Scale || (rem * 2 == Currency::Scale && (q & 1)))
        ++q;
    return q;
}

Wire::TransactionItem statement(const QString& sql, std::vector<Value> params = {})
{
    Wire::TransactionItem item;
    item.isBatch = false;
    item.provider = Provider;
    item.commandText = sql;
    item.params = std::move(params);
    return item;
}

} // namespace

TVIPSettlement::TVIPSettlement(RemoteConnection& connection, const TVIPRule& rule)
    : m_con(connection), m_rule(rule)
{
}

QString TVIPSettlement::StepTitle(int step)
{
    switch (step) {
    case StepExpired: return QStringLiteral("停用过期会员卡");
    case StepUsedUp: return QStringLiteral("停用次数已用完的计次卡");
    case StepUpgrade: return QStringLiteral("按积分升级会员等级");
    case StepMoneyKeys: return QStringLiteral("补全储值记录的会员卡");
    case StepReferral: return QStringLiteral("计算介绍会员积分");
    default: return {};
    }
}

void TVIPSettlement::progress(int step, int done, int total)
{
    if (OnProgress)
        OnProgress(Progress{step, done, total});
}

std::vector<std::int64_t> TVIPSettlement::commit(const std::vector<Wire::TransactionItem>& items)
{
    std::vector<std::int64_t> affected;
    if (items.empty())
        return affected;
    const Wire::TransactionResult r = m_con.applyInTransaction(items);
    if (!r.committed)
        throw SettlementError(r.message.isEmpty() ? QStringLiteral("结算失败，本步骤未保存") : r.message);
    affected.reserve(r.items.size());
    for (const Wire::TransactionItemResult& item : r.items)
        affected.push_back(item.rowsAffected);
    return affected;
}

TVIPSettlement::Result TVIPSettlement::RunSettlement()
{
    Result r;
    r.expired = stopExpired();
    r.usedUp = stopUsedUp();
    r.upgraded = applyUpgrades(r);
    r.moneyRepaired = repairMoneyKeys();
    payReferrals(r);
    return r;
}

// 1. Cards with an expiry date before today (a card ending today stays in use).
int TVIPSettlement::stopExpired()
{
    progress(StepExpired, 0, 0);
    const QString today = Now().date().toString(QStringLiteral("yyyy-MM-dd"));
    const int n = int(commit({statement(
        QStringLiteral("update P_VIP set VIPStatus='停止使用' where isXQ=true and EndDate<#%1# and VIPStatus='正常使用'")
            .arg(today))})[0]);
    progress(StepExpired, n, n);
    return n;
}

// 2. Count cards with no use left (0 of 0 counts as used up).
int TVIPSettlement::stopUsedUp()
{
    progress(StepUsedUp, 0, 0);
    const int n = int(commit({statement(QStringLiteral(
        "update P_VIP set VIPStatus='停止使用' where VIPType='计次卡' and VIPStatus='正常使用' and VIPTimes<=VIPUseTimes"))})[0]);
    progress(StepUsedUp, n, n);
    return n;
}

// 3. The rules in stored order; a card changes only when its factor is above
// the rule's, so it ends with the lowest factor among the rules it reaches.
int TVIPSettlement::applyUpgrades(Result& r)
{
    ClientDataSet list(m_con, Provider);
    list.open(QStringLiteral("select * from P_VIPUpgrade"));
    const std::vector<TVIPUpgradeRule> rules = VIPUpgradeRules::FromDataSet(list);
    const int total = int(rules.size());
    progress(StepUpgrade, 0, total);
    if (total == 0)
        return 0;

    std::vector<Wire::TransactionItem> items;
    for (const TVIPUpgradeRule& rule : rules) {
        if (!VIPUpgradeRules::Applicable(rule)) {
            r.skippedRules << QStringLiteral("第%1行").arg(rule.row);
            continue;
        }
        const Value factor(*rule.Discount);
        items.push_back(statement(
            QStringLiteral("update P_VIP set VIPType=?, VIPClass=?, Discount=? where VIPRecord>=? and Discount>?"),
            {Value(rule.VIPType), Value(rule.VIPClass), factor, Value(*rule.RecordTotal), factor}));
    }
    int changed = 0;
    for (std::int64_t n : commit(items))
        changed += int(n);
    progress(StepUpgrade, total, total);
    return changed;
}

// 4. Money movements written before their card had a key (the initial
// balance of a new card): the key of the first card with that number.
int TVIPSettlement::repairMoneyKeys()
{
    progress(StepMoneyKeys, 0, 0);
    const int n = int(commit({statement(QStringLiteral(
        "update P_VIPMoney set PAut_ID=(select min(c.Aut_ID) from P_VIP as c where c.P_VIP=P_VIPMoney.P_VIP) "
        "where PAut_ID=0 and exists (select 1 from P_VIP as c where c.P_VIP=P_VIPMoney.P_VIP)"))})[0]);
    progress(StepMoneyKeys, n, n);
    return n;
}

// The referrals of a run, sent as transactions of ReferralsPerTransaction
// referrals each: a credit and its log row always travel together, and a
// log row written means its credit was made.
class TVIPSettlement::Batch {
public:
    Batch(TVIPSettlement& owner, Result& r, int total) : m_owner(owner), m_r(r), m_total(total) {}
    void add(Wire::TransactionItem credit, Wire::TransactionItem log, std::int64_t points)
    {
        m_items.push_back(std::move(credit));
        m_items.push_back(std::move(log));
        m_points.push_back(points);
        if (int(m_points.size()) >= std::max(1, m_owner.ReferralsPerTransaction))
            flush();
    }
    void rowDone() { ++m_done; }
    void finish()
    {
        flush();
        m_owner.progress(StepReferral, m_total, m_total);
    }

private:
    void flush()
    {
        if (m_items.empty())
            return;
        const std::vector<std::int64_t> n = m_owner.commit(m_items);
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            if (n[2 * i + 1] > 0) {
                ++m_r.referralsPaid;
                m_r.pointsPaid += m_points[i];
            }
        }
        m_items.clear();
        m_points.clear();
        m_owner.progress(StepReferral, m_done, m_total);
    }

    TVIPSettlement& m_owner;
    Result& m_r;
    int m_total;
    int m_done = 0;
    std::vector<Wire::TransactionItem> m_items;
    std::vector<std::int64_t> m_points;
};

void TVIPSettlement::payReferrals(Result& r)
{
    const QString now = Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (m_rule.ResumeVIPType == 0)
        payByIntroduction(r, now);
    else if (m_rule.ResumeVIPType == 1)
        payByConsumption(r, now);
    else
        progress(StepReferral, 0, 0);
}

// Mode 0: a fixed bonus once per referred member. The list is read first;
// then per referral, in one transaction with the others of its batch, the
// credit and the log row, both only while no "介绍" row of that member exists
// (a second run, or another desk meanwhile, finds it and pays nothing). A
// referrer number that matches no card is neither credited nor logged, and
// is paid by the first run after that card exists.
void TVIPSettlement::payByIntroduction(Result& r, const QString& now)
{
    ClientDataSet list(m_con, Provider);
    list.open(QStringLiteral(
        "select v.P_VIP, v.ResumeVIP, (select min(c.Aut_ID) from P_VIP as c where c.P_VIP=v.ResumeVIP) as RAut_ID "
        "from P_VIP as v where v.ResumeVIP<>'' "
        "and not exists (select 1 from P_VIPResumeVIP as l where l.VIP=v.P_VIP and l.RType='介绍')"));
    const int total = list.recordCount();
    progress(StepReferral, 0, total);
    const int fVIP = list.fieldIndex(QStringLiteral("P_VIP"));
    const int fRVIP = list.fieldIndex(QStringLiteral("ResumeVIP"));
    const int fRAut = list.fieldIndex(QStringLiteral("RAut_ID"));
    const QString guard =
        QStringLiteral("not exists (select 1 from P_VIPResumeVIP as l where l.VIP=? and l.RType='介绍')");
    const QString credit =
        QStringLiteral("update P_VIP set VIPRecord=Round(Nz(VIPRecord,0)+?, 4), VIPNoRecord=Round(Nz(VIPNoRecord,0)+?, 4) where P_VIP=? and ") + guard;
    const QString log = QStringLiteral(
        "insert into P_VIPResumeVIP (VIP, RVIP, RType, PerRecord, AddRecord, CalTime) "
        "select ?, ?, '介绍', ?, ?, ? from P_VIP where Aut_ID=? and ") + guard;
    const Value bonus(std::int64_t(m_rule.ResumeVIPRecord));

    Batch batch(*this, r, total);
    for (int row = 0; row < total; ++row) {
        const Value& referrerKey = list.valueAt(row, fRAut);
        if (!referrerKey.isNull()) {
            const Value vip = list.valueAt(row, fVIP);
            const Value rvip = list.valueAt(row, fRVIP);
            batch.add(statement(credit, {bonus, bonus, rvip, vip}),
                      statement(log, {vip, rvip, bonus, bonus, Value(now), referrerKey, vip}), m_rule.ResumeVIPRecord);
        }
        batch.rowDone();
    }
    batch.finish();
}

// Mode 1: for every step S of points the referred member gained since the
// level last settled, the referrer gets B points. Both statements of one
// referral carry the same guard: no log row of that member above the level
// read, so a level settled meanwhile pays nothing.
void TVIPSettlement::payByConsumption(Result& r, const QString& now)
{
    const std::int64_t S = m_rule.VIPRecord > 0 ? m_rule.VIPRecord : 1;
    const std::int64_t B = m_rule.VIPAddRecord;
    ClientDataSet list(m_con, Provider);
    list.open(QStringLiteral(
                  "select v.P_VIP, v.ResumeVIP, v.VIPRecord, "
                  "(select max(l.VIPRecord) from P_VIPResumeVIP as l where l.VIP=v.P_VIP) as Settled, "
                  "(select min(c.Aut_ID) from P_VIP as c where c.P_VIP=v.ResumeVIP) as RAut_ID "
                  "from P_VIP as v where v.ResumeVIP<>'' and v.VIPRecord>?"),
              {Value(S)});
    const int total = list.recordCount();
    progress(StepReferral, 0, total);

    const int fVIP = list.fieldIndex(QStringLiteral("P_VIP"));
    const int fRVIP = list.fieldIndex(QStringLiteral("ResumeVIP"));
    const int fRecord = list.fieldIndex(QStringLiteral("VIPRecord"));
    const int fSettled = list.fieldIndex(QStringLiteral("Settled"));
    const int fRAut = list.fieldIndex(QStringLiteral("RAut_ID"));
    const QString guard =
        QStringLiteral("not exists (select 1 from P_VIPResumeVIP as l where l.VIP=? and l.VIPRecord>?)");
    const QString credit =
        QStringLiteral("update P_VIP set VIPRecord=Round(Nz(VIPRecord,0)+?, 4), VIPNoRecord=Round(Nz(VIPNoRecord,0)+?, 4) where P_VIP=? and ") + guard;
    const QString log = QStringLiteral(
        "insert into P_VIPResumeVIP (VIP, RVIP, RType, PerRecord, AddRecord, CalTime, VIPRecord, CalRecord) "
        "select ?, ?, '消费', ?, ?, ?, ?, ? from P_VIP where Aut_ID=? and ") + guard;

    Batch batch(*this, r, total);
    for (int row = 0; row < total; ++row) {
        batch.rowDone();
        const Value& referrerKey = list.valueAt(row, fRAut);
        if (referrerKey.isNull())
            continue;   // no such card: nothing credited, nothing logged
        const Value& settledRaw = list.valueAt(row, fSettled);
        const std::int64_t L = wholePoints(settledRaw);
        const std::int64_t D = wholePoints(list.valueAt(row, fRecord)) - L;
        if (D <= S)
            continue;
        const std::int64_t n = D / S;
        const Value vip = list.valueAt(row, fVIP);
        const Value rvip = list.valueAt(row, fRVIP);
        const Value settledGuard = settledRaw.isNull() ? Value(std::int64_t(0)) : settledRaw;
        const Value add(B * n);
        batch.add(statement(credit, {add, add, rvip, vip, settledGuard}),
                  statement(log, {vip, rvip, Value(S), add, Value(now), Value(L + S * n), Value(S * n), referrerKey, vip,
                                  settledGuard}),
                  B * n);
    }
    batch.finish();
}
