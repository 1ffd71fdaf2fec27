// Money calls under an attempt id: a call sent again under its id books
// nothing and reads its read items anew; two calls of identical rows under
// two ids are both booked; a refused call records no id; old ids go after
// thirty days; the wire keeps old payloads; an account set made before the
// table gets it when memberhub opens, restores or repairs it.
#include "server/FDServer.h"

#include "IniFile.h"
#include "OldAccountSetSupport.h"
#include "OneCardAccountSet.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"
#include "WireCodec.h"
#include "maintenance/MaintenanceService.h"
#include "ui/HubStartup.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

const QString Table = QStringLiteral("S_Attempt");


Wire::TransactionItem statement(const QString& sql, std::vector<Value> params = {}, bool check = false,
                                bool read = false)
{
    Wire::TransactionItem it;
    it.isBatch = false;
    it.provider = QStringLiteral("DPSQL");
    it.commandText = sql;
    it.params = std::move(params);
    it.mustFindNothing = check;
    it.returnsRows = read;
    return it;
}

// A top-up of 50 under bill CZ1: the movement, the card, the card read back.
std::vector<Wire::TransactionItem> topUp()
{
    return {statement(QStringLiteral("insert into P_VIPMoney (PYID, P_VIP, P_Money, SJMoney) values ('CZ1', 'A001', 50, 50)")),
            statement(QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 50 where P_VIP = 'A001'")),
            statement(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'A001'"), {}, false, true)};
}

bool hasTable(const QString& path, const QString& name)
{
    SqliteDb db(path);
    return db.scalar(QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?"), {Value(name)})
               .toInt()
        == 1;
}

// An account set as memberhub made it before the attempt table.
void dropAttemptTable(const QString& path)
{
    SqliteDb db(path);
    db.exec(QStringLiteral("drop table S_Attempt"));
}

QStringList tableLogLines(const TestDir& dir)
{
    QStringList out;
    if (!QFileInfo::exists(dir.file("errorlog.ini")))
        return out;
    IniFile ini(dir.file("errorlog.ini"));
    for (const QString& key : ini.keys(QStringLiteral("FDServer")))
        if (const QString line = ini.readString(QStringLiteral("FDServer"), key); line.startsWith(QStringLiteral("帐套已补建表")))
            out << line;
    return out;
}

} // namespace

TEST(AttemptIds, ACallSentAgainUnderItsIdBooksNothingAndReadsAnew)
{
    OneCardAccountSet f;
    TFDServer server(f.dir.path());
    const QString id = QStringLiteral("0123456789abcdef0123456789abcdef");
    const Wire::TransactionResult first = server.applyAttempt(topUp(), id);
    ASSERT_TRUE(first.committed) << first.message.toStdString();
    EXPECT_FALSE(first.alreadySaved);
    EXPECT_EQ(first.items[2].rows.rows.at(0).at(0).toCurrency(), Currency::fromInt(60));
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from S_Attempt where AttemptID = '%1'").arg(id)).toInt(), 1);

    // Another desk takes 15 off meanwhile; the same call comes again.
    {
        SqliteDb db(f.dbPath());
        db.exec("update P_VIP set VIPMoney = VIPMoney - 15");
    }
    const Wire::TransactionResult again = server.applyAttempt(topUp(), id);
    EXPECT_FALSE(again.committed);
    EXPECT_TRUE(again.alreadySaved);
    EXPECT_EQ(again.failedItem, -1);
    ASSERT_EQ(again.items.size(), 3u);
    ASSERT_EQ(again.items[2].rows.rows.size(), 1u);
    EXPECT_EQ(again.items[2].rows.rows[0][0].toCurrency(), Currency::fromInt(45)) << "read as it stands now";
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    EXPECT_EQ(f.cell(QStringLiteral("select VIPMoney from P_VIP")).toCurrency(), Currency::fromInt(45));

    // The answer travels: status 2, then the read item's rows.
    Wire::Writer w;
    Wire::writeTransactionResult(w, again);
    Wire::Reader r(w.buffer());
    const Wire::TransactionResult decoded = Wire::readTransactionResult(r);
    r.expectEnd();
    EXPECT_TRUE(decoded.alreadySaved);
    EXPECT_FALSE(decoded.committed);
    EXPECT_EQ(decoded.items[2].rows.rows[0][0].toCurrency(), Currency::fromInt(45));
}

// Identical rows under one bill number from two desks are two bookings: the
// second is refused by the number (and takes a new one), never taken for the first.
TEST(AttemptIds, IdenticalCallsUnderTwoIdsAreTwoBookings)
{
    OneCardAccountSet f;
    TFDServer server(f.dir.path());
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("desk-one")).committed);
    std::vector<Wire::TransactionItem> second = topUp();
    second.insert(second.begin(), statement(QStringLiteral("select PYID from P_VIPMoney where PYID = 'CZ1'"), {}, true));
    const Wire::TransactionResult refused = server.applyAttempt(second, QStringLiteral("desk-two"));
    EXPECT_FALSE(refused.committed);
    EXPECT_FALSE(refused.alreadySaved);
    EXPECT_EQ(refused.failedItem, 0);
    // A refused call records no id: the same OK under a new number books.
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from S_Attempt where AttemptID = 'desk-two'")).toInt(), 0);
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("desk-two")).committed);
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 2);
    EXPECT_EQ(f.cell(QStringLiteral("select VIPMoney from P_VIP")).toCurrency(), Currency::fromInt(110));
}

TEST(AttemptIds, IdsOlderThanThirtyDaysGoWithTheNextRecordedCall)
{
    OneCardAccountSet f;
    const QDateTime now = QDateTime::currentDateTime();
    {
        SqliteDb db(f.dbPath());
        db.execute(QStringLiteral("insert into S_Attempt (AttemptID, SaveTime) values ('old', ?), ('recent', ?)"),
                   {Value(now.addDays(-TFDServer::AttemptDays - 1)), Value(now.addDays(-TFDServer::AttemptDays + 1))});
    }
    TFDServer server(f.dir.path());
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("new")).committed);
    SqliteDb db(f.dbPath());
    QStringList kept;
    SqliteStatement st = db.prepare(QStringLiteral("select AttemptID from S_Attempt order by AttemptID"));
    while (st.step())
        kept << st.value(0).toString();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("new"), QStringLiteral("recent")}));
}

// A call without an id decodes as before; an id that is empty or too long is
// a malformed payload.
TEST(AttemptIds, WireKeepsOldCallsAndChecksTheId)
{
    const auto decode = [](const QString& id, bool withId) {
        Wire::Writer w;
        Wire::writeTransactionItems(w, topUp());
        if (withId)
            w.string(id);
        Wire::Reader r(w.buffer());
        Wire::readTransactionItems(r);
        const QString got = Wire::readAttemptId(r);
        r.expectEnd();
        return got;
    };
    EXPECT_EQ(decode({}, false), QString());
    EXPECT_EQ(decode(QStringLiteral("abc"), true), QStringLiteral("abc"));
    EXPECT_THROW(decode(QString(), true), Wire::WireError);
    EXPECT_THROW(decode(QString(Wire::MaxAttemptIdBytes + 1, QLatin1Char('a')), true), Wire::WireError);
}

TEST(AttemptIds, AnOlderAccountSetGetsTheTableOnOpenRestoreAndRepair)
{
    {
        SCOPED_TRACE("opened");
        TestDir dir;
        QDir().mkpath(dir.file("Data"));
        Schema::buildTemplate(dir.file("Data/QXData.db"));
        dropAttemptTable(dir.file("Data/QXData.db"));
        {
            HubStartup core(false, {});
            EXPECT_EQ(core.openAccountSet(), HubStartup::AccountSetState::Ok);
        }
        EXPECT_TRUE(hasTable(dir.file("Data/QXData.db"), Table));
        SqliteDb db(dir.file("Data/QXData.db"));
        EXPECT_TRUE(oldset::catalogueIndexesIn(db).contains(QStringLiteral("ix_S_Attempt_SaveTime")));
        const QStringList lines = tableLogLines(dir);
        ASSERT_EQ(lines.size(), 1);
        EXPECT_TRUE(lines.first().contains(Table));
        HubStartup again(false, {});
        EXPECT_EQ(again.openAccountSet(), HubStartup::AccountSetState::Ok);
        EXPECT_EQ(tableLogLines(dir).size(), 1) << "nothing to add the second time";
    }
    {
        SCOPED_TRACE("restored");
        TestDir dir;
        QDir().mkpath(dir.file("Data"));
        Schema::buildTemplate(dir.file("Data/QXData.db"));
        Schema::buildTemplate(dir.file("old.QRK"));
        dropAttemptTable(dir.file("old.QRK"));
        MaintenanceService(dir.path()).restoreFrom(dir.file("old.QRK"));
        EXPECT_TRUE(hasTable(dir.file("Data/QXData.db"), Table));
    }
    {
        SCOPED_TRACE("repaired from an older template");
        TestDir dir;
        QDir().mkpath(dir.file("Data"));
        Schema::buildTemplate(dir.file("Data/QXData.db"));
        dropAttemptTable(dir.file("Data/QXData.db"));
        Schema::buildTemplate(dir.file("template/QXTemplate"));
        dropAttemptTable(dir.file("template/QXTemplate"));
        MaintenanceService svc(dir.path());
        struct Quiet : RepairObserver {
            void log(const QString&) override {}
        } observer;
        ASSERT_TRUE(svc.prepareRepair(observer));
        svc.installRepair();
        EXPECT_TRUE(hasTable(dir.file("Data/QXData.db"), Table));
    }
}
