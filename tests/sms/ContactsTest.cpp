// Contact rules, the import into MClient, the templates file and the send
// log without windows.
#include "ContactImport.h"
#include "DateText.h"
#include "FastSms.h"
#include "IniFile.h"
#include "SendLog.h"
#include "SmsContacts.h"
#include "Template.h"
#include "TestDir.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace SmsContacts;

namespace {

// Drives the contact, import, template and send log code against real files, without a window.
// MobileDb gives a test its own SQLite database, built by the schema code and then opened. Rows go
// in through SQL, the importer or SendLog and come back through the load functions, so the
// assertions look at what was stored. The template test needs no database and works on an ini file
// in a TestDir.
struct MobileDb {
    MobileDb()
    {
        // SQLite creates a missing file but not a missing folder, so the folder has to come first.
        QDir(dir.path()).mkpath(QStringLiteral("Data"));
        Schema::buildMobileDb(dir.file(QStringLiteral("Data/Mobile.db")));
        db = SqliteDb(dir.file(QStringLiteral("Data/Mobile.db")));
    }
    // Members are destroyed in reverse order: the database handle goes before the folder that
    // holds its file.
    TestDir dir;
    SqliteDb db;
};

} // namespace

TEST(SmsRules, LengthsSalutationsAndCounter)
{
    EXPECT_EQ(AnsiLength(QStringLiteral("你好")), 4);
    // A Chinese character counts two and a Latin letter one: 1 + 2 + 1 = 4.
    EXPECT_EQ(AnsiLength(QStringLiteral("a你b")), 4);
    EXPECT_EQ(CounterCaption(QStringLiteral("你好")), QStringLiteral("可输入50汉字，已输入4字"));
    struct Case {
        const char* sex;
        bool salutation;
        const char* expected;
    };
    // The sex picks the title; an empty or unknown one leaves just the name before 您好. Without the
    // salutation the name goes too, and the text is sent bare.
    const Case cases[] = {{"男", true, "张三先生您好 周末八折"}, {"女", true, "张三女士您好 周末八折"},
                          {"", true, "张三您好 周末八折"}, {"未知", true, "张三您好 周末八折"}, {"男", false, "周末八折"}};
    for (const Case& c : cases) {
        Contact ct;
        ct.CName = QStringLiteral("张三");
        ct.CSex = QString::fromUtf8(c.sex);
        EXPECT_EQ(BuildMessageText(&ct, c.salutation, QStringLiteral("周末八折")), QString::fromUtf8(c.expected)) << c.sex;
    }
    // With no contact the result is empty, even though a text was given. QString() compares equal
    // to an empty string, so null and empty are not told apart here.
    EXPECT_EQ(BuildMessageText(nullptr, true, QStringLiteral("x")), QString());
}

TEST(SmsImport, OnlyElevenDigitNumbersNotYetKnownBecomeContacts)
{
    MobileDb m;
    m.db.execute(QStringLiteral("insert into MNClient (CID, CName, CTel) values ('9', 'blocked', '13900000009')"));
    struct Row {
        const char* tel;
        bool imported;
    };
    // The order matters: the first row must be accepted for the second to count as a repeat, and
    // both come before commit(), so add() has to know the numbers it has already taken in this
    // run.
    const Row rows[] = {
        {"13800000001", true},  {"13800000001", false},   // the same number twice: one contact
        {"138-0000-01", false}, {"03800000001", false},   // "-", leading 0
        {"1380000000", false},  {"138000000012", false},  // 10 and 12 characters
        {"", false},            {"13900000009", false},   // empty; on the do-not-send list
        {"1380000000你", false},                          // 12 bytes in the ANSI code page
        {"13800000002", true},
    };
    ContactImporter importer(m.db);
    int i = 0;
    for (const Row& r : rows) {
        ++i;
        // Id and name differ in every row, so a refusal can only come from the number.
        EXPECT_EQ(importer.add(QString::number(i), QStringLiteral("会员%1").arg(i), QStringLiteral("储值卡"), QStringLiteral("男"),
                               QString::fromUtf8(r.tel), QStringLiteral("备注")),
                  r.imported)
            << r.tel;
    }
    importer.commit();
    const std::vector<Contact> contacts = Load(m.db, SendTable);
    ASSERT_EQ(contacts.size(), 2u);
    EXPECT_EQ(contacts[0].CTel, QStringLiteral("13800000001"));
    EXPECT_EQ(contacts[0].Remark, QStringLiteral("备注"));
    EXPECT_TRUE(contacts[0].isSel);   // the table's default
    // The duplicate check goes through the CTel indexes.
    QString plan;
    // Column 3 of SQLite's query plan is the readable detail, which names the index in use.
    SqliteStatement st = m.db.prepare(QStringLiteral("explain query plan select 1 from MNClient where CTel = '1'"));
    while (st.step())
        plan += st.value(3).toString();
    EXPECT_TRUE(plan.contains(QLatin1String("MNClient_CTel"))) << plan.toStdString();
}

TEST(SmsContactsList, DeletingOneOfTwoIdenticalRowsDeletesExactlyOne)
{
    MobileDb m;
    for (int i = 0; i < 2; ++i)
        m.db.execute(QStringLiteral("insert into MClient (CID, CName, CTel) values ('1', '同名', '13800000001')"));
    // The rows agree in every inserted column, so only the key tells them apart. Both keys are
    // read once, and the second must still be valid after the first row is deleted.
    std::vector<Contact> rows = Load(m.db, SendTable);
    ASSERT_EQ(rows.size(), 2u);
    Delete(m.db, SendTable, rows[0].key);
    EXPECT_EQ(Load(m.db, SendTable).size(), 1u);

    MoveToDoNotSend(m.db, rows[1].key);
    EXPECT_TRUE(Load(m.db, SendTable).empty());
    ASSERT_EQ(Load(m.db, NoSendTable).size(), 1u);
    EXPECT_EQ(Load(m.db, NoSendTable)[0].CName, QStringLiteral("同名"));
    EXPECT_TRUE(IsDoNotSend(m.db, QStringLiteral("13800000001")));
}

TEST(SmsImport, ServerStatementsMustOnlyRead)
{
    struct Case {
        const char* sql;
        bool ok;
    };
    // The first word alone does not decide: "select ... into" begins like a query but writes. A
    // semicolon inside quotes or at the very end is accepted, while one followed by another
    // statement is not.
    const Case cases[] = {
        {"select P_VIP as CID from P_VIP", true},
        {"SELECT * FROM P_VIP WHERE VIPName = 'a;b';", true},
        {"delete from P_VIP", false},
        {"select * from P_VIP; delete from P_VIP", false},
        {"select * into Copy from P_VIP", false},
        {"update P_VIP set VIPName = 'x'", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsReadOnlySelect(QString::fromUtf8(c.sql)), c.ok) << c.sql;
}

TEST(SmsTemplates, RoundTripKeepsLineBreaksEmptyKindsAndOrder)
{
    TestDir dir;
    const QString file = dir.file(QStringLiteral("FastSMS.ini"));
    // The second text holds a real backslash followed by n, which must not come back as a line
    // break, whereas the first holds a true line break. The third is saved with CR LF and is
    // expected back with LF alone.
    const std::vector<SmsTemplate> saved = {
        {QStringLiteral("生日祝福"), QStringLiteral("祝您生日快乐！\n万事如意")},
        {QString(), QStringLiteral("无类型 C:\\path\\n 不是换行")},
        {QStringLiteral("节日祝福"), QStringLiteral("新年好\r\n恭喜发财")},
    };
    FastSms::Save(file, saved);
    const std::vector<SmsTemplate> loaded = FastSms::Load(file);
    ASSERT_EQ(loaded.size(), 3u);
    EXPECT_EQ(loaded[0].content, saved[0].content);
    EXPECT_EQ(loaded[1].type, QString());
    EXPECT_EQ(loaded[1].content, saved[1].content);
    EXPECT_EQ(loaded[2].content, QStringLiteral("新年好\n恭喜发财"));
    // Sections are named by position from 0, which is how the order survives the file.
    EXPECT_EQ(IniFile(file).sections(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));

    // A shorter list leaves no stale sections behind.
    FastSms::Save(file, {saved[0]});
    EXPECT_EQ(IniFile(file).sections(), QStringList{QStringLiteral("0")});
    // The wildcard would also catch a temporary or backup copy left under the same prefix.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("FastSMS*")}, QDir::Files), QStringList{QStringLiteral("FastSMS.ini")});
}

TEST(SmsSendLog, OneDayRangeCoversTheWholeDay)
{
    MobileDb m;
    const char* times[] = {"2026-03-03 23:59:59", "2026-03-04 00:00:00", "2026-03-04 12:30:00", "2026-03-04 23:59:59",
                           "2026-03-05 00:00:00"};
    // The time doubles as the message text, so a returned row shows which instant it was logged
    // for.
    for (const char* t : times)
        SendLog::Append(m.db, QStringLiteral("13800000001"), QString::fromLatin1(t), *DateText::parse(QString::fromLatin1(t)), SendLog::Sent);
    // Both dates are inclusive. The two rows just outside, one second before the day and midnight
    // after it, must stay out, which leaves three, oldest first.
    const std::vector<SendLogRow> day = SendLog::Between(m.db, QDate(2026, 3, 4), QDate(2026, 3, 4));
    ASSERT_EQ(day.size(), 3u);
    EXPECT_EQ(day[0].SContent, QStringLiteral("2026-03-04 00:00:00"));
    EXPECT_EQ(day[2].SContent, QStringLiteral("2026-03-04 23:59:59"));
    EXPECT_EQ(SendLog::Between(m.db, QDate(2026, 3, 3), QDate(2026, 3, 5)).size(), 5u);
    EXPECT_EQ(SendLog::All(m.db).size(), 5u);
    EXPECT_EQ(SendLog::ExportName(QStringLiteral("/tmp/a")), QStringLiteral("/tmp/a.xlsx"));
    EXPECT_EQ(SendLog::ExportName(QStringLiteral("/tmp/a.XLSX")), QStringLiteral("/tmp/a.XLSX"));
    // An old .xls ending is replaced rather than extended, in either letter case; an .xlsx ending
    // is kept as typed.
    EXPECT_EQ(SendLog::ExportName(QStringLiteral("/tmp/log1.xls")), QStringLiteral("/tmp/log1.xlsx"));
    EXPECT_EQ(SendLog::ExportName(QStringLiteral("/tmp/LOG1.XLS")), QStringLiteral("/tmp/LOG1.xlsx"));
}
