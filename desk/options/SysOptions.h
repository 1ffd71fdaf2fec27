#pragma once
// The desk's local options ("系统参数"), without widgets: the company row of
// the account set, this desk's own company row and branch (Report/dit.mdb),
// its bill-number counters (Dit_BillID), its checkout and device options
// (VIPOPT.ini, section VIPSet) and the device files of the cash drawer and
// the pole display (settings store, RegKeys::Kv).
//
// Reading rule here: a key that is missing, empty, or holds its own name (a
// placeholder seeded by an earlier reader) reads as the caller's default,
// never as the key's name.
#include "ClientDataSet.h"
#include "Currency.h"

#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <vector>

class RemoteConnection;
class SqliteDb;

// VIPOPT.ini, section VIPSet.
struct DeskOptions {
    int comSKType = 0;          // 0 "会员刷卡方式", 1 "会员卡号方式"
    QString edtVIP;             // default member card of the consumption desk
    bool bGathReturn = false;   // payment dialog for points and discount cards
    bool bGathEmp = false;
    bool bCloseCalc = false;    // settlement run when the main window closes
    bool bPOS = false;
    bool bPOSPrint = false;
    int comBOXType = 0;         // 0 none, 1 LPT1, 2 LPT2, 3 external program
    QString edtFile;            // program that opens the cash drawer
    int comCustBoxType = 0;     // 0 none, 1 "通用LED8"
    int comPort = 0;            // 0..3 = COM1..COM4
    int PhotoMaxMB = 4;         // the largest photo file taken, in MB

    bool operator==(const DeskOptions&) const = default;

    static constexpr int PhotoMaxMBLow = 1;
    static constexpr int PhotoMaxMBHigh = 64;

    static constexpr int BoxTypeCount = 4;
    static constexpr int CardModeCount = 2;
    static constexpr int CustBoxTypeCount = 2;
    static constexpr int PortCount = 4;
};

namespace OptionsFile {
inline const QString File = QStringLiteral("VIPOPT.ini");
inline const QString Section = QStringLiteral("VIPSet");
// Key order as the desk reads them.
QStringList Keys();
DeskOptions Load(const QString& appDir);
// Writes each key whose text differs from the file's (or is missing);
// returns the number of keys written.
int Save(const QString& appDir, const DeskOptions& options);
} // namespace OptionsFile

// The device files behind the port names of the options (settings store,
// RegKeys::Kv). The cash drawer and the pole display read them.
struct DevicePaths {
    std::array<QString, 2> lpt;   // LPT1, LPT2
    std::array<QString, 4> com;   // COM1..COM4
    bool operator==(const DevicePaths&) const = default;
};

namespace DeviceSettings {
// Value names under RegKeys::Kv: "DevLPT1", "DevLPT2", "DevCOM1" .. "DevCOM4".
QString LptName(int index);   // 0-based
QString ComName(int index);
DevicePaths Defaults();       // /dev/lp0, /dev/lp1, /dev/ttyS0 .. /dev/ttyS3
DevicePaths Load();
// Writes the values that differ from the store; returns the number written.
int Save(const DevicePaths& paths);
// The device of a cash-drawer choice (1 LPT1, 2 LPT2) or a display port (0..3).
QString CashBoxDevice(int boxType);
QString DisplayDevice(int port);
} // namespace DeviceSettings

// The server's company row (B_AccountInf), the texts the window edits.
struct CompanyTexts {
    QString CompanyName, CompanyTel, CompanyFax, CompanyAddr, Remark;
    bool operator==(const CompanyTexts&) const = default;
};

// This desk's own row of B_AccountInf in Report/dit.mdb.
struct LocalCompany {
    QString CompanyName, CompanyTel, CompanyFax, CompanyAddr, F_ID;
    bool operator==(const LocalCompany&) const = default;
};

// One row of Dit_BillID.
struct BillCounter {
    QString TableTitle;
    QString TableName;
    QString Prex;
    std::int64_t LastID = 0;
    bool is_Prex = false;
    bool is_Year = false;
    bool is_Month = false;
    bool is_Date = false;
    int iLen = 0;
    bool operator==(const BillCounter&) const = default;
};

// The whole dialog's data: load, edit the public members, save.
class SysOptions {
public:
    // Message ids of a save.
    inline static const QString MsgSaved = QStringLiteral("1029");
    inline static const QString MsgServerFailed = QStringLiteral("1030");
    inline static const QString MsgNoRight = QStringLiteral("0011");

    // The operator who edits: a system operator may give a restricted desk
    // another branch (which can widen what the desk sees).
    struct Editor {
        bool isSys = false;
    };

    SysOptions(RemoteConnection& con, SqliteDb& dit, QString appDir, Editor editor);

    void Load();

    CompanyTexts company;            // page 1
    LocalCompany local;              // page 2
    std::vector<BillCounter> counters;   // page 3
    DeskOptions options;             // page 4
    DevicePaths devices;

    // The branch names for page 2: every entry of "分店资料", without the
    // desk's branch restriction.
    const QStringList& branches() const { return m_branches; }
    // True when this desk's stored branch may see only itself.
    bool restricted() const { return m_restricted; }
    // May the editor give the desk another branch at all?
    bool mayChangeBranch() const { return m_editor.isSys || !m_restricted; }
    // May the editor store `branch` as this desk's branch?
    bool mayChangeBranchTo(const QString& branch) const;

    // Widths of the server company columns (0 when unknown), for the edit boxes.
    int companyWidth(const QString& column) const;

    struct Outcome {
        QString messageId;     // 1029, 1030, or 0011 (branch refused, nothing written)
        int optionKeysWritten = 0;
    };
    // VIPOPT.ini and the device files first, then the counters and the local
    // row in one local transaction (a failure throws and the server row is not
    // sent), then the server row with no error allowed.
    Outcome Save();

private:
    void loadCompany();
    void loadLocal();
    void loadCounters();
    void loadBranches();
    void saveLocal();
    bool saveCompany();

    RemoteConnection& m_con;
    SqliteDb& m_dit;
    QString m_appDir;
    Editor m_editor;
    ClientDataSet m_tcd;
    std::optional<LocalCompany> m_localLoaded;     // nullopt: the local table has no row
    std::vector<BillCounter> m_countersLoaded;
    QStringList m_branches;
    bool m_restricted = false;
};
