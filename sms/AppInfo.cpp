#include "AppInfo.h"

QString SmsInfo::appTitle() { return QStringLiteral("短信群发"); }
