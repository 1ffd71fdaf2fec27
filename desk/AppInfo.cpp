/*
 * Returns a fixed title from a QStringLiteral, without allocating per call.
 */
#include "AppInfo.h"

QString DeskInfo::appTitle() { return QStringLiteral("会员管理系统"); }
