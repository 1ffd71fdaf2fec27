/*
 * Builds a bill's lines in memory and works out their totals. Opening a bill sets its number, KID
 * counter, card and lines; AddLine then checks the dialog's values, appends a row and fills it
 * from the item, the dialog, the header and the card. Fields are reached through positions cached
 * per thread, which are checked against the data set's layout on each use. The queries here only
 * read, and new lines stay in the data set until the checkout sends them as a batch.
 */
#include "SaleBill.h"

#include "RemoteConnection.h"
#include "SaleDesk.h"
#include "Schema.h"

namespace {

const QString Provider = QStringLiteral("DPSQL1");
const QString MemberProvider = QStringLiteral("DPSQL5");

// Half to even, for a quotient of integers (den > 0).
std::int64_t divideHalfEven(__int128 num, __int128 den)
{
    // Integer division truncates toward zero and the remainder takes the sign of num, so the
    // remainder is made positive before it is compared with half of den.
    __int128 q = num / den;
    __int128 r = num % den;
    if (r < 0) {
        r = -r;
    }
    const __int128 twice = r * 2;
    // An exact half moves only an odd quotient, and away from zero: 25/10 stays 2, 35/10 becomes
    // 4, -35/10 becomes -4.
    if (twice > den || (twice == den && (q % 2 != 0))) {
        q += num < 0 ? -1 : 1;
    }
    // Checked while still 128 bits wide; narrowing first would hide an overflow.
    if (q > INT64_MAX || q < INT64_MIN)
        throw std::overflow_error("amount out of range");
    return std::int64_t(q);
}

bool isWhole(Currency c)
{
    return c.units() % Currency::Scale == 0;
}

} // namespace

FieldPositions::FieldPositions(const std::vector<const char*>& names)
{
    m_names.reserve(names.size());
    for (const char* n : names)
        m_names.push_back(QString::fromLatin1(n));
}

// Returns the cached positions if every name is still in its place, otherwise looks all of them up
// again. The reference points into this object, so a later call with another layout changes what
// an earlier caller sees; position lists needed side by side therefore come from separate objects.
const std::vector<int>& FieldPositions::in(const ClientDataSet& ds)
{
    const std::vector<Wire::FieldMeta>& fields = ds.fields();
    // The sizes differ before the first successful lookup, which forces a full search.
    bool same = m_at.size() == m_names.size();
    for (std::size_t i = 0; same && i < m_at.size(); ++i) {
        // The data set may have fewer fields than the one seen last, so the position is tested
        // before it is used as an index.
        if (std::size_t(m_at[i]) >= fields.size()) {
            same = false;
            break;
        }
        // Layouts the connection keeps share their names' text: most checks
        // end at the pointer.
        const QString& name = fields[std::size_t(m_at[i])].name;
        same = name.constData() == m_found[i].constData() || name == m_names[i];
    }
    if (same)
        return m_at;
    m_at.clear();
    m_found.clear();
    for (const QString& n : m_names) {
        const int at = ds.fieldIndex(n);
        if (at < 0) {
            // A failed lookup leaves no partial result behind, and the next call searches afresh.
            m_at.clear();
            m_found.clear();
            throw std::out_of_range(QStringLiteral("Field '%1' not found").arg(n).toStdString());
        }
        m_at.push_back(at);
        m_found.push_back(fields[std::size_t(at)].name);
    }
    return m_at;
}

namespace {

// The names of one side of a column map.
std::vector<const char*> sideOf(const SaleBill::ColumnMap& map, bool from)
{
    std::vector<const char*> names;
    for (const auto& [f, t] : map)
        names.push_back(from ? f : t);
    return names;
}

// Positions are kept per thread: a bill belongs to the thread that builds it.
struct LinePositionsKept {
    // The order must match SaleBill::LineField entry for entry, because its values index the
    // positions returned for this list.
    FieldPositions line{{"KID", "YID", "YDate", "BCAut_ID", "EFD", "BID", "TCMoney", "Amount", "YPrice", "DisCount",
                         "Total", "EID", "EName", "Operator", "IOType", "DitAut_ID", "JRecord", "MRemark", "DEFD",
                         "FLMoney", "VIPType"}};
    // Both sides are taken from the same map, so entry i of the source list belongs to entry i of
    // the target list; copyFields depends on that.
    FieldPositions itemFrom{sideOf(SaleBill::ItemToLine(), true)};
    FieldPositions itemTo{sideOf(SaleBill::ItemToLine(), false)};
    FieldPositions cardFrom{sideOf(SaleBill::CardToLine(), true)};
    FieldPositions cardTo{sideOf(SaleBill::CardToLine(), false)};
};

LinePositionsKept& kept()
{
    // One instance per thread, since a lookup may rewrite the cache and takes no lock.
    static thread_local LinePositionsKept k;
    return k;
}

// Copies the current row's fields at `from` to the lines' current row at `to`.
void copyFields(const ClientDataSet& source, const std::vector<int>& from, ClientDataSet& lines, const std::vector<int>& to)
{
    const int row = source.recNo();
    for (std::size_t i = 0; i < from.size(); ++i)
        lines.setValueAt(to[i], source.valueAt(row, from[i]));
}

} // namespace

const std::vector<int>& SaleBill::LinePositions(const ClientDataSet& lines)
{
    return kept().line.in(lines);
}

const SaleBill::ColumnMap& SaleBill::ItemToLine()
{
    static const ColumnMap map{
        {"AG_ID", "AG_ID"},         {"GType", "GType"},           {"G_ID", "G_ID"},
        {"G_Name", "G_Name"},       {"G_Unit", "G_Unit"},         {"G_BarCode", "G_BarCode"},
        {"G_PY", "G_PY"},           {"TypeName", "TypeName"},     {"MarkName", "MarkName"},
        {"I_Price", "I_Price"},     {"S_Price", "S_Price"},       {"P_Price", "P_Price"},
        {"B_Price", "B_Price"},     {"XNum", "XNum"},             {"PArea", "PArea"},
        {"MaxStoreNum", "MaxStoreNum"}, {"MinStoreNum", "MinStoreNum"}, {"Contraint", "Contraint"},
        {"UseTime", "UseTime"},     {"Remark", "Remark"},         {"FLMoney", "FLMoney"},
        {"isCH", "isCH"},
    };
    return map;
}

const SaleBill::ColumnMap& SaleBill::CardToLine()
{
    // The card's Aut_ID is stored as VIPAut_ID because Aut_ID is the line's own key. OpenExisting
    // reads VIPAut_ID back to find the card.
    static const ColumnMap map{
        {"Aut_ID", "VIPAut_ID"},        {"P_VIP", "P_VIP"},             {"P_Code", "P_Code"},
        {"VIPName", "VIPName"},         {"VIPType", "VIPType"},         {"VIPClass", "VIPClass"},
        {"VIPRecord", "VIPRecord"},     {"VIPTotal", "VIPTotal"},       {"VIPUseRecord", "VIPUseRecord"},
        {"VIPNoRecord", "VIPNoRecord"}, {"VIPMoney", "VIPMoney"},       {"VIPTimes", "VIPTimes"},
        {"VIPUseTimes", "VIPUseTimes"}, {"VIPImage", "VIPImage"},       {"Discount", "VIPDiscount"},
        {"JoinDate", "JoinDate"},       {"VIPBirthDate", "VIPBirthDate"}, {"VIPNBirthDate", "VIPNBirthDate"},
    };
    return map;
}

QString SaleBill::LineColumns()
{
    static const QString columns = [] {
        QStringList names = Schema::find(Schema::accountSet(), QStringLiteral("D_YW"))->columnNames();
        names.removeAll(QStringLiteral("VIPPWD"));
        return names.join(QStringLiteral(", "));
    }();
    return columns;
}

void SaleBill::OpenEmptyLines(ClientDataSet& lines)
{
    static const QString none = QStringLiteral("select ") + LineColumns() + QStringLiteral(" from D_YW where 1 = 0");
    lines.openEmpty(none);
}

Currency SaleBill::LineTotal(Currency price, Currency amount, Currency discount)
{
    // Each factor carries the scale once, so dividing the product by the scale squared leaves
    // plain Currency units. For 12.50 × 3 × 0.9: 125000 × 30000 × 9000 / 10^8 = 337500, which is
    // 33.75. The product is formed in 128 bits because it can outgrow 64.
    const __int128 product = __int128(price.units()) * amount.units() * discount.units();
    const __int128 scale2 = __int128(Currency::Scale) * Currency::Scale;
    return Currency::fromUnits(divideHalfEven(product, scale2));
}

SaleBill::SaleBill(RemoteConnection& con)
    : m_con(con)
    , m_lines(con, Provider)
    , m_member(con, MemberProvider)
{
    m_lines.setTableName(QStringLiteral("D_YW"));
    m_lines.setKeyField(QStringLiteral("Aut_ID"));
    m_member.setTableName(QStringLiteral("P_VIP"));
    m_member.setKeyField(QStringLiteral("Aut_ID"));
}

bool SaleBill::LoadMemberByKey(std::int64_t autId)
{
    // Closed before the key is checked, so a failed load leaves hasMember() false instead of
    // keeping the previous card.
    m_member.close();
    // No key, no query: an empty or zero key would pick an unrelated card.
    if (autId <= 0)
        return false;
    m_member.open(SaleDesk::MemberByKeySql(), {Value(autId)});
    if (m_member.recordCount() != 1) {
        m_member.close();
        return false;
    }
    m_member.first();
    return true;
}

void SaleBill::OpenNew(std::int64_t memberAutId, const QString& billNo, int maxKid)
{
    m_readOnly = false;
    m_billNo = billNo;
    m_kidCounter = maxKid;
    // The result is not needed: without a card the bill still opens, and AddLine leaves out the
    // card copy.
    LoadMemberByKey(memberAutId);
    // The new bill's lines start empty; the table is read for its columns only.
    m_lines.close();
    OpenEmptyLines(m_lines);
}

void SaleBill::OpenExisting(const QString& yid, int maxKid)
{
    m_readOnly = true;
    m_billNo = yid;
    m_kidCounter = maxKid;
    m_lines.close();
    m_lines.open(QStringLiteral("select ") + LineColumns() + QStringLiteral(" from D_YW where YID = ? order by KID"),
                 {Value(yid)});
    // Closed here as well, because a number with no lines never reaches LoadMemberByKey and would
    // otherwise keep the previous bill's card.
    m_member.close();
    if (m_lines.recordCount() > 0) {
        m_lines.first();
        LoadMemberByKey(m_lines.value(QStringLiteral("VIPAut_ID")).toInt());
    }
}

bool SaleBill::EnsureBillNoFree(const std::function<QString()>& drawBillNo)
{
    bool changed = false;
    // Repeats until a probe finds no row, so it relies on drawBillNo coming up with an unused
    // number in the end. Finding a number free does not reserve it; the checkout tests it again
    // within its transaction.
    for (;;) {
        ClientDataSet probe(m_con, QStringLiteral("DPSQL"));
        probe.open(QStringLiteral("select top 1 Aut_ID from D_YW where YID = ?"), {Value(m_billNo)});
        if (probe.recordCount() == 0)
            break;
        m_billNo = drawBillNo();
        changed = true;
    }
    if (changed) {
        // setValue writes to the current row, so the cursor visits each line and then returns to
        // where it was. A negative position means there was no current row to go back to.
        const int keep = m_lines.recNo();
        for (int i = 0; i < m_lines.recordCount(); ++i) {
            m_lines.setRecNo(i);
            m_lines.setValue(QStringLiteral("YID"), Value(m_billNo));
        }
        if (keep >= 0)
            m_lines.setRecNo(keep);
    }
    return changed;
}

Currency SaleBill::UsesTaken(std::int64_t packageAutId) const
{
    Currency used;
    for (int i = 0; i < m_lines.recordCount(); ++i)
        if (m_lines.value(i, QStringLiteral("DitAut_ID")).toInt() == packageAutId)
            used += m_lines.value(i, QStringLiteral("Amount")).toCurrency();
    return used;
}

Currency SaleBill::UsesLeft(const Package& p) const
{
    // The remaining count was read without this bill's unsaved lines, so their uses come off here:
    // 5 remaining with 3 taken leaves 2. The result never drops below zero.
    const Currency left = p.remaining - UsesTaken(p.autId);
    return left < Currency() ? Currency() : left;
}

void SaleBill::AddLine(const ClientDataSet& goods, const LineValues& v, const Header& h,
                       const std::optional<Package>& package)
{
    // All refusals come before the first change, so a refused line leaves both the rows and the
    // KID counter as they were.
    if (m_readOnly)
        throw SaleLineRefused(QStringLiteral("bill is read-only"));
    if (v.amount < Currency::fromInt(1) || !isWhole(v.amount))
        throw SaleLineRefused(QStringLiteral("quantity below 1 or not whole"));
    if (v.price < Currency())
        throw SaleLineRefused(QStringLiteral("negative price"));
    if (v.discount < Currency() || v.discount > Currency::fromInt(1))
        throw SaleLineRefused(QStringLiteral("discount outside 0..1"));
    if (package && v.amount > UsesLeft(*package))
        throw SaleLineRefused(QStringLiteral("more uses than the package has left"));

    // Every position is found before the line is added: a missing field adds no half line.
    LinePositionsKept& k = kept();
    const std::vector<int>& at = k.line.in(m_lines);
    const std::vector<int>& itemFrom = k.itemFrom.in(goods);
    const std::vector<int>& itemTo = k.itemTo.in(m_lines);
    // Without a card both pointers stay null, and the copy further down is skipped.
    const std::vector<int>* cardFrom = hasMember() ? &k.cardFrom.in(m_member) : nullptr;
    const std::vector<int>* cardTo = cardFrom ? &k.cardTo.in(m_lines) : nullptr;
    m_lines.append();
    // Incremented before use: with 41 as the highest KID, the first new line gets 42.
    m_lines.setValueAt(at[KID], Value(++m_kidCounter));
    m_lines.setValueAt(at[YID], Value(m_billNo));
    if (h.date.isValid())
        m_lines.setValueAt(at[YDate], Value(h.date));
    m_lines.setValueAt(at[BCAutID], Value(h.shiftAutID));
    m_lines.setValueAt(at[EFD], Value(h.branch));
    m_lines.setValueAt(at[BID], Value(1));

    // This also brings in FLMoney, from which the checkout may later work out the line's points.
    copyFields(goods, itemFrom, m_lines, itemTo);

    m_lines.setValueAt(at[TCMoney], Value(v.commission));
    m_lines.setValueAt(at[Amount], Value(v.amount));
    m_lines.setValueAt(at[YPrice], Value(v.price));
    m_lines.setValueAt(at[DisCount], Value(v.discount));
    // The total is stored, and totals() adds up the stored values. Code that changes price,
    // quantity or discount afterwards must set Total again.
    m_lines.setValueAt(at[Total], Value(LineTotal(v.price, v.amount, v.discount)));
    if (!v.empId.isEmpty()) {
        m_lines.setValueAt(at[EID], Value(v.empId));
        m_lines.setValueAt(at[EName], Value(v.empName));
    }
    m_lines.setValueAt(at[Operator], Value(h.operatorName));

    if (cardFrom)
        copyFields(m_member, *cardFrom, m_lines, *cardTo);

    if (package) {
        m_lines.setValueAt(at[IOType], Value(1));
        // This key ties the line to its package: UsesTaken sums by it, and the checkout groups by
        // it to book the uses.
        m_lines.setValueAt(at[DitAutID], Value(package->autId));
    }
}

void SaleBill::DeleteCurrentLine()
{
    // Unlike AddLine, which throws on a read-only bill, this does nothing.
    if (m_readOnly || m_lines.recordCount() == 0)
        return;
    m_lines.deleteRecord();
}

SaleBill::Totals SaleBill::totals() const
{
    Totals t;
    if (m_lines.recordCount() == 0)
        return t;
    const std::vector<int>& at = LinePositions(m_lines);
    for (int i = 0; i < m_lines.recordCount(); ++i) {
        t.total += m_lines.valueAt(i, at[Total]).toCurrency();
        // AddLine does not set JRecord; the checkout fills it when it stamps the lines, so the
        // points of a new bill count only from then on.
        t.points += m_lines.valueAt(i, at[JRecord]).toCurrency();
        t.amount += m_lines.valueAt(i, at[Amount]).toCurrency();
    }
    return t;
}
