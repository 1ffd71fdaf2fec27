#include "SaleCheckout.h"

#include "ClientDataSet.h"
#include "SaleDesk.h"
#include "SavedRows.h"
#include "members/MemberLookup.h"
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
    for (int i = 0; i < l.recordCount(); ++i) {
        l.setRecNo(i);
        if (stamp.header.date.isValid())
            l.setValue(QStringLiteral("YDate"), Value(stamp.header.date));
        l.setValue(QStringLiteral("BCAut_ID"), Value(stamp.header.shiftAutID));
        l.setValue(QStringLiteral("EFD"), Value(stamp.header.branch));
        l.setValue(QStringLiteral("BID"), Value(1));
        l.setValue(QStringLiteral("MRemark"), Value(stamp.remark));
        l.setValue(QStringLiteral("DEFD"), Value(stamp.tel));
        l.setValue(QStringLiteral("JRecord"),
                   Value(LinePoints(l.value(QStringLiteral("YPrice")).toCurrency(),
                                    l.value(QStringLiteral("Amount")).toCurrency(),
                                    l.value(QStringLiteral("DisCount")).toCurrency(),
                                    l.value(QStringLiteral("FLMoney")).toCurrency(),
                                    l.value(QStringLiteral("VIPType")).toString(), s)));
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
    // Three wrong passwords in a row close the prompt for this bill.
    while (!passwordLocked()) {
        const std::optional<QString> typed = ui.askPassword ? ui.askPassword() : std::nullopt;
        if (!typed) {
            ui.message(MsgNoPassword);
            return false;
        }
        if (VerifyKeydll(*typed, stored)) {
            m_wrongPasswords = 0;
            return true;
        }
        ++m_wrongPasswords;
        ui.message(MsgWrongPassword);
    }
    return false;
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

void SaleCheckout::showCardAsSaved(const std::vector<RemoteConnection::Step>& steps, Wire::TransactionResult& r,
                                   std::int64_t card)
{
    for (std::size_t i = steps.size(); i-- > 0;) {
        if (!steps[i].returnsRows || i >= r.items.size())
            continue;
        ClientDataSet& m = m_bill.member();
        m.openRows(SaleDesk::MemberByKeySql(), {Value(card)}, std::move(r.items[i].rows));
        if (m.recordCount() != 1)
            throw std::runtime_error("member card not found");
        m.first();
        return;
    }
    readCard();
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

bool SaleCheckout::SavedAsThisBill()
{
    // The lines under this number are exactly the lines this bill writes
    // (card, items, amounts, prices, shift, operator, line numbers): an
    // earlier call of this checkout committed and its answer was lost. Another
    // desk of the same operator draws the same numbers; its bill differs.
    return SavedRows::AreThese(m_con, QStringLiteral("D_YW"), QStringLiteral("YID"), m_bill.billNo(),
                               SavedRows::Inserted(m_bill.lines()));
}

SaleCheckout::Outcome SaleCheckout::Run(const Stamp& stamp, const Settings& s, const Ui& ui)
{
    ClientDataSet& l = m_bill.lines();
    if (m_done || m_bill.readOnly() || !m_bill.hasMember() || l.recordCount() == 0)
        return Outcome::Nothing;
    stampLines(stamp, s);
    if (l.changeCount() == 0)
        return Outcome::Nothing;
    if (passwordLocked()) {
        ui.message(MsgWrongPassword);
        return Outcome::Stopped;
    }
    // A card read without a password is checked inside the transaction
    // instead (one call less); one that has one is asked for it first.
    bool passwordAsked = !cardReadWithoutPassword();
    if (passwordAsked && !checkPassword(ui))
        return Outcome::Stopped;

    for (int attempt = 0;; ++attempt) {
        const SaleBill::Totals t = m_bill.totals();
        const QString kind = cardKind();
        if (balanceLow(t)) {
            topUpDetour(ui);
            return Outcome::Stopped;
        }
        if (attempt == 0 && (kind == KindPoints || kind == KindDiscount) && s.usePaymentDialog
            && !(ui.takePayment && ui.takePayment(t.total)))
            return Outcome::Stopped;

        const std::int64_t card = m_bill.member().value(QStringLiteral("Aut_ID")).toInt();
        std::vector<RemoteConnection::Step> steps;
        using Step = RemoteConnection::Step;
        // 0: the bill number is still free.
        const QString billSql = QStringLiteral("select YID from D_YW where YID = ?");
        steps.push_back(Step::check(Generic, billSql, {Value(m_bill.billNo())}));
        // 1: the card still has no password (one set since it was read asks for it).
        const QString noPasswordSql =
            QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPPWD, '') <> ''");
        if (!passwordAsked)
            steps.push_back(Step::check(Generic, noPasswordSql, {Value(m_bill.member().value(QStringLiteral("Aut_ID")).toInt())}));
        steps.push_back(Step::batch(l));
        // The card still exists (the lines just inserted carry the bill number).
        steps.push_back(Step::check(
            Generic, QStringLiteral("select YID from D_YW where YID = ? and not exists (select Aut_ID from P_VIP where Aut_ID = ?)"),
            {Value(m_bill.billNo()), Value(card)}));
        // The card is still in use: one reported lost or stopped since the bill was opened is not charged.
        const QString statusSql = QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPStatus, '') <> ?");
        steps.push_back(Step::check(Generic, statusSql, {Value(card), Value(::MemberLookup::InUse)}));
        const QString balanceSql = QStringLiteral("select P_VIP from P_VIP where Aut_ID = ? and Nz(VIPMoney, 0) < ?");
        QString set = QStringLiteral("VIPTotal = Round(Nz(VIPTotal, 0) + ?, 4), VIPRecord = Round(Nz(VIPRecord, 0) + ?, 4), "
                                     "VIPNoRecord = Round(Nz(VIPNoRecord, 0) + ?, 4)");
        std::vector<Value> params{Value(t.total), Value(t.points), Value(t.points)};
        QString where = QStringLiteral(" where Aut_ID = ? and VIPStatus = ?");
        std::vector<Value> whereParams{Value(card), Value(::MemberLookup::InUse)};
        if (kind == KindStored) {
            steps.push_back(Step::check(Generic, balanceSql,
                                        {Value(card), Value(t.total)}));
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
        for (int i = 0; i < l.recordCount(); ++i) {
            const std::int64_t pkg = l.value(i, QStringLiteral("DitAut_ID")).toInt();
            if (pkg > 0)
                uses[pkg] += l.value(i, QStringLiteral("Amount")).toCurrency();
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
        if (OnSteps)
            OnSteps(steps);

        Wire::TransactionResult r = m_con.applyInTransaction(steps);
        if (r.committed) {
            m_done = true;
            if (ui.afterCommit)
                ui.afterCommit();
            ui.message(MsgSaved);
            showCardAsSaved(steps, r, card);
            return Outcome::Saved;
        }
        // Which check refused, by its text.
        const QString failed = r.failedItem >= 0 && std::size_t(r.failedItem) < steps.size()
                                   ? steps[std::size_t(r.failedItem)].commandText : QString();
        if (failed == billSql && attempt < 2) {
            if (SavedAsThisBill()) {
                // The earlier call committed: nothing more to book.
                m_done = true;
                // The lost reply left the lines' change log pending: show them as saved.
                m_bill.lines().open(QStringLiteral("select ") + SaleBill::LineColumns()
                                        + QStringLiteral(" from D_YW where YID = ? order by KID"),
                                    {Value(m_bill.billNo())});
                if (ui.afterCommit)
                    ui.afterCommit();
                ui.message(MsgSaved);
                readCard();
                return Outcome::AlreadySaved;
            }
            // Another desk took the number meanwhile: the bill takes a new one.
            if (ui.drawBillNo && m_bill.EnsureBillNoFree(ui.drawBillNo))
                continue;
        }
        if (failed == statusSql) {
            ReloadCard();
            ui.message(MsgNotInUse);
            return Outcome::Stopped;
        }
        if (failed == noPasswordSql && !passwordAsked) {
            passwordAsked = true;
            if (!checkPassword(ui))
                return Outcome::Stopped;
            continue;
        }
        if (failed == balanceSql) {
            // Another desk spent the balance meanwhile.
            ReloadCard();
            topUpDetour(ui);
            return Outcome::Stopped;
        }
        ui.message(MsgSaveFailed);
        return Outcome::Stopped;
    }
}
