#include "VIPCardBatch.h"

#include "CardValues.h"
#include "ClientDataSet.h"
#include "MoneyAttempt.h"
#include "RemoteConnection.h"

#include <algorithm>

namespace VIPCardBatch {

namespace {

// Numbers are at most 18 digits, so that every step stays inside 64 bits.
constexpr int MaxDigits = 18;
// Card numbers per used-number query (well under the statement's parameter cap).
constexpr int LookupChunk = 500;

std::uint64_t pow10(int e)
{
    std::uint64_t p = 1;
    while (e-- > 0)
        p *= 10;
    return p;
}

bool allDigits(const QString& s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

QStringList avoidTexts(const Numbering& n)
{
    QStringList out;
    if (n.skip) {
        for (const QString& t : {n.avoid1, n.avoid2})
            if (!t.isEmpty())
                out << t;
    }
    return out;
}

int digitRoom(const Numbering& n)
{
    return std::min(n.maxLength - int(n.prefix.size()), MaxDigits);
}

Refusal text(const char* t)
{
    return Refusal{QString(), QString::fromUtf8(t)};
}

const char* const WidthUsedUp = "卡号长度不够，无法生成这么多卡号";

// The rows of `table` whose `field` is one of `n` parameters.
QString inList(const QString& table, const QString& field, qsizetype n)
{
    QStringList marks;
    for (qsizetype i = 0; i < n; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("select %2 from %1 where %2 in (%3)").arg(table, field, marks.join(QStringLiteral(", ")));
}

} // namespace

std::optional<Refusal> check(const Numbering& n)
{
    if (n.start.isEmpty())
        return Refusal{QStringLiteral("2037"), QString()};
    if (n.count <= 0)
        return Refusal{QStringLiteral("2040"), QString()};
    if (!allDigits(n.start))
        return text("起始号码只能由数字组成");
    if (n.start.size() > MaxDigits)
        return text("起始号码太大");
    for (const QString& t : avoidTexts(n))
        if (n.prefix.contains(t, Qt::CaseInsensitive))
            return text("卡号前缀含有要避开的字符，生成不出卡号");
    if (int(n.start.size()) > digitRoom(n))
        return text(WidthUsedUp);
    // Walk the numbers once without the server: a run the width cannot hold
    // is refused before anything is made.
    Candidates walk(n);
    for (int i = 0; i < n.count; ++i)
        if (!walk.next())
            return text(WidthUsedUp);
    return std::nullopt;
}

Candidates::Candidates(const Numbering& n)
    : m_prefix(n.prefix)
    , m_avoid(avoidTexts(n))
    , m_width(int(n.start.size()))
    , m_n(n.start.toULongLong())
{
    const int room = digitRoom(n);
    m_limit = room > 0 ? pow10(room) - 1 : 0;
    if (room < m_width || !allDigits(n.start) || n.start.isEmpty())
        m_n = m_limit + 1;  // nothing to walk
}

std::optional<QString> Candidates::next()
{
    while (m_n <= m_limit) {
        const QString digits = QString::number(m_n).rightJustified(m_width, u'0');
        const QString candidate = m_prefix + digits;
        // The match that ends first fixes the fewest leading digits: every
        // number that shares them holds it too, so the whole block is jumped.
        qsizetype end = -1;
        for (const QString& t : m_avoid) {
            const qsizetype at = candidate.indexOf(t, 0, Qt::CaseInsensitive);
            if (at >= 0 && (end < 0 || at + t.size() - 1 < end))
                end = at + t.size() - 1;
        }
        if (end < 0) {
            ++m_n;
            return candidate;
        }
        const qsizetype inDigits = end - m_prefix.size();
        if (inDigits < 0)
            break;  // the prefix itself holds it: no number qualifies
        const std::uint64_t step = pow10(int(digits.size() - 1 - inDigits));
        m_n = (m_n / step + 1) * step;
    }
    m_n = m_limit + 1;
    return std::nullopt;
}

QSet<QString> usedOnServer(RemoteConnection& conn, const QStringList& numbers)
{
    QSet<QString> used;
    ClientDataSet ds(conn, QStringLiteral("DPSQL"));
    for (qsizetype at = 0; at < numbers.size(); at += LookupChunk) {
        const qsizetype n = std::min<qsizetype>(LookupChunk, numbers.size() - at);
        std::vector<Value> params;
        params.reserve(std::size_t(n));
        for (qsizetype i = 0; i < n; ++i)
            params.emplace_back(numbers[at + i]);
        ds.open(inList(QStringLiteral("P_VIP"), QStringLiteral("P_VIP"), n), std::move(params));
        for (int r = 0; r < ds.recordCount(); ++r)
            used.insert(ds.value(r, QStringLiteral("P_VIP")).toString().toLower());
        ds.close();
    }
    return used;
}

Generated generate(const Numbering& n, const UsedLookup& used, const std::function<void(int)>& progress)
{
    Generated out;
    if ((out.refusal = check(n)))
        return out;
    Candidates candidates(n);
    while (out.numbers.size() < n.count) {
        const int need = std::min<int>(n.count - int(out.numbers.size()), LookupChunk);
        QStringList batch;
        while (batch.size() < need) {
            const auto c = candidates.next();
            if (!c)
                break;
            batch << *c;
        }
        if (batch.isEmpty()) {
            out.numbers.clear();
            out.refusal = text(WidthUsedUp);
            return out;
        }
        const QSet<QString> taken = used(batch);
        for (const QString& c : batch)
            if (!taken.contains(c.toLower()))
                out.numbers << c;
        if (progress)
            progress(int(out.numbers.size()));
    }
    return out;
}

std::optional<Refusal> checkSettings(const CardSettings& s)
{
    if (s.kind.isEmpty())
        return Refusal{QStringLiteral("2038"), QString()};
    if (s.vipClass.isEmpty())
        return Refusal{QStringLiteral("2039"), QString()};
    if (!CardValues::DiscountAllowed(s.discount))
        return Refusal{CardValues::MsgBadDiscount, QString()};
    if (s.expires && !s.endDate.isValid())
        return text("已勾选有效期，请输入截止日期");
    return std::nullopt;
}

void appendCards(ClientDataSet& cards, const QStringList& numbers, const CardSettings& s)
{
    for (const QString& number : numbers) {
        cards.append();
        cards.setValue(QStringLiteral("P_VIP"), Value(number));
        cards.setValue(QStringLiteral("VIPType"), Value(s.kind));
        cards.setValue(QStringLiteral("VIPClass"), Value(s.vipClass));
        cards.setValue(QStringLiteral("VIPMoney"), Value(s.money));
        cards.setValue(QStringLiteral("VIPTimes"), Value(s.times));
        cards.setValue(QStringLiteral("Discount"), Value(s.discount));
        cards.setValue(QStringLiteral("VIPStatus"), Value(QStringLiteral("正常使用")));
        cards.setValue(QStringLiteral("VIPUpgrad"), Value(QStringLiteral("不升级")));
        cards.setValue(QStringLiteral("EFD"), Value(s.branch));
        cards.setValue(QStringLiteral("isXQ"), Value(s.expires));
        if (s.endDate.isValid())
            cards.setValue(QStringLiteral("EndDate"), Value(s.endDate));
    }
}

namespace {

qsizetype chunks(qsizetype n)
{
    return (n + LookupChunk - 1) / LookupChunk;
}

// The checks that `numbers` are not in `table`.`field`, a chunk per item.
void appendChecks(std::vector<RemoteConnection::Step>& steps, const QString& table, const QString& field,
                  const QStringList& numbers)
{
    for (qsizetype at = 0; at < numbers.size(); at += LookupChunk) {
        const qsizetype n = std::min<qsizetype>(LookupChunk, numbers.size() - at);
        std::vector<Value> params;
        for (qsizetype i = 0; i < n; ++i)
            params.emplace_back(numbers[at + i]);
        steps.push_back(RemoteConnection::Step::check(QStringLiteral("DPSQL"), inList(table, field, n), std::move(params)));
    }
}

// A refusal by one of the items [from, from + count).
bool refusedAmong(const Wire::TransactionResult& r, qsizetype from, qsizetype count)
{
    return !r.committed && !r.alreadySaved && r.failedItem >= from && r.failedItem < from + count;
}

// The outcome of the call as sent; the card number checks are its first
// `cardChecks` items.
SaveResult outcome(const Wire::TransactionResult& res, MoneyAttempt& attempt, qsizetype cardChecks, int cards,
                   int movements)
{
    SaveResult out;
    out.unconfirmed = attempt.unconfirmed();
    if (out.unconfirmed)
        attempt.showUnconfirmed();
    attempt.end();
    if (res.committed || res.alreadySaved) {
        out.saved = true;
        out.cards = cards;
        out.movements = movements;
    } else if (out.unconfirmed) {
        out.reason = res.message;
    } else if (refusedAmong(res, 0, cardChecks)) {
        out.usedNumber = res.message;
    } else {
        out.reason = res.message.isEmpty() ? QStringLiteral("未知错误") : res.message;
    }
    return out;
}

// A refusal of the movements' bill numbers (another desk booked under one):
// new numbers, under the same attempt.
constexpr int BillNumberTries = 3;

} // namespace

SaveResult save(RemoteConnection& conn, ClientDataSet& cards, const QString& operatorName,
                const std::function<QStringList(int)>& billNos, const QDateTime& now)
{
    MoneyAttempt attempt;
    return save(conn, cards, operatorName, billNos, attempt, now);
}

SaveResult save(RemoteConnection& conn, ClientDataSet& cards, const QString& operatorName,
                const std::function<QStringList(int)>& billNos, MoneyAttempt& attempt, const QDateTime& now)
{
    SaveResult out;
    QStringList numbers;
    std::vector<int> withMoney;
    Currency total;
    for (int r = 0; r < cards.recordCount(); ++r) {
        numbers << cards.value(r, QStringLiteral("P_VIP")).toString();
        if (cards.value(r, QStringLiteral("VIPMoney")).toCurrency() > Currency()) {
            withMoney.push_back(r);
            total += cards.value(r, QStringLiteral("VIPMoney")).toCurrency();
        }
    }
    if (numbers.isEmpty())
        return out;
    const qsizetype cardChecks = chunks(numbers.size());
    const qsizetype billChecks = chunks(qsizetype(withMoney.size()));
    if (attempt.pending())
        return outcome(attempt.send(conn), attempt, cardChecks, int(numbers.size()), int(withMoney.size()));

    ClientDataSet money(conn, QStringLiteral("DPSQL2"));
    // The call with the movements under `bills`; the attempt keeps its id.
    const auto begin = [&](const QStringList& bills) {
        money.close();
        money.open(QStringLiteral("select * from P_VIPMoney where 1<>1"));
        for (std::size_t i = 0; i < withMoney.size(); ++i) {
            const int r = withMoney[i];
            const Value amount = cards.value(r, QStringLiteral("VIPMoney"));
            money.append();
            money.setValue(QStringLiteral("PYID"), Value(bills.value(qsizetype(i))));
            money.setValue(QStringLiteral("P_Date"), Value(now));
            // The desk does not hold the new cards' keys; the settlement run fills them in.
            money.setValue(QStringLiteral("PAut_ID"), Value(std::int64_t(0)));
            money.setValue(QStringLiteral("P_VIP"), cards.value(r, QStringLiteral("P_VIP")));
            money.setValue(QStringLiteral("VIPMoney"), Value(Currency()));
            money.setValue(QStringLiteral("Operator"), Value(operatorName));
            money.setValue(QStringLiteral("EFD"), cards.value(r, QStringLiteral("EFD")));
            money.setValue(QStringLiteral("PRemark"), Value(QStringLiteral("制卡初始金额")));
            money.setValue(QStringLiteral("P_Money"), amount);
            money.setValue(QStringLiteral("SJMoney"), amount);
        }
        // The number checks run inside the transaction, which holds the
        // write turn: no other desk can take a card number or a bill number
        // between check and insert. They lead, so that a call sent again
        // after a lost answer and refused there is known to be perhaps its own.
        std::vector<RemoteConnection::Step> steps;
        appendChecks(steps, QStringLiteral("P_VIP"), QStringLiteral("P_VIP"), numbers);
        appendChecks(steps, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), bills);
        steps.push_back(RemoteConnection::Step::batch(cards));
        if (!withMoney.empty())
            steps.push_back(RemoteConnection::Step::batch(money));
        attempt.begin(steps);
        attempt.describe({QStringLiteral("批量制卡"), numbers.first() + QStringLiteral("…") + numbers.last(),
                          bills.join(u','), int(cardChecks + billChecks), {}, MoneyJournal::Subject::Money(total)});
        // The movements' rows are built afresh from the cards after a save.
        attempt.dropDataSet(money);
    };
    const auto draw = [&] { return withMoney.empty() ? QStringList() : billNos(int(withMoney.size())); };
    begin(draw());
    Wire::TransactionResult res = attempt.send(conn);
    for (int tries = 0; !attempt.unconfirmed() && refusedAmong(res, cardChecks, billChecks) && tries < BillNumberTries;
         ++tries) {
        begin(draw());
        res = attempt.send(conn);
    }
    return outcome(res, attempt, cardChecks, int(numbers.size()), int(withMoney.size()));
}

} // namespace VIPCardBatch
