/*
 * Loads the settings of one desk, holds them as plain members for editing and writes back what
 * differs, across a server row, the local database, an ini file and the machine's settings store.
 * Load has to run before Save, because it keeps the loaded rows that Save compares with. Those
 * copies also let a local update notice that another program changed the same column in the
 * meantime. Save tests the branch before it writes, so a refused branch leaves every store as it
 * was. CashBoxDevice and DisplayDevice read the settings store themselves and need no SysOptions
 * object.
 */
#include "SysOptions.h"

#include "IniFile.h"
#include "RemoteConnection.h"
#include "SettingsStore.h"
#include "SqliteDb.h"

#include <QDir>
#include <stdexcept>
#include <type_traits>

namespace {

// Matched against BType in the stored data by loadBranches, so it is a key and not a caption to
// translate.
const QString BranchList = QStringLiteral("分店资料");
// The exact texts of a switch in VIPOPT.ini; flag compares with True and boolText writes both.
const QString True = QStringLiteral("true");
const QString False = QStringLiteral("false");

// A key's text, or nullopt when missing, empty or a seeded placeholder.
std::optional<QString> stored(const IniFile& ini, const QString& key)
{
    // The raw text is tested here without trimming; number readers trim it afterwards.
    const std::optional<QString> v = ini.value(OptionsFile::Section, key);
    if (!v || v->isEmpty() || *v == key)
        return std::nullopt;
    return v;
}

// Reads the position of a combo box item, valid from 0 to count - 1. With count 4, "3" gives 3,
// while "4", "-1" and "abc" give 0.
int index(const IniFile& ini, const QString& key, int count)
{
    const std::optional<QString> v = stored(ini, key);
    if (!v)
        return 0;
    bool ok = false;
    const int n = v->trimmed().toInt(&ok);
    // A text that is no item of the box shows the first item.
    return ok && n >= 0 && n < count ? n : 0;
}

// A missing key and an empty one both come back as "", so callers cannot tell them apart.
QString text(const IniFile& ini, const QString& key)
{
    return stored(ini, key).value_or(QString());
}

// An empty optional never equals a QString, so a missing key reads as false. The comparison is
// exact: "True" or "1" in the file also reads as false.
bool flag(const IniFile& ini, const QString& key)
{
    return stored(ini, key) == True;
}

// Writes key = value when the file lacks the key or holds another text.
int writeIfChanged(IniFile& ini, const QString& key, const QString& value)
{
    // This compares the raw file text, not the result of stored(). A missing key therefore differs
    // even from "", and a placeholder such as comPort=comPort is replaced by the real value at the
    // first save.
    if (ini.value(OptionsFile::Section, key) == value)
        return 0;
    ini.writeString(OptionsFile::Section, key, value);
    return 1;
}

QString boolText(bool b)
{
    return b ? True : False;
}

// The texts of the server's company row (its first row), empty without one.
CompanyTexts companyRow(ClientDataSet& tcd)
{
    CompanyTexts c;
    if (tcd.recordCount() == 0)
        return c;
    // Moves the data set's cursor to the first row; saveCompany relies on that position when it
    // sets fields afterwards.
    tcd.first();
    c.CompanyName = tcd.asString(QStringLiteral("CompanyName"));
    c.CompanyTel = tcd.asString(QStringLiteral("CompanyTel"));
    c.CompanyFax = tcd.asString(QStringLiteral("CompanyFax"));
    c.CompanyAddr = tcd.asString(QStringLiteral("CompanyAddr"));
    c.Remark = tcd.asString(QStringLiteral("Remark"));
    return c;
}

// SET/WHERE of the changed columns of one local row (only what the operator
// changed is written; the row must still hold what was loaded).
struct LocalUpdate {
    QStringList sets;
    QStringList checks;
    std::vector<Value> setParams;
    std::vector<Value> checkParams;

    template <typename T>
    void column(const char* name, const T& now, const T& was)
    {
        // An unchanged column stays out of the statement altogether. If the operator edits only
        // Prex while another program moves LastID from 41 to 42, the 42 survives.
        if (now == was)
            return;
        const QString c = QString::fromLatin1(name);
        sets << c + QStringLiteral(" = ?");
        // A NULL column was loaded as "" or 0.
        if constexpr (std::is_same_v<T, QString>)
            checks << QStringLiteral("coalesce(%1, '') = ?").arg(c);
        else
            checks << QStringLiteral("coalesce(%1, 0) = ?").arg(c);
        // The two lists grow in step with sets and checks, so each "?" finds its value by
        // position.
        setParams.emplace_back(now);
        checkParams.emplace_back(was);
    }
    bool empty() const { return sets.isEmpty(); }

    // Updates the one row named by keyWhere, and only if its changed columns still hold the loaded
    // values. Changing Prex from "A" to "B" gives "update Dit_BillID set Prex = ? where TableName
    // = ? and coalesce(Prex, '') = ?" with the parameters "B", the table name and "A".
    void run(SqliteDb& db, const QString& table, const QString& keyWhere, const std::vector<Value>& keyParams)
    {
        if (empty())
            return;
        // The order must follow the question marks in the SQL text: new values, then key, then old
        // values.
        std::vector<Value> params = setParams;
        params.insert(params.end(), keyParams.begin(), keyParams.end());
        params.insert(params.end(), checkParams.begin(), checkParams.end());
        const QString sql = QStringLiteral("update %1 set %2 where %3 and %4")
                                .arg(table, sets.join(QStringLiteral(", ")), keyWhere,
                                     checks.join(QStringLiteral(" and ")));
        // No matching row means that it is gone or that a checked column holds something else. The
        // exception leaves saveLocal before its commit.
        if (db.execute(sql, params) != 1)
            throw std::runtime_error(
                QStringLiteral("%1: 记录已被其他程序修改，未保存").arg(table).toStdString());
    }
};

} // namespace

// ---- VIPOPT.ini ------------------------------------------------------------------

namespace OptionsFile {

// The list names the same keys, in the same order, as Load and Save below; a new option has to be
// added in all three places.
QStringList Keys()
{
    return {QStringLiteral("comSKType"), QStringLiteral("edtVIP"), QStringLiteral("bGathReturn"),
            QStringLiteral("bGathEmp"), QStringLiteral("bCloseCalc"), QStringLiteral("bPOS"),
            QStringLiteral("bPOSPrint"), QStringLiteral("comBOXType"), QStringLiteral("edtFile"),
            QStringLiteral("comCustBoxType"), QStringLiteral("comPort"), QStringLiteral("PhotoMaxMB")};
}

DeskOptions Load(const QString& appDir)
{
    const IniFile ini(QDir(appDir).filePath(File));
    DeskOptions o;
    // Each count is the number of items in the matching combo box, so a stored index can't point
    // past its end.
    o.comSKType = index(ini, QStringLiteral("comSKType"), DeskOptions::CardModeCount);
    o.edtVIP = text(ini, QStringLiteral("edtVIP"));
    o.bGathReturn = flag(ini, QStringLiteral("bGathReturn"));
    o.bGathEmp = flag(ini, QStringLiteral("bGathEmp"));
    o.bCloseCalc = flag(ini, QStringLiteral("bCloseCalc"));
    o.bPOS = flag(ini, QStringLiteral("bPOS"));
    o.bPOSPrint = flag(ini, QStringLiteral("bPOSPrint"));
    o.comBOXType = index(ini, QStringLiteral("comBOXType"), DeskOptions::BoxTypeCount);
    o.edtFile = text(ini, QStringLiteral("edtFile"));
    o.comCustBoxType = index(ini, QStringLiteral("comCustBoxType"), DeskOptions::CustBoxTypeCount);
    o.comPort = index(ini, QStringLiteral("comPort"), DeskOptions::PortCount);
    bool ok = false;
    const int photo = stored(ini, QStringLiteral("PhotoMaxMB")).value_or(QString()).trimmed().toInt(&ok);
    // Outside 1 to 64 the default of 4 stays; the value is not moved to the nearest limit. "100"
    // gives 4, not 64.
    if (ok && photo >= DeskOptions::PhotoMaxMBLow && photo <= DeskOptions::PhotoMaxMBHigh)
        o.PhotoMaxMB = photo;
    return o;
}

// Each line adds 0 or 1, so the sum is the number of keys written; a second call with the same
// options returns 0.
int Save(const QString& appDir, const DeskOptions& o)
{
    IniFile ini(QDir(appDir).filePath(File));
    int n = 0;
    n += writeIfChanged(ini, QStringLiteral("comSKType"), QString::number(o.comSKType));
    n += writeIfChanged(ini, QStringLiteral("edtVIP"), o.edtVIP);
    n += writeIfChanged(ini, QStringLiteral("bGathReturn"), boolText(o.bGathReturn));
    n += writeIfChanged(ini, QStringLiteral("bGathEmp"), boolText(o.bGathEmp));
    n += writeIfChanged(ini, QStringLiteral("bCloseCalc"), boolText(o.bCloseCalc));
    n += writeIfChanged(ini, QStringLiteral("bPOS"), boolText(o.bPOS));
    n += writeIfChanged(ini, QStringLiteral("bPOSPrint"), boolText(o.bPOSPrint));
    n += writeIfChanged(ini, QStringLiteral("comBOXType"), QString::number(o.comBOXType));
    n += writeIfChanged(ini, QStringLiteral("edtFile"), o.edtFile);
    n += writeIfChanged(ini, QStringLiteral("comCustBoxType"), QString::number(o.comCustBoxType));
    n += writeIfChanged(ini, QStringLiteral("comPort"), QString::number(o.comPort));
    n += writeIfChanged(ini, QStringLiteral("PhotoMaxMB"), QString::number(o.PhotoMaxMB));
    return n;
}

} // namespace OptionsFile

// ---- device files ------------------------------------------------------------------

namespace DeviceSettings {

// The index counts from 0 and the name from 1: index 1 gives "DevLPT2", whose default device is
// /dev/lp1.
QString LptName(int i)
{
    return QStringLiteral("DevLPT%1").arg(i + 1);
}

QString ComName(int i)
{
    return QStringLiteral("DevCOM%1").arg(i + 1);
}

DevicePaths Defaults()
{
    DevicePaths d;
    for (int i = 0; i < int(d.lpt.size()); ++i)
        d.lpt[i] = QStringLiteral("/dev/lp%1").arg(i);
    for (int i = 0; i < int(d.com.size()); ++i)
        d.com[i] = QStringLiteral("/dev/ttyS%1").arg(i);
    return d;
}

DevicePaths Load()
{
    // Starting from the defaults means that a value that is missing or unusable simply leaves its
    // default in place.
    DevicePaths d = Defaults();
    try {
        const SettingsStore store = SettingsStore::machine();
        auto read = [&](const QString& name, QString& into) {
            const QString v = store.readString(RegKeys::Kv, name).trimmed();
            // A value equal to its own name is a placeholder, as in the ini file, and must not be
            // used as a device path.
            if (!v.isEmpty() && v != name)
                into = v;
        };
        for (int i = 0; i < int(d.lpt.size()); ++i)
            read(LptName(i), d.lpt[i]);
        for (int i = 0; i < int(d.com.size()); ++i)
            read(ComName(i), d.com[i]);
    } catch (const std::exception&) {
        // An unreadable store reads as the defaults.
    }
    return d;
}

// Unlike Load, this lets a store error reach the caller.
int Save(const DevicePaths& d)
{
    SettingsStore store = SettingsStore::machine();
    int n = 0;
    auto write = [&](const QString& name, const QString& value) {
        // The existence test matters for an empty path: a missing value may read the same as an
        // empty one, yet it has to be created. Load later turns that empty value back into the
        // default.
        if (store.valueExists(RegKeys::Kv, name) && store.readString(RegKeys::Kv, name) == value)
            return;
        store.writeString(RegKeys::Kv, name, value);
        ++n;
    };
    for (int i = 0; i < int(d.lpt.size()); ++i)
        write(LptName(i), d.lpt[i].trimmed());
    for (int i = 0; i < int(d.com.size()); ++i)
        write(ComName(i), d.com[i].trimmed());
    return n;
}

// Choices 1 and 2 map to lpt[0] and lpt[1]. Choice 0 (none) and 3 (external program) have no
// device file and give an empty string.
QString CashBoxDevice(int boxType)
{
    const DevicePaths d = Load();
    return boxType >= 1 && boxType <= int(d.lpt.size()) ? d.lpt[boxType - 1] : QString();
}

// The port is already 0-based, so 0 gives com[0], the COM1 device; a port outside 0 to 3 gives an
// empty string.
QString DisplayDevice(int port)
{
    const DevicePaths d = Load();
    return port >= 0 && port < int(d.com.size()) ? d.com[port] : QString();
}

} // namespace DeviceSettings

// ---- SysOptions ----------------------------------------------------------------------

SysOptions::SysOptions(RemoteConnection& con, SqliteDb& dit, QString appDir, Editor editor)
    : m_con(con)
    , m_dit(dit)
    , m_appDir(std::move(appDir))
    , m_editor(editor)
    , m_tcd(con, QStringLiteral("DPSQL"))
{
}

// loadLocal has to come before loadBranches, which compares the branch names with local.F_ID. A
// repeated call drops edits that were not saved.
void SysOptions::Load()
{
    loadCompany();
    loadLocal();
    loadCounters();
    loadBranches();
    options = OptionsFile::Load(m_appDir);
    devices = DeviceSettings::Load();
}

void SysOptions::loadCompany()
{
    // The data set stays open after loading: companyWidth reads its field list, and saveCompany
    // compares with its row and sends changes through it.
    m_tcd.open(QStringLiteral("select * from B_AccountInf"));
    company = companyRow(m_tcd);
}

int SysOptions::companyWidth(const QString& column) const
{
    const int i = m_tcd.fieldIndex(column);
    return i < 0 ? 0 : m_tcd.fields()[i].width;
}

void SysOptions::loadLocal()
{
    // The row with the lowest rowid is the desk's row; saveLocal addresses the same one through
    // min(rowid).
    SqliteStatement st = m_dit.prepare(QStringLiteral(
        "select CompanyName, CompanyTel, CompanyFax, CompanyAddr, F_ID from B_AccountInf order by rowid limit 1"));
    local = {};
    // Cleared first, so that it stays empty when the table has no row and saveLocal then inserts
    // instead of updating.
    m_localLoaded.reset();
    if (!st.step())
        return;
    local.CompanyName = st.value(0).toString();
    local.CompanyTel = st.value(1).toString();
    local.CompanyFax = st.value(2).toString();
    local.CompanyAddr = st.value(3).toString();
    local.F_ID = st.value(4).toString();
    m_localLoaded = local;
}

// Fills counters and a second copy in the same order. saveLocal pairs the two by index, so rows
// may be edited in place but not sorted, added or removed.
void SysOptions::loadCounters()
{
    SqliteStatement st = m_dit.prepare(QStringLiteral(
        "select TableTitle, TableName, Prex, LastID, is_Prex, is_Year, is_Month, is_Date, iLen from Dit_BillID "
        "order by rowid"));
    counters.clear();
    while (st.step()) {
        BillCounter c;
        c.TableTitle = st.value(0).toString();
        c.TableName = st.value(1).toString();
        c.Prex = st.value(2).toString();
        c.LastID = st.value(3).toInt();
        c.is_Prex = st.value(4).toBool();
        c.is_Year = st.value(5).toBool();
        c.is_Month = st.value(6).toBool();
        c.is_Date = st.value(7).toBool();
        c.iLen = int(st.value(8).toInt());
        counters.push_back(c);
    }
    m_countersLoaded = counters;
}

// Collects the branch names and works out whether this desk is limited to its own branch, from the
// F_ID that loadLocal has just read.
void SysOptions::loadBranches()
{
    ClientDataSet ds(m_con, QStringLiteral("DPSQL"));
    ds.open(QStringLiteral("select TName, isFD from B_BaseType where BType = ? order by Aut_ID"), {Value(BranchList)});
    m_branches.clear();
    int own = 0;
    bool ownSeesAll = false;
    for (int i = 0; i < ds.recordCount(); ++i) {
        const QString name = ds.value(i, QStringLiteral("TName")).toString();
        m_branches << name;
        // Names match without regard to case. A desk without a branch matches nothing and so is
        // not restricted.
        if (!local.F_ID.isEmpty() && name.compare(local.F_ID, Qt::CaseInsensitive) == 0) {
            ++own;
            ownSeesAll = ds.value(i, QStringLiteral("isFD")).toBool();
        }
    }
    // As the desk's start-up decides: exactly one matching branch without
    // isFD limits the desk to that branch.
    m_restricted = own == 1 && !ownSeesAll;
}

// Keeping the loaded branch is allowed for everybody, so an operator on a restricted desk can
// still save the other settings. Without a local row the old branch counts as "".
bool SysOptions::mayChangeBranchTo(const QString& branch) const
{
    const QString was = m_localLoaded ? m_localLoaded->F_ID : QString();
    if (branch == was)
        return true;
    // A desk that already sees every branch can only stay or narrow; a
    // restricted desk would see other branches' data after the change.
    return mayChangeBranch();
}

SysOptions::Outcome SysOptions::Save()
{
    Outcome out;
    if (!mayChangeBranchTo(local.F_ID)) {
        out.messageId = MsgNoRight;
        return out;
    }
    // Each step compares with what is stored, so after a failure in a later step another Save
    // repeats only the writes that are still outstanding.
    out.optionKeysWritten = OptionsFile::Save(m_appDir, options);
    DeviceSettings::Save(devices);
    saveLocal();
    out.messageId = saveCompany() ? MsgSaved : MsgServerFailed;
    return out;
}

void SysOptions::saveLocal()
{
    // The loop below reads both lists at the same index, so their sizes must agree.
    if (counters.size() != m_countersLoaded.size())
        throw std::logic_error("Dit_BillID rows are edited, not added or removed here");
    SqliteTransaction tx(m_dit);
    for (std::size_t i = 0; i < counters.size(); ++i) {
        const BillCounter& c = counters[i];
        const BillCounter& was = m_countersLoaded[i];
        LocalUpdate u;
        u.column("TableTitle", c.TableTitle, was.TableTitle);
        u.column("TableName", c.TableName, was.TableName);
        u.column("Prex", c.Prex, was.Prex);
        u.column("LastID", c.LastID, was.LastID);
        u.column("is_Prex", c.is_Prex, was.is_Prex);
        u.column("is_Year", c.is_Year, was.is_Year);
        u.column("is_Month", c.is_Month, was.is_Month);
        u.column("is_Date", c.is_Date, was.is_Date);
        u.column("iLen", c.iLen, was.iLen);
        // The key is the loaded TableName, because the name itself may be among the edited columns
        // and the row still carries the old one.
        u.run(m_dit, QStringLiteral("Dit_BillID"), QStringLiteral("TableName = ?"), {Value(was.TableName)});
    }
    if (m_localLoaded) {
        LocalUpdate u;
        u.column("CompanyName", local.CompanyName, m_localLoaded->CompanyName);
        u.column("CompanyTel", local.CompanyTel, m_localLoaded->CompanyTel);
        u.column("CompanyFax", local.CompanyFax, m_localLoaded->CompanyFax);
        u.column("CompanyAddr", local.CompanyAddr, m_localLoaded->CompanyAddr);
        u.column("F_ID", local.F_ID, m_localLoaded->F_ID);
        u.run(m_dit, QStringLiteral("B_AccountInf"),
              QStringLiteral("rowid = (select min(rowid) from B_AccountInf)"), {});
    } else if (!(local == LocalCompany{})) {
        m_dit.execute(QStringLiteral("insert into B_AccountInf (CompanyName, CompanyTel, CompanyFax, CompanyAddr, F_ID) "
                                     "values (?, ?, ?, ?, ?)"),
                      {Value(local.CompanyName), Value(local.CompanyTel), Value(local.CompanyFax),
                       Value(local.CompanyAddr), Value(local.F_ID)});
    }
    // Counters and the company row become permanent together; an exception above skips this line.
    tx.commit();
    // The window stays open after saving, so the next save needs the stored values as its
    // baseline. With the old ones, a counter already changed from "A" to "B" would be checked for
    // "A" and refused.
    m_countersLoaded = counters;
    m_localLoaded = local;
}

bool SysOptions::saveCompany()
{
    // Read before a row is appended, so on an empty table the comparison is with empty texts, and
    // untouched boxes create no server row.
    const CompanyTexts was = companyRow(m_tcd);
    if (company == was)
        return true;
    if (m_tcd.recordCount() == 0)
        m_tcd.append();
    auto set = [&](const char* name, const QString& now, const QString& before) {
        if (now != before)
            m_tcd.setValue(QString::fromLatin1(name), Value(now));
    };
    set("CompanyName", company.CompanyName, was.CompanyName);
    set("CompanyTel", company.CompanyTel, was.CompanyTel);
    set("CompanyFax", company.CompanyFax, was.CompanyFax);
    set("CompanyAddr", company.CompanyAddr, was.CompanyAddr);
    set("Remark", company.Remark, was.Remark);
    if (m_tcd.changeCount() == 0)
        return true;
    if (m_tcd.applyUpdates(0) != 0) {
        // Keep the operator's texts, but not the failed change log.
        m_tcd.cancelUpdates();
        return false;
    }
    return true;
}
