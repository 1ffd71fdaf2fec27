// memberhub keeps the account set's indexes: it adds the missing ones when it
// opens a file made before them, and a restored, repaired or cleared file
// holds them all; a case-insensitive lookup through the server still finds
// its card.
#include "ClientDataSet.h"
#include "IniFile.h"
#include "OldAccountSetSupport.h"
#include "RemoteConnection.h"
#include "Schema.h"
#include "SqliteDb.h"
#include "Template.h"
#include "TestDir.h"
#include "WireTestServer.h"
#include "maintenance/MaintenanceService.h"
#include "ui/HubStartup.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

namespace {

// Checks that an account set ends up with its full list of indexes, whichever way it reaches the
// hub. Each test builds files in its own TestDir, runs one operation on them (opening, restore,
// repair, clearing or a lookup over the wire) and then inspects the result. The index names found
// in the file are compared with oldset::allCatalogueIndexes, while the two cards from addCards
// show whether the data came through. Added indexes also leave a log line, which indexLogLines
// recognises by the prefix below.
const QString Built = QStringLiteral("帐套已补建索引");

// The lines of errorlog.ini (section FDServer) that name created indexes.
QStringList indexLogLines(const TestDir& dir)
{
    QStringList out;
    // No log file counts as no lines, so callers can compare sizes without first asking whether
    // anything was logged.
    if (!QFileInfo::exists(dir.file("errorlog.ini")))
        return out;
    IniFile ini(dir.file("errorlog.ini"));
    for (const QString& key : ini.keys(QStringLiteral("FDServer"))) {
        const QString line = ini.readString(QStringLiteral("FDServer"), key);
        if (line.startsWith(Built))
            out << line;
    }
    return out;
}

QStringList indexesOf(const QString& path)
{
    // The connection lasts only for this call, so the names come from the file as stored and not
    // from a connection a test still holds.
    SqliteDb db(path);
    return oldset::catalogueIndexesIn(db);
}

void addCards(const QString& path)
{
    SqliteDb db(path);
    // The second number is in lower case, so a lookup of 'A002' finds it only if case is ignored.
    // The balances add up to 12.5, the sum checked after the indexes are added.
    db.exec(QStringLiteral("insert into P_VIP (P_VIP, VIPMobile, VIPStatus, VIPMoney) values "
                           "('A001', '13800000001', '正常使用', 12.5), ('a002', '13800000002', '正常使用', 0)"));
}

// Collects the repair's lines so that a failed prepareRepair can print them with the assertion.
class Observer : public RepairObserver {
public:
    void log(const QString& line) override { lines << line; }
    QStringList lines;
};

} // namespace

TEST(AccountSetIndexes, OpeningAnOldSetAddsTheMissingOnesOnceAndLogsThem)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    oldset::buildWithoutIndexes(dir.file("Data/QXData.db"));
    addCards(dir.file("Data/QXData.db"));
    {
        // The inner block destroys this HubStartup before the file is inspected through other
        // connections.
        HubStartup core(false, {});
        EXPECT_EQ(core.openAccountSet(), HubStartup::AccountSetState::Ok);
    }
    EXPECT_EQ(indexesOf(dir.file("Data/QXData.db")), oldset::allCatalogueIndexes());
    const QStringList lines = indexLogLines(dir);
    // One line covers the whole run, however many indexes were added. ASSERT, because first()
    // needs a non-empty list.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("ix_P_VIP_P_VIP")));
    {
        SqliteDb db(dir.file("Data/QXData.db"));
        EXPECT_EQ(db.scalar(QStringLiteral("select sum(VIPMoney) from P_VIP")).toString(), QStringLiteral("12.5"));
    }
    HubStartup again(false, {});
    EXPECT_EQ(again.openAccountSet(), HubStartup::AccountSetState::Ok);
    // The log keeps the line of the first opening, so an unchanged count of 1 means the second
    // opening logged nothing.
    EXPECT_EQ(indexLogLines(dir).size(), 1) << "nothing to add the second time";
}

TEST(AccountSetIndexes, RestoredOldCopyHoldsEveryIndex)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    // The live set gets no cards here, so the two counted at the end must come from old.QRK.
    Schema::buildTemplate(dir.file("Data/QXData.db"));
    oldset::buildWithoutIndexes(dir.file("old.QRK"));
    addCards(dir.file("old.QRK"));
    MaintenanceService svc(dir.path());
    svc.restoreFrom(dir.file("old.QRK"));
    EXPECT_EQ(indexesOf(dir.file("Data/QXData.db")), oldset::allCatalogueIndexes());
    SqliteDb db(dir.file("Data/QXData.db"));
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 2);
    EXPECT_EQ(indexLogLines(dir).size(), 1);
}

TEST(AccountSetIndexes, RepairedSetHoldsEveryIndexWhicheverTemplate)
{
    // The damaged set lacks its indexes in both passes. With the old template neither source has
    // them, so the repair itself has to add them.
    for (const bool oldTemplate : {false, true}) {
        SCOPED_TRACE(oldTemplate ? "template made without indexes" : "today's template");
        TestDir dir;
        QDir().mkpath(dir.file("Data"));
        oldset::buildWithoutIndexes(dir.file("Data/QXData.db"));
        addCards(dir.file("Data/QXData.db"));
        if (oldTemplate)
            oldset::buildWithoutIndexes(dir.file("template/QXTemplate"));
        else
            Schema::buildTemplate(dir.file("template/QXTemplate"));
        MaintenanceService svc(dir.path());
        Observer observer;
        // ASSERT leaves the test here, so installRepair never runs after a failed preparation.
        ASSERT_TRUE(svc.prepareRepair(observer)) << observer.lines.join(u'\n').toStdString();
        svc.installRepair();
        EXPECT_EQ(indexesOf(dir.file("Data/QXData.db")), oldset::allCatalogueIndexes());
        SqliteDb db(dir.file("Data/QXData.db"));
        EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 2);
    }
}

TEST(AccountSetIndexes, ClearingKeepsEveryIndex)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    Schema::buildTemplate(dir.file("Data/QXData.db"));
    addCards(dir.file("Data/QXData.db"));
    SqliteDb db(dir.file("Data/QXData.db"));
    QList<ClearBox> every;
    // Every box is ticked, so the cards must go as well; the count of 0 below shows that the
    // clearing really ran.
    for (const ClearBoxDef& box : clearBoxes())
        every << box.box;
    MaintenanceService::clearData(db, every);
    EXPECT_EQ(db.scalar(QStringLiteral("select count(*) from P_VIP")).toInt(), 0);
    EXPECT_EQ(oldset::catalogueIndexesIn(db), oldset::allCatalogueIndexes());
}

TEST(AccountSetIndexes, CaseInsensitiveLookupThroughTheServerFindsTheCard)
{
    const QByteArray key = "index-test-key-0123456789abcdef0123456789abcdef0123456789abcd";
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    Schema::buildTemplate(dir.file("Data/QXData.db"));
    addCards(dir.file("Data/QXData.db"));
    WireTestServer server(dir.path(), key);
    const quint16 port = server.start();
    RemoteConnection c;
    c.setHost(QStringLiteral("127.0.0.1"));
    c.setPort(port);
    c.setKey(key);
    c.open();
    struct Case {
        const char* sql;
        QString typed;
        QString card;
    };
    // The first case differs from the stored number only in case, the second matches through the
    // mobile number, and the third is a prefix that fits both A001 and a002, hence two records.
    const Case cases[] = {
        {"select Aut_ID, P_VIP, VIPStatus from P_VIP where P_VIP=? or VIPMobile=?", "A002", "a002"},
        {"select Aut_ID, P_VIP, VIPStatus from P_VIP where P_VIP=? or VIPMobile=?", "13800000001", "A001"},
        {"select Aut_ID, P_VIP, VIPStatus from P_VIP where P_VIP like ?", "A00%", "A001"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.sql);
        ClientDataSet ds(c, QStringLiteral("DPSQL"));
        const bool prefix = k.typed.endsWith(u'%');
        // The prefix query has one placeholder and the others have two, so the same text is bound
        // once or twice to match.
        ds.open(QString::fromUtf8(k.sql), prefix ? std::vector<Value>{Value(k.typed)}
                                                 : std::vector<Value>{Value(k.typed), Value(k.typed)});
        ASSERT_GE(ds.recordCount(), 1);
        EXPECT_EQ(ds.asString(QStringLiteral("P_VIP")), k.card);
        EXPECT_EQ(ds.recordCount(), prefix ? 2 : 1);
    }
    c.close();
    server.stop();
}
