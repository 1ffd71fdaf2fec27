// The hub's wire end to end: a client from common/net against the interpreter
// over loopback TCP, on a small account set written here.
#include "ClientDataSet.h"
#include "server/AccountSetConnection.h"
#include "server/FDServer.h"
#include "IniFile.h"
#include "server/RemoteCallInterpreter.h"
#include "RemoteConnection.h"
#include "server/ServerRegistration.h"
#include "SettingsStore.h"
#include "SqliteDb.h"
#include "TestDir.h"
#include "WireTestServer.h"
#include "AppInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// The server under test and the connections made by connect() share this key. A client that
// presents another one is refused in the handshake, which is how the wrong-key test gets its
// failure.
const QByteArray Key = "6f1d2c3b4a59687766554433221100ffeeddccbbaa99887766554433221100aa";

// SQLite does not enforce the length in VARCHAR(20), so the CHECK clauses do it, and the tests use
// an over-long code to make one record of a batch fail. Later tests count on the three P_VIP rows
// with keys 1 to 3 and on the table's eight columns. The last D_XFMasterRoom row has a BNo
// containing quotes and an OR; a detail query that pasted BNo into its text would change meaning,
// while one that binds it would not.
const char* FixtureDdl = R"(
CREATE TABLE P_VIP (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  P_VIP VARCHAR(20) COLLATE NOCASE CHECK (length(P_VIP) <= 20),
  VIPName VARCHAR(20) COLLATE NOCASE CHECK (length(VIPName) <= 20),
  VIPMoney CURRENCY,
  VIPRemark TEXT,
  JoinDate DATETIME,
  isXQ BOOLEAN NOT NULL DEFAULT 0,
  Photo BLOB);
CREATE TABLE P_VIPMoney (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PAut_ID INTEGER,
  P_VIP VARCHAR(20) COLLATE NOCASE CHECK (length(P_VIP) <= 20),
  AddMoney CURRENCY);
CREATE TABLE D_XFMaster (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BNo VARCHAR(50) COLLATE NOCASE CHECK (length(BNo) <= 50),
  Total CURRENCY);
CREATE TABLE D_XFMasterRoom (
  Aut_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BNo VARCHAR(50) COLLATE NOCASE CHECK (length(BNo) <= 50),
  R_ID VARCHAR(50) COLLATE NOCASE CHECK (length(R_ID) <= 50));
CREATE TABLE B_Code (
  Code VARCHAR(10) COLLATE NOCASE NOT NULL PRIMARY KEY CHECK (length(Code) <= 10),
  CName VARCHAR(20) COLLATE NOCASE CHECK (length(CName) <= 20));
INSERT INTO P_VIP (P_VIP, VIPName, VIPMoney) VALUES ('A001', 'Ann', 10), ('A002', 'Bob', 20), ('A003', 'Cy', 30);
INSERT INTO D_XFMaster (BNo, Total) VALUES ('B1', 5), ('B2', 6);
INSERT INTO D_XFMasterRoom (BNo, R_ID) VALUES ('B1', 'r1'), ('B1', 'r2'), ('B2', 'r3'), ('B1'' OR ''1''=''1', 'x');
)";

class WireTest : public ::testing::Test {
protected:
    // The Data folder and the database come first and the server last, so that a client connecting
    // afterwards finds a complete account set. The connection used for the DDL closes when SetUp
    // returns.
    void SetUp() override
    {
        QDir().mkpath(dir.file("Data"));
        SqliteDb::Options o;
        o.create = true;
        SqliteDb db(dbPath(), o);
        db.exec(QString::fromUtf8(FixtureDdl));
        port = server.start();
    }

    QString dbPath() const { return dir.file("Data/QXData.db"); }

    // Returns a connection that has already been through open(), the key handshake included. With
    // a key the server does not accept, open() throws RemoteError, so the caller gets no object at
    // all. The pointer owns the connection, and data sets made on it must not outlive it.
    std::unique_ptr<RemoteConnection> connect(const QByteArray& key = Key)
    {
        auto c = std::make_unique<RemoteConnection>();
        c->setHost(QStringLiteral("127.0.0.1"));
        c->setPort(port);
        c->setKey(key);
        c->open();
        return c;
    }

    // Opens the file directly on a connection of its own, past the server. It therefore sees only
    // what has been committed, which makes it the independent witness for what a call through the
    // wire really left behind.
    Value scalar(const QString& sql, const std::vector<Value>& p = {})
    {
        SqliteDb db(dbPath());
        return db.scalar(sql, p);
    }

    // Writes behind the server's back, as another program on the same file would. The layout tests
    // use it to change the schema between two reads of a connected client.
    void execOnDb(const QString& sql)
    {
        SqliteDb db(dbPath());
        db.exec(sql);
    }

    // Gives one entry per key in the log's FDServer section. A log file that does not exist yet
    // counts as no entries, so a test can expect an empty list without first having caused an
    // error.
    QStringList updateLogLines() const
    {
        const QString p = dir.file("UpdateErrorlog.ini");
        if (!QFileInfo::exists(p))
            return {};
        IniFile ini(p);
        return ini.keys(QStringLiteral("FDServer"));
    }

    // The server is built from dir.path(), so dir has to be declared before it. Members are
    // destroyed in reverse order, which also means the server goes before the folder it works in;
    // swapping the two lines breaks both.
    TestDir dir;
    WireTestServer server{dir.path(), Key};
    quint16 port = 0;
};

TEST_F(WireTest, ProviderNamesAndThreeOpenProviders)
{
    auto c = connect();
    const QStringList names = c->providerNames();
    EXPECT_EQ(names.size(), 12);
    for (const char* n : {"DPSQL", "DPSQL1", "DPSQL5", "TPSQL", "TPSQL1", "PBBL", "PBBL1", "PBBL2", "DSPXF"})
        EXPECT_TRUE(names.contains(QString::fromLatin1(n))) << n;

    // Three sets are open at once on one connection, each through its own provider. The assertions
    // come after the last open, so rows of an earlier set that were lost or replaced by a later
    // one would show.
    ClientDataSet a(*c, "DPSQL"), b(*c, "DPSQL1"), d(*c, "DPSQL3");
    a.open("select * from P_VIP where P_VIP = ?", {Value("A001")});
    b.open("select P_VIP, VIPMoney from P_VIP order by P_VIP");
    d.open("select count(*) as N from P_VIP");
    EXPECT_EQ(a.recordCount(), 1);
    EXPECT_EQ(a.asString("VIPName"), "Ann");
    EXPECT_EQ(b.recordCount(), 3);
    EXPECT_EQ(d.asInt("N"), 3);

    // Field metadata keeps the column types.
    const auto& f = a.fields();
    auto type = [&](const char* n) { return f[a.fieldIndex(n)].type; };
    EXPECT_EQ(type("Aut_ID"), FieldType::AutoInc);
    EXPECT_TRUE(f[a.fieldIndex("Aut_ID")].key);
    EXPECT_TRUE(f[a.fieldIndex("Aut_ID")].readOnly);
    EXPECT_EQ(type("VIPMoney"), FieldType::Currency);
    EXPECT_EQ(type("JoinDate"), FieldType::DateTime);
    EXPECT_EQ(type("isXQ"), FieldType::Boolean);
    EXPECT_EQ(type("VIPRemark"), FieldType::Memo);
    EXPECT_EQ(type("Photo"), FieldType::Blob);
    EXPECT_EQ(f[a.fieldIndex("VIPName")].width, 20);
    // The count is an expression with no table column behind it, so it has nothing to be written
    // back to and must arrive as read-only.
    EXPECT_TRUE(d.fields()[0].readOnly);

    // Cursor, locate and filter.
    ASSERT_TRUE(b.locate("P_VIP", Value("a002")));
    EXPECT_EQ(b.asCurrency("VIPMoney"), Currency::fromInt(20));
    // Of the amounts 10, 20 and 30 the filter keeps those above 15, so recordCount() falls from 3
    // to 2: it counts visible rows, not fetched ones.
    b.setFilter([](const ClientDataSet& ds) { return ds.asCurrency("VIPMoney") > Currency::fromInt(15); });
    EXPECT_EQ(b.recordCount(), 2);
}

TEST_F(WireTest, CallErrorsReachTheClientAndTheConnectionGoesOn)
{
    auto c = connect();
    struct Case {
        const char* provider;
        const char* sql;
        // A regular expression, matched without regard to case. Several cases offer alternatives
        // because the statement may be stopped at different stages, each with its own wording.
        const char* expect;
    } cases[] = {
        {"NOPE", "select 1", "Provider not found: NOPE"},
        {"DPSQL", "selec * from P_VIP", "syntax error|unsupported statement 'selec'"},
        {"DPSQL", "select * from P_VIP where (", "syntax error|Jet SQL"},
        {"DPSQL", "select * from NoTable", "no such table"},
        // Refused by the translator or, past it, by the authorizer.
        {"DPSQL", "ATTACH 'x.db' AS x", "not authorized|unsupported statement"},
        {"DPSQL", "PRAGMA writable_schema = 1", "not authorized"},
        {"DPSQL", "PRAGMA journal_mode = DELETE", "not authorized"},
        {"DPSQL", "VACUUM", "not authorized|unsupported statement"},
        {"DPSQL", "BEGIN", "not authorized|unsupported statement"},
        {"DPSQL", "select 1; delete from P_VIP", "one statement|Jet SQL"},
    };
    for (const auto& k : cases) {
        try {
            c->execute(k.provider, k.sql);
            ADD_FAILURE() << k.sql << " was accepted";
        } catch (const RemoteError& e) {
            EXPECT_TRUE(e.text().contains(QRegularExpression(QString::fromLatin1(k.expect), QRegularExpression::CaseInsensitiveOption))) << k.sql << ": " << e.what();
        }
    }
    EXPECT_TRUE(c->isConnected());
    ClientDataSet ds(*c, "DPSQL");
    ds.open("PRAGMA table_info(P_VIP)");
    EXPECT_EQ(ds.recordCount(), 8);
    // Errors of command texts are not update errors: nothing logged.
    EXPECT_TRUE(updateLogLines().isEmpty());
    // Three rows are left, so the delete after the semicolon in "select 1; delete from P_VIP" did
    // not run either.
    EXPECT_EQ(scalar("select count(*) from P_VIP").toInt(), 3);
}

// An Error that repeats a text of the call (a name of a megabyte) carries a
// few hundred characters of it, cut where it is too long; the connection goes on.
TEST_F(WireTest, ErrorsCutTheLongTextsTheyRepeat)
{
    auto c = connect();
    const QString name(1024 * 1024, u'n');
    // The expected cut: the first 200 characters of the name followed by an ellipsis. Finding
    // exactly this in the message shows that the name was shortened there and not merely that the
    // message is short.
    const QString cut = QString(200, u'n') + QStringLiteral("…");
    const QString texts[] = {
        "select * from " + name,
        "select " + name + " from P_VIP",
        "update P_VIP set VIPName = 'x' where " + name + " = 1",
    };
    for (const QString& sql : texts) {
        try {
            c->execute("DPSQL", sql);
            ADD_FAILURE() << "accepted";
        } catch (const RemoteError& e) {
            EXPECT_LT(e.text().size(), 1100);
            EXPECT_TRUE(e.text().contains(cut)) << e.text().left(300).toStdString();
        }
    }
    // A plain select affects no rows, so execute() answers 0. The point of the call is that the
    // same connection still works after three requests of over a megabyte each.
    EXPECT_EQ(c->execute("DPSQL", "select 1"), 0);
}

// A bracketed name that is no column is refused as SQLite refuses any
// unknown name, in a query, a report's grouping, a write and a delete:
// nothing is answered as its letters and nothing changes.
TEST_F(WireTest, AnUnknownBracketedNameIsRefusedInEveryStatement)
{
    auto c = connect();
    const QString before = scalar("select group_concat(P_VIP || VIPName, ',') from P_VIP").toString();
    // The conditions compare [Card No] with the text 'Card No' on purpose. If the unknown name
    // were taken as its own letters, the comparison would be true for each row, and the update or
    // delete would hit the whole table instead of failing.
    const QString texts[] = {
        "select [no such col] as a from P_VIP",
        "select P_VIP from P_VIP where [Card No] = 'Card No'",
        "select [Card No] as 卡号, Sum(VIPMoney) as 金额 from P_VIP group by [Card No] order by [Card No]",
        "update P_VIP set VIPName = 'zz' where [Card No] = 'Card No'",
        "update P_VIP set VIPName = [no such col]",
        "delete from P_VIP where [Card No] = 'Card No'",
        "insert into P_VIPMoney (P_VIP) select [no such col] from P_VIP",
    };
    for (const QString& sql : texts) {
        SCOPED_TRACE(sql.toStdString());
        // Queries go through both open() and execute(), since the two calls reach the server
        // separately. Texts that do not start with select, among them the insert fed by a select,
        // go through execute() only.
        for (const bool open : {true, false}) {
            try {
                if (open) {
                    if (!sql.startsWith("select"))
                        continue;
                    ClientDataSet ds(*c, "DPSQL");
                    ds.open(sql);
                } else {
                    c->execute("DPSQL", sql);
                }
                ADD_FAILURE() << "ran";
            } catch (const RemoteError& e) {
                EXPECT_TRUE(e.text().contains("no such column")) << e.what();
            }
        }
    }
    EXPECT_EQ(scalar("select group_concat(P_VIP || VIPName, ',') from P_VIP").toString(), before);
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 0);
    // A bracketed name that is a column is that column.
    ClientDataSet ds(*c, "DPSQL");
    ds.open("select [VIPName] as [Member Name] from P_VIP where [P_VIP] = 'A002'");
    EXPECT_EQ(ds.asString("Member Name"), "Bob");
}

// "Field '…' not found" shortens a long name between characters: a name of
// characters outside the basic plane is never cut inside a pair.
TEST_F(WireTest, AMissingFieldsNameIsCutBetweenCharacters)
{
    auto c = connect();
    // This character lies outside the basic plane, so UTF-16 stores it as two units that mean
    // nothing apart. A hundred of them make a name of 200 units.
    const QString face = QString::fromUcs4(U"\U0001F600");
    QString pairs;
    for (int i = 0; i < 100; ++i)
        pairs += face;
    // In the first name the pairs start at even positions; the leading x moves them to odd ones. A
    // cut at a fixed number of units would split a pair in one of the two names, whichever number
    // is used.
    for (const QString& name : {pairs, "x" + pairs}) {
        SCOPED_TRACE(name.size());
        Wire::UpdateBatch b;
        b.table = QStringLiteral("P_VIP");
        b.keyColumn = QStringLiteral("Aut_ID");
        b.records = {{Wire::ChangeKind::Insert, {}, {Wire::ColumnChange{"P_VIP", Value("N9"), {}, -1},
                                                     Wire::ColumnChange{name, Value("x"), {}, -1}}}};
        // The same long name is tried in the two places where a batch can name a column: as a
        // changed column of an insert, and as the key column of a modify.
        Wire::UpdateBatch byKey = b;
        byKey.keyColumn = name;
        byKey.records = {{Wire::ChangeKind::Modify, Value(std::int64_t(1)), {Wire::ColumnChange{"VIPName", Value("y"), Value("Ann"), -1}}}};
        for (const Wire::UpdateBatch& batch : {b, byKey}) {
            // A missing column is a failure of the record, not of the call: applyUpdates() returns
            // normally and the message stands in res.failed.
            const Wire::ApplyResult res = c->applyUpdates("DPSQL", -1, batch);
            ASSERT_EQ(res.failed.size(), 1u);
            const QString m = res.failed[0].message;
            ASSERT_TRUE(m.startsWith("Field '") && m.endsWith("…' not found")) << m.toStdString();
            // Strips the fixed text around the name: "Field '" is 7 characters, and the ellipsis
            // with "' not found" after it is 12.
            const QString shown = m.mid(7, m.size() - 7 - 12);
            EXPECT_TRUE(QStringView(shown).isValidUtf16()) << m.toStdString();
            // A split pair could also have been replaced during encoding, which would leave valid
            // UTF-16. Looking for a question mark or a replacement character catches that case.
            EXPECT_FALSE(shown.contains(u'?') || shown.contains(QChar::ReplacementCharacter)) << m.toStdString();
            EXPECT_TRUE(name.startsWith(shown));
            // The shown part must also be long enough to recognise; without this bound an empty
            // name would pass the checks above.
            EXPECT_GE(shown.size(), 60);
        }
    }
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP = 'N9' or VIPName = 'y'").toInt(), 0);
    // What reached the update-error log is whole characters too.
    IniFile log(dir.file("UpdateErrorlog.ini"));
    for (const QString& k : log.keys("FDServer"))
        EXPECT_TRUE(QStringView(log.readString("FDServer", k)).isValidUtf16());
}

// A batch whose text is not valid UTF-8, or that names a column twice (in
// a record, or in the column list of the compact form; also in another case
// of its letters), is a malformed payload in both forms: refused whole,
// nothing of it applied.
TEST_F(WireTest, MalformedBatchValuesAreRefusedWhole)
{
    struct Case {
        const char* what;
        QString secondColumn;
        QByteArray text;  // the second record's value in that column
    };
    // The first text is a whole three-byte character followed by FF and FE, bytes that UTF-8 does
    // not use. The second is the first two bytes of that same character. The last two cases hold
    // valid text and are wrong only in the name of the second column.
    const Case cases[] = {
        {"invalid UTF-8", "VIPName", QByteArray("\xE5\xBC\xA0\xFF\xFEx")},
        {"a character cut at the end", "VIPName", QByteArray("\xE5\xBC")},
        {"a column named twice", "P_VIP", QByteArray("N3")},
        {"a column named twice in another case", "p_vip", QByteArray("N3")},
    };
    for (const bool compact : {false, true}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(std::string(compact ? "compact: " : "named: ") + k.what);
            // A good insert, then the malformed one.
            const auto write = [&](Wire::Writer& w) {
                const std::vector<QString> columns{"P_VIP", k.secondColumn};
                if (compact)
                    Wire::writeCompactBatchHead(w, "P_VIP", "Aut_ID", columns, 2);
                else {
                    w.string("P_VIP");
                    w.string("Aut_ID");
                    w.u32(2);
                }
                // The well-formed record goes first. If the server applied records while still
                // reading the batch, this one would be stored before the fault was met, and the
                // row count below would be 4.
                for (const QByteArray& second : {QByteArray("Ann"), k.text}) {
                    w.u8(std::uint8_t(Wire::ChangeKind::Insert));
                    w.value(Value());
                    if (compact)
                        w.u16(2);
                    else
                        w.u32(2);
                    for (int i = 0; i < 2; ++i) {
                        if (!compact)
                            w.string(columns[std::size_t(i)]);
                        w.u8(Wire::TagText);
                        // The code in the first column is built from the length of the second
                        // value, which gives N3 for Ann and N6 or N2 for the malformed texts. The
                        // codes differ, so the two records cannot be confused.
                        w.bytes(i == 0 ? QByteArray("N") + QByteArray::number(second.size()) : second);
                        if (!compact)
                            w.value(Value());
                    }
                }
            };
            auto c = connect();
            try {
                c->applyUpdates("DPSQL", -1, write);
                ADD_FAILURE() << "accepted";
            } catch (const RemoteError& e) {
                // The whole call fails with one general message, unlike a record the database
                // refuses, which is reported by its index in the result.
                EXPECT_EQ(e.text(), "Invalid data packet");
            }
            EXPECT_EQ(scalar("select count(*) from P_VIP").toInt(), 3);
        }
    }
    // A desk's set whose select list holds a column twice writes it once, from its first field.
    auto c = connect();
    ClientDataSet ds(*c, "DPSQL");
    // Two fields of this set come from the same table column. Sending both would name VIPName
    // twice in one record, which is what the server refuses above, so the client has to choose
    // one. The condition 1<>1 brings the layout without rows.
    ds.open("select Aut_ID, P_VIP, VIPName, VIPName as Again from P_VIP where 1<>1");
    ds.append();
    ds.setValue("P_VIP", Value("N9"));
    ds.setValue("VIPName", Value("first"));
    ds.setValue("Again", Value("second"));
    ASSERT_EQ(ds.applyUpdates(0), 0) << ds.lastErrorText().toStdString();
    EXPECT_EQ(scalar("select VIPName from P_VIP where P_VIP = 'N9'").toString(), "first");
}

TEST_F(WireTest, BatchWithABrokenRecord)
{
    struct Case {
        // With 0 the single failure exceeds what is allowed and the whole batch is undone, so no
        // new row stays. With -1 there is no limit, and the two good records, N1 and N3, are kept.
        int maxErrors;
        int storedNew;
    } cases[] = {{0, 0}, {-1, 2}};
    // Both passes write to the same log file, so the expected number of lines grows by one per
    // pass.
    int logged = 0;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.maxErrors);
        // Clears what an earlier pass stored, so that each count starts from zero rows whose code
        // begins with N.
        execOnDb("delete from P_VIP where P_VIP like 'N%'");
        auto c = connect();
        ClientDataSet ds(*c, "DPSQL");
        ds.open("select * from P_VIP where 1<>1");
        // The middle name has 28 characters against the 20 the CHECK allows. With it in second
        // place there is a good record both before and after the failure, so stopping early and
        // carrying on give different results.
        const char* names[] = {"N1", "N2-this-name-is-far-too-long", "N3"};
        for (const char* n : names) {
            ds.append();
            ds.setValue("P_VIP", Value(n));
            ds.setValue("VIPName", Value(n));
        }
        const int errors = ds.applyUpdates(k.maxErrors);
        EXPECT_EQ(errors, 1);
        ASSERT_EQ(ds.lastErrors().size(), 1u);
        // Indexes count from 0 in the order the records were sent, so 1 is the second record.
        EXPECT_EQ(ds.lastErrors()[0].index, 1u);
        EXPECT_TRUE(ds.lastErrorText().contains("CHECK constraint failed")) << ds.lastErrorText().toStdString();
        EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP like 'N%'").toInt(), k.storedNew);
        ++logged;
        EXPECT_EQ(updateLogLines().size(), logged);
        if (k.maxErrors == -1) {
            // Kept records got their new AutoNumber keys; the failed one stays in the change log.
            ASSERT_TRUE(ds.locate("P_VIP", Value("N3")));
            EXPECT_EQ(ds.asInt("Aut_ID"), scalar("select Aut_ID from P_VIP where P_VIP='N3'").toInt());
            EXPECT_EQ(ds.changeCount(), 1);
        } else {
            // After the rollback nothing was stored, so all three records stay pending and could
            // be applied again.
            EXPECT_EQ(ds.changeCount(), 3);
        }
    }
}

// A batch that names its columns once (as a large import sends it) is
// applied as the same batch with a name per cell: the same rows written, the
// same records failed at the same places (a column the table lacks, a
// constraint mid-run), the same new keys; a modify and a delete carry their
// originals. Both forms decode from what the other end wrote.
TEST_F(WireTest, CompactBatchAppliesAsTheNamedForm)
{
    // Builds the same eight records in either form. A change carries its column name in both; the
    // position is the index into b.columns in the compact form and -1 in the named one, where
    // b.columns stays empty.
    auto batchOf = [](bool compact) {
        Wire::UpdateBatch b;
        b.table = QStringLiteral("P_VIP");
        b.keyColumn = QStringLiteral("Aut_ID");
        const QString columns[] = {"P_VIP", "VIPName", "VIPMoney", "Nope", "JoinDate"};
        auto change = [&](int place, Value v, Value original = {}) {
            return Wire::ColumnChange{columns[place], std::move(v), std::move(original), compact ? place : -1};
        };
        using K = Wire::ChangeKind;
        const QDateTime joined(QDate(2026, 1, 2), QTime(3, 4, 5));
        // Three records are meant to fail: index 2 names a column the table lacks, index 3 has a
        // 28-character code, and index 5 gives an original that does not match the stored Bob. The
        // good ones stand before, between and after them, so a failure that disturbed its
        // neighbours would show.
        b.records = {
            {K::Insert, {}, {change(0, "N1"), change(1, QStringLiteral("张三")), change(2, Currency::fromUnits(12345))}},
            {K::Insert, {}, {change(0, "N2"), change(2, 7.5), change(4, joined)}},   // no name: left to its default
            {K::Insert, {}, {change(0, "N3"), change(3, "x")}},                      // no such column
            {K::Insert, {}, {change(0, "N4-this-code-is-far-too-long")}},            // CHECK fails mid-run
            {K::Modify, Value(std::int64_t(1)), {change(1, "Anna", "Ann"), change(2, Currency::fromInt(11), Currency::fromInt(10))}},
            {K::Modify, Value(std::int64_t(2)), {change(1, "Bobby", "not what it holds")}},
            {K::Delete, Value(std::int64_t(3)), {change(0, "", "A003")}},
            {K::Insert, {}, {change(0, "N5")}},
        };
        if (compact)
            b.columns.assign(std::begin(columns), std::end(columns));
        return b;
    };
    // Reads the table directly and turns each row into one line of text, so that the two passes
    // can be compared with each other and with a literal list. A null shows as nothing between the
    // bars.
    auto rows = [&] {
        QStringList out;
        SqliteDb db(dbPath());
        SqliteStatement st = db.prepare("select Aut_ID, P_VIP, VIPName, VIPMoney, JoinDate from P_VIP order by Aut_ID");
        while (st.step())
            out << QStringLiteral("%1|%2|%3|%4|%5").arg(st.value(0).toString(), st.value(1).toString(), st.value(2).toString(),
                                                       st.value(3).toString(), st.value(4).toString());
        return out;
    };
    auto c = connect();
    std::map<bool, QStringList> stored;
    for (const bool compact : {false, true}) {
        SCOPED_TRACE(compact ? "compact" : "named");
        const Wire::UpdateBatch batch = batchOf(compact);
        // What one end writes, the other reads back as it was.
        Wire::Writer w;
        Wire::writeBatch(w, batch);
        const QByteArray bytes = w.take();
        Wire::Reader r(bytes);
        const Wire::UpdateBatch back = Wire::readBatch(r);
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(back.columns, batch.columns);
        ASSERT_EQ(back.records.size(), batch.records.size());
        for (std::size_t i = 0; i < batch.records.size(); ++i) {
            const auto& a = batch.records[i];
            const auto& b = back.records[i];
            EXPECT_EQ(a.kind, b.kind);
            EXPECT_EQ(a.key, b.key);
            ASSERT_EQ(a.changes.size(), b.changes.size()) << i;
            for (std::size_t j = 0; j < a.changes.size(); ++j) {
                EXPECT_EQ(a.changes[j].column, b.changes[j].column);
                EXPECT_EQ(a.changes[j].position, b.changes[j].position);
                EXPECT_EQ(a.changes[j].newValue, b.changes[j].newValue);
                // An insert has no earlier row, so its original must be empty. For a modify or a
                // delete the original has to survive the trip, because the server uses it to tell
                // whether the row changed meanwhile.
                EXPECT_EQ(a.changes[j].original, a.kind == Wire::ChangeKind::Insert ? Value() : b.changes[j].original);
            }
        }

        // Clearing the sqlite_sequence entry matters: AUTOINCREMENT remembers the highest key ever
        // given, and without the reset the second pass would get other keys than the first. With
        // rows 1 to 3 put back, the next key is 4 in both passes.
        execOnDb("delete from P_VIP; delete from sqlite_sequence where name = 'P_VIP';"
                 "insert into P_VIP (Aut_ID, P_VIP, VIPName, VIPMoney) values (1, 'A001', 'Ann', 10), (2, 'A002', 'Bob', 20),"
                 " (3, 'A003', 'Cy', 30)");
        const Wire::ApplyResult res = c->applyUpdates("DPSQL", -1, batch);
        EXPECT_EQ(res.errorCount, 3);
        ASSERT_EQ(res.failed.size(), 3u);
        EXPECT_EQ(res.failed[0].index, 2u);
        EXPECT_EQ(res.failed[0].message, QStringLiteral("Field 'Nope' not found"));
        EXPECT_EQ(res.failed[1].index, 3u);
        EXPECT_TRUE(res.failed[1].message.contains("CHECK constraint failed")) << res.failed[1].message.toStdString();
        EXPECT_EQ(res.failed[2].index, 5u);
        std::vector<std::uint32_t> newKeyAt;
        for (const auto& k : res.newKeys)
            newKeyAt.push_back(k.index);
        // New keys are reported only for the inserts that were stored, each with the index of its
        // record: N1 at 0, N2 at 1 and N5 at 7.
        EXPECT_EQ(newKeyAt, (std::vector<std::uint32_t>{0, 1, 7}));
        stored[compact] = rows();
    }
    EXPECT_EQ(stored[true], stored[false]);
    // The failed inserts use up no key, so N1, N2 and N5 get 4, 5 and 6. The 12345 currency units
    // come out as 1.2345, a unit being a ten-thousandth. Bob is unchanged because his record
    // failed, and row 3 is gone.
    EXPECT_EQ(stored[true], (QStringList{"1|A001|Anna|11|", "2|A002|Bob|20|", "4|N1|张三|1.2345|",
                                         "5|N2||7.5|2026-01-02 03:04:05", "6|N5|||"}));

    // A compact batch that gives a record more places than it has columns,
    // or has no columns, is refused whole.
    for (const bool noColumns : {false, true}) {
        Wire::Writer w;
        Wire::writeCompactBatchHead(w, "P_VIP", "Aut_ID", noColumns ? std::vector<QString>{} : std::vector<QString>{"P_VIP"}, 1);
        w.u8(1);
        w.value(Value());
        // The record announces two cells while the head lists one column, or none. A reader that
        // trusted the count would look up a column past the end of the list, so readBatch() has to
        // throw.
        w.u16(2);
        w.value(Value("A"));
        w.value(Value("B"));
        const QByteArray bytes = w.take();
        Wire::Reader r(bytes);
        EXPECT_THROW(Wire::readBatch(r), Wire::WireError);
    }
}

// New keys come back only for rows whose key the table gave; a key the client
// wrote stays as written, and a row appended and deleted before apply is never sent.
TEST_F(WireTest, ChangeLogKeysAndRowsNeverSent)
{
    auto c = connect();
    // The two tables stand for the two kinds of key: B_Code takes a text the client must supply,
    // P_VIP a number the table gives out.
    struct Case {
        const char* table;
        const char* keyField;
        const char* nameField;
    } cases[] = {{"B_Code", "Code", "CName"}, {"P_VIP", "Aut_ID", "VIPName"}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.table);
        ClientDataSet ds(*c, "DPSQL");
        ds.open(QStringLiteral("select * from %1 where 1<>1").arg(k.table));
        ds.append();
        if (QByteArray(k.table) == "B_Code")
            ds.setValue("Code", Value("K01"));
        ds.setValue(k.nameField, Value("kept"));
        ds.append();
        ds.setValue(k.nameField, Value("dropped"));
        ds.deleteRecord();  // never sent: not a failed delete
        EXPECT_EQ(ds.recordCount(), 1);
        // Deleting a row that was appended but not applied cancels the append, so what is left to
        // send is the one kept record and not an insert plus a delete.
        EXPECT_EQ(ds.changeCount(), 1);
        ASSERT_EQ(ds.applyUpdates(0), 0) << ds.lastErrorText().toStdString();
        ASSERT_EQ(ds.recordCount(), 1);
        ds.first();
        const Value stored = scalar(QStringLiteral("select %1 from %2 where %3 = 'kept'").arg(k.keyField, k.table, k.nameField));
        // The set is compared with the table and not with a constant: for B_Code both hold K01,
        // while for P_VIP the client can know the number only if the server sent it back.
        EXPECT_EQ(ds.value(k.keyField).toString(), stored.toString());
        EXPECT_EQ(scalar(QStringLiteral("select count(*) from %1 where %2 = 'dropped'").arg(k.table, k.nameField)).toInt(), 0);
    }
    EXPECT_TRUE(updateLogLines().isEmpty());
}

TEST_F(WireTest, AnEmptySetOpensFromTheLayoutTheConnectionKeeps)
{
    auto c = connect();
    const QString layout = QStringLiteral("select * from P_VIP where 1<>1");
    ClientDataSet first(*c, "DPSQL");
    first.openEmpty(layout);
    const auto columns = first.fields().size();
    EXPECT_EQ(columns, 8u);

    // The server is not asked again while the connection stays: a column
    // added meanwhile is not seen, and the kept layout still writes.
    execOnDb(QStringLiteral("alter table P_VIP add column Extra INTEGER"));
    ClientDataSet ds(*c, "DPSQL");
    ds.openEmpty(layout);
    // The count is still 8 although the table now has 9 columns, which shows that the layout came
    // from the connection and not from a new query.
    ASSERT_EQ(ds.fields().size(), columns);
    EXPECT_EQ(ds.tableName(), QStringLiteral("P_VIP"));
    EXPECT_EQ(ds.recordCount(), 0);
    ds.append();
    ds.setValue("P_VIP", Value("A009"));
    // With four decimal places 123456 units are 12.3456. Reading the same amount back shows that
    // the kept layout still carries the column's currency type.
    ds.setValue("VIPMoney", Value(Currency::fromUnits(123456)));
    ASSERT_EQ(ds.applyUpdates(0), 0) << ds.lastErrorText().toStdString();
    EXPECT_EQ(scalar(QStringLiteral("select VIPMoney from P_VIP where P_VIP = 'A009'")).toCurrency(),
              Currency::fromUnits(123456));
    ds.first();
    // The fixture uses keys 1 to 3, so a larger number must be the key the table gave this row,
    // delivered to the set by applyUpdates().
    EXPECT_GT(ds.value("Aut_ID").toInt(), 3);

    // A reconnect reads it afresh.
    c->close();
    c->open();
    ds.openEmpty(layout);
    EXPECT_EQ(ds.fields().size(), columns + 1);

    // A text that finds rows is no layout: refused, nothing kept.
    ClientDataSet rows(*c, "DPSQL");
    EXPECT_THROW(rows.openEmpty(QStringLiteral("select * from P_VIP")), RemoteError);
    EXPECT_FALSE(rows.isOpen());
}

// A row read again and again comes with the same layout; one changed by
// another connection between two reads of one desk reaches it at once: a
// column added, and a column of the same name given another type.
TEST_F(WireTest, ALayoutChangedElsewhereReachesTheDeskAtItsNextRead)
{
    auto c = connect();
    const QString card = QStringLiteral("select * from P_VIP where P_VIP = ?");
    // Each call uses a new data set and returns a copy of its fields, since the set itself ends
    // with the lambda. The connection stays the same, so anything remembered between two reads is
    // remembered by the connection or the server.
    const auto read = [&] {
        ClientDataSet ds(*c, "DPSQL");
        ds.open(card, {Value("A001")});
        EXPECT_EQ(ds.recordCount(), 1);
        return ds.fields();
    };
    const std::vector<Wire::FieldMeta> before = read();
    // The repeated read comes before the first schema change, so a layout remembered from an
    // earlier read has had its chance to be reused when the column appears.
    EXPECT_EQ(read().size(), before.size());

    execOnDb(QStringLiteral("alter table P_VIP add column Extra INTEGER"));
    const std::vector<Wire::FieldMeta> added = read();
    ASSERT_EQ(added.size(), before.size() + 1);
    EXPECT_EQ(added.back().name, QStringLiteral("Extra"));
    EXPECT_EQ(added.back().type, FieldType::Integer);

    // Dropping the column and adding it again under the same name leaves names and count as they
    // were; only the type differs. A check that compared just the number of columns would miss it.
    execOnDb(QStringLiteral("alter table P_VIP drop column Extra"));
    execOnDb(QStringLiteral("alter table P_VIP add column Extra DATETIME"));
    const std::vector<Wire::FieldMeta> retyped = read();
    ASSERT_EQ(retyped.size(), added.size());
    EXPECT_EQ(retyped.back().name, QStringLiteral("Extra"));
    EXPECT_EQ(retyped.back().type, FieldType::DateTime);

    execOnDb(QStringLiteral("alter table P_VIP drop column Extra"));
    EXPECT_EQ(read().size(), before.size());

    // The nested rows' layout of the master-detail provider too.
    const auto detailColumns = [&] {
        ClientDataSet ds(*c, "DSPXF");
        ds.open("Select * from D_XFMaster order by BNo");
        EXPECT_EQ(ds.recordCount(), 2);
        return ds.detailFields().size();
    };
    const std::size_t detailBefore = detailColumns();
    EXPECT_EQ(detailColumns(), detailBefore);
    execOnDb(QStringLiteral("alter table D_XFMasterRoom add column Extra INTEGER"));
    EXPECT_EQ(detailColumns(), detailBefore + 1);
}

// The server finds the row by its key together with the originals of the changed columns. When
// those no longer match, the update affects 0 rows, and that is reported as a failed record rather
// than passed over.
TEST_F(WireTest, UpdateOfARowChangedMeanwhileFails)
{
    auto a = connect();
    auto b = connect();
    ClientDataSet da(*a, "DPSQL"), db(*b, "DPSQL");
    // Both desks now hold 10 as the original amount of A001. Once b has stored 99, a's update from
    // 10 to 11 finds no matching row.
    da.open("select * from P_VIP where P_VIP='A001'");
    db.open("select * from P_VIP where P_VIP='A001'");
    db.setValue("VIPMoney", Value(Currency::fromInt(99)));
    ASSERT_EQ(db.applyUpdates(0), 0);

    da.setValue("VIPMoney", Value(Currency::fromInt(11)));
    EXPECT_EQ(da.applyUpdates(0), 1);
    EXPECT_EQ(scalar("select VIPMoney from P_VIP where P_VIP='A001'").toCurrency(), Currency::fromInt(99));

    // A change to another column of the same row is not a conflict.
    da.cancelUpdates();
    // Desk a still holds the old amount, yet the update succeeds: only the changed column's
    // original, Ann, is compared, and that one still matches.
    da.setValue("VIPName", Value("Anne"));
    EXPECT_EQ(da.applyUpdates(0), 0);
    // Deleting and then modifying a row that is gone: 0 rows affected is a failure.
    ASSERT_EQ(b->execute("DPSQL", "delete from P_VIP where P_VIP='A001'"), 1);
    da.setValue("VIPName", Value("Gone"));
    EXPECT_EQ(da.applyUpdates(-1), 1);
}

TEST_F(WireTest, TransactionCommitsWholeOrRollsBackWhole)
{
    auto c = connect();
    ClientDataSet money(*c, "DPSQL"), vip(*c, "DPSQL1");
    // The two sets show both kinds of batch in one transaction: an insert into P_VIPMoney and a
    // change to an existing P_VIP row from 20 to 25.
    money.open("select * from P_VIPMoney where 1<>1");
    vip.open("select * from P_VIP where P_VIP='A002'");
    money.append();
    money.setValue("P_VIP", Value("A002"));
    money.setValue("AddMoney", Value(Currency::fromInt(5)));
    vip.setValue("VIPMoney", Value(Currency::fromInt(25)));

    // The failing statement is put last, so both batches have already been carried out when it is
    // reached. Finding no money row and the old amount of 20 afterwards shows a real rollback and
    // not merely a call that stopped early.
    auto failing = c->applyInTransaction({RemoteConnection::Step::batch(money), RemoteConnection::Step::batch(vip),
                                          RemoteConnection::Step::statement("DPSQL2", "update NoTable set x=1")});
    EXPECT_FALSE(failing.committed);
    EXPECT_EQ(failing.failedItem, 2);
    EXPECT_TRUE(failing.message.contains("no such table"));
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 0);
    EXPECT_EQ(scalar("select VIPMoney from P_VIP where P_VIP='A002'").toCurrency(), Currency::fromInt(20));
    // The change stays pending after the rollback. That is why the same two sets can be sent again
    // below without entering anything anew.
    EXPECT_EQ(money.changeCount(), 1);

    auto ok = c->applyInTransaction({RemoteConnection::Step::batch(money), RemoteConnection::Step::batch(vip),
                                     RemoteConnection::Step::statement("DPSQL2", "update P_VIP set VIPName=? where P_VIP=?",
                                                                       {Value("Bobby"), Value("A002")})});
    ASSERT_TRUE(ok.committed) << ok.message.toStdString();
    EXPECT_EQ(ok.items[2].rowsAffected, 1);
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 1);
    EXPECT_EQ(scalar("select VIPMoney from P_VIP where P_VIP='A002'").toCurrency(), Currency::fromInt(25));
    // The change log is emptied, and the new key filled in, only once the transaction has
    // committed.
    EXPECT_EQ(money.changeCount(), 0);
    EXPECT_EQ(money.asInt("Aut_ID"), scalar("select Aut_ID from P_VIPMoney").toInt());
}

// A check step turns the usual meaning around: a row found is the failure, and its first column
// becomes the message. Placed before the batch, it tests and writes in one transaction, so no
// other desk can take the code in between.
TEST_F(WireTest, CheckItemFailsTheTransactionWhenItFindsARow)
{
    auto c = connect();
    ClientDataSet vip(*c, "DPSQL");
    vip.open("select * from P_VIP where 1<>1");
    vip.append();
    vip.setValue("P_VIP", Value("C900"));
    const QString used = "select P_VIP from P_VIP where P_VIP in (?, ?)";

    // A002 exists: the check names it and nothing is written.
    auto refused = c->applyInTransaction({RemoteConnection::Step::check("DPSQL", used, {Value("C900"), Value("a002")}),
                                          RemoteConnection::Step::batch(vip)});
    EXPECT_FALSE(refused.committed);
    EXPECT_EQ(refused.failedItem, 0);
    // The question was for a002 and the answer is A002: the column compares without regard to
    // case, and the message carries the code as it is stored.
    EXPECT_EQ(refused.message, "A002");
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP='C900'").toInt(), 0);

    // The set still holds C900 from the refused attempt. Neither code is in the table now, so the
    // check finds nothing and the batch is written.
    auto ok = c->applyInTransaction({RemoteConnection::Step::check("DPSQL", used, {Value("C900"), Value("C901")}),
                                     RemoteConnection::Step::batch(vip)});
    ASSERT_TRUE(ok.committed) << ok.message.toStdString();
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP='C900'").toInt(), 1);

    // A check that would write is refused, and nothing runs.
    auto writing = c->applyInTransaction({RemoteConnection::Step::check("DPSQL", "delete from P_VIP where P_VIP='C900'")});
    EXPECT_FALSE(writing.committed);
    EXPECT_TRUE(writing.message.contains("query"));
    EXPECT_EQ(scalar("select count(*) from P_VIP where P_VIP='C900'").toInt(), 1);
}

TEST_F(WireTest, ReadItemBringsBackWhatTheTransactionLeft)
{
    auto c = connect();
    using Step = RemoteConnection::Step;
    const QString card = "select VIPName, VIPMoney from P_VIP where P_VIP = ?";
    const QString spend = "update P_VIP set VIPMoney = VIPMoney - ? where P_VIP = ?";

    // The rows as the writes before it left them, in the committed result.
    auto ok = c->applyInTransaction({Step::statement("DPSQL", spend, {Value(Currency::fromInt(4)), Value("A002")}),
                                     Step::read("DPSQL", card, {Value("A002")}),
                                     Step::read("DPSQL", card, {Value("none")})});
    ASSERT_TRUE(ok.committed) << ok.message.toStdString();
    ASSERT_EQ(ok.items[1].rows.fields.size(), 2u);
    ASSERT_EQ(ok.items[1].rows.rows.size(), 1u);
    EXPECT_EQ(ok.items[1].rows.rows[0][0].toString(), "Bob");
    EXPECT_EQ(ok.items[1].rows.rows[0][1].toCurrency(), Currency::fromInt(16));
    // A read that finds no row still brings its two fields, so a client can tell an empty answer
    // from a step that is no read, whose field list is empty.
    EXPECT_EQ(ok.items[2].rows.fields.size(), 2u);
    EXPECT_TRUE(ok.items[2].rows.rows.empty());
    EXPECT_TRUE(ok.items[0].rows.fields.empty());

    // As a client data set holds it.
    ClientDataSet ds(*c, "DPSQL");
    // The rows are moved into the set, so ok.items[1].rows is not to be used after this. The query
    // text goes along with them, and the set knows its table as if it had opened the query itself.
    ds.openRows(card, {Value("A002")}, std::move(ok.items[1].rows));
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.asCurrency("VIPMoney"), Currency::fromInt(16));
    EXPECT_EQ(ds.tableName(), "P_VIP");

    // Nothing committed: no rows come back. A read that would write is
    // refused and nothing runs.
    auto failed = c->applyInTransaction({Step::statement("DPSQL", spend, {Value(Currency::fromInt(4)), Value("A002")}),
                                         Step::read("DPSQL", card, {Value("A002")}),
                                         Step::statement("DPSQL", "update NoTable set x = 1")});
    EXPECT_FALSE(failed.committed);
    EXPECT_TRUE(failed.items[1].rows.fields.empty());
    auto writing = c->applyInTransaction({Step::read("DPSQL", "delete from P_VIP where P_VIP = 'A001'")});
    EXPECT_FALSE(writing.committed);
    EXPECT_TRUE(writing.message.contains("query"));
    EXPECT_EQ(scalar("select count(*) from P_VIP").toInt(), 3);
    // Two transactions have failed since the first one, one of them with another spend of 4. The
    // amount is still 16, so that spend was undone.
    EXPECT_EQ(scalar("select VIPMoney from P_VIP where P_VIP='A002'").toCurrency(), Currency::fromInt(16));

    // Rows past one answer's share fail the call before it commits.
    execOnDb("update P_VIP set VIPRemark = hex(randomblob(200000)) where P_VIP = 'A001'");
    // Step 1 joins with the empty P_VIPMoney and so gives no rows, and step 2 brings the 400,000
    // characters once, which still fits. Step 3 joins the remark to itself for another 800,000 and
    // goes over. The failure therefore has to name item 3, and the spend in step 0 has to be
    // undone.
    auto large = c->applyInTransaction({Step::statement("DPSQL", spend, {Value(Currency::fromInt(1)), Value("A002")}),
                                        Step::read("DPSQL", "select VIPRemark from P_VIP, P_VIPMoney"),
                                        Step::read("DPSQL", "select VIPRemark, P_VIP from P_VIP where P_VIP = 'A001'"),
                                        Step::read("DPSQL", "select VIPRemark & VIPRemark from P_VIP where P_VIP = 'A001'")});
    EXPECT_FALSE(large.committed);
    EXPECT_EQ(large.failedItem, 3);
    EXPECT_TRUE(large.message.contains("too many")) << large.message.toStdString();
    EXPECT_EQ(scalar("select VIPMoney from P_VIP where P_VIP='A002'").toCurrency(), Currency::fromInt(16));
}

TEST_F(WireTest, ValuesRoundTripExactly)
{
    auto c = connect();
    // The length is given because the text contains zero bytes; without it QByteArray would stop
    // at the first one. The loop then adds 1000 bytes, and since 7 and 256 have no common factor,
    // every byte value occurs among them.
    QByteArray picture("\x89PNG\r\n\x1a\n\0\0\xff", 11);
    for (int i = 0; i < 1000; ++i)
        picture.append(char(i * 7));
    const QDateTime when(QDate(2026, 12, 17), QTime(10, 11, 12));
    {
        ClientDataSet ds(*c, "DPSQL");
        ds.open("select * from P_VIP where 1<>1");
        ds.append();
        ds.setValue("P_VIP", Value("C1"));
        ds.setValue("VIPName", Value(QStringLiteral("张三丰")));
        ds.setValue("VIPMoney", Value(Currency::fromUnits(12345678)));
        ds.setValue("VIPRemark", Value(QStringLiteral("备注 O'Brien \"q\"")));
        ds.setValue("JoinDate", Value(when));
        ds.setValue("isXQ", Value(true));
        ds.setValue("Photo", Value(picture));
        ASSERT_EQ(ds.applyUpdates(0), 0) << ds.lastErrorText().toStdString();
    }
    ClientDataSet ds(*c, "DPSQL");
    ds.open("select * from P_VIP where VIPName = ?", {Value(QStringLiteral("张三丰"))});
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.value("VIPMoney"), Value(Currency::fromUnits(12345678)));
    EXPECT_EQ(ds.asString("VIPRemark"), QStringLiteral("备注 O'Brien \"q\""));
    EXPECT_EQ(ds.value("JoinDate").toDateTime(), when);
    EXPECT_TRUE(ds.value("isXQ").toBool());
    EXPECT_EQ(ds.value("Photo").toBlob(), picture);

    // An apostrophe in a parameter is stored verbatim.
    ASSERT_EQ(c->execute("DPSQL", "insert into P_VIP (P_VIP, VIPName) values (?, ?)", {Value("C2"), Value("O'Neil'; --")}), 1);
    EXPECT_EQ(scalar("select VIPName from P_VIP where P_VIP='C2'").toString(), "O'Neil'; --");
}

// What the database gives in-process, read into the same values a client data set holds.
std::vector<std::vector<Value>> readInProcess(const QString& path, const QString& sql)
{
    SqliteDb db(path);
    SqliteStatement st = db.prepare(sql);
    std::vector<FieldType> types;
    for (int i = 0; i < st.columnCount(); ++i)
        types.push_back(st.columnInfo(i).type);
    std::vector<std::vector<Value>> rows;
    while (st.step()) {
        auto& row = rows.emplace_back();
        for (int i = 0; i < int(types.size()); ++i)
            row.push_back(st.value(i, types[i]));
    }
    return rows;
}

// Returns void because ASSERT macros leave the function they stand in. They leave only this
// helper; the calling test goes on after a mismatch.
void expectSameRows(const ClientDataSet& ds, const std::vector<std::vector<Value>>& expected)
{
    ASSERT_EQ(ds.recordCount(), int(expected.size()));
    for (int r = 0; r < ds.recordCount(); ++r)
        for (int f = 0; f < int(ds.fields().size()); ++f) {
            const Value v = ds.value(r, ds.fields()[f].name);
            // Equal values are not enough: the storage index must agree too, so a number that
            // arrived as another kind of number is reported even when the two compare equal.
            ASSERT_TRUE(v == expected[r][f] && v.storage().index() == expected[r][f].storage().index())
                << "row " << r << " field " << ds.fields()[f].name.toStdString() << ": " << v.toString().toStdString()
                << " / " << expected[r][f].toString().toStdString();
        }
}

// The server encodes the common stored forms straight from SQLite; every form,
// common or odd, must reach the client as the database reads it in-process.
TEST_F(WireTest, StoredFormsReachTheClientAsTheDatabaseReadsThem)
{
    // SQLite keeps what a column's affinity makes of a value, so these rows give several stored
    // forms per column. The number 123 becomes text in the VARCHAR column and '7.5' becomes a
    // number in the CURRENCY one, while 'not a date' stays text, and the BLOB column keeps both a
    // text and the integer 7. The dates include a 30 February and an hour of 24.
    execOnDb(QStringLiteral(R"(
        INSERT INTO P_VIP (P_VIP, VIPName, VIPMoney, VIPRemark, JoinDate, isXQ, Photo) VALUES
          ('S1', 'plain', 10, 'memo', '2026-12-17 10:11:12', 1, x'00ff'),
          ('S2', 123, 12.34567, 45, '2026-02-30 00:00:00', 2, 'text in a blob column'),
          ('S3', 'x', 0.1 + 0.2, NULL, '2026-12-17', 0, NULL),
          ('S4', 'y', '7.5', '', 'not a date', 0.5, 7),
          ('S5', 'z', -0.0001, 'é', 20261217, 0, ''),
          ('S6', 'w', 92233720368547.7, 'w', '0000-01-01 00:00:00', 0, NULL),
          ('S7', 'v', -3, 'v', '2026-12-17 24:00:00', 0, NULL);
    )"));
    // Expr and Lit have no table column and so no declared type, which tests the encoding of
    // expressions next to that of plain columns.
    const QString sql = QStringLiteral("select P_VIP.*, VIPMoney * 2 as Expr, 'k' as Lit from P_VIP where P_VIP like 'S%' order by P_VIP");
    auto c = connect();
    ClientDataSet ds(*c, "DPSQL");
    ds.open(sql);
    expectSameRows(ds, readInProcess(dbPath(), sql));
}

// A row set larger than one block comes in several; the client decodes each
// as it arrives. A failure after some blocks ends the call, not the connection.
TEST_F(WireTest, LargeRowSetComesInSeveralBlocks)
{
    {
        SqliteDb db(dbPath());
        // One transaction covers the 6000 inserts; committing each row by itself would make the
        // setup very slow, as each commit has to reach the disk.
        SqliteTransaction tx(db);
        SqliteStatement st = db.prepare(QStringLiteral(
            "insert into P_VIP (P_VIP, VIPName, VIPMoney, VIPRemark, JoinDate, isXQ) values (?, ?, ?, ?, ?, ?)"));
        for (int i = 0; i < 6000; ++i) {
            st.reset();
            // A remark of 300 characters in each row brings the set to well over a million
            // characters, so it cannot fit in one block.
            st.bindAll({QStringLiteral("L%1").arg(i), QStringLiteral("会员%1").arg(i), Currency::fromUnits(i * 10001),
                        QString(300, QChar(u'a' + i % 26)), QDateTime(QDate(2020, 1, 1).addDays(i % 900), QTime(i % 24, 5, 6)),
                        i % 2 == 0});
            st.step();
        }
        tx.commit();
    }
    const QString sql = QStringLiteral("select * from P_VIP order by Aut_ID");
    const auto expected = readInProcess(dbPath(), sql);

    // The blocks as the interpreter hands them out.
    {
        RemoteCallInterpreter in(dir.path(), Key);
        QList<QByteArray> blocks;
        in.setOutput([&](const QByteArray& b) { blocks << b; });
        bool close = false;
        Wire::Writer hello;
        hello.u16(Wire::ProtocolVersion);
        // The handshake by hand. The reply to the hello has a header and a status byte, which are
        // skipped, then the version and the server's challenge. The client answers with a nonce of
        // its own and a proof made from the key and both random values, so the key itself is not
        // sent.
        in.feed(Wire::frame(true, 0x01, hello.buffer()), &close);
        Wire::Reader hr(blocks.last().mid(Wire::HeaderSize + 1));
        hr.u16();
        const QByteArray challenge = hr.bytes();
        const QByteArray nonce = Wire::randomBytes(Wire::ChallengeSize);
        Wire::Writer auth;
        auth.bytes(nonce);
        auth.bytes(Wire::clientProof(Key, challenge, nonce));
        in.feed(Wire::frame(true, 0x02, auth.buffer()), &close);
        ASSERT_TRUE(in.authenticated());
        // Drops the handshake replies, so that what is collected from here on is only the answer
        // to the query.
        blocks.clear();
        Wire::Writer open;
        open.string("DPSQL");
        open.string(sql);
        Wire::writeParams(open, {});
        // With an output function set, blocks are handed out through it as they are made, and
        // feed() has nothing left to return.
        EXPECT_TRUE(in.feed(Wire::frame(true, 0x05, open.buffer()), &close).isEmpty());
        EXPECT_GT(blocks.size(), 2);
        Wire::RowSet rs;
        for (int i = 0; i < int(blocks.size()); ++i) {
            Wire::BlockReader br;
            br.append(blocks[i]);
            Wire::Block b;
            ASSERT_TRUE(br.next(&b));
            // A block may run past RowBlockBytes, but by no more than 64 KiB.
            EXPECT_LE(b.payload.size(), Wire::RowBlockBytes + 64 * 1024);
            ASSERT_EQ(b.payload[0], char(Wire::Status::Ok));
            Wire::Reader r(b.payload, 1);
            // The reader gathers rows from one block after another into the same set and returns
            // true at the last one. The comparison fails both when the end is announced too early
            // and when it does not come.
            EXPECT_EQ(Wire::readRowSetBlock(r, &rs, i == 0), i == int(blocks.size()) - 1);
        }
        EXPECT_EQ(rs.rows.size(), expected.size());
    }

    auto c = connect();
    ClientDataSet ds(*c, "DPSQL");
    ds.open(sql);
    expectSameRows(ds, expected);

    // Row 5000 fails at run time, after several blocks have left.
    try {
        // Up to key 5000 the column is 0. Key 5001 is the first to ask for the root of a negative
        // number, so the error arises while rows are being fetched and not when the statement is
        // prepared.
        ds.open("select P_VIP.*, IIF(Aut_ID > 5000, Sqr(-Aut_ID), 0) as Bad from P_VIP order by Aut_ID");
        ADD_FAILURE() << "the failing fetch reported success";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(e.text().contains("Sqr")) << e.what();
    }
    EXPECT_TRUE(c->isConnected());
    // Running a new query on the same set shows that no block of the broken answer was left in the
    // stream to be taken for the next reply. The 6003 are the added rows and the fixture's three.
    ds.open("select count(*) as N from P_VIP");
    EXPECT_EQ(ds.asInt("N"), 6003);
}

// Readers and the writer do not wait for each other: a desk in the middle of a
// long read does not hold back a top-up at another desk.
TEST_F(WireTest, AccountSetRunsInWalAndAReaderDoesNotHoldBackAWriter)
{
    auto c = connect();
    EXPECT_EQ(c->execute("DPSQL", "select 1"), 0);  // the server object has its connection
    SqliteDb reader(dbPath());
    EXPECT_EQ(reader.scalar("PRAGMA journal_mode").toString(), "wal");
    configureAccountSetConnection(reader);
    EXPECT_EQ(reader.scalar("PRAGMA synchronous").toInt(), 2);  // FULL

    // BEGIN alone does not fix a snapshot; the first step() does. It has to come before the client
    // writes, or the reader would see the new amount at once.
    reader.exec("BEGIN");
    SqliteStatement st = reader.prepare("select VIPMoney from P_VIP order by Aut_ID");
    ASSERT_TRUE(st.step());
    EXPECT_EQ(st.value(0).toCurrency(), Currency::fromInt(10));

    ClientDataSet ds(*c, "DPSQL");
    ds.open("select * from P_VIP where P_VIP='A001'");
    ds.setValue("VIPMoney", Value(Currency::fromInt(11)));
    ASSERT_EQ(ds.applyUpdates(0), 0) << ds.lastErrorText().toStdString();
    ASSERT_TRUE(st.step());  // the reader goes on in its snapshot
    // The unfinished select is released before the COMMIT, because a statement still running would
    // keep the old snapshot open and the read after it could still give 10.
    st = SqliteStatement();
    // The transaction is still open, so even a new statement on this connection sees the old 10.
    // After the COMMIT the same query gives 11.
    EXPECT_EQ(reader.scalar("select VIPMoney from P_VIP where P_VIP='A001'").toCurrency(), Currency::fromInt(10));
    reader.exec("COMMIT");
    EXPECT_EQ(reader.scalar("select VIPMoney from P_VIP where P_VIP='A001'").toCurrency(), Currency::fromInt(11));

    // A copy through the backup API holds what is still only in the log, and is a database of its own.
    const QString copy = dir.file("copy.db");
    reader.backupTo(copy);
    SqliteDb::Options ro;
    ro.readOnly = true;
    SqliteDb copied(copy, ro);
    EXPECT_EQ(copied.scalar("select VIPMoney from P_VIP where P_VIP='A001'").toCurrency(), Currency::fromInt(11));
    // The copy may have no log file or an empty one; a log with content would mean that the copied
    // file is not complete by itself.
    EXPECT_FALSE(QFileInfo::exists(copy + "-wal") && QFileInfo(copy + "-wal").size() > 0);
}

TEST_F(WireTest, MasterDetailProviderNestsDetailByParameter)
{
    auto c = connect();
    ClientDataSet ds(*c, "DSPXF");
    ds.open("Select * from D_XFMaster order by BNo");
    ASSERT_EQ(ds.recordCount(), 2);
    ASSERT_EQ(ds.detailRows(0).size(), 2u);  // B1: r1, r2 only (the crafted BNo is not matched)
    ASSERT_EQ(ds.detailRows(1).size(), 1u);
    // Finds the place of R_ID by name, since detail rows are indexed by number. The -1 for a
    // missing field is caught by the assertion that follows, before it could be used as an index.
    const int rid = [&] {
        for (int i = 0; i < int(ds.detailFields().size()); ++i)
            if (ds.detailFields()[i].name == "R_ID")
                return i;
        return -1;
    }();
    ASSERT_GE(rid, 0);
    EXPECT_EQ(ds.detailRows(1)[0][rid].toString(), "r3");
}

TEST_F(WireTest, TwoClientsWritingAtOnce)
{
    std::atomic<int> failures{0};
    // Each thread makes its own connection and data sets, so the two meet only at the server.
    // Failures are counted in an atomic and exceptions caught here, because an exception that
    // leaves a thread function ends the whole program.
    auto work = [&](const QString& prefix) {
        try {
            RemoteConnection c;
            c.setHost("127.0.0.1");
            c.setPort(port);
            c.setKey(Key);
            c.open();
            for (int i = 0; i < 25; ++i) {
                ClientDataSet ds(c, "DPSQL");
                ds.open("select * from P_VIPMoney where 1<>1");
                ds.append();
                ds.setValue("P_VIP", Value(prefix + QString::number(i)));
                ds.setValue("AddMoney", Value(Currency::fromInt(i)));
                if (ds.applyUpdates(0) != 0)
                    ++failures;
            }
        } catch (const std::exception&) {
            ++failures;
        }
    };
    std::thread t1(work, QStringLiteral("X")), t2(work, QStringLiteral("Y"));
    t1.join();
    t2.join();
    EXPECT_EQ(failures.load(), 0);
    // Two threads with 25 rows each must leave 50. Losing a write without reporting it would show
    // here even if the failure count stayed 0.
    EXPECT_EQ(scalar("select count(*) from P_VIPMoney").toInt(), 50);
}

TEST_F(WireTest, WrongKeyAndMalformedBlocksEndOnlyThatConnection)
{
    // Opened first and used again at the very end, to show that the refused clients and broken
    // blocks in between did not disturb a connection already made.
    auto good = connect();
    try {
        connect("not-the-key");
        ADD_FAILURE() << "a client without the key was let in";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(e.text().contains("connection key")) << e.what();
    }

    struct Case {
        const char* name;
        QByteArray bytes;
        char replyAction;  // a bad header is answered under action 0
    } cases[] = {
        {"bad signature", QByteArray::fromHex("01EE00000000000000"), 0x00},
        {"length over the cap", QByteArray::fromHex("01DA0000FFFFFFFF"), 0x00},
        {"call before the handshake", QByteArray::fromHex("04DA000000000000"), 0x04},
        {"short hello", QByteArray::fromHex("01DA00000100000001"), 0x01},
        {"a result block sent to the server", QByteArray::fromHex("01DB00000000000000"), 0x01},
        {"unknown action", QByteArray::fromHex("09DA000000000000"), 0x09},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTcpSocket raw;
        raw.connectToHost("127.0.0.1", port);
        ASSERT_TRUE(raw.waitForConnected(5000));
        raw.write(k.bytes);
        QByteArray reply;
        // Collects until nothing more arrives or the peer closes. The state check further down
        // then tells the two apart: the server has to have closed the connection, not merely gone
        // quiet.
        while (raw.waitForReadyRead(3000))
            reply += raw.readAll();
        reply += raw.readAll();
        // Eight bytes of header and the status byte are the least a reply can have. The checks
        // below read the action at 0, the result mark at 1 and the status at 8.
        ASSERT_GE(reply.size(), 9);
        EXPECT_EQ(quint8(reply[1]), 0xDB);
        EXPECT_EQ(reply[0], k.replyAction);
        EXPECT_NE(reply[8], char(0));  // not Ok
        EXPECT_EQ(raw.state(), QAbstractSocket::UnconnectedState);
        // That block is well formed and only comes too early, so it is refused with another text;
        // the remaining cases are all answered as invalid data.
        if (QByteArray(k.name) != "call before the handshake") {
            EXPECT_TRUE(reply.contains("Invalid data packet"));
        }
    }
    EXPECT_EQ(good->providerNames().size(), 12);
}

TEST_F(WireTest, MissingDatabaseIsReportedAndNotCreated)
{
    // The server is already running, but no client has connected yet. The missing file is found
    // when the first statement needs it, and the failure comes back as an ordinary call error,
    // with the connection left open.
    QFile::remove(dbPath());
    auto c = connect();
    try {
        c->execute("DPSQL", "select 1");
        ADD_FAILURE() << "a statement ran without a database";
    } catch (const RemoteError& e) {
        EXPECT_TRUE(e.text().contains("unable to open database file")) << e.what();
    }
    // Opening a missing file with SQLite's usual flags would create an empty database there, which
    // would hide the loss; the server has to open without creating.
    EXPECT_FALSE(QFileInfo::exists(dbPath()));
    EXPECT_TRUE(c->isConnected());
}

// Write transactions of one account set never overlap; another account set has a queue of its own.
TEST(WireWriteTurn, OneWriterAtATimePerAccountSet)
{
    TestDir dir;
    const QString a = dir.file("a.db"), b = dir.file("b.db");
    // Plain integers on purpose: the turn is what keeps the eight threads apart. If two were
    // inside at once, inside would pass 1 or increments would be lost, and done would miss the
    // expected 8 times 200, or 1600.
    int inside = 0, overlaps = 0, done = 0;
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                const WriteTurn turn(a);
                if (++inside != 1)
                    ++overlaps;
                ++done;
                --inside;
            }
        });
    for (auto& t : writers)
        t.join();
    EXPECT_EQ(overlaps, 0);
    EXPECT_EQ(done, 1600);

    // Both turns are held by the same thread. If the two files shared a queue, the second would
    // wait for the first, which cannot end before it.
    const WriteTurn holdA(a);
    const WriteTurn other(b);  // does not wait for a.db's writer
    SUCCEED();
}

// Waiters take the turn in the order they asked; one stopped (its connection
// closing) or out of time leaves the queue and the ones behind it go on.
TEST(WireWriteTurn, WaitersAreServedInTheOrderTheyAskedPastThoseThatGaveUp)
{
    TestDir dir;
    const QString a = dir.file("a.db");
    // Holding the turn from the start makes all six threads queue up, so the order of service can
    // be seen once it is released.
    auto holder = std::make_unique<WriteTurn>(a);
    constexpr int Waiters = 6, Stopped = 1, OutOfTime = 3;
    std::mutex m;
    std::vector<int> order;
    std::vector<int> refused(Waiters, 0);
    std::atomic<bool> closing{false};
    std::vector<std::thread> waiters;
    for (int k = 0; k < Waiters; ++k) {
        waiters.emplace_back([&, k] {
            try {
                std::function<bool()> stopped;
                if (k == Stopped)
                    stopped = [&] { return closing.load(); };
                // The out-of-time thread waits at most 150 ms, the others 20 seconds, which is far
                // longer than the test takes. Only the stopped one gets a function to ask; for the
                // rest it is empty.
                const WriteTurn turn(a, k == OutOfTime ? 150 : 20000, stopped);
                const std::lock_guard lock(m);
                // Runs only if the turn was obtained, so a thread that gave up leaves no entry
                // here and its SQLite code in refused instead.
                order.push_back(k);
            } catch (const SqliteError& e) {
                refused[std::size_t(k)] = e.code();
            }
        });
        // The next one asks after this one has queued.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    closing = true;
    // Thread 3 asked at about 150 ms and its time ends at about 300 ms. This wait lets both it and
    // the stopped one leave while the turn is still held, so they are removed from the middle of
    // the queue rather than served.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    holder.reset();
    for (auto& t : waiters)
        t.join();
    // Threads 1 and 3 are missing and the others keep their order. The two error codes below
    // distinguish being stopped from running out of time.
    EXPECT_EQ(order, (std::vector<int>{0, 2, 4, 5}));
    EXPECT_EQ(refused[Stopped], SQLITE_INTERRUPT);
    EXPECT_EQ(refused[OutOfTime], SQLITE_BUSY);
}

TEST(WireClient, AReplyThatIsNotADataBlockIsInvalidDataPacket)
{
    // Zero means that the peer is not listening yet. The peer asks the system for a free port and
    // publishes it here; the main thread waits for that before it connects.
    std::atomic<quint16> port{0};
    std::thread peer([&] {
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        port = s.serverPort();
        if (!s.waitForNewConnection(5000))
            return;
        QTcpSocket* c = s.nextPendingConnection();
        c->waitForReadyRead(5000);
        c->write("HTTP/1.1 400 Bad Request\r\n\r\n");
        c->waitForBytesWritten(1000);
        // Keeps the socket open until the client leaves, so the client's error comes from the
        // bytes it read and not from a connection closed by the peer.
        c->waitForDisconnected(2000);
    });
    while (port == 0)
        std::this_thread::yield();
    RemoteConnection conn;
    conn.setPort(port);
    conn.setKey(Key);
    try {
        conn.open();
        ADD_FAILURE() << "a peer that is no server was accepted";
    } catch (const RemoteError& e) {
        EXPECT_EQ(e.text(), "Invalid data packet");
    }
    // The failed handshake must leave the object closed and not half open, since what follows in
    // such a stream cannot be read as blocks.
    EXPECT_FALSE(conn.isConnected());
    peer.join();
}

TEST(WireInterpreter, BlocksMayArriveInPiecesAndTogether)
{
    TestDir dir;
    RemoteCallInterpreter in(dir.path(), Key);
    const QByteArray hello = Wire::frame(true, 0x01, QByteArray::fromHex("0100"));
    bool close = false;
    QByteArray out;
    // Two hello blocks are fed one byte at a time, so each boundary inside a header or payload is
    // also a boundary between calls. No output function is set here, so the replies come back as
    // the result of feed().
    for (char ch : hello + hello)
        out += in.feed(QByteArray(1, ch), &close);
    EXPECT_FALSE(close);
    Wire::BlockReader r;
    // Both replies are given to the reader in one piece, and it has to split them again by the
    // length in their headers.
    r.append(out);
    Wire::Block b;
    int replies = 0;
    while (r.next(&b))
        ++replies;
    EXPECT_EQ(replies, 2);
    // A hello alone, even twice, lets nobody in; that takes the proof in the second step.
    EXPECT_FALSE(in.authenticated());
}

// The key handshake on an interpreter directly; true when it let the client in.
bool authenticate(RemoteCallInterpreter& in)
{
    QByteArray out;
    // Keeps only the latest reply. The function refers to a local variable and stays set after the
    // return, so the next user must set an output of its own before feeding the interpreter;
    // callOnce() does.
    in.setOutput([&](const QByteArray& b) { out = b; });
    bool close = false;
    in.feed(Wire::frame(true, 0x01, QByteArray::fromHex("0100")), &close);
    Wire::Reader hr(out.mid(Wire::HeaderSize + 1));
    hr.u16();
    const QByteArray challenge = hr.bytes();
    const QByteArray nonce = Wire::randomBytes(Wire::ChallengeSize);
    Wire::Writer auth;
    auth.bytes(nonce);
    auth.bytes(Wire::clientProof(Key, challenge, nonce));
    in.feed(Wire::frame(true, 0x02, auth.buffer()), &close);
    return in.authenticated() && !close;
}

// Status byte and message (empty for Ok) of the reply to one call.
std::pair<char, QString> callOnce(RemoteCallInterpreter& in, std::uint8_t action, const QByteArray& payload)
{
    QByteArray out;
    in.setOutput([&](const QByteArray& b) { out = b; });
    bool close = false;
    in.feed(Wire::frame(true, action, payload), &close);
    const QByteArray body = out.mid(Wire::HeaderSize);
    // The byte after the header is the status. An interpreter that sent nothing gives -1 here, so
    // silence is not mistaken for Ok.
    if (body.isEmpty() || body[0] == char(Wire::Status::Ok))
        return {body.isEmpty() ? char(-1) : body[0], QString()};
    Wire::Reader r(body, 1);
    return {body[0], r.string()};
}

TEST(WireRegistration, RegisteredOnlyCreatesOnlyAClassWithTheSocketTransport)
{
    TestDir dir;
    QDir().mkpath(dir.file("Data"));
    { SqliteDb db(dir.file("Data/QXData.db"), SqliteDb::Options{.create = true}); db.exec("create table T(a)"); }
    Wire::Writer create;
    // The call to create the object names its class twice, by ProgId and by class id.
    create.string(HubInfo::ProgId);
    create.string(HubInfo::ClassId);
    Wire::Writer exec;
    exec.string("DPSQL");
    exec.string("select 1");
    Wire::writeParams(exec, {});

    registerServerClass(false);
    {
        RemoteCallInterpreter in(dir.path(), Key);
        in.setRegisteredOnly(true);
        ASSERT_TRUE(authenticate(in));
        // Both ways to reach the object are tried: creating it by name, and running a statement
        // without creating it first. With the class unregistered, each must give the same error.
        for (const auto& [action, payload] : {std::pair{0x03, create.buffer()}, std::pair{0x06, exec.buffer()}}) {
            const auto [status, message] = callOnce(in, std::uint8_t(action), payload);
            EXPECT_EQ(status, char(Wire::Status::Error)) << action;
            EXPECT_EQ(message, "Class not registered") << action;
        }
    }
    {
        RemoteCallInterpreter in(dir.path(), Key);  // not registered-only: any object
        ASSERT_TRUE(authenticate(in));
        EXPECT_EQ(callOnce(in, 0x03, create.buffer()).first, char(Wire::Status::Ok));
    }
    registerServerClass(true);
    {
        // A new interpreter is made after the registration, again limited to registered classes,
        // so the only difference from the first block is the registration itself.
        RemoteCallInterpreter in(dir.path(), Key);
        in.setRegisteredOnly(true);
        ASSERT_TRUE(authenticate(in));
        EXPECT_EQ(callOnce(in, 0x03, create.buffer()).first, char(Wire::Status::Ok));
        EXPECT_EQ(callOnce(in, 0x06, exec.buffer()).first, char(Wire::Status::Ok));
    }
}

TEST(WireRegistration, ClassRegistrationAndConnectionKey)
{
    TestDir dir;
    registerServerClass(true);
    SettingsStore store = SettingsStore::machine();
    const QString key = QStringLiteral("HKCR\\CLSID\\") + HubInfo::ClassId;
    EXPECT_EQ(store.readString(key, "Sockets"), "1");
    EXPECT_EQ(store.readString(key, "Web"), "1");
    EXPECT_TRUE(serverClassAllowsSockets());
    // Unregistering removes the whole key and not just the Sockets value, so no empty key stays
    // behind.
    registerServerClass(false);
    EXPECT_FALSE(SettingsStore::machine().valueExists(key, "Sockets"));
    EXPECT_FALSE(SettingsStore::machine().keyExists(key));

    const QByteArray k1 = ensureConnectionKey();
    EXPECT_EQ(k1.size(), 64);
    // The first call makes the key and the second has to return the same one; a new key on each
    // call would shut out clients that were given the earlier one.
    EXPECT_EQ(ensureConnectionKey(), k1);
    // Reads the raw settings file and not the store, because the store could hand the key back
    // decoded and would not show how it lies on disk.
    QFile f(dir.registryPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains(k1));  // never stored in clear
}

} // namespace
