#pragma once
// One consumption bill as the bill editor builds it, without widgets: the
// lines (D_YW rows sharing one bill number), the member card they are made
// for (read by its key), the item and card values each line copies through
// explicit column maps, package lines and their remaining uses, and the
// exact four-decimal totals. Nothing reaches the server before the checkout.
#include "ClientDataSet.h"
#include "Currency.h"

#include <QDate>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

class RemoteConnection;

// A line the bill refuses (quantity, price, discount or package uses).
class SaleLineRefused : public std::runtime_error {
public:
    explicit SaleLineRefused(const QString& why) : std::runtime_error(why.toStdString()) {}
};

// Where named fields sit in a data set. Data sets opened from one text keep
// their layout, so the positions are looked up once and, on later use, only
// checked (each name still at its place).
class FieldPositions {
public:
    explicit FieldPositions(const std::vector<const char*>& names);
    // The positions in `ds`, in the order of the names; throws
    // std::out_of_range for a name it lacks.
    const std::vector<int>& in(const ClientDataSet& ds);

private:
    std::vector<QString> m_names;
    std::vector<int> m_at;
    std::vector<QString> m_found;   // the names as the layout spells them (usually its own text)
};

class SaleBill {
public:
    // Column maps: source column -> line column.
    using ColumnMap = std::vector<std::pair<const char*, const char*>>;
    // B_Goods -> D_YW (the commission comes from the line dialog).
    static const ColumnMap& ItemToLine();
    // P_VIP -> D_YW. The card's Discount goes to VIPDiscount (the line's own
    // DisCount is the discount of the sale); the card password is not copied.
    static const ColumnMap& CardToLine();

    // The D_YW columns the desk reads and writes: all but the card password.
    static QString LineColumns();
    // Opens `lines` with those columns and no rows, from the layout the
    // connection keeps (one text, so every bill shares it).
    static void OpenEmptyLines(ClientDataSet& lines);

    // The line fields a bill and its checkout write and read, by position
    // (LinePositions) instead of by name: a line is built of some eighty.
    enum LineField {
        KID, YID, YDate, BCAutID, EFD, BID, TCMoney, Amount, YPrice, DisCount, Total, EID, EName, Operator,
        IOType, DitAutID, JRecord, MRemark, DEFD, FLMoney, VIPType, LineFieldCount
    };
    // Their positions in `lines` (a data set opened by OpenEmptyLines or with LineColumns).
    static const std::vector<int>& LinePositions(const ClientDataSet& lines);

    // price × quantity × discount, rounded to 0.0001 with ties to even.
    static Currency LineTotal(Currency price, Currency amount, Currency discount);

    // What the line dialog gives.
    struct LineValues {
        Currency price;
        Currency amount = Currency::fromInt(1);
        Currency discount = Currency::fromInt(1);
        Currency commission;
        QString empId;     // empty: no employee
        QString empName;
    };
    // The header every line repeats.
    struct Header {
        QDate date;
        int shiftAutID = -1;
        QString branch;
        QString operatorName;
    };
    // A count-card package chosen to consume (P_VIPTimeXF row).
    struct Package {
        std::int64_t autId = 0;
        QString goodsId;
        Currency remaining;   // XFTime - XNum when it was read
    };
    struct Totals {
        Currency total;    // sum of Total
        Currency points;   // sum of JRecord
        Currency amount;   // sum of Amount
    };

    explicit SaleBill(RemoteConnection& con);

    ClientDataSet& lines() { return m_lines; }
    const ClientDataSet& lines() const { return m_lines; }
    // The member card (P_VIP without the password); open and holding one row when known.
    ClientDataSet& member() { return m_member; }
    const ClientDataSet& member() const { return m_member; }
    bool hasMember() const { return m_member.isOpen() && m_member.recordCount() == 1; }

    // A new bill for the card with key memberAutId; `billNo` is the number
    // drawn for it, maxKid the highest KID of D_YW.
    void OpenNew(std::int64_t memberAutId, const QString& billNo, int maxKid);
    // An existing bill, read-only. The card is the one the bill was made for
    // (its lines' VIPAut_ID), whatever its state now.
    void OpenExisting(const QString& yid, int maxKid);

    bool readOnly() const { return m_readOnly; }
    // After its checkout the bill is what was booked: read-only from then on,
    // as a saved bill opened again is.
    void HoldAsBooked() { m_readOnly = true; }
    const QString& billNo() const { return m_billNo; }
    int kidCounter() const { return m_kidCounter; }

    // Draws a new number while the bill's number is already used in D_YW
    // (another desk saved a bill under it meanwhile) and puts it on every
    // line; true when the number changed.
    bool EnsureBillNoFree(const std::function<QString()>& drawBillNo);

    // Uses of a package the bill's lines already take.
    Currency UsesTaken(std::int64_t packageAutId) const;
    // What the line dialog may still take of a package.
    Currency UsesLeft(const Package& p) const;

    // Appends one line from the current row of `goods` (a B_Goods row) with
    // the dialog's values and the card copy; a package line also takes the
    // package. Throws SaleLineRefused for a quantity below 1 or not whole, a
    // negative price, a discount outside 0..1, or package uses over what is left.
    void AddLine(const ClientDataSet& goods, const LineValues& v, const Header& h,
                 const std::optional<Package>& package = std::nullopt);
    // Removes the current line (its KID is not given again).
    void DeleteCurrentLine();

    Totals totals() const;

private:
    bool LoadMemberByKey(std::int64_t autId);

    RemoteConnection& m_con;
    ClientDataSet m_lines;
    ClientDataSet m_member;
    QString m_billNo;
    int m_kidCounter = 0;
    bool m_readOnly = false;
};
