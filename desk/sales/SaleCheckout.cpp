#include "SaleCheckout.h"

#include "ClientDataSet.h"
#include "SaleDesk.h"
#include "MoneyAttempt.h"
#include "members/MemberLookup.h"
#include "shift/PosShift.h"
#include "vqemm.h"

#include <algorithm>
#include <map>
#include <stdexcept>

namespace {

const QString Generic = QStringLiteral("DPSQL");

// num / den rounded to an integer, ties to even (den != 0).
std::int64_t divideHalfEven(__int128 num, __int128 den)
{
    if (den < 0) {
        num = -num;
        den = -den;
    }
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0)
        r = -r;
    const __int128 twice = r * 2;
    if (twice > den || (twice == den && (q % 2 != 0)))
        q += num < 0 ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN)
        throw std::overflow_error("amount out of range");
    return std::int64_t(q);
}

Currency times(Currency a, Currency b)
{
    return Currency::fromUnits(divideHalfEven(__int128(a.units()) * b.units(), Currency::Scale));
}

Currency over(Currency a, int whole)
{
    return Currency::fromUnits(divideHalfEven(a.units(), whole));
}

} // namespace

SaleCheckout::SaleCheckout(RemoteConnection& con, SaleBill& bill)
    : m_con(con)
    , m_bill(bill)
    , m_attempt(std::make_unique<MoneyAttempt>())
{
}

Currency SaleCheckout::LinePoints(Currency price, Currency amount, Currency discount, Currency flMoney,
                                  const QString& vipType, const Settings& s)
{
    // Stored-value cards that earn their points at top-up earn none here.
    if (vipType == KindStored && s.chRecordType != 0)
        return Currency();
    if (!s.pointsByAmount)
        return times(flMoney, amount);
    const Currency money = times(times(price, amount), discount);
    return s.recordMoney == 0 ? money : over(money, s.recordMoney);
}

QString SaleCheckout::cardKind() const
{
    return m_bill.member().value(QStringLiteral("VIPType")).toString();
}

void SaleCheckout::stampLines(const Stamp& stamp, const Settings& s)
{
    ClientDataSet& l = m_bill.lines();
    if (l.recordCount() == 0)
        return;
    const std::vector<int>& at = SaleBill::LinePositions(l);
    for (int i = 0; i < l.recordCount(); ++i) {
        l.setRecNo(i);
        if (stamp.header.date.isValid())
            l.setValueAt(at[SaleBill::YDate], Value(stamp.header.date));
        l.setValueAt(at[SaleBill::BCAutID], Value(stamp.header.shiftAutID));
        l.setValueAt(at[SaleBill::EFD], Value(stamp.header.branch));
        l.setValueAt(at[SaleBill::BID], Value(1));
        l.setValueAt(at[SaleBill::MRemark], Value(stamp.remark));
        l.setValueAt(at[SaleBill::DEFD], Value(stamp.tel));
        l.setValueAt(at[SaleBill::JRecord],
                     Value(LinePoints(l.valueAt(i, at[SaleBill::YPrice]).toCurrency(),
                                      l.valueAt(i, at[SaleBill::Amount]).toCurrency(),
                                      l.valueAt(i, at[SaleBill::DisCount]).toCurrency(),
                                      l.valueAt(i, at[SaleBill::FLMoney]).toCurrency(),
                                      l.valueAt(i, at[SaleBill::VIPType]).toString(), s)));
    }
}

bool SaleCheckout::cardReadWithoutPassword() const
{
    const ClientDataSet& m = m_bill.member();
    return m.fieldIndex(SaleDesk::PwdSetField) >= 0 && m.value(SaleDesk::PwdSetField).toInt() == 0;
}

bool SaleCheckout::checkPassword(const Ui& ui)
{
    // The desk never holds the card password: its hash is read for the check only.
    ClientDataSet pwd(m_con, Generic);
    pwd.open(QStringLiteral("select VIPPWD from P_VIP where Aut_ID = ?"),
             {Value(m_bill.member().value(QStringLiteral("Aut_ID")).toInt())});
    const QString stored = pwd.recordCount() > 0 ? pwd.value(0, QStringLiteral("VIPPWD")).toString() : QString();
    if (stored.isEmpty())
        return true;
    // One try per checkout: a wrong password stops it, and OK asks again.
    const std::optional<QString> typed = ui.askPassword ? ui.askPassword() : std::nullopt;
    if (!typed) {
        ui.message(MsgNoPassword);
        return false;
    }
    if (!VerifyKeydll(*typed, stored)) {
        ui.message(MsgWrongPassword);
        return false;
    }
    return true;
}

bool SaleCheckout::balanceLow(const SaleBill::Totals& t) const
{
    return cardKind() == KindStored && m_bill.member().value(QStringLiteral("VIPMoney")).toCurrency() < t.total;
}

void SaleCheckout::readCard()
{
    ClientDataSet& m = m_bill.member();
    const Value id = m.value(QStringLiteral("Aut_ID"));
    if (!SaleDesk::ReadCard(m, id))
        throw std::runtime_error("member card not found");
}

void SaleCheckout::showCardAsSaved(int read, Wire::TransactionResult& r, std::int64_t card)
{
    if (read < 0 || std::size_t(read) >= r.items.size() || r.items[std::size_t(read)].rows.fields.empty()) {
        readCard();
        return;
    }
    ClientDataSet& m = m_bill.member();
    m.openRows(SaleDesk::MemberByKeySql(), {Value(card)}, std::move(r.items[std::size_t(read)].rows));
    if (m.recordCount() != 1)
        throw std::runtime_error("member card not found");
    m.first();
}

void SaleCheckout::ReloadCard()
{
    readCard();
    const ClientDataSet& m = m_bill.member();
    ClientDataSet& l = m_bill.lines();
    const int keep = l.recNo();
    for (int i = 0; i < l.recordCount(); ++i) {
        l.setRecNo(i);
        for (const auto& [from, to] : SaleBill::CardToLine())
            l.setValue(QString::fromLatin1(to), m.value(QString::fromLatin1(from)));
    }
    if (keep >= 0)
        l.setRecNo(keep);
}

void SaleCheckout::topUpDetour(const Ui& ui)
{
    ui.message(MsgBalanceLow);
    if (!(ui.mayTopUp && ui.mayTopUp())) {
        ui.message(MsgNoRight);
        return;
    }
    if (ui.topUp)
        ui.topUp();
    ReloadCard();
}

namespace {

const QString BillSql = QStringLiteral("select YID from D_YW where YID = ?");
const QString NoPasswordSql = QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPPWD, '') <> ''");
// The card is named by its key and its number together: a call sent to a set
// where that key is another card's books nothing.
const QString CardSql = QStringLiteral(
    "select YID from D_YW where YID = ? and not exists (select Aut_ID from P_VIP where Aut_ID = ? and P_VIP = ?)");
const QString StatusSql = QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and P_VIP = ? and Nz(VIPStatus, '') <> ?");
const QString BalanceSql = QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and P_VIP = ? and Nz(VIPMoney, 0) < ?");

} // namespace

bool SaleCheckout::pending() const
{
    return m_attempt->pending();
}

SaleCheckout::~SaleCheckout() = default;

SaleCheckout::Outcome SaleCheckout::Run(const Stamp& stamp, const Settings& s, const Ui& ui)
{
    ClientDataSet& l = m_bill.lines();
    // A checkout whose answer never came goes again as it was sent: the bill
    // was held since, and nothing is asked of the operator before it.
    bool passwordAsked = true;
    if (m_attempt->pending()) {
        for (const Wire::TransactionItem& it : m_attempt->items())
            if (it.commandText == NoPasswordSql)
                passwordAsked = false;
    } else {
        if (m_done || m_bill.readOnly() || !m_bill.hasMember() || l.recordCount() == 0)
            return Outcome::Nothing;
        stampLines(stamp, s);
        if (l.changeCount() == 0)
            return Outcome::Nothing;
        // A card read without a password is checked inside the transaction
        // instead (one call less); one that has one is asked for it first.
        passwordAsked = !cardReadWithoutPassword();
        if (passwordAsked && !checkPassword(ui))
            return Outcome::Stopped;
    }

    for (int attempt = 0;; ++attempt) {
        const std::int64_t card = m_bill.member().value(QStringLiteral("Aut_ID")).toInt();
        if (!m_attempt->pending()) {
            const SaleBill::Totals t = m_bill.totals();
            const QString kind = cardKind();
            if (balanceLow(t)) {
                m_attempt->end();
                topUpDetour(ui);
                return Outcome::Stopped;
            }
            if (attempt == 0 && (kind == KindPoints || kind == KindDiscount) && s.usePaymentDialog
                && !(ui.takePayment && ui.takePayment(t.total))) {
                m_attempt->end();
                return Outcome::Stopped;
            }
            std::vector<RemoteConnection::Step> steps = buildSteps(t, kind, card, passwordAsked, stamp.header.shiftAutID);
            if (OnSteps)
                OnSteps(steps);
            m_attempt->begin(steps);
            m_attempt->describe({QStringLiteral("消费结账"), m_bill.member().value(QStringLiteral("P_VIP")).toString(),
                                 m_bill.billNo(), 1, {}, MoneyJournal::Subject::Money(t.total)});
        }

        Wire::TransactionResult r = m_attempt->send(m_con);
        const std::vector<Wire::TransactionItem>& items = m_attempt->items();
        if (r.committed || r.alreadySaved) {
            // The card's read step, found before the call is let go.
            int read = int(items.size());
            while (--read >= 0 && !items[std::size_t(read)].returnsRows) {
            }
            m_done = true;
            m_bill.HoldAsBooked();
            m_attempt->end();
            // An earlier call of this checkout booked it (its answer was
            // lost): the lines' change log is still pending; show them as saved.
            if (r.alreadySaved)
                m_bill.lines().open(QStringLiteral("select ") + SaleBill::LineColumns()
                                        + QStringLiteral(" from D_YW where YID = ? order by KID"),
                                    {Value(m_bill.billNo())});
            if (ui.afterCommit)
                ui.afterCommit();
            ui.message(MsgSaved);
            showCardAsSaved(read, r, card);
            return r.committed ? Outcome::Saved : Outcome::AlreadySaved;
        }
        if (m_attempt->unconfirmed()) {
            // Not a number to draw anew: the bill may stand booked by its first call.
            m_attempt->showUnconfirmed();
            m_attempt->end();
            m_done = true;
            return Outcome::Unconfirmed;
        }
        // Which check refused, by its text.
        const QString failed = r.failedItem >= 0 && std::size_t(r.failedItem) < items.size()
                                   ? items[std::size_t(r.failedItem)].commandText : QString();
        // Another desk took the number (this desk's own booking would have
        // come back already saved): the bill takes a new one.
        if (failed == BillSql && attempt < 2 && ui.drawBillNo && m_bill.EnsureBillNoFree(ui.drawBillNo))
            continue;
        if (failed == NoPasswordSql && !passwordAsked) {
            passwordAsked = true;
            if (!checkPassword(ui)) {
                m_attempt->end();
                return Outcome::Stopped;
            }
            continue;
        }
        m_attempt->end();
        if (r.message == PosShift::ShiftHandedOver)
            return Outcome::ShiftHandedOver;
        if (failed == StatusSql) {
            ReloadCard();
            ui.message(MsgNotInUse);
            return Outcome::Stopped;
        }
        if (failed == BalanceSql) {
            // Another desk spent the balance meanwhile.
            ReloadCard();
            topUpDetour(ui);
            return Outcome::Stopped;
        }
        ui.message(MsgSaveFailed);
        return Outcome::Stopped;
    }
}

std::vector<RemoteConnection::Step> SaleCheckout::buildSteps(const SaleBill::Totals& t, const QString& kind,
                                                             std::int64_t card, bool passwordAsked,
                                                             std::int64_t shiftAutID)
{
    ClientDataSet& l = m_bill.lines();
    std::vector<RemoteConnection::Step> steps;
    using Step = RemoteConnection::Step;
    // 0: the bill number is still free.
    steps.push_back(Step::check(Generic, BillSql, {Value(m_bill.billNo())}));
    // 1: the card still has no password (one set since it was read asks for it).
    if (!passwordAsked)
        steps.push_back(Step::check(Generic, NoPasswordSql, {Value(card)}));
    // The shift the lines book into was not handed over meanwhile.
    steps.push_back(PosShift::ShiftStillOpen(shiftAutID));
    steps.push_back(Step::batch(l));
    // The card still exists under its number (the lines just inserted carry the bill number).
    const Value cardNo(m_bill.member().value(QStringLiteral("P_VIP")).toString());
    steps.push_back(Step::check(Generic, CardSql, {Value(m_bill.billNo()), Value(card), cardNo}));
    // The card is still in use: one reported lost or stopped since the bill was opened is not charged.
    steps.push_back(Step::check(Generic, StatusSql, {Value(card), cardNo, Value(::MemberLookup::InUse)}));
    QString set = QStringLiteral("VIPTotal = Round(Nz(VIPTotal, 0) + ?, 4), VIPRecord = Round(Nz(VIPRecord, 0) + ?, 4), "
                                 "VIPNoRecord = Round(Nz(VIPNoRecord, 0) + ?, 4)");
    std::vector<Value> params{Value(t.total), Value(t.points), Value(t.points)};
    QString where = QStringLiteral(" where Aut_ID = ? and P_VIP = ? and VIPStatus = ?");
    std::vector<Value> whereParams;
    whereParams.reserve(4);
    whereParams.emplace_back(card);
    whereParams.push_back(cardNo);
    whereParams.emplace_back(::MemberLookup::InUse);
    if (kind == KindStored) {
        steps.push_back(Step::check(Generic, BalanceSql, {Value(card), cardNo, Value(t.total)}));
        set += QStringLiteral(", VIPMoney = Round(Nz(VIPMoney, 0) - ?, 4)");
        params.emplace_back(t.total);
        where += QStringLiteral(" and Nz(VIPMoney, 0) >= ?");
        whereParams.emplace_back(t.total);
    } else if (kind == KindCount || kind == KindAnnual) {
        set += QStringLiteral(", VIPUseTimes = Round(Nz(VIPUseTimes, 0) + ?, 4)");
        params.emplace_back(t.amount);
    }
    params.insert(params.end(), whereParams.begin(), whereParams.end());
    steps.push_back(Step::statement(Generic, QStringLiteral("update P_VIP set ") + set + where, params));

    // Package uses, summed per package, never past what was bought.
    std::map<std::int64_t, Currency> uses;
    const std::vector<int>& at = SaleBill::LinePositions(l);
    for (int i = 0; i < l.recordCount(); ++i) {
        const std::int64_t pkg = l.valueAt(i, at[SaleBill::DitAutID]).toInt();
        if (pkg > 0)
            uses[pkg] += l.valueAt(i, at[SaleBill::Amount]).toCurrency();
    }
    for (const auto& [pkg, n] : uses) {
        steps.push_back(Step::check(
            Generic, QStringLiteral("select YID from D_YW where YID = ? and not exists (select Aut_ID from P_VIPTimeXF where Aut_ID = ?)"),
            {Value(m_bill.billNo()), Value(pkg)}));
        steps.push_back(Step::check(Generic,
                                    QStringLiteral("select G_Name from P_VIPTimeXF where Aut_ID = ? and Nz(XNum, 0) + ? > Nz(XFTime, 0)"),
                                    {Value(pkg), Value(n)}));
        steps.push_back(Step::statement(Generic, QStringLiteral("update P_VIPTimeXF set XNum = Nz(XNum, 0) + ? where Aut_ID = ?"),
                                        {Value(n), Value(pkg)}));
    }
    // Last: the card as the sale leaves it, for the panel and every print.
    steps.push_back(Step::read(Generic, SaleDesk::MemberByKeySql(), {Value(card)}));
    return steps;
}
