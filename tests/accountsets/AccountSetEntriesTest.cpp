// What the main window's hidden entries open: the connection from the
// settings store, the rebuild's table list from the branding file, the windows.
#include "AccountSetFixture.h"

#include "SettingsStore.h"
#include "SqliteDb.h"
#include "accountsets/AccountSetEntries.h"
#include "accountsets/TFrmAccount.h"
#include "accountsets/TFrmBNoManger.h"

#include <QTableWidget>

using namespace accountset_test;

class AccountSetEntriesTest : public AccountSetFixture {};

// The first comparison takes the whole map, so an empty store must give the database name and
// nothing else. The password is written protected: connectionParams has to give back the original,
// while a plain read of the same key must not.
TEST_F(AccountSetEntriesTest, ConnectionComesFromTheSettingsStoreWithTheCatalogueByDefault)
{
    SettingsStore store(dir.file("entries.ini"));
    EXPECT_EQ(AccountSetEntries::connectionParams(store), (PgConn::Params{ { "dbname", "RVWAccount" } }));
    store.writeString(AccountSetEntries::SettingsKey, "host", "127.0.0.1");
    store.writeString(AccountSetEntries::SettingsKey, "port", "5433");
    store.writeProtected(AccountSetEntries::SettingsKey, "password", "s3cret");
    const auto p = AccountSetEntries::connectionParams(store);
    EXPECT_EQ(p.at("host"), "127.0.0.1");
    EXPECT_EQ(p.at("port"), "5433");
    EXPECT_EQ(p.at("password"), "s3cret");
    EXPECT_NE(store.readString(AccountSetEntries::SettingsKey, "password"), "s3cret");
}

TEST_F(AccountSetEntriesTest, RebuildTablesFollowOrdernum)
{
    // SetUp has already copied the shipped list to this path. It goes first, so that the list read
    // back holds these three rows alone.
    QFile::remove(dir.file("tmp/Temp.db"));
    SqliteDb db(dir.file("tmp/Temp.db"), SqliteDb::Options{ .create = true });
    db.exec("create table UpGradeTable(Name VARCHAR(100), ordernum INTEGER);"
            "insert into UpGradeTable values('B_Goods', 2), ('S_StoreIO', 3), ('B_User', 1);");
    // Neither the order of insertion (B_Goods, S_StoreIO, B_User) nor the alphabet gives this
    // result; sorting by ordernum does.
    EXPECT_EQ(AccountSetEntries::rebuildTables(dir.path()), (QStringList{ "B_User", "B_Goods", "S_StoreIO" }));
}

TEST_F(AccountSetEntriesTest, EntriesOpenTheManagerAndTheMainSetsPrefixes)
{
    makeSet("a");
    makeSet("b");
    manager->setMain(manager->list()[1].id);
    // The entries get a folder, prompts and a parent but no connection, so the test's own
    // parameters must be in the machine store before either window is opened.
    SettingsStore store = SettingsStore::machine();
    for (const auto& [key, value] : params)
        if (key == "password")
            store.writeProtected(AccountSetEntries::SettingsKey, key, value);
        else
            store.writeString(AccountSetEntries::SettingsKey, key, value);

    AccountSetPrompts prompts;
    prompts.log = [](const QString& t) { ADD_FAILURE() << t.toStdString(); };
    QStringList seen;
    // Takes the place of running the dialog: it notes title and row count, then answers Rejected,
    // so no window waits for a user.
    prompts.runDialog = [&](QDialog& d) {
        if (auto* w = dynamic_cast<TFrmAccount*>(&d))
            seen << w->windowTitle() + ":" + QString::number(w->grid->rowCount());
        if (auto* w = dynamic_cast<TFrmBNoManger*>(&d))
            seen << w->windowTitle() + ":" + QString::number(w->grid->rowCount());
        return int(QDialog::Rejected);
    };
    AccountSetEntries::openManager(dir.path(), prompts, nullptr);
    // One number row is left in b, the main set, while a keeps all of its own. The count of 1
    // below therefore shows that the window read b.
    manager->connection().exec("DELETE FROM \"zqvtuk_b\".dit_billid WHERE TableTitle <> '进货单'");
    AccountSetEntries::openBillNumbers(dir.path(), prompts, nullptr);
    EXPECT_EQ(seen, (QStringList{ "帐套管理:2", "编号管理:1" }));
}
