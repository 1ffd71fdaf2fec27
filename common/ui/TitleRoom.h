#pragma once
// Room for a window's title in its title bar. The window manager shows the
// title followed by the program's name and cuts what does not fit beside
// the icon and the title bar's buttons; a narrow window (a message box
// with a short text, a small dialog) would show its title cut.
class QApplication;
class QWidget;

namespace TitleRoom {

// The width a window needs for the title bar to show its title whole.
int needed(const QWidget& window);

// Every dialog and message box of the program is shown at least that wide
// (a dialog of a fixed width keeps it). Call once after the application
// object exists.
void install(QApplication& app);

} // namespace TitleRoom
