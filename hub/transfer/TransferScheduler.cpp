/*
 * Decides which transfer steps run and when: at the press of a button, once after the first
 * connection, or periodically by counted ticks. tick11 does the opening runs and then enables
 * timer 22, whose tick22 counts up one counter per group and runs a group when its period is full.
 * The work itself is passed to BranchTransfer, whose gate and running state are checked before
 * anything starts.
 */
#include "TransferScheduler.h"

// BaseFirst is the Base group with the card change upload and the points rules put in front.
std::vector<TransferStep> groupSteps(TransferGroup g)
{
    using S = TransferStep;
    switch (g) {
    case TransferGroup::BaseFirst:
        return {S::UploadCardChanges, S::DownloadPointsRules, S::DownloadTables0, S::DownloadTables1};
    case TransferGroup::Base: return {S::DownloadTables0, S::DownloadTables1};
    case TransferGroup::MemberHistory: return {S::DownloadRetailHistory};
    case TransferGroup::DeliveryDown:
        return {S::DownloadDeliveryBills, S::DownloadIncomingTransfers, S::DownloadOutgoingTransfers};
    case TransferGroup::DeliveryUp: return {S::UploadRequests, S::UploadAcceptances};
    case TransferGroup::SalesUp: return {S::UploadLedgerFlow, S::UploadRetail, S::TransferStoredValue};
    case TransferGroup::StockUp: return {S::UploadBranchStock};
    }
    return {};
}

// Base and MemberHistory have button lists that differ from their timed groups; the other buttons
// reuse the group's list, so a change there affects both.
std::vector<TransferStep> buttonSteps(TransferButton b)
{
    using S = TransferStep;
    switch (b) {
    case TransferButton::Base: return {S::UploadCardChanges, S::DownloadTables0, S::DownloadTables1};
    case TransferButton::MemberHistory:
        return {S::UploadCardChanges, S::DownloadPointsRules, S::DownloadRetailHistory, S::DownloadCardSettings};
    case TransferButton::DeliveryDown: return groupSteps(TransferGroup::DeliveryDown);
    case TransferButton::DeliveryUp: return groupSteps(TransferGroup::DeliveryUp);
    case TransferButton::SalesUp: return groupSteps(TransferGroup::SalesUp);
    case TransferButton::StockUp: return groupSteps(TransferGroup::StockUp);
    }
    return {};
}

// Returns true only when the steps were handed over and runSteps came back. A set gate refuses
// without a message, and the page is shown only once the connection stands.
bool pressTransferButton(BranchTransfer& t, TransferButton b, const std::function<void(bool)>& showPage)
{
    if (t.gateSet())
        return false;
    if (t.running()) {
        t.showMessage(TransferTexts::Busy);
        return false;
    }
    if (!t.connectHeadquarters())
        return false;
    if (showPage)
        showPage(true);
    t.runSteps(buttonSteps(b));
    if (showPage)
        showPage(false);
    return true;
}

TransferScheduler::TransferScheduler(BranchTransfer& transfer, GroupRunner run)
    : m_transfer(transfer)
    , m_run(std::move(run))
{
    // Without a runner from the caller, a group's steps go straight to the transfer.
    if (!m_run)
        m_run = [this](TransferGroup g) { m_transfer.runSteps(groupSteps(g)); };
}

int TransferScheduler::counter(TransferGroup g) const { return m_counters[int(g)]; }

bool TransferScheduler::connect() { return m_transfer.connectHeadquarters(); }

void TransferScheduler::tick11()
{
    if (m_transfer.gateSet() || m_transfer.running())
        return;
    // Waits until the status text reports a connection. Once timer 22 is enabled this also ends
    // the call, which keeps the opening runs from repeating.
    if (!m_transfer.statusText().contains(QStringLiteral("连接成功")) || m_transfer.timer22Enabled())
        return;
    m_timer11 = false;
    // A reference, so clearing the isOpen switches below changes the transfer's own settings in
    // memory; nothing here saves them to the file. connect() comes last in each condition, so it
    // is tried only when both switches are on, and a failed attempt leaves the switch set.
    TransferSettings& s = m_transfer.settings();
    if (s.isBase && s.BaseisOpen && connect()) {
        s.BaseisOpen = false;
        m_run(TransferGroup::BaseFirst);
    }
    if (s.isVIP && s.VIPisOpen && connect()) {
        m_run(TransferGroup::MemberHistory);
        s.VIPisOpen = false;
    }
    if (s.isStock && s.StockisOpen && connect()) {
        m_run(TransferGroup::DeliveryDown);
        s.StockisOpen = false;
    }
    m_transfer.setTimer22Enabled(true);
    m_timer11 = true;
}

void TransferScheduler::tick22()
{
    if (m_transfer.gateSet() || m_transfer.running())
        return;
    // 1000 lines are still kept; the next tick after the 1001st clears the whole log.
    if (m_transfer.logLines().size() > 1000)
        m_transfer.clearLog();
    const TransferSettings& s = m_transfer.settings();
    // Periods are counted in ticks. The first four settings are multiplied by 60, the last two are
    // not: a BaseNum of 3 means 180 ticks, a SaleNum of 3 means 3.
    const struct {
        bool on;
        int period;
        TransferGroup group;
    } schedules[] = {
        {s.isBase, s.BaseNum * 60, TransferGroup::Base},
        {s.isVIP, s.VIPNum * 60, TransferGroup::MemberHistory},
        {s.isStock, s.StockNum * 60, TransferGroup::DeliveryDown},
        {s.isPS, s.PSNum * 60, TransferGroup::DeliveryUp},
        {s.isSale, s.SaleNum, TransferGroup::SalesUp},
        {s.isStore, s.StroeNum, TransferGroup::StockUp},
    };
    for (const auto& sch : schedules) {
        if (!sch.on)
            continue;
        int& count = m_counters[int(sch.group)];
        // With a period of 3, counts 1 and 2 pass and the third tick runs the group. A period of 0
        // or less runs it on every tick, and a group switched off keeps its count.
        if (++count < sch.period)
            continue;
        // Reset before connecting, so after a failed connection the group waits a full period
        // again.
        count = 0;
        // Off while the group runs and on again afterwards, also when the connection failed.
        m_transfer.setTimer22Enabled(false);
        if (connect())
            m_run(sch.group);
        m_transfer.setTimer22Enabled(true);
    }
}
