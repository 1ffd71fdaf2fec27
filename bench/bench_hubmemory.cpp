// The memory of memberhub under the largest calls its limits allow: 64 desks
// holding the key, each sending one kind of large call over and over for a
// while (a 16 MiB call body; a row of four 16 MB values; a master-detail
// result built in one 64 MiB block; a large row set read slowly; a sort of
// large values; command texts as long as a call or a statement may be, each
// one new; update batches of null cells in both forms, which decode to many
// times their size), with a few desks doing their ordinary card lookups beside them. The desks run in a child process, so the peak resident memory this
// process prints is the hub's alone. Prints figures; it is not a test.
//
//   bench_hubmemory [seconds]
//   MEMBER_PROBE_KIND=n: every heavy desk sends kind n; MEMBER_PROBE_DESKS=m:
//   only m heavy desks (the 8 or 16 batches at once, say).
#include "BenchHubSupport.h"
#include "BenchWireClient.h"
#include "JetSql.h"
#include "MemoryBudget.h"
#include "NullBatches.h"
#include "SqliteDb.h"
#include "Template.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QByteArray Key = "bench-memory-key-0123456789abcdef0123456789abcdef0123456789ab";
constexpr int Desks = 64;
constexpr int BigRows = 320;
constexpr int BigRowBytes = 256 * 1024;

void buildSet(const QString& path)
{
    Schema::buildTemplate(path);
    SqliteDb db(path);
    db.exec(QStringLiteral("CREATE TABLE Big (x INTEGER PRIMARY KEY, t TEXT)"));
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral("INSERT INTO Big (x, t) VALUES (?, ?)"));
    for (int i = 1; i <= BigRows; ++i) {
        st.reset();
        st.bindAll({Value(std::int64_t(i)), Value(QString(BigRowBytes, QChar(u'a' + i % 26)))});
        st.step();
    }
    SqliteStatement vip = db.prepare(QStringLiteral("INSERT INTO P_VIP (P_VIP, VIPName) VALUES (?, ?)"));
    for (int i = 0; i < 1000; ++i) {
        vip.reset();
        vip.bindAll({Value(QStringLiteral("M%1").arg(i)), Value(QStringLiteral("会员%1").arg(i))});
        vip.step();
    }
    tx.commit();
}

enum Kind { LargeBody, LargeValues, OneBlock, SlowReader, Sort, LargeText, CompactBatch, NamedBatch, Lookup, Kinds };
const char* const KindNames[Kinds] = {
    "16 MiB call body (select Len(?))",
    "a row of four 16 MB values",
    "DSPXF: one block up to the 64 MiB cap",
    "80 MB row set read slowly",
    "sort of 80 MB of text",
    "new 16 MiB texts / token-limit lists",
    "compact batch: 4,096 columns x 682 nulls",
    "named batch: 16 MiB of null changes",
    "card lookups (ordinary desks)",
};

// MEMBER_PROBE_KIND=n: the 60 heavy desks all send kind n (to see what each costs).
Kind kindOf(int desk)
{
    static const int only = qEnvironmentVariableIsSet("MEMBER_PROBE_KIND") ? qEnvironmentVariableIntValue("MEMBER_PROBE_KIND") : -1;
    static const int heavy = qEnvironmentVariableIsSet("MEMBER_PROBE_DESKS") ? qEnvironmentVariableIntValue("MEMBER_PROBE_DESKS") : 60;
    if (desk >= 60)
        return Lookup;
    if (desk >= heavy)
        return Kinds;
    return only >= 0 && only < Lookup ? Kind(only) : Kind(desk % Lookup);
}

QByteArray statement(const QString& provider, const QString& sql, const QByteArray& textParam = {})
{
    Wire::Writer w;
    w.string(provider);
    w.string(sql);
    if (textParam.isNull()) {
        w.u32(0);
    } else {
        w.u32(1);
        w.u8(Wire::TagText);
        w.bytes(textParam);
    }
    return w.take();
}

// ApplyUpdates of inserts whose every cell is NULL, as large as the caps
// allow: the compact form 4,096 columns by 682 records (2.8 MB), the named
// form records of 4,096 distinct columns up to the call cap.
QByteArray nullBatch(bool compact)
{
    constexpr int Columns = 4096;
    const int records = compact ? 682 : int((Wire::MaxCallPayload - 4096) / (6 + Columns * 11));
    return nullBatchPayload(compact, QStringLiteral("Big"), Columns, records);
}

struct Tally {
    std::atomic<int> ok{0}, error{0}, refused{0}, broken{0};
};

// One call of the desk's kind; the status of its answer (Refused closes the connection).
Wire::Status runOnce(BenchWireClient& c, Kind k, int n, std::string* message)
{
    static const QByteArray body(int(Wire::MaxCallPayload) - 4096, 'x');
    switch (k) {
    case LargeBody:
        c.send(Wire::Action::Execute, statement(QStringLiteral("DPSQL"), QStringLiteral("select Len(?)"), body));
        break;
    case LargeValues:
        c.send(Wire::Action::Open, statement(QStringLiteral("DPSQL"),
                                             QStringLiteral("select space(16000000) as a, space(16000000) as b, "
                                                            "space(16000000) as c, space(16000000) as d")));
        break;
    case OneBlock:
        c.send(Wire::Action::Open, statement(QStringLiteral("DSPXF"), QStringLiteral("select t, x as BNo from Big")));
        break;
    case SlowReader:
        c.send(Wire::Action::Open, statement(QStringLiteral("DPSQL"), QStringLiteral("select * from Big")));
        break;
    case Sort:
        c.send(Wire::Action::Open,
               statement(QStringLiteral("DPSQL"), QStringLiteral("select t & x as s from Big order by 1 desc")));
        break;
    case LargeText: {
        // Never the same text twice: nothing of it can be found kept.
        static std::atomic<int> serial{0};
        const QString tag = QString::number(serial++);
        if (n % 2 == 0) {
            const qsizetype fill = qsizetype(Wire::MaxCallPayload) - 4096 - 64;
            c.send(Wire::Action::Open, statement(QStringLiteral("DPSQL"),
                                                 QStringLiteral("select Len('") + tag + QString(fill, u'x')
                                                     + QStringLiteral("') as n")));
        } else {
            QStringList items(JetSql::MaxTokens / 2 - 32, QStringLiteral("'abcdefgh'"));
            items[0] = u'\'' + tag + u'\'';
            c.send(Wire::Action::Open, statement(QStringLiteral("DPSQL"), QStringLiteral("select count(*) as n from P_VIP where VIPName in (")
                                                                              + items.join(u',') + u')'));
        }
        break;
    }
    case CompactBatch:
    case NamedBatch: {
        static const QByteArray compact = nullBatch(true);
        static const QByteArray named = nullBatch(false);
        c.send(Wire::Action::ApplyUpdates, k == CompactBatch ? compact : named);
        break;
    }
    case Lookup:
    case Kinds:
        c.send(Wire::Action::Open, statement(QStringLiteral("DPSQL"),
                                             QStringLiteral("select * from P_VIP where P_VIP = 'M%1'").arg(n % 1000)));
        break;
    }
    for (;;) {
        const std::vector<char>& b = c.nextBlock();
        const auto status = Wire::Status(std::uint8_t(b.at(0)));
        if (status != Wire::Status::Ok) {
            *message = BenchWireClient::message(b);
            return status;
        }
        if (k == SlowReader)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // A row-set block ends with its tail byte: 2 = more blocks follow.
        if (k == LargeBody || k == CompactBatch || k == NamedBatch || b.back() != 2)
            return status;
    }
}

int runDesks(quint16 port, int seconds)
{
    Tally tally[Kinds];
    std::mutex printing, connecting;
    std::vector<std::string> firstMessage(Kinds);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int d = 0; d < Desks; ++d) {
        threads.emplace_back([&, d] {
            const Kind k = kindOf(d);
            if (k == Kinds)
                return;
            std::unique_ptr<BenchWireClient> c;
            for (int n = 0; std::chrono::steady_clock::now() < until; ++n) {
                try {
                    if (!c) {
                        const std::lock_guard lock(connecting);
                        c = std::make_unique<BenchWireClient>(port, Key);
                    }
                    std::string message;
                    const Wire::Status s = runOnce(*c, k, n, &message);
                    if (s == Wire::Status::Ok) {
                        ++tally[k].ok;
                    } else {
                        ++(s == Wire::Status::Refused ? tally[k].refused : tally[k].error);
                        const std::lock_guard lock(printing);
                        if (firstMessage[k].empty())
                            firstMessage[k] = message;
                    }
                    if (s == Wire::Status::Refused)
                        c.reset();
                } catch (const std::exception&) {
                    ++tally[k].broken;
                    c.reset();
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    std::printf("   (closed: the server closed the connection under a large call it refused, while it was being sent)\n");
    for (int k = 0; k < Kinds; ++k)
        std::printf("     %-40s ok %5d  error %5d  refused %5d  closed %4d  %s\n", KindNames[k], tally[k].ok.load(),
                    tally[k].error.load(), tally[k].refused.load(), tally[k].broken.load(),
                    firstMessage[k].empty() ? "" : ("(" + firstMessage[k] + ")").c_str());
    return tally[Lookup].error + tally[Lookup].refused + tally[Lookup].broken > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--desks") == 0)
        return runDesks(quint16(std::atoi(argv[2])), std::atoi(argv[3]));
    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_hubmemory [seconds]\n");
        return 2;
    }
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath(QStringLiteral("Data")));
    buildSet(dir.filePath(QStringLiteral("Data/QXData.db")));
    HubThread hub(dir.path(), Key);
    const quint16 port = hub.startAndWait();
    const long before = vmRssKb();
    std::printf("memberhub under the largest calls: %d desks holding the key for %d s (desks in a child process);\n"
                "the process's memory budget (MemoryBytes) %lld MiB\n",
                Desks, seconds, static_cast<long long>(MemoryBudget::limit() / (1024 * 1024)));
    std::fflush(stdout);
    QProcess desks;
    desks.setProcessChannelMode(QProcess::ForwardedChannels);
    desks.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--desks"), QString::number(port), QString::number(seconds)});
    // The hub's threads serve while this one waits.
    desks.waitForFinished(-1);
    const long peak = procStatusKb("VmHWM:");
    std::printf("   resident before the desks %.0f MiB; peak resident memory of the hub %.0f MiB  goal < 1024 MiB: %s\n",
                before / 1024.0, peak / 1024.0, peak < 1024 * 1024 ? "met" : "NOT met");
    std::printf("   (ordinary desks' lookups all answered: %s)\n", desks.exitCode() == 0 ? "yes" : "NO");
    return 0;
}
