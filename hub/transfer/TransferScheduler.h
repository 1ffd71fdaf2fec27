#pragma once
// The two schedulers of the branch transfer: Timer11 (every 30 s) runs the
// groups marked "运行即下载" once when the chain account is first found
// connected and switches Timer22 on; Timer22 (every minute) counts one tick
// per schedule and runs a group when its count reaches its period. Both do
// nothing while the gate or the transfer-running flag is set. The ticks are
// called by the window's timers, or by tests with a clock of their own.
#include "BranchTransfer.h"

#include <functional>

enum class TransferGroup {
    BaseFirst,       // at first connection: card changes, points rules, tables 0 and 1
    Base,            // tables 0 and 1
    MemberHistory,
    DeliveryDown,
    DeliveryUp,
    SalesUp,
    StockUp,
};

// The transfer page's buttons that run a group.
enum class TransferButton { Base, MemberHistory, DeliveryDown, DeliveryUp, SalesUp, StockUp };

std::vector<TransferStep> groupSteps(TransferGroup g);
std::vector<TransferStep> buttonSteps(TransferButton b);

// A transfer button: busy -> the busy message and nothing starts; otherwise
// connect, show the log page, run the list, show the button page again.
// False when nothing ran.
bool pressTransferButton(BranchTransfer& t, TransferButton b, const std::function<void(bool logPage)>& showPage);

class TransferScheduler {
public:
    using GroupRunner = std::function<void(TransferGroup)>;
    // Without a runner each group runs its transfers (groupSteps).
    explicit TransferScheduler(BranchTransfer& transfer, GroupRunner run = {});

    bool timer11Enabled() const { return m_timer11; }
    void setTimer11Enabled(bool on) { m_timer11 = on; }
    bool timer22Enabled() const { return m_transfer.timer22Enabled(); }

    void tick11();
    void tick22();
    int counter(TransferGroup g) const;

private:
    bool connect();
    BranchTransfer& m_transfer;
    GroupRunner m_run;
    bool m_timer11 = false;
    int m_counters[7] = {};
};
