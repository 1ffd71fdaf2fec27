// The member list and batch card creation at the front desk, over an account
// set of 100,000 members served by memberhub's listener in a process of its
// own (so this process's memory is the desk's alone). The desk is composed as
// memberdesk starts: its own main window, the background page, the login
// typed into the login window, the module dispatch.
//  1. the member list (module 2005, its tool button) opening on every member:
//     the first page painted, all rows in, the longest stall of the window
//     while they came, and the process's peak resident size (VmHWM) since
//     it started; beside it a plain C client's fetch of the same rows over
//     the same wire (before and after the desk's), in rounds that alternate
//     with it (the list closed and opened again each round);
//  2. a run of 10,000 stored-value cards with an initial balance: numbers
//     generated and checked in bulk, bill numbers, one save transaction;
//     beside it the same 10,000 cards and movements inserted in-process.
// Prints figures; it is not a test.
//
//   bench_members [members] [cards] [rounds of the list]
#include "members/FrmBaseVIPList.h"
#include "members/VIPCardBatch.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "DeskApplication.h"
#include "DeskStartup.h"
#include "FrmMain.h"
#include "ListGrid.h"
#include "NetSettings.h"
#include "ProgramFolder.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SqliteDb.h"
#include "Template.h"
#include "BenchHubSupport.h"
#include "BenchWireClient.h"
#include "DeskComposition.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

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
    std::printf("\n2. A run of %d stored-value cards with 50.00 each (prefix \"N\", start 000001, avoiding 4 and 7)\n", cards);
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

// The plain C client's fetch of the list's rows: one Open call, every
// value of every block read into a checksum.
double anchorFetchMs(quint16 port, std::uint64_t* rows)
{
    BenchWireClient c(port, BenchKey);
    Wire::Writer create;
    create.string(QStringLiteral("RuvServer.FDServer"));
    create.string(QStringLiteral("{6E3A1C52-58F4-4C1B-9B0F-6D2B7A4E1F11}"));
    c.call(Wire::Action::CreateObject, create.buffer());
    QElapsedTimer t;
    t.start();
    Wire::Writer open;
    open.string(QStringLiteral("PBBL"));
    open.string(TFrmBaseVIP::BaseQuery());
    Wire::writeParams(open, {});
    c.send(Wire::Action::Open, open.buffer());
    WireRowChecksum check;
    *rows = check.readAll(c);
    return double(t.nsecsElapsed()) / 1e6;
}

// Types into the login window as an operator does, when it shows.
class LoginTyper : public QObject {
public:
    LoginTyper() { qApp->installEventFilter(this); }
    ~LoginTyper() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* d = qobject_cast<QDialog*>(o);
        if (e->type() != QEvent::Show || !d || !d->isModal() || !d->inherits("TFrmBaseLogin"))
            return false;
        QTimer::singleShot(0, d, [d] {
            QApplication::setActiveWindow(d);
            (void)QTest::qWaitForWindowActive(d);
            typeLogin();
        });
        return false;
    }
};

// When the list's grid first painted rows, and the longest time the window
// went without handling an event while the rows came.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(const QElapsedTimer& clock) : m_clock(clock) { qApp->installEventFilter(this); }
    ~PaintWatch() override { qApp->removeEventFilter(this); }
    double firstPaintMs = -1;
    int rowsAtFirstPaint = 0;
    double longestStallMs = 0;

protected:
    bool eventFilter(QObject* o, QEvent* e) override
    {
        const double now = double(m_clock.nsecsElapsed()) / 1e6;
        if (m_last >= 0)
            longestStallMs = std::max(longestStallMs, now - m_last);
        m_last = now;
        // The paint itself is done by the time the next event comes.
        if (m_painting && firstPaintMs < 0)
            firstPaintMs = now;
        if (e->type() == QEvent::Paint && !m_painting && o->parent()) {
            if (auto* view = qobject_cast<ListGridView*>(o->parent()); view && view->viewport() == o && view->model()
                && view->model()->rowCount() > 0 && view->window()->isVisible()) {
                m_painting = true;
                rowsAtFirstPaint = view->model()->rowCount();
            }
        }
        return false;
    }

private:
    const QElapsedTimer& m_clock;
    double m_last = -1;
    bool m_painting = false;
};

// One opening of the list from its tool button: from the click to the last
// row, then one "刷新" (the same rows fetched again into the open window,
// its first page shown again at once) from the click to the last row.
struct ListOpening {
    double allInMs = -1;
    double refreshMs = -1;
    double firstPaintMs = -1;
    int rowsAtFirstPaint = 0;
    double longestStallMs = 0;
    int rows = 0;
    QString balances;
    long rss = 0;
    long peak = 0;
};

double waitLoaded(TFrmBaseList* list, const QElapsedTimer& clock)
{
    double ms = double(clock.nsecsElapsed()) / 1e6;
    if (list->Loading()) {
        QEventLoop loop;
        QObject::connect(list, &TFrmBaseList::listLoaded, &loop, [&] {
            ms = double(clock.nsecsElapsed()) / 1e6;
            loop.quit();
        });
        loop.exec();
    }
    return ms;
}

ListOpening openList(TFrmMain& main, QToolButton* button)
{
    ListOpening o;
    QElapsedTimer clock;
    PaintWatch watch(clock);
    clock.start();
    QTest::mouseClick(button, Qt::LeftButton);
    QMdiSubWindow* sub = main.mdiArea()->activeSubWindow();
    auto* list = sub ? qobject_cast<TFrmBaseVIP*>(sub->widget()) : nullptr;
    if (!list)
        throw std::runtime_error("the member list did not open");
    o.allInMs = waitLoaded(list, clock);
    // The first paint may still be due when the rows came in one go.
    while (watch.firstPaintMs < 0 && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    o.firstPaintMs = watch.firstPaintMs;
    o.rowsAtFirstPaint = watch.rowsAtFirstPaint;
    o.longestStallMs = watch.longestStallMs;
    o.peak = peakRssKb();
    o.rss = vmRssKb();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(list->btnRefresh, Qt::LeftButton);
    o.refreshMs = waitLoaded(list, t);
    GridModel* model = list->Grid->model();
    o.rows = model->rowCount();
    o.balances = model->footerText(model->columnOfField(QStringLiteral("VIPMoney")));
    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    return o;
}

struct Spread {
    std::vector<double> v;
    void add(double x) { v.push_back(x); }
    double median() const
    {
        std::vector<double> s = v;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
    double min() const { return *std::min_element(v.begin(), v.end()); }
    double max() const { return *std::max_element(v.begin(), v.end()); }
};

void benchList(TFrmMain& main, quint16 port, int members, int rounds)
{
    std::printf("\n1. The member list opening on %d members (all but the password column, 33 columns), from its\n"
                "   tool button in the main window; memberhub in its own process. %d rounds, each: the plain C\n"
                "   client's fetch of the same rows, the list opened, one \"刷新\", the plain C client again, the\n"
                "   list closed; each figure beside the faster of the two fetches of its round (one fetch before\n"
                "   the rounds warms memberhub)\n", members, rounds);
    QToolButton* button = toolButton(main, 2005);
    if (!button)
        throw std::runtime_error("the main window has no member list button");
    // memberhub's caches warmed as a running shop's are: its first reads of
    // a new account set are no one's fetch.
    std::uint64_t warmRows = 0;
    anchorFetchMs(port, &warmRows);
    Spread open, refresh, paint;
    ListOpening first;
    long peak = 0;
    for (int round = 0; round < rounds; ++round) {
        std::uint64_t rowsBefore = 0, rowsAfter = 0;
        const double before = anchorFetchMs(port, &rowsBefore);
        const ListOpening o = openList(main, button);
        const double after = anchorFetchMs(port, &rowsAfter);
        const double anchor = std::min(before, after);
        if (round == 0)
            first = o;
        peak = std::max(peak, o.peak);
        open.add(o.allInMs / anchor);
        refresh.add(o.refreshMs / anchor);
        paint.add(o.firstPaintMs);
        std::printf("  round %d: first page %6.1f ms, all rows in %6.1f ms (%.2fx), \"刷新\" %6.1f ms (%.2fx); "
                    "plain C client %6.1f / %6.1f ms\n",
                    round + 1, o.firstPaintMs, o.allInMs, o.allInMs / anchor, o.refreshMs, o.refreshMs / anchor, before,
                    after);
        if (o.rows != members || rowsBefore != std::uint64_t(members) || rowsAfter != std::uint64_t(members))
            std::printf("  ROW COUNT MISMATCH: %d in the list, %llu / %llu by the plain client, %d members\n", o.rows,
                        (unsigned long long)rowsBefore, (unsigned long long)rowsAfter, members);
    }
    std::printf("  %-52s %9.1f ms   %d rows on it (slowest of the rounds %.1f ms; target under 300 ms)\n",
                "first page painted, the first opening", first.firstPaintMs, first.rowsAtFirstPaint, paint.max());
    std::printf("  %-52s %9.2fx  the first opening %.2fx, rounds %.2f-%.2fx (target at most 1.30x)\n",
                "all rows in from the click, median", open.median(), open.v.front(), open.min(), open.max());
    std::printf("  %-52s %9.2fx  rounds %.2f-%.2fx (target at most 1.30x)\n", "\"刷新\": all rows in again, median",
                refresh.median(), refresh.min(), refresh.max());
    std::printf("  %-52s %9.1f ms\n", "longest the window went without an event (first)", first.longestStallMs);
    std::printf("  %-52s %9s      balances %s\n", "footer", "", qPrintable(first.balances));
    std::printf("  %-52s %9s      VmRSS %8ld kB, peak (VmHWM) %ld kB  (target: peak under 120 MB = 122880 kB)\n",
                "the whole desk with the list open", "", first.rss, peak);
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
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const int members = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int cards = argc > 2 ? std::atoi(argv[2]) : 10000;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 5);
    QTemporaryDir hubDir, deskDir;
    QDir(hubDir.path()).mkpath(QStringLiteral("Data"));
    // The desk's settings store, as memberdesk reads it.
    qputenv("MEMBER_REGISTRY", deskDir.filePath(QStringLiteral("registry.ini")).toUtf8());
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
    int rc = 0;
    DeskApplication app(argc, argv);
    try {
        const QString dataFile = hubDir.filePath(QStringLiteral("Data/QXData.db"));
        QDir(deskDir.path()).mkpath(QStringLiteral("Report"));
        QDir(deskDir.path()).mkpath(QStringLiteral("tmp"));
        copyShippedFiles(deskDir.path());
        // As an installation leaves them: not written a moment ago (files
        // read while they may still change are not kept parsed).
        for (QDirIterator it(deskDir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadWrite))
                f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime);
        }
        Schema::buildDitDb(deskDir.filePath(QStringLiteral("Report/dit.mdb")));
        Schema::buildTempDb(deskDir.filePath(QStringLiteral("tmp/Temp.db")));
        ProgramFolder::initFromArguments({QStringLiteral("memberdesk"), QStringLiteral("--dir"), deskDir.path()});
        golPub().AppDir = deskDir.path();
        golPub().setMessageSink([](const QString& text, bool) {
            std::printf("  message: %s\n", qPrintable(text));
            return false;
        });
        NetSettings::WriteNetSetting(NetSettings::NetType, QStringLiteral("One"));
        NetSettings::WriteNetSetting(NetSettings::Port, QString::number(port));
        NetSettings::WriteNetSetting(QStringLiteral("QXoneFBServer"), QStringLiteral("127.0.0.1"));
        NetSettings::WriteNetSetting(QStringLiteral("QXtwoFBServer"), QStringLiteral("127.0.0.1"));
        NetSettings::WriteNetSetting(NetSettings::Key, QString::fromUtf8(BenchKey));
        std::printf("member benchmark: %d members, a run of %d cards; memberhub in a process of its own (pid %d);\n"
                    "the desk composed as memberdesk starts (main window, background page, login, dispatch)\n",
                    members, cards, int(hub));

        DeskStartup::InstallWindows();
        DM();
        {
            TFrmMain main;
            LoginTyper login;
            if (!DeskStartup::Start(main))
                throw std::runtime_error("the desk did not start (connection or login)");
            QApplication::setActiveWindow(&main);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            std::printf("  %-52s %9s      VmRSS %8ld kB, peak (VmHWM) %ld kB\n", "desk started and logged in", "",
                        vmRssKb(), peakRssKb());
            benchList(main, port, members, rounds);
            benchCardRun(dataFile, cards);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_members: %s\n", e.what());
        rc = 1;
    }
    ReleaseDM();
    ResetGolPub();
    return rc;
}
