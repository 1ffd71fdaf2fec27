// Figures of the hub's wire: a large fetch over loopback TCP against the same
// query in-process, a 10,000-row batch, and 32 concurrent clients.
#include "ClientDataSet.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "WireTestServer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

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
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    const QString dbPath = dir.filePath(QStringLiteral("Data/QXData.db"));
    std::printf("filling %d members...\n", Members);
    createAccountSet(dbPath);
    WireTestServer server(dir.path(), Key);
    const quint16 port = server.start();
    const QString all = QStringLiteral("select * from P_VIP");

    // 1. Large fetch: in-process SQLite into typed values, then through the hub.
    double inProcMs = 1e18, hubMs = 1e18;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        SqliteDb db(dbPath);
        SqliteStatement st = db.prepare(all);
        std::vector<FieldType> types;
        for (int i = 0; i < st.columnCount(); ++i)
            types.push_back(st.columnInfo(i).type);
        std::vector<std::vector<Value>> rows;
        rows.reserve(Members);
        while (st.step()) {
            std::vector<Value> row;
            row.reserve(types.size());
            for (int i = 0; i < int(types.size()); ++i)
                row.push_back(st.value(i, types[i]));
            rows.push_back(std::move(row));
        }
        inProcMs = std::min(inProcMs, t.nsecsElapsed() / 1e6);

        auto c = connectTo(port);
        t.restart();
        ClientDataSet ds(*c, QStringLiteral("DPSQL"));
        ds.open(all);
        hubMs = std::min(hubMs, t.nsecsElapsed() / 1e6);
        if (ds.recordCount() != Members || int(rows.size()) != Members)
            std::printf("row count mismatch: %d / %zu\n", ds.recordCount(), rows.size());
    }
    std::printf("fetch %d rows x 25 columns: in-process %.1f ms, hub over loopback %.1f ms, ratio %.2f\n", Members,
                inProcMs, hubMs, hubMs / inProcMs);

    // 2. A 10,000-row insert batch.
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
        std::printf("apply a 10,000-row insert batch: %.1f ms (%d errors)\n", t.nsecsElapsed() / 1e6, errors);
    }

    // 3. 32 concurrent clients: a small read and a one-row update batch each round.
    constexpr int Clients = 32, Rounds = 50;
    std::vector<std::vector<double>> latencies(Clients);
    std::atomic<int> failures{0};
    QElapsedTimer wall;
    wall.start();
    std::vector<std::thread> threads;
    for (int k = 0; k < Clients; ++k) {
        threads.emplace_back([&, k] {
            try {
                auto c = connectTo(port);
                for (int r = 0; r < Rounds; ++r) {
                    const QString card = QStringLiteral("V%1").arg(k * 1000 + r, 7, 10, QLatin1Char('0'));
                    QElapsedTimer t;
                    t.start();
                    ClientDataSet ds(*c, QStringLiteral("DPSQL"));
                    ds.open(QStringLiteral("select * from P_VIP where P_VIP = ?"), {Value(card)});
                    latencies[k].push_back(t.nsecsElapsed() / 1e6);
                    t.restart();
                    ds.setValue(QStringLiteral("VIPMoney"), Value(ds.asCurrency(QStringLiteral("VIPMoney")) + Currency::fromInt(1)));
                    if (ds.applyUpdates(0) != 0)
                        ++failures;
                    latencies[k].push_back(t.nsecsElapsed() / 1e6);
                }
            } catch (const std::exception& e) {
                std::printf("client %d: %s\n", k, e.what());
                ++failures;
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const double secs = wall.nsecsElapsed() / 1e9;
    std::vector<double> allLat;
    for (const auto& l : latencies)
        allLat.insert(allLat.end(), l.begin(), l.end());
    std::sort(allLat.begin(), allLat.end());
    const double p99 = allLat.empty() ? 0 : allLat[std::min(allLat.size() - 1, allLat.size() * 99 / 100)];
    const double p50 = allLat.empty() ? 0 : allLat[allLat.size() / 2];
    std::printf("%d concurrent clients, %zu calls in %.2f s: %.0f calls/s, median %.2f ms, 99th percentile %.2f ms, %d failures\n",
                Clients, allLat.size(), secs, allLat.size() / secs, p50, p99, failures.load());
    server.stop();
    return 0;
}
