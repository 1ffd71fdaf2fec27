// The account-set manager against a PostgreSQL server of the test run's own.
#include "AccountSetFixture.h"

#include "Schema.h"
#include "vqemm.h"

#include <QFileInfo>

#include <functional>

using namespace accountset_test;

class AccountSetManagerTest : public AccountSetFixture {};

// The first five cases have more than one fault, and the message must name the first in the order
// file, set, company, administrator, passwords. The very first lacks everything and its passwords
// differ, yet the file name is reported. A set name of one blank counts as missing, whereas two
// empty passwords are equal and pass.
TEST_F(AccountSetManagerTest, NewSetIsCheckedFieldByFieldInOrder)
{
    struct Case {
        NewAccountSet set;
        QString message;
    };
    const QString p = AdminPassword;
    // The two names follow different rules. A file name may hold a dot or a hyphen, as in
    // set-1.v2, but not begin with a dot or hold two in a row; a set name may hold no dot at all.
    // The 17 letters a to q are one more than the longest set name of 16.
    const std::vector<Case> cases = {
        { { "", "", "", "", p, "x" }, AccountSetTexts::FileNameMissing },
        { { "f", " ", "", "", p, "x" }, AccountSetTexts::SetNameMissing },
        { { "f", "a", "", "", p, "x" }, AccountSetTexts::CompanyMissing },
        { { "f", "a", "c", "", p, "x" }, AccountSetTexts::AdminMissing },
        { { "f", "a", "c", "m", p, "x" }, AccountSetTexts::PasswordsDiffer },
        { { "f", "a", "c", "m", p, p }, QString() },
        { { "f", "总店_2", "c", "m", "", "" }, QString() },
        // Names become identifiers and file names: only a whitelist passes.
        { { "f", "a'b", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "f", "a\"b", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "f", "..", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "f", "a.b", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "f", "a b", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "f", "abcdefghijklmnopq", "c", "m", p, p }, AccountSetTexts::SetNameInvalid },
        { { "..", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { "../x", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { "x..y", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { "a/b", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { ".hidden", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { "a'b", "a", "c", "m", p, p }, AccountSetTexts::FileNameInvalid },
        { { "set-1.v2", "a", "c", "m", p, p }, QString() },
    };
    for (const Case& c : cases)
        EXPECT_EQ(AccountSetManager::checkNewSet(c.set), c.message) << c.set.setName.toStdString() << " / " << c.set.fileName.toStdString();
}

TEST_F(AccountSetManagerTest, CreateMakesTheSetWithDefaultsAndAHashedAdministrator)
{
    // Set and file get different names, so the checks can tell which one is used where: the set
    // name makes the schema zqvtuk_Main, the file name makes Data/zqvruv_mainfile.
    manager->create(newSet("Main", "mainfile"));
    const auto rows = manager->list();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].name, "Main");
    EXPECT_EQ(rows[0].company, "Main 公司");
    EXPECT_EQ(rows[0].dbName, "zqvtuk_Main");
    EXPECT_FALSE(rows[0].isPos);
    EXPECT_TRUE(QFileInfo::exists(dir.file("Data/zqvruv_mainfile")));
    EXPECT_GT(count("zqvtuk_Main", "dit_billid"), 0);

    // Exactly one operator is expected, with the fixed id 00 and the name given in the form.
    const PgResult admin = manager->connection().exec("SELECT U_ID, UserName, Pwd, is_Admin, U_Group FROM \"zqvtuk_Main\".b_user");
    ASSERT_EQ(admin.rows(), 1);
    EXPECT_EQ(admin.text(0, 0), "00");
    EXPECT_EQ(admin.text(0, 1), "老板");
    // Three separate checks: the stored text is not the password, it has the form of a hash, and
    // it verifies against the password. The first alone would also pass for a damaged value.
    EXPECT_NE(admin.text(0, 2), AdminPassword);
    EXPECT_TRUE(IsKeydllHash(admin.text(0, 2)));
    EXPECT_TRUE(VerifyKeydll(AdminPassword, admin.text(0, 2)));
    EXPECT_EQ(admin.value(0, 3).toInt(), 1);
}

// A new set holds every member account-set table of the schema catalogue with
// all its columns (a table the set defines itself gets the ones it lacks), and
// they take rows as the desk writes them.
TEST_F(AccountSetManagerTest, NewSetHoldsEveryAccountSetTableOfTheCatalogue)
{
    manager->create(newSet("Main", "mainfile"));
    PgConn& c = manager->connection();
    // Names are lowered on both sides because PostgreSQL stores unquoted names that way. Each
    // column is checked on its own, so a failure names the table and column that is lacking.
    for (const TableDef& t : Schema::accountSet()) {
        QStringList have = column(QStringLiteral("SELECT column_name FROM information_schema.columns"
                                                 " WHERE table_schema = 'zqvtuk_Main' AND table_name = '%1'")
                                      .arg(t.name.toLower()));
        for (const QString& col : t.columnNames())
            EXPECT_TRUE(have.contains(col.toLower())) << t.name.toStdString() << "." << col.toStdString();
    }
    // The birth date goes in as text with a time part, and falls on a leap day. aut_id and
    // vipmoney are left out on purpose: the read below expects 1 from the counter and 0 from the
    // default.
    c.exec(QStringLiteral("INSERT INTO \"zqvtuk_Main\".P_VIP (P_VIP, VIPName, VIPBirthDate, isXQ) VALUES ($1, $2, $3, true)"),
           { QStringLiteral("V001"), QStringLiteral("张三"), QStringLiteral("1980-02-29 00:00:00") });
    const PgResult r = c.exec(QStringLiteral("SELECT aut_id, vipname, vipmoney, isxq FROM \"zqvtuk_Main\".p_vip"));
    ASSERT_EQ(r.rows(), 1);
    EXPECT_EQ(r.value(0, 0).toInt(), 1);
    EXPECT_EQ(r.text(0, 1), QStringLiteral("张三"));
    EXPECT_EQ(r.value(0, 2).toDouble(), 0.0);
    EXPECT_TRUE(r.value(0, 3).toBool());
}

TEST_F(AccountSetManagerTest, CreateRefusesDuplicatesAndUnsafeNamesAndLeavesNothingHalfDone)
{
    manager->create(newSet("shop"));
    // Gives the first line of the error text, so that detail after a line break does not disturb
    // the comparison. A creation that succeeds gives "created", which matches no expected message.
    // An exception of another type is not caught and fails the test.
    auto failure = [&](const NewAccountSet& set) {
        try {
            manager->create(set);
        } catch (const AccountSetError& e) {
            return e.text().section('\n', 0, 0);
        }
        return QStringLiteral("created");
    };
    EXPECT_EQ(failure(newSet("shop", "other")), AccountSetTexts::CreateFailed);
    // Schema names are case-sensitive in PostgreSQL, so zqvtuk_SHOP could exist beside
    // zqvtuk_shop. The refusal therefore has to come from a comparison that ignores case.
    EXPECT_EQ(failure(newSet("SHOP", "other")), AccountSetTexts::CreateFailed);
    EXPECT_EQ(failure(newSet("x\"; DROP SCHEMA public; --", "evil")), AccountSetTexts::SetNameInvalid);
    EXPECT_EQ(failure(newSet("ok", "../../escape")), AccountSetTexts::FileNameInvalid);

    // A template that breaks halfway: no schema and no catalogue row stay behind.
    dir.write("Data/zqvruv_broken", "CREATE TABLE B_User (U_ID varchar(10));\nCREATE TABLE nonsense (;\n");
    // The script lies ready under the name that the file name "broken" leads to. Its first
    // statement is valid and its second is not, so the failure comes when the new schema already
    // has a table to undo.
    EXPECT_EQ(failure(newSet("half", "broken")), AccountSetTexts::CreateFailed);
    EXPECT_FALSE(schemaExists("zqvtuk_half"));
    EXPECT_FALSE(schemaExists("zqvtuk_SHOP"));
    // Only the first set, shop, is listed after all the refused attempts.
    EXPECT_EQ(manager->list().size(), 1);
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/../escape"));
    EXPECT_TRUE(schemaExists("public"));
}

TEST_F(AccountSetManagerTest, AdministratorCheckAcceptsOnlyAnAdministratorOfThatSet)
{
    const QString db = makeSet("a");
    makeSet("b");
    // The clerk of set a has a real password but is no administrator.
    manager->connection().exec("UPDATE \"zqvtuk_a\".b_user SET Pwd = $1 WHERE U_ID = '01'", { EncrypKeydll("clerkpw") });
    struct Case {
        QString db, id, password;
        AdminCheck result;
    };
    // A wrong password, an unknown id and a clerk with the right password all give Wrong; an empty
    // id or password has a result of its own. The id containing quotes must be compared as plain
    // data. Set b has the same administrator, so its row checks that a second set can be asked as
    // well.
    const std::vector<Case> cases = {
        { db, "00", AdminPassword, AdminCheck::Confirmed },
        { db, "00", AdminPassword.toUpper(), AdminCheck::Wrong },
        { db, "00", "", AdminCheck::MissingPassword },
        { db, "", AdminPassword, AdminCheck::MissingId },
        { db, "01", "clerkpw", AdminCheck::Wrong },
        { db, "' OR '1'='1", AdminPassword, AdminCheck::Wrong },
        { "zqvtuk_b", "00", AdminPassword, AdminCheck::Confirmed },
    };
    for (const Case& c : cases)
        EXPECT_EQ(manager->checkAdmin(c.db, c.id, c.password), c.result) << c.id.toStdString() << " " << c.password.toStdString();
    // public is a schema but no account set. Such a name is an error for the caller, not a failed
    // login, so it throws where the cases above return a result.
    EXPECT_THROW(manager->checkAdmin("public", "00", AdminPassword), AccountSetError);
}

// Three states are told apart by their goods: the first file holds G1 and G2, the second also G3,
// and the set itself goes on to G4 and an extra table that neither file knows.
TEST_F(AccountSetManagerTest, RestoreBringsBackTheBackupChosen)
{
    const QString db = makeSet("shop");
    const QString first = dir.file("BackUp/first.cbt");
    const QString second = dir.file("BackUp/second.cbt");
    QDir().mkpath(dir.file("BackUp"));
    auto goods = [&] { return column("SELECT G_ID FROM \"zqvtuk_shop\".b_goods ORDER BY G_ID").join(','); };

    manager->backup(db, first);
    manager->connection().exec("INSERT INTO \"zqvtuk_shop\".b_goods (G_ID, G_Name) VALUES ('G3', '帽子')");
    manager->backup(db, second);
    manager->connection().exec("INSERT INTO \"zqvtuk_shop\".b_goods (G_ID, G_Name) VALUES ('G4', '鞋')");
    manager->connection().exec("CREATE TABLE \"zqvtuk_shop\".added_later (x int)");

    // Restoring must replace the set, not merge into it. Rows merely added back would leave G4 and
    // the table added_later in place.
    manager->restore(db, second);
    EXPECT_EQ(goods(), "G1,G2,G3");
    EXPECT_EQ(column("SELECT table_name FROM information_schema.tables WHERE table_schema = 'zqvtuk_shop' AND table_name = 'added_later'").size(), 0);
    // The restored set works: its routines and counters came back with it.
    manager->clear(db, false);
    // Clearing without base data keeps the goods, so G3 is still there for this movement. The key
    // is left out and has to come from the restored counter.
    manager->connection().exec("INSERT INTO \"zqvtuk_shop\".s_storeio (IODate, StoreID, G_ID) VALUES ('2024-03-01', 'S01', 'G3')");

    // Going back to the older file after the newer one shows that the path given decides, not the
    // age of the backup.
    manager->restore(db, first);
    EXPECT_EQ(goods(), "G1,G2");

    // A second backup into the same file replaces the first one whole.
    manager->connection().exec("DELETE FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G2'");
    // The file held G1 and G2 until now. Restoring it below gives G1 alone, so nothing of its
    // earlier content may survive the second backup.
    manager->backup(db, first);
    manager->connection().exec("DELETE FROM \"zqvtuk_shop\".b_goods");
    manager->restore(db, first);
    EXPECT_EQ(goods(), "G1");
}

TEST_F(AccountSetManagerTest, BackupAndRestoreFailuresLeaveFilesAndSetsAsTheyWere)
{
    const QString db = makeSet("shop");
    makeSet("other");
    const QString file = dir.file("BackUp/shop.cbt");
    QDir().mkpath(dir.file("BackUp"));
    manager->backup(db, file);
    // The lambda is called at once, so its QFile is closed again before the manager works with the
    // same path.
    const QByteArray before = [&] { QFile f(file); f.open(QIODevice::ReadOnly); return f.readAll(); }();

    // A backup into a folder that does not exist fails and leaves no file.
    EXPECT_THROW(manager->backup(db, dir.file("nowhere/x.cbt")), AccountSetError);
    // The backup of one set is never restored over another.
    manager->connection().exec("DELETE FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G2'");
    // The file holds shop with two items, and shop has one left by now. Counts of 2 in other and 1
    // in shop show that the refused restore wrote neither to the set named nor to the one the file
    // came from.
    EXPECT_THROW(manager->restore("zqvtuk_other", file), AccountSetError);
    EXPECT_EQ(count("zqvtuk_other", "b_goods"), 2);
    EXPECT_EQ(count("zqvtuk_shop", "b_goods"), 1);
    // Neither is a file that is no backup.
    dir.write("BackUp/junk.cbt", "not a backup");
    EXPECT_THROW(manager->restore(db, dir.file("BackUp/junk.cbt")), AccountSetError);
    EXPECT_EQ(count("zqvtuk_shop", "b_goods"), 1);
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Compared byte for byte: neither the failed backup nor the refused restores may touch a good
    // backup file.
    EXPECT_EQ(f.readAll(), before);
}

TEST_F(AccountSetManagerTest, SessionsUsingTheSetCountAsInUse)
{
    const QString db = makeSet("shop");
    makeSet("other");
    EXPECT_FALSE(manager->inUse(db));
    {
        // Connected as the programs reading a set connect, and idle.
        PgConn reader(AccountSetPlace::setParams(params, db));
        ASSERT_TRUE(AccountSetPlace::reachesSet(reader, db));
        // An idle session holds no table locks, so it has to be recognised by the parameters it
        // connected with.
        EXPECT_TRUE(manager->inUse(db));
        // The manager is connected to the same database too, but its own session is not counted.
        EXPECT_EQ(manager->otherSessions(db), 1);
        EXPECT_FALSE(manager->inUse("zqvtuk_other"));
        EXPECT_THROW(manager->rebuild(db, shippedTables(), false), AccountSetError);
    }
    {
        // This session uses the plain parameters, which do not name a set. What ties it to shop is
        // the open transaction: PostgreSQL keeps the lock taken by the SELECT until the
        // transaction ends.
        PgConn desk(params);
        PgTransaction tx(desk);
        desk.exec("SELECT * FROM \"zqvtuk_shop\".b_goods");
        EXPECT_TRUE(manager->inUse(db));
        EXPECT_FALSE(manager->inUse("zqvtuk_other"));
        EXPECT_THROW(manager->rebuild(db, shippedTables(), false), AccountSetError);
    }
    // Both sessions ended with their blocks. The set must be free again, so the answer follows the
    // present sessions and is not remembered.
    EXPECT_FALSE(manager->inUse(db));
}

// The server keeps only ASCII of a session's application name: sets named
// in Chinese (up to the longest name taken) are still told apart and seen in use.
TEST_F(AccountSetManagerTest, SessionsUsingASetNamedInChineseCountAsInUse)
{
    // Sixteen characters of three bytes each in UTF-8 make 48 bytes; with the seven of the prefix
    // the schema name has 55, within PostgreSQL's limit of 63 for an identifier.
    const QString longest = QStringLiteral("总店一号门店二号仓库三号柜台四号");
    ASSERT_EQ(longest.size(), AccountSetPlace::MaxSetName);
    // The file names are built from a hash of the set name, which gives each set a plain ASCII one
    // instead of newSet's default, the Chinese set name itself.
    for (const QString& name : {QStringLiteral("门店一"), QStringLiteral("门店二"), longest})
        manager->create(newSet(name, QStringLiteral("file") + QString::number(qHash(name))));
    const QString db = AccountSetManager::schemaPrefix() + longest;
    const QString sibling = AccountSetManager::schemaPrefix() + QStringLiteral("门店二");
    // 门店一 and 门店二 have the same length and differ in their last character alone. Any shortening or
    // replacing of characters that lost this difference would make the unused sibling look in use.
    for (const QString& set : {db, AccountSetManager::schemaPrefix() + QStringLiteral("门店一")}) {
        SCOPED_TRACE(set.toStdString());
        PgConn reader(AccountSetPlace::setParams(params, set));
        ASSERT_TRUE(AccountSetPlace::reachesSet(reader, set));
        // Reads the name back from the server. Equality shows that what applicationName computes
        // arrives without being cut or altered, which recognising the session depends on.
        EXPECT_EQ(reader.scalar("SELECT current_setting('application_name')").toString(),
                  AccountSetPlace::applicationName(set));
        EXPECT_TRUE(manager->inUse(set));
        EXPECT_EQ(manager->otherSessions(set), 1);
        EXPECT_FALSE(manager->inUse(sibling));
        EXPECT_THROW(manager->rebuild(set, shippedTables(), false), AccountSetError);
    }
    EXPECT_FALSE(manager->inUse(db));
}

TEST_F(AccountSetManagerTest, RebuildCopiesTablesRightsAndRecomputesStock)
{
    const QString db = makeSet("shop");
    PgConn& c = manager->connection();
    // Moves one row of rights away from its initial values. The copy must carry this over the rows
    // a new set starts with, while the untouched row 1001 must still read false.
    c.exec("UPDATE \"zqvtuk_shop\".b_usermodelright SET R_Add = true, R_Other = 7 WHERE iNode = '1002'");
    // A stock row for an item that has no movements. It must be gone afterwards, which shows that
    // stock is worked out from s_storeio and not copied.
    c.exec("INSERT INTO \"zqvtuk_shop\".s_storegoodssum (StoreID, G_ID, S_Sum) VALUES ('S09', 'GONE', 42)");
    c.exec("INSERT INTO \"zqvtuk_shop\".b_goodsdepprice (G_ID, StoreID, Price) VALUES ('G1', 'S01', 88)");

    QStringList seen;
    AccountSetManager::RebuildProgress progress;
    progress.table = [&](int, const QString& t) { seen << t; };
    // A listed table the set lacks is passed over.
    const QStringList tables = QStringList{ "NoSuchTable" } + shippedTables();
    manager->rebuild(db, tables, true, progress);

    // Progress is reported for every name in the list and in its order, including NoSuchTable,
    // which is passed over.
    EXPECT_EQ(seen, tables);
    EXPECT_EQ(column("SELECT U_ID FROM \"zqvtuk_shop\".b_user ORDER BY U_ID").join(','), "00,01");
    EXPECT_EQ(column("SELECT G_Name FROM \"zqvtuk_shop\".b_goods ORDER BY G_ID").join(','), "O'Neil 衬衫,裤子");
    EXPECT_EQ(count(db, "s_storeio"), 4);
    EXPECT_EQ(count(db, "b_goodsdepprice"), 1);
    EXPECT_EQ(column("SELECT R_Add::text || R_Other FROM \"zqvtuk_shop\".b_usermodelright WHERE iNode = '1002'").join(','), "true7");
    EXPECT_EQ(column("SELECT R_Add::text FROM \"zqvtuk_shop\".b_usermodelright WHERE iNode = '1001'").join(','), "false");
    // Stock: only what is left, per store, item and colour, with the item's fields.
    EXPECT_EQ(column("SELECT StoreID || G_ID || CColor || ':' || S_Sum || ':' || S1 || '/' || S2 || ':' || G_BarCode || ':' || Price"
                     " FROM \"zqvtuk_shop\".s_storegoodssum").join(','),
              "S01G1红:4.0000:1.0000/3.0000:690001:99.5000");
    // The counters go on after the copied keys, and the routines work in the renamed set.
    c.exec("INSERT INTO \"zqvtuk_shop\".s_storeio (IODate, StoreID, G_ID) VALUES ('2024-03-01', 'S01', 'G2')");
    manager->clear(db, true);
    EXPECT_EQ(count(db, "b_goods"), 0);
    // The rebuild fills a schema with the prefix zqvruv before it takes the set's name. None may
    // remain; finished sets begin with zqvtuk and do not match.
    EXPECT_EQ(column("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'zqvruv%'").size(), 0);
}

TEST_F(AccountSetManagerTest, RebuildWithAFailingTableLeavesTheOldSetIntact)
{
    const QString db = makeSet("shop");
    PgConn& c = manager->connection();
    // A column the template does not have: the copy of B_Goods fails.
    c.exec("ALTER TABLE \"zqvtuk_shop\".b_goods ADD COLUMN extra text DEFAULT 'kept'");
    std::vector<QString> log;
    AccountSetManager::RebuildProgress progress;
    progress.log = [&](const QString& line) { log.push_back(line); };
    try {
        QStringList tables = shippedTables();
        tables.removeAll("B_Goods");
        // With these two in front, B_User has been copied when B_Goods fails, so there is work to
        // undo. B_User also stays in the rest of the list, but the failure comes before that
        // second entry.
        manager->rebuild(db, QStringList{ "B_User", "B_Goods" } + tables, true, progress);
        FAIL() << "rebuild succeeded";
    } catch (const AccountSetError& e) {
        EXPECT_TRUE(e.text().startsWith("[B_Goods]")) << e.text().toStdString();
    }
    EXPECT_EQ(log.size(), 2u);
    // Adding the column with a default filled both existing rows. Finding both values again shows
    // that this is still the old table, as the template's has no such column.
    EXPECT_EQ(column("SELECT extra FROM \"zqvtuk_shop\".b_goods ORDER BY G_ID").join(','), "kept,kept");
    EXPECT_EQ(count(db, "b_user"), 2);
    EXPECT_EQ(count(db, "s_storeio"), 4);
    EXPECT_EQ(column("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'zqvruv%'").size(), 0);
    // Table names of the list are data too.
    EXPECT_THROW(manager->rebuild(db, { "B_User; DROP SCHEMA public" }, false), AccountSetError);
    EXPECT_TRUE(schemaExists("public"));
}

// Clearing leaves no business row in any table; base data goes only when asked.
TEST_F(AccountSetManagerTest, ClearEmptiesEveryBusinessTableAndOptionallyBaseData)
{
    const QString db = makeSet("shop");
    // Without a row in every table, a table that clear forgot would look the same as one it
    // emptied.
    fillEveryTable(db);
    // Gives the last numbers a value other than zero, so that the reset checked below can be seen.
    manager->connection().exec("UPDATE \"zqvtuk_shop\".dit_billid SET LastID = 12");
    // A table in neither list counts as business data and must end up empty. A table added to the
    // template that should survive clearing therefore has to be entered here or among the base
    // tables.
    const QStringList kept = { "b_user", "b_usermodelright", "b_userright", "b_userrpright", "dit_billid", "b_accountinf",
                               "s_sys", "s_model", "s_dit", "s_rep", "s_repfilter", "s_frmfilter", "s_upgradetable" };
    const QStringList base = { "b_goods", "b_goodsdepprice", "b_goodscodebar", "b_goodscombine", "b_goodstype",
                               "b_userdeparment", "b_bank", "b_department", "b_vc", "b_emp", "b_basetype", "l_fd", "p_vip",
                               "p_vipupgrade", "p_viprule", "p_buytotaldiscountrule", "p_goodstype", "p_goods",
                               "p_recorddiscount", "p_vipset", "p_vipmoneycl" };
    // The member tables are among the business tables cleared.
    for (const char* t : { "p_vipmoney", "p_viprecord", "d_xfmaster", "d_yw", "l_saleout", "s_storeio" })
        ASSERT_TRUE(tablesOf(db).contains(t)) << t;

    // The order matters, since the tables are not filled again between the passes. The first pass
    // must leave the base rows for the second to remove; the other way round, the base tables
    // would already be empty when they are expected to hold rows.
    for (const bool baseData : { false, true }) {
        SCOPED_TRACE(baseData ? "with base data" : "business data only");
        manager->clear(db, baseData);
        for (const auto& [table, rows] : counts(db)) {
            const bool stays = kept.contains(table) || (!baseData && base.contains(table));
            if (stays)
                EXPECT_GT(rows, 0) << table.toStdString();
            else
                EXPECT_EQ(rows, 0) << table.toStdString();
        }
        // DISTINCT gives the single value 0 only if every row was reset; one row left at 12 would
        // add a second value.
        EXPECT_EQ(column("SELECT DISTINCT LastID FROM \"zqvtuk_shop\".dit_billid").join(','), "0");
    }
}

// The list memberhub ships names every table of a set it makes: a rebuild with
// it keeps every row of every table.
TEST_F(AccountSetManagerTest, RebuildWithTheShippedListKeepsEveryRow)
{
    const QString db = makeSet("shop");
    fillEveryTable(db);
    const auto before = counts(db);
    // An empty table would have the same count whether it was copied or not, so each must hold a
    // row before the comparison means anything.
    for (const auto& [table, rows] : before)
        ASSERT_GT(rows, 0) << table.toStdString();
    // Recomputing is off, so the filler row in s_storegoodssum has to be copied like any other.
    // With it on, stock would be worked out anew from s_storeio and the counts could differ.
    manager->rebuild(db, shippedTables(), false);
    EXPECT_EQ(counts(db), before);
    EXPECT_EQ(column("SELECT G_Name FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G1'").join(','), "O'Neil 衬衫");
}

// A rebuild that could lose rows refuses and leaves the set as it was.
TEST_F(AccountSetManagerTest, RebuildRefusesRatherThanLoseRows)
{
    // A template trigger that swallows one operator: the copy of B_User comes up short.
    QFile tpl(dir.file("Template/Template"));
    ASSERT_TRUE(tpl.open(QIODevice::Append));
    // Returning NULL from a BEFORE trigger drops the row without an error, so the loss shows only
    // when rows are counted. The schema test keeps the trigger quiet while the set is created, and
    // B_User is used because its triggers stay active during the copy.
    tpl.write("CREATE FUNCTION skip_clerk() RETURNS trigger LANGUAGE plpgsql AS $$"
              " BEGIN IF NEW.U_ID = '01' AND current_schema() LIKE 'zqvruv%' THEN RETURN NULL; END IF; RETURN NEW; END $$;\n"
              "CREATE TRIGGER skip BEFORE INSERT ON B_User FOR EACH ROW EXECUTE FUNCTION skip_clerk();\n");
    tpl.close();
    const QString db = makeSet("shop");
    fillEveryTable(db);
    const auto before = counts(db);
    // fillEveryTable has put a row into this table, so leaving it off the list would lose data.
    QStringList withoutPoints = shippedTables();
    withoutPoints.removeAll("P_VIPRecord");

    struct Case {
        const char* what;
        std::function<void()> prepare;
        QStringList tables;
        QString message;
    };
    // The cases depend on their order: the second creates own_notes, and the third drops it again
    // so that the list check passes and the copy is reached. There b_user holds three rows (00, 01
    // and the filler) and two arrive, so the message names 3 and 2.
    const std::vector<Case> cases = {
        { "a table missing from the list", [] {}, withoutPoints, AccountSetTexts::RebuildListIncomplete.arg("p_viprecord") },
        { "a table of the set the template lacks", [&] { manager->connection().exec("CREATE TABLE \"zqvtuk_shop\".own_notes (x text)"); },
          shippedTables(), AccountSetTexts::RebuildListIncomplete.arg("own_notes") },
        { "rows lost in the copy", [&] { manager->connection().exec("DROP TABLE \"zqvtuk_shop\".own_notes"); }, shippedTables(),
          AccountSetTexts::RebuildCountDiffers.arg("B_User").arg(before.at("b_user")).arg(before.at("b_user") - 1) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        try {
            manager->rebuild(db, c.tables, true);
            ADD_FAILURE() << "rebuild succeeded";
        } catch (const AccountSetError& e) {
            EXPECT_EQ(e.text(), c.message);
        }
        auto now = counts(db);
        // own_notes was created after the first count was taken. Erasing it does nothing in the
        // cases where it does not exist.
        now.erase("own_notes");
        EXPECT_EQ(now, before);
        EXPECT_EQ(column("SELECT nspname FROM pg_namespace WHERE nspname LIKE 'zqvruv%'").size(), 0);
    }
}

TEST_F(AccountSetManagerTest, ExactlyOneMainSetWhichCannotBeDeleted)
{
    makeSet("a");
    makeSet("b");
    makeSet("c");
    auto rows = manager->list();
    // Two sets are made main in turn. The second call must also take the mark from the first set,
    // or the count below would be 2.
    manager->setMain(rows[0].id);
    manager->setMain(rows[1].id);
    rows = manager->list();
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const AccountSetRow& r) { return r.isPos; }), 1);
    EXPECT_TRUE(rows[1].isPos);
    EXPECT_EQ(manager->mainSet()->name, "b");

    try {
        manager->remove(rows[1]);
        FAIL() << "main set deleted";
    } catch (const AccountSetError& e) {
        EXPECT_EQ(e.text(), AccountSetTexts::MainNotDeletable);
    }
    // A stale row on screen does not get round the check.
    AccountSetRow stale = rows[1];
    // Only the copy in memory is changed; the catalogue still marks b as main. The refusal
    // therefore has to rest on a fresh look at the catalogue.
    stale.isPos = false;
    EXPECT_THROW(manager->remove(stale), AccountSetError);
    EXPECT_TRUE(schemaExists("zqvtuk_b"));

    // c is not the main set, so it does go. This shows that the refusals above are due to the mark
    // and not to deletion in general.
    manager->remove(rows[2]);
    EXPECT_FALSE(schemaExists("zqvtuk_c"));
    EXPECT_EQ(manager->list().size(), 2);

    // A deletion that fails keeps both the schema and its row.
    manager->connection().execScript(
        "CREATE FUNCTION public.refuse() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RAISE EXCEPTION 'kept'; END $$;"
        "CREATE TRIGGER refuse BEFORE DELETE ON public.account FOR EACH ROW EXECUTE FUNCTION public.refuse();");
    // The trigger makes the deletion of the catalogue row fail. Dropping the schema and deleting
    // the row must stand or fall together, whichever comes first. The server's error arrives as
    // PgError, not as AccountSetError.
    EXPECT_THROW(manager->remove(rows[0]), PgError);
    EXPECT_TRUE(schemaExists("zqvtuk_a"));
    EXPECT_EQ(manager->list().size(), 2);
}

TEST_F(AccountSetManagerTest, BillNumberPrefixesSaveOnlyOverUnchangedRows)
{
    const QString db = makeSet("shop");
    const auto original = manager->billIds(db);
    ASSERT_FALSE(original.isEmpty());
    auto edited = original;
    edited[0].prex = "X'1";
    edited[0].iLen = 6;
    edited[0].isYear = false;
    // Takes the rows as read and the rows as edited; the first serve to detect changes made in
    // between. The new prefix contains a quote, which must be stored as it is.
    manager->saveBillIds(db, original, edited);
    // The whole list is compared, so the rows that were not edited must also be unchanged.
    EXPECT_EQ(manager->billIds(db), edited);

    // Someone changed the row meanwhile: the whole save fails.
    auto again = edited;
    again[0].prex = "Y";
    again[1].prex = "Z";
    // Changes the last number of the first row, not one of the prefixes being edited. It still
    // makes that row differ from what was read.
    manager->connection().exec("UPDATE \"zqvtuk_shop\".dit_billid SET LastID = 99 WHERE TableTitle = $1", { edited[0].tableTitle });
    EXPECT_THROW(manager->saveBillIds(db, edited, again), AccountSetError);
    // The second row had not been changed by anyone else, yet its new prefix Z must not be stored:
    // one stale row stops the whole save.
    EXPECT_EQ(manager->billIds(db)[1].prex, original[1].prex);
}

TEST_F(AccountSetManagerTest, RebuildKeepsTheTriggersOfBUserOnlyWhileCopying)
{
    // A template whose triggers mark every inserted operator and item.
    QFile tpl(dir.file("Template/Template"));
    // The triggers must be in the template before makeSet, so that the set gets them as well as
    // the schema each rebuild makes.
    ASSERT_TRUE(tpl.open(QIODevice::Append));
    tpl.write("CREATE FUNCTION mark_user() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.UserName := NEW.UserName || '!'; RETURN NEW; END $$;\n"
              "CREATE TRIGGER mark BEFORE INSERT ON B_User FOR EACH ROW EXECUTE FUNCTION mark_user();\n"
              "CREATE FUNCTION mark_goods() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.G_Name := NEW.G_Name || '!'; RETURN NEW; END $$;\n"
              "CREATE TRIGGER mark BEFORE INSERT ON B_Goods FOR EACH ROW EXECUTE FUNCTION mark_goods();\n");
    tpl.close();
    const QString db = makeSet("shop");
    EXPECT_EQ(column("SELECT G_Name FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G2'").join(','), "裤子!");

    manager->rebuild(db, shippedTables(), false);
    // One mark comes from the first insert and one from the copy, so the triggers of B_User did
    // fire during the rebuild. The administrator carries both too, as create inserts that row into
    // a table that already has its trigger.
    EXPECT_EQ(column("SELECT UserName FROM \"zqvtuk_shop\".b_user ORDER BY U_ID").join(','), "老板!!,店员!!");
    // Still the single mark from the first insert: the trigger on B_Goods was off during the copy.
    // Otherwise each rebuild would alter the data once more.
    EXPECT_EQ(column("SELECT G_Name FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G2'").join(','), "裤子!");
    // Switched on again afterwards.
    manager->connection().exec("INSERT INTO \"zqvtuk_shop\".b_goods (G_ID, G_Name) VALUES ('G3', '帽子')");
    EXPECT_EQ(column("SELECT G_Name FROM \"zqvtuk_shop\".b_goods WHERE G_ID = 'G3'").join(','), "帽子!");
}
