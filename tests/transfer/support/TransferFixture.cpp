/*
 * Builds a fresh headquarters and branch for each test on one PostgreSQL server shared by the
 * suite. SetUp goes from the databases to the account sets, then to the peer and last to the
 * engine, as each step uses values from the ones before it. The engine's callbacks write into the
 * fixture's counters and message list, where tests can check them.
 */
#include "TransferFixture.h"

#include "AccountSetPlace.h"
#include "ProtectedValue.h"
#include "accountsets/AccountSetManager.h"
#include "address/NetValues.h"

#include <QDir>
#include <QFile>
#include <QUuid>
#include <unistd.h>

PgServer* TransferFixture::server = nullptr;

namespace {
QString script(const QString& name)
{
    // Read from the source tree at run time, so the tests need that folder to be present.
    QFile f(sourceDir() + QStringLiteral("/tests/transfer/support/") + name);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("missing " + name.toStdString());
    return QString::fromUtf8(f.readAll());
}
} // namespace

void TransferFixture::SetUpTestSuite() { server = new PgServer; }

void TransferFixture::TearDownTestSuite()
{
    delete server;
    server = nullptr;
}

void TransferFixture::SetUp()
{
    dir = std::make_unique<TestDir>();
    // Twelve hex digits of a new UUID keep the database names of different tests apart on the
    // shared server.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    hqParams = server->createDatabase(QStringLiteral("hq_") + tag);
    accountSets = server->createDatabase(QStringLiteral("rvwaccount_") + tag);
    m_hqConn = std::make_unique<PgConn>(hqParams);
    hq().execScript(script(QStringLiteral("HqSchema.sql")));
    // The branch's set as the manager makes it; a second set beside it is not the main one.
    QDir().mkpath(dir->file(QStringLiteral("Template")));
    // The template has to be in the program folder before the manager creates sets from it.
    if (!QFile::copy(stageDir() + QStringLiteral("/memberhub/Template/Template"), dir->file(QStringLiteral("Template/Template"))))
        throw std::runtime_error("no shipped account-set template");
    {
        AccountSetManager manager(accountSets, dir->path());
        manager.ensureCatalogue();
        for (const QString& name : {QStringLiteral("spare"), QStringLiteral("branch")})
            manager.create({name, name, QStringLiteral("分店公司"), QStringLiteral("店长"), QStringLiteral("pw"), QStringLiteral("pw")});
        // Index 1 stands for "branch", the second set created, so this relies on list() keeping
        // the order of creation.
        manager.setMain(manager.list().at(1).id);
        branchSet = manager.list().at(1).dbName;
    }
    m_branchConn = std::make_unique<PgConn>(AccountSetPlace::setParams(accountSets, branchSet));
    // A01 is not registered yet and is the number the registration window types; B02 already
    // belongs to another GUID.
    hq().exec(QStringLiteral("INSERT INTO L_FD (L_ID, PWD, isReg, L_Name, TType) VALUES ($1,$2,false,$3,$4)"),
              {QStringLiteral("A01"), QStringLiteral("pw-A01"), QStringLiteral("一分店"), QStringLiteral("直营店")});
    hq().exec(QStringLiteral("INSERT INTO L_FD (L_ID, PWD, isReg, L_Name, GUID) VALUES ($1,$2,true,$3,$4)"),
              {QStringLiteral("B02"), QStringLiteral("pw-B02"), QStringLiteral("二分店"), QStringLiteral("{OTHER}")});
    key = QByteArray("transfer-test-key-") + tag.toLatin1();
    peer = std::make_unique<HqPeer>(hqParams, key);
    // The port differs from run to run, so it is stored once the peer listens and before the
    // engine is made.
    WriteNetValue(QStringLiteral("LSPort"), QString::number(peer->port()));
    engine = makeEngine();
}

// Takes things down in reverse: the engine goes before the server it talks to, and the folder goes
// last.
void TransferFixture::TearDown()
{
    engine.reset();
    peer.reset();
    m_hqConn.reset();
    m_branchConn.reset();
    dir.reset();
}

// The callbacks hold a pointer to this fixture, so an engine must not outlive it. Several engines
// made in one test add to the same counters.
std::unique_ptr<BranchTransfer> TransferFixture::makeEngine(TransferGate gate)
{
    BranchTransfer::Options o;
    o.programFolder = dir->path();
    o.accountSets = accountSets;
    o.connectionKey = key;
    o.lookup = [this](const QString&, const QString&, const QString&) {
        ++lookups;
        return lookupAnswer;
    };
    o.registerWindow = [this](BranchTransfer& t, const QString& guid) {
        ++regOpened;
        // An empty answer from registerBranch counts as a successful registration.
        return t.registerBranch(regNumber, regPassword, guid).isEmpty();
    };
    o.message = [this](const QString& m) { messages << m; };
    auto e = std::make_unique<BranchTransfer>(gate, o);
    e->chainAccount() = {QStringLiteral("总部公司"), QStringLiteral("hq"), QStringLiteral("hq-pw"), QStringLiteral("211")};
    if (!gate.isSet())
        e->loadTransferSettings();
    return e;
}

void TransferFixture::connectRegistered()
{
    // ASSERT_TRUE leaves only this function: on failure the test is marked as failed, but its body
    // runs on after the call.
    ASSERT_TRUE(engine->connectHeadquarters()) << engine->logLines().join(QLatin1Char('\n')).toStdString()
                                               << messages.join(QLatin1Char('\n')).toStdString();
}
