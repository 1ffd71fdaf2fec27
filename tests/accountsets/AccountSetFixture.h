/*
 * Sets up and queries real account sets for the tests that include it. The server pointer is
 * static and lasts for a suite, while folder, connection parameters and manager belong to one
 * test. SetUp must have the database and the shipped files in place before it builds the manager
 * and asks for its catalogue. A test then calls makeSet and hands the schema name it returns to
 * the helpers, which query over the manager's own connection.
 */
#pragma once
// A PostgreSQL server shared by a test suite, a fresh database and program
// folder per test (with the template and the rebuild's table list that
// memberhub ships: Template/Template and tmp/Temp.db), and a manager over them.
#include "PgServer.h"
#include "TestDir.h"
#include "accountsets/AccountSetEntries.h"
#include "accountsets/AccountSetManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <map>
#include <memory>

namespace accountset_test {

// The mixed case matters: the administrator check is also tried with this password in upper case
// and must refuse it.
inline const QString AdminPassword = QStringLiteral("Adm1n'pw");

// Without a file name the set name serves for both, so it then has to pass the rules for file
// names as well as those for set names.
inline NewAccountSet newSet(const QString& name, const QString& file = QString())
{
    return { file.isEmpty() ? name : file, name, name + QStringLiteral(" 公司"), QStringLiteral("老板"), AdminPassword, AdminPassword };
}

class AccountSetFixture : public ::testing::Test {
protected:
    // Runs once before the first test of each suite deriving from the fixture, so starting the
    // server is not repeated for every test.
    static void SetUpTestSuite() { server = new PgServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        // Shared by every suite in the process, so the names run on (rvwaccount_1, rvwaccount_2)
        // and no test meets the database of an earlier one.
        static std::atomic<int> counter{ 0 };
        params = server->createDatabase(QStringLiteral("rvwaccount_%1").arg(++counter));
        for (const QString& file : { QStringLiteral("Template/Template"), QStringLiteral("tmp/Temp.db") }) {
            // QFile::copy does not create folders, so the parent must exist first. If the copy
            // fails, the assertion ends SetUp with the manager still null, and the test body is
            // not run.
            QDir().mkpath(QFileInfo(dir.file(file)).path());
            ASSERT_TRUE(QFile::copy(stageDir() + QStringLiteral("/memberhub/") + file, dir.file(file))) << file.toStdString();
        }
        manager = std::make_unique<AccountSetManager>(params, dir.path());
        manager->ensureCatalogue();
    }

    // A created set with a few items, movements and an operator.
    QString makeSet(const QString& name)
    {
        manager->create(newSet(name));
        const QString db = AccountSetManager::schemaPrefix() + name;
        PgConn& c = manager->connection();
        // Set names may hold capitals or Chinese. Unquoted, PostgreSQL would fold zqvtuk_Main to
        // zqvtuk_main and miss the schema.
        const QString s = c.quoteIdentifier(db);
        c.exec(QStringLiteral("INSERT INTO %1.b_goods (G_ID, G_BarCode, G_Name, G_Price) VALUES ('G1', '690001', 'O''Neil 衬衫', 99.5), ('G2', '690002', '裤子', 120)").arg(s));
        // G1 comes to 5 - 1 = 4 in store S01, G2 to 2 - 2 = 0 in S02. The stock test relies on one
        // item with something left and one with nothing.
        c.exec(QStringLiteral("INSERT INTO %1.s_storeio (IODate, StoreID, G_ID, CColor, Amount, S1, S2) VALUES"
                              " ('2024-01-02', 'S01', 'G1', '红', 5, 2, 3), ('2024-02-03', 'S01', 'G1', '红', -1, -1, 0),"
                              " ('2024-01-05', 'S02', 'G2', '', 2, 2, 0), ('2024-01-06', 'S02', 'G2', '', -2, -2, 0)").arg(s));
        // Next to the administrator 00 that create adds, this makes two operators; tests count on
        // both.
        c.exec(QStringLiteral("INSERT INTO %1.b_user (U_ID, UserName, Pwd, is_Admin) VALUES ('01', '店员', '', 0)").arg(s));
        return db;
    }

    // The rebuild's table list as shipped.
    QStringList shippedTables() { return AccountSetEntries::rebuildTables(dir.path()); }

    // The set's tables, lower case.
    QStringList tablesOf(const QString& db)
    {
        QStringList out;
        const PgResult r = manager->connection().exec(
            "SELECT table_name FROM information_schema.tables WHERE table_schema = $1 AND table_type = 'BASE TABLE' ORDER BY 1", { db });
        for (int i = 0; i < r.rows(); ++i)
            out << r.text(i, 0);
        return out;
    }

    // One more row in every table of the set, every column given a value of its type.
    void fillEveryTable(const QString& db)
    {
        PgConn& c = manager->connection();
        for (const QString& t : tablesOf(db)) {
            const PgResult cols = c.exec("SELECT column_name, data_type, coalesce(column_default, '') FROM information_schema.columns"
                                         " WHERE table_schema = $1 AND table_name = $2 ORDER BY ordinal_position", { db, t });
            QStringList names, values;
            for (int i = 0; i < cols.rows(); ++i) {
                const QString type = cols.text(i, 1);
                // A column fed by a sequence is left out so that its counter supplies the value. A
                // fixed 7 would bypass the counter and could clash with a key it hands out later.
                if (cols.text(i, 2).startsWith("nextval("))
                    continue;
                names << c.quoteIdentifier(cols.text(i, 0));
                // data_type gives long names such as "character varying", hence the search for
                // "char". A table with two rows gets 'c'. Types matched by no branch get 7, which
                // suits the numeric ones.
                if (type.contains("char") || type == "text")
                    values << "'" + QString(QChar(u'a' + int(count(db, t)))) + "'";  // one letter: fits varchar(1), differs per row
                else if (type.contains("timestamp") || type == "date")
                    values << "'2024-05-06'";
                else if (type == "boolean")
                    values << "true";
                else if (type == "bytea")
                    values << "'\\x00'";
                else
                    values << "7";
            }
            c.exec(QStringLiteral("INSERT INTO %1.%2 (%3) VALUES (%4)")
                       .arg(c.quoteIdentifier(db), c.quoteIdentifier(t), names.join(','), values.join(',')));
        }
    }

    // Row count per table of the set.
    std::map<QString, qint64> counts(const QString& db)
    {
        std::map<QString, qint64> out;
        for (const QString& t : tablesOf(db))
            out[t] = count(db, t);
        return out;
    }

    QStringList column(const QString& sql)
    {
        const PgResult r = manager->connection().exec(sql);
        QStringList out;
        for (int i = 0; i < r.rows(); ++i)
            out << r.text(i, 0);
        return out;
    }

    // Quoting keeps case, so the table name is lowered to match how PostgreSQL stores unquoted
    // names: B_Goods is looked up as b_goods. The schema name is passed on unchanged, as it may
    // hold capitals.
    qint64 count(const QString& db, const QString& table)
    {
        return manager->connection()
            .scalar(QStringLiteral("SELECT count(*) FROM %1.%2").arg(manager->connection().quoteIdentifier(db), manager->connection().quoteIdentifier(table.toLower())))
            .toLongLong();
    }

    // The comparison is case-sensitive, so zqvtuk_shop does not answer for zqvtuk_SHOP.
    bool schemaExists(const QString& name)
    {
        return manager->connection().scalar(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = $1"), { name }).toInt() == 1;
    }

    // One pointer for all derived suites. This works because suites run one after another and each
    // deletes its server before the next one starts.
    inline static PgServer* server = nullptr;
    TestDir dir;
    PgConn::Params params;
    // Declared after the folder and the parameters, so it is destroyed before them; the server
    // outlives it, being deleted after the last test of the suite.
    std::unique_ptr<AccountSetManager> manager;
};

} // namespace accountset_test
