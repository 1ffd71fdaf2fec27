#pragma once
// The desk as memberdesk composes it: the windows of every area plugged into
// the main window, then the main window shown maximised, its start-up
// sequence (connection, account-set check, login, company data) and the
// background page behind the module windows. The program and its end-to-end
// test go through these steps.
class QApplication;
class TFrmMain;

namespace DeskStartup {

// The program's name, and no display name: the platform would append one
// to every window title, titles that carry the application title already.
// Dialogs and message boxes wide enough for their titles.
void SetUpApplication(QApplication& app);

// Installs the module windows, the login, the print window, the report bar
// and the caption loader of every area (once per process is enough; again is
// harmless).
void InstallWindows();

// Shows the main window maximised, runs its start-up sequence and adds the
// background page. False: the start-up ended the program.
bool Start(TFrmMain& main);

} // namespace DeskStartup
