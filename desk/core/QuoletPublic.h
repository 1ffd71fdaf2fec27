#pragma once
// TQuoletPublic, the desk's shared state and routines (one instance,
// golPub()): company, branch, operator, open shift, points rules, local
// options, caption harvest; settings in the INI files beside the program and
// in the settings store, messages by four-digit id, bill numbers from the
// desk's local counters, next free codes, duplicate checks.
//
// Every routine that talks to the server uses DM().SocketCon, provider DPSQL,
// and passes operator values as parameters. Database errors are not caught
// here: they reach the application-wide handler.
#include "Currency.h"
#include "Value.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The seven columns of the single P_VIPRule row as integers (money columns
// rounded to whole numbers, a half to the even neighbour); VIPRecord 0 is kept as 1.
struct TVIPRule {
    int RecordMoney = 0;
    int CHRecordType = 0;
    int RecordType = 0;
    int ResumeVIPType = 0;
    int ResumeVIPRecord = 0;
    int VIPRecord = 0;
    int VIPAddRecord = 0;
};

// Bill-number kinds of the desk's counter.
namespace BillKind {
inline const QString Stock = QStringLiteral("Stock");          // P_VIPMoney.PYID, D_YW.YID
inline const QString Record = QStringLiteral("Record");        // P_VIPRecord.PYID
inline const QString VIPDH = QStringLiteral("VIPDH");          // P_VIPDHRecord.PYID
inline const QString VIPTimeXF = QStringLiteral("VIPTimeXF");  // P_VIPTimeXF.PYID
inline const QString VIPDate = QStringLiteral("VIPDate");      // P_VIPDate.YID
}

class TQuoletPublic {
public:
    TQuoletPublic();

    // ---- state --------------------------------------------------------
    // Company row of the account set (B_AccountInf on the server).
    QString CompanyName, CompanyAddr, CompanyTel, CompanyFax;
    // Further company texts offered to print templates; nothing fills them.
    QString CompanyPostCode, CompanyFMan, CompanyCardNo, CompanyBank, CompanyBankNo, CompanyBankAddr, CompanyRemark;

    // Logged-in operator (B_User), set by the login.
    int UserAutID = 0;
    QString UserID;
    QString UserName;
    int UserRight = 0;
    bool UserIsSys = false;

    // Program folder without a trailing separator.
    QString AppDir;

    // This machine's open shift in D_PosBC; -1 when none is open.
    int ShiftAutID = -1;
    int ShiftUserAutID = -1;

    TVIPRule VIPRule;
    // Caption harvest mode (typing INIT in the main window's status box).
    bool LangInit = false;

    // Local company row (B_AccountInf of Report/dit.mdb) and this desk's branch.
    QString LocalCompanyName, LocalCompanyAddr, LocalCompanyTel, LocalCompanyFax;
    QString BranchID;
    QString BranchFilter;

    // Local options, VIPOPT.ini section VIPSet.
    int CardEntryMode = 0;          // comSKType: 0 swipe, 1 typed card number
    QString DefaultMemberCard;      // edtVIP
    bool UsePaymentDialog = false;  // bGathReturn
    bool GathEmp = false;           // bGathEmp (kept, no reader)
    bool POS = false;               // bPOS (kept, no reader)
    bool POSPrint = false;          // bPOSPrint (kept, no reader)
    int CashBoxType = 0;            // comBOXType: 0 none, 1 LPT1, 2 LPT2, 3 program
    QString CashBoxProgram;         // edtFile
    int CustDisplayType = 0;        // comCustBoxType: 0 none, 1 8-digit LED
    int CustDisplayPort = 0;        // comPort: 0..3 = COM1..COM4

    // ---- injectable parts (tests) ---------------------------------------
    // The message box: text and whether it asks Yes/No; returns true for Yes.
    // The default shows a QMessageBox over the active window.
    using MessageSink = std::function<bool(const QString& text, bool ask)>;
    void setMessageSink(MessageSink sink);
    static MessageSink defaultMessageSink();
    // The application title ("Client System"): the message boxes' caption.
    // Not Qt's application display name, which the platform would append to
    // every window's title.
    static QString AppTitle();
    // The clock used for the date parts of bill numbers.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // The machine identity that keys this desk's shift (see MachineId.h).
    std::function<QString()> NetMac;

    // ---- routines -------------------------------------------------------
    // True when the text converts to a floating-point number; never throws.
    static bool IsNumber(const QString& text);

    // Duplicate check: does `table` hold a row whose `field` equals value (a
    // parameter) and, when extraCondition is not empty, satisfies it? With an
    // editing key (the edited record's Aut_ID, not null) the record itself
    // never counts. table, field, keyColumn and extraCondition are program
    // constants; names that are not plain identifiers throw.
    bool RecordExists(const std::optional<Value>& editingKey, const QString& table, const QString& extraCondition,
                      const Value& value, const QString& field, const QString& keyColumn = QStringLiteral("Aut_ID"));
    // The same with parameters for the extra condition: each `?` in it takes
    // the next of extraParams (values that operators type or rename, such as
    // a category kind, never go into the condition's text), e.g.
    //   RecordExists(key, "B_BaseType", "BType = ?", {kind}, code, "TID")
    bool RecordExists(const std::optional<Value>& editingKey, const QString& table, const QString& extraCondition,
                      const std::vector<Value>& extraParams, const Value& value, const QString& field,
                      const QString& keyColumn = QStringLiteral("Aut_ID"));

    // Opens the path for writing and closes it; on failure message 1041, false.
    bool CanOpenForWrite(const QString& path);

    // Next bill number of a kind (BillKind), never present in table.field.
    // The local counter advances atomically, so two desks that share
    // Report/dit.mdb never draw the same number.
    QString GetBillNo(const QString& kind, const QString& table, const QString& field);
    // `count` such numbers at once (one counter step, the table asked in bulk).
    QStringList GetBillNos(const QString& kind, const QString& table, const QString& field, int count);

    // Company, local company and branch, points rules, open shift, local options.
    void LoadCompanyInfo();
    // Highest KID of D_YW (0 when empty).
    int GetMaxKID();
    // This machine's open shift: ShiftAutID / ShiftUserAutID.
    void LoadPosShift();
    void LoadVIPRule();
    void LoadLocalOptions();

    // INI files beside the program (AppDir + "/" + file).
    // ReadIni: a missing key (or one holding its own name) is written as
    // key = key name and the key name comes back.
    QString ReadIni(const QString& file, const QString& section, const QString& key);
    void WriteIni(const QString& file, const QString& section, const QString& key, const QString& value);
    void WriteIniIfMissing(const QString& file, const QString& section, const QString& key, const QString& value);
    void WriteIniIfChanged(const QString& file, const QString& section, const QString& key, const QString& value);

    // Message text from language.ini; a missing id comes back as the id and is
    // added to the file. Either argument empty: "没有对应ID值".
    QString GetLangText(const QString& section, const QString& id);

    // Desk preferences in the settings store (RegKeys::Kv); missing -> "".
    QString ReadSetting(const QString& name) const;
    // A failed write is silent (as a registry without rights).
    void WriteSetting(const QString& name, const QString& value);

    // Next free code after `code` in table.field (the counter is 64-bit). A
    // code without trailing digits, or with more than 18 of them, cannot
    // advance: message 0901 and an empty result (no exception after the
    // caller's save).
    QString GetNextCode(const QString& code, const QString& table, const QString& field);

    // Message box by id (section china of language.ini). ask false: OK box,
    // returns false; ask true: Yes/No, true for Yes.
    bool ShowMsg(const QString& id, bool ask = false);
    // The same box for a text that is not a message id (dialog checks).
    bool ShowText(const QString& text, bool ask = false);

private:
    QString iniPath(const QString& file) const;
    MessageSink m_sink;
};

// The one shared object; created on first use.
TQuoletPublic& golPub();
// Drops the shared object and makes a fresh one on next use (tests, restart).
void ResetGolPub();
