// The background window behind the module windows: its picture page shows
// only when the program folder holds a picture to show.
#include "FrmBG.h"
#include "FrmMain.h"
#include "TestDir.h"

#include <QBuffer>
#include <QImage>
#include <QTabWidget>
#include <gtest/gtest.h>

TEST(BackgroundWindow, PicturePageOnlyWithAPicture)
{
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(red.save(&buffer, "JPG"));
    const struct {
        const char* name;
        QByteArray mainJpg;   // empty: no file
        bool pictureShown;
    } cases[] = {
        {"fresh install", {}, false},
        {"picture", jpeg, true},
        {"not a picture", "<html></html>", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestDir dir;
        if (!c.mainJpg.isEmpty())
            dir.write("main.jpg", c.mainJpg);
        TFrmBG bg(dir.path(), OEMInfo{});
        EXPECT_EQ(bg.pages()->isTabVisible(0), c.pictureShown);
        EXPECT_EQ(bg.pages()->currentIndex(), c.pictureShown ? 0 : 1);
        EXPECT_EQ(bg.pages()->tabText(0), QStringLiteral("系统导航图片"));
    }
}
