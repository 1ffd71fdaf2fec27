#pragma once
// Database maintenance of the account set Data/QXData.db without any window:
// backup, restore, repair from the template, clearing of business data, the
// administrator check and the branch rights. Every copy of a database goes
// through SQLite's backup API; the caller (MaintenanceActions) has closed the
// ports and the main window's connection before the live file is replaced.
#include "SqliteDb.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <stdexcept>

namespace MaintenanceText {
inline const QString BackupDone = QStringLiteral("数据备份成功！");
inline const QString BackupFailed = QStringLiteral("数据备份失败：");
inline const QString RestoreDone = QStringLiteral("数据恢复成功！");
inline const QString RestoreFailed = QStringLiteral("数据恢复失败：");
inline const QString CannotConnect = QStringLiteral("无法连接数据库 或 数据库还没有建立，请先启动程序建立数据库！");
inline const QString ClearWarning = QStringLiteral("请谨慎操作此功能，数据清空不可以复原，请先备份数据！");
inline const QString ClearDone = QStringLiteral("数据清空完成！");
inline const QString ClearFailed = QStringLiteral("数据清空失败，没有清空任何数据：");
inline const QString AdminNoId = QStringLiteral("请输入管理员编号！");
inline const QString AdminNoPassword = QStringLiteral("请输入管理员口令！");
inline const QString AdminWrong = QStringLiteral("管理员编号或口令错误！");
inline const QString NoTemplate = QStringLiteral("帐套模版不存在，请检查！");
inline const QString OldUnreadable = QStringLiteral("无法连接旧帐套");
inline const QString NewUnreadable = QStringLiteral("无法连接新帐套");
inline const QString RepairingTable = QStringLiteral("正在 修复表 ");
inline const QString RepairDone = QStringLiteral("修复完成，请重新启动软件！");
inline const QString RepairFailed = QStringLiteral("修复失败，原帐套没有改变。");
inline const QString BranchSaved = QStringLiteral("保存分店权限成功!");
inline const QString BranchSaveFailed = QStringLiteral("保存失败!");
inline const QString BackupFilter = QStringLiteral("备份文件 (*.QRK)");
}

// A failure told to the operator in the message's words; the database's own
// text (English, technical) rides along for the error log only.
class MaintenanceError : public std::runtime_error {
public:
    explicit MaintenanceError(const QString& message, QString detail = QString())
        : std::runtime_error(message.toStdString()), m_detail(std::move(detail)) {}
    QString text() const { return QString::fromUtf8(what()); }
    const QString& detail() const { return m_detail; }

private:
    QString m_detail;
};

namespace MaintenanceText {
// What the operator reads for a failure: a maintenance failure's own words;
// any other failure (a database's or the system's text) only as "see the log".
QString shownText(const std::exception& e);
// What errorlog.ini keeps: the whole text, technical reason included.
QString loggedText(const std::exception& e);
inline const QString SeeErrorLog = QStringLiteral("详细原因已记入 errorlog.ini。");
}

// (pages or rows done, total)
using ProgressFn = std::function<void(int, int)>;

// The backup name rule: ".QRK" is appended unless the name already contains
// ".QRK" (exact case); an empty name stays empty.
QString qrkFileName(const QString& name);

// The boxes of the clearing dialog, in the order they run.
enum class ClearBox { Arrangements, TopUps, Points, Members, Categories, Operators, Employees };

struct ClearBoxDef {
    ClearBox box;
    QString caption;
    QStringList statements;
};
const QList<ClearBoxDef>& clearBoxes();

enum class AdminCheck { Confirmed, MissingId, MissingPassword, Wrong };
// The message for a refused check (empty for Confirmed).
QString adminCheckMessage(AdminCheck result);

// One branch of the list "分店资料" in B_BaseType.
struct BranchRight {
    std::int64_t autId = 0;
    QString tid;
    QString tname;
    bool isFD = false;
    QString remark;
};

// What the repair reports while it runs; called on the thread that runs it.
class RepairObserver {
public:
    virtual ~RepairObserver() = default;
    virtual void tablesCounted(int count) {}
    virtual void tableStarted(int index, const QString& progressText) {}
    virtual void rowsCopied(int done, int total) {}
    virtual void tableFinished(int index) {}
    virtual void log(const QString& line) {}
};

class MaintenanceService {
public:
    explicit MaintenanceService(QString programFolder);

    const QString& programFolder() const { return m_folder; }
    QString liveFile() const;          // Data/QXData.db
    QString backupFolder() const;      // DataBackup
    QString fixAccountFile() const;    // DataBackup/FixAccount.db
    QString updateAccountFile() const; // DataBackup/updateAccount.db
    QString templateFile() const;      // template/QXTemplate
    QString errorLogFile() const;      // errorlog.ini

    // Throws MaintenanceError unless path is a readable account set: an SQLite
    // file that passes integrity_check and whose first S_Sys row has IIT = 6.
    static void checkAccountSet(const QString& path);

    // Copies the live file to dest (a finished name, see qrkFileName).
    void backupTo(const QString& dest, const ProgressFn& progress = {}) const;

    // Checks source, keeps the current live file in DataBackup (its path is
    // returned, empty when there was none) and replaces the live file with
    // source. The live file is untouched when the check fails.
    QString restoreFrom(const QString& source, const ProgressFn& progress = {}) const;

    // Builds DataBackup/updateAccount.db from the template and the rows of the
    // live file. Throws MaintenanceError with NoTemplate, OldUnreadable or
    // NewUnreadable before any table is copied; returns whether every table
    // was copied (the failures are in the observer's log).
    bool prepareRepair(RepairObserver& observer) const;
    // Replaces the live file with the repaired updateAccount.db.
    void installRepair(const ProgressFn& progress = {}) const;

    // Connection for the clearing dialog and its administrator check; throws
    // MaintenanceError(CannotConnect).
    SqliteDb openLive() const;

    // Runs the statements of the ticked boxes in box order, all in one
    // transaction: everything ticked is cleared or nothing is.
    static void clearData(SqliteDb& db, const QList<ClearBox>& ticked);

    static AdminCheck checkAdmin(SqliteDb& db, const QString& id, const QString& password);

    static QList<BranchRight> loadBranchRights(SqliteDb& db);
    // Writes isFD of every branch whose value differs from `original`, in one
    // transaction; a branch changed or removed meanwhile fails the whole save.
    static void saveBranchRights(SqliteDb& db, const QList<BranchRight>& original, const QList<BranchRight>& edited);

private:
    // The catalogue's tables added on open and indexes that db lacks, created
    // and logged; a failure is logged and changes nothing else.
    void addIndexes(SqliteDb& db) const;

    QString m_folder;
};
