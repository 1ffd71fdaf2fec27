// The delivered memberhub keeps the branch transfer switched off: with the
// gate set nothing runs and nothing connects.
#include "support/TransferFixture.h"

#include "transfer/TransferScheduler.h"
#include "address/NetValues.h"

// One gated engine is given what a transfer would need, and then the ways in are tried: both
// timers, the account check, the connection, two downloads and a button. Each must end before it
// has any effect. The lookup and connection counters, the log, the messages and the settings are
// compared with their untouched state.
class GateTest : public TransferFixture {};

TEST_F(GateTest, WithTheDeliveredGateNothingRunsAndNothingConnects)
{
    auto gated = makeEngine(TransferGate::delivered());
    ASSERT_TRUE(gated->gateSet());
    // Even with a registration, settings and definitions in place.
    WriteNetValue(QStringLiteral("FDGUID"), QStringLiteral("{OTHER}"));
    CopyDefinition d;
    d.serverSql = "select * from B_Goods";
    d.clientSql = "select * from B_Goods";
    d.keyField = "G_ID";
    gated->config().addDefinition(d);
    TransferSettings& s = gated->settings();
    s.isBase = s.BaseisOpen = s.isSale = true;
    s.SaleNum = 3;

    std::vector<TransferGroup> ran;
    // The scheduler works on the gated engine, so its ticks must be stopped by the same gate as
    // the direct calls.
    TransferScheduler scheduler(*gated);
    scheduler.setTimer11Enabled(true);
    gated->setTimer22Enabled(true);
    for (int i = 0; i < 10; ++i) {
        scheduler.tick11();
        scheduler.tick22();
    }
    gated->checkChainAccount();
    EXPECT_FALSE(gated->connectHeadquarters());
    EXPECT_FALSE(gated->downloadTables(0));
    EXPECT_FALSE(gated->downloadTables(1));
    EXPECT_FALSE(pressTransferButton(*gated, TransferButton::Base, {}));

    // Zero lookups shows that the gate acts before an address is even asked for.
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(peer->acceptedConnections(), 0);
    EXPECT_FALSE(gated->headquarters().isConnected());
    EXPECT_EQ(scheduler.counter(TransferGroup::SalesUp), 0);
    EXPECT_TRUE(gated->settings().BaseisOpen);
    EXPECT_TRUE(gated->statusText().isEmpty());
    EXPECT_TRUE(gated->logLines().isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_FALSE(gated->config().lastRun("downDataDate").has_value());
}
