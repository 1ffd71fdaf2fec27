/*
 * Answers remote calls against a PostgreSQL database from a listener thread inside the test
 * program. The dispatcher in run() builds one session per connection, and its interpreter passes
 * the calls on to an HqServerObject. Reads run SQL and turn the result into a row set with field
 * descriptions. Updates become parameterised statements in one transaction, with a savepoint
 * around each record so that a failure can be reported by its index. The port, the ready flag and
 * the accept counter are atomics because the listener thread writes them and the test reads them.
 */
#include "HqPeer.h"

#include "transfer/PgValues.h"
#include "listener/SocketDispatcher.h"
#include "server/RemoteCallInterpreter.h"

#include <QHostAddress>
#include <stdexcept>

using namespace Wire;

namespace {
// Names are matched without regard to case, and a call for an unlisted one is refused before its
// SQL runs. Two of them change what open() does: DSPimgList replaces the command text and
// DSPLStock adds detail rows.
const QStringList Providers = {
    QStringLiteral("DSPQuery"), QStringLiteral("DSPQuery1"), QStringLiteral("DSPLStock"), QStringLiteral("DSPStore"),
    QStringLiteral("dsSaleOut"), QStringLiteral("DSPimgList"), QStringLiteral("DSPimg"),
};
// The picture list answers with its own query.
const QString ImageListSql = QStringLiteral("SELECT Aut_ID, fileName, fTime FROM imgList ORDER BY Aut_ID");
// Bills with their lines nested.
const QString BillLinesSql = QStringLiteral("SELECT * FROM L_SaleOutDetail WHERE O_ID=$1 ORDER BY Aut_ID");

// Joins the dispatcher's session interface to the interpreter. The factory lambda holds its own
// copy of the parameters, so it can build the server object after the constructor's arguments are
// gone.
class HqSession : public ConnectionSession {
public:
    HqSession(PgConn::Params params, QByteArray key)
        : m_interpreter([params] { return std::make_unique<HqServerObject>(params); }, std::move(key))
    {
    }
    QByteArray feed(const QByteArray& bytes, bool* close) override { return m_interpreter.feed(bytes, close); }
    void setWriter(Writer writer) override { m_interpreter.setOutput(std::move(writer)); }

private:
    RemoteCallInterpreter m_interpreter;
};

// PostgreSQL counts parameters from 1, so callers pass the list size after adding the value: the
// first one bound becomes $1.
QString placeholder(int n) { return QStringLiteral("$%1").arg(n); }
} // namespace

HqServerObject::HqServerObject(const PgConn::Params& params) : m_db(params) {}

QStringList HqServerObject::providerNames() { return Providers; }

void HqServerObject::requireProvider(const QString& provider) const
{
    for (const QString& p : Providers)
        if (p.compare(provider, Qt::CaseInsensitive) == 0)
            return;
    throw std::runtime_error(QStringLiteral("Provider not found: %1").arg(provider).toStdString());
}

// Finds the table column behind a result column, so that a client can learn which table and key to
// write back to. Answers are kept for the life of this object, so a table altered later on the
// same connection still shows its old description.
HqServerObject::ColumnOrigin HqServerObject::origin(unsigned tableOid, int column)
{
    // The table oid sits above the low 16 bits, which hold the column number: oid 16400 with
    // column 3 gives 16400 * 65536 + 3 = 1074790403.
    const quint64 k = (quint64(tableOid) << 16) | quint64(column & 0xffff);
    auto it = m_origins.find(k);
    if (it != m_origins.end())
        return *it;
    ColumnOrigin o;
    // An identity column has a non-empty attidentity, and a serial column has a default that
    // begins with nextval; either one counts as autoInc. Each column of a composite primary key is
    // flagged as key.
    const PgResult r = m_db.exec(
        QStringLiteral("SELECT c.relname, a.attname, a.attidentity <> '' OR coalesce(pg_get_expr(d.adbin, d.adrelid),"
                       " '') LIKE 'nextval%',"
                       " EXISTS (SELECT 1 FROM pg_index i WHERE i.indrelid=c.oid AND i.indisprimary"
                       " AND a.attnum = ANY(i.indkey))"
                       " FROM pg_class c JOIN pg_attribute a ON a.attrelid=c.oid"
                       " LEFT JOIN pg_attrdef d ON d.adrelid=c.oid AND d.adnum=a.attnum"
                       " WHERE c.oid=$1 AND a.attnum=$2"),
        {QVariant(qlonglong(tableOid)), QVariant(column)});
    if (r.rows() == 1) {
        o.table = r.text(0, 0);
        o.column = r.text(0, 1);
        o.autoInc = r.value(0, 2).toBool();
        o.key = r.value(0, 3).toBool();
    }
    // A lookup that found no row is stored as well, with empty names, and is not asked again.
    m_origins.insert(k, o);
    return o;
}

std::vector<FieldMeta> HqServerObject::fieldsOf(const PgResult& r)
{
    std::vector<FieldMeta> fields;
    for (int c = 0; c < r.columns(); ++c) {
        FieldMeta f;
        f.name = r.columnName(c);
        f.type = PgValues::fieldType(r.typeOid(c));
        // For varchar the type modifier is the declared length plus 4, so varchar(50) arrives as
        // 54 and gives width 50. Without a declared length it is -1 and the width keeps its
        // default.
        if (f.type == FieldType::Text && r.typeModifier(c) > 4)
            f.width = r.typeModifier(c) - 4;
        // A table oid of 0 marks a computed column such as a sum; it has no place to be written
        // back to and becomes read-only.
        if (r.tableOid(c) != 0) {
            const ColumnOrigin o = origin(r.tableOid(c), r.tableColumn(c));
            f.table = o.table;
            f.originName = o.column;
            f.key = o.key;
            f.autoInc = o.autoInc;
            // Replaces the type derived from the oid, so this has to come after that assignment.
            if (o.autoInc)
                f.type = FieldType::AutoInc;
        } else {
            f.readOnly = true;
        }
        fields.push_back(f);
    }
    return fields;
}

std::vector<std::vector<Value>> HqServerObject::rowsOf(const PgResult& r)
{
    std::vector<std::vector<Value>> rows(r.rows());
    for (int i = 0; i < r.rows(); ++i) {
        rows[i].reserve(r.columns());
        for (int c = 0; c < r.columns(); ++c)
            rows[i].push_back(PgValues::value(r, i, c));
    }
    return rows;
}

// Runs the query and collects the whole result in memory. For DSPLStock, detailRows[i] holds the
// lines of the bill in rows[i], fetched with one further query per bill.
RowSet HqServerObject::open(const QString& provider, const QString& commandText, const std::vector<Value>& params)
{
    requireProvider(provider);
    const bool list = provider.compare(QStringLiteral("DSPimgList"), Qt::CaseInsensitive) == 0;
    // The picture list has no placeholders, so the caller's parameters are dropped along with its
    // text; PostgreSQL refuses a statement given more values than it expects.
    const PgResult r = m_db.exec(list ? ImageListSql : commandText, list ? std::vector<QVariant>{} : PgValues::params(params));
    RowSet rs;
    rs.fields = fieldsOf(r);
    rs.rows = rowsOf(r);
    if (provider.compare(QStringLiteral("DSPLStock"), Qt::CaseInsensitive) == 0) {
        // The lines are found through this column, so the caller's command text must select it.
        const int idCol = r.column(QStringLiteral("O_ID"));
        if (idCol < 0)
            throw std::runtime_error("The bill set needs the column O_ID");
        rs.hasDetail = true;
        // LIMIT 0 returns the columns without rows, which gives the client the detail fields even
        // when no bill was found. The placeholder still needs a value.
        const PgResult shape = m_db.exec(BillLinesSql + QStringLiteral(" LIMIT 0"), {QString()});
        rs.detailFields = fieldsOf(shape);
        for (int i = 0; i < r.rows(); ++i)
            rs.detailRows.push_back(rowsOf(m_db.exec(BillLinesSql, {r.text(i, idCol)})));
    }
    return rs;
}

// The set is complete before writing starts, so a failing query leaves nothing half written in w.
// The block callback is not used: the rows go out in one piece.
void HqServerObject::open(Writer& w, const QString& provider, const QString& commandText,
                          const std::vector<Value>& params, const BlockFull&)
{
    writeRowSet(w, open(provider, commandText, params));
}

std::int64_t HqServerObject::execute(const QString& provider, const QString& commandText,
                                     const std::vector<Value>& params)
{
    requireProvider(provider);
    return m_db.exec(commandText, PgValues::params(params)).affected();
}

// Builds and runs the statement for one record and throws if a Modify or Delete hits no row.
// Setting the column name from a to b for key 7 gives SET name=$1 WHERE id=$2 AND name IS NOT
// DISTINCT FROM $3 with the values b, 7, a.
void HqServerObject::applyRecord(const UpdateBatch& batch, const ChangeRecord& rec, std::optional<std::int64_t>* newKey)
{
    const QString table = PgValues::identifier(batch.table);
    const QString key = PgValues::identifier(batch.keyColumn);
    std::vector<QVariant> params;
    // Adds the value and returns its placeholder in one step, so the numbers follow the order of
    // the bind calls and the two cannot drift apart.
    auto bind = [&](const Value& v) {
        params.push_back(PgValues::param(v));
        return placeholder(int(params.size()));
    };
    QString sql;
    switch (rec.kind) {
    case ChangeKind::Insert: {
        QStringList cols, vals;
        for (const auto& c : rec.changes) {
            cols << PgValues::identifier(c.column);
            vals << bind(c.newValue);
        }
        // An insert without columns needs DEFAULT VALUES, because an empty column list is not
        // valid SQL.
        sql = cols.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES RETURNING %2").arg(table, key)
                             : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) RETURNING %4")
                                   .arg(table, cols.join(QLatin1Char(',')), vals.join(QLatin1Char(',')), key);
        const PgResult r = m_db.exec(sql, params);
        // A new key is reported only if the record came without one and the returned key reads as
        // a whole number.
        if (rec.key.isNull() && r.rows() == 1) {
            bool ok = false;
            const qlonglong k = r.text(0, 0).toLongLong(&ok);
            if (ok)
                *newKey = k;
        }
        return;
    }
    case ChangeKind::Modify: {
        QStringList sets, where;
        for (const auto& c : rec.changes)
            sets << PgValues::identifier(c.column) + QLatin1Char('=') + bind(c.newValue);
        where << key + QLatin1Char('=') + bind(rec.key);
        // The old values must still be in the row, which is how a change made by someone else is
        // noticed. IS NOT DISTINCT FROM treats two nulls as equal, where = would never match them.
        for (const auto& c : rec.changes)
            where << PgValues::identifier(c.column) + QStringLiteral(" IS NOT DISTINCT FROM ") + bind(c.original);
        sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QLatin1Char(',')), where.join(QStringLiteral(" AND ")));
        break;
    }
    case ChangeKind::Delete: {
        QStringList where;
        where << key + QLatin1Char('=') + bind(rec.key);
        for (const auto& c : rec.changes)
            where << PgValues::identifier(c.column) + QStringLiteral(" IS NOT DISTINCT FROM ") + bind(c.original);
        sql = QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where.join(QStringLiteral(" AND ")));
        break;
    }
    }
    if (m_db.exec(sql, params).affected() == 0)
        throw std::runtime_error("Record not found or changed by another user");
}

// Needs an open transaction, since savepoints exist only inside one. Returns false as soon as the
// errors exceed maxErrors: with 0 the first failure stops the run, with 2 the third does, and a
// negative number sets no limit.
bool HqServerObject::applyRecords(const UpdateBatch& batch, int maxErrors, ApplyResult* result)
{
    for (std::uint32_t i = 0; i < batch.records.size(); ++i) {
        // After a failed statement PostgreSQL rejects everything else in the transaction until a
        // rollback. Going back to this savepoint undoes just the one record and lets the next ones
        // run.
        m_db.exec(QStringLiteral("SAVEPOINT rec"));
        try {
            std::optional<std::int64_t> key;
            applyRecord(batch, batch.records[i], &key);
            m_db.exec(QStringLiteral("RELEASE SAVEPOINT rec"));
            if (key)
                result->newKeys.push_back({i, *key});
        } catch (const std::exception& e) {
            m_db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT rec"));
            ++result->errorCount;
            result->failed.push_back({i, QString::fromUtf8(e.what())});
            if (maxErrors >= 0 && result->errorCount > maxErrors)
                return false;
        }
    }
    return true;
}

// Commits the good records if the failures stayed within maxErrors. Otherwise nothing is committed
// and the new keys are cleared, as their rows will not exist, while the error list stays for the
// caller.
ApplyResult HqServerObject::applyUpdates(const QString& provider, int maxErrors, const UpdateBatch& batch)
{
    requireProvider(provider);
    ApplyResult result;
    PgTransaction tx(m_db);
    if (applyRecords(batch, maxErrors, &result))
        tx.commit();
    else
        result.newKeys.clear();
    return result;
}

// Runs batches and plain commands as one unit: the first item that fails ends the loop and
// prevents the commit. The result has an entry for each item, including those that were not
// reached.
TransactionResult HqServerObject::applyInTransaction(const std::vector<TransactionItem>& items)
{
    TransactionResult res;
    res.items.resize(items.size());
    PgTransaction tx(m_db);
    for (std::size_t i = 0; i < items.size() && res.failedItem < 0; ++i) {
        TransactionItemResult& ir = res.items[i];
        try {
            requireProvider(items[i].provider);
            if (items[i].isBatch) {
                // A limit of 0 lets no record of the batch fail, and the first failure's message
                // becomes the message of the whole transaction.
                if (!applyRecords(items[i].batch, 0, &ir.apply) || ir.apply.errorCount > 0) {
                    res.failedItem = int(i);
                    res.message = ir.apply.failed.empty() ? QString() : ir.apply.failed.front().message;
                }
            } else {
                ir.rowsAffected = m_db.exec(items[i].commandText, PgValues::params(items[i].params)).affected();
            }
        } catch (const std::exception& e) {
            res.failedItem = int(i);
            res.message = QString::fromUtf8(e.what());
        }
    }
    if (res.failedItem < 0) {
        tx.commit();
        res.committed = true;
    } else {
        // Batches that succeeded before the failing item also lose their keys, because their
        // inserts are not kept.
        for (auto& r : res.items)
            r.apply.newKeys.clear();
    }
    return res;
}

HqPeer::HqPeer(PgConn::Params database, QByteArray connectionKey)
    : m_database(std::move(database))
    , m_key(std::move(connectionKey))
{
    // Waits until run() has tried to listen, so port() is final when the constructor returns. A
    // port still at 0 means that listening failed.
    start();
    while (!m_ready)
        QThread::msleep(5);
    if (m_port == 0)
        throw std::runtime_error("the headquarters server could not listen");
}

// The thread uses members of this class, so it has to end before they are destroyed.
HqPeer::~HqPeer()
{
    quit();
    wait();
}

void HqPeer::run()
{
    {
        // The factory works on copies and so does not reach into this object when a connection
        // arrives.
        const PgConn::Params db = m_database;
        const QByteArray key = m_key;
        TSocketDispatcher dispatcher([db, key]() -> std::unique_ptr<ConnectionSession> {
            return std::make_unique<HqSession>(db, key);
        });
        // The direct connection counts at the moment of the signal, in the thread that emits it,
        // without waiting for an event loop.
        QObject::connect(&dispatcher, &TSocketDispatcher::connectionShown, &dispatcher, [this] { ++m_accepted; },
                         Qt::DirectConnection);
        // Port 0 lets the system choose a free one; the real number is known only after open().
        dispatcher.setPort(0);
        try {
            dispatcher.open(QHostAddress::LocalHost);
            m_port = dispatcher.port();
        } catch (const std::exception&) {
        }
        // The pointer and the port are set before m_ready, because the constructor goes on as soon
        // as it sees the flag.
        m_dispatcher = &dispatcher;
        m_ready = true;
        if (m_port)
            exec();
        dispatcher.closeListener();
        m_dispatcher = nullptr;
    }
}

// The work runs in the dispatcher's thread while the caller waits for it. Calling this from that
// same thread would deadlock.
void HqPeer::dropConnections()
{
    // Closing and reopening on the same port ends every running connection.
    QMetaObject::invokeMethod(
        m_dispatcher,
        [this] {
            // Read before closing, so that the listener returns on the port the branch already has
            // in its settings.
            const quint16 p = m_dispatcher->port();
            m_dispatcher->closeListener();
            m_dispatcher->setPort(p);
            try {
                m_dispatcher->open(QHostAddress::LocalHost);
            } catch (const std::exception&) {
                // Taken meanwhile by another program: the test's reconnect then fails and says so.
            }
        },
        Qt::BlockingQueuedConnection);
}

int HqPeer::activeConnections() const { return m_dispatcher ? m_dispatcher->activeConnections() : 0; }
