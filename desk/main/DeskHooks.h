#pragma once
// The places where windows of other desk areas plug into the main window
// without the main window knowing them: the login dialog, the module
// dispatch, the report bar and the value-list captions. Each area installs its
// function once at program start (desk/main.cpp calls the installers); tests
// install their own.
#include <QString>
#include <functional>

class TFrmMain;
class QWidget;

namespace DeskHooks {

// ShowLoginDialog: runs the login modally, true when an operator logged in
// (and golPub's operator fields are set). Without an installed login the
// start-up cannot continue: false.
using LoginDialog = std::function<bool(TFrmMain& main)>;
void setLoginDialog(LoginDialog fn);
const LoginDialog& loginDialog();

// OpenModule(tag): rights check and the module's window.
using ModuleOpener = std::function<void(TFrmMain& main, int tag)>;
void setModuleOpener(ModuleOpener fn);
const ModuleOpener& moduleOpener();

// BuildReportBar: fills the report page of the left panel at the end of the start-up.
using ReportBarBuilder = std::function<void(TFrmMain& main)>;
void setReportBarBuilder(ReportBarBuilder fn);
const ReportBarBuilder& reportBarBuilder();

// Loads the captions of a window from language.cs (main-window variant at start-up).
using CaptionLoader = std::function<void(QWidget& window, const QString& section)>;
void setCaptionLoader(CaptionLoader fn);
const CaptionLoader& captionLoader();

// Modal windows the main window opens for other areas at start-up or close
// (reminders for VIPAlter / VIPDateAlter, the settlement run at close):
// keyed by module tag; the closing run gets tag 2007.
using WindowOpener = std::function<void(TFrmMain& main, int tag)>;
void setStartupWindowOpener(WindowOpener fn);
const WindowOpener& startupWindowOpener();
void setCloseCalcRunner(WindowOpener fn);
const WindowOpener& closeCalcRunner();

// "万年历...": the calendar window (tag 0).
void setCalendarOpener(WindowOpener fn);
const WindowOpener& calendarOpener();

// Drops every installed hook (tests).
void resetAll();

} // namespace DeskHooks
