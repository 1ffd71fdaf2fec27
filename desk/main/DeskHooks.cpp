/*
 * Keeps one function slot per plug-in point in a single process-wide struct. Setters move a
 * function in and replace the previous one; getters return a reference to the slot itself, so a
 * later set or reset shows through it. An unfilled slot is an empty std::function, which throws
 * std::bad_function_call when called, so test it first.
 */
#include "DeskHooks.h"

namespace {

struct Hooks {
    DeskHooks::LoginDialog login;
    DeskHooks::ModuleOpener modules;
    DeskHooks::ReportBarBuilder reportBar;
    DeskHooks::CaptionLoader captions;
    DeskHooks::WindowOpener startupWindows;
    DeskHooks::WindowOpener closeCalc;
    DeskHooks::WindowOpener calendar;
};

Hooks& hooks()
{
    // Built on the first call, so a setter works even during static initialisation.
    static Hooks h;
    return h;
}

} // namespace

namespace DeskHooks {

void setLoginDialog(LoginDialog fn) { hooks().login = std::move(fn); }
const LoginDialog& loginDialog() { return hooks().login; }
void setModuleOpener(ModuleOpener fn) { hooks().modules = std::move(fn); }
const ModuleOpener& moduleOpener() { return hooks().modules; }
void setReportBarBuilder(ReportBarBuilder fn) { hooks().reportBar = std::move(fn); }
const ReportBarBuilder& reportBarBuilder() { return hooks().reportBar; }
void setCaptionLoader(CaptionLoader fn) { hooks().captions = std::move(fn); }
const CaptionLoader& captionLoader() { return hooks().captions; }
void setStartupWindowOpener(WindowOpener fn) { hooks().startupWindows = std::move(fn); }
const WindowOpener& startupWindowOpener() { return hooks().startupWindows; }
void setCloseCalcRunner(WindowOpener fn) { hooks().closeCalc = std::move(fn); }
const WindowOpener& closeCalcRunner() { return hooks().closeCalc; }
void setCalendarOpener(WindowOpener fn) { hooks().calendar = std::move(fn); }
const WindowOpener& calendarOpener() { return hooks().calendar; }
// Assigning a fresh Hooks empties the slots in place; references handed out earlier stay valid.
void resetAll() { hooks() = Hooks{}; }

} // namespace DeskHooks
