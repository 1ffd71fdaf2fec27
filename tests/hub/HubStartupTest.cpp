// Start-up of memberhub without its window: single instance, the account-set
// check, the branding, the companion program, the daily copy.
#include "HubStartupTestSupport.h"

#include "ErrorLog.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "ui/HubCommandLine.h"
#include "ui/InstanceLock.h"
#include "ui/ServiceUnit.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

using namespace hubtest;

// Two objects in one process stand for two copies of the program, so the lock must refuse a second
// owner even within the same process.
TEST(HubStartup, SecondCopyIsRefusedWithTheMessage)
{
    TestDir dir;
    Messages first, second;
    HubStartup a(false, first.sink());
    HubStartup b(false, second.sink());
    ASSERT_TRUE(a.acquireInstanceLock());
    EXPECT_FALSE(b.acquireInstanceLock());
    // Stops the test here if no message came, since the lines below index the first one.
    ASSERT_EQ(second.seen.size(), 1u);
    EXPECT_EQ(second.seen[0].text, QStringLiteral("The Socket Server is already running"));
    EXPECT_EQ(second.seen[0].caption, QStringLiteral("Stelcor Socket Server"));
    EXPECT_TRUE(first.seen.empty());
}

TEST(HubStartup, LockIsFreedWithItsOwner)
{
    // Declared first so that it outlives the objects that work in its folder.
    TestDir dir;
    {
        // The end of this scope destroys the owner without an explicit release. If the lock
        // outlived it, b would be refused as in the test above.
        HubStartup a(false, {});
        ASSERT_TRUE(a.acquireInstanceLock());
    }
    HubStartup b(false, {});
    EXPECT_TRUE(b.acquireInstanceLock());
}

TEST(HubCommandLine, Switches)
{
    struct Case {
        QStringList args;
        bool install, uninstall, silent, reg, unreg, service;
    };
    // A dash or a slash marks a switch and letter case is ignored. SILENT also counts without a
    // mark, while a bare install does not, as the last row shows. The folder can follow --dir as
    // the next argument or after an equals sign.
    const Case cases[] = {
        {{"-install"}, true, false, false, false, false, false},
        {{"/UNINSTALL", "SILENT"}, false, true, true, false, false, false},
        {{"/Install", "/silent"}, true, false, true, false, false, false},
        {{"--dir", "/tmp/x", "-REGSERVER"}, false, false, false, true, false, false},
        {{"/unregserver"}, false, false, false, false, true, false},
        {{"-service", "--dir=/tmp/y"}, false, false, false, false, false, true},
        // A folder named like a switch is the folder, not the switch.
        {{"--dir", "-install"}, false, false, false, false, false, false},
        {{"install"}, false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        const HubCommandLine cl = HubCommandLine::parse(c.args);
        SCOPED_TRACE(c.args.join(' ').toStdString());
        EXPECT_EQ(cl.install, c.install);
        EXPECT_EQ(cl.uninstall, c.uninstall);
        EXPECT_EQ(cl.silent, c.silent);
        EXPECT_EQ(cl.regServer, c.reg);
        EXPECT_EQ(cl.unregServer, c.unreg);
        EXPECT_EQ(cl.service, c.service);
    }
    // Installing and removing the unit must work while a copy is running; a service start must
    // not.
    EXPECT_TRUE(HubCommandLine::parse({"-uninstall"}).skipsInstanceCheck());
    EXPECT_FALSE(HubCommandLine::parse({"-service"}).skipsInstanceCheck());
}

// No branding file in any case: its absence is logged and the checks still run.
TEST(HubStartup, AccountSetCheck)
{
    // The kind is unused where makeFile is false. The runs field is the expected result of
    // create().
    struct Case {
        const char* name;
        bool makeFile;
        int kind;                      // -1: no S_Sys table
        HubStartup::AccountSetState state;
        bool runs;
        QString message;
    };
    // A set without S_Sys gives a message and still starts, whereas a missing file or kind 5 ends
    // the start. Kind 6 starts without a message.
    const Case cases[] = {
        {"missing file", false, 0, HubStartup::AccountSetState::Missing, false, HubTexts::NoDatabase},
        {"kind 5", true, 5, HubStartup::AccountSetState::WrongKind, false, HubTexts::WrongKind},
        {"no S_Sys", true, -1, HubStartup::AccountSetState::NeedsRepair, true, HubTexts::NeedsRepair},
        {"kind 6", true, 6, HubStartup::AccountSetState::Ok, true, QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        if (c.makeFile)
            makeAccountSet(dir, c.kind);
        Messages messages;
        HubStartup core(false, messages.sink());
        EXPECT_EQ(core.create(), c.runs);
        EXPECT_EQ(core.accountSetState(), c.state);
        if (c.message.isEmpty())
            EXPECT_TRUE(messages.seen.empty());
        else
            EXPECT_EQ(messages.texts(), QStringList{c.message});
        // Opening a missing SQLite file with the create option would leave an empty database
        // behind, which the next start would no longer report as missing.
        EXPECT_EQ(QFileInfo::exists(dir.file("Data/QXData.db")), c.makeFile) << "no database file is created";
        EXPECT_FALSE(core.branding().has_value());
        // The missing branding goes to the log and not to the message sink: the kind 6 row expects
        // no message and yet has an entry here.
        EXPECT_TRUE(IniFile(dir.file("errorlog.ini")).keys("FDServer").size() >= 1) << "missing branding is logged";
        // The backup folder appears only when the start goes on, so a refused start leaves none.
        EXPECT_EQ(QFileInfo(dir.file("DataBackup")).isDir(), c.runs);
    }
}

TEST(HubStartup, ReadsTheBranding)
{
    TestDir dir;
    makeAccountSet(dir);
    // Must be written before create(), which reads it; the title checks that text outside ASCII
    // comes through unchanged.
    makeBranding(dir, QStringLiteral("会员管理"), QStringLiteral("https://example.com/"));
    HubStartup core(false, {});
    ASSERT_TRUE(core.create());
    ASSERT_TRUE(core.branding().has_value());
    EXPECT_EQ(core.branding()->title, QStringLiteral("会员管理"));
    EXPECT_EQ(core.branding()->http, QStringLiteral("https://example.com/"));
}

TEST(HubStartup, CompanionStartsOnlyWhenPresent)
{
    TestDir dir;
    HubStartup core(false, {});
    EXPECT_FALSE(core.startCompanion());
    // The companion writes a marker into its working folder (the program folder).
    dir.write("imgrelay", "#!/bin/sh\ntouch started-here\n");
    // The script needs the execute right before it can be started as a program.
    QFile::setPermissions(dir.file("imgrelay"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_TRUE(core.startCompanion());
    // The script runs as a separate process, so its marker may appear some time after
    // startCompanion() has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(dir.file("started-here")); }, 10000));
}

TEST(HubStartup, DailyCopyReplacesTheSameDay)
{
    TestDir dir;
    makeAccountSet(dir);
    HubStartup core(false, {});
    ASSERT_TRUE(core.create());
    const QDate day(2026, 12, 17);
    const QString copy = dir.file("DataBackup/20261217.QRK");
    // The file name is the date as year, month and day, so 17 December 2026 gives 20261217, and a
    // second copy on that day meets the first one's name.
    EXPECT_EQ(HubStartup::dailyCopyPath(day), copy);

    ASSERT_TRUE(core.makeDailyCopy(day));
    {
        SqliteDb live(dir.file("Data/QXData.db"));
        // The table was empty until now, so the first copy holds 0 rows and the live database 1.
        // The count of 1 below shows that the second copy replaced the first.
        live.exec("INSERT INTO B_Emp(EName) VALUES('second')");
    }
    ASSERT_TRUE(core.makeDailyCopy(day));
    SqliteDb::Options ro;
    // Read-only, so that looking at the copy cannot change or create it.
    ro.readOnly = true;
    SqliteDb copied(copy, ro);
    EXPECT_EQ(copied.scalar("SELECT count(*) FROM B_Emp").toInt(), 1);
    EXPECT_EQ(copied.scalar("SELECT IIT FROM S_Sys").toInt(), 6);
}

TEST(HubStartup, FailedDailyCopyIsLogged)
{
    TestDir dir;
    HubStartup core(false, {});
    // There is no database to copy and create() has not run. The failure must leave neither a
    // partial copy nor a new, empty database.
    EXPECT_FALSE(core.makeDailyCopy(QDate(2026, 1, 2)));
    EXPECT_FALSE(QFileInfo::exists(dir.file("DataBackup/20260102.QRK")));
    EXPECT_FALSE(QFileInfo::exists(dir.file("Data/QXData.db")));
    const QStringList keys = IniFile(dir.file("errorlog.ini")).keys("FDServer");
    // Exactly one entry, because without create() the missing branding is not logged either.
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(IniFile(dir.file("errorlog.ini")).readString("FDServer", keys[0]).contains("20260102.QRK"));
}

TEST(ServiceUnit, PathsAreQuotedForSystemd)
{
    const QString text = ServiceUnit::unitText("/opt/member hub/memberhub", "/srv/shop \"A\" 100%", "/etc/reg.ini");
    EXPECT_TRUE(text.contains("Description=Stelcor Socket Server\n"));
    // Within the quotes a quote gets a backslash, and the percent sign is doubled because systemd
    // reads a single one as the start of a specifier: 100% becomes 100%%.
    EXPECT_TRUE(text.contains("ExecStart=\"/opt/member hub/memberhub\" -service --dir \"/srv/shop \\\"A\\\" 100%%\"\n"))
        << text.toStdString();
    // This setting takes the rest of the line as the path, so the quotes stay as they are; the
    // percent sign still has to be doubled.
    EXPECT_TRUE(text.contains("WorkingDirectory=/srv/shop \"A\" 100%%\n"));
    EXPECT_TRUE(text.contains("Environment=\"MEMBER_REGISTRY=/etc/reg.ini\"\n"));
    EXPECT_FALSE(ServiceUnit::unitText("/x", "/y", QString()).contains("Environment="));
    // A line break would end the setting and turn the rest of the path into a setting of its own,
    // so such a path is refused instead of escaped.
    EXPECT_THROW(ServiceUnit::unitText("/x", "/y\nExecStartPre=/bin/evil", QString()), std::runtime_error);
}
