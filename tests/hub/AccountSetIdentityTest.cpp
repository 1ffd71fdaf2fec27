// The account set's own identity (S_SetID): drawn the first time memberhub
// opens a set that has none (a set made from the template, or one older than
// the table), never by the template itself, so two sets made from one
// template differ; kept as it is by backup and restore, repair and clearing;
// read by any client, written by none.
#include "server/FDServer.h"

#include "OneCardAccountSet.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"
#include "WireCodec.h"
#include "RepairQuietly.h"
#include "maintenance/MaintenanceService.h"
#include "ui/HubStartup.h"

#include <QDir>
#include <gtest/gtest.h>

#include <functional>

namespace {

QString identityOf(const QString& path)
{
    // The connection closes on return, so each call reads what is stored in the file and leaves
    // nothing open for the next step.
    SqliteDb db(path);
    return Schema::setId(db);
}

int identityRows(const QString& path)
{
    SqliteDb db(path);
    return int(db.scalar(QStringLiteral("select count(*) from S_SetID")).toInt());
}

// memberhub's start over the program folder of `dir`.
void openedByMemberhub(const TestDir&)
{
    HubStartup core(false, {});
    // This ASSERT ends only the helper, which is why the tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(core.openAccountSet(), HubStartup::AccountSetState::Ok);
}

// An account set as made before the identity table.
void dropIdentityTable(const QString& path)
{
    SqliteDb db(path);
    db.exec(QStringLiteral("drop table S_SetID"));
}

} // namespace

TEST(AccountSetIdentity, DrawnOnceWhenMemberhubFirstOpensTheSet)
{
    struct Case {
        const char* name;
        bool older;   // made before the table
    };
    // Gathers the identities across the cases. The first and third set are built the same way, so
    // an identity that came from the template would turn up twice and fail the `contains` check.
    QStringList drawn;
    for (const Case& c : {Case{"made from the template", false}, Case{"made before the table", true},
                          Case{"another set from the template", false}}) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        QDir().mkpath(dir.file("Data"));
        const QString path = dir.file("Data/QXData.db");
        Schema::buildTemplate(path);
        // Counted before the table is dropped, because the query needs the table to exist.
        EXPECT_EQ(identityRows(path), 0) << "the template holds no identity";
        if (c.older)
            dropIdentityTable(path);
        ASSERT_NO_FATAL_FAILURE(openedByMemberhub(dir));
        const QString id = identityOf(path);
        EXPECT_EQ(id.size(), 32);
        EXPECT_EQ(identityRows(path), 1);
        // A second start must find the identity and leave it alone; drawing again would change the
        // value compared below.
        ASSERT_NO_FATAL_FAILURE(openedByMemberhub(dir));
        EXPECT_EQ(identityOf(path), id) << "drawn once";
        EXPECT_FALSE(drawn.contains(id));
        drawn << id;
    }
}

TEST(AccountSetIdentity, BackupRestoreRepairAndClearingKeepIt)
{
    // Each entry replaces, rebuilds or empties the data file in its own way; the loop below makes
    // the same checks after each of them.
    const struct {
        const char* name;
        std::function<void(const TestDir&)> run;
    } paths[] = {
        {"repaired",
         [](const TestDir& dir) {
             Schema::buildTemplate(dir.file("template/QXTemplate"));
             repairQuietly(dir.path());
         }},
        {"repaired from a template made before the identity",
         [](const TestDir& dir) {
             Schema::buildTemplate(dir.file("template/QXTemplate"));
             // With no S_SetID in the template, the repair cannot count on the template for the
             // table and still has to bring the identity across.
             dropIdentityTable(dir.file("template/QXTemplate"));
             repairQuietly(dir.path());
         }},
        {"backed up, changed, restored",
         [](const TestDir& dir) {
             MaintenanceService svc(dir.path());
             svc.backupTo(dir.file("kept.QRK"));
             // The temporary SqliteDb closes at the end of this statement, before restoreFrom puts
             // the backup in place of the file.
             SqliteDb(dir.file("Data/QXData.db")).exec(QStringLiteral("update P_VIP set VIPMoney = 0"));
             svc.restoreFrom(dir.file("kept.QRK"));
         }},
        {"everything cleared",
         [](const TestDir& dir) {
             SqliteDb db(dir.file("Data/QXData.db"));
             QList<ClearBox> all;
             // Takes the boxes from clearBoxes() instead of naming them, so a box added there
             // later is covered too.
             for (const ClearBoxDef& d : clearBoxes())
                 all << d.box;
             MaintenanceService::clearData(db, all);
         }},
    };
    for (const auto& p : paths) {
        SCOPED_TRACE(p.name);
        // A fresh account set for each path, so that what one path does cannot affect the next.
        OneCardAccountSet f;
        ASSERT_NO_FATAL_FAILURE(openedByMemberhub(f.dir));
        const QString id = identityOf(f.dbPath());
        // Without this check, an identity missing both before and after would compare as equal.
        ASSERT_FALSE(id.isEmpty());
        p.run(f.dir);
        // If the path had lost the identity, this start would draw a new one, and the comparison
        // below would show the difference.
        ASSERT_NO_FATAL_FAILURE(openedByMemberhub(f.dir));
        EXPECT_EQ(identityOf(f.dbPath()), id);
        // A second row beside the kept one would also be wrong, and comparing the identity alone
        // might not show it.
        EXPECT_EQ(identityRows(f.dbPath()), 1);
    }
}

// A backup made before the identity is restored as an older set: it gets one of its own.
TEST(AccountSetIdentity, ARestoredOlderBackupGetsOne)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    Schema::buildTemplate(dir.file("Data/QXData.db"));
    Schema::buildTemplate(dir.file("old.QRK"));
    dropIdentityTable(dir.file("old.QRK"));
    MaintenanceService(dir.path()).restoreFrom(dir.file("old.QRK"));
    // No memberhub start comes between the restore and this check, so restoreFrom itself has to
    // have given the set its identity.
    EXPECT_EQ(identityOf(dir.file("Data/QXData.db")).size(), 32);
}

TEST(AccountSetIdentity, ClientsReadItButNeverWriteIt)
{
    OneCardAccountSet f;
    ASSERT_NO_FATAL_FAILURE(openedByMemberhub(f.dir));
    const QString id = identityOf(f.dbPath());
    TFDServer server(f.dir.path());
    // "not authorized" is SQLite's message when its authorizer denies a statement. Checking for it
    // tells a real refusal from a failure for another reason, such as a syntax error or a missing
    // table.
    const auto refused = [](const QString& message) { return message.contains(QStringLiteral("not authorized")); };
    // The last statement repeats the delete in lower case: SQLite ignores case in table names, so
    // the refusal must do so too.
    for (const char* sql : {"insert into S_SetID (SetID) values ('forged')", "update S_SetID set SetID = 'forged'",
                            "delete from S_SetID", "delete from s_setid"}) {
        SCOPED_TRACE(sql);
        try {
            server.execute(QStringLiteral("DPSQL"), QString::fromLatin1(sql), {});
            // Reached only when execute did not throw, which means that the statement was
            // accepted.
            ADD_FAILURE() << "written";
        } catch (const std::exception& e) {
            EXPECT_TRUE(refused(QString::fromUtf8(e.what()))) << e.what();
        }
        // The same statement again as a transaction item. This way reports the refusal in the
        // result, with `committed` false, where execute throws.
        Wire::TransactionItem item;
        item.isBatch = false;
        item.provider = QStringLiteral("DPSQL");
        item.commandText = QString::fromLatin1(sql);
        const Wire::TransactionResult r = server.applyInTransaction({item});
        EXPECT_FALSE(r.committed);
        EXPECT_TRUE(refused(r.message)) << r.message.toStdString();
        EXPECT_EQ(identityOf(f.dbPath()), id);
        EXPECT_EQ(identityRows(f.dbPath()), 1);
    }
    // The third way to write: a batch of record changes without any SQL from the client. Each
    // change names the column, then the new value, then the old one, so the insert has an empty
    // old value and the modify carries `id` there.
    const auto batch = [&](Wire::ChangeKind kind, std::vector<Wire::ColumnChange> changes) {
        Wire::UpdateBatch b;
        b.table = QStringLiteral("S_SetID");
        b.keyColumn = QStringLiteral("SetID");
        b.records.push_back({kind, Value(id), std::move(changes)});
        return b;
    };
    for (const Wire::UpdateBatch& b :
         {batch(Wire::ChangeKind::Insert, {{QStringLiteral("SetID"), Value(QStringLiteral("forged")), Value()}}),
          batch(Wire::ChangeKind::Modify, {{QStringLiteral("SetID"), Value(QStringLiteral("forged")), Value(id)}}),
          batch(Wire::ChangeKind::Delete, {})}) {
        SCOPED_TRACE(int(b.records[0].kind));
        const Wire::ApplyResult applied = server.applyUpdates(QStringLiteral("DPSQL"), -1, b);
        // One record was sent, so exactly one failure is expected; this has to be an ASSERT
        // because the next line reads the first entry.
        ASSERT_EQ(applied.failed.size(), 1u);
        EXPECT_TRUE(refused(applied.failed[0].message)) << applied.failed[0].message.toStdString();
        EXPECT_EQ(identityOf(f.dbPath()), id);
    }
    // Reads through the same DPSQL provider that refused the writes, which shows that the refusal
    // concerns writing and not the provider or the table as such.
    const Wire::RowSet read = server.open(QStringLiteral("DPSQL"), QStringLiteral("select SetID from S_SetID"), {});
    ASSERT_EQ(read.rows.size(), 1u);
    EXPECT_EQ(read.rows[0][0].toString(), id);
}
