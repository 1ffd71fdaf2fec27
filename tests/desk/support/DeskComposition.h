#pragma once
// The steps of putting the desk together as memberdesk does, shared by the
// tests that drive the real main window and by the member benchmark: the
// shipped files in the program folder, the operator's login typed into the
// login window, the main window's tool buttons, the account set beside the desk.
class QString;
class QToolButton;
class TFrmMain;

// The shipped files of the desk's program folder (captions, templates, options).
void copyShippedFiles(const QString& appDir);

// Types the operator's number, Enter, the password, Enter into whatever has
// the focus, as an operator at the login window does.
void typeLogin();

// The main window's tool button of a module, or nullptr.
QToolButton* toolButton(TFrmMain& main, int tag);

// The account set and the column maps in the desk's own folder, as on the
// machine that holds the account set (where the column-map editor opens).
void placeAccountSetBeside(const QString& appDir);
