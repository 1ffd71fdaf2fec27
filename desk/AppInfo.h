/*
 * Declares the title's accessor, keeping the text out of the header.
 */
#pragma once
#include <QString>

namespace DeskInfo {
QString appTitle();
}
