#pragma once
// Room for a window's title in its title bar. The window manager cuts what
// does not fit beside the icon and the title bar's buttons; a narrow window
// (a message box with a short text, a small dialog) would show its title cut.
#include <QString>

class QApplication;
class QWidget;

namespace TitleRoom {

// The title as the window manager shows it: the window's title, followed
// by the program's display name when the program set one (the platform
// appends it unless the title ends with it).
QString shownTitle(const QWidget& window);

// The width a window needs for the title bar to show its title whole.
int needed(const QWidget& window);

// Every dialog and message box of the program is shown at least that wide
// (a dialog of a fixed width keeps it), a dialog also when its title changes
// while shown. Call once after the application object exists.
void install(QApplication& app);

} // namespace TitleRoom
