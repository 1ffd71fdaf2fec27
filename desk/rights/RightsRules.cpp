/*
 * Runs the operator, password and rights rules as queries and transactions on the alias DPSQL.
 * CheckLogin fills an OperatorRow, ApplyLogin copies it into golPub, and ChangePassword and
 * CheckRight then work on the operator held there. Reads use a dataset of their own, while rights
 * rows are written through applyInTransaction. A missing rights row counts as permission, which is
 * why SaveOperators and ResetRights run the two insert statements in the same transaction as their
 * own change.
 */
#include "RightsRules.h"

#include "ClientDataSet.h"
#include "DM.h"
#include "QuoletPublic.h"
#include "RemoteConnection.h"
#include "SettingsStore.h"
#include "vqemm.h"

namespace Rights {

namespace {

const QString DPSQL = QStringLiteral("DPSQL");

// Refuses a failed transaction as the calls of the client do.
void requireCommitted(const Wire::TransactionResult& t)
{
    if (!t.committed)
        throw RemoteError(t.message.isEmpty() ? QStringLiteral("transaction rolled back") : t.message);
}

// Returns what requireCommitted would throw. Empty means committed, so a rollback without a
// message needs a text here, or the caller would take it for success.
QString transactionFailure(const Wire::TransactionResult& t)
{
    if (t.committed)
        return QString();
    return t.message.isEmpty() ? QStringLiteral("transaction rolled back") : t.message;
}

} // namespace

// ---- login --------------------------------------------------------------

LoginOutcome CheckLogin(const QString& number, const QString& password, OperatorRow* row)
{
    if (number.isEmpty() || password.isEmpty())
        return LoginOutcome::Empty;
    ClientDataSet ds = DM().NewDataSet(DPSQL);
    ds.open(QStringLiteral("select Aut_ID, U_ID, U_Name, U_PWD, U_Right, isSys from B_User where U_ID = ?"),
            {Value(number)});
    // A duplicated number identifies nobody.
    if (ds.recordCount() != 1)
        return LoginOutcome::Refused;
    ds.first();
    // The password is checked here and not in the query, because U_PWD holds a salted hash.
    if (!VerifyKeydll(password, ds.asString(QStringLiteral("U_PWD"))))
        return LoginOutcome::Refused;
    // A null row asks for the verdict only. The row is filled after acceptance, so a refused login
    // leaves it unchanged.
    if (row) {
        row->autId = ds.asInt(QStringLiteral("Aut_ID"));
        row->id = ds.asString(QStringLiteral("U_ID"));
        row->name = ds.asString(QStringLiteral("U_Name"));
        row->right = int(ds.asInt(QStringLiteral("U_Right")));
        row->isSys = ds.value(QStringLiteral("isSys")).toBool();
    }
    return LoginOutcome::Accepted;
}

// Has to run before ChangePassword or CheckRight, which take the operator from golPub.
void ApplyLogin(const OperatorRow& row)
{
    TQuoletPublic& pub = golPub();
    pub.UserID = row.id;
    pub.UserAutID = int(row.autId);
    pub.UserName = row.name;
    pub.UserRight = row.right;
    pub.UserIsSys = row.isSys;
}

// ---- password change ----------------------------------------------------

PwdOutcome ChangePassword(const QString& oldPwd, const QString& newPwd, const QString& confirmPwd)
{
    // The first failing test decides the message: an empty old password together with two
    // different new ones gives OldEmpty.
    if (oldPwd.isEmpty())
        return PwdOutcome::OldEmpty;
    if (newPwd.isEmpty())
        return PwdOutcome::NewEmpty;
    if (confirmPwd != newPwd)
        return PwdOutcome::Mismatch;

    ClientDataSet ds = DM().NewDataSet(DPSQL);
    // Aut_ID is fetched as the key for the update below, although no line here reads it.
    ds.open(QStringLiteral("select Aut_ID, U_PWD from B_User where U_ID = ?"), {Value(golPub().UserID)});
    if (ds.recordCount() != 1)
        return PwdOutcome::NotLocated;
    ds.first();
    if (!VerifyKeydll(oldPwd, ds.asString(QStringLiteral("U_PWD"))))
        return PwdOutcome::WrongOld;
    ds.setTableName(QStringLiteral("B_User"));
    ds.setKeyField(QStringLiteral("Aut_ID"));
    ds.setValue(QStringLiteral("U_PWD"), Value(EncrypKeydll(newPwd)));
    try {
        // A non-zero result and a RemoteError while saving both become SaveFailed; a RemoteError
        // from the query above reaches the caller.
        if (ds.applyUpdates(0) != 0)
            return PwdOutcome::SaveFailed;
    } catch (const RemoteError&) {
        return PwdOutcome::SaveFailed;
    }
    return PwdOutcome::Changed;
}

QString PwdOutcomeText(PwdOutcome outcome)
{
    switch (outcome) {
    case PwdOutcome::Changed: return QStringLiteral("密码修改成功，下次登陆生效！");
    case PwdOutcome::OldEmpty: return QStringLiteral("旧密码不能为空！");
    case PwdOutcome::NewEmpty: return QStringLiteral("新密码不能为空！");
    case PwdOutcome::Mismatch: return QStringLiteral("新密码前后不一致！");
    case PwdOutcome::NotLocated: return QStringLiteral("无法定位员工资料，是否编号重复！");
    case PwdOutcome::WrongOld: return QStringLiteral("旧密码不正确！");
    case PwdOutcome::SaveFailed: return QStringLiteral("密码保存失败！");
    }
    // Reached only by a value outside the enum. Without a default branch the compiler can warn
    // when a new outcome has no text.
    return QString();
}

// ---- default password ---------------------------------------------------

QString DefaultPassword()
{
    const QString stored = SettingsStore::machine().readProtected(RegKeys::Kv, QString::fromLatin1(DefaultPasswordSetting));
    return stored.isEmpty() ? QStringLiteral("123456") : stored;
}

QString NewOperatorPasswordHash()
{
    return EncrypKeydll(DefaultPassword());
}

// ---- rights check -----------------------------------------------------------

bool CheckRightFor(std::int64_t userAutId, int tag, bool report)
{
    ClientDataSet ds = DM().NewDataSet(DPSQL);
    const QString sql = report
        ? QStringLiteral("select isUse from B_UserRPRight where UserAut_ID = ? and iTag = ?")
        : QStringLiteral("select isUse from B_UserRight where UserAut_ID = ? and MTag = ?");
    // The tag is bound as text, so 3002 is compared as "3002".
    ds.open(sql, {Value(userAutId), Value(QString::number(tag))});
    if (ds.recordCount() == 0)
        return true;
    // If several rows carry the tag, the first one decides.
    ds.first();
    return ds.value(QStringLiteral("isUse")).toBool();
}

bool CheckRight(int tag, bool report)
{
    return CheckRightFor(golPub().UserAutID, tag, report);
}

// ---- rights rows --------------------------------------------------------------

QString EnsureModuleRightsSql()
{
    // Operator and module are compared as two columns, never as one joined text.
    return QStringLiteral(
        "insert into B_UserRight (UserAut_ID, M_ID, MType, MName, MTag, isSys, isUse) "
        "select B_User.Aut_ID, S_Model.M_ID, S_Model.MType, S_Model.MName, S_Model.MTag, B_User.isSys, B_User.isSys "
        "from B_User, S_Model "
        "where not exists (select * from B_UserRight where B_UserRight.UserAut_ID = B_User.Aut_ID "
        "and B_UserRight.M_ID = S_Model.M_ID)");
}

// Pairs already present are skipped, so a second run adds nothing and keeps an isUse changed
// since. Two operators and three reports with one pair present give five new rows. A new row
// allows the report only to an operator with isSys.
QString EnsureReportRightsSql()
{
    return QStringLiteral(
        "insert into B_UserRPRight (UserAut_ID, RID, RName, iTag, isSys, isUse) "
        "select B_User.Aut_ID, S_Rep.RID, S_Rep.RName, S_Rep.iTag, B_User.isSys, B_User.isSys "
        "from B_User, S_Rep "
        "where not exists (select * from B_UserRPRight where B_UserRPRight.UserAut_ID = B_User.Aut_ID "
        "and B_UserRPRight.RID = S_Rep.RID)");
}

void EnsureRightRows()
{
    using Step = RemoteConnection::Step;
    requireCommitted(DM().SocketCon.applyInTransaction(std::vector<Step>{
        Step::statement(DPSQL, EnsureModuleRightsSql()), Step::statement(DPSQL, EnsureReportRightsSql())}));
}

// Rights set by hand are lost: isUse falls back to the operator's isSys. Each delete must stand
// before its insert, which would otherwise skip the pairs still there.
void ResetRights()
{
    using Step = RemoteConnection::Step;
    // With the tables emptied the insert statements add every pair.
    requireCommitted(DM().SocketCon.applyInTransaction(std::vector<Step>{
        Step::statement(DPSQL, QStringLiteral("delete from B_UserRight")),
        Step::statement(DPSQL, EnsureModuleRightsSql()),
        Step::statement(DPSQL, QStringLiteral("delete from B_UserRPRight")),
        Step::statement(DPSQL, EnsureReportRightsSql())}));
}

bool LoginNumberTaken(const QString& number, const std::optional<std::int64_t>& ownAutId)
{
    ClientDataSet ds = DM().NewDataSet(DPSQL);
    ds.open(QStringLiteral("select Aut_ID from B_User where U_ID = ?"), {Value(number)});
    for (int i = 0; i < ds.recordCount(); ++i) {
        const Value key = ds.value(i, QStringLiteral("Aut_ID"));
        // The number may occur more than once, so the search goes on past the own row: with own
        // key 7, rows 7 and 9 give true, row 7 alone gives false.
        if (!ownAutId || key.toInt() != *ownAutId)
            return true;
    }
    return false;
}

QString SaveOperators(ClientDataSet& operators)
{
    using Step = RemoteConnection::Step;
    // The batch comes first, because the inserts select from B_User and find a new operator only
    // once its row is written.
    return transactionFailure(DM().SocketCon.applyInTransaction(std::vector<Step>{
        Step::batch(operators), Step::statement(DPSQL, EnsureModuleRightsSql()),
        Step::statement(DPSQL, EnsureReportRightsSql())}));
}

QString DeleteCurrentOperator(ClientDataSet& operators)
{
    using Step = RemoteConnection::Step;
    // Read before deleteRecord, since afterwards the current row is no longer this operator, and
    // both rights deletes need the key.
    const Value autId = operators.value(QStringLiteral("Aut_ID"));
    operators.deleteRecord();
    if (autId.isNull())
        return QString();   // a row never saved: nothing to send
    // Rights rows left behind would be inherited by nobody but clutter the
    // tables and the repair; they go with their operator.
    return transactionFailure(DM().SocketCon.applyInTransaction(std::vector<Step>{
        Step::batch(operators),
        Step::statement(DPSQL, QStringLiteral("delete from B_UserRight where UserAut_ID = ?"), {autId}),
        Step::statement(DPSQL, QStringLiteral("delete from B_UserRPRight where UserAut_ID = ?"), {autId})}));
}

} // namespace Rights
