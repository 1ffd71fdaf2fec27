// The two schedulers and the transfer buttons, ticked by the test's own clock.
#include "support/TransferFixture.h"

#include "transfer/TransferScheduler.h"

#include <QFile>

// The scheduler gets a callback that only notes the group in ran, so no transfer takes place when
// a schedule falls due. Time passes only through direct calls of tick11 and tick22, which makes
// each run traceable to one tick.
class SchedulerTest : public TransferFixture {
protected:
    void SetUp() override
    {
        TransferFixture::SetUp();
        connectRegistered();
        scheduler = std::make_unique<TransferScheduler>(*engine, [this](TransferGroup g) { ran.push_back(g); });
    }
    std::unique_ptr<TransferScheduler> scheduler;
    std::vector<TransferGroup> ran;
};

TEST_F(SchedulerTest, Timer22RunsEachScheduleAfterItsPeriodInTicks)
{
    TransferSettings& s = engine->settings();
    s.isSale = true;
    s.SaleNum = 3;
    s.isBase = true;
    s.BaseNum = 3;  // hours: 180 ticks
    engine->setTimer22Enabled(true);
    std::vector<int> salesAt;
    for (int tick = 1; tick <= 180; ++tick) {
        // Several groups can fall due in one tick, so everything added since before belongs to
        // this tick. At tick 180 both sales and base data run.
        const std::size_t before = ran.size();
        scheduler->tick22();
        for (std::size_t i = before; i < ran.size(); ++i)
            if (ran[i] == TransferGroup::SalesUp)
                salesAt.push_back(tick);
            else
                EXPECT_EQ(tick, 180) << "base data ran early";
        EXPECT_TRUE(scheduler->timer22Enabled());
    }
    // A counter starts again after its run: 180 ticks at a period of 3 give 60 runs, at ticks 3,
    // 6, 9 and so on.
    EXPECT_EQ(salesAt.size(), 60u);
    EXPECT_EQ(salesAt.front(), 3);
    EXPECT_EQ(salesAt[1], 6);
    EXPECT_EQ(std::count(ran.begin(), ran.end(), TransferGroup::Base), 1);
    EXPECT_EQ(scheduler->counter(TransferGroup::Base), 0);
}

TEST_F(SchedulerTest, Timer22EmptiesALongLogAndWaitsWhileATransferRuns)
{
    engine->settings().isStore = true;
    engine->settings().StroeNum = 3;
    // The log is emptied only above 1000 lines. 1001 is the smallest count that triggers it, and
    // the later round with exactly 1000 lines must stay.
    for (int i = 0; i < 1001; ++i)
        engine->log(QStringLiteral("行%1").arg(i));
    engine->setRunning(true);
    // While a transfer runs, the tick neither empties the log nor counts, so the schedule is put
    // off by the time the transfer takes.
    scheduler->tick22();
    EXPECT_EQ(engine->logLines().size(), 1001);
    EXPECT_EQ(scheduler->counter(TransferGroup::StockUp), 0);
    engine->setRunning(false);
    scheduler->tick22();
    EXPECT_TRUE(engine->logLines().isEmpty());
    EXPECT_EQ(scheduler->counter(TransferGroup::StockUp), 1);
    for (int i = 0; i < 1000; ++i)
        engine->log(QStringLiteral("行"));
    // This is the second counted tick, so nothing has run yet; the next one reaches the period of
    // 3.
    scheduler->tick22();
    EXPECT_EQ(engine->logLines().size(), 1000);
    EXPECT_TRUE(ran.empty());
    scheduler->tick22();
    EXPECT_EQ(ran, std::vector<TransferGroup>{TransferGroup::StockUp});
}

TEST_F(SchedulerTest, Timer11RunsTheFirstConnectionGroupsOnceAndSwitchesTimer22On)
{
    TransferSettings& s = engine->settings();
    // The first flag switches the regular schedule on, the isOpen flag asks for one run at the
    // first connection. Both are set here for base and member data.
    s.isBase = s.BaseisOpen = true;
    s.isVIP = s.VIPisOpen = true;
    s.isStock = true;  // StockisOpen off: no delivery download at first connection
    scheduler->setTimer11Enabled(true);

    // Not yet seen connected: nothing.
    scheduler->tick11();
    EXPECT_TRUE(ran.empty());
    engine->checkChainAccount();
    ASSERT_EQ(engine->statusText(), QStringLiteral("连锁账号连接成功！"));

    // Timer11 acts only while Timer22 is off, so it has to be switched off before the tick that
    // should run the groups.
    engine->setTimer22Enabled(false);
    scheduler->tick11();
    EXPECT_EQ(ran, (std::vector<TransferGroup>{TransferGroup::BaseFirst, TransferGroup::MemberHistory}));
    EXPECT_TRUE(scheduler->timer22Enabled());
    EXPECT_TRUE(scheduler->timer11Enabled());
    // Clearing the isOpen flags is what keeps these groups from running a second time; ran still
    // has two entries after the later ticks.
    EXPECT_FALSE(engine->settings().BaseisOpen);
    EXPECT_FALSE(engine->settings().VIPisOpen);

    // Timer22 on: Timer11 does nothing; after a manual transfer switched it off, it only switches it on again.
    scheduler->tick11();
    engine->setTimer22Enabled(false);
    scheduler->tick11();
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_TRUE(scheduler->timer22Enabled());
}

TEST_F(SchedulerTest, AButtonPressedWhileATransferRunsShowsTheBusyMessage)
{
    engine->setRunning(true);
    std::vector<bool> pages;
    // The refusal comes before the page callback, so the window does not switch pages for a
    // transfer that never starts.
    EXPECT_FALSE(pressTransferButton(*engine, TransferButton::Base, [&](bool log) { pages.push_back(log); }));
    EXPECT_EQ(messages, QStringList{QStringLiteral("系统正在数据运转中.....")});
    EXPECT_TRUE(pages.empty());
    engine->setRunning(false);
    EXPECT_TRUE(pressTransferButton(*engine, TransferButton::Base, [&](bool log) { pages.push_back(log); }));
    // The callback is called twice for one accepted press, first with true and then with false.
    EXPECT_EQ(pages, (std::vector<bool>{true, false}));
    EXPECT_EQ(engine->logLines().last(), QStringLiteral("下载....数据.第二类.完成！"));
}

TEST_F(SchedulerTest, AFailedTransferHoldsTheRunningFlagForTenMinutes)
{
    QDateTime now = QDateTime::currentDateTime();
    BranchTransfer::Options o;
    // The clock reads the local variable by reference, so moving now forward moves the time this
    // engine sees.
    o.now = [&now] { return now; };
    o.programFolder = dir->path();
    BranchTransfer t(TransferGate::openForTests(), o);
    t.setRunning(true);
    // The limit is exclusive: at exactly 600 seconds the flag is still held, and at 601 the tick
    // lets it go.
    now = now.addSecs(600);
    t.secondTick();
    EXPECT_TRUE(t.running());
    now = now.addSecs(1);
    t.secondTick();
    EXPECT_FALSE(t.running());
}

// A run that fails lets go of the running flag: the next tick or button may
// start a transfer at once, not ten minutes later.
TEST_F(SchedulerTest, AFailedTransferLetsTheNextOneRunAtOnce)
{
    peer->dropConnections();
    // No exception reaches the caller here although the connection is gone. The failure is found
    // in errorlog.ini instead.
    engine->runSteps({TransferStep::DownloadTables0});
    EXPECT_FALSE(engine->running());
    QFile log(dir->file("errorlog.ini"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().isEmpty());
}
