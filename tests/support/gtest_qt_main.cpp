// Test entry: a QApplication on the offscreen platform, so window tests and
// event loops work headless, with the system locale the programs set before
// theirs, then every GoogleTest case.
#include "QtChinese.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QtChinese::useChineseSystemLocale();
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
