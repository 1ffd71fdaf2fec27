#pragma once
// RunSettlement without a window: the run over every member card that stops
// expired cards and used-up count cards, upgrades levels by points, fills in
// the card key of money movements that lack it and credits referral points.
//
// Each step is one server transaction (ApplyInTransaction) and safe to run
// again: steps 1-4 are statements over the whole table whose second run
// changes nothing; the referral step credits a referrer and writes its log
// row in the same transaction, each statement guarded by the log as it was
// read (a referral already logged, by this run or by another desk meanwhile,
// credits nothing). The server runs write transactions one after another, so
// two desks that settle at once cannot both write the same log row.
//
// The upgrade step looks at points and factor only: neither the card's
// status nor its flag VIPUpgrad keeps a card from a rule. A rule with a
// missing value or a factor outside the card limits is skipped (and
// reported in the result); it never stops the other steps.
#include "QuoletPublic.h"
#include "WireCodec.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class ClientDataSet;
class RemoteConnection;

// A step that the server did not commit; nothing of that step was written.
class SettlementError : public std::runtime_error {
public:
    explicit SettlementError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

class TVIPSettlement {
public:
    enum Step { StepExpired = 1, StepUsedUp, StepUpgrade, StepMoneyKeys, StepReferral };

    struct Progress {
        int step = 0;     // Step
        int done = 0;     // rows (rules for the upgrade step) handled so far
        int total = 0;    // rows of the step's list
    };

    struct Result {
        int expired = 0;         // cards stopped because their end date passed
        int usedUp = 0;          // count cards stopped because no use is left
        int upgraded = 0;        // card changes made by the level rules
        int moneyRepaired = 0;   // money movements given their card key
        int referralsPaid = 0;   // referral log rows written (each one credit)
        std::int64_t pointsPaid = 0;
        QStringList skippedRules;   // rules not applied, e.g. "第3行"
    };

    // The rules are the cached points rules (golPub().VIPRule).
    TVIPSettlement(RemoteConnection& connection, const TVIPRule& rule);

    // Today and the log time; the clock can be set (tests).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // Called at the start and end of each step and after each transaction of
    // the referral step; the window repaints its gauge here.
    std::function<void(const Progress&)> OnProgress;
    // Referrals per transaction of the referral step (two statements each).
    int ReferralsPerTransaction = 10000;

    // Runs the five steps in order; a failed step throws SettlementError (or
    // RemoteError) and the steps before it stay.
    Result RunSettlement();

    static QString StepTitle(int step);

private:
    class Batch;
    void progress(int step, int done, int total);
    std::vector<std::int64_t> commit(const std::vector<Wire::TransactionItem>& items);
    int stopExpired();
    int stopUsedUp();
    int applyUpgrades(Result& r);
    int repairMoneyKeys();
    void payReferrals(Result& r);
    void payByIntroduction(Result& r, const QString& now);
    void payByConsumption(Result& r, const QString& now);

    RemoteConnection& m_con;
    TVIPRule m_rule;
};
