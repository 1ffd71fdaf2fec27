#pragma once
// The checkout of a new consumption bill, without widgets. It stamps every
// line with the bill header and its points, asks for the card password,
// checks a stored-value balance (sending the operator to the top-up window),
// takes payment where the desk asks for it, then books everything in one
// server transaction: the bill number must still be free, the lines are
// inserted into a shift not handed over, the card is changed relative to its
// stored values (a stored-value card never below zero) and package uses never
// pass what was bought. The transaction commits whole or changes nothing, and
// goes under an attempt id (MoneyAttempt): when its answer never comes, the
// next Run sends the very same call again, which memberhub answers "already
// saved" if it had booked it. Until then the bill must not change (pending()).
#include "Currency.h"
#include "RemoteConnection.h"
#include "SaleBill.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class MoneyAttempt;

class SaleCheckout {
public:
    inline static const QString KindStored = QStringLiteral("储值卡");
    inline static const QString KindCount = QStringLiteral("计次卡");
    inline static const QString KindAnnual = QStringLiteral("包年卡");
    inline static const QString KindPoints = QStringLiteral("积分卡");
    inline static const QString KindDiscount = QStringLiteral("折扣卡");

    inline static const QString MsgNoPassword = QStringLiteral("2034");
    inline static const QString MsgWrongPassword = QStringLiteral("2035");
    inline static const QString MsgBalanceLow = QStringLiteral("2036");
    inline static const QString MsgNotInUse = QStringLiteral("2051");
    inline static const QString MsgNoRight = QStringLiteral("0011");
    inline static const QString MsgSaveFailed = QStringLiteral("1030");
    inline static const QString MsgSaved = QStringLiteral("1029");

    static constexpr int TopUpModule = 3005;

    enum class Outcome {
        Nothing,       // no lines, no pending change, or the bill is done
        Stopped,       // a check or the operator stopped it; nothing saved
        Saved,         // committed now
        AlreadySaved,  // an earlier call of this checkout had committed (lost reply)
        ShiftHandedOver, // the shift of the bill was handed over meanwhile; nothing saved
        Unconfirmed,   // sent again after a lost answer and refused for its number,
                       // perhaps its own booking: said, and the bill goes no more
    };

    struct Settings {
        bool pointsByAmount = false;   // "金额积分"
        int recordMoney = 0;           // money per point
        int chRecordType = 0;          // non-zero: stored-value cards earn points at top-up
        bool usePaymentDialog = false; // bGathReturn
    };

    // What the checkout asks of the window (tests give their own).
    struct Ui {
        std::function<std::optional<QString>()> askPassword;  // nothing: closed
        std::function<bool()> mayTopUp;                       // right of the top-up module
        std::function<void()> topUp;                          // top-up window for the card
        std::function<bool(Currency)> takePayment;            // change dialog
        std::function<void(const QString& id)> message;
        std::function<QString()> drawBillNo;                  // a fresh bill number
        std::function<void()> afterCommit;                    // drawer and display
    };

    SaleCheckout(RemoteConnection& con, SaleBill& bill);
    ~SaleCheckout();

    // Points of one line, each product or quotient rounded to 0.0001 with ties to even.
    static Currency LinePoints(Currency price, Currency amount, Currency discount, Currency flMoney,
                               const QString& vipType, const Settings& s);

    // The header values every line takes at checkout.
    struct Stamp {
        SaleBill::Header header;
        QString remark;
        QString tel;
    };
    Outcome Run(const Stamp& stamp, const Settings& s, const Ui& ui);

    bool done() const { return m_done; }

    // A checkout was sent and its answer never came (a lost reply, a
    // dropped connection): the bill is held, and the next Run sends the same
    // call again under the same attempt id.
    bool pending() const;

    // Reads the card again and refreshes every line's copy of it.
    void ReloadCard();

    // Test seam: sees (and may change) the transaction's steps before they are sent.
    std::function<void(std::vector<RemoteConnection::Step>&)> OnSteps;

private:
    // Reads the bill's card row again (the data set the panel and the templates read).
    void readCard();
    // The card row read by the transaction's last read step (item `read`, -1
    // when none), as the sale left it.
    void showCardAsSaved(int read, Wire::TransactionResult& r, std::int64_t card);
    // The transaction's steps for the bill as it stands.
    std::vector<RemoteConnection::Step> buildSteps(const SaleBill::Totals& t, const QString& kind, std::int64_t card,
                                                   bool passwordAsked, std::int64_t shiftAutID);
    void stampLines(const Stamp& stamp, const Settings& s);
    bool checkPassword(const Ui& ui);
    // The card was read with its password flag, and it had none.
    bool cardReadWithoutPassword() const;
    bool balanceLow(const SaleBill::Totals& t) const;
    void topUpDetour(const Ui& ui);
    QString cardKind() const;

    RemoteConnection& m_con;
    SaleBill& m_bill;
    std::unique_ptr<MoneyAttempt> m_attempt;   // the checkout under way
    bool m_done = false;
};
