// The member list and batch card creation at the front desk, through the
// hub's listener on 127.0.0.1 (memberhub's listener in a process of its own,
// so this process's memory is the desk's), over an account set of 100,000
// members:
//  1. a run of 10,000 stored-value cards with an initial balance: numbers
//     generated and checked in bulk, bill numbers, one save transaction;
//     beside it the same 10,000 cards and movements inserted in-process;
//  2. the member list (module 2005's window) opening on every member: time,
//     the desk's resident memory for the rows and the process's peak
//     (VmHWM); beside it the same rows read in-process from SQLite into a
//     plain list of strings.
// Prints figures; it is not a test.
//
//   bench_members [members] [cards]
#include "members/FrmBaseVIPList.h"
#include "members/VIPCardBatch.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "ListGrid.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "BenchHubSupport.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPixmap>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The process's peak resident size in KiB (VmHWM), and its reset to the
// current size (Linux: clear_refs 5), so a section's peak is its own.
long peakRssKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Bytes the desk's thread holds on the main heap (the hub's threads use arenas of their own).
std::size_t heapInUseKb()
{
    const struct mallinfo2 mi = mallinfo2();
    return (mi.uordblks + mi.hblkhd) / 1024;
}

class Steps {
public:
    Steps() : m_base(vmRssKb()) { m_t.start(); }
    double report(const char* step)
    {
        const long rss = vmRssKb();
        const double ms = double(m_t.nsecsElapsed()) / 1e6;
        std::printf("  %-52s %9.1f ms   VmRSS %8ld kB  (%+ld kB)\n", step, ms, rss, rss - m_base);
        m_t.restart();
        return ms;
    }
    void rebase() { m_base = vmRssKb(); m_t.restart(); }

private:
    QElapsedTimer m_t;
    long m_base;
};

const char* const Family[] = {"张", "李", "王", "赵", "陈", "刘", "杨", "黄", "周", "吴", "阿", "孙"};
const char* const Given[] = {"伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "洋", "艳"};
const char* const Kinds[] = {"储值卡", "计次卡", "包年卡", "积分卡", "折扣卡"};
const char* const Classes[] = {"普通会员", "银卡会员", "金卡会员"};

// Members with every design column filled as a shop fills them.
void addMembers(const QString& path, int rows)
{
    SqliteDb db(path);
    SqliteTransaction tx(db);
    SqliteStatement st = db.prepare(QStringLiteral(
        "INSERT INTO P_VIP (P_VIP,P_Code,VIPName,VIPType,VIPClass,VIPPWD,VIPStatus,VIPRecord,VIPTotal,VIPUseRecord,"
        "VIPNoRecord,VIPMoney,VIPTimes,VIPUseTimes,VIPUpgrad,VIPSex,VIPTel,VIPMobile,VIPAdress,VIPCardType,VIPCardNo,"
        "VIPBirthDate,VIPWork,VIPRemark,Discount,JoinDate,isXQ,EndDate,EFD) "
        "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    const QDateTime joined(QDate(2020, 1, 1), QTime(9, 0));
    for (int i = 0; i < rows; ++i) {
        const QString card = QStringLiteral("VIP%1").arg(i, 6, 10, QLatin1Char('0'));
        const QString name = QString::fromUtf8(Family[(i * 7) % 12]) + QString::fromUtf8(Given[(i * 13) % 10])
            + QString::fromUtf8(Given[(i / 10) % 10]);
        st.reset();
        st.bindAll({card, QStringLiteral("C%1").arg(i * 7919), name, QString::fromUtf8(Kinds[i % 5]),
                    QString::fromUtf8(Classes[i % 3]), QStringLiteral("pbkdf2$%1").arg(i, 40, 16, QLatin1Char('0')),
                    QStringLiteral("正常使用"), Currency::fromInt(i % 500), Currency::fromUnits(std::int64_t(i) * 1234),
                    Currency::fromInt(0), Currency::fromInt(i % 500), Currency::fromUnits((i * 7919) % 2000000),
                    Currency::fromInt(10), Currency::fromInt(1), QStringLiteral("不升级"),
                    i % 2 ? QStringLiteral("男") : QStringLiteral("女"), QStringLiteral("0571-8%1").arg(i % 10000000, 7, 10, QLatin1Char('0')),
                    QStringLiteral("138%1").arg(i, 8, 10, QLatin1Char('0')),
                    QStringLiteral("杭州市西湖区文三路%1号").arg(i % 900), QStringLiteral("身份证"),
                    QStringLiteral("3301%1").arg(std::int64_t(i) * 9973, 14, 10, QLatin1Char('0')),
                    QDate(1960 + i % 45, 1 + i % 12, 1 + i % 28), i % 7 ? QString() : QStringLiteral("某某公司"),
                    i % 11 ? QString() : QStringLiteral("老顾客"), Currency::fromUnits(9500), joined.addSecs(i * 600),
                    i % 2 == 0, QDate(2030, 12, 31), i % 4 ? QStringLiteral("总店") : QStringLiteral("分店一")});
        st.step();
    }
    tx.commit();
}

const QByteArray BenchKey = QByteArrayLiteral("bench-members-connection-key-0123456789abcdef");

void benchCardRun(const QString& dataFile, int cards)
{
    std::printf("\n1. A run of %d stored-value cards with 50.00 each (prefix \"N\", start 000001, avoiding 4 and 7)\n", cards);
    Steps steps;
    VIPCardBatch::Numbering n;
    n.prefix = QStringLiteral("N");
    n.start = QStringLiteral("000001");
    n.count = cards;
    n.skip = true;
    const auto g = VIPCardBatch::generate(n, [](const QStringList& c) {
        return VIPCardBatch::usedOnServer(DM().SocketCon, c);
    });
    double total = steps.report("numbers generated, used ones looked up in bulk");
    ClientDataSet tcd(DM().SocketCon, QStringLiteral("DPSQL1"));
    tcd.open(TFrmBaseVIP::BaseQuery() + QStringLiteral(" where 1<>1"));
    VIPCardBatch::CardSettings s;
    s.kind = QStringLiteral("储值卡");
    s.vipClass = QStringLiteral("普通会员");
    s.money = Currency::fromInt(50);
    s.branch = QStringLiteral("总店");
    VIPCardBatch::appendCards(tcd, g.numbers, s);
    total += steps.report("rows appended to the window's data set");
    const auto r = VIPCardBatch::save(DM().SocketCon, tcd, QStringLiteral("bench"), [](int k) {
            return golPub().GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), k);
        });
    total += steps.report("bill numbers + one save transaction");
    std::printf("  %-52s %9.1f ms   %s: %d cards, %d movements\n", "whole run (target under 5,000 ms)", total,
                r.saved ? "saved" : "NOT SAVED", r.cards, r.movements);

    // The same rows inserted in-process in one transaction.
    steps.rebase();
    {
        SqliteDb db(dataFile);
        SqliteTransaction tx(db);
        SqliteStatement card = db.prepare(QStringLiteral(
            "INSERT INTO P_VIP (P_VIP,VIPType,VIPClass,VIPMoney,VIPTimes,Discount,VIPStatus,VIPUpgrad,EFD,isXQ) "
            "VALUES (?,?,?,?,?,?,?,?,?,?)"));
        SqliteStatement money = db.prepare(QStringLiteral(
            "INSERT INTO P_VIPMoney (PYID,P_Date,PAut_ID,P_VIP,VIPMoney,Operator,EFD,PRemark,P_Money,SJMoney) "
            "VALUES (?,?,?,?,?,?,?,?,?,?)"));
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < cards; ++i) {
            const QString no = QStringLiteral("P%1").arg(i, 6, 10, QLatin1Char('0'));
            card.reset();
            card.bindAll({no, s.kind, s.vipClass, s.money, s.times, s.discount, QStringLiteral("正常使用"),
                          QStringLiteral("不升级"), s.branch, false});
            card.step();
            money.reset();
            money.bindAll({QStringLiteral("X%1").arg(i), now, 0, no, Currency(), QStringLiteral("bench"), s.branch,
                           QStringLiteral("制卡初始金额"), s.money, s.money});
            money.step();
        }
        tx.commit();
    }
    steps.report("in-process: the same inserts in one SQLite transaction");
}

void benchList(const QString& dataFile, int members)
{
    std::printf("\n2. The member list opening on %d members (all but the password column, 33 columns)\n", members);
    malloc_trim(0);
    const long heapBefore = long(heapInUseKb());
    resetPeakRss();
    Steps steps;
    {
        TFrmBaseVIP w;
        w.resize(1200, 700);
        w.show();
        QPixmap frame = w.grab();
        const double ms = steps.report("window shown: rows fetched, layout, tree, panel");
        std::printf("  %-52s %9.1f ms   %d rows (target under 1,000 ms and 120 MB)\n", "member list open", ms,
                    w.Grid->model()->rowCount());
        std::printf("  %-52s %9s      VmRSS %8ld kB, peak (VmHWM) %ld kB  (target: both under 120 MB)\n",
                    "the whole process with the list open", "", vmRssKb(), peakRssKb());
        std::printf("  %-52s %9s      heap  %8zu kB  (%+ld kB)\n", "desk heap in use for the open list", "",
                    heapInUseKb(), long(heapInUseKb()) - heapBefore);
        w.close();
    }
    malloc_trim(0);
    steps.rebase();
    {
        ClientDataSet ds(DM().SocketCon, QStringLiteral("PBBL"));
        ds.open(QStringLiteral("select * from P_VIP"));
        steps.report("for comparison: \"select * from P_VIP\" fetched whole");
    }
    malloc_trim(0);
    steps.rebase();
    {
        SqliteDb db(dataFile);
        SqliteStatement st = db.prepare(TFrmBaseVIP::BaseQuery());
        std::vector<QStringList> rows;
        rows.reserve(std::size_t(members));
        while (st.step()) {
            QStringList r;
            for (int i = 0; i < 34; ++i)
                r << st.value(i).toString();
            rows.push_back(std::move(r));
        }
        steps.report("in-process: the same rows as text from SQLite");
    }
}

// memberhub in a process of its own over a new account set of `members`
// members in `folder`, so that the figures of this process are the desk's
// alone. Forked before this process starts any thread; the child serves
// until it is killed and never runs the parent's destructors.
pid_t startHubProcess(const QString& folder, int members, int argc, char** argv, quint16& port)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("no pipe");
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("no fork");
    if (pid == 0) {
        ::close(fds[0]);
        quint16 served = 0;
        try {
            QCoreApplication app(argc, argv);
            const QString dataFile = folder + QStringLiteral("/Data/QXData.db");
            Schema::buildTemplate(dataFile);
            addMembers(dataFile, members);
            TSocketDispatcher dispatcher(interpreterSessionFactory(folder, BenchKey));
            dispatcher.setPort(0);
            dispatcher.open(QHostAddress::LocalHost);
            served = dispatcher.port();
            if (write(fds[1], &served, sizeof served) == sizeof served)
                app.exec();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "memberhub: %s\n", e.what());
        }
        if (!served)
            (void)!write(fds[1], &served, sizeof served);
        _exit(1);
    }
    ::close(fds[1]);
    port = 0;
    const bool read_ = read(fds[0], &port, sizeof port) == sizeof port;
    ::close(fds[0]);
    if (!read_ || port == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        throw std::runtime_error("memberhub did not start");
    }
    return pid;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 10000;
    QTemporaryDir hubDir, deskDir;
    QDir(hubDir.path()).mkpath(QStringLiteral("Data"));
    quint16 port = 0;
    pid_t hub = -1;
    try {
        hub = startHubProcess(hubDir.path(), members, argc, argv, port);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_members: %s\n", e.what());
        return 1;
    }
    struct StopHub {
        pid_t pid;
        ~StopHub()
        {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    } stopHub{hub};
    QApplication app(argc, argv);
    try {
        QDir(deskDir.path()).mkpath(QStringLiteral("Report"));
        QDir(deskDir.path()).mkpath(QStringLiteral("tmp"));
        const QString dataFile = hubDir.filePath(QStringLiteral("Data/QXData.db"));
        Schema::buildDitDb(deskDir.filePath(QStringLiteral("Report/dit.mdb")));
        Schema::buildTempDb(deskDir.filePath(QStringLiteral("tmp/Temp.db")));
        golPub().AppDir = deskDir.path();
        golPub().setMessageSink([](const QString& text, bool) {
            std::printf("  message: %s\n", qPrintable(text));
            return false;
        });
        RemoteConnection& con = DM().SocketCon;
        con.setHost(QStringLiteral("127.0.0.1"));
        con.setPort(port);
        con.setKey(BenchKey);
        con.open();
        DM().OpenDitCon(deskDir.path());
        std::printf("member benchmark: %d members, a run of %d cards; memberhub in a process of its own (pid %d);\n"
                    "times per step, this process's resident memory after it (and its growth since the section started)\n",
                    members, cards, int(hub));
        benchList(dataFile, members);
        benchCardRun(dataFile, cards);
        con.close();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_members: %s\n", e.what());
        return 1;
    }
    ReleaseDM();
    return 0;
}
