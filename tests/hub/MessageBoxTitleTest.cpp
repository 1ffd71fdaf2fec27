// memberhub's message boxes, however short their text, show their title
// whole in the title bar, with the program's name after it, as memberhub's
// start sets its message boxes up.
#include "TitleBar.h"
#include "TitleRoom.h"
#include "maintenance/MaintenanceActions.h"

#include <QApplication>
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(MessageBoxTitle, ShortHubMessagesShowTheirTitleWhole)
{
    QApplication::setApplicationDisplayName(QStringLiteral("系统服务器"));
    TitleRoom::install(*qApp);
    struct Restore {
        ~Restore() { QApplication::setApplicationDisplayName(QString()); }
    } restore;
    MessageBoxSink sink(nullptr);
    const struct {
        const char* name;
        std::function<void()> show;
    } boxes[] = {
        {"inform", [&] { sink.inform(QStringLiteral("完成")); }},
        {"warn", [&] { sink.warn(QStringLiteral("失败")); }},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.name);
        QString title;
        int cut = -1;
        TitleBar::onMessageBox([&](QMessageBox& box) {
            title = box.windowTitle();
            cut = TitleBar::cutBy(box);
        });
        b.show();
        EXPECT_EQ(title, QStringLiteral("提示"));
        EXPECT_EQ(cut, 0);
    }
}
