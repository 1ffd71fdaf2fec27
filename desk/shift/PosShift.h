#pragma once
// Cash shifts (当班/交班) of one desk machine, without widgets.
//
// A machine has at most one open shift (D_PosBC row with its NetMac and isJB
// false); the operator who opened it is the only one who may hand it over.
// PosShiftSession is what the shift window works on: it finds the open shift
// of the machine (hand-over mode) or prepares a new row (opening mode), and
// sends the opening or the hand-over, each as one transaction.
#include "ClientDataSet.h"
#include "Currency.h"
#include "RemoteConnection.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class RemoteConnection;

// Who works at the desk: the logged-in operator.
struct ShiftOperator {
    int userAutID = 0;
    QString userName;
};

// The shown values of a shift row.
struct ShiftHeader {
    std::int64_t autID = -1;
    QString posBC;
    Currency bcMoney;
    QDateTime beginDate;
    QString operatorName;
    int uAutID = -1;   // -1 when the stored text is not a number
};

// The figures of a hand-over. A sum over no rows is empty (the report shows
// it as 0) and adds nothing to the cash.
struct ShiftTotals {
    std::int64_t lineCount = 0;      // D_YW rows (lines, not bills)
    std::int64_t topUpCount = 0;     // P_VIPMoney rows
    std::int64_t packageCount = 0;   // P_VIPTimeXF rows
    QList<QPair<QString, std::int64_t>> linesByKind;   // D_YW rows per VIPType
    std::optional<Currency> cashSales;          // 积分卡 and 折扣卡 lines
    std::optional<Currency> storedValueSales;   // 储值卡 lines (paid from the card, not in the drawer)
    std::optional<Currency> topUps;             // P_Money of the top-ups
    std::optional<Currency> packageSales;       // VIPMoney of the packages
    Currency cash;                              // float + cash sales + top-ups + package sales
};

namespace PosShift {

// Message ids the shift shows.
inline const QString MsgSaveFailed = QStringLiteral("1030");
inline const QString MsgDone = QStringLiteral("1040");
inline const QString MsgNoShiftName = QStringLiteral("2058");
inline const QString MsgAlreadyOpen = QStringLiteral("2059");
inline const QString MsgNotYourShift = QStringLiteral("2062");

// Print number of the hand-over receipt: "88" + the module tag.
constexpr int ModuleTag = 3008;
inline const QString PrintId = QStringLiteral("883008");
// Report variable that carries the report text to the print templates.
inline const QString ReportVariable = QStringLiteral("POSBC");

// Another copy of the desk on this machine may hand the shift over while
// this one still holds it: every booking into a shift carries this check in
// its own transaction, so nothing is booked into a shift whose hand-over has
// already counted the cash. The check's refusal comes back as the text
// ShiftHandedOver; the operator is shown message MsgShiftHandedOver.
inline const QString ShiftHandedOver = QStringLiteral("当前班次已交班，本次没有保存！请重新当班后再操作。");
inline const QString MsgShiftHandedOver = QStringLiteral("2200");
RemoteConnection::Step ShiftStillOpen(std::int64_t shiftAutID);

// The entries of the value list POSBC in S_Dit, in stored order.
QStringList ShiftNames(RemoteConnection& con);

// The machine's open shift: the first open row (lowest Aut_ID), if any.
std::optional<ShiftHeader> FindOpenShift(RemoteConnection& con, const QString& netMac);

// The reads that give the figures of shift S (lines per card kind, top-ups,
// package sales), as items of a transaction call, and the figures from their
// rows in the answer (from item `first` on); `floatMoney` is its BCMoney.
constexpr std::size_t TotalsReadCount = 3;
std::vector<RemoteConnection::Step> TotalsReads(std::int64_t shiftID);
ShiftTotals TotalsFromReads(const Wire::TransactionResult& r, std::size_t first, Currency floatMoney);
// The figures of shift S as they stand, read in one call.
ShiftTotals ComputeTotals(RemoteConnection& con, std::int64_t shiftID, Currency floatMoney);

// The hand-over report text. labels: the captions of the five shown values
// (shift id, shift name, float, opening time, operator).
QString ReportText(const ShiftHeader& shift, const ShiftTotals& totals, const QDateTime& now,
                   const QStringList& labels);
QStringList DefaultLabels();

// "YYYY-MM-DD HH:MM:SS"
QString DateTimeText(const QDateTime& t);

} // namespace PosShift

// The shift window's data: CDBC over the machine's open D_PosBC rows.
class PosShiftSession {
public:
    enum class Mode { Opening, Handover };

    // What an "Ok" did: the message id to show (empty: nothing to show) and
    // whether the shift changed on the server.
    struct Outcome {
        QString messageId;
        bool changed = false;
    };

    PosShiftSession(RemoteConnection& con, QString netMac, ShiftOperator op);

    // Opens CDBC: hand-over mode on the first open row, else opening mode
    // with a new row (operator, machine, now, the first shift name).
    Mode Load(const QStringList& shiftNames, const QDateTime& now = QDateTime::currentDateTime());
    Mode mode() const { return m_mode; }

    // ---- opening
    QString shiftName() const;
    void setShiftName(const QString& name);
    Currency floatMoney() const;
    void setFloatMoney(Currency money);
    QString operatorName() const;
    QDateTime beginDate() const;
    // 2058 without a shift name; 2059 when the machine already has an open
    // shift (another copy of the desk opened one meanwhile); 1040 opened;
    // 1030 not saved.
    Outcome Open();

    // ---- hand-over
    ShiftHeader header() const;
    const ShiftTotals& totals() const { return m_totals; }
    // The report of the shift as it stands (shown before the hand-over).
    QString BuildHandoverReport(const QStringList& labels, const QDateTime& now = QDateTime::currentDateTime());
    const QString& reportText() const { return m_report; }
    // 2062 unless the machine's open shift is this one and belongs to the
    // operator; otherwise one transaction closes the shift, stores its cash
    // and reads the figures the report text is made of: 1040 or 1030.
    // When its answer is lost, the shift is read back: handed over, 1040 and
    // the stored figures; still open, 1030 and it may be handed over again.
    Outcome HandOver(const QStringList& labels, const QDateTime& now = QDateTime::currentDateTime());

    // The row for printing: open and holding a row.
    bool hasRow() const { return m_cdbc.isOpen() && m_cdbc.recordCount() > 0; }
    const ClientDataSet& dataSet() const { return m_cdbc; }

private:
    bool sendInTransaction();
    // The shift as stored: handed over (1040, the report of its stored
    // figures) or still open (nothing). Throws when it cannot be read.
    std::optional<Outcome> ReadBack(const QStringList& labels);

    RemoteConnection& m_con;
    QString m_netMac;
    ShiftOperator m_op;
    ClientDataSet m_cdbc;
    Mode m_mode = Mode::Opening;
    ShiftTotals m_totals;
    QString m_report;
    bool m_handOverUnknown = false;   // a hand-over went and no answer came
};
