// Figures of the hub's wire: a large fetch over loopback TCP against the same
// query in-process, a 10,000-row batch, and 32 concurrent clients.
#include "ClientDataSet.h"
#include "FDServer.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "WireTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {
const QByteArray Key = "bench-key-0123456789abcdef0123456789abcdef0123456789abcdef0123";
constexpr int Members = 100000;

void createAccountSet(const QString& path)
{
    SqliteDb::Options o;
    o.create = true;
    SqliteDb db(path, o);
    db.exec(QStringLiteral(R"(CREATE TABLE P_VIP (
      Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(20) COLLATE NOCASE, P_Code VARCHAR(50) COLLATE NOCASE,
      VIPName VARCHAR(20) COLLATE NOCASE, VIPType VARCHAR(50) COLLATE NOCASE, VIPClass VARCHAR(50) COLLATE NOCASE,
      VIPStatus VARCHAR(50) COLLATE NOCASE, VIPRecord CURRENCY, VIPTotal CURRENCY, VIPUseRecord CURRENCY,
      VIPNoRecord CURRENCY, VIPMoney CURRENCY, VIPTimes CURRENCY, VIPUseTimes CURRENCY, VIPSex VARCHAR(50) COLLATE NOCASE,
      VIPTel VARCHAR(50) COLLATE NOCASE, VIPMobile VARCHAR(50) COLLATE NOCASE, VIPAdress VARCHAR(50) COLLATE NOCASE,
      VIPBirthDate DATETIME, VIPRemark VARCHAR(100) COLLATE NOCASE, Discount CURRENCY, JoinDate DATETIME,
      isXQ BOOLEAN NOT NULL DEFAULT 0, EndDate DATETIME, EFD VARCHAR(50) COLLATE NOCASE))"));
    // Card lookups by number: without an index each one scans the table under a read lock.
    db.exec(QStringLiteral("CREATE INDEX ix_P_VIP_Card ON P_VIP (P_VIP)"));
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPStatus,VIPRecord,VIPTotal,VIPUseRecord,VIPNoRecord,"
        "VIPMoney,VIPTimes,VIPUseTimes,VIPSex,VIPTel,VIPMobile,VIPAdress,VIPBirthDate,VIPRemark,Discount,JoinDate,isXQ,"
        "EndDate,EFD) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime d(QDate(1980, 5, 6), QTime(0, 0));
    for (int i = 0; i < Members; ++i) {
        const QString n = QStringLiteral("V%1").arg(i, 7, 10, QLatin1Char('0'));
        st.reset();
        st.bindAll({n, n, QStringLiteral("会员%1").arg(i), QStringLiteral("储值卡"), QStringLiteral("金卡"), QStringLiteral("正常使用"),
                    Currency::fromUnits(i * 101), Currency::fromUnits(i * 1234), Currency::fromInt(0), Currency::fromUnits(i * 7),
                    Currency::fromUnits(i * 99), Currency::fromInt(10), Currency::fromInt(1), QStringLiteral("男"),
                    QStringLiteral("0571-8888888"), QStringLiteral("13800138000"), QStringLiteral("杭州市西湖区某路1号"), d,
                    QStringLiteral("remark"), Currency::fromUnits(9500), d, i % 2 == 0, d, QStringLiteral("总店")});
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

// The desk's way of reading a whole table in-process: every column into the
// Value the client data set would hold.
std::vector<std::vector<Value>> fetchInProcess(const SqliteDb& db, const QString& sql)
{
    SqliteStatement st = db.prepare(sql);
    std::vector<FieldType> types;
    for (int i = 0; i < st.columnCount(); ++i)
        types.push_back(st.columnInfo(i).type);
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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
    std::printf("memberhub benchmark: an account set with %d members (P_VIP, 25 columns) in a temporary folder;\n"
                "the hub's interpreter serves each client connection on its own thread over loopback TCP.\n\n",
                Members);
    createAccountSet(dbPath);
    WireTestServer server(dir.path(), Key);
    const quint16 port = server.start();
    const QString all = QStringLiteral("select * from P_VIP");

    // 1. Large fetch: in-process SQLite into the same values, then through the hub
    //    into a client data set (connection already open, so the handshake is not counted).
    constexpr int Rounds = 5;
    std::vector<double> inProcRuns, hubRuns;
    for (int round = 0; round < Rounds; ++round) {
        // Both sides: connection open before the clock starts, rows still held when it stops.
        const SqliteDb db(dbPath);
        QElapsedTimer t;
        t.start();
        const auto localRows = fetchInProcess(db, all);
        inProcRuns.push_back(t.nsecsElapsed() / 1e6);
        const std::size_t local = localRows.size();

        auto c = connectTo(port);
        t.restart();
        ClientDataSet ds(*c, QStringLiteral("DPSQL"));
        ds.open(all);
        hubRuns.push_back(t.nsecsElapsed() / 1e6);
        if (ds.recordCount() != Members || int(local) != Members)
            std::printf("row count mismatch: %d / %zu\n", ds.recordCount(), local);
    }
    std::sort(inProcRuns.begin(), inProcRuns.end());
    std::sort(hubRuns.begin(), hubRuns.end());
    const double inProcMs = inProcRuns[Rounds / 2], hubMs = hubRuns[Rounds / 2];
    const double ratio = hubMs / inProcMs;
    std::printf("1. Fetch of all of P_VIP (\"%s\", %d rows x 25 columns), every column read into a Value;\n"
                "   median of %d runs (best in brackets):\n"
                "     in-process SQLite      %8.1f ms (%.1f)  %9.0f rows/s\n"
                "     memberhub, loopback    %8.1f ms (%.1f)  %9.0f rows/s  into a client data set\n"
                "     ratio hub/in-process   %8.2f    goal <= 1.50: %s\n",
                qPrintable(all), Members, Rounds, inProcMs, inProcRuns.front(), Members / inProcMs * 1000, hubMs,
                hubRuns.front(), Members / hubMs * 1000, ratio, ratio <= 1.5 ? "met" : "NOT met");

    // The two halves of the hub's fetch on their own (one thread each in the run above,
    // where the client decodes one block while the server encodes the next).
    {
        TFDServer object(dir.path());
        std::vector<QByteArray> blocks;
        Wire::Writer w(Wire::RowBlockBytes + 65536);
        QElapsedTimer t;
        t.start();
        object.open(w, QStringLiteral("DPSQL"), all, {}, [&](Wire::Writer& full) {
            blocks.push_back(full.take());
            full.buffer().reserve(Wire::RowBlockBytes + 65536);
        });
        blocks.push_back(w.take());
        const double encodeMs = t.nsecsElapsed() / 1e6;
        qsizetype bytes = 0;
        for (const auto& b : blocks)
            bytes += b.size();
        t.restart();
        Wire::RowSet rs;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            Wire::Reader r(blocks[i]);
            Wire::readRowSetBlock(r, &rs, i == 0);
        }
        const double decodeMs = t.nsecsElapsed() / 1e6;
        std::printf("   the halves alone: server encoding %.1f ms (%.1f MB in %zu blocks), client decoding %.1f ms\n\n",
                    encodeMs, bytes / 1e6, blocks.size(), decodeMs);
    }

    // 2. A 10,000-row insert batch (one ApplyUpdates call, one transaction).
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
        const double ms = t.nsecsElapsed() / 1e6;
        std::printf("2. One update batch of 10,000 new members (3 columns each, one transaction, new keys returned):\n"
                    "     %.1f ms, %.0f rows/s, %d failed records\n\n", ms, 10000 / ms * 1000, errors);
    }

    // 3. 32 concurrent clients, each its own connection: per round a small read
    //    (one member by card number) and a one-row update batch (its balance + 1).
    constexpr int Clients = 32, ClientRounds = 50;
    std::vector<std::vector<double>> reads(Clients), writes(Clients);
    std::atomic<int> failures{0};
    std::atomic<int> ready{0};
    QElapsedTimer wall;
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    for (int k = 0; k < Clients; ++k) {
        threads.emplace_back([&, k] {
            bool counted = false;
            try {
                // Connected first (a socket belongs to its thread), then all start together.
                auto conn = connectTo(port);
                RemoteConnection& c = *conn;
                ++ready;
                counted = true;
                while (!go)
                    std::this_thread::yield();
                for (int r = 0; r < ClientRounds; ++r) {
                    const QString card = QStringLiteral("V%1").arg(k * 1000 + r, 7, 10, QLatin1Char('0'));
                    QElapsedTimer t;
                    t.start();
                    ClientDataSet ds(c, QStringLiteral("DPSQL"));
                    ds.open(QStringLiteral("select * from P_VIP where P_VIP = ?"), {Value(card)});
                    reads[k].push_back(t.nsecsElapsed() / 1e6);
                    t.restart();
                    ds.setValue(QStringLiteral("VIPMoney"), Value(ds.asCurrency(QStringLiteral("VIPMoney")) + Currency::fromInt(1)));
                    if (ds.applyUpdates(0) != 0)
                        ++failures;
                    writes[k].push_back(t.nsecsElapsed() / 1e6);
                }
            } catch (const std::exception& e) {
                std::printf("client %d: %s\n", k, e.what());
                ++failures;
                if (!counted)
                    ++ready;
            }
        });
    }
    while (ready < Clients)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    wall.start();
    go = true;
    for (auto& t : threads)
        t.join();
    const double secs = wall.nsecsElapsed() / 1e9;
    std::vector<double> allReads, allWrites, allCalls;
    for (int k = 0; k < Clients; ++k) {
        allReads.insert(allReads.end(), reads[k].begin(), reads[k].end());
        allWrites.insert(allWrites.end(), writes[k].begin(), writes[k].end());
    }
    allCalls = allReads;
    allCalls.insert(allCalls.end(), allWrites.begin(), allWrites.end());
    const Percentiles pc = percentiles(allCalls), pr = percentiles(allReads), pw = percentiles(allWrites);
    SqliteDb check(dbPath);
    std::printf("3. %d concurrent clients x %d rounds of: read one member by card number, then apply a one-row\n"
                "   update batch (balance + 1). Journal mode %s, synchronous FULL (each commit is on disk).\n"
                "     %zu calls in %.2f s: %.0f calls/s, %d failures\n"
                "     all calls     median %7.2f ms   99th percentile %8.2f ms   max %8.2f ms\n"
                "     reads         median %7.2f ms   99th percentile %8.2f ms   max %8.2f ms\n"
                "     update batch  median %7.2f ms   99th percentile %8.2f ms   max %8.2f ms\n",
                Clients, ClientRounds, qPrintable(check.scalar(QStringLiteral("PRAGMA journal_mode")).toString()),
                allCalls.size(), secs, allCalls.size() / secs, failures.load(), pc.p50, pc.p99, pc.max, pr.p50, pr.p99,
                pr.max, pw.p50, pw.p99, pw.max);
    server.stop();
    return 0;
}
