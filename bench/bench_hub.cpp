// Figures of memberhub at the front desk, each beside the same work done
// in-process on the same file: building the indexes of a set that has none,
// the full fetch of the members, the lookups by card number and by mobile
// number, the read-then-update round of one desk and of 32 desks, and the
// disk's own floor (commits per second of one in-process writer). The
// account set is the template's layout with 100,000 members; --million adds
// the same figures at 1,000,000 members (a few minutes, about 1 GB of disk).
// Prints figures; it is not a test.
//
//   bench_hub [--million] [--fetch | --desk | --crowd RUNS [--rounds N]]
//     --fetch: the full fetch alone; --desk: the front desk's figures alone;
//     --crowd: the 32 desks alone, RUNS times (N rounds a desk, 100 unless given)
#include "AccountSetConnection.h"
#include "BenchHubSupport.h"
#include "BenchWireClient.h"
#include "ClientDataSet.h"
#include "FDServer.h"
#include "JetSql.h"
#include "RemoteConnection.h"
#include "RowStore.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

#ifdef BENCH_HAVE_PG
#include "PgConn.h"
#include "PgServer.h"
#include <libpq-fe.h>
#endif

namespace {
const QByteArray Key = "bench-key-0123456789abcdef0123456789abcdef0123456789abcdef0123";

const QString AllMembers = QStringLiteral("select * from P_VIP");
const QString ByCard = QStringLiteral("select * from P_VIP where P_VIP = ?");
const QString ByMobile = QStringLiteral("select * from P_VIP where VIPMobile = ?");

QString cardOf(int i) { return QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0')); }
QString mobileOf(int i) { return QStringLiteral("139%1").arg(i, 8, 10, QLatin1Char('0')); }

double msSince(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

struct Percentiles {
    double p50 = 0, p99 = 0, max = 0;
};

Percentiles percentiles(std::vector<double> v)
{
    Percentiles p;
    if (v.empty())
        return p;
    std::sort(v.begin(), v.end());
    p.p50 = v[v.size() / 2];
    p.p99 = v[std::min(v.size() - 1, v.size() * 99 / 100)];
    p.max = v.back();
    return p;
}

const char* verdict(bool met) { return met ? "met" : "NOT met"; }

// The template's layout without its indexes (a set made before them), with
// `members` cards, every column of P_VIP filled, in one transaction.
void buildUnindexedSet(const QString& path, int members)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    for (const QString& name : Schema::indexNames(Schema::accountSet()))
        db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPPWD,VIPYH,VIPStatus,VIPRecord,VIPTotal,"
        "VIPUseRecord,VIPNoRecord,VIPMoney,VIPTimes,VIPUseTimes,VIPUpgrad,VIPSex,VIPTel,VIPMobile,VIPAdress,"
        "VIPCardType,VIPCardNo,VIPBirthDate,VIPNBirthDate,VIPWork,VIPMajor,VIPRemark,Discount,JoinDate,isXQ,EndDate,"
        "ResumeVIP,EFD,VIPImage) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime joined(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < members; ++i) {
        const QString card = cardOf(i);
        const QDate born(1960 + i % 45, 1 + i % 12, 1 + i % 28);
        st.reset();
        st.bindAll({card, QStringLiteral("SW%1").arg(i, 9, 10, QLatin1Char('0')), QStringLiteral("会员%1").arg(i),
                    i % 3 ? QStringLiteral("储值卡") : QStringLiteral("积分卡"),
                    i % 5 ? QStringLiteral("普通卡") : QStringLiteral("金卡"), QStringLiteral("pbkdf2-stand-in"),
                    QString(), QStringLiteral("正常使用"), Currency::fromInt(i % 500),
                    Currency::fromUnits(std::int64_t(i) * 1234), Currency::fromInt(0), Currency::fromInt(i % 500),
                    Currency::fromUnits(std::int64_t(i % 10000) * 10000 + 5), Currency::fromInt(10), Currency::fromInt(1),
                    QStringLiteral("不升级"), i % 2 ? QStringLiteral("男") : QStringLiteral("女"),
                    QStringLiteral("0571-8888%1").arg(i % 10000, 4, 10, QLatin1Char('0')), mobileOf(i),
                    QStringLiteral("杭州市西湖区文三路%1号").arg(i % 900), QStringLiteral("身份证"),
                    QStringLiteral("330106%1").arg(i, 12, 10, QLatin1Char('0')), born, born, QStringLiteral("教师"),
                    QStringLiteral("本科"), QStringLiteral("老顾客介绍"), Currency::fromUnits(9500),
                    joined.addSecs(std::int64_t(i) * 60), i % 2 == 0, QDate(2030, 12, 31),
                    i % 7 ? QString() : cardOf(i / 7), QStringLiteral("总店"), QString()});
        st.step();
    }
    tx.commit();
}

std::unique_ptr<RemoteConnection> connectTo(quint16 port)
{
    auto c = std::make_unique<RemoteConnection>();
    c->setHost(QStringLiteral("127.0.0.1"));
    c->setPort(port);
    c->setKey(Key);
    c->open();
    return c;
}

// Every column's type as a client data set's field has it (SQLite is asked
// for each column's table metadata).
std::vector<FieldType> columnTypes(const SqliteStatement& st)
{
    std::vector<FieldType> types;
    for (int i = 0; i < st.columnCount(); ++i)
        types.push_back(st.columnInfo(i).type);
    return types;
}

// Every column of every row into the Value a client data set would hold.
std::vector<std::vector<Value>> readRows(SqliteStatement& st, const std::vector<FieldType>& types)
{
    std::vector<std::vector<Value>> rows;
    while (st.step()) {
        std::vector<Value> row;
        row.reserve(types.size());
        for (int i = 0; i < int(types.size()); ++i)
            row.push_back(st.value(i, types[i]));
        rows.push_back(std::move(row));
    }
    return rows;
}

std::vector<std::vector<Value>> readRows(SqliteStatement& st) { return readRows(st, columnTypes(st)); }

// One desk working in-process on the file, configured as the hub's server
// objects are (WAL, synchronous=FULL, writers taking turns), as a careful
// program works: each statement translated and prepared once, with its
// columns' types, then reset and bound again for every call.
class InProcessDesk {
public:
    explicit InProcessDesk(const QString& path) : m_path(path), m_db(path) { configureAccountSetConnection(m_db); }

    std::vector<std::vector<Value>> lookup(const QString& jetSql, const QString& value)
    {
        Kept& k = kept(jetSql);
        return lookup(k.st, value, k.types);
    }
    // The same, asking SQLite for every column's table metadata on every
    // call (as this anchor first did; memberhub asks once per kept statement).
    std::vector<std::vector<Value>> lookupAskingColumns(const QString& jetSql, const QString& value)
    {
        SqliteStatement& st = kept(jetSql).st;
        return lookup(st, value, columnTypes(st));
    }

    // The round of the front desk: read the card, write its balance + 1 where
    // key and old balance still match. False when the write found no row.
    bool round(const QString& card)
    {
        const auto rows = lookup(ByCard, card);
        if (rows.size() != 1)
            return false;
        const Value key = rows[0][0];
        const Currency old = rows[0][13].toCurrency();   // VIPMoney
        if (!m_update)
            m_update = m_db.prepare(QStringLiteral("update P_VIP set VIPMoney = ? where Aut_ID = ? and VIPMoney = ?"));
        WriteTurn turn(m_path);
        SqliteTransaction tx(m_db);
        m_update->reset();
        m_update->clearBindings();
        m_update->bindAll({Value(old + Currency::fromInt(1)), key, Value(old)});
        m_update->step();
        const int changed = m_db.changes();
        m_update->reset();
        tx.commit();
        return changed == 1;
    }

    SqliteDb& db() { return m_db; }

private:
    struct Kept {
        SqliteStatement st;
        std::vector<FieldType> types;
    };
    Kept& kept(const QString& jetSql)
    {
        auto it = m_kept.find(jetSql);
        if (it == m_kept.end()) {
            SqliteStatement st = m_db.prepare(JetSql::translate(jetSql));
            std::vector<FieldType> types = columnTypes(st);
            it = m_kept.emplace(jetSql, Kept{std::move(st), std::move(types)}).first;
        }
        return it->second;
    }
    static std::vector<std::vector<Value>> lookup(SqliteStatement& st, const QString& value,
                                                  const std::vector<FieldType>& types)
    {
        st.reset();
        st.clearBindings();
        st.bind(1, Value(value));
        auto rows = readRows(st, types);
        st.reset();
        return rows;
    }

    QString m_path;
    SqliteDb m_db;
    std::map<QString, Kept> m_kept;
    std::optional<SqliteStatement> m_update;
};

// The same round through memberhub: the desk's client data set.
bool hubRound(RemoteConnection& c, const QString& card)
{
    ClientDataSet ds(c, QStringLiteral("DPSQL"));
    ds.open(ByCard, {Value(card)});
    if (ds.recordCount() != 1)
        return false;
    ds.setValue(QStringLiteral("VIPMoney"), Value(ds.asCurrency(QStringLiteral("VIPMoney")) + Currency::fromInt(1)));
    return ds.applyUpdates(0) == 0;
}

// Commits per second of one in-process writer, one one-row update each.
double diskFloor(const QString& path, double seconds = 2.0)
{
    SqliteDb db(path);
    configureAccountSetConnection(db);
    QElapsedTimer t;
    t.start();
    int commits = 0;
    while (t.nsecsElapsed() < seconds * 1e9) {
        SqliteTransaction tx(db);
        db.execute(QStringLiteral("update P_VIP set VIPTimes = VIPTimes + 1 where Aut_ID = ?"), {Value(1 + commits % 1000)});
        tx.commit();
        ++commits;
    }
    return commits / (t.nsecsElapsed() / 1e9);
}

struct Crowd {
    double cpuMsPerRound = 0;        // processor time of the whole process (desks and hub)
    double switchesPerRound = 0;     // context switches of the whole process
    double roundsPerSecond = 0;
    Percentiles latency;
    int failures = 0;
    int rounds = 0;
};

// `desks` threads, each with its own connection (made and warmed before the
// clock starts), `rounds` rounds each on random cards, all at once.
template <typename Connect, typename Round>
Crowd crowd(int desks, int rounds, int members, Connect connect, Round round)
{
    std::vector<std::vector<double>> times(desks);
    std::atomic<int> failures{0}, ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    std::mutex connecting;
    for (int k = 0; k < desks; ++k) {
        threads.emplace_back([&, k] {
            try {
                // One after another, as desks come up: 32 handshakes at the
                // same instant would meet the hub's cap on peers that have
                // not yet proven the key.
                auto desk = [&] {
                    const std::lock_guard lock(connecting);
                    return connect();
                }();
                std::mt19937 random(k + 1);
                // A desk at work: its server object, statements and pages
                // are warm before the clock starts.
                for (int r = 0; r < 3; ++r)
                    round(*desk, cardOf(int(random() % unsigned(members))));
                ++ready;
                while (!go)
                    std::this_thread::yield();
                for (int r = 0; r < rounds; ++r) {
                    const QString card = cardOf(int(random() % unsigned(members)));
                    QElapsedTimer t;
                    t.start();
                    if (!round(*desk, card))
                        ++failures;
                    times[k].push_back(msSince(t));
                }
            } catch (const std::exception& e) {
                std::printf("     desk %d: %s\n", k, e.what());
                ++failures;
                ++ready;
            }
        });
    }
    while (ready < desks)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rusage before{}, after{};
    ::getrusage(RUSAGE_SELF, &before);
    QElapsedTimer wall;
    wall.start();
    go = true;
    for (auto& t : threads)
        t.join();
    const double secs = wall.nsecsElapsed() / 1e9;
    ::getrusage(RUSAGE_SELF, &after);
    std::vector<double> all;
    for (const auto& v : times)
        all.insert(all.end(), v.begin(), v.end());
    Crowd c;
    c.rounds = int(all.size());
    const auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    if (!all.empty()) {
        c.cpuMsPerRound = (ms(after.ru_utime) + ms(after.ru_stime) - ms(before.ru_utime) - ms(before.ru_stime)) / all.size();
        c.switchesPerRound = double(after.ru_nvcsw + after.ru_nivcsw - before.ru_nvcsw - before.ru_nivcsw) / all.size();
    }
    c.roundsPerSecond = all.size() / secs;
    c.latency = percentiles(all);
    c.failures = failures;
    return c;
}

// Median and 99th percentile of `count` calls of f(i), after a few unmeasured ones.
template <typename F>
Percentiles timed(int count, F f)
{
    for (int i = 0; i < 5; ++i)
        f(i);
    std::vector<double> v;
    v.reserve(count);
    for (int i = 0; i < count; ++i) {
        QElapsedTimer t;
        t.start();
        f(i);
        v.push_back(msSince(t));
    }
    return percentiles(v);
}

void printPair(const char* what, const Percentiles& hub, const Percentiles& local)
{
    std::printf("     %-34s memberhub median %7.3f ms  p99 %7.3f ms | in-process median %7.3f ms  p99 %7.3f ms\n",
                what, hub.p50, hub.p99, local.p50, local.p99);
}

// A lookup beside both in-process anchors: the honest one takes the column
// types once per kept statement, as memberhub does; the other asks SQLite for
// every column's table metadata on every call, which flatters memberhub.
void printLookup(const char* what, const Percentiles& hub, const Percentiles& kept, const Percentiles& asking)
{
    std::printf("     %-34s memberhub median %7.3f ms  p99 %7.3f ms\n"
                "       in-process, column types kept with the statement  median %7.3f ms  p99 %7.3f ms"
                "   memberhub %5.2f x\n"
                "       in-process, column metadata asked every call       median %7.3f ms  p99 %7.3f ms"
                "   memberhub %5.2f x\n",
                what, hub.p50, hub.p99, kept.p50, kept.p99, hub.p50 / kept.p50, asking.p50, asking.p99,
                hub.p50 / asking.p50);
}

// Every cell through the C API into a checksum, nothing else: what any
// reader of the file must do at least. Opened as the library opens by
// default (serialized: each call takes the connection's mutex), or without
// the mutexes, as memberhub's own connections are.
struct CheckedRows {
    std::uint64_t rows = 0, sum = 0;
};

CheckedRows plainCFetch(const QString& path, bool noMutex)
{
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READONLY | (noMutex ? SQLITE_OPEN_NOMUTEX : 0);
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open the set");
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "select * from P_VIP", -1, &st, nullptr);
    const int n = sqlite3_column_count(st);
    CheckedRows c;
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < n; ++i) {
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_INTEGER:
                c.sum += std::uint64_t(sqlite3_column_int64(st, i));
                break;
            case SQLITE_FLOAT: {
                const double d = sqlite3_column_double(st, i);
                std::uint64_t bits;
                std::memcpy(&bits, &d, 8);
                c.sum += bits;
                break;
            }
            case SQLITE_TEXT:
            case SQLITE_BLOB: {
                const auto* p = static_cast<const unsigned char*>(sqlite3_column_type(st, i) == SQLITE_TEXT
                                                                      ? sqlite3_column_text(st, i)
                                                                      : sqlite3_column_blob(st, i));
                const int len = sqlite3_column_bytes(st, i);
                c.sum += std::uint64_t(len);
                if (len)
                    c.sum += p[0] + p[len - 1];
                break;
            }
            default:
                break;
            }
        }
        ++c.rows;
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return c;
}

// The same fetch through memberhub by the plainest wire client.
CheckedRows wireFetch(BenchWireClient& c)
{
    Wire::Writer call;
    call.string(QStringLiteral("DPSQL"));
    call.string(AllMembers);
    call.u32(0);
    c.send(Wire::Action::Open, call.buffer());
    WireRowChecksum check;
    CheckedRows r;
    r.rows = check.readAll(c);
    r.sum = check.sum();
    return r;
}

#ifdef BENCH_HAVE_PG
// PostgreSQL serving the same rows over loopback to libpq: a server of the
// bench's own (as the tests start one), P_VIP copied into it with the
// matching column types, every value of the result read into a checksum.
class PgAnchor {
public:
    explicit PgAnchor(const QString& sqlitePath)
    {
        m_conn = m_server.connect();
        copyMembers(sqlitePath);
        m_conn.exec(QStringLiteral("VACUUM ANALYZE p_vip"));
    }
    CheckedRows fetch()
    {
        pg_result* res = PQexec(m_conn.handle(), "select * from p_vip");
        if (PQresultStatus(res) != PGRES_TUPLES_OK)
            throw std::runtime_error(PQresultErrorMessage(res));
        CheckedRows c;
        const int rows = PQntuples(res), cols = PQnfields(res);
        for (int r = 0; r < rows; ++r) {
            for (int i = 0; i < cols; ++i) {
                if (PQgetisnull(res, r, i))
                    continue;
                const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(res, r, i));
                const int len = PQgetlength(res, r, i);
                c.sum += std::uint64_t(len);
                if (len)
                    c.sum += p[0] + p[len - 1];
            }
        }
        c.rows = std::uint64_t(rows);
        PQclear(res);
        return c;
    }

private:
    static QString pgType(FieldType t)
    {
        switch (t) {
        case FieldType::AutoInc:
        case FieldType::Integer: return QStringLiteral("bigint");
        case FieldType::Double: return QStringLiteral("double precision");
        case FieldType::Currency: return QStringLiteral("numeric(19,4)");
        case FieldType::DateTime: return QStringLiteral("timestamp");
        case FieldType::Boolean: return QStringLiteral("boolean");
        case FieldType::Blob: return QStringLiteral("bytea");
        default: return QStringLiteral("text");
        }
    }
    void copyMembers(const QString& sqlitePath)
    {
        SqliteDb db(sqlitePath);
        SqliteStatement st = db.prepare(QStringLiteral("select * from P_VIP"));
        const int n = st.columnCount();
        std::vector<FieldType> types;
        QStringList cols;
        for (int i = 0; i < n; ++i) {
            const ColumnInfo c = st.columnInfo(i);
            types.push_back(c.type);
            cols << QStringLiteral("\"%1\" %2").arg(c.name.toLower(), pgType(c.type));
        }
        m_conn.exec(QStringLiteral("CREATE TABLE p_vip (%1)").arg(cols.join(QLatin1Char(','))));
        pg_result* res = PQexec(m_conn.handle(), "COPY p_vip FROM STDIN");
        if (PQresultStatus(res) != PGRES_COPY_IN)
            throw std::runtime_error(PQresultErrorMessage(res));
        PQclear(res);
        QByteArray chunk;
        sqlite3_stmt* s = st.handle();
        while (st.step()) {
            for (int i = 0; i < n; ++i) {
                if (i)
                    chunk += '\t';
                if (sqlite3_column_type(s, i) == SQLITE_NULL) {
                    chunk += "\\N";
                    continue;
                }
                const QByteArray v(reinterpret_cast<const char*>(sqlite3_column_text(s, i)), sqlite3_column_bytes(s, i));
                if (types[i] == FieldType::Blob)
                    chunk += "\\\\x" + v.toHex();
                else if (types[i] == FieldType::Boolean)
                    chunk += sqlite3_column_int(s, i) ? 't' : 'f';
                else
                    chunk += QByteArray(v).replace('\\', "\\\\").replace('\t', "\\t").replace('\n', "\\n").replace('\r', "\\r");
            }
            chunk += '\n';
            if (chunk.size() > (1 << 20)) {
                PQputCopyData(m_conn.handle(), chunk.constData(), int(chunk.size()));
                chunk.clear();
            }
        }
        PQputCopyData(m_conn.handle(), chunk.constData(), int(chunk.size()));
        PQputCopyEnd(m_conn.handle(), nullptr);
        res = PQgetResult(m_conn.handle());
        const bool ok = PQresultStatus(res) == PGRES_COMMAND_OK;
        const std::string error = PQresultErrorMessage(res);
        PQclear(res);
        while ((res = PQgetResult(m_conn.handle())))
            PQclear(res);
        if (!ok)
            throw std::runtime_error("COPY into PostgreSQL failed: " + error);
    }

    PgServer m_server;
    PgConn m_conn;
};
#endif

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void fullFetch(const QString& folder, const QString& dbPath, quint16 port, int members)
{
    constexpr int Rounds = 9;
    const int columns = int(Schema::find(Schema::accountSet(), QStringLiteral("P_VIP"))->columns.size());
#ifdef BENCH_HAVE_PG
    std::unique_ptr<PgAnchor> pg;
    try {
        pg = std::make_unique<PgAnchor>(dbPath);
    } catch (const std::exception& e) {
        std::printf("   (no PostgreSQL anchor: %s)\n", e.what());
    }
#endif
    // Runs alternate, so that load from elsewhere on the machine falls on
    // all sides alike; each ratio is taken within its round.
    std::vector<double> cSer, cNoMutex, wire, pgMs, toSer, toPg;
    CheckedRows cSum, wSum;
    BenchWireClient client(port, Key);
    wireFetch(client);   // the server object and its statement made
    for (int round = 0; round < Rounds; ++round) {
        QElapsedTimer t;
        t.start();
        cSum = plainCFetch(dbPath, false);
        cSer.push_back(msSince(t));
        t.restart();
        wSum = wireFetch(client);
        wire.push_back(msSince(t));
        t.restart();
        plainCFetch(dbPath, true);
        cNoMutex.push_back(msSince(t));
        toSer.push_back(wire.back() / cSer.back());
#ifdef BENCH_HAVE_PG
        if (pg) {
            t.restart();
            const CheckedRows p = pg->fetch();
            pgMs.push_back(msSince(t));
            toPg.push_back(wire.back() / pgMs.back());
            if (p.rows != std::uint64_t(members))
                std::printf("     PostgreSQL row count mismatch: %llu\n", static_cast<unsigned long long>(p.rows));
        }
#endif
    }
    if (cSum.rows != std::uint64_t(members) || wSum.rows != std::uint64_t(members))
        std::printf("     row count mismatch: %llu / %llu\n", static_cast<unsigned long long>(cSum.rows),
                    static_cast<unsigned long long>(wSum.rows));
    std::printf("   Full fetch of the members (\"%s\", %d rows x %d columns), every value read into a checksum;\n"
                "   median of %d alternating runs, ratios taken within each run (median [min-max]):\n"
                "     plain C reader, in-process (serialized)   %8.1f ms\n"
                "     plain C reader, in-process (no mutexes)   %8.1f ms\n"
                "     memberhub over loopback, plain C client   %8.1f ms   %.2f [%.2f-%.2f] x the serialized reader"
                "   goal <= 1.15: %s\n",
                qPrintable(AllMembers), members, columns, Rounds, median(cSer), median(cNoMutex), median(wire),
                median(toSer), *std::min_element(toSer.begin(), toSer.end()),
                *std::max_element(toSer.begin(), toSer.end()), verdict(median(toSer) <= 1.15));
    if (!pgMs.empty())
        std::printf("     PostgreSQL over loopback to libpq         %8.1f ms   memberhub %.2f [%.2f-%.2f] x PostgreSQL"
                    "   goal <= 0.85: %s\n",
                    median(pgMs), median(toPg), *std::min_element(toPg.begin(), toPg.end()),
                    *std::max_element(toPg.begin(), toPg.end()), verdict(median(toPg) <= 0.85));

    // The desk's way: a client data set beside the same rows read in-process
    // into the project's value type (the conversions a desk's data holds).
    std::vector<double> inProc, hub;
    for (int round = 0; round < 5; ++round) {
        SqliteDb db(dbPath);
        QElapsedTimer t;
        t.start();
        SqliteStatement st = db.prepare(AllMembers);
        const auto rows = readRows(st);
        inProc.push_back(msSince(t));
        auto c = connectTo(port);
        t.restart();
        ClientDataSet ds(*c, QStringLiteral("DPSQL"));
        ds.open(AllMembers);
        hub.push_back(msSince(t));
        if (ds.recordCount() != members || int(rows.size()) != members)
            std::printf("     row count mismatch: %d / %zu\n", ds.recordCount(), rows.size());
    }
    std::printf("     into a client data set                    %8.1f ms   (in-process into a Value per cell: %.1f ms;\n"
                "     the C reader above is the honest floor)\n",
                median(hub), median(inProc));

    // The two halves of the hub's fetch on their own (one thread each above,
    // where the client decodes one block while the server encodes the next).
    TFDServer object(folder);
    std::vector<QByteArray> blocks;
    Wire::Writer w(Wire::RowBlockBytes + 65536);
    QElapsedTimer t;
    t.start();
    object.open(w, QStringLiteral("DPSQL"), AllMembers, {}, [&](Wire::Writer& full) {
        blocks.push_back(full.take());
        full.buffer().reserve(Wire::RowBlockBytes + 65536);
    });
    blocks.push_back(w.take());
    const double encodeMs = msSince(t);
    qsizetype bytes = 0;
    for (const auto& block : blocks)
        bytes += block.size();
    // Decoded as a client data set does (straight into its column store),
    // and into a Value per cell.
    t.restart();
    {
        Wire::RowSet rs;
        RowStore store;
        bool started = false;
        const Wire::RowsReader into = [&](const std::vector<Wire::FieldMeta>& fields, Wire::Reader& r, std::uint32_t n) {
            if (!started)
                store.reset(fields);
            started = true;
            store.appendWireRows(r, n);
        };
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Wire::Reader r(blocks[i]);
            Wire::readRowSetBlock(r, &rs, i == 0, into);
        }
        store.squeeze();
    }
    const double storeMs = msSince(t);
    std::printf("     the halves alone: server encoding %.1f ms (%.1f MB in %zu blocks), client decoding into the\n"
                "     data set's column store %.1f ms\n\n",
                encodeMs, bytes / 1e6, blocks.size(), storeMs);
}

void insertBatch(quint16 port)
{
    auto c = connectTo(port);
    ClientDataSet ds(*c, QStringLiteral("DPSQL"));
    ds.open(QStringLiteral("select * from P_VIP where 1<>1"));
    for (int i = 0; i < 10000; ++i) {
        ds.append();
        ds.setValue(QStringLiteral("P_VIP"), Value(QStringLiteral("N%1").arg(i)));
        ds.setValue(QStringLiteral("VIPName"), Value(QStringLiteral("新会员%1").arg(i)));
        ds.setValue(QStringLiteral("VIPMoney"), Value(Currency::fromUnits(i * 10000 + 5)));
    }
    QElapsedTimer t;
    t.start();
    const int errors = ds.applyUpdates(0);
    const double ms = msSince(t);
    std::printf("   One update batch of 10,000 new members (3 columns each, one transaction, new keys returned):\n"
                "     %.1f ms, %.0f rows/s, %d failed records\n\n", ms, 10000 / ms * 1000, errors);
}

void frontDesk(const QString& dbPath, quint16 port, int members)
{
    std::mt19937 random(7);
    const auto someMember = [&] { return int(random() % unsigned(members)); };
    InProcessDesk local(dbPath);
    auto c = connectTo(port);

    std::printf("   Front desk (random members; memberhub: a client data set over loopback TCP, one call each;\n"
                "   in-process: the same statement on a connection of this process, every column read):\n");
    const Percentiles hubCard = timed(1000, [&](int) {
        ClientDataSet ds(*c, QStringLiteral("DPSQL"));
        ds.open(ByCard, {Value(cardOf(someMember()))});
    });
    const Percentiles localCard = timed(1000, [&](int) { local.lookup(ByCard, cardOf(someMember())); });
    const Percentiles askingCard = timed(1000, [&](int) { local.lookupAskingColumns(ByCard, cardOf(someMember())); });
    printLookup("lookup by card number", hubCard, localCard, askingCard);
    const Percentiles hubMobile = timed(1000, [&](int) {
        ClientDataSet ds(*c, QStringLiteral("DPSQL"));
        ds.open(ByMobile, {Value(mobileOf(someMember()))});
    });
    const Percentiles localMobile = timed(1000, [&](int) { local.lookup(ByMobile, mobileOf(someMember())); });
    const Percentiles askingMobile =
        timed(1000, [&](int) { local.lookupAskingColumns(ByMobile, mobileOf(someMember())); });
    printLookup("lookup by mobile number", hubMobile, localMobile, askingMobile);
    std::printf("     card lookup through memberhub under 1 ms median: %s\n", verdict(hubCard.p50 < 1.0));

    int failures = 0;
    const Percentiles hubOne = timed(300, [&](int) { failures += hubRound(*c, cardOf(someMember())) ? 0 : 1; });
    const Percentiles localOne = timed(300, [&](int) { failures += local.round(cardOf(someMember())) ? 0 : 1; });
    printPair("one desk: read, then update", hubOne, localOne);
    std::printf("     one desk's round under 3 ms median: %s%s\n", verdict(hubOne.p50 < 3.0),
                failures ? " (some rounds failed)" : "");

    // Writes to one account set take turns, so the disk's commit rate bounds
    // the rounds; it is measured before, between and after the two runs, as
    // other work on the machine moves it.
    constexpr int Desks = 32, Rounds = 100;
    // What building the set left for the system to write goes out now, not
    // in the middle of the rounds.
    ::sync();
    const double floorBefore = diskFloor(dbPath);
    const Crowd hub = crowd(Desks, Rounds, members, [&] { return connectTo(port); },
                            [](RemoteConnection& rc, const QString& card) { return hubRound(rc, card); });
    const double floorBetween = diskFloor(dbPath);
    const Crowd inProc = crowd(Desks, Rounds, members, [&] { return std::make_unique<InProcessDesk>(dbPath); },
                               [](InProcessDesk& d, const QString& card) { return d.round(card); });
    const double floorAfter = diskFloor(dbPath);
    std::printf("     %d desks x %d rounds together (each commit on disk before the round ends; writes take turns):\n"
                "       memberhub    %6.0f rounds/s   median %6.2f ms   p99 %7.2f ms   max %7.2f ms   %d failed"
                "   (log flushes shared by the commits of a moment)\n"
                "       in-process   %6.0f rounds/s   median %6.2f ms   p99 %7.2f ms   max %7.2f ms   %d failed"
                "   (synchronous=FULL, a flush per commit)\n"
                "       the disk's floor: one in-process writer commits %.0f / %.0f / %.0f times per second\n"
                "       (before / between / after the two runs; %.3f ms a commit between them)\n"
                "       (a failed round: its card was changed by another desk between its read and its write)\n"
                "       goal >= 10,000 rounds/s with p99 < 5 ms (on a disk whose commit takes <= 0.2 ms): %s\n\n",
                Desks, Rounds, hub.roundsPerSecond, hub.latency.p50, hub.latency.p99, hub.latency.max, hub.failures,
                inProc.roundsPerSecond, inProc.latency.p50, inProc.latency.p99, inProc.latency.max, inProc.failures,
                floorBefore, floorBetween, floorAfter, 1000.0 / floorBetween,
                verdict(hub.roundsPerSecond >= 10000 && hub.latency.p99 < 5));
}

// The 32 desks alone, `runs` times, each run beside the disk's floor taken
// just before it (for profiling and for ranges over several runs).
void crowdRuns(const QString& dbPath, quint16 port, int members, int runs, int rounds)
{
    ::sync();
    std::printf("   32 desks x %d rounds, %d runs, each after the disk's floor:\n", rounds, runs);
    for (int i = 0; i < runs; ++i) {
        const double floor = diskFloor(dbPath, 1.0);
        const Crowd hub = crowd(32, rounds, members, [&] { return connectTo(port); },
                                [](RemoteConnection& rc, const QString& card) { return hubRound(rc, card); });
        std::printf("     memberhub %6.0f rounds/s   median %6.2f ms   p99 %7.2f ms   max %7.2f ms   %d failed"
                    "   floor %.3f ms a commit   per round: %.3f ms processor, %.1f context switches\n",
                    hub.roundsPerSecond, hub.latency.p50, hub.latency.p99, hub.latency.max, hub.failures,
                    1000.0 / floor, hub.cpuMsPerRound, hub.switchesPerRound);
    }
}

int g_crowdRuns = 0, g_crowdRounds = 100;

void runAt(int members, bool withFetch, bool fetchOnly = false)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
    std::printf("== %d members (the template's layout, every column of P_VIP filled) ==\n", members);
    QElapsedTimer t;
    t.start();
    buildUnindexedSet(dbPath, members);
    std::printf("   set made without indexes in %.1f s (%.0f MB)\n", t.nsecsElapsed() / 1e9,
                QFileInfo(dbPath).size() / 1e6);

    std::mt19937 random(3);
    {
        SqliteDb db(dbPath);
        db.scalar(QStringLiteral("select count(*) from P_VIP"));   // warm the cache as the runs below are
        const Percentiles scan = timed(10, [&](int) {
            SqliteStatement st = db.prepare(ByCard);
            st.bind(1, Value(cardOf(int(random() % unsigned(members)))));
            readRows(st);
        });
        std::printf("   without indexes, in-process lookup by card number: median %.1f ms (a scan of P_VIP)\n", scan.p50);
        t.restart();
        const QStringList made = Schema::ensureIndexes(db, Schema::accountSet());
        std::printf("   building the %lld missing indexes (as memberhub does when it opens the set): %.2f s\n\n",
                    static_cast<long long>(made.size()), t.nsecsElapsed() / 1e9);
    }

    HubThread hub(dir.path(), Key);
    const quint16 port = hub.startAndWait();
    if (withFetch)
        fullFetch(dir.path(), dbPath, port, members);
    if (fetchOnly)
        return;
    if (g_crowdRuns > 0) {
        crowdRuns(dbPath, port, members, g_crowdRuns, g_crowdRounds);
        return;
    }
    frontDesk(dbPath, port, members);
    if (withFetch)
        insertBatch(port);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    bool million = false, fetchOnly = false, deskOnly = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--million") == 0) {
            million = true;
        } else if (std::strcmp(argv[i], "--fetch") == 0) {
            fetchOnly = true;
        } else if (std::strcmp(argv[i], "--desk") == 0) {
            deskOnly = true;
        } else if (std::strcmp(argv[i], "--crowd") == 0 && i + 1 < argc) {
            deskOnly = true;
            g_crowdRuns = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            g_crowdRounds = std::max(1, std::atoi(argv[++i]));
        } else {
            std::fprintf(stderr, "usage: bench_hub [--million] [--fetch | --desk | --crowd RUNS [--rounds N]]\n");
            return 2;
        }
    }
    std::printf("memberhub front-desk benchmark: the hub's listener and interpreter serve each client connection\n"
                "on a thread of their own over loopback TCP, in this process; figures beside the same work in-process.\n\n");
    runAt(100000, !deskOnly, fetchOnly);
    if (fetchOnly || deskOnly)
        return 0;
    if (million)
        runAt(1000000, false);
    else
        std::printf("(run with --million for the same figures at 1,000,000 members)\n");
    return 0;
}
