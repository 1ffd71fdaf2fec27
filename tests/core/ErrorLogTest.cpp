/*
 * Writes failures to log files in a temporary program folder and reads them back through IniFile.
 * An entry's key is its time stamp, with a number added when that second is already taken, and
 * write returns the key it used. The size cap is shared by all logs of the process, so the
 * rotation test sets it and puts it back at its end.
 */
#include "ErrorLog.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "TestDir.h"
#include "DateText.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

const QDateTime When(QDate(2026, 12, 17), QTime(10, 11, 12));

TEST(ErrorLog, FilesBesideTheProgram)
{
    TestDir dir;
    EXPECT_EQ(ErrorLog::errorLog("PSetALog").path(), dir.file("errorlog.ini"));
    EXPECT_EQ(ErrorLog::updateErrorLog("FDServer").path(), dir.file("UpdateErrorlog.ini"));
    EXPECT_EQ(ErrorLog::errorLog("PSetALog").section(), "PSetALog");
}

TEST(ErrorLog, SameSecondKeepsEveryFailure)
{
    TestDir dir;
    const ErrorLog log = ErrorLog::errorLog("FDServer");
    EXPECT_EQ(log.write("first", When), "2026-12-17 10:11:12");
    EXPECT_EQ(log.write("second", When), "2026-12-17 10:11:12 #2");
    EXPECT_EQ(log.write("later", When.addSecs(1)), "2026-12-17 10:11:13");
    // The number is found for the stamp, not from the last line: a later second was written in
    // between and this still becomes #3.
    EXPECT_EQ(log.write("third", When), "2026-12-17 10:11:12 #3");
    IniFile ini(log.path());
    EXPECT_EQ(ini.readString("FDServer", "2026-12-17 10:11:12"), "first");
    EXPECT_EQ(ini.readString("FDServer", "2026-12-17 10:11:12 #2"), "second");
    EXPECT_EQ(ini.readString("FDServer", "2026-12-17 10:11:12 #3"), "third");

    // Two threads failing in the same second both keep their lines.
    std::vector<std::thread> threads;
    // Both threads share one log object and one stamp. Twenty entries must give the plain stamp
    // and the numbers #2 to #20, so a lost or reused number shows in the count.
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i)
                log.write(QString("t%1-%2").arg(t).arg(i), When.addDays(1));
        });
    for (auto& t : threads)
        t.join();
    int sameSecond = 0;
    for (const QString& k : ini.keys("FDServer"))
        sameSecond += k.startsWith("2026-12-18 10:11:12");
    EXPECT_EQ(sameSecond, 20);
    EXPECT_TRUE(ini.keyExists("FDServer", "2026-12-18 10:11:12 #20"));
}

TEST(ErrorLog, MessageIsOneLine)
{
    TestDir dir;
    const ErrorLog log = ErrorLog::updateErrorLog("FDServer");
    // A run of line breaks becomes one " | ", and the break at the end leaves nothing: "\r\n\n"
    // gives a single separator.
    const QString key = log.write(QStringLiteral("记录已被修改\r\n\nUPDATE failed\r[FDServer]\n"), When);
    EXPECT_EQ(IniFile(log.path()).readString("FDServer", key),
              QStringLiteral("记录已被修改 | UPDATE failed | [FDServer]"));
    EXPECT_EQ(IniFile(log.path()).keys("FDServer").size(), 1);
}

TEST(ErrorLog, UnwritableLogDoesNotThrow)
{
    TestDir dir;
    dir.write("file", "x");
    const ErrorLog log(dir.file("file/errorlog.ini"), "PSetALog"); // parent is a file
    // Starts with a visible value, so an empty key below proves that write returned and reported
    // the loss.
    QString key = "unchanged";
    EXPECT_NO_THROW(key = log.write("lost", When));
    EXPECT_TRUE(key.isEmpty());
    // An empty section name, which IniFile refuses with an exception, must not escape from the log
    // either.
    EXPECT_NO_THROW(ErrorLog(dir.file("e.ini"), "").write("no section", When));
}

TEST(ErrorLog, EntriesAreAppendedAndTheFileIsRotatedBeforeItsCap)
{
    TestDir dir;
    const ErrorLog log = ErrorLog::updateErrorLog("FDServer");
    // Small enough that the loops below pass it several times over.
    ErrorLog::setMaxBytes(8192);
    // A hand-written file keeps its lines: entries go after them.
    dir.write("UpdateErrorlog.ini", "; kept\n[FDServer]\n2026-12-17 10:11:12=old\n");
    EXPECT_EQ(log.write("new", When), "2026-12-17 10:11:12 #2");
    EXPECT_TRUE(IniFile(log.path()).readString("FDServer", "2026-12-17 10:11:12") == "old");

    // A message is cut; the file never passes its cap and one predecessor is kept.
    const QString key = log.write(QString(5000, u'm'), When);
    EXPECT_EQ(IniFile(log.path()).readString("FDServer", key).size(), ErrorLog::MaxMessageChars + 1);
    // Eighty entries of 300 characters are at least 24000 bytes, more than the file and one
    // predecessor can hold under this cap, so older entries have to be dropped.
    for (int i = 0; i < 40; ++i)
        log.write(QStringList{QString(300, u'a'), QString(300, u'b')}, When.addSecs(i));
    EXPECT_LE(QFileInfo(log.path()).size(), 8192);
    EXPECT_TRUE(QFileInfo::exists(ErrorLog::predecessorPath(log.path())));
    EXPECT_LE(QFileInfo(ErrorLog::predecessorPath(log.path())).size(), 8192);
    EXPECT_FALSE(QFileInfo::exists(ErrorLog::predecessorPath(log.path()) + ".1"));
    const IniFile current(log.path());
    EXPECT_TRUE(current.sectionExists("FDServer"));
    // The last call used 39 seconds after 10:11:12, and the second message of its list got the #2.
    EXPECT_EQ(current.readString("FDServer", "2026-12-17 10:11:51 #2"), QString(300, u'b'));

    // One call holding more than the whole cap still leaves the file under it,
    // with its first entries and a line saying how many more there were.
    QStringList many;
    // The leading number tells which entries survived; 60 times 400 characters is about three
    // times the cap.
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("%1 ").arg(i) + QString(400, u'x');
    // The returned keys cover what was written, the closing line with the count included, so the
    // last key leads to that line.
    const QStringList kept = log.write(many, When.addSecs(200));
    EXPECT_LE(QFileInfo(log.path()).size(), 8192);
    ASSERT_GE(kept.size(), 2);
    EXPECT_TRUE(IniFile(log.path()).readString("FDServer", kept.first()).startsWith("0 "));
    EXPECT_TRUE(IniFile(log.path()).readString("FDServer", kept.last()).contains("more entries not logged"));

    // Another section of a shared file is kept apart.
    const ErrorLog other(log.path(), "PSetALog");
    other.write("desk", When);
    // Returning to FDServer after PSetALog has written must not make the section appear twice.
    log.write("server", When.addSecs(100));
    EXPECT_EQ(IniFile(log.path()).readString("PSetALog", DateText::logStamp(When)), "desk");
    EXPECT_EQ(IniFile(log.path()).readString("FDServer", DateText::logStamp(When.addSecs(100))), "server");
    EXPECT_EQ(IniFile(log.path()).sections().count("FDServer"), 1);
    // The cap outlives this test, so later ones need the default back.
    ErrorLog::setMaxBytes(ErrorLog::DefaultMaxBytes);
}

} // namespace
