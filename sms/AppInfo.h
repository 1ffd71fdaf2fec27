/*
 * Declares the program title that startup and main window share.
 */
#pragma once
#include <QString>

namespace SmsInfo {
QString appTitle();
}
