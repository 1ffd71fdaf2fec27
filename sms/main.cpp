#include "AppInfo.h"
#include "ProgramFolder.h"
#include "QtChinese.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QtChinese::install(app);
    ProgramFolder::initFromArguments(app.arguments());
    QMainWindow w;
    w.setWindowTitle(SmsInfo::appTitle());
    w.show();
    return app.exec();
}
