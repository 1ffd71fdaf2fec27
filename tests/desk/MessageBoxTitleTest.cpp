// The desk's message boxes, however short their text, show their title
// whole in the title bar, with the application set up as memberdesk's start
// sets it up.
#include "DeskStartup.h"
#include "FrmMain.h"
#include "QuoletPublic.h"
#include "TitleBar.h"

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(MessageBoxTitle, ShortDeskMessagesShowTheirTitleWhole)
{
    DeskStartup::SetUpApplication(*qApp);
    for (bool ask : {false, true}) {
        SCOPED_TRACE(ask);
        QString title;
        int cut = -1;
        TitleBar::onMessageBox([&](QMessageBox& box) {
            title = box.windowTitle();
            cut = TitleBar::cutBy(box);
        });
        TQuoletPublic::defaultMessageSink()(QStringLiteral("成功"), ask);
        EXPECT_EQ(title, TFrmMain::AppTitle());
        EXPECT_EQ(cut, 0);
    }
}
