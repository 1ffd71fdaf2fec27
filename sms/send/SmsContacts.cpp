/*
 * Reads and changes the two contact lists, composes the message text and imports new contacts
 * without duplicates. The functions keep no state and work on the database passed in.
 * ContactImporter does keep state: its first accepted row opens a transaction, later rows join it,
 * and commit or the destructor ends it.
 */
#include "SmsContacts.h"

#include <QStringEncoder>

namespace SmsContacts {

namespace {

// Table names cannot be bound as parameters and are put into the SQL text, so only the two known
// names get through.
void checkTable(const QString& table)
{
    if (table != SendTable && table != NoSendTable)
        throw std::invalid_argument("not a contact list");
}

// Expects the column order of Load and Find. The eighth column is read only with withSel, because
// the query on MNClient does not select it.
Contact readContact(SqliteStatement& st, bool withSel)
{
    Contact c;
    c.key = st.value(0).toInt();
    c.CID = st.value(1).toString();
    c.CName = st.value(2).toString();
    c.CType = st.value(3).toString();
    c.CSex = st.value(4).toString();
    c.CTel = st.value(5).toString();
    c.Remark = st.value(6).toString();
    c.isSel = withSel && st.value(7).toBool();
    return c;
}

} // namespace

void EnsureIndexes(SqliteDb& db)
{
    db.exec(QStringLiteral("create index if not exists MClient_CTel on MClient (CTel);"
                           "create index if not exists MNClient_CTel on MNClient (CTel)"));
}

std::vector<Contact> Load(const SqliteDb& db, const QString& table)
{
    checkTable(table);
    const bool send = table == SendTable;
    SqliteStatement st = db.prepare(QStringLiteral("select rowid, CID, CName, CType, CSex, CTel, Remark%1 from %2 order by rowid")
                                        .arg(send ? QStringLiteral(", isSel") : QString(), table));
    std::vector<Contact> rows;
    while (st.step())
        rows.push_back(readContact(st, send));
    return rows;
}

// Empty when the row no longer exists, which is how a running send notices a deleted contact.
std::optional<Contact> Find(const SqliteDb& db, qint64 key)
{
    SqliteStatement st = db.prepare(QStringLiteral("select rowid, CID, CName, CType, CSex, CTel, Remark, isSel from MClient where rowid = ?"));
    st.bind(1, Value(std::int64_t(key)));
    if (!st.step())
        return std::nullopt;
    return readContact(st, true);
}

bool IsDoNotSend(const SqliteDb& db, const QString& tel)
{
    SqliteStatement st = db.prepare(QStringLiteral("select 1 from MNClient where CTel = ?"));
    st.bind(1, Value(tel));
    return st.step();
}

void Delete(SqliteDb& db, const QString& table, qint64 key)
{
    checkTable(table);
    db.execute(QStringLiteral("delete from %1 where rowid = ?").arg(table), {Value(std::int64_t(key))});
}

void DeleteAll(SqliteDb& db, const QString& table)
{
    checkTable(table);
    db.exec(QStringLiteral("delete from %1").arg(table));
}

// The copy comes first because it reads the row that the delete removes. The commit is reached
// only after both statements went through. The tick is not carried over, and an unknown key
// changes nothing.
void MoveToDoNotSend(SqliteDb& db, qint64 key)
{
    SqliteTransaction tx(db);
    db.execute(QStringLiteral("insert into MNClient (CID, CName, CSex, CType, CTel, Remark) "
                              "select CID, CName, CSex, CType, CTel, Remark from MClient where rowid = ?"),
               {Value(std::int64_t(key))});
    db.execute(QStringLiteral("delete from MClient where rowid = ?"), {Value(std::int64_t(key))});
    tx.commit();
}

void SetSelected(SqliteDb& db, qint64 key, bool on)
{
    db.execute(QStringLiteral("update MClient set isSel = ? where rowid = ?"), {Value(on), Value(std::int64_t(key))});
}

void SetAllSelected(SqliteDb& db, bool on)
{
    db.execute(QStringLiteral("update MClient set isSel = ?"), {Value(on)});
}

QStringList ContactTypes(const SqliteDb& db)
{
    SqliteStatement st = db.prepare(QStringLiteral("Select distinct CType from MClient"));
    QStringList out;
    while (st.step())
        out << st.value(0).toString();
    return out;
}

// Uses the GBK encoder where Qt offers one. Otherwise it counts 1 for ASCII and 2 for any other
// UTF-16 unit: "短信ab" gives 2 + 2 + 1 + 1 = 6 either way.
int AnsiLength(const QString& text)
{
    QStringEncoder gbk("GBK");
    if (gbk.isValid())
        return int(QByteArray(gbk.encode(text)).size());
    int n = 0;
    for (QChar c : text)
        n += c.unicode() < 0x80 ? 1 : 2;
    return n;
}

// Counting bytes also rejects full-width digits, eleven of which measure 22. A number with "+86"
// in front measures 14 and is refused too.
bool IsImportableMobile(const QString& tel)
{
    return !tel.isEmpty() && AnsiLength(tel) == 11 && !tel.startsWith(QLatin1Char('0')) && !tel.contains(QLatin1Char('-'));
}

// For the name "王", the sex "男" and the text "节日快乐" the result is "王先生您好 节日快乐". Any other value of
// CSex adds no title, only the greeting.
QString BuildMessageText(const Contact* contact, bool withSalutation, const QString& memo)
{
    if (!contact)
        return QString();
    QString salutation;
    if (withSalutation) {
        salutation = contact->CName;
        if (contact->CSex == QStringLiteral("男"))
            salutation += QStringLiteral("先生");
        else if (contact->CSex == QStringLiteral("女"))
            salutation += QStringLiteral("女士");
        salutation += QStringLiteral("您好 ");
    }
    return salutation + memo;
}

// The 50 is part of the caption only; nothing here shortens a longer text.
QString CounterCaption(const QString& memo)
{
    return QStringLiteral("可输入50汉字，已输入") + QString::number(AnsiLength(memo)) + QStringLiteral("字");
}

} // namespace SmsContacts

ContactImporter::ContactImporter(SqliteDb& db)
    : m_db(db)
{
    // Before the prepare, so that the lookups of the statement can use the indexes.
    SmsContacts::EnsureIndexes(db);
    // One statement per row: the number is looked up in both lists through
    // their CTel indexes (the columns compare without case).
    m_insert = db.prepare(QStringLiteral(
        "insert into MClient (CID, CName, CSex, CType, CTel, Remark) select ?1, ?2, ?3, ?4, ?5, ?6 "
        "where not exists (select 1 from MClient where CTel = ?5) and not exists (select 1 from MNClient where CTel = ?5)"));
}

ContactImporter::~ContactImporter()
{
    // An exception must not leave a destructor, as that would end the program.
    try {
        commit();
    } catch (const std::exception&) {
        // Rows already committed stay; the failure was reported by the caller.
    }
}

// Opens the transaction only when there is a row to write, so an import that accepts nothing never
// takes the write lock. A failed begin leaves m_open false.
void ContactImporter::begin()
{
    if (!m_open) {
        m_db.exec(QStringLiteral("begin immediate"));
        m_open = true;
    }
}

void ContactImporter::commit()
{
    if (m_open) {
        // Cleared before the commit runs, so the destructor does not repeat a commit that failed.
        // A later add opens a new transaction.
        m_open = false;
        m_insert.reset();
        m_db.exec(QStringLiteral("commit"));
    }
}

bool ContactImporter::add(const QString& CID, const QString& CName, const QString& CType, const QString& CSex,
                          const QString& CTel, const QString& CRemark)
{
    if (!SmsContacts::IsImportableMobile(CTel))
        return false;
    begin();
    m_insert.reset();
    // The order is that of the statement, with CSex before CType, and not that of the parameters.
    m_insert.bindAll({Value(CID), Value(CName), Value(CSex), Value(CType), Value(CTel), Value(CRemark)});
    m_insert.step();
    // Read right after the step: 1 for a new contact, 0 when either list had the number. Rows
    // added earlier in the same import count as well, so a number repeated in the source enters
    // once.
    const bool added = m_db.changes() > 0;
    if (added)
        ++m_imported;
    return added;
}
