/*
 * Drives the maintenance operations (clearing data, administrator check, backup, restore, repair,
 * branch rights) against real SQLite files in a test directory of their own. Backup and restore
 * are mostly reached through MaintenanceActions, as a menu entry would reach them, with fakes for
 * the listeners, main connection, message sink and file chooser that record what was asked of
 * them. The other tests call MaintenanceService directly. Repair runs in two steps: prepareRepair
 * builds working files and reports to an observer, and installRepair then replaces the live file.
 * Failure tests compare the live file's bytes or row counts with those from before the call.
 */
#include "maintenance/MaintenanceActions.h"
#include "MaintenanceFixture.h"
#include "maintenance/LongWork.h"
#include "maintenance/MaintenanceService.h"

#include "IniFile.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace maintenance_test;

namespace {

// Keeps the repair's log lines in order. A table that cannot be copied is reported here while
// prepareRepair returns false, so the tests search these lines for the cause and print them when
// an assertion fails.
class RecordingObserver : public RepairObserver {
public:
    void log(const QString& line) override { lines << line; }
    QStringList lines;
};

// Answers both file questions with whatever name the test stored beforehand, so no dialog opens.
// The name is handed over as typed, which leaves adding ".QRK" to the code under test.
class FixedFiles : public FileChooser {
public:
    QString saveName, openName;
    QString saveFileName() override { return saveName; }
    QString openFileName() override { return openName; }
};

// The main window's side of a menu entry, all fakes.
struct MenuFixture {
    TestDir dir;
    FakeListeners listeners;
    std::unique_ptr<FakeMainConnection> con;
    RecordingSink sink;
    FixedFiles files;
    InlineWork work;
    // Each value the host callback receives, in order. A finished operation should leave true
    // followed by false; a lone true would mean the flag was never taken back.
    QList<bool> dialogFlag;
    // Declared last so that it is destroyed first, while the listeners, connection, sink, chooser
    // and work object handed to it still exist.
    std::unique_ptr<MaintenanceActions> actions;

    MenuFixture()
    {
        // The account set has to exist before the fake main connection is given its path. The host
        // callback below captures this, so the fixture must stay where it was constructed.
        createLiveAccountSet(dir);
        con = std::make_unique<FakeMainConnection>(dir.file("Data/QXData.db"));
        // Two open ports and one closed one. A correct close and reopen therefore resumes 211 and
        // 212 in a single call and leaves 213 out.
        listeners.ports.push_back({ 211, true, {} });
        listeners.ports.push_back({ 212, true, {} });
        listeners.ports.push_back({ 213, false, {} });   // paused by the operator
        MaintenanceActions::Host host{ &listeners, con.get(), [this](bool on) { dialogFlag << on; } };
        actions = std::make_unique<MaintenanceActions>(dir.path(), host, sink, files, work);
    }
    QString live() const { return dir.file("Data/QXData.db"); }
    // The argument is an index into listeners.ports, not a port number: 0 means 211. The port owns
    // the client, so the read transaction lasts until the port drops it.
    void connectClient(size_t port)
    {
        auto client = std::make_unique<SqliteDb>(live());
        // A plain begin takes no lock in SQLite; the select that follows does. Without it the
        // client would not stand in the way of replacing the file.
        client->exec(QStringLiteral("begin; select count(*) from P_VIP;"));   // holds a read lock
        listeners.ports[port].clients.push_back(std::move(client));
    }
};

} // namespace

TEST(MaintenanceNames, QrkRuleIsCaseSensitive)
{
    // The extension is added unless ".QRK" occurs somewhere in the name in that exact case. So
    // "bk.qrk" becomes "bk.qrk.QRK", while "a.QRK.old" stays as it is although it does not end in
    // the extension. An empty name stays empty instead of turning into a bare ".QRK".
    const struct { const char* typed; const char* used; } cases[] = {
        { "bk", "bk.QRK" },
        { "bk.QRK", "bk.QRK" },
        { "bk.qrk", "bk.qrk.QRK" },
        { "a.QRK.old", "a.QRK.old" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(qrkFileName(QString::fromUtf8(c.typed)), QString::fromUtf8(c.used)) << c.typed;
}

TEST(MaintenanceClearing, BoxesInOrderAndEachClearsOnlyItsTables)
{
    QStringList captions;
    for (const ClearBoxDef& d : clearBoxes())
        captions << d.caption;
    EXPECT_EQ(captions, (QStringList{ "清空消费安排", "清空会员充值", "清积分加减兑换", "清空会员登记", "清空资料分类", "清空操作员", "清空员工资料" }));

    // Tables that a box empties completely. B_User and B_BaseType are left out because their boxes
    // keep a row, so they are checked by count further down.
    const QStringList all = { "D_YW", "P_VIPMoney", "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP", "P_VIP", "B_Emp" };
    const struct { ClearBox box; QStringList emptied; } cases[] = {
        { ClearBox::Arrangements, { "D_YW" } },
        { ClearBox::TopUps, { "P_VIPMoney" } },
        { ClearBox::Points, { "P_VIPRecord", "P_VIPDHRecord", "P_VIPResumeVIP" } },
        { ClearBox::Members, { "P_VIP" } },
        { ClearBox::Employees, { "B_Emp" } },
        { ClearBox::Categories, {} },
        { ClearBox::Operators, {} },
    };
    for (const auto& c : cases) {
        // Each box gets a fresh account set; otherwise tables emptied by an earlier case would
        // hide a box that clears too much or nothing.
        TestDir dir;
        createLiveAccountSet(dir);
        SqliteDb db(dir.file("Data/QXData.db"));
        MaintenanceService::clearData(db, { c.box });
        // Comparing two booleans checks both directions: a listed table must be empty and an
        // unlisted one must still hold rows. For the Points box, three tables must be empty and
        // the other four must not.
        for (const QString& t : all)
            EXPECT_EQ(count(db, t) == 0, c.emptied.contains(t)) << t.toStdString() << " box " << int(c.box);
        // The Operators box takes B_User from 2 rows to 1, and the Categories box takes B_BaseType
        // from 4 to 1. With another box the starting counts must remain.
        EXPECT_EQ(count(db, "B_User"), c.box == ClearBox::Operators ? 1 : 2);
        EXPECT_EQ(count(db, "B_BaseType"), c.box == ClearBox::Categories ? 1 : 4);
    }
}

TEST(MaintenanceClearing, CategoriesLeaveTheHeadStoreAndOperatorsLeaveSystemRows)
{
    TestDir dir;
    createLiveAccountSet(dir);
    SqliteDb db(dir.file("Data/QXData.db"));
    MaintenanceService::clearData(db, { ClearBox::Operators, ClearBox::Categories });

    auto st = db.prepare(QStringLiteral("select BType, TID, TName from B_BaseType"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toString(), QStringLiteral("分店资料"));
    EXPECT_EQ(st.value(1).toString(), QStringLiteral("00"));
    EXPECT_EQ(st.value(2).toString(), QStringLiteral("总店"));
    // The second step finding no row proves that the head store is the sole survivor, not merely
    // the first row returned.
    EXPECT_FALSE(st.step());

    for (const char* t : { "B_User", "B_UserRight", "B_UserRPRight" }) {
        EXPECT_EQ(count(db, t, "isSys = 0"), 0) << t;
        EXPECT_EQ(count(db, t, "isSys = 1"), 1) << t;
    }
}

TEST(MaintenanceClearing, AFailingStatementClearsNothing)
{
    TestDir dir;
    createLiveAccountSet(dir);
    SqliteDb db(dir.file("Data/QXData.db"));
    db.exec(QStringLiteral("drop table B_Emp"));   // the last box fails
    QList<ClearBox> every;
    for (const ClearBoxDef& d : clearBoxes())
        every << d.box;
    // The boxes before the failing one have already run their deletes when the error comes. The
    // counts below are the starting ones, so the deletes must share one transaction that is rolled
    // back as a whole.
    EXPECT_THROW(MaintenanceService::clearData(db, every), SqliteError);
    EXPECT_EQ(count(db, "D_YW"), 2);
    EXPECT_EQ(count(db, "P_VIP"), 1);
    EXPECT_EQ(count(db, "B_BaseType"), 4);
    EXPECT_EQ(count(db, "B_User"), 2);
}

TEST(MaintenanceAdmin, CheckAndItsMessages)
{
    TestDir dir;
    createLiveAccountSet(dir);
    SqliteDb db(dir.file("Data/QXData.db"));
    // The empty fields are told apart, but a wrong password and an operator without system rights
    // give the same result and message. A confirmed check has no message text.
    const struct { const char* id; const char* pwd; AdminCheck result; const char* message; } cases[] = {
        { "", "Secret1", AdminCheck::MissingId, "请输入管理员编号！" },
        { "admin", "", AdminCheck::MissingPassword, "请输入管理员口令！" },
        { "admin", "wrong", AdminCheck::Wrong, "管理员编号或口令错误！" },
        { "admin", "secret1", AdminCheck::Wrong, "管理员编号或口令错误！" },   // case-sensitive
        { "0001", "pw", AdminCheck::Wrong, "管理员编号或口令错误！" },         // not a system operator
        { "admin", "Secret1", AdminCheck::Confirmed, "" },
    };
    for (const auto& c : cases) {
        const AdminCheck r = MaintenanceService::checkAdmin(db, QString::fromUtf8(c.id), QString::fromUtf8(c.pwd));
        EXPECT_EQ(r, c.result) << c.id << "/" << c.pwd;
        EXPECT_EQ(adminCheckMessage(r), QString::fromUtf8(c.message));
    }
    // An operator id held by two system rows is refused.
    db.execute(QStringLiteral("insert into B_User(U_ID, U_PWD, isSys) values(?, ?, 1)"), { Value(AdminId), Value(EncrypKeydll(AdminPassword)) });
    EXPECT_EQ(MaintenanceService::checkAdmin(db, AdminId, AdminPassword), AdminCheck::Wrong);
}

TEST(MaintenanceBackup, MenuEntryWritesAReadableCopyWithTheRule)
{
    MenuFixture f;
    f.files.saveName = f.dir.file("bk");
    EXPECT_TRUE(f.actions->backup());
    EXPECT_EQ(f.sink.messages, QStringList{ "数据备份成功！" });
    // There is no result to compare: an exception thrown here fails the test.
    MaintenanceService::checkAccountSet(f.dir.file("bk.QRK"));
    SqliteDb copy(f.dir.file("bk.QRK"));
    EXPECT_EQ(count(copy, "P_VIP"), 1);
    // One inner list per resume call, so this also proves that the ports were resumed once,
    // together, and without the paused 213.
    EXPECT_EQ(f.listeners.resumed, (QList<QList<int>>{ { 211, 212 } }));
    EXPECT_EQ(f.dialogFlag, (QList<bool>{ true, false }));
}

// A log left beside the chosen name by another database must not be played
// into the new copy (backup, and the repair's working files alike).
TEST(MaintenanceBackup, AStaleLogBesideTheNameIsNotPlayedIntoTheCopy)
{
    MenuFixture f;
    const QString bk = f.dir.file("bk.QRK");
    {
        // This connection must stay open while its log is copied. Closing the last connection to a
        // WAL database normally checkpoints the log and deletes it, and the disabled automatic
        // checkpoint keeps the inserted pages in the log until then.
        SqliteDb other(f.dir.file("other.db"), SqliteDb::Options{ .create = true });
        other.exec(QStringLiteral("pragma journal_mode=wal; pragma wal_autocheckpoint=0; create table Stale(a); insert into Stale values(1);"));
        ASSERT_TRUE(QFile::copy(f.dir.file("other.db-wal"), bk + "-wal"));
        ASSERT_TRUE(QDir().mkpath(f.dir.file("DataBackup")));
        ASSERT_TRUE(QFile::copy(f.dir.file("other.db-wal"), f.dir.file("DataBackup/FixAccount.db-wal")));
    }
    f.files.saveName = f.dir.file("bk");
    ASSERT_TRUE(f.actions->backup()) << f.sink.messages.join('\n').toStdString();
    {
        SqliteDb copy(bk);
        // Stale exists only in the planted log, so finding it in the copy would mean SQLite had
        // replayed that log on opening the file.
        EXPECT_FALSE(copy.tableExists("Stale"));
        EXPECT_EQ(count(copy, "P_VIP"), 1);
    }
    MaintenanceService::checkAccountSet(bk);

    createTemplate(f.dir, { "P_VIP" });
    RecordingObserver obs;
    EXPECT_TRUE(f.actions->service().prepareRepair(obs)) << obs.lines.join('\n').toStdString();
    SqliteDb fix(f.dir.file("DataBackup/FixAccount.db"));
    EXPECT_FALSE(fix.tableExists("Stale"));
}

namespace {
// English words of a message once the folder's path is taken out: a raw
// database or system text that reached the operator.
QStringList englishWords(QString message, const QString& folder)
{
    // Removes the folder and whatever follows it up to a space or Chinese punctuation, so a file
    // name in the path does not count as English. The folder is escaped because it may contain
    // characters special to a regular expression.
    message.remove(QRegularExpression(QRegularExpression::escape(QDir::toNativeSeparators(folder)) + "[^\\s：，。！]*"));
    QStringList words;
    static const QRegularExpression word(QStringLiteral("[A-Za-z]{3,}"));
    for (auto it = word.globalMatch(message); it.hasNext();) {
        const QString w = it.next().captured();
        // Words the operator may see. "errorlog.ini" splits at the dot into two matches, and both
        // are on this list; runs of one or two letters never match.
        if (w != "QRK" && w != "errorlog" && w != "ini")
            words << w;
    }
    return words;
}

QString errorLogText(const TestDir& dir)
{
    const IniFile log(dir.file("errorlog.ini"));
    QStringList texts;
    for (const QString& key : log.keys("FDServer"))
        texts << log.readString("FDServer", key);
    return texts.join('\n');
}
} // namespace

TEST(MaintenanceBackup, FailureIsReportedNotSuccess)
{
    MenuFixture f;
    f.files.saveName = f.dir.file("no/such/folder/x.QRK");
    QFile::remove(f.live());   // nothing to copy
    EXPECT_FALSE(f.actions->backup());
    ASSERT_EQ(f.sink.messages.size(), 1);
    EXPECT_TRUE(f.sink.messages[0].startsWith(MaintenanceText::BackupFailed));
    EXPECT_EQ(englishWords(f.sink.messages[0], f.dir.path()), QStringList()) << f.sink.messages[0].toStdString();
    EXPECT_FALSE(errorLogText(f.dir).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(f.dir.file("no/such/folder/x.QRK")));
    EXPECT_EQ(f.listeners.resumed.size(), 1);   // the ports come back after a failure too
}

TEST(MaintenanceRestore, NonAccountSetFilesAreRefusedAndLiveIsUntouched)
{
    MenuFixture f;
    // The four names fail for different reasons: bytes that are no database, a database without
    // the account tables, an account file whose S_Sys holds IIT 5 where the accepted one in the
    // next test holds 6, and a file that does not exist.
    f.dir.write("junk.QRK", QByteArray(8192, 'x'));
    { SqliteDb other(f.dir.file("other.QRK"), SqliteDb::Options{ .create = true }); other.exec("create table T(a)"); }
    { SqliteDb old = createFile(f.dir.file("old.QRK")); old.exec("insert into S_Sys(IIT) values(5)"); }
    const QByteArray before = fileBytes(f.live());
    for (const char* name : { "junk.QRK", "other.QRK", "old.QRK", "missing.QRK" }) {
        // Cleared for each name, so that the size check below counts the messages of this attempt
        // alone.
        f.sink.messages.clear();
        f.files.openName = f.dir.file(name);
        EXPECT_FALSE(f.actions->restore()) << name;
        ASSERT_EQ(f.sink.messages.size(), 1) << name;
        EXPECT_TRUE(f.sink.messages[0].startsWith(MaintenanceText::RestoreFailed)) << name;
        // The operator reads the reason in Chinese; the database's words go to the log.
        EXPECT_EQ(englishWords(f.sink.messages[0], f.dir.path()), QStringList()) << f.sink.messages[0].toStdString();
        EXPECT_EQ(fileBytes(f.live()), before) << name;
    }
    EXPECT_TRUE(errorLogText(f.dir).contains("file is not a database")) << errorLogText(f.dir).toStdString();
    EXPECT_TRUE(f.con->db.isOpen());
}

TEST(MaintenanceRestore, EveryPortIsClosedAndReopenedAsItWas)
{
    MenuFixture f;
    {
        // The backup holds two members, 9001 and 9002, while the live file holds one, 8001. The
        // count of 2 after the restore and the search for 8001 in the kept file thus tell new from
        // old.
        SqliteDb bk = createFile(f.dir.file("good.QRK"));
        bk.exec(QStringLiteral("insert into S_Sys(IIT) values(6); insert into P_VIP(P_VIP, VIPName) values('9001', '王五'), ('9002', '赵六');"));
    }
    f.connectClient(0);
    f.connectClient(1);   // a client on the second port, inside a read transaction
    f.files.openName = f.dir.file("good");   // ".QRK" appended
    EXPECT_TRUE(f.actions->restore());
    EXPECT_EQ(f.sink.messages, QStringList{ "数据恢复成功！" });

    EXPECT_TRUE(f.listeners.ports[1].clients.empty());
    EXPECT_EQ(f.listeners.resumed, (QList<QList<int>>{ { 211, 212 } }));
    EXPECT_FALSE(f.listeners.ports[2].open);   // paused stays paused
    EXPECT_EQ(f.con->closes, 1);
    ASSERT_TRUE(f.con->db.isOpen());
    EXPECT_EQ(count(f.con->db, "P_VIP"), 2);

    // The replaced file is kept in DataBackup.
    const QStringList kept = QDir(f.dir.file("DataBackup")).entryList({ "*.QRK" }, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    SqliteDb previous(f.dir.file("DataBackup/" + kept[0]));
    EXPECT_EQ(count(previous, "P_VIP", "P_VIP = '8001'"), 1);
}

TEST(MaintenanceRepair, MissingTemplateStopsBeforeAnything)
{
    TestDir dir;
    createLiveAccountSet(dir);
    const QByteArray before = fileBytes(dir.file("Data/QXData.db"));
    MaintenanceService svc(dir.path());
    RecordingObserver obs;
    // A try block instead of EXPECT_THROW, because the text shown to the operator is checked as
    // well. FAIL leaves the test if nothing is thrown.
    try {
        svc.prepareRepair(obs);
        FAIL() << "no error";
    } catch (const MaintenanceError& e) {
        EXPECT_EQ(e.text(), QStringLiteral("帐套模版不存在，请检查！"));
    }
    EXPECT_EQ(fileBytes(dir.file("Data/QXData.db")), before);
}

TEST(MaintenanceRepair, CarriesEveryValueWithItsTypeAndAutoNumbers)
{
    TestDir dir;
    createLiveAccountSet(dir);
    // The length is given because the data contains zero bytes; built from the pointer alone, the
    // array would end at the first of them, after 8 of the 16 bytes.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0binary", 16);
    {
        SqliteDb live(dir.file("Data/QXData.db"));
        live.execute(QStringLiteral("insert into P_VIP(Aut_ID, P_VIP, VIPName, VIPMoney, BirthDay, VIPImg, Remark, isLock) values(9, ?, ?, ?, ?, ?, '', 1)"),
                     { Value("8009"), Value("O'Brien"), Value(*Currency::parse(u"99.9999")), Value(QDate(1985, 6, 7)), Value(picture) });
        // Pushes the table's automatic number to 30 and leaves no row to show it. Copying rows
        // alone would lose that number.
        live.exec(QStringLiteral("insert into P_VIP(Aut_ID, P_VIP) values(30, 'tmp'); delete from P_VIP where Aut_ID = 30;"));
        live.exec(QStringLiteral("drop table B_Emp"));   // a table the damaged file lacks
    }
    createTemplate(dir, { "P_VIP", "B_User", "B_BaseType", "P_VIPMoney", "B_Emp" });
    MaintenanceService svc(dir.path());
    RecordingObserver obs;
    // The live connection above is closed by its scope before the repair starts. installRepair
    // follows only after prepareRepair has returned true.
    ASSERT_TRUE(svc.prepareRepair(obs)) << obs.lines.join('\n').toStdString();
    EXPECT_TRUE(obs.lines.contains(QStringLiteral("正在 修复表 P_VIP")));
    svc.installRepair();

    SqliteDb live(dir.file("Data/QXData.db"));
    EXPECT_TRUE(live.tableExists("S_UpgradeTable"));   // the template's layout
    // typeof is read next to the values because Qt treats a null and an empty QString as equal, so
    // comparing the text alone would not notice '' turning into NULL.
    auto st = live.prepare(QStringLiteral("select Aut_ID, VIPName, VIPMoney, BirthDay, VIPImg, Remark, isLock, typeof(Remark), typeof(BirthDay) from P_VIP where P_VIP = '8009'"));
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toInt(), 9);
    EXPECT_EQ(st.value(1).toString(), QStringLiteral("O'Brien"));
    // Currency counts ten-thousandths, so 99.9999 is 999999 units and the last digit must survive
    // the copy.
    EXPECT_EQ(st.value(2).toCurrency().units(), 999999);
    EXPECT_EQ(st.value(3).toDateTime(), QDateTime(QDate(1985, 6, 7), QTime(0, 0)));
    EXPECT_EQ(st.value(4).toBlob(), picture);
    EXPECT_EQ(st.value(5).toString(), QString());
    EXPECT_EQ(st.value(7).toString(), QStringLiteral("text"));   // empty text stays text, not NULL
    EXPECT_EQ(st.value(8).toString(), QStringLiteral("text"));
    EXPECT_TRUE(st.value(6).toBool());
    EXPECT_EQ(count(live, "P_VIP"), 2);
    // A deleted key is not handed out again.
    live.exec(QStringLiteral("insert into P_VIP(P_VIP) values('new')"));
    // The next number is 30 + 1. Counting on from the carried row 9 would have given 10.
    EXPECT_EQ(live.lastInsertRowId(), 31);
    // The template's rows stay where the damaged file had no table.
    EXPECT_EQ(count(live, "B_Emp", "E_ID = 'T1'"), 1);
    EXPECT_EQ(count(live, "B_BaseType"), 4);
    EXPECT_EQ(MaintenanceService::checkAdmin(live, AdminId, AdminPassword), AdminCheck::Confirmed);
}

TEST(MaintenanceRepair, AColumnTheTemplateLacksLeavesTheLiveFileUntouched)
{
    TestDir dir;
    createLiveAccountSet(dir);
    {
        SqliteDb live(dir.file("Data/QXData.db"));
        live.exec(QStringLiteral("alter table P_VIP add column OldCol INTEGER"));
    }
    // The table that fails stands between a good one and one that does not exist. Finding both
    // OldCol and No_Such_Table in the log shows that the repair carries on after a failed table.
    createTemplate(dir, { "B_Emp", "P_VIP", "No_Such_Table" });
    const QByteArray before = fileBytes(dir.file("Data/QXData.db"));
    MaintenanceService svc(dir.path());
    RecordingObserver obs;
    EXPECT_FALSE(svc.prepareRepair(obs));
    const QString log = obs.lines.join('\n');
    EXPECT_TRUE(log.contains("OldCol")) << log.toStdString();
    EXPECT_TRUE(log.contains("No_Such_Table")) << log.toStdString();
    EXPECT_EQ(fileBytes(dir.file("Data/QXData.db")), before);
    // The other tables were still copied into the working file.
    SqliteDb work(dir.file("DataBackup/updateAccount.db"));
    EXPECT_EQ(count(work, "B_Emp", "E_ID = 'E1'"), 1);
    // The failed table is left with no rows rather than a partial copy.
    EXPECT_EQ(count(work, "P_VIP"), 0);
}

TEST(MaintenanceBranchRights, SaveWritesOnlyChangesAndRefusesAConflict)
{
    TestDir dir;
    createLiveAccountSet(dir);
    SqliteDb db(dir.file("Data/QXData.db"));
    const QList<BranchRight> original = MaintenanceService::loadBranchRights(db);
    // B_BaseType has 4 rows but 3 are loaded, so rows of other kinds are not offered as branches.
    ASSERT_EQ(original.size(), 3);
    EXPECT_EQ(original[1].tname, QStringLiteral("东门店"));
    QList<BranchRight> edited = original;
    edited[1].isFD = true;
    MaintenanceService::saveBranchRights(db, original, edited);
    EXPECT_EQ(count(db, "B_BaseType", "isFD = 1"), 2);

    // Another desk changed the same branch meanwhile: nothing is written.
    db.exec(QStringLiteral("update B_BaseType set isFD = 1 where TID = '02'"));
    QList<BranchRight> again = edited;
    again[0].isFD = false;
    again[2].isFD = true;   // original says false, the file says true now
    // The first list is what the desk believes the file holds, the second what it wants. For the
    // third branch the belief is false but the file says true, which is the conflict.
    EXPECT_THROW(MaintenanceService::saveBranchRights(db, edited, again), MaintenanceError);
    // The head store's own change had no conflict, yet it is not written either: one conflict
    // refuses the whole save.
    EXPECT_EQ(count(db, "B_BaseType", "TID = '00' and isFD = 1"), 1);
}
