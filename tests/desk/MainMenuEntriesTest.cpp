// Entries of the main window that hand work to the desktop (calculator,
// browser, help file) tell the operator when there is nothing to hand it to,
// instead of doing nothing.
#include "support/HubFixture.h"

#include "DM.h"
#include "FrmBaseServerNameProt.h"
#include "FrmMain.h"
#include "SqliteDb.h"

#include <QAction>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

QAction* entry(TFrmMain& main, const char* name)
{
    for (QAction* a : main.findChildren<QAction*>())
        if (a->objectName() == QLatin1String(name))
            return a;
    return nullptr;
}

// PATH without any program for as long as the object lives.
struct EmptyPath {
    QTemporaryDir empty;
    QByteArray old = qgetenv("PATH");
    EmptyPath() { qputenv("PATH", empty.path().toUtf8()); }
    ~EmptyPath() { qputenv("PATH", old); }
};

} // namespace

TEST(MainMenuEntries, EachSaysWhyWhenItCannotOpen)
{
    DeskFolder desk;
    SqliteDb(desk.dir().file(QStringLiteral("tmp/Temp.db")))
        .exec(QStringLiteral("update DBOEM set Http = 'https://example.com/'"));
    TFrmMain main;
    DM().OpenOEMCon(desk.path());
    // The offscreen platform opens no browser and no file viewer.
    const struct {
        const char* entry;
        QString said;
        std::function<void()> before;
    } cases[] = {
        {"NCalc", QStringLiteral("没有找到计算器程序，请安装其中一个："), [] {}},
        {"NWeb", QStringLiteral("没有设置官方网站的网址。"),
         [&] {
             SqliteDb(desk.dir().file(QStringLiteral("tmp/Temp.db"))).exec(QStringLiteral("update DBOEM set Http = ''"));
             main.LoadOEM();
         }},
        {"NWeb", QStringLiteral("没有可以打开网页的浏览器，请手动访问：https://example.com/"),
         [&] {
             SqliteDb(desk.dir().file(QStringLiteral("tmp/Temp.db")))
                 .exec(QStringLiteral("update DBOEM set Http = 'https://example.com/'"));
             main.LoadOEM();
         }},
        {"NHelp", QStringLiteral("没有找到帮助文件："), [] {}},
        {"NHelp", QStringLiteral("没有可以打开帮助文件的程序："), [&] { desk.dir().write(QStringLiteral("hlp.chm"), "help"); }},
    };
    EmptyPath noPrograms;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said.toStdString());
        c.before();
        desk.messages.clear();
        QAction* a = entry(main, c.entry);
        ASSERT_NE(a, nullptr);
        a->trigger();
        ASSERT_EQ(desk.messages.size(), 1);
        EXPECT_TRUE(desk.messages[0].startsWith(c.said)) << desk.messages[0].toStdString();
    }

    // The connection dialog's "使用帮助" opens help.doc the same way.
    desk.messages.clear();
    TFrmBaseServerNameProt settings;
    settings.bsSkinButton2->click();
    ASSERT_EQ(desk.messages.size(), 1);
    EXPECT_TRUE(desk.messages[0].startsWith(QStringLiteral("没有找到帮助文件："))) << desk.messages[0].toStdString();
    EXPECT_TRUE(desk.messages[0].endsWith(QStringLiteral("help.doc")));
}
