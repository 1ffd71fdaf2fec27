#pragma once
// A branch and its headquarters for the transfer tests: a PostgreSQL server of
// the test program's own with a headquarters database and an account-set
// catalogue whose main set, made by the account-set manager from the shipped
// template, is the branch's server-side account set; the headquarters server on 127.0.0.1, and the
// branch's transfer engine with an open gate, a temporary program folder and
// settings store, an address lookup that answers 127.0.0.1, and a
// registration window that types the number and password given here.
#include "transfer/BranchTransfer.h"
#include "HqPeer.h"
#include "PgServer.h"
#include "TestDir.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <memory>

class TransferFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // A new engine (another branch server start) on the same folder and databases.
    std::unique_ptr<BranchTransfer> makeEngine(TransferGate gate = TransferGate::openForTests());
    // Registers the branch and connects; fails the test otherwise.
    void connectRegistered();

    PgConn& hq() { return *m_hqConn; }
    PgConn& branch() { return *m_branchConn; }
    qlonglong hqCount(const QString& sql, const std::vector<QVariant>& p = {}) { return hq().scalar(sql, p).toLongLong(); }
    qlonglong branchCount(const QString& sql, const std::vector<QVariant>& p = {})
    {
        return branch().scalar(sql, p).toLongLong();
    }

    static PgServer* server;
    std::unique_ptr<TestDir> dir;
    // accountSets: the catalogue database; branchSet: the main set's DBName.
    PgConn::Params hqParams, accountSets;
    QString branchSet;
    QByteArray key;
    std::unique_ptr<HqPeer> peer;
    std::unique_ptr<BranchTransfer> engine;
    // What the registration window types; regOpened counts its openings.
    QString regNumber = QStringLiteral("A01"), regPassword = QStringLiteral("pw-A01");
    int regOpened = 0;
    int lookups = 0;
    QString lookupAnswer = QStringLiteral("127.0.0.1");
    QStringList messages;

private:
    std::unique_ptr<PgConn> m_hqConn, m_branchConn;
};
