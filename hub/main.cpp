#include "AppInfo.h"
#include "ProgramFolder.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ProgramFolder::initFromArguments(app.arguments());
    QTextStream(stdout) << HubInfo::AppTitle << " " << HubInfo::versionText() << "\n";
    return 0;
}
