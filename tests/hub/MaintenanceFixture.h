#pragma once
// A small account set with the project's column types, the template beside it,
// and fakes of what the main window provides to database maintenance.
#include "maintenance/MaintenanceHost.h"
#include "SqliteDb.h"
#include "TestDir.h"
#include "vqemm.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <memory>
#include <vector>

namespace maintenance_test {

inline const QString AdminId = QStringLiteral("admin");
// Mixed case on purpose of use: the dialog test types it once with a small first letter and
// expects a refusal.
inline const QString AdminPassword = QStringLiteral("Secret1");

// The tables the maintenance touches, declared as the account set declares them.
inline const char* AccountSetDdl = R"SQL(
create table S_Sys(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, IIT INTEGER);
create table B_User(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, U_ID VARCHAR(10) COLLATE NOCASE CHECK(length(U_ID) <= 10),
  U_Name VARCHAR(50) COLLATE NOCASE, U_PWD VARCHAR(50) COLLATE NOCASE, U_Right INTEGER, isSys BOOLEAN NOT NULL DEFAULT 0);
create table B_UserRight(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, UserAut_ID INTEGER, MTag VARCHAR(50) COLLATE NOCASE,
  isUse BOOLEAN NOT NULL DEFAULT 0, isSys BOOLEAN NOT NULL DEFAULT 0);
create table B_UserRPRight(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, UserAut_ID INTEGER, RID VARCHAR(50) COLLATE NOCASE,
  isUse BOOLEAN NOT NULL DEFAULT 0, isSys BOOLEAN NOT NULL DEFAULT 0);
create table B_BaseType(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BType VARCHAR(50) COLLATE NOCASE, TID VARCHAR(20) COLLATE NOCASE,
  TName VARCHAR(50) COLLATE NOCASE, TRemark VARCHAR(100) COLLATE NOCASE, isFD BOOLEAN NOT NULL DEFAULT 0);
create table D_YW(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, BID INTEGER);
create table P_VIPMoney(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(50) COLLATE NOCASE, P_Date DATETIME, VIPMoney CURRENCY);
create table P_VIPRecord(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(50) COLLATE NOCASE);
create table P_VIPDHRecord(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(50) COLLATE NOCASE);
create table P_VIPResumeVIP(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(50) COLLATE NOCASE);
create table P_VIP(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, P_VIP VARCHAR(20) COLLATE NOCASE CHECK(length(P_VIP) <= 20),
  VIPName VARCHAR(20) COLLATE NOCASE, VIPMoney CURRENCY, BirthDay DATETIME, VIPImg BLOB, Remark TEXT,
  isLock BOOLEAN NOT NULL DEFAULT 0);
create table B_Emp(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, E_ID VARCHAR(10) COLLATE NOCASE, EName VARCHAR(50) COLLATE NOCASE);
create view MSysObjects (Name, Type, Flags) as select name, 1, 0 from sqlite_master where type = 'table';
)SQL";

// Expects a path with no database yet, since the create statements have no IF NOT EXISTS. The open
// connection goes to the caller, who adds the rows.
inline SqliteDb createFile(const QString& path)
{
    // SQLite creates a missing file but not a missing folder, so Data or template has to be made
    // first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SqliteDb db(path, SqliteDb::Options{ .create = true });
    db.exec(QString::fromUtf8(AccountSetDdl));
    return db;
}

// Table and condition are pasted into the SQL text as they are, so pass only fixed text from a
// test. With "B_User" and "isSys = 1" the query becomes: select count(*) from B_User where isSys =
// 1.
inline int count(SqliteDb& db, const QString& table, const QString& where = QString())
{
    return int(db.scalar(QStringLiteral("select count(*) from ") + table + (where.isEmpty() ? QString() : QStringLiteral(" where ") + where)).toInt());
}

// A file that cannot be opened gives the same empty array as an empty file, so two missing files
// compare as equal.
inline QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Data/QXData.db with rows in every table the clearing touches.
inline void createLiveAccountSet(const TestDir& dir)
{
    SqliteDb db = createFile(dir.file("Data/QXData.db"));
    db.exec(QStringLiteral("insert into S_Sys(IIT) values(6)"));
    const QString hash = EncrypKeydll(AdminPassword);
    // The administrator goes in first and so gets Aut_ID 1, the cashier 2. The right rows below
    // refer to them by these numbers in UserAut_ID, so the order of the two inserts matters.
    db.execute(QStringLiteral("insert into B_User(U_ID, U_Name, U_PWD, isSys) values(?, '系统管理员', ?, 1)"), { Value(AdminId), Value(hash) });
    db.execute(QStringLiteral("insert into B_User(U_ID, U_Name, U_PWD, isSys) values('0001', '收银员', ?, 0)"), { Value(EncrypKeydll(QStringLiteral("pw"))) });
    // Tests count on these rows: four in B_BaseType, three of them branches, and one each in P_VIP
    // and B_Emp. Adding or removing one changes the numbers they expect.
    db.exec(QStringLiteral(
        "insert into B_UserRight(UserAut_ID, MTag, isUse, isSys) values(1, '1001', 1, 1), (2, '1001', 1, 0), (2, '2001', 0, 0);"
        "insert into B_UserRPRight(UserAut_ID, RID, isUse, isSys) values(1, 'R1', 1, 1), (2, 'R1', 1, 0);"
        "insert into B_BaseType(BType, TID, TName, isFD) values('分店资料', '00', '总店', 1), ('分店资料', '01', '东门店', 0),"
        "  ('分店资料', '02', '西门店', 0), ('会员等级', '1', '金卡', 0);"
        "insert into D_YW(BID) values(1), (2);"
        "insert into P_VIPMoney(P_VIP, P_Date, VIPMoney) values('8001', '2024-03-05 10:00:00', 100.5);"
        "insert into P_VIPRecord(P_VIP) values('8001');"
        "insert into P_VIPDHRecord(P_VIP) values('8001');"
        "insert into P_VIPResumeVIP(P_VIP) values('8001');"
        "insert into P_VIP(P_VIP, VIPName, VIPMoney, BirthDay, Remark) values('8001', '张三', 12.3456, '1990-01-02 00:00:00', '');"
        "insert into B_Emp(E_ID, EName) values('E1', '李四');"));
}

// template/QXTemplate: the empty layout with its own first rows and the list
// of tables the repair carries over.
inline void createTemplate(const TestDir& dir, const QStringList& upgradeTables)
{
    SqliteDb db = createFile(dir.file("template/QXTemplate"));
    // S_UpgradeTable exists only here, not in the shared definitions. The employee differs from
    // the live file's, so B_Emp shows which file its rows came from.
    db.exec(QStringLiteral(
        "create table S_UpgradeTable(Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT, TableName VARCHAR(50) COLLATE NOCASE);"
        "insert into S_Sys(IIT) values(6);"
        "insert into B_BaseType(BType, TID, TName) values('分店资料', '00', '总店');"
        "insert into B_Emp(E_ID, EName) values('T1', '模版员工');"));
    for (const QString& t : upgradeTables)
        db.execute(QStringLiteral("insert into S_UpgradeTable(TableName) values(?)"), { Value(t) });
}

// The port list of the main window, with the server objects of its clients
// standing in as open connections to the live file.
class FakeListeners : public ListenerControl {
public:
    struct Port {
        int number;
        bool open;
        // The port owns its clients' connections; removing an entry destroys its SqliteDb.
        std::vector<std::unique_ptr<SqliteDb>> clients;
    };
    std::vector<Port> ports;
    // One entry for each call of resume, even when the list passed in is empty.
    QList<QList<int>> resumed;
    int pauses = 0;

    // Returns the ports that were open at the call, to be handed back to resume. With 1 open and 2
    // closed it returns only 1, so a port that was closed before is not opened later.
    QList<int> pauseAll() override
    {
        ++pauses;
        QList<int> wasOpen;
        for (Port& p : ports) {
            // Has to be read before the flag is cleared two steps down, or the returned list would
            // be empty.
            if (p.open)
                wasOpen << p.number;
            p.open = false;
            // Drops the clients of closed ports as well, so none of these connections is left on
            // the live file.
            p.clients.clear();
        }
        return wasOpen;
    }
    void resume(const QList<int>& numbers) override
    {
        resumed << numbers;
        // Sets every port, not just the listed ones: a port missing from numbers ends up closed.
        // Clients are not brought back.
        for (Port& p : ports)
            p.open = numbers.contains(p.number);
    }
    // A closed port that still has clients counts as not closed, because their connections would
    // still hold the live file. With no ports at all the answer is true.
    bool allClosed() const
    {
        for (const Port& p : ports)
            if (p.open || !p.clients.empty())
                return false;
        return true;
    }
};

class FakeMainConnection : public MainConnection {
public:
    // The file is opened in the body because m_path is declared after db and is not yet set when
    // db is initialised. A virtual call in a constructor runs this class's own version, which is
    // the one wanted.
    explicit FakeMainConnection(QString path) : m_path(std::move(path)) { reopenConnection(); }
    void closeConnection() override
    {
        ++closes;
        db.close();
    }
    // Opens by path again, so after a repair it reads the file that now lies there.
    void reopenConnection() override { db = SqliteDb(m_path); }
    SqliteDb db;
    int closes = 0;

private:
    QString m_path;
};

// Both kinds of message go into one list in the order they arrive, so a test can compare texts and
// order but not tell a warning from a notice.
class RecordingSink : public MessageSink {
public:
    void inform(const QString& text) override { messages << text; }
    void warn(const QString& text) override { messages << text; }
    QStringList messages;
};

} // namespace maintenance_test
