/*
 * Holds the state and helpers one desk session shares: message display, duplicate checks, bill
 * number and code allocation, company, shift and rule data, and ini or settings access. golPub
 * creates the one instance on first use and ResetGolPub drops it. LoadCompanyInfo is the main
 * loader: it fills the company and branch fields, then runs the loaders for member rule, shift and
 * local options. Business data comes through datasets from DM(), while the bill counters and the
 * local company row live in the SQLite file DBDitCon. Message texts come from language.ini through
 * ReadIni, so showing a message can also write to that file.
 */
#include "QuoletPublic.h"

#include "DM.h"
#include "IniFile.h"
#include "MachineId.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>

#include <cstdio>
#include <limits>
#include <memory>

namespace {

// Table, column and key names of the duplicate and code checks are program
// constants; anything else would be SQL text spliced in.
const QString& requireName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The whole name must match, so a qualified name such as "dbo.Card" or a quoted one throws as
    // well.
    if (!plain.match(name).hasMatch())
        throw std::invalid_argument(QStringLiteral("not a table or column name: %1").arg(name).toStdString());
    // Hands back its own argument, so the check can sit inside the arg() call that builds the SQL;
    // the reference lives only as long as the caller's string.
    return name;
}

// Whole units of a currency value, a half going to the even neighbour.
int roundHalfEven(Currency c)
{
    // Works on the scaled integer, so no binary fraction disturbs the tie test. 2.5 gives q = 2
    // with exactly half left over; 2 is even, so the result is 2. 3.5 gives q = 3, which is odd,
    // so it becomes 4. Division truncates toward zero, so a negative value moves away from zero by
    // -1: -3.5 gives -4.
    const std::int64_t u = c.units();
    std::int64_t q = u / Currency::Scale;
    const std::int64_t r = u % Currency::Scale;
    const std::int64_t twice = 2 * (r < 0 ? -r : r);
    if (twice > Currency::Scale || (twice == Currency::Scale && (q % 2) != 0))
        q += (u < 0) ? -1 : 1;
    return int(q);
}

// Brings a rule column to int whatever type the database delivers: currency and floating values
// are rounded half to even, and everything else goes through toInt.
int ruleValue(const Value& v)
{
    if (v.isCurrency())
        return roundHalfEven(v.toCurrency());
    if (v.isDouble())
        return roundHalfEven(Currency::fromDouble(v.toDouble()));
    return int(v.toInt());
}

// The names are spliced in after requireName, while the candidate is bound as a parameter and so
// may hold any text.
bool rowExists(const QString& table, const QString& field, const QString& candidate)
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select %1 from %2 where %1 = ?").arg(requireName(field), requireName(table)),
            {Value(candidate)});
    return ds.recordCount() > 0;
}

// The lower-cased values among `candidates` that table.field holds (text
// compares without regard to case), a few hundred per query.
QSet<QString> existingValues(const QString& table, const QString& field, const QStringList& candidates)
{
    QSet<QString> found;
    constexpr qsizetype Chunk = 500;
    // 1200 candidates take three queries of 500, 500 and 200 placeholders; an empty list runs none
    // and gives an empty set.
    for (qsizetype at = 0; at < candidates.size(); at += Chunk) {
        const qsizetype n = std::min(Chunk, candidates.size() - at);
        QStringList marks;
        std::vector<Value> params;
        for (qsizetype i = 0; i < n; ++i) {
            marks << QStringLiteral("?");
            params.emplace_back(candidates[at + i]);
        }
        ClientDataSet ds = DM().NewDataSet();
        ds.open(QStringLiteral("select %1 from %2 where %1 in (%3)")
                    .arg(requireName(field), requireName(table), marks.join(QStringLiteral(", "))),
                std::move(params));
        for (int r = 0; r < ds.recordCount(); ++r)
            found.insert(ds.value(r, field).toString().toLower());
    }
    return found;
}

// The function-local static is built on first use, so it does not depend on the initialization
// order of other files.
std::unique_ptr<TQuoletPublic>& holder()
{
    static std::unique_ptr<TQuoletPublic> pub;
    return pub;
}

} // namespace

TQuoletPublic& golPub()
{
    auto& p = holder();
    if (!p)
        p = std::make_unique<TQuoletPublic>();
    return *p;
}

// References obtained from golPub earlier dangle after this. The next golPub call builds a fresh
// object, whose data has to be loaded again.
void ResetGolPub()
{
    holder().reset();
}

TQuoletPublic::TQuoletPublic()
    : NetMac(&getNetMac)
{
}

// An empty sink is allowed: ShowText then installs the default message boxes at the next message.
void TQuoletPublic::setMessageSink(MessageSink sink)
{
    m_sink = std::move(sink);
}

QString TQuoletPublic::AppTitle()
{
    return QStringLiteral("Client System");
}

TQuoletPublic::MessageSink TQuoletPublic::defaultMessageSink()
{
    return [](const QString& text, bool ask) {
        // A box parented to the active modal dialog stays above it; with no modal dialog the
        // active window is used, and with neither the box has no parent.
        QWidget* parent = QApplication::activeModalWidget();
        if (!parent)
            parent = QApplication::activeWindow();
        const QString title = AppTitle();
        // No is the default button, and any result other than Yes counts as a refusal, so a stray
        // Enter confirms nothing.
        if (ask)
            return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
                == QMessageBox::Yes;
        QMessageBox::information(parent, title, text, QMessageBox::Ok);
        return false;
    };
}

bool TQuoletPublic::ShowText(const QString& text, bool ask)
{
    if (!m_sink)
        m_sink = defaultMessageSink();
    const bool yes = m_sink(text, ask);
    // A plain notice returns false whatever the sink answered; true means a question was asked and
    // accepted.
    return ask && yes;
}

// An id missing from language.ini is shown as the id itself, because GetLangText falls back to the
// key.
bool TQuoletPublic::ShowMsg(const QString& id, bool ask)
{
    return ShowText(GetLangText(QStringLiteral("china"), id), ask);
}

bool TQuoletPublic::IsNumber(const QString& text)
{
    bool ok = false;
    text.trimmed().toDouble(&ok);
    return ok;
}

bool TQuoletPublic::RecordExists(const std::optional<Value>& editingKey, const QString& table,
                                 const QString& extraCondition, const Value& value, const QString& field,
                                 const QString& keyColumn)
{
    return RecordExists(editingKey, table, extraCondition, {}, value, field, keyColumn);
}

// Tells whether another row already holds the value. A missing or null editingKey means a new
// record, so one match is enough. When editing, the record's own row must not count: with key 7,
// matches in rows 7 and 9 give true, a match in row 7 alone gives false.
bool TQuoletPublic::RecordExists(const std::optional<Value>& editingKey, const QString& table,
                                 const QString& extraCondition, const std::vector<Value>& extraParams,
                                 const Value& value, const QString& field, const QString& keyColumn)
{
    const bool editing = editingKey && !editingKey->isNull();
    QString sql = QStringLiteral("select %1").arg(requireName(field));
    if (editing)
        sql += QStringLiteral(", %1").arg(requireName(keyColumn));
    sql += QStringLiteral(" from %1 where %2 = ?").arg(requireName(table), requireName(field));
    // The condition goes into the SQL as written, in parentheses so that an "or" inside it cannot
    // widen the match on the field.
    if (!extraCondition.trimmed().isEmpty())
        sql += QStringLiteral(" and (%1)").arg(extraCondition);

    // Parameters bind by position: the value's placeholder comes first in the SQL, so extraParams
    // must follow it in the order of the placeholders in extraCondition.
    std::vector<Value> params{value};
    params.insert(params.end(), extraParams.begin(), extraParams.end());
    ClientDataSet ds = DM().NewDataSet();
    ds.open(sql, std::move(params));
    if (!editing)
        return ds.recordCount() > 0;
    // Keys are compared as text, so an integer key and the same key held as a string still match.
    const QString own = editingKey->toString();
    for (int i = 0; i < ds.recordCount(); ++i) {
        if (ds.value(i, keyColumn).toString() != own)
            return true;
    }
    return false;
}

// On failure it has already told the operator with message 1041, so a caller need not report it
// again.
bool TQuoletPublic::CanOpenForWrite(const QString& path)
{
    // ExistingOnly: a missing device must fail, not become a new plain file;
    // Append: an existing file is not emptied by the test.
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::ExistingOnly)) {
        f.close();
        return true;
    }
    ShowMsg(QStringLiteral("1041"));
    return false;
}

QString TQuoletPublic::GetBillNo(const QString& kind, const QString& table, const QString& field)
{
    return GetBillNos(kind, table, field, 1).front();
}

// Draws `count` unused numbers for `kind`. Each round reserves as many counter values as are still
// needed, builds the numbers and drops those the table already holds, so a collision costs another
// round. A dropped number's counter value stays spent, so gaps are normal. A count of zero or less
// gives an empty list.
QStringList TQuoletPublic::GetBillNos(const QString& kind, const QString& table, const QString& field, int count)
{
    SqliteDb& db = DM().DBDitCon;
    if (!db.isOpen())
        throw LocalFileError(TDM::DitFile, QStringLiteral("未打开"));
    // Checked before the counter moves, so a bad name throws without spending any numbers.
    requireName(table);
    requireName(field);

    QStringList out;
    while (out.size() < count) {
        const int want = count - int(out.size());
        // Read and advance the counter by `want` in one write transaction: two
        // desks working on the same file never draw the same counter value,
        // and a value handed out is never handed out again.
        QString prefix;
        std::int64_t last = 0;
        int width = 0;
        bool withYear = false;
        bool withDate = false;
        {
            SqliteTransaction tx(db);
            // A kind seen for the first time gets its row here, since the update below would
            // otherwise touch nothing; starting at 0 makes its first number 1.
            if (db.scalar(QStringLiteral("select count(*) from Dit_BillID where TableName = ?"), {Value(kind)})
                    .toInt() == 0)
                db.execute(QStringLiteral("insert into Dit_BillID (TableName, LastID) values (?, 0)"), {Value(kind)});
            // A null LastID plus a number would stay null in SQL, so coalesce makes it count from
            // 0.
            db.execute(QStringLiteral("update Dit_BillID set LastID = coalesce(LastID, 0) + ? where TableName = ?"),
                       {Value(want), Value(kind)});
            SqliteStatement st = db.prepare(
                QStringLiteral("select Prex, LastID, iLen, is_Year, is_Date from Dit_BillID where TableName = ?"));
            st.bind(1, Value(kind));
            if (!st.step())
                throw std::runtime_error("Dit_BillID row vanished");
            prefix = st.value(0).toString();
            last = st.value(1).toInt();
            width = int(st.value(2).toInt());
            withYear = st.value(3).toBool();
            withDate = st.value(4).toBool();
            tx.commit();
        }

        // The date only decorates the number; nothing here restarts the counter on a new day.
        const QDate today = Now().date();
        QString datePart;
        if (withYear)
            datePart += today.toString(QStringLiteral("yy"));
        if (withDate)
            datePart += today.toString(QStringLiteral("MMdd"));
        QStringList drawn;
        // The update left LastID at the end of the reserved block. If it was 41 and three are
        // wanted, last is 44 and the counters are 42, 43 and 44. With width 4 the first becomes
        // "0042", placed after the prefix, UserID and date part; width 0 leaves it unpadded.
        for (std::int64_t counter = last - want + 1; counter <= last; ++counter) {
            const QString digits = width > 0 ? QStringLiteral("%1").arg(counter, width, 10, QLatin1Char('0'))
                                             : QString::number(counter);
            drawn << prefix + UserID + datePart + digits;
        }
        // Numbers the table already holds are skipped (asked in bulk).
        const QSet<QString> used = existingValues(table, field, drawn);
        // existingValues returns lower-cased text, so the number must be lowered for the lookup,
        // while the result keeps its original case.
        for (const QString& number : drawn)
            if (!used.contains(number.toLower()))
                out << number;
    }
    return out;
}

// The order matters: BranchID is read from the local file first and then looked up among the
// branches in the database. A closed local file throws LocalFileError after the company fields
// were already replaced, leaving the rest unloaded.
void TQuoletPublic::LoadCompanyInfo()
{
    {
        ClientDataSet ds = DM().NewDataSet();
        ds.open(QStringLiteral("select * from B_AccountInf"));
        const bool row = ds.recordCount() > 0;
        CompanyName = row ? ds.asString(QStringLiteral("CompanyName")) : QString();
        CompanyAddr = row ? ds.asString(QStringLiteral("CompanyAddr")) : QString();
        CompanyTel = row ? ds.asString(QStringLiteral("CompanyTel")) : QString();
        CompanyFax = row ? ds.asString(QStringLiteral("CompanyFax")) : QString();
    }
    {
        SqliteDb& db = DM().DBDitCon;
        if (!db.isOpen())
            throw LocalFileError(TDM::DitFile, QStringLiteral("未打开"));
        SqliteStatement st = db.prepare(
            QStringLiteral("select CompanyName, CompanyAddr, CompanyTel, CompanyFax, F_ID from B_AccountInf"));
        const bool row = st.step();
        LocalCompanyName = row ? st.value(0).toString() : QString();
        LocalCompanyAddr = row ? st.value(1).toString() : QString();
        LocalCompanyTel = row ? st.value(2).toString() : QString();
        LocalCompanyFax = row ? st.value(3).toString() : QString();
        BranchID = row ? st.value(4).toString() : QString();
    }
    {
        ClientDataSet ds = DM().NewDataSet();
        ds.open(QStringLiteral("select * from B_BaseType where BType = ? and TName = ?"),
                {Value(QStringLiteral("分店资料")), Value(BranchID)});
        // The branch counts only when exactly one row matches; otherwise both BranchID and
        // BranchFilter end up empty. For a match, isFD true leaves the filter empty and isFD false
        // sets it to the branch's own id.
        BranchFilter.clear();
        if (ds.recordCount() == 1)
            BranchFilter = ds.value(QStringLiteral("isFD")).toBool() ? QString() : BranchID;
        else
            BranchID.clear();
    }
    LoadVIPRule();
    LoadPosShift();
    LoadLocalOptions();
}

int TQuoletPublic::GetMaxKID()
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("Select Max(KID) as ICount from D_YW"));
    return ds.recordCount() > 0 ? int(ds.asInt(QStringLiteral("ICount"))) : 0;
}

// Takes the row with the lowest Aut_ID among those of this machine whose isJB is false. -1 marks
// no such row, and also a user id that is not a number. NetMac can be replaced by the caller; an
// empty one falls back to getNetMac.
void TQuoletPublic::LoadPosShift()
{
    const QString mac = NetMac ? NetMac() : getNetMac();
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select Aut_ID, uAut_ID from D_PosBC where NetMac = ? and isJB = ? order by Aut_ID"),
            {Value(mac), Value(false)});
    if (ds.recordCount() > 0) {
        ShiftAutID = int(ds.asInt(QStringLiteral("Aut_ID")));
        bool ok = false;
        const int user = ds.asString(QStringLiteral("uAut_ID")).trimmed().toInt(&ok);
        ShiftUserAutID = ok ? user : -1;
    } else {
        ShiftAutID = -1;
        ShiftUserAutID = -1;
    }
}

void TQuoletPublic::LoadVIPRule()
{
    ClientDataSet ds = DM().NewDataSet();
    ds.open(QStringLiteral("select * from P_VIPRule"));
    // Filled as a local and assigned at the end, so a failing query leaves the previous rule
    // untouched. With no row the defaults of TVIPRule apply, apart from the divisor check below.
    TVIPRule r;
    if (ds.recordCount() > 0) {
        r.RecordMoney = ruleValue(ds.value(QStringLiteral("RecordMoney")));
        r.CHRecordType = ruleValue(ds.value(QStringLiteral("CHRecordType")));
        r.RecordType = ruleValue(ds.value(QStringLiteral("RecordType")));
        r.ResumeVIPType = ruleValue(ds.value(QStringLiteral("ResumeVIPType")));
        r.ResumeVIPRecord = ruleValue(ds.value(QStringLiteral("ResumeVIPRecord")));
        r.VIPRecord = ruleValue(ds.value(QStringLiteral("VIPRecord")));
        r.VIPAddRecord = ruleValue(ds.value(QStringLiteral("VIPAddRecord")));
    }
    // Points are divided by VIPRecord: never 0.
    if (r.VIPRecord == 0)
        r.VIPRecord = 1;
    VIPRule = r;
}

void TQuoletPublic::LoadLocalOptions()
{
    const QString file = QStringLiteral("VIPOPT.ini");
    const QString section = QStringLiteral("VIPSet");
    // A missing key (ReadIni gives its name back) is an empty option, as the
    // options dialog shows it.
    auto text = [&](const char* key) {
        // ReadIni also writes the missing key into the file with its own name as value, so later
        // reads still return the name and still count as empty.
        const QString v = ReadIni(file, section, QString::fromLatin1(key));
        return v == QLatin1String(key) ? QString() : v;
    };
    // Only the exact lower-case text "true" switches an option on; "True" or "1" leaves it off.
    auto flag = [&](const char* key) { return text(key) == QStringLiteral("true"); };
    auto number = [&](const char* key) {
        const QString v = text(key);
        if (v.isEmpty())
            return 0;
        return v.trimmed().toInt();   // not a number: 0
    };
    CardEntryMode = number("comSKType");
    DefaultMemberCard = text("edtVIP");
    UsePaymentDialog = flag("bGathReturn");
    GathEmp = flag("bGathEmp");
    POS = flag("bPOS");
    POSPrint = flag("bPOSPrint");
    CashBoxType = number("comBOXType");
    CashBoxProgram = text("edtFile");
    CustDisplayType = number("comCustBoxType");
    CustDisplayPort = number("comPort");
}

QString TQuoletPublic::iniPath(const QString& file) const
{
    return QDir(AppDir).filePath(file);
}

// Returns the key's own name when the entry is absent and writes that name into the file, so a
// read can change the file. A stored value equal to its key cannot be told from a missing one.
QString TQuoletPublic::ReadIni(const QString& file, const QString& section, const QString& key)
{
    IniFile ini(iniPath(file));
    const QString v = ini.readString(section, key, key);
    if (v == key) {
        // Seeding the key is a convenience for whoever edits the file; a
        // folder without write access must not stop the caller.
        try {
            ini.writeString(section, key, key);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "memberdesk: %s\n", e.what());
        }
    }
    return v;
}

void TQuoletPublic::WriteIni(const QString& file, const QString& section, const QString& key, const QString& value)
{
    IniFile(iniPath(file)).writeString(section, key, value);
}

// An entry that exists with an empty value counts as missing and is filled too.
void TQuoletPublic::WriteIniIfMissing(const QString& file, const QString& section, const QString& key,
                                      const QString& value)
{
    IniFile ini(iniPath(file));
    if (ini.readString(section, key).isEmpty())
        ini.writeString(section, key, value);
}

// Skips the write when the stored text already equals the value, leaving the file alone.
void TQuoletPublic::WriteIniIfChanged(const QString& file, const QString& section, const QString& key,
                                      const QString& value)
{
    IniFile ini(iniPath(file));
    if (ini.readString(section, key) != value)
        ini.writeString(section, key, value);
}

QString TQuoletPublic::GetLangText(const QString& section, const QString& id)
{
    if (section.isEmpty() || id.isEmpty())
        return QStringLiteral("没有对应ID值");
    return ReadIni(QStringLiteral("language.ini"), section, id);
}

// A store that cannot be read looks the same as an empty setting, so callers need a sensible
// meaning for empty text.
QString TQuoletPublic::ReadSetting(const QString& name) const
{
    try {
        return SettingsStore::machine().readString(RegKeys::Kv, name);
    } catch (const std::exception&) {
        return QString();
    }
}

// A failed write is only logged to stderr and the caller is not told, so this suits preferences
// whose loss does no harm.
void TQuoletPublic::WriteSetting(const QString& name, const QString& value)
{
    try {
        SettingsStore::machine().writeString(RegKeys::Kv, name, value);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "memberdesk: preference %s not stored: %s\n", qPrintable(name), e.what());
    }
}

// Finds the next free code after `code` by counting up its trailing digits until the table has no
// such value. "VIP0099" splits into "VIP" and "0099" and gives "VIP0100", or "VIP0101" if that one
// is taken. An empty code returns empty silently; one that cannot advance shows message 0901
// first.
QString TQuoletPublic::GetNextCode(const QString& code, const QString& table, const QString& field)
{
    if (code.isEmpty())
        return QString();
    // Walks back from the end one character at a time, so digits before the last letter stay in
    // the prefix: "A1B07" gives "A1B" and "07".
    int split = code.size();
    while (split > 0 && IsNumber(code.mid(split - 1, 1)))
        --split;
    const QString prefix = code.left(split);
    const QString digits = code.mid(split);
    // The counter is 64-bit; a code without trailing digits, or with more
    // digits than that holds, cannot advance: say so instead of failing after
    // the caller's save.
    constexpr int MaxDigits = 18;
    if (digits.isEmpty() || digits.size() > MaxDigits) {
        ShowMsg(QStringLiteral("0901"));
        return QString();
    }
    qint64 n = digits.toLongLong();
    // The width is a minimum, so zeros are kept but a carry may lengthen the code: "A999" becomes
    // "A1000". Eighteen nines plus one still fit in 64 bits.
    const int width = int(digits.size());
    for (;;) {
        ++n;
        const QString candidate = prefix + QStringLiteral("%1").arg(n, width, 10, QLatin1Char('0'));
        if (!rowExists(table, field, candidate))
            return candidate;
    }
}
