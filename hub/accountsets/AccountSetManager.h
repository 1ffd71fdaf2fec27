#pragma once
// The account sets kept on the PostgreSQL server beside the live Jet set:
// the catalogue table `Account` and one schema per set ("zqvtuk_" + name) in
// the catalogue's database (AccountSetPlace, shared with the programs that
// read a set), created from the template script. A schema rather than a
// database per set: creating, restoring and rebuilding a set then each run in
// one transaction with its catalogue row, and a failure leaves nothing half
// made, which PostgreSQL cannot give for CREATE/DROP DATABASE. Creates, deletes, clears, backs up,
// restores and rebuilds sets, marks the main set and edits bill-number
// prefixes. Knows no widget. Names typed by the operator are checked against
// a short whitelist before they become identifiers, identifiers are quoted by
// libpq, and values always travel as statement parameters.
#include "AccountSetPlace.h"
#include "PgConn.h"
#include "maintenance/MaintenanceService.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

namespace AccountSetTexts {
inline const QString FileNameMissing = QStringLiteral("请输入帐套文件名称");
inline const QString SetNameMissing = QStringLiteral("请输入帐套名称");
inline const QString CompanyMissing = QStringLiteral("请输入公司名称");
inline const QString AdminMissing = QStringLiteral("请输入管理员名称");
inline const QString PasswordsDiffer = QStringLiteral("密码不一致，请检查");
inline const QString SetNameInvalid = QStringLiteral("帐套名称只能由字母、数字和下划线组成，最多16个字符");
inline const QString FileNameInvalid = QStringLiteral("帐套文件名称只能由字母、数字、下划线、减号和点组成，最多40个字符");
inline const QString CreateFailed = QStringLiteral("创建帐套出错，请检查文件名称是否有重复！");
inline const QString RestartNeeded = QStringLiteral("软件需重新启动，请关闭软件退出，再重新启动软件！");
inline const QString MainNotDeletable = QStringLiteral("主数据库不可以删除！");
inline const QString ConfirmDelete = QStringLiteral("确信要删除帐套吗？此操作是不可逆操作？");
inline const QString DeleteFailed = QStringLiteral("删除帐套失败！");
inline const QString ConfirmClear = QStringLiteral("确信要清空数据吗？此操作是不可逆操作？");
inline const QString ClearFailed = QStringLiteral("清空数据失败！");
inline const QString ClearDone = QStringLiteral("清空数据成功！");
inline const QString ChooseBackupFile = QStringLiteral("请选择备份文件文件名");
inline const QString BackupFailed = QStringLiteral("备份失败！");
inline const QString BackupDone = QStringLiteral("备份成功！");
inline const QString InUse = QStringLiteral("数据库帐套正在被其它的程序使用，请关闭其它程序！");
inline const QString ConfirmRestore = QStringLiteral("确信要恢复数据吗？此操作是不可逆操作？");
inline const QString RestoreFailed = QStringLiteral("恢复失败！");
inline const QString RestoreDone = QStringLiteral("恢复成功！请重新启动软件");
inline const QString RebuildDone = QStringLiteral("修复数据完成，程序退出，请重新软件！");
// The rebuild refuses rather than lose rows; %1 the tables, %2/%3 the counts.
inline const QString RebuildListIncomplete = QStringLiteral("修复帐套的数据表清单缺少以下数据表，帐套未作任何修改：%1");
inline const QString RebuildCountDiffers = QStringLiteral("[%1]复制后的记录数(%3)与原帐套(%2)不一致，帐套未作任何修改！");
inline const QString SaveDone = QStringLiteral("保存成功！");
inline const QString SaveFailed = QStringLiteral("保存失败！");
} // namespace AccountSetTexts

// A failure whose text is for the operator as it stands.
class AccountSetError : public std::runtime_error {
public:
    explicit AccountSetError(const QString& text) : std::runtime_error(text.toStdString()) {}
    QString text() const { return QString::fromUtf8(what()); }
};

struct AccountSetRow {
    qint64 id = 0;
    QString name;     // A_Name
    QString company;  // Company
    QString dbName;   // DBName: the set's schema
    bool isPos = false;
};

struct NewAccountSet {
    QString fileName;
    QString setName;
    QString company;
    QString admin;
    QString password;
    QString confirm;
};

// One row of Dit_BillID.
struct BillIdRow {
    QString tableTitle; // key
    QString prex;
    int lastId = 0;
    bool isPrex = false;
    bool isYear = false;
    bool isMonth = false;
    bool isDate = false;
    int iLen = 0;
    bool operator==(const BillIdRow&) const = default;
};

class AccountSetManager {
public:
    // params: the catalogue database; programFolder: where Template/Template and Data/ are;
    // toolDir: where pg_dump, pg_restore and psql are (empty: the installed server's).
    AccountSetManager(PgConn::Params params, QString programFolder, QString toolDir = {});

    static constexpr int MaxSetName = AccountSetPlace::MaxSetName;
    static constexpr int MaxFileName = 40;
    static QString schemaPrefix() { return AccountSetPlace::Prefix; }
    static bool validSetName(const QString& name);
    static bool validFileName(const QString& name);
    // A catalogue DBName this manager may work on: the prefix and a valid name.
    static bool validDbName(const QString& dbName);
    // The first message for a new set that cannot be created, empty when it can.
    static QString checkNewSet(const NewAccountSet& set);
    // A backup name chosen without "." gets ".cbt".
    static QString withBackupExtension(const QString& file);

    PgConn& connection() { return m_con; }
    QString templateFile() const;     // Template/Template
    QString dataFile(const QString& fileName) const;  // Data/zqvruv_<fileName>
    QString backupFolder() const;     // BackUp

    // Creates the catalogue table when it is missing.
    void ensureCatalogue();
    // The rows of the sets ("zqvtuk_" prefix), in key order.
    QList<AccountSetRow> list();
    std::optional<AccountSetRow> mainSet();

    // Everything or nothing: schema, template, catalogue row, defaults, administrator.
    // Throws AccountSetError with the message to show.
    void create(const NewAccountSet& set);
    // Exactly the row with this key becomes the main set.
    void setMain(qint64 id);
    // Refuses the main set; drops the schema and its catalogue row together.
    void remove(const AccountSetRow& row);
    // MP_ClearAccount: 0 with the base data, 1 business data only.
    void clear(const QString& dbName, bool baseData);

    // Administrator check against the set's B_User rows with is_Admin = 1.
    AdminCheck checkAdmin(const QString& dbName, const QString& id, const QString& password);

    // Other sessions using the set: connected to it (AccountSetPlace names
    // the set as their application), idle or not, or holding locks on its objects.
    int otherSessions(const QString& dbName);
    bool inUse(const QString& dbName) { return otherSessions(dbName) > 0; }

    // pg_dump of the set's schema; the file is replaced whole only when the dump succeeded.
    void backup(const QString& dbName, const QString& file);
    // Replaces the set by the backup in `file` in one transaction; a backup of
    // another set is refused. Ends the other sessions of the set first.
    void restore(const QString& dbName, const QString& file);

    struct RebuildProgress {
        std::function<void(int tables)> started;          // table count
        std::function<void(int index, const QString& table)> table;
        std::function<void(int done, int total)> columns;
        std::function<void(const QString& line)> log;
    };
    // Copies the set's tables, in the order given, into a fresh set made from
    // the template, carries the rights over, optionally recomputes the stock,
    // and puts the fresh set in the old one's place, all in one transaction.
    // A failing table throws AccountSetError("[" + table + "]" + message) and
    // leaves the old set as it was. Refuses before anything is made when a
    // table of the set is missing from `tables`, and keeps the old set when a
    // copied table's row count differs from the original's.
    void rebuild(const QString& dbName, const QStringList& tables, bool recomputeStock,
                 const RebuildProgress& progress = {});

    QList<BillIdRow> billIds(const QString& dbName);
    // Writes the rows that differ from `original`, in one transaction.
    void saveBillIds(const QString& dbName, const QList<BillIdRow>& original, const QList<BillIdRow>& edited);

private:
    QString schema(const QString& dbName);  // quoted, after the whitelist check
    void useSet(const QString& dbName);     // SET LOCAL search_path inside a transaction
    void endOtherSessions(const QString& dbName);
    // The set's tables that `tables` does not name (case ignored).
    QStringList tablesNotListed(const QString& dbName, const QStringList& tables);
    QStringList toolEnvironment() const;
    QString runTool(const QString& program, const QStringList& args) const;

    PgConn::Params m_params;
    QString m_folder;
    QString m_toolDir;
    PgConn m_con;
};
