/*
 * Supplies the title used as application name and tray tool tip.
 */
#include "AppInfo.h"

QString SmsInfo::appTitle() { return QStringLiteral("手机群发系统"); }
