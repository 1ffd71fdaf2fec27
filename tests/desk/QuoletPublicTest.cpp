// golPub's shared routines against a real memberhub and the desk's local files.
#include "support/HubFixture.h"

#include "DM.h"
#include "IniFile.h"
#include "MachineId.h"
#include "QuoletPublic.h"
#include "SqliteDb.h"

#include <QFile>
#include <QSet>
#include <gtest/gtest.h>

namespace {

// Checks number drawing, duplicate lookups, company and shift loading, local options and messages
// by preparing rows or files, calling golPub() and reading back both the result and what was
// stored. Two stores are in play: the hub's database, filled through hub.exec, and the desk's own
// tables behind DBDitCon, which hold the counters and the branch name. Connected joins the two.
// Its hub must stay declared before desk, because members are destroyed in reverse order and the
// desk should end before its hub. Tests that touch local files alone make do with a DeskFolder.
struct Connected {
    HubServer hub;
    DeskFolder desk;
    Connected() { desk.connect(hub.port()); }
    TQuoletPublic& pub() { return golPub(); }
    // Deletes before inserting, so a kind ends up with one row whatever the table held. last is
    // the number drawn most recently, not the next one: with 41 stored, the following draw is 42.
    void setCounter(const QString& kind, const QString& prefix, int last, int width, bool year, bool date)
    {
        DM().DBDitCon.execute(QStringLiteral("delete from Dit_BillID where TableName = ?"), {Value(kind)});
        DM().DBDitCon.execute(
            QStringLiteral("insert into Dit_BillID (TableName, Prex, LastID, iLen, is_Year, is_Date) values (?,?,?,?,?,?)"),
            {Value(kind), Value(prefix), Value(last), Value(width), Value(year), Value(date)});
    }
    // Reads the stored counter directly instead of asking golPub(), so the tests also see whether
    // a draw was saved.
    std::int64_t lastId(const QString& kind)
    {
        return DM().DBDitCon.scalar(QStringLiteral("select LastID from Dit_BillID where TableName = ?"), {Value(kind)}).toInt();
    }
};

} // namespace

TEST(QuoletPublic, BillNumbers)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    p.UserID = QStringLiteral("01");
    // The number carries the date, so the clock is pinned to keep the expected text constant.
    p.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); };

    c.setCounter(BillKind::Stock, QStringLiteral("CZ"), 41, 4, true, true);
    // Joined from prefix CZ, operator 01, two-digit year 24, month and day 0305, then 41 + 1
    // padded to four digits: 0042.
    EXPECT_EQ(p.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")), QStringLiteral("CZ012403050042"));
    EXPECT_EQ(c.lastId(BillKind::Stock), 42);

    // A kind without a row: created, plain counter.
    DM().DBDitCon.execute(QStringLiteral("delete from Dit_BillID where TableName = 'VIPDate'"));
    // With no prefix, date or padding, operator 01 is followed directly by the first count, 1,
    // which gives 011.
    EXPECT_EQ(p.GetBillNo(BillKind::VIPDate, QStringLiteral("P_VIPDate"), QStringLiteral("YID")), QStringLiteral("011"));

    // A counter wider than its width keeps its digits.
    c.setCounter(BillKind::Record, QStringLiteral("JF"), 99, 2, false, false);
    // 99 + 1 needs three digits where the width is 2. The width is a minimum: cutting 100 down to
    // 00 would make numbers repeat.
    EXPECT_EQ(p.GetBillNo(BillKind::Record, QStringLiteral("P_VIPRecord"), QStringLiteral("PYID")), QStringLiteral("JF01100"));
}

TEST(QuoletPublic, BillNumberAlreadyTakenByAnotherDeskIsSkipped)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    p.UserID = QStringLiteral("01");
    p.Now = [] { return QDateTime(QDate(2024, 3, 5), QTime(9, 0)); };
    // Another desk with the same operator and its own counter saved these two.
    c.hub.exec(QStringLiteral("insert into P_VIPMoney (PYID) values ('CZ012403050042')"));
    c.hub.exec(QStringLiteral("insert into D_YW (YID) values ('CZ012403050043')"));
    c.setCounter(BillKind::Stock, QStringLiteral("CZ"), 41, 4, true, true);
    // 0042 is found in P_VIPMoney and passed over. 0043 exists in D_YW, but this call names
    // P_VIPMoney, so the number is free here and is returned.
    EXPECT_EQ(p.GetBillNo(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID")), QStringLiteral("CZ012403050043"));
    EXPECT_EQ(c.lastId(BillKind::Stock), 43);
    // The counter belongs to the kind, not to the table, so drawing for D_YW goes on from 43 to
    // 44.
    EXPECT_EQ(p.GetBillNo(BillKind::Stock, QStringLiteral("D_YW"), QStringLiteral("YID")), QStringLiteral("CZ012403050044"));
    EXPECT_EQ(c.lastId(BillKind::Stock), 44);
}

TEST(QuoletPublic, BillNumbersDrawnInBulkSkipTakenOnesAndStayInOrder)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    p.UserID = QStringLiteral("01");
    c.setCounter(BillKind::Stock, QStringLiteral("CZ"), 0, 4, false, false);
    // The lower-case cz010002 has to block CZ010002, so the search for taken numbers must ignore
    // case.
    c.hub.exec(QStringLiteral("insert into P_VIPMoney (PYID) values ('cz010002'), ('CZ010005')"));
    // Counting up from 0: 1 is free, 2 taken, 3 and 4 free, 5 taken, 6 free. A taken number is
    // replaced by the next free one, so the list still has the four entries asked for.
    EXPECT_EQ(p.GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), 4),
              (QStringList{"CZ010001", "CZ010003", "CZ010004", "CZ010006"}));
    EXPECT_EQ(c.lastId(BillKind::Stock), 6);
    const QStringList many = p.GetBillNos(BillKind::Stock, QStringLiteral("P_VIPMoney"), QStringLiteral("PYID"), 1200);
    EXPECT_EQ(many.size(), 1200);
    // A set drops duplicates, so the same size of 1200 proves that the numbers differ from one
    // another.
    EXPECT_EQ(QSet<QString>(many.begin(), many.end()).size(), 1200);
    EXPECT_EQ(many.front(), QStringLiteral("CZ010007"));
    // No number above 6 is taken, so the draw ends at 6 + 1200 = 1206 without a gap.
    EXPECT_EQ(c.lastId(BillKind::Stock), 1206);
}

TEST(QuoletPublic, TwoDesksOnOneCounterFileNeverDrawTheSameNumber)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    p.UserID = QStringLiteral("01");
    c.setCounter(BillKind::VIPDH, QString(), 0, 3, false, false);
    // A second desk working on the same Report/dit.mdb draws in between.
    SqliteDb other(c.desk.dir().file(QStringLiteral("Report/dit.mdb")));
    QStringList numbers;
    for (int i = 0; i < 5; ++i) {
        numbers << p.GetBillNo(BillKind::VIPDH, QStringLiteral("P_VIPDHRecord"), QStringLiteral("PYID"));
        // Plays one draw by the second desk: GetBillNo stores 1, this makes it 2, and the next
        // call must give 3. A counter remembered between calls would give 2 and clash.
        other.execute(QStringLiteral("update Dit_BillID set LastID = LastID + 1 where TableName = 'VIPDH'"));
    }
    EXPECT_EQ(numbers, (QStringList{"01001", "01003", "01005", "01007", "01009"}));
}

TEST(QuoletPublic, NextCodes)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    c.hub.exec(QStringLiteral("insert into B_Goods (G_ID) values ('B010')"));
    c.hub.exec(QStringLiteral("insert into B_Goods (G_ID) values ('B011')"));
    // The digits at the end are raised and the rest is kept: A009 keeps its three digits as A010,
    // VIP999 grows to VIP1000, and A1B2 changes in its last digit alone. B009 steps over the
    // stored B010 and B011 to B012. An empty code stays empty and shows no message.
    const struct {
        const char* code;
        const char* next;
    } cases[] = {
        {"A009", "A010"}, {"VIP999", "VIP1000"}, {"12", "13"}, {"A1B2", "A1B3"}, {"B009", "B012"}, {"", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.code);
        EXPECT_EQ(p.GetNextCode(QString::fromUtf8(t.code), QStringLiteral("B_Goods"), QStringLiteral("G_ID")),
                  QString::fromUtf8(t.next));
    }
    EXPECT_TRUE(c.desk.messages.isEmpty());

    // Codes that cannot advance: a clear message and an empty result, no exception.
    for (const char* code : {"ABC", "X1234567890123456789012"}) {
        SCOPED_TRACE(code);
        // Cleared for each code, so that a 0901 from the first cannot pass for one from the
        // second.
        c.desk.messages.clear();
        EXPECT_EQ(p.GetNextCode(QString::fromLatin1(code), QStringLiteral("B_Goods"), QStringLiteral("G_ID")), QString());
        EXPECT_TRUE(c.desk.shown(QStringLiteral("0901")));
    }
    // 64-bit counter: past the 32-bit range.
    EXPECT_EQ(p.GetNextCode(QStringLiteral("9999999999"), QStringLiteral("B_Goods"), QStringLiteral("G_ID")),
              QStringLiteral("10000000000"));
}

TEST(QuoletPublic, RecordExists)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    c.hub.exec(QStringLiteral("insert into B_Goods (G_ID, GType) values ('G1', 'a')"));
    // The insert gives no AG_ID, so the key is read back from the hub's database for the cases
    // that need the record's own key.
    const std::int64_t id = SqliteDb(c.hub.databasePath()).scalar(QStringLiteral("select AG_ID from B_Goods where G_ID='G1'")).toInt();
    const QString t = QStringLiteral("B_Goods"), f = QStringLiteral("G_ID"), k = QStringLiteral("AG_ID");
    EXPECT_TRUE(p.RecordExists(std::nullopt, t, QString(), Value("G1"), f, k));     // new record
    EXPECT_TRUE(p.RecordExists(Value(), t, QString(), Value("g1"), f, k));          // null key, case-insensitive
    // The row with the given key is left out of the search, so saving a record under its unchanged
    // code is no clash.
    EXPECT_FALSE(p.RecordExists(Value(id), t, QString(), Value("G1"), f, k));       // the record itself
    EXPECT_TRUE(p.RecordExists(Value(std::int64_t(id + 100)), t, QString(), Value("G1"), f, k));  // another record
    // The condition narrows the search: G1 exists, but its GType is a, so no row meets both.
    EXPECT_FALSE(p.RecordExists(std::nullopt, t, QStringLiteral("GType = 'b'"), Value("G1"), f, k));
    // The value travels as a parameter.
    EXPECT_FALSE(p.RecordExists(std::nullopt, t, QString(), Value("G1' or '1'='1"), f, k));
    // A table name cannot be bound as a parameter the way a value can, so text that is more than a
    // name raises an exception instead of returning false.
    EXPECT_THROW(p.RecordExists(std::nullopt, QStringLiteral("B_Goods; drop table B_Goods"), QString(), Value("x"), f, k),
                 std::invalid_argument);

    // The extra condition with parameters: a kind an operator named with an apostrophe.
    const QString kind = QStringLiteral("O'Brien's 类");
    // Inside an SQL literal a doubled apostrophe stands for one, so the stored text equals kind.
    c.hub.exec(QStringLiteral("insert into B_Goods (G_ID, GType) values ('G2', 'O''Brien''s 类')"));
    const QString byKind = QStringLiteral("GType = ?");
    // The question mark takes its value from the list, so kind is passed as it is, without
    // doubling its apostrophes.
    EXPECT_TRUE(p.RecordExists(std::nullopt, t, byKind, {Value(kind)}, Value("G2"), f, k));
    EXPECT_FALSE(p.RecordExists(std::nullopt, t, byKind, {Value(kind)}, Value("G1"), f, k));
    EXPECT_FALSE(p.RecordExists(std::nullopt, t, byKind, {Value("a' or 'x'='x")}, Value("G1"), f, k));
    // The list fills the question marks in order: zz fits no row, while kind fits G2.
    EXPECT_TRUE(p.RecordExists(std::nullopt, t, QStringLiteral("GType = ? or GType = ?"), {Value("zz"), Value(kind)},
                               Value("G2"), f, k));
}

TEST(QuoletPublic, CompanyBranchRulesShiftAndOptions)
{
    Connected c;
    TQuoletPublic& p = c.pub();
    // NetMac is a replaceable function. A fixed text ties the lookup to the D_PosBC rows below
    // instead of to the machine running the test.
    p.NetMac = [] { return QStringLiteral("AA-BB"); };
    c.hub.exec(QStringLiteral("update B_AccountInf set CompanyName='总公司', CompanyTel='123'"));
    c.hub.exec(QStringLiteral("delete from B_BaseType where BType='分店资料'"));
    c.hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values ('分店资料','01','东店',0)"));
    c.hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values ('分店资料','02','总店',1)"));
    c.hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values ('分店资料','03','双店',0)"));
    c.hub.exec(QStringLiteral("insert into B_BaseType (BType, TID, TName, isFD) values ('分店资料','04','双店',0)"));
    c.hub.exec(QStringLiteral("update P_VIPRule set RecordMoney=2.5, ResumeVIPRecord=3.5, VIPRecord=0, VIPAddRecord=0.5"));
    c.hub.exec(QStringLiteral("insert into D_PosBC (POSBC, NetMac, uAut_ID, isJB) values ('早班','AA-BB','7',1)"));
    c.hub.exec(QStringLiteral("insert into D_PosBC (POSBC, NetMac, uAut_ID, isJB) values ('晚班','AA-BB','9',0)"));
    c.hub.exec(QStringLiteral("insert into D_PosBC (POSBC, NetMac, uAut_ID, isJB) values ('晚班','CC-DD','5',0)"));

    // A branch counts when exactly one row carries its name: 双店 has two and 西店 has none, so both
    // leave ID and filter empty. 总店 is accepted, but its isFD of 1 leaves the filter empty.
    // BranchID receives the name, not the TID.
    const struct {
        const char* branch;
        const char* id;
        const char* filter;
    } cases[] = {{"东店", "东店", "东店"}, {"总店", "总店", ""}, {"双店", "", ""}, {"西店", "", ""}, {"", "", ""}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.branch);
        // F_ID is changed in the desk's own B_AccountInf, not in the hub's table of the same name.
        // As the cases run on one object, an empty result after a hit also shows that old values
        // are cleared.
        DM().DBDitCon.execute(QStringLiteral("update B_AccountInf set F_ID = ?"), {Value(QString::fromUtf8(t.branch))});
        p.LoadCompanyInfo();
        EXPECT_EQ(p.BranchID, QString::fromUtf8(t.id));
        EXPECT_EQ(p.BranchFilter, QString::fromUtf8(t.filter));
    }
    EXPECT_EQ(p.CompanyName, QStringLiteral("总公司"));
    EXPECT_EQ(p.CompanyTel, QStringLiteral("123"));
    EXPECT_EQ(p.LocalCompanyName, QStringLiteral("会员管理系统"));
    // Half to the even neighbour; VIPRecord 0 kept as 1.
    EXPECT_EQ(p.VIPRule.RecordMoney, 2);
    // Plain half-up rounding would turn 2.5 into 3 and 0.5 into 1, while the values here must come
    // out as 2, 4 and 0.
    EXPECT_EQ(p.VIPRule.ResumeVIPRecord, 4);
    EXPECT_EQ(p.VIPRule.VIPAddRecord, 0);
    EXPECT_EQ(p.VIPRule.VIPRecord, 1);
    // The open shift of this machine.
    EXPECT_GT(p.ShiftAutID, 0);
    // Of the three shifts, user 7's has isJB 1 and user 5's belongs to CC-DD, which leaves 9.
    EXPECT_EQ(p.ShiftUserAutID, 9);
    p.NetMac = [] { return QStringLiteral("EE-FF"); };
    p.LoadPosShift();
    // A machine without an open shift gets -1 in both fields, replacing what the earlier load had
    // put there.
    EXPECT_EQ(p.ShiftAutID, -1);
    EXPECT_EQ(p.ShiftUserAutID, -1);
    EXPECT_EQ(p.GetMaxKID(), 0);
    c.hub.exec(QStringLiteral("insert into D_YW (KID) values (17)"));
    EXPECT_EQ(p.GetMaxKID(), 17);
}

TEST(QuoletPublic, LocalOptionsFromAnEmptyFileSeedEveryKey)
{
    DeskFolder desk;
    TQuoletPublic& p = golPub();
    p.LoadLocalOptions();
    EXPECT_EQ(p.CardEntryMode, 0);
    EXPECT_EQ(p.CashBoxType, 0);
    EXPECT_EQ(p.CustDisplayPort, 0);
    EXPECT_FALSE(p.UsePaymentDialog);
    // Missing texts read as empty, as the options dialog shows them.
    EXPECT_EQ(p.DefaultMemberCard, QString());
    EXPECT_EQ(p.CashBoxProgram, QString());
    IniFile ini(desk.dir().file(QStringLiteral("VIPOPT.ini")));
    // Loading writes the keys it does not find, so the file is opened here, after the load, to
    // count them.
    EXPECT_EQ(ini.keys(QStringLiteral("VIPSet")).size(), 10);
    // This text key is seeded with its own name as the value.
    EXPECT_EQ(ini.readString(QStringLiteral("VIPSet"), QStringLiteral("comPort")), QStringLiteral("comPort"));

    // The shipped defaults read the same way.
    QFile::remove(ini.path());
    QFile::copy(sourceDir() + QStringLiteral("/desk/files/VIPOPT.ini"), ini.path());
    ini.writeString(QStringLiteral("VIPSet"), QStringLiteral("comBOXType"), QStringLiteral("2"));
    ini.writeString(QStringLiteral("VIPSet"), QStringLiteral("bGathReturn"), QStringLiteral("true"));
    p.LoadLocalOptions();
    EXPECT_EQ(p.CashBoxType, 2);
    EXPECT_TRUE(p.UsePaymentDialog);
    EXPECT_EQ(p.DefaultMemberCard, QString());
}

TEST(QuoletPublic, MessagesById)
{
    DeskFolder desk;
    TQuoletPublic& p = golPub();
    EXPECT_EQ(p.GetLangText(QStringLiteral("china"), QStringLiteral("0007")), DeskFolder::text(QStringLiteral("0007")));
    // Guards the comparison above: if the text were missing, both sides could show the bare id and
    // still agree.
    EXPECT_NE(DeskFolder::text(QStringLiteral("0007")), QStringLiteral("0007"));
    // An empty language name gives this fixed text instead of the id.
    EXPECT_EQ(p.GetLangText(QString(), QStringLiteral("0007")), QStringLiteral("没有对应ID值"));

    // A missing id shows itself and is added to the file.
    QFile::remove(desk.dir().file(QStringLiteral("language.ini")));
    EXPECT_EQ(p.GetLangText(QStringLiteral("china"), QStringLiteral("2004")), QStringLiteral("2004"));
    EXPECT_EQ(IniFile(desk.dir().file(QStringLiteral("language.ini"))).readString(QStringLiteral("china"), QStringLiteral("2004")),
              QStringLiteral("2004"));

    // The answer reaches the caller when the second argument is true. With false the result is
    // false, even though the answer here would be true, and the message is still logged.
    desk.answer = [](const QString&) { return false; };
    EXPECT_FALSE(p.ShowMsg(QStringLiteral("2004"), true));
    desk.answer = [](const QString&) { return true; };
    EXPECT_TRUE(p.ShowMsg(QStringLiteral("2004"), true));
    EXPECT_FALSE(p.ShowMsg(QStringLiteral("2004"), false));
    EXPECT_EQ(desk.messages, (QStringList{"2004", "2004", "2004"}));
}

// Every message id the desk shows has a text of its own in the shipped file.
TEST(QuoletPublic, ShippedMessagesCoverEveryId)
{
    const IniFile ini(sourceDir() + QStringLiteral("/desk/files/language.ini"));
    // The list is kept by hand, so a new message id has to be added here to be checked. The space
    // closing a line of the literal matters: without it 2005 and 2030 would join into one id.
    const QStringList ids = QStringLiteral(
        "0000 0002 0003 0004 0007 0008 0011 0901 1029 1030 1031 1032 1034 1039 1040 1041 2001 2002 2003 2004 2005 "
        "2030 2031 2032 2033 2034 2035 2036 2037 2038 2039 2040 2041 2042 2043 2044 2045 2046 2051 2052 2053 2054 "
        "2055 2056 2057 2058 2060 2061 2062 2063 2064 2077 2078 2079 3001 3002 3003").split(u' ');
    for (const QString& id : ids) {
        const QString text = ini.readString(QStringLiteral("china"), id);
        // A missing id may have been written to the file with itself as text, so a text equal to
        // its id counts as missing, like an empty one.
        EXPECT_FALSE(text.isEmpty() || text == id) << id.toStdString();
    }
}

TEST(QuoletPublic, SettingsIniAndSmallChecks)
{
    DeskFolder desk;
    TQuoletPublic& p = golPub();
    EXPECT_EQ(p.ReadSetting(QStringLiteral("ClientSkin")), QString());
    p.WriteSetting(QStringLiteral("ClientSkin"), QStringLiteral("true"));
    EXPECT_EQ(p.ReadSetting(QStringLiteral("ClientSkin")), QStringLiteral("true"));

    const QString f = QStringLiteral("language.cs");
    p.WriteIniIfMissing(f, QStringLiteral("FrmX"), QStringLiteral("Label1"), QStringLiteral("甲"));
    p.WriteIniIfMissing(f, QStringLiteral("FrmX"), QStringLiteral("Label1"), QStringLiteral("乙"));
    // A new IniFile reads what is on disk: the first text stays, because the key already existed
    // at the second call.
    EXPECT_EQ(IniFile(desk.dir().file(f)).readString(QStringLiteral("FrmX"), QStringLiteral("Label1")), QStringLiteral("甲"));
    p.WriteIniIfChanged(f, QStringLiteral("FrmX"), QStringLiteral("Label1"), QStringLiteral("丙"));
    EXPECT_EQ(IniFile(desk.dir().file(f)).readString(QStringLiteral("FrmX"), QStringLiteral("Label1")), QStringLiteral("丙"));

    EXPECT_TRUE(TQuoletPublic::IsNumber(QStringLiteral("1.5")));
    EXPECT_TRUE(TQuoletPublic::IsNumber(QStringLiteral("7")));
    EXPECT_FALSE(TQuoletPublic::IsNumber(QStringLiteral("a")));
    EXPECT_FALSE(TQuoletPublic::IsNumber(QString()));

    const QString writable = desk.dir().file(QStringLiteral("drawer.dev"));
    // The file gets content first, to show that testing for write access neither empties nor
    // changes it.
    desk.dir().write(QStringLiteral("drawer.dev"), "keep");
    EXPECT_TRUE(p.CanOpenForWrite(writable));
    QFile kept(writable);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep"));
    // The folder does not exist, so opening fails, and the operator is told with message 1041.
    EXPECT_FALSE(p.CanOpenForWrite(desk.dir().file(QStringLiteral("no/such/device"))));
    EXPECT_TRUE(desk.shown(QStringLiteral("1041")));
}

TEST(QuoletPublic, MachineIdentityIsStable)
{
    const QString a = getNetMac();
    EXPECT_FALSE(a.isEmpty());
    // A length of 50 is still allowed. Two calls in one run must also agree.
    EXPECT_LE(a.size(), 50);
    EXPECT_EQ(getNetMac(), a);
}
