#pragma once
// The level rules (2006) and the settlement run (2007) in the module
// dispatch, and the run at program close.
class TFrmMain;

namespace DeskLevels {

void install();

// The run at close: needs the operator's right for 2007 like the menu
// (without it: message 0011 and no run); then the settlement window with
// AutoRun, modally.
void RunAtClose(TFrmMain& main, int tag);

} // namespace DeskLevels
