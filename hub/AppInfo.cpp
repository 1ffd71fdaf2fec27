/*
 * Returns the hub's version as a fixed, untranslated text.
 */
#include "AppInfo.h"

QString HubInfo::versionText() { return QStringLiteral("1.0"); }
