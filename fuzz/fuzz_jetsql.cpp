// Fuzz target: the Jet SQL translator. Any text must either translate or
// fail with JetSqlError, within bounded stack and within a second of
// processor time (a text that takes longer aborts the run); what translates
// is handed to SQLite, which may refuse it but must not be harmed by it.
#include "JetSql.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sqlite3.h>

namespace {

constexpr double SecondsPerInput = 1.0;

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

sqlite3* database()
{
    static sqlite3* db = [] {
        sqlite3* d = nullptr;
        sqlite3_open(":memory:", &d);
        // As every connection of the system: a double-quoted name is never a text.
        sqlite3_db_config(d, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
        sqlite3_db_config(d, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
        JetSql::registerFunctions(d);
        sqlite3_exec(d,
                     "CREATE TABLE P_VIP (Aut_ID INTEGER PRIMARY KEY, P_VIP TEXT, VIPName TEXT, VIPMoney REAL, "
                     "EndDate TEXT, isXQ INTEGER);"
                     "CREATE TABLE D_XFMaster (Aut_ID INTEGER PRIMARY KEY, BNo TEXT, P_VIP TEXT, XFMoney REAL);",
                     nullptr, nullptr, nullptr);
        return d;
    }();
    return db;
}

void tooSlow(const QByteArray& input, double seconds)
{
    std::fprintf(stderr, "fuzz_jetsql: an input of %lld bytes took %.2f s of processor time (at most %.1f s): %s\n",
                 static_cast<long long>(input.size()), seconds, SecondsPerInput, input.left(200).toHex().constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(input);
    const double start = cpuSeconds();
    // Asked as a server asks it; it never stops the work, only watches it.
    JetSql::Work work;
    work.stopped = [&] {
        if (cpuSeconds() - start > SecondsPerInput)
            tooSlow(input, cpuSeconds() - start);
        return false;
    };
    QString sql;
    try {
        sql = JetSql::translate(text, work);
    } catch (const JetSqlError&) {
    }
    if (cpuSeconds() - start > SecondsPerInput)
        tooSlow(input, cpuSeconds() - start);
    if (!sql.isEmpty()) {
        const QByteArray utf8 = sql.toUtf8();
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(database(), utf8.constData(), int(utf8.size()), &st, nullptr);
        sqlite3_finalize(st);
    }
    return 0;
}

QList<QByteArray> fuzzSeeds()
{
    QList<QByteArray> seeds = {
        "select top 1 * from S_Sys order by Aut_ID",
        "Select * from P_VIP where isXQ=true and EndDate<#2024-03-05# and VIPStatus='正常使用'",
        "select P_VIP & '-' & VIPName, iif(VIPMoney > 0, 'a', 'b') as x from P_VIP where VIPName like '[a-c]%'",
        "select Sum(XFMoney) as s, P_VIP from D_XFMaster group by P_VIP having Sum(XFMoney) > 10 order by 1 desc",
        "select * from P_VIP where P_VIP in (select P_VIP from D_XFMaster where XFMoney between 1 and 2)",
        "update P_VIP set VIPMoney = VIPMoney + 10, VIPName = VIPName & '!' where Aut_ID = ?",
        "insert into P_VIP (P_VIP, EndDate, isXQ) values ('C005', #12/31/2024#, true)",
        "delete * from P_VIP where not isXQ = false or VIPMoney \\ 2 Mod 3 ^ 2 / 4 = -5",
        "select a.P_VIP from P_VIP a inner join (D_XFMaster b left join P_VIP c on b.P_VIP = c.P_VIP) on a.P_VIP = b.P_VIP",
        "select DateAdd('d', 1, Now()), Format(VIPMoney, '0.00'), Nz(VIPName, ''), Switch(1, 2, 3, 4) from P_VIP",
    };
    // Long ones: chains, nesting and lists near the bounds.
    auto chain = [](const QByteArray& head, const QByteArray& item, const QByteArray& sep, int n) {
        QByteArray s = head;
        for (int k = 0; k < n; ++k)
            s += (k ? sep : QByteArray()) + item;
        return s;
    };
    seeds << chain("select 1 from P_VIP where ", "VIPName = 'a'", " or ", 2000);
    seeds << chain("select ", "1", "+", 5000);
    seeds << chain("select ", "'a'", "&", 20000);
    seeds << chain("select 1 from P_VIP where Aut_ID in (", "1", ",", 20000) + ")";
    seeds << "select " + QByteArray(300, '(') + "1" + QByteArray(300, ')');
    seeds << "select " + QByteArray("not ").repeated(300) + "1";
    return seeds;
}
