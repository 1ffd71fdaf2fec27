// Copies of the live account set while desks keep writing, and who may read
// the files memberhub makes.
#include "maintenance/MaintenanceService.h"
#include "server/AccountSetConnection.h"
#include "ui/FileModes.h"
#include "ui/ServiceUnit.h"

#include "SqliteDb.h"
#include "TestDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

namespace {

// The struct starts zeroed and the result of stat is not looked at, so a missing path reads as
// mode 0 and fails a comparison with 0600 or 0640. Masking with 0777 drops the file type bits:
// 0100600 becomes 0600.
mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// Restores the process's file-creation mask after a test changed it.
struct MaskGuard {
    // umask sets the new mask and returns the previous one in the same call, so this gives the
    // test a known start of 022 and keeps what the destructor puts back.
    mode_t old = ::umask(022);
    ~MaskGuard() { ::umask(old); }
};

} // namespace

TEST(MaintenanceCopy, ABackupUnderSteadyWritesFinishesAndIsConsistent)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    const QString live = dir.file("Data/QXData.db");
    {
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(live, o);
        configureAccountSetConnection(db);
        // The ids run from 1 to 20000 without gaps, which the max(id) check at the end builds on.
        // Each pad is 200 hex digits, so the copy has some megabytes to move.
        db.exec("CREATE TABLE T(id INTEGER PRIMARY KEY, pad TEXT);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
                "INSERT INTO T(pad) SELECT hex(randomblob(100)) FROM n;");
    }
    std::atomic<bool> stop{false};
    std::atomic<int> commits{0};
    std::thread writer([&] {
        SqliteDb db(live);
        configureAccountSetConnection(db);
        while (!stop) {
            // No transaction is opened here, so each insert commits by itself. The counter rises
            // after the insert returns and so never counts a row that is still being written.
            db.execute("INSERT INTO T(pad) VALUES (hex(randomblob(100)))");
            ++commits;
        }
    });
    // The copy must start while writes are really under way, not before the thread has opened its
    // connection.
    while (commits < 50)
        std::this_thread::yield();
    const int before = 20000 + commits;
    const QString copy = dir.file("DataBackup/copy.QRK");
    // The dialog lets the window paint between reports; a copy in small steps
    // started over after every write then and never finished.
    int reports = 0;
    MaintenanceService(dir.path()).backupTo(copy, [&](int, int) {
        // Ends the writes if the copy keeps starting over, so that the test fails on the report
        // count below instead of hanging.
        if (++reports > 50)
            stop = true;
        // Stands for the window painting: the pause gives the writer time to commit between two
        // reports.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    EXPECT_LE(reports, 2);
    const int after = 20000 + commits;
    stop = true;
    // The thread uses locals of this test by reference, and destroying a std::thread that was not
    // joined ends the process.
    writer.join();

    SqliteDb db(copy);
    EXPECT_EQ(db.scalar("PRAGMA integrity_check").toString(), "ok");
    const int rows = int(db.scalar("SELECT count(*) FROM T").toInt());
    EXPECT_GE(rows, before);
    EXPECT_LE(rows, after);
    // Ids are handed out upwards and nothing is deleted, so the highest id equals the row count. A
    // row lost from the middle would leave the count one below it.
    EXPECT_EQ(db.scalar("SELECT max(id) FROM T").toInt(), rows);
}

TEST(FileModes, FilesAreTheOwnersOnlyUnlessAGroupIsSet)
{
    // Declared before the other locals so that it is destroyed last. The mask belongs to the whole
    // process and would otherwise carry over into later tests.
    MaskGuard guard;
    TestDir dir;
    for (const char* f : {"Data/QXData.db", "Data/QXData.db-wal", "UpdateErrorlog.ini", "DataBackup/20261217.QRK",
                          "errorlog.ini"}) {
        dir.write(f, "x");
        ::chmod(QFile::encodeName(dir.file(f)).constData(), 0644);
    }
    dir.write("other.txt", "x");
    ::chmod(QFile::encodeName(dir.file("other.txt")).constData(), 0644);

    FileModes::apply(dir.path(), QString());
    for (const char* f : {"Data/QXData.db", "Data/QXData.db-wal", "UpdateErrorlog.ini", "DataBackup/20261217.QRK",
                          "errorlog.ini"})
        EXPECT_EQ(modeOf(dir.file(f)), 0600u) << f;
    // A file that is not one of memberhub's own keeps its mode, though it lies in the same folder.
    EXPECT_EQ(modeOf(dir.file("other.txt")), 0644u);
    // What the process makes from now on: a copy, a log.
    SqliteDb::Options o;
    o.create = true;
    SqliteDb(dir.file("Data/QXData.db-new"), o).exec("CREATE TABLE x(a)");
    // SQLite asks for 0644 by default, so 0600 here comes from the process's mask, which apply has
    // to have changed from 022.
    EXPECT_EQ(modeOf(dir.file("Data/QXData.db-new")), 0600u);

    // With a group the group may read too (the files keep their group when it does not exist).
    ::chmod(QFile::encodeName(dir.file("errorlog.ini")).constData(), 0664);
    FileModes::apply(dir.path(), QStringLiteral("no-such-group-here"));
    // From 0664 the group loses write and others lose read, even though the group could not be
    // found.
    EXPECT_EQ(modeOf(dir.file("errorlog.ini")), 0640u);
    EXPECT_EQ(FileModes::creationMask(QString()), 077u);
    // The mask names the bits to take away: a file asked for as 0666 ends as 0640 under 027, and
    // as 0600 under 077.
    EXPECT_EQ(FileModes::creationMask(QStringLiteral("shop")), 027u);
}

TEST(FileModes, TheServiceRunsAsItsOwnUserWithOnlyThePortCapability)
{
    const QString unit = ServiceUnit::unitText("/opt/memberhub/memberhub", "/srv/shop", QString());
    // The newline on both sides makes each entry match a whole line, not a part of a longer one.
    for (const char* line : {"\nUser=memberhub\n", "\nUMask=0077\n", "\nAmbientCapabilities=CAP_NET_BIND_SERVICE\n",
                             "\nCapabilityBoundingSet=CAP_NET_BIND_SERVICE\n", "\nNoNewPrivileges=yes\n"})
        EXPECT_TRUE(unit.contains(QString::fromLatin1(line))) << line;
    EXPECT_FALSE(unit.contains("Group="));
    const QString grouped = ServiceUnit::unitText("/x", "/y", QString(), "shop");
    EXPECT_TRUE(grouped.contains("\nGroup=shop\n"));
    EXPECT_TRUE(grouped.contains("\nUMask=0027\n"));
    // Written out as it stands, this group name would add a second User= line to the unit, so it
    // has to be refused.
    EXPECT_THROW(ServiceUnit::unitText("/x", "/y", QString(), "shop\nUser=root"), std::runtime_error);

    const QStringList setup = ServiceUnit::setupCommands("/srv/shop 'A'", "/etc/reg.ini", QString());
    // The user has to exist before the chown commands can name it, hence the check on the first
    // command.
    EXPECT_TRUE(setup.first().startsWith("useradd --system"));
    // Inside single quotes a shell cannot escape a quote, so each one closes the string, adds \'
    // and opens it again. The space in the path needs the quoting too.
    EXPECT_TRUE(setup.contains("chown -R memberhub:memberhub '/srv/shop '\\''A'\\'''"));
    EXPECT_TRUE(setup.contains("chown memberhub:memberhub '/etc/reg.ini'"));
}
