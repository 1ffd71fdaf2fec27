#pragma once
// A PostgreSQL server shared by a test suite, a fresh database and program
// folder per test (with the template script as Template/Template), and a
// manager over them.
#include "PgSchema.h"
#include "PgServer.h"
#include "TestDir.h"
#include "accountsets/AccountSetManager.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <atomic>
#include <memory>

namespace accountset_test {

inline const QString AdminPassword = QStringLiteral("Adm1n'pw");

inline NewAccountSet newSet(const QString& name, const QString& file = QString())
{
    return { file.isEmpty() ? name : file, name, name + QStringLiteral(" 公司"), QStringLiteral("老板"), AdminPassword, AdminPassword };
}

class AccountSetFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new PgServer; }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }

    void SetUp() override
    {
        static std::atomic<int> counter{ 0 };
        params = server->createDatabase(QStringLiteral("rvwaccount_%1").arg(++counter));
        QDir().mkpath(dir.file(QStringLiteral("Template")));
        PgSchema::writeAccountSetTemplate(sourceDir() + QStringLiteral("/hub/accountsets/Template.sql"),
                                          dir.file(QStringLiteral("Template/Template")));
        manager = std::make_unique<AccountSetManager>(params, dir.path());
        manager->ensureCatalogue();
    }

    // A created set with a few items, movements and an operator.
    QString makeSet(const QString& name)
    {
        manager->create(newSet(name));
        const QString db = AccountSetManager::schemaPrefix() + name;
        PgConn& c = manager->connection();
        const QString s = c.quoteIdentifier(db);
        c.exec(QStringLiteral("INSERT INTO %1.b_goods (G_ID, G_BarCode, G_Name, G_Price) VALUES ('G1', '690001', 'O''Neil 衬衫', 99.5), ('G2', '690002', '裤子', 120)").arg(s));
        c.exec(QStringLiteral("INSERT INTO %1.s_storeio (IODate, StoreID, G_ID, CColor, Amount, S1, S2) VALUES"
                              " ('2024-01-02', 'S01', 'G1', '红', 5, 2, 3), ('2024-02-03', 'S01', 'G1', '红', -1, -1, 0),"
                              " ('2024-01-05', 'S02', 'G2', '', 2, 2, 0), ('2024-01-06', 'S02', 'G2', '', -2, -2, 0)").arg(s));
        c.exec(QStringLiteral("INSERT INTO %1.b_user (U_ID, UserName, Pwd, is_Admin) VALUES ('01', '店员', '', 0)").arg(s));
        return db;
    }

    QStringList column(const QString& sql)
    {
        const PgResult r = manager->connection().exec(sql);
        QStringList out;
        for (int i = 0; i < r.rows(); ++i)
            out << r.text(i, 0);
        return out;
    }

    qint64 count(const QString& db, const QString& table)
    {
        return manager->connection()
            .scalar(QStringLiteral("SELECT count(*) FROM %1.%2").arg(manager->connection().quoteIdentifier(db), table))
            .toLongLong();
    }

    bool schemaExists(const QString& name)
    {
        return manager->connection().scalar(QStringLiteral("SELECT count(*) FROM pg_namespace WHERE nspname = $1"), { name }).toInt() == 1;
    }

    inline static PgServer* server = nullptr;
    TestDir dir;
    PgConn::Params params;
    std::unique_ptr<AccountSetManager> manager;
};

} // namespace accountset_test
