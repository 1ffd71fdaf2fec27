/*
 * Sets an unset TZ to /etc/localtime, if that exists, and applies it.
 */
#include "ProcessSetup.h"

#include <QFile>
#include <QtGlobal>
#include <ctime>

void useSystemTimeZoneFile()
{
    if (qEnvironmentVariableIsSet("TZ") || !QFile::exists(QStringLiteral("/etc/localtime")))
        return;
    qputenv("TZ", ":/etc/localtime");
    tzset();
}
