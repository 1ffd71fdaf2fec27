#pragma once
// The push buttons of the desk's windows: a caption, an object name (the
// language file's key) and no auto-default, so Enter moves between fields
// instead of pressing the button.
class QPushButton;
class QWidget;

namespace DeskButtons {

// `caption` is UTF-8, `name` Latin-1.
QPushButton* button(QWidget* parent, const char* name, const char* caption);

} // namespace DeskButtons
