// Money calls under an attempt id: a call sent again under its id books
// nothing and reads its read items anew; two calls of identical rows under
// two ids are both booked; a refused call records no id; old ids go by the
// clock and the count, never by a clock set forward; the wire keeps old
// payloads; an account set made before the table or its columns gets them
// when memberhub opens, restores or repairs it; the maintenance keeps the
// ids; clients read the ids but never write them; another call under a
// recorded id is an error; "already saved" waits for the disk.
#include "server/FDServer.h"

#include "IniFile.h"
#include "OldAccountSetSupport.h"
#include "OneCardAccountSet.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"
#include "WireCodec.h"
#include "RepairQuietly.h"
#include "maintenance/MaintenanceService.h"
#include "ui/HubStartup.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>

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

QStringList keptIds(const OneCardAccountSet& f)
{
    SqliteDb db(f.dbPath());
    QStringList kept;
    SqliteStatement st = db.prepare(QStringLiteral("select AttemptID from S_Attempt order by AttemptID"));
    while (st.step())
        kept << st.value(0).toString();
    return kept;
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

// An id goes with a later recorded call once it is thirty days old and
// KeptAttempts ids were recorded after it, or once MaxAttempts were; ids
// recorded before the numbering count as the first.
TEST(AttemptIds, IdsGoWhenOldByTheClockAndByTheCount)
{
    struct Row {
        const char* id;
        std::int64_t number;
        int days;
    };
    constexpr std::int64_t Kept = TFDServer::KeptAttempts, Max = TFDServer::MaxAttempts;
    constexpr int Days = TFDServer::AttemptDays;
    const struct {
        const char* name;
        std::vector<Row> rows;
        QStringList kept;   // with "new", the call recorded now
    } cases[] = {
        {"old by both goes, young by the clock stays",
         {{"old", 1, Days + 1}, {"recent", 2, Days - 1}, {"last", Kept + 1, 0}},
         {"last", "new", "recent"}},
        {"old by the clock, young by the count stays",
         {{"old", 1, Days + 1}, {"older", 2, Days * 10}, {"last", Kept, 0}},
         {"last", "new", "older"}},
        {"beyond the most kept goes whatever its time",
         {{"far", 1, -Days * 10}, {"last", Max, 0}},
         {"last", "new"}},
        {"recorded before the numbering",
         {{"before-old", 0, Days + 1}, {"before-recent", 0, Days - 1}, {"last", Kept, 0}},
         {"before-recent", "last", "new"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OneCardAccountSet f;
        const QDateTime now = QDateTime::currentDateTime();
        {
            SqliteDb db(f.dbPath());
            for (const Row& r : c.rows)
                db.execute(QStringLiteral("insert into S_Attempt (AttemptID, SaveTime, AttemptNo) values (?, ?, ?)"),
                           {Value(QString::fromLatin1(r.id)), Value(now.addDays(-r.days)), Value(r.number)});
        }
        TFDServer server(f.dir.path());
        ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("new")).committed);
        EXPECT_EQ(keptIds(f), c.kept);
    }
}

// The server's clock, 40 days behind and then set right, makes ids recorded
// meanwhile look old: they stay while a desk may still send their calls.
TEST(AttemptIds, AClockSetForwardTakesNoIdADeskMayStillSend)
{
    OneCardAccountSet f;
    TFDServer server(f.dir.path());
    const QDateTime now = QDateTime::currentDateTime();
    server.setClock([now] { return now.addDays(-40); });
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("answer-lost")).committed);
    server.setClock([now] { return now; });
    for (const char* other : {"desk-2", "desk-3"})
        ASSERT_TRUE(server.applyAttempt(topUp(), QString::fromLatin1(other)).committed);

    TFDServer again(f.dir.path());
    const Wire::TransactionResult resent = again.applyAttempt(topUp(), QStringLiteral("answer-lost"));
    EXPECT_TRUE(resent.alreadySaved);
    EXPECT_FALSE(resent.committed);
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 3);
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
        repairQuietly(dir.path());
        EXPECT_TRUE(hasTable(dir.file("Data/QXData.db"), Table));
    }
}

// A table made before the digests and the numbering gets both columns when
// memberhub opens the set; its ids count as recorded first and as the same call.
TEST(AttemptIds, AnOlderTableGetsItsNewColumnsOnOpen)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    const QString path = dir.file("Data/QXData.db");
    Schema::buildTemplate(path);
    {
        SqliteDb db(path);
        db.exec(QStringLiteral("drop table S_Attempt;"
                               "create table S_Attempt (AttemptID varchar(64) collate nocase primary key, SaveTime datetime);"
                               "create index ix_S_Attempt_SaveTime on S_Attempt (SaveTime);"
                               "insert into P_VIP (P_VIP, VIPType, VIPMoney) values ('A001', '储值卡', 10)"));
        db.execute(QStringLiteral("insert into S_Attempt values ('before', ?)"), {Value(QDateTime::currentDateTime())});
    }
    {
        HubStartup core(false, {});
        EXPECT_EQ(core.openAccountSet(), HubStartup::AccountSetState::Ok);
    }
    SqliteDb db(path);
    EXPECT_TRUE(oldset::catalogueIndexesIn(db).contains(QStringLiteral("ix_S_Attempt_AttemptNo")));
    EXPECT_EQ(db.scalar(QStringLiteral("select AttemptNo from S_Attempt where AttemptID = 'before'")).toInt(), 0);
    const QStringList lines = tableLogLines(dir);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("S_Attempt.CallDigest"))) << lines.first().toStdString();

    TFDServer server(dir.path());
    EXPECT_TRUE(server.applyAttempt(topUp(), QStringLiteral("before")).alreadySaved);
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("after")).committed);
    EXPECT_EQ(db.scalar(QStringLiteral("select AttemptNo from S_Attempt where AttemptID = 'after'")).toInt(), 1);
}

// The maintenance that rebuilds or copies the set keeps the ids of the calls
// it keeps: a call whose answer was lost before it comes back already saved
// after it. A restore brings back the backup's own ids with its bookings.
TEST(AttemptIds, RepairRestoreAndClearingKeepTheIds)
{
    const QString id = QStringLiteral("answer-lost");
    const struct {
        const char* name;
        std::function<void(const TestDir&)> run;
    } paths[] = {
        {"repaired",
         [](const TestDir& dir) {
             Schema::buildTemplate(dir.file("template/QXTemplate"));
             repairQuietly(dir.path());
         }},
        {"repaired from a template made before the ids",
         [](const TestDir& dir) {
             Schema::buildTemplate(dir.file("template/QXTemplate"));
             dropAttemptTable(dir.file("template/QXTemplate"));
             repairQuietly(dir.path());
         }},
        {"restored from a backup made after the call",
         [](const TestDir& dir) {
             MaintenanceService svc(dir.path());
             svc.backupTo(dir.file("after.QRK"));
             svc.restoreFrom(dir.file("after.QRK"));
         }},
        {"business data cleared",
         [](const TestDir& dir) {
             SqliteDb db(dir.file("Data/QXData.db"));
             QList<ClearBox> all;
             for (const ClearBoxDef& d : clearBoxes())
                 all << d.box;
             MaintenanceService::clearData(db, all);
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        OneCardAccountSet f;
        {
            TFDServer server(f.dir.path());
            ASSERT_TRUE(server.applyAttempt(topUp(), id).committed);
        }
        p.run(f.dir);
        TFDServer server(f.dir.path());
        const std::int64_t bookings = f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt();
        EXPECT_TRUE(server.applyAttempt(topUp(), id).alreadySaved);
        EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), bookings) << "booked again";
    }
}

// Any key holder's free SQL reads the ids but cannot write them, neither by a
// statement (alone or as a transaction item) nor by an update batch; the
// server's own recording still does.
TEST(AttemptIds, ClientsReadTheIdsButNeverWriteThem)
{
    OneCardAccountSet f;
    TFDServer server(f.dir.path());
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("kept")).committed);
    const auto ids = [&] { return keptIds(f); };
    const QStringList before = ids();

    const auto refused = [](const QString& message) { return message.contains(QStringLiteral("not authorized")); };
    for (const char* sql : {"insert into S_Attempt (AttemptID) values ('forged')", "update S_Attempt set AttemptID = 'moved'",
                            "delete from S_Attempt", "delete from s_attempt where AttemptID = 'kept'"}) {
        SCOPED_TRACE(sql);
        try {
            server.execute(QStringLiteral("DPSQL"), QString::fromLatin1(sql), {});
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_TRUE(refused(QString::fromUtf8(e.what()))) << e.what();
        }
        const Wire::TransactionResult r = server.applyInTransaction({statement(QString::fromLatin1(sql))});
        EXPECT_FALSE(r.committed);
        EXPECT_EQ(r.failedItem, 0);
        EXPECT_TRUE(refused(r.message)) << r.message.toStdString();
        EXPECT_EQ(ids(), before);
    }

    const auto batch = [](Wire::ChangeKind kind, const char* key, std::vector<Wire::ColumnChange> changes) {
        Wire::UpdateBatch b;
        b.table = QStringLiteral("S_Attempt");
        b.keyColumn = QStringLiteral("AttemptID");
        b.records.push_back({kind, Value(QString::fromLatin1(key)), std::move(changes)});
        return b;
    };
    const Wire::UpdateBatch batches[] = {
        batch(Wire::ChangeKind::Insert, "forged", {{QStringLiteral("AttemptID"), Value(QStringLiteral("forged")), Value()}}),
        batch(Wire::ChangeKind::Modify, "kept",
              {{QStringLiteral("AttemptID"), Value(QStringLiteral("moved")), Value(QStringLiteral("kept"))}}),
        batch(Wire::ChangeKind::Delete, "kept", {}),
    };
    for (const Wire::UpdateBatch& b : batches) {
        SCOPED_TRACE(int(b.records[0].kind));
        const Wire::ApplyResult applied = server.applyUpdates(QStringLiteral("DPSQL"), -1, b);
        ASSERT_EQ(applied.failed.size(), 1u);
        EXPECT_TRUE(refused(applied.failed[0].message)) << applied.failed[0].message.toStdString();
        Wire::TransactionItem item;
        item.provider = QStringLiteral("DPSQL");
        item.batch = b;
        EXPECT_FALSE(server.applyInTransaction({item}).committed);
        EXPECT_EQ(ids(), before);
    }

    const Wire::RowSet read = server.open(QStringLiteral("DPSQL"), QStringLiteral("select AttemptID from S_Attempt"), {});
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0][0].toString(), QStringLiteral("kept"));
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("recorded")).committed);
    EXPECT_EQ(ids(), (QStringList{QStringLiteral("kept"), QStringLiteral("recorded")}));
}

// A recorded id sent with another call books nothing and is answered with an
// error that names the case; an id recorded before the digests is taken for
// the same call, as it was.
TEST(AttemptIds, AnotherCallUnderARecordedIdIsAnError)
{
    OneCardAccountSet f;
    TFDServer server(f.dir.path());
    ASSERT_TRUE(server.applyAttempt(topUp(), QStringLiteral("first")).committed);
    std::vector<Wire::TransactionItem> other = topUp();
    other[1].commandText = QStringLiteral("update P_VIP set VIPMoney = VIPMoney + 80 where P_VIP = 'A001'");
    try {
        server.applyAttempt(other, QStringLiteral("first"));
        ADD_FAILURE() << "another call under a recorded id was answered";
    } catch (const std::exception& e) {
        EXPECT_EQ(QString::fromUtf8(e.what()), Wire::AttemptIdOfAnotherCall);
    }
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
    EXPECT_EQ(f.cell(QStringLiteral("select VIPMoney from P_VIP")).toCurrency(), Currency::fromInt(60));
    EXPECT_TRUE(server.applyAttempt(topUp(), QStringLiteral("first")).alreadySaved) << "the same call still is";

    {
        SqliteDb db(f.dbPath());
        db.execute(QStringLiteral("insert into S_Attempt (AttemptID, SaveTime) values ('before-digests', ?)"),
                   {Value(QDateTime::currentDateTime())});
    }
    EXPECT_TRUE(server.applyAttempt(other, QStringLiteral("before-digests")).alreadySaved);
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1);
}

namespace {

// A database and its log have methods of their own: each set is copied once,
// its flush replaced.
struct Patched {
    const sqlite3_io_methods* real = nullptr;
    sqlite3_io_methods copy{};
};

// A disk that refuses to flush while `failing` is set: the files SQLite opens
// meanwhile (in this process) have their flush go through here.
class FailingFlushes {
public:
    static inline std::atomic<bool> failing{false};

    FailingFlushes()
    {
        s_base = sqlite3_vfs_find(nullptr);
        m_vfs = *s_base;
        m_vfs.zName = "failing-flushes";
        m_vfs.xOpen = &open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FailingFlushes()
    {
        failing = false;
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_base, 1);
    }
    FailingFlushes(const FailingFlushes&) = delete;
    FailingFlushes& operator=(const FailingFlushes&) = delete;

private:
    static int open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        const int rc = s_base->xOpen(s_base, name, file, flags, outFlags);
        if (rc == SQLITE_OK && file->pMethods)
            file->pMethods = &patched(file->pMethods).copy;
        return rc;
    }
    static Patched& patched(const sqlite3_io_methods* real)
    {
        for (Patched& p : s_patched)
            if (p.real == real || !p.real) {
                if (!p.real) {
                    p.real = real;
                    p.copy = *real;
                    p.copy.xSync = &sync;
                }
                return p;
            }
        throw std::runtime_error("too many kinds of files");
    }
    static int sync(sqlite3_file* file, int flags)
    {
        if (failing)
            return SQLITE_IOERR_FSYNC;
        for (const Patched& p : s_patched)
            if (&p.copy == file->pMethods)
                return p.real->xSync(file, flags);
        return SQLITE_IOERR_FSYNC;
    }

    static inline sqlite3_vfs* s_base = nullptr;
    static inline Patched s_patched[4] = {};
    sqlite3_vfs m_vfs{};
};

} // namespace

// The first call committed but its flush failed (its desk heard the error):
// the call sent again hears no "already saved" that nothing confirms.
TEST(AttemptIds, AlreadySavedOnlyOnceTheFirstCommitIsOnDisk)
{
    OneCardAccountSet f;
    const QString id = QStringLiteral("flush-failed");
    const FailingFlushes disk;
    TFDServer first(f.dir.path());
    // The log is started (its header flushed) before the disk fails.
    first.execute(QStringLiteral("DPSQL"), QStringLiteral("update P_VIP set VIPName = 'x'"), {});
    FailingFlushes::failing = true;
    EXPECT_THROW(first.applyAttempt(topUp(), id), SqliteError);
    FailingFlushes::failing = false;

    TFDServer again(f.dir.path());
    try {
        const Wire::TransactionResult r = again.applyAttempt(topUp(), id);
        ADD_FAILURE() << "answered " << (r.alreadySaved ? "already saved" : "without an error");
    } catch (const SqliteError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("The change could not be written to disk")))
            << e.what();
    }
    EXPECT_EQ(f.cell(QStringLiteral("select count(*) from P_VIPMoney")).toInt(), 1) << "never booked twice";
    // Another id committed and flushed is answered already saved as before.
    ASSERT_TRUE(again.applyAttempt(topUp(), QStringLiteral("flushed")).committed);
    EXPECT_TRUE(again.applyAttempt(topUp(), QStringLiteral("flushed")).alreadySaved);
}
