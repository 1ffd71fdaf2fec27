/*
 * Exercises reading and writing of ini files on real files in a temporary folder: exact round
 * trips, tolerant reading of hand-edited text, and changes made by other writers. Results are
 * checked through the object, through a second object or as raw bytes, depending on whether the
 * parsed view or the file itself matters. Writes take a lock file beside the ini file, which has
 * to be gone afterwards, even when an update fails.
 */
#include "IniFile.h"
#include "TestDir.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// A file that cannot be opened reads as empty, so the content checks fail instead of crashing.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(IniFile, MissingFileReadsAsDefaultsAndIsNotCreated)
{
    TestDir dir;
    // The folder is missing too: neither reads nor deletions may create it or the file.
    const QString path = dir.file("sub/VIPOPT.ini");
    IniFile ini(path);
    EXPECT_EQ(ini.readString("VIPSet", "Skin", "def"), "def");
    EXPECT_EQ(ini.readInt("VIPSet", "N", 42), 42);
    EXPECT_TRUE(ini.readBool("VIPSet", "B", true));
    EXPECT_FALSE(ini.value("VIPSet", "Skin"));
    EXPECT_FALSE(ini.sectionExists("VIPSet"));
    EXPECT_TRUE(ini.sections().isEmpty());
    ini.deleteKey("VIPSet", "Skin");
    ini.eraseSection("VIPSet");
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(QDir(dir.file("sub")).exists());
}

TEST(IniFile, ValuesAndKeysRoundTripVerbatim)
{
    TestDir dir;
    IniFile ini(dir.file("errorlog.ini"));
    struct Case {
        QString key, value;
    };
    // Values that look like ini syntax or would be trimmed on reading: outer blanks, enclosing
    // quotes, a leading semicolon or bracket. As the reader strips quotes from hand-written
    // values, "\"whole\"" only survives if the writer stores it so that reading undoes it.
    const Case cases[] = {
        {"2026-12-17 10:11:12", "Access violation at address 0040"},
        {"key with: colons and spaces", "a=b=c"},
        {"0001", QStringLiteral("确定要删除会员'张三'吗？")},
        {"quote", "it's O'Brien's \"card\""},
        {"blanks", "  padded  "},
        {"quoted", "\"whole\""},
        {"empty", ""},
        {"semicolon", "; not a comment"},
        {QStringLiteral("会员卡号"), "[not a section]"},
    };
    for (const Case& t : cases)
        ini.writeString("FDServer", t.key, t.value);
    // A second object has to take the values from the file and not from the writer's state.
    IniFile fresh(ini.path());
    for (const Case& t : cases)
        EXPECT_EQ(fresh.readString("FDServer", t.key, "missing"), t.value) << t.key.toStdString();
    QStringList expectedKeys;
    for (const Case& t : cases)
        expectedKeys << t.key;
    EXPECT_EQ(fresh.keys("FDServer"), expectedKeys);
    // Keys are written as given, UTF-8, not escaped.
    EXPECT_TRUE(fileBytes(ini.path()).contains("\n2026-12-17 10:11:12=Access violation at address 0040\n"));
    EXPECT_TRUE(fileBytes(ini.path()).contains(QStringLiteral("0001=确定要删除会员'张三'吗？").toUtf8()));
}

TEST(IniFile, LookupIsCaseInsensitiveAndOrderIsKept)
{
    TestDir dir;
    IniFile ini(dir.file("a.ini"));
    ini.writeString("Zeta", "b", "1");
    ini.writeString("Alpha", "Key", "x");
    ini.writeString("zeta", "A", "2");
    ini.writeString("ZETA", "B", "3"); // replaces "b" in place
    // The first spelling and position win: "zeta" and "ZETA" went into "Zeta", and "B" changed the
    // value of "b" without moving it.
    EXPECT_EQ(ini.sections(), QStringList({"Zeta", "Alpha"}));
    EXPECT_EQ(ini.keys("zEtA"), QStringList({"b", "A"}));
    EXPECT_EQ(ini.readString("ALPHA", "KEY"), "x");
    EXPECT_EQ(ini.readInt("Zeta", "b"), 3);
    EXPECT_TRUE(ini.keyExists("alpha", "key"));

    ini.deleteKey("ZETA", "B");
    EXPECT_EQ(ini.keys("Zeta"), QStringList({"A"}));
    ini.eraseSection("zeta");
    EXPECT_EQ(ini.sections(), QStringList({"Alpha"}));
}

TEST(IniFile, NumbersAndFlags)
{
    TestDir dir;
    IniFile ini(dir.file("a.ini"));
    ini.writeInt("S", "n", -17);
    ini.writeBool("S", "on", true);
    ini.writeString("S", "text", "abc");
    ini.writeString("S", "word", "False");
    EXPECT_EQ(ini.readInt("S", "n"), -17);
    // Text that is no number gives the caller's default, and below a word that is no flag does the
    // same.
    EXPECT_EQ(ini.readInt("S", "text", 5), 5);
    EXPECT_TRUE(ini.readBool("S", "on"));
    EXPECT_FALSE(ini.readBool("S", "word", true));
    EXPECT_TRUE(ini.readBool("S", "text", true));
}

TEST(IniFile, HandEditedFileKeepsCommentsAndReadsLikeWindows)
{
    TestDir dir;
    // Mixes what an editor may leave: blanks around "=", a quoted value, a line without "=",
    // Windows line ends and a section repeated in other letter case.
    dir.write("language.ini",
              "; texts of the desk\r\n"
              "[china]\r\n"
              "  0001 = 确定  \r\n"
              "; keep me\r\n"
              "0002=\"  spaced \"\r\n"
              "junk line\r\n"
              "[other]\r\n"
              "x=1\r\n"
              "[CHINA]\r\n"
              "0003=three\r\n");
    IniFile ini(dir.file("language.ini"));
    EXPECT_EQ(ini.readString("china", "0001"), QStringLiteral("确定"));
    EXPECT_EQ(ini.readString("china", "0002"), "  spaced ");
    EXPECT_EQ(ini.readString("china", "0003"), "three"); // a repeated section continues the first
    ini.writeString("china", "0004", "four");
    const QByteArray bytes = fileBytes(ini.path());
    // Writing one key rewrites the line ends as plain line feeds but must keep comments and
    // unknown lines in their places.
    EXPECT_TRUE(bytes.startsWith("; texts of the desk\n[china]\n"));
    EXPECT_TRUE(bytes.contains("; keep me\n0002="));
    EXPECT_TRUE(bytes.contains("junk line\n"));
    EXPECT_EQ(ini.keys("china"), QStringList({"0001", "0002", "0003", "0004"}));
}

TEST(IniFile, ChangesMadeByOthersAreSeen)
{
    TestDir dir;
    const QString path = dir.file("language.ini");
    IniFile ini(path);
    // Rewrites the file with text of equal length and then sets its modification time, so the size
    // gives no hint of the change. A larger ageSeconds means an older file.
    auto rewriteInPlace = [&](const char* bytes, int ageSeconds) {
        dir.write("language.ini", bytes); // same file, same size
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds), QFileDevice::FileModificationTime));
    };
    rewriteInPlace("[china]\n0001=a\n", 0);
    EXPECT_EQ(ini.readString("china", "0001"), "a");
    // Two rewrites in quick succession may carry nearly the same time, so a fresh time stamp alone
    // cannot prove that nothing changed.
    rewriteInPlace("[china]\n0001=b\n", 0);
    EXPECT_EQ(ini.readString("china", "0001"), "b");
    // The new content is older than the one just read; looking only for a newer time would miss
    // it.
    rewriteInPlace("[china]\n0001=c\n", 100);
    EXPECT_EQ(ini.readString("china", "0001"), "c");
    EXPECT_EQ(ini.readString("china", "0001"), "c");
    rewriteInPlace("[china]\n0001=d\n", 50);
    EXPECT_EQ(ini.readString("china", "0001"), "d");
    ini.writeString("china", "0001", "e");
    EXPECT_EQ(ini.readString("china", "0001"), "e");
}

TEST(IniFile, ChineseWindowsFileIsRead)
{
    TestDir dir;
    // B6 cannot start a UTF-8 character, so the reader has to fall back to the Chinese Windows
    // encoding to get the expected text.
    dir.write("language.ini", QByteArray("[china]\n0001=\xC8\xB7\xB6\xA8\n"));
    EXPECT_EQ(IniFile(dir.file("language.ini")).readString("china", "0001"), QStringLiteral("确定"));
}

TEST(IniFile, LineBreaksCannotForgeEntries)
{
    TestDir dir;
    IniFile ini(dir.file("a.ini"));
    // A line break in a value becomes one space, also when it is "\r\n", so the text stays on one
    // line and cannot open a section or add a key.
    ini.writeString("S", "msg", "one\n[S]\nmsg=forged\r\ntwo");
    EXPECT_EQ(ini.keys("S"), QStringList({"msg"}));
    EXPECT_EQ(ini.readString("S", "msg"), "one [S] msg=forged two");
    // Such keys would read back as something else: split at the wrong "=", broken over two lines,
    // or taken for a section or a comment. They are refused rather than altered.
    for (const QString& key : {QString(), QString("a=b"), QString("a\nb"), QString("[x]"), QString(";x")})
        EXPECT_THROW(ini.writeString("S", key, "v"), std::invalid_argument) << key.toStdString();
    for (const QString& section : {QString(), QString("a]b"), QString("a\nb")})
        EXPECT_THROW(ini.writeString(section, "k", "v"), std::invalid_argument) << section.toStdString();
    // The refused writes must have left nothing in the section.
    EXPECT_EQ(ini.keys("S"), QStringList({"msg"}));
}

TEST(IniFile, UnwritablePathThrows)
{
    TestDir dir;
    dir.write("plain", "x");
    IniFile ini(dir.file("plain/a.ini")); // parent is a file
    EXPECT_THROW(ini.writeString("S", "k", "v"), std::runtime_error);
}

TEST(IniFile, UpdateWritesOnlyWhenAsked)
{
    TestDir dir;
    IniFile ini(dir.file("a.ini"));
    // The callback's return value decides: false discards the edited document, and no file
    // appears.
    ini.update([](IniFile::Document& doc) {
        doc.ensure("S").set("k", "v");
        return false;
    });
    EXPECT_FALSE(QFile::exists(ini.path()));
    // The callback's exception reaches the caller, and the lock has to be released on that way out
    // too, or the next write could not go through.
    EXPECT_THROW(ini.update([](IniFile::Document&) -> bool { throw std::runtime_error("stop"); }), std::runtime_error);
    ini.writeString("S", "k", "v"); // the lock was released
    EXPECT_EQ(ini.readString("S", "k"), "v");
    EXPECT_FALSE(QFile::exists(ini.path() + ".lock"));
}

// Several threads of this process and two other processes write different
// keys of one file at once; every key survives.
TEST(IniFile, ConcurrentWritersKeepEveryKey)
{
    TestDir dir;
    const QString path = dir.file("shared.ini");
    constexpr int Threads = 6;
    constexpr int Processes = 2;
    constexpr int PerWriter = 20;
    auto writeKeys = [&](const QString& who) {
        IniFile ini(path);
        for (int i = 0; i < PerWriter; ++i)
            ini.writeString("S", who + "-" + QString::number(i), who);
    };

    std::vector<pid_t> children;
    for (int p = 0; p < Processes; ++p) {
        // The processes are forked before the threads start, because a child gets only the forking
        // thread and would inherit locks that others held at that moment.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child turns an exception into its exit code and leaves through _exit, so it neither
        // returns into the test runner nor runs the parent's exit handlers.
        if (pid == 0) {
            int rc = 0;
            try {
                writeKeys("proc" + QString::number(p));
            } catch (...) {
                rc = 1;
            }
            ::_exit(rc);
        }
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    // Each thread builds its own IniFile inside writeKeys, so only the file is shared and the
    // locking between objects is what gets tested.
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(writeKeys, "thread" + QString::number(t));
    for (auto& t : threads)
        t.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A child that crashed or caught an exception is reported here; its own failure could not
        // reach this process otherwise.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    IniFile ini(path);
    // Eight writers with 20 keys make 160; a writer saving an outdated copy of the file would lose
    // some of them.
    EXPECT_EQ(ini.keys("S").size(), (Threads + Processes) * PerWriter);
    EXPECT_EQ(ini.readString("S", "thread3-19"), "thread3");
    EXPECT_EQ(ini.readString("S", "proc1-7"), "proc1");
    EXPECT_FALSE(QFile::exists(path + ".lock"));
}

} // namespace
