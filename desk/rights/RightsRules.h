#pragma once
// Operators, passwords and rights without windows: the login check, the
// password change, the default password of a new operator, the rights check
// of a module or report, and the statements that create the rights rows.
// Every call goes through DM().SocketCon; typed values travel as parameters.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class ClientDataSet;

namespace Rights {

// One row of B_User as the login reads it.
struct OperatorRow {
    std::int64_t autId = 0;
    QString id;       // U_ID
    QString name;     // U_Name
    int right = 0;    // U_Right
    bool isSys = false;
};

// ---- login --------------------------------------------------------------
enum class LoginOutcome {
    Accepted,
    Empty,     // number or password empty (message 2003)
    Refused,   // unknown number, duplicate number or wrong password (message 2004)
};
// Reads the B_User rows with the typed number; accepted only when exactly one
// row matches and its stored hash verifies the password (exact, case-sensitive).
LoginOutcome CheckLogin(const QString& number, const QString& password, OperatorRow* row);
// The login values of golPub (UserID, UserAutID, UserName, UserRight, UserIsSys).
void ApplyLogin(const OperatorRow& row);

// ---- password change ----------------------------------------------------
enum class PwdOutcome {
    Changed,
    OldEmpty,
    NewEmpty,
    Mismatch,
    NotLocated,   // no or several B_User rows with golPub's UserID
    WrongOld,
    SaveFailed,
};
PwdOutcome ChangePassword(const QString& oldPwd, const QString& newPwd, const QString& confirmPwd);
// The information text the password dialog shows for an outcome.
QString PwdOutcomeText(PwdOutcome outcome);

// ---- default password of a new operator -----------------------------------
// Settings store, key RegKeys::Kv, value DefaultUserPWD (read protected, so a
// value written in clear is accepted too); "123456" when absent.
inline constexpr const char* DefaultPasswordSetting = "DefaultUserPWD";
QString DefaultPassword();
// A fresh salted hash of the default password: the U_PWD of a new operator.
QString NewOperatorPasswordHash();

// ---- rights check -----------------------------------------------------------
// isUse of the operator's rights row for the module (or report) tag; no row: true.
bool CheckRight(int tag, bool report);
bool CheckRightFor(std::int64_t userAutId, int tag, bool report);

// ---- rights rows --------------------------------------------------------------
// The two statements that add the missing rows (operator x module, operator x
// report), isSys = isUse = the operator's isSys. Jet SQL, no parameters.
QString EnsureModuleRightsSql();
QString EnsureReportRightsSql();
// Runs both statements in one transaction; throws RemoteError on failure.
void EnsureRightRows();
// Rebuilds both rights tables in one transaction: a failure leaves the old
// rows in place (never an operator without rows, who could open everything).
void ResetRights();

// True when another operator (other than `ownAutId`, null for a new row)
// already uses the login number; compared as the login query compares (case ignored).
bool LoginNumberTaken(const QString& number, const std::optional<std::int64_t>& ownAutId);

// Sends the operator changes of `operators` (TCD) together with the missing
// rights rows in one transaction, so a new operator never exists without rows.
// Returns the failure text, empty on success.
QString SaveOperators(ClientDataSet& operators);
// Deletes the current operator row of `operators` and that operator's rights
// rows in one transaction. Returns the failure text, empty on success.
QString DeleteCurrentOperator(ClientDataSet& operators);

} // namespace Rights
